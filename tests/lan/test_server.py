"""The server on a LAN: start-up announcement, one server per network and
per machine, GETVERSION across hosts, the SERVER_DOWN of its Exit, its command
line, a display it cannot reach and the database update of SIGHUP."""

import os
import signal
import unittest

from lantest import Lan, ask_server, main, read, server_binary, server_log, start_server, wait_for


def unused_display():
    """An X display number nothing on this machine serves (another program
    may run a virtual display on any number)."""
    for n in range(77, 1000):
        if not any(os.path.exists(p) for p in (f"/tmp/.X{n}-lock", f"/tmp/.X11-unix/X{n}")):
            return f":{n}"
    raise AssertionError("every display number from 77 on is taken")


class ServerOnTheLan(unittest.TestCase):
    def test_one_server_per_network_heartbeat_version_and_exit(self):
        with Lan(["srv", "pc1", "pc2"]) as lan:
            srv = lan.host("srv")
            listener = lan.start_peer("pc1", "udp-listen", "6503", "60")
            self.assertTrue(wait_for(lambda: "listening" in listener.stdout(), 5), lan.report())
            server = start_server(lan)

            # Another host asks for the version.
            self.assertEqual(ask_server(lan, "pc2", bytes.fromhex("1810")).hex(), "0001")

            # A second server on another host finds the first and stops.
            second = lan.run("pc2", [server_binary()], timeout=30)
            text = f"Ostrel Server is already running at <{srv.addr}>"
            self.assertNotEqual(second.returncode, 0)
            self.assertIn(text, second.stderr)
            pc2 = lan.host("pc2").workdir
            self.assertEqual(read(os.path.join(pc2, "error.log")), text + "\n")
            self.assertFalse(os.path.exists(os.path.join(pc2, "log")))
            self.assertFalse(os.path.exists(os.path.join(pc2, "server.conf")))

            # A second server on the same machine stops before it opens anything.
            same = lan.run("srv", [server_binary()], timeout=10)
            self.assertNotEqual(same.returncode, 0)
            self.assertIn("Ostrel Server is already running on this system", same.stderr)

            # SIGTERM is the headless Exit: one SERVER_DOWN, then silence.
            server.kill(signal.SIGTERM)
            self.assertEqual(server.wait(10), 0, lan.report())
            # It has ended: what it sent is on its way, and nothing comes after.
            self.assertTrue(wait_for(lambda: f"3003 {srv.addr}" in listener.stdout(), 5), lan.report())
            listener.stop()
            heard = [line.split() for line in listener.stdout().splitlines()[1:]]
            codes = [code for code, sender in heard if sender == srv.addr]
            self.assertIn("3002", codes, lan.report())
            self.assertEqual(codes.count("3003"), 1, codes)
            self.assertEqual(codes[-1], "3003", codes)

            log = server_log(lan, "server")
            self.assertIn("Server is DOWN - ", log)
            self.assertIn("** SERVER DOWN ** Time: ", log)
            self.assertTrue(os.path.isdir(os.path.join(srv.workdir, "db")))

    def test_command_line_display_and_database_update(self):
        with Lan(["srv"]) as lan:
            srv = lan.host("srv")
            # Anything the server does not take prints the usage and touches nothing.
            bad = lan.run("srv", [server_binary(), "--bogus"], timeout=10)
            self.assertEqual(bad.returncode, 2)
            self.assertIn("usage: ostrel-server", bad.stderr)
            self.assertEqual(os.listdir(srv.workdir), [])
            helped = lan.run("srv", [server_binary(), "--help"], timeout=10)
            self.assertEqual(helped.returncode, 0)
            self.assertIn("usage: ostrel-server", helped.stdout)
            self.assertEqual(os.listdir(srv.workdir), [])

            # A display that cannot be reached: headless, and server.log says why.
            display = unused_display()
            server = start_server(lan, env={"DISPLAY": display, "QT_QPA_PLATFORM": "xcb"})
            self.assertIn(f"Running headless: the display {display} cannot be reached - ", server_log(lan, "server"))

            # SIGHUP is the database update; its message goes to server.log too.
            server.kill(signal.SIGHUP)
            self.assertTrue(wait_for(lambda: "Ostrel Database updated - " in server_log(lan, "server"), 10),
                            lan.report())
            server.kill(signal.SIGTERM)
            self.assertEqual(server.wait(10), 0, lan.report())


if __name__ == "__main__":
    main()
