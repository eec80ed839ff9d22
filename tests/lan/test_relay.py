"""The note relay on a LAN: a Driftcard caller finds the server by broadcast
and posts a note; two hosts that play consoles receive the forwarded note on
their command port; a console's MESSAGE gets its MESSAGE_ACK naming the
recipient the server does not know. A machine whose command port takes
every note and never closes holds up nobody else's."""

import os
import struct
import time
import unittest

from lantest import (MESSAGE, MESSAGE_ACK, Lan, ask_server, counted, leg1, leg2, main, program, server_log,
                     sink_stream, start_server, start_sink, wait_for)


class RelayOnTheLan(unittest.TestCase):
    def poll_as_consoles(self, lan, names):
        """Each host polls for the server as a console does, again every two
        seconds while unanswered (a datagram may be lost on a busy machine),
        until the server has entered it by name and asked for its report."""
        srv = lan.host("srv")
        polls = {name: lan.start_peer(name, "udp-listen", "6503", "40") for name in names}
        for name in names:
            self.assertTrue(wait_for(lambda: "listening" in polls[name].stdout(), 5), lan.report())
        for name in names:
            asked = lambda: f"1002 {srv.addr}" in polls[name].stdout()
            for _ in range(10):
                lan.peer(name, "udp-send", srv.addr, "6502", "1001")
                if wait_for(asked, 2):
                    break
            self.assertTrue(asked(), lan.report())

    def test_driftcard_note_forwarded_notes_and_acknowledgement(self):
        with Lan(["srv", "pc1", "pc2", "pc3", "pc4"]) as lan:
            srv = lan.host("srv")
            start_server(lan)
            consoles = {"pc1": 1, "pc2": 2, "pc3": 1}  # the notes each command port takes in
            for name, count in consoles.items():
                start_sink(lan, name, count)

            # Each console polls; the server enters it by name and asks for its report.
            self.poll_as_consoles(lan, consoles)

            # Driftcard on a fourth host: found by broadcast, relayed to pc2, no acknowledgement.
            body = b"{\\rtf1 posted through Driftcard}"
            posted = lan.run("pc4", [program("tests/server/relay/driftcard_post"), "pc2", body.decode()],
                             timeout=30, env={"OSTREL_BROADCAST_ADDR": "255.255.255.255"})
            self.assertEqual(posted.stdout, "find 0\nsend 0\n", posted.stderr + lan.report())
            note = sink_stream(lan, "pc2", 0)
            code, message_id, h, c, d = struct.unpack_from("<HIIII", note)
            self.assertEqual((code, message_id, len(note)), (MESSAGE, 0, 18 + h + c + d))
            self.assertEqual(note[18:18 + h], b"\x00\x03" + counted(b"pc4") + counted(b"pc2")
                             + counted(b"") + counted(b"") + bytes(8))
            self.assertEqual(note[18 + h + c:], body)

            # A console's MESSAGE from pc3 to two consoles and a name nobody knows.
            control, text = b"note record", b"{\\rtf1 to all}"
            to = b"pc1;pc2;nosuch"
            reply = ask_server(lan, "pc3", leg1(42, b"pc3", to, control, text), 20)
            self.assertEqual(reply, b"")  # nothing comes back on the request connection
            expected = leg2(42, b"pc3", to, control, text)
            self.assertEqual(sink_stream(lan, "pc1", 0), expected, lan.report())
            self.assertEqual(sink_stream(lan, "pc2", 1), expected, lan.report())
            ack = struct.pack("<HII", MESSAGE_ACK, 17, 42) + counted(b"nosuch;") + counted(b"") + counted(b"")
            self.assertEqual(sink_stream(lan, "pc3", 0), ack, lan.report())

            msg = server_log(lan, "msg")
            self.assertIn("Message successfully sent to <pc2>; from <pc4>\n", msg)
            self.assertIn("Message successfully sent to <pc1>; from <pc3>\n", msg)
            self.assertIn("Message send failed. Recipient = <nosuch>; From = <pc3>\n", msg)
            self.assertIn("Message ACK successfully sent to <pc3>\n", msg)
            self.assertEqual(msg.count("ACK"), 1, msg)
            self.assertEqual([f for f in os.listdir(srv.workdir) if "KfOaKpEy" in f], [])  # no spool file stays

    def test_recipient_that_never_closes_holds_up_only_its_own_notes(self):
        with Lan(["srv", "pc1", "pc2", "pc3"]) as lan:
            srv = lan.host("srv")
            start_server(lan)
            start_sink(lan, "pc1", 1)
            start_sink(lan, "pc2", 1)
            mute = lan.start_peer("pc3", "tcp-mute", "6504", "60")
            self.assertTrue(wait_for(lambda: "listening" in mute.stdout(), 5), lan.report())
            self.poll_as_consoles(lan, ("pc1", "pc2", "pc3"))

            # pc3 sends itself notes that it reads whole and never closes.
            for n in range(3):
                lan.start_peer("pc3", "tcp", srv.addr, "6501", leg1(n, b"pc3", b"pc3", b"c", b"{\\rtf1 held}").hex(), "60")
            self.assertTrue(wait_for(lambda: "read whole" in mute.stdout(), 10), lan.report())

            # An honest note meanwhile is delivered and reported at once.
            start = time.monotonic()
            reply = ask_server(lan, "pc2", leg1(7, b"pc2", b"pc1", b"c", b"{\\rtf1 honest}"), 20)
            ack = sink_stream(lan, "pc2", 0, 5)
            took = time.monotonic() - start
            self.assertEqual(reply, b"")
            self.assertEqual(sink_stream(lan, "pc1", 0, 1), leg2(7, b"pc2", b"pc1", b"c", b"{\\rtf1 honest}"))
            self.assertEqual(ack, struct.pack("<HII", MESSAGE_ACK, 10, 7) + bytes(6), lan.report())
            self.assertLess(took, 2.5, lan.report())

            # The held notes are reported failed within a few seconds each.
            failed = "Message send failed. Recipient = <pc3>; From = <pc3>\n"
            self.assertTrue(wait_for(lambda: failed in server_log(lan, "msg"), 15), server_log(lan, "msg"))
            self.assertIn(":The console did not take the message:", server_log(lan, "error"))


if __name__ == "__main__":
    main()
