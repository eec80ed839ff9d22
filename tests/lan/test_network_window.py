"""The network window on a LAN: a console's network window, brought up by
ostrel-show, has refreshed its machine list from the server (MACHINE_STATUS)
the first time it showed, and only then; its error log stays empty.
(Without a tray host, as here, the window shows at start.)

That no later showing refreshes is not left to a pause: the console's
user-interface thread runs what is posted to it in order, and the server's
START_BACKUP is posted there too. Once a showing has been taken in, a
START_BACKUP runs after the window's command it posted, and a second one
after anything that command posted in turn (a refresh, whose request then
starts on a thread of its own). The second's backup program is started only
then, and asks the server for its version from the desktop before it leaves
its mark: a refresh's request had that whole exchange's start on it."""

import os
import socket
import sys
import unittest

from lantest import (Lan, configure_server, console_env, console_file, machine_report, machine_status_asked_by, main,
                     read, show_network_window, start_console, start_reporting_console, start_server, wait_for)

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peer.py")
START_BACKUP = "0150"  # 0x5001


def set_backup_program(lan, host, server_addr, marks):
    """The console's backup program on the host: asks the server for its
    version, then adds a line to the marks file."""
    program = os.path.join(lan.host(host).workdir, "backup.sh")
    with open(program, "w") as f:
        f.write(f"#!/bin/sh\n'{sys.executable}' '{PEER}' tcp {server_addr} 6501 1810 >/dev/null 2>&1\n"
                f"echo done >> '{marks}'\n")
    os.chmod(program, 0o700)
    profile = os.path.join(console_env(lan, host)["XDG_CONFIG_HOME"], "Varnok", "Ostrel.ini")
    os.makedirs(os.path.dirname(profile), exist_ok=True)
    with open(profile, "w") as f:
        f.write(f"[Default]\nBackupProgram={program}\n")


def take_showing(lan, host):
    """Sets the show event as ostrel-show does and waits until the console has
    taken it in (it closes the connection in the same step that posts the
    window's command); showings before it were taken in first."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(15)
        s.connect(os.path.join(console_env(lan, host)["XDG_RUNTIME_DIR"], "KelvadraEvent"))
        return s.recv(1) == b""


class NetworkWindowOnTheLan(unittest.TestCase):
    def test_the_first_showing_refreshes_the_machine_list(self):
        with Lan(["srv", "pc1", "desk1"]) as lan:
            configure_server(lan, "[OFFICE]\npc1  Reception\n")
            marks = os.path.join(lan.host("desk1").workdir, "marks")
            set_backup_program(lan, "desk1", lan.host("srv").addr, marks)
            start_server(lan)
            start_console(lan, "pc1", machine_report("pc1", lan.host("pc1").addr, ["bash"]))
            start_reporting_console(lan, "desk1")

            show_network_window(lan, "desk1")
            self.assertTrue(wait_for(lambda: machine_status_asked_by(lan, "desk1") == 1, 30), lan.report())

            # Later showings only bring the window up.
            show_network_window(lan, "desk1")
            self.assertTrue(take_showing(lan, "desk1"), "the console did not take the showing in")
            desk1 = lan.host("desk1").addr
            for n in (1, 2):
                lan.peer("srv", "command", desk1, START_BACKUP)
                self.assertTrue(wait_for(lambda: read(marks).count("done") == n, 30), lan.report())
            self.assertEqual(machine_status_asked_by(lan, "desk1"), 1)
            self.assertEqual(read(console_file(lan, "desk1", "OstrelCliLog")), "")


if __name__ == "__main__":
    main()
