"""The network window on a LAN: a console's network window, brought up by
ostrel-show, has refreshed its machine list from the server (MACHINE_STATUS)
the first time it showed, and only then; its error log stays empty.
(Without a tray host, as here, the window shows at start.)"""

import time
import unittest

from lantest import (Lan, configure_server, console_file, machine_file, machine_report, main,
                     machine_status_asked_by, read, show_network_window, start_console, start_real_console,
                     start_server, wait_for)


class NetworkWindowOnTheLan(unittest.TestCase):
    def test_the_first_showing_refreshes_the_machine_list(self):
        with Lan(["srv", "pc1", "desk1"]) as lan:
            configure_server(lan, "[OFFICE]\npc1  Reception\n")
            start_server(lan)
            start_console(lan, "pc1", machine_report("pc1", lan.host("pc1").addr, ["bash"]))
            start_real_console(lan, "desk1")
            self.assertTrue(wait_for(lambda: len(machine_file(lan, "desk1")) > 100, 30), lan.report())

            show_network_window(lan, "desk1")
            self.assertTrue(wait_for(lambda: machine_status_asked_by(lan, "desk1") == 1, 30), lan.report())
            # Later showings only bring the window up.
            show_network_window(lan, "desk1")
            time.sleep(1)
            self.assertEqual(machine_status_asked_by(lan, "desk1"), 1)
            self.assertEqual(read(console_file(lan, "desk1", "OstrelCliLog")), "")


if __name__ == "__main__":
    main()
