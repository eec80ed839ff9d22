"""Notes on a LAN with real consoles: a note posted through Driftcard lands
in the receiving console's "PostData"; a note sent by the console's note
store goes through the relay to another console and its delivery report
comes back naming the recipient the server does not know. "PostData" is
read back with olefile, as any compound-file reader would."""

import unittest

from lantest import (NOTE_READONLY, NOTE_RECEIVED, NOTE_SENT, Lan, configure_server, machine_file, main, post_data,
                     program, start_real_console, start_server, wait_for)


class NotesOnTheLan(unittest.TestCase):
    def test_notes_reach_consoles_and_reports_come_back(self):
        with Lan(["srv", "pc1", "pc2", "pc3"]) as lan:
            configure_server(lan, "[OFFICE]\npc1  Reception\npc2  Accounts\npc3  Meeting room\n")
            start_server(lan)
            for host in ("pc1", "pc2"):
                start_real_console(lan, host)
            for host in ("pc1", "pc2"):
                self.assertTrue(wait_for(lambda: len(machine_file(lan, host)) > 100, 30), lan.report())

            # Driftcard on pc3 posts to pc1: stored in pc1's PostData, waiting in its tray menu.
            body = b"{\\rtf1 posted through Driftcard}"
            posted = lan.run("pc3", [program("tests/server/relay/driftcard_post"), "pc1", body.decode()],
                             timeout=30, env={"OSTREL_BROADCAST_ADDR": "255.255.255.255"})
            self.assertEqual(posted.stdout, "find 0\nsend 0\n", posted.stderr + lan.report())
            self.assertTrue(wait_for(lambda: post_data(lan, "pc1"), 10), lan.report())
            record, stored_body = post_data(lan, "pc1")[0]
            self.assertEqual(record["sender"], b"pc3")
            self.assertEqual(record["received_to"], b"pc1")
            self.assertEqual(record["title"], b"Relay")
            self.assertEqual(record["flags"], NOTE_READONLY | NOTE_RECEIVED)
            self.assertEqual(stored_body, body)

            # The note store on pc3 sends to pc2 and to a name the server does not know.
            srv = lan.host("srv")
            sent = lan.run("pc3", [program("tests/console/notes/notesend"), srv.addr, "pc2;nobody",
                                   "caf\u00e9 through the relay", "20"], timeout=60)
            self.assertEqual(sent.stdout, f"send ok\nreceipt nobody;|| flags {NOTE_READONLY | NOTE_SENT}\n",
                             sent.stderr + lan.report())
            self.assertTrue(wait_for(lambda: post_data(lan, "pc2"), 10), lan.report())
            record, stored_body = post_data(lan, "pc2")[0]
            self.assertEqual(record["sender"], b"pc3")
            self.assertEqual(record["received_to"], b"pc2;nobody")
            self.assertEqual(record["title"], b"Through the relay")
            self.assertIn(b"caf\\'e9 through the relay", stored_body)


if __name__ == "__main__":
    main()
