"""Notes on a LAN with real consoles: a note posted through Driftcard lands
in the receiving console's "PostData"; a note sent by the console's note
store goes through the relay to another console and its delivery report
comes back naming the recipient the server does not know. "PostData" is
read back with olefile, as any compound-file reader would."""

import struct
import sys
import unittest

from lantest import (Lan, configure_server, console_file, machine_file, main, program, start_real_console,
                     start_server, wait_for)

try:
    import olefile
except ImportError:  # Debian's python3-olefile (scripts/setup), seen from another Python
    sys.path.append("/usr/lib/python3/dist-packages")
    import olefile

NOTE_READONLY, NOTE_RECEIVED, NOTE_SENT = 1, 2, 4


def counted_at(data, pos):
    (n,) = struct.unpack_from("<H", data, pos)
    return data[pos + 2:pos + 2 + n], pos + 2 + n


def note_record(data):
    """The fields of a stored note record that these tests look at."""
    record = {}
    record["id"] = struct.unpack_from("<H", data, 0)[0]
    record["sender"], pos = counted_at(data, 2)
    pos += 16 + 12
    record["display_state"] = struct.unpack_from("<H", data, pos)[0]
    pos += 4
    record["title"], pos = counted_at(data, pos)
    pos += 2 + 2  # stay on top, show date, version
    record["received_to"], pos = counted_at(data, pos)
    record["received_cc"], pos = counted_at(data, pos)
    _, pos = counted_at(data, pos)
    record["flags"] = struct.unpack_from("<I", data, pos)[0]
    return record


def post_data(lan, host):
    """{number: (record, body)} of the console's PostData."""
    path = console_file(lan, host, "PostData")
    notes = {}
    with olefile.OleFileIO(path) as ole:
        for entry in ole.listdir():
            name = entry[0]
            if len(name) == 10 and name[0] == "C":
                number = int(name[1:])
                body_name = "D" + name[1:]
                body = ole.openstream(body_name).read() if ole.exists(body_name) else b""
                notes[number] = (note_record(ole.openstream(name).read()), body)
    return notes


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
