"""Notes on a LAN with real consoles: a note posted through Driftcard lands
in the receiving console's "PostData" and opens in a note window there; a
note sent by the console's note store goes through the relay to another
console and its delivery report comes back naming the recipient the server
does not know; a note sent from the console's own note window shows the
delivery report in its caption. "PostData" is read back with olefile, as
any compound-file reader would. A received note that opened in its window is
stored as shown; one that found no window would wait in the tray menu's
Show list, stored as hidden."""

import unittest

from lantest import (NOTE_READONLY, NOTE_RECEIVED, NOTE_SENT, NOTE_SHOWN, Lan, configure_server, console_file,
                     machine_file, main, post_data, post_through_relay, program, read, start_real_console,
                     start_server, wait_for)


class NotesOnTheLan(unittest.TestCase):
    def test_notes_reach_consoles_and_reports_come_back(self):
        with Lan(["srv", "pc1", "pc2", "pc3"]) as lan:
            configure_server(lan, "[OFFICE]\npc1  Reception\npc2  Accounts\npc3  Meeting room\n")
            start_server(lan)
            for host in ("pc1", "pc2"):
                start_real_console(lan, host)
            for host in ("pc1", "pc2"):
                self.assertTrue(wait_for(lambda: len(machine_file(lan, host)) > 100, 30), lan.report())

            # Driftcard on pc3 posts to pc1: stored in pc1's PostData, open in a window.
            body = b"{\\rtf1 posted through Driftcard}"
            self.assertEqual(post_through_relay(lan, "pc3", "pc1", body), "find 0\nsend 0\n", lan.report())
            self.assertTrue(wait_for(lambda: post_data(lan, "pc1"), 10), lan.report())
            record, stored_body = post_data(lan, "pc1")[0]
            self.assertEqual(record["sender"], b"pc3")
            self.assertEqual(record["received_to"], b"pc1")
            self.assertEqual(record["title"], b"Relay")
            self.assertEqual(record["flags"], NOTE_READONLY | NOTE_RECEIVED)
            self.assertEqual(record["display_state"], NOTE_SHOWN)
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
            self.assertEqual(record["display_state"], NOTE_SHOWN)

            # A note window on pc3 sends to pc1 with Send To; its caption shows
            # the report: delivered to everybody.
            sent = lan.run("pc3", [program("tests/console/notes/gui/notewindowsend"), srv.addr, "pc1;",
                                   "from a note window", "20"], timeout=60)
            self.assertRegex(sent.stdout, r"^frames \d+\ncaption 3 failed \|\| flags 5\n$", sent.stderr + lan.report())
            self.assertTrue(wait_for(lambda: len(post_data(lan, "pc1")) == 2, 10), lan.report())
            record, _ = post_data(lan, "pc1")[1]
            self.assertEqual(record["title"], b"From a note window")
            self.assertEqual(record["display_state"], NOTE_SHOWN)
            for host in ("pc1", "pc2"):
                self.assertNotIn("Received note not stored", read(console_file(lan, host, "OstrelCliLog")))


if __name__ == "__main__":
    main()
