"""A hostile note cannot hold up a real console: a note whose body is one
unbreakable word of a mebibyte goes through the relay to a console, and an
ordinary note right after it; the console stores both in "PostData", each
body byte for byte, and opens both in their windows."""

import os
import unittest

from lantest import (Lan, NOTE_SHOWN, configure_server, console_file, leg1, main, post_data, read,
                     start_reporting_console, start_server, wait_for)

# A note record as an old sender writes it: the title "Hi", priority 1.
CONTROL = bytes.fromhex("0000 0000 00000000 00000000 C8000000 C8000000 EDEAD300 BEB36300 0000FF00"
                        "0100 0001 0200") + b"Hi" + bytes.fromhex("0100")


class HostileNotesOnTheLan(unittest.TestCase):
    def send(self, lan, message_id, body):
        """A console's MESSAGE from pc3 to pc1, from a file: too large for a command line."""
        path = os.path.join(lan.host("pc3").workdir, f"message{message_id}")
        with open(path, "wb") as f:
            f.write(leg1(message_id, b"pc3", b"pc1", CONTROL, body))
        lan.peer("pc3", "tcp-file", lan.host("srv").addr, "6501", path, "60")

    def test_a_hostile_note_then_an_ordinary_one_are_both_stored(self):
        with Lan(["srv", "pc1", "pc3"]) as lan:
            configure_server(lan, "[OFFICE]\npc1  Reception\npc3  Accounts\n")
            start_server(lan)
            start_reporting_console(lan, "pc1")

            hostile = b"{\\rtf1 " + b"w" * (1 << 20) + b"}"
            ordinary = b"{\\rtf1 after the storm\\par}"
            self.send(lan, 1, hostile)
            self.send(lan, 2, ordinary)
            self.assertTrue(wait_for(lambda: len(post_data(lan, "pc1")) == 2, 120), lan.report())
            notes = sorted(post_data(lan, "pc1").values(), key=lambda note: len(note[1]))
            self.assertEqual([body for _, body in notes], [ordinary, hostile])
            for record, _ in notes:
                self.assertEqual(record["sender"], b"pc3")
                self.assertEqual(record["display_state"], NOTE_SHOWN)
            self.assertNotIn("Received note not stored", read(console_file(lan, "pc1", "OstrelCliLog")))


if __name__ == "__main__":
    main()
