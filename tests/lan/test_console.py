"""The console on a LAN: it finds the server, uploads its machine's own
report when asked, is listed as running, refuses a second instance on its
machine, follows the server going down and coming back, and says
CLIENT_DOWN once when it ends."""

import os
import signal
import unittest

from lantest import (Lan, configure_server, console_binary, console_env, console_file, machine_file, machine_status,
                     main, read, start_real_console, start_server, udp_heard, wait_for)

CLIENT_POLL, CLIENT_DOWN = 0x1001, 0x1017
SYS_CLIENT_RUNNING, SYS_UP_NO_CLIENT = 0x1004, 0x4001


class ConsoleOnTheLan(unittest.TestCase):
    def test_console_follows_the_server(self):
        with Lan(["srv", "pc1", "pc2"]) as lan:
            configure_server(lan, "[OFFICE]\npc1  Reception\n")
            pc1 = lan.host("pc1")
            # pc2 hears every broadcast to the server's poll port.
            ears = lan.start_peer("pc2", "udp-listen", "6502", "300")
            self.assertTrue(wait_for(lambda: "listening" in ears.stdout(), 5))
            server = start_server(lan)
            console = start_real_console(lan, "pc1")

            # Found and polled: its own report, made on pc1, is the machine's file.
            self.assertTrue(wait_for(lambda: len(machine_file(lan, "pc1")) > 100, 20), lan.report())
            report = machine_file(lan, "pc1")
            self.assertIn(b"pc1", report)
            self.assertIn(pc1.addr.encode(), report)
            # The status pass a request waits for pings pc1 (up, no console) and
            # then asks its console, whose answer may come after the reply.
            self.assertTrue(wait_for(lambda: machine_status(lan, "pc2")["pc1"][1] == SYS_CLIENT_RUNNING, 10),
                            lan.report())
            self.assertIn((CLIENT_POLL, pc1.addr), udp_heard(ears.stdout()))

            # A second console on the same machine is refused and leaves the first alone.
            with open(console_file(lan, "pc1", "OstrelCliLog"), "a") as f:
                f.write("a line of the first console, Code = 0\n")
            second = lan.run("pc1", [console_binary()], env=console_env(lan, "pc1"), timeout=30)
            self.assertNotEqual(second.returncode, 0)
            self.assertIn("Ostrel is already running. You can run only one instance of Ostrel.", second.stderr)
            self.assertIn("a line of the first console", read(console_file(lan, "pc1", "OstrelCliLog")))
            self.assertIsNone(console.popen.poll())

            # The server goes down: the console polls every 10 s until one answers.
            server.stop()
            down_at = len(udp_heard(ears.stdout()))
            self.assertTrue(wait_for(lambda: (CLIENT_POLL, pc1.addr) in udp_heard(ears.stdout())[down_at:], 15),
                            lan.report())
            # It comes back: the console uploads again.
            os.remove(os.path.join(lan.host("srv").workdir, "db", "pc1"))
            start_server(lan)
            self.assertTrue(wait_for(lambda: len(machine_file(lan, "pc1")) > 100, 25), lan.report())

            # It ends: CLIENT_DOWN once, and the server lists it as up without a console.
            before = len(udp_heard(ears.stdout()))
            self.assertEqual(console.stop(signal.SIGTERM, grace=10), 0, lan.report())
            # It has ended: what it sent is on its way, and nothing comes after.
            self.assertTrue(wait_for(lambda: (CLIENT_DOWN, pc1.addr) in udp_heard(ears.stdout())[before:], 5),
                            lan.report())
            downs = [h for h in udp_heard(ears.stdout())[before:] if h == (CLIENT_DOWN, pc1.addr)]
            self.assertEqual(len(downs), 1, ears.stdout())
            self.assertTrue(wait_for(lambda: machine_status(lan, "pc2")["pc1"][1] == SYS_UP_NO_CLIENT, 10))


if __name__ == "__main__":
    main()
