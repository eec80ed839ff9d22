"""A console whose command port is held and whose "PostData" is not a file
still takes its notes: a FIFO named PostData, left in the console's folder
before the start, is set aside without holding the start; the server's host
then keeps 300 connections to the console's command port open without
sending; and a note posted through the relay still reaches the console and
is stored. Under churn on the command port (connections from the server's
host that trickle, and more opened as fast as they can be), every note the
server reports delivered is stored, and any the console did not take is
reported failed. A note is taken only once it is in "PostData": a flood of
notes from the server's host, stopped by a kill -9 and then by SIGTERM,
loses none the console took, opens no more than 64 of them, and the console
ends within seconds of SIGTERM; a note the server reports delivered through
the relay is in "PostData" when the console is killed at that moment."""

import glob
import os
import signal
import stat
import time
import unittest

from lantest import (NOTE_SHOWN, Lan, configure_server, console_file, machine_file, main, post_data,
                     post_through_relay, read, server_log, start_real_console, start_reporting_console, start_server,
                     wait_for)


def taken(flood):
    """The numbers of the notes a "notes" peer saw taken."""
    lines = flood.stdout().splitlines()
    return {int(line.split()[0]) for line in lines[1:] if line.strip()}


def flood_numbers(lan, host):
    """The numbers of the flood's notes in the host's PostData, and how many are stored shown."""
    notes = post_data(lan, host).values()
    numbers = {int(body[len(b"{\\rtf1 flood "):-1]) for _, body in notes if body.startswith(b"{\\rtf1 flood ")}
    return numbers, sum(1 for record, _ in notes if record["display_state"] == NOTE_SHOWN)


class CommandPortOnTheLan(unittest.TestCase):
    def test_a_held_command_port_and_a_fifo_in_place_of_postdata_lose_no_note(self):
        with Lan(["srv", "pc1", "pc3"]) as lan:
            configure_server(lan, "[OFFICE]\npc1  Reception\n")
            start_server(lan)
            fifo = console_file(lan, "pc1", "PostData")
            os.makedirs(os.path.dirname(fifo), mode=0o700, exist_ok=True)
            os.mkfifo(fifo, 0o600)
            start_real_console(lan, "pc1")
            # The console answers the server's polls: its start went on.
            self.assertTrue(wait_for(lambda: len(machine_file(lan, "pc1")) > 100, 30), lan.report())
            aside = glob.glob(fifo + ".bad-*")
            self.assertEqual(len(aside), 1, lan.report())
            self.assertTrue(stat.S_ISFIFO(os.lstat(aside[0]).st_mode))
            self.assertIn("PostData could not be read (not a regular file)",
                          read(console_file(lan, "pc1", "OstrelCliLog")))

            holder = lan.start_peer("srv", "hold", lan.host("pc1").addr, "6504", "300", "60")
            self.assertTrue(wait_for(lambda: "held 300" in holder.stdout(), 30), lan.report())
            body = b"{\\rtf1 through a held port}"
            self.assertEqual(post_through_relay(lan, "pc3", "pc1", body), "find 0\nsend 0\n", lan.report())
            self.assertTrue(wait_for(lambda: post_data(lan, "pc1"), 60), lan.report())
            record, stored = post_data(lan, "pc1")[0]
            self.assertEqual(record["sender"], b"pc3")
            self.assertEqual(stored, body)

    def test_under_churn_a_note_reported_delivered_is_stored(self):
        with Lan(["srv", "pc1", "pc3"]) as lan:
            configure_server(lan, "[OFFICE]\npc1  Reception\n")
            start_server(lan)
            start_reporting_console(lan, "pc1")
            churn = lan.start_peer("srv", "churn", lan.host("pc1").addr, "6504", "63", "240")
            self.assertTrue(wait_for(lambda: "churning" in churn.stdout(), 30), lan.report())

            def outcomes():
                """The server's word on each delivery to pc1, in order: True when it says delivered."""
                lines = server_log(lan, "msg").splitlines()
                return [line.startswith("Message successfully sent to <pc1>") for line in lines
                        if "<pc1>" in line and line.startswith("Message ")]

            bodies = []
            for n in range(7):
                body = b"{\\rtf1 an honest note, number %d}" % n
                bodies.append(body)
                self.assertEqual(post_through_relay(lan, "pc3", "pc1", body), "find 0\nsend 0\n", lan.report())
                self.assertTrue(wait_for(lambda: len(outcomes()) == n + 1, 120), lan.report())
            delivered = [body for body, ok in zip(bodies, outcomes()) if ok]

            def stored():
                return {body for _, body in post_data(lan, "pc1").values()}

            self.assertTrue(wait_for(lambda: set(delivered) <= stored(), 60),
                            f"reported delivered {len(delivered)} of 7, stored {len(stored())}\n" + lan.report())
            # Churn may cost a note, but not every one: the server's own
            # deliveries make progress and get their turn.
            self.assertTrue(delivered, lan.report())

    def test_a_note_taken_is_in_postdata_however_the_console_ends(self):
        with Lan(["srv", "pc1", "pc3"]) as lan:
            configure_server(lan, "[OFFICE]\npc1  Reception\n")
            start_server(lan)
            console = start_reporting_console(lan, "pc1")

            # Through the relay: killed the moment the server reports the notes delivered.
            bodies = [b"{\\rtf1 relayed %d}" % n for n in range(3)]
            for body in bodies:
                self.assertEqual(post_through_relay(lan, "pc3", "pc1", body), "find 0\nsend 0\n", lan.report())
            self.assertTrue(wait_for(lambda: server_log(lan, "msg").count("Message successfully sent to <pc1>") == 3,
                                     60), lan.report())
            console.kill(signal.SIGKILL)
            console.wait(10)
            self.assertLessEqual(set(bodies), {body for _, body in post_data(lan, "pc1").values()}, lan.report())

            # A flood from the server's host, killed in its midst: every note
            # taken is stored, at most 64 of them shown.
            polled = f"Client: {lan.host('pc1').addr}: Polled for server. REPLIED."
            for stop in (signal.SIGKILL, signal.SIGTERM):
                polls = server_log(lan, "client").count(polled)
                console = start_real_console(lan, "pc1")
                # Its commands are taken once it has heard its server: on a
                # busy machine that can be most of the flood's time.
                self.assertTrue(wait_for(lambda: server_log(lan, "client").count(polled) > polls, 30), lan.report())
                flood = lan.start_peer("srv", "notes", lan.host("pc1").addr, "6504", "8", "16")
                time.sleep(5)
                ended = time.time()
                console.kill(stop)
                self.assertIsNotNone(console.wait(10), "the console ends within seconds\n" + lan.report())
                ended = time.time() - ended
                self.assertTrue(wait_for(lambda: "taken" in flood.stdout(), 60), lan.report())
                stored, shown = flood_numbers(lan, "pc1")
                self.assertTrue(taken(flood), lan.report())
                self.assertLessEqual(taken(flood), stored, f"{stop!r}: {len(taken(flood) - stored)} taken and lost")
                self.assertLessEqual(shown, 64 + 3)
                print(f"{stop!r}: {flood.stdout().splitlines()[0]}, {len(stored)} stored, {shown} shown, "
                      f"ended in {ended:.1f} s")


if __name__ == "__main__":
    main()
