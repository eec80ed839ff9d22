"""Queries on a LAN: two hosts that play consoles upload their reports, and a
third host asks the server which machines have a package installed; the
answer names exactly the machine that has it."""

import struct
import unittest

from lantest import (Lan, ask_server, configure_server, machine_report, main, query, start_console,
                     start_server, wait_for_uploads)

QUERY_RESULT = 0x1009


class QueryOnTheLan(unittest.TestCase):
    def test_query_finds_the_machine_with_the_package(self):
        with Lan(["srv", "pc1", "pc2", "pc3"]) as lan:
            configure_server(lan, "[LANTEST]\npc1\npc2\n")
            packages = {"pc1": ["bash", "coreutils", "gimp"], "pc2": ["bash", "coreutils"]}
            disk = [("/", 100.0, 40.0, "Hard Drive")]
            reports = {host: machine_report(host, lan.host(host).addr, software, drives=disk)
                       for host, software in packages.items()}
            for host, report in reports.items():
                start_console(lan, host, report)
            start_server(lan)
            self.assertTrue(wait_for_uploads(lan, reports), lan.report())

            def ask(request):
                reply = ask_server(lan, "pc3", request)
                code, length = struct.unpack_from("<HH", reply)
                self.assertEqual((code, len(reply)), (QUERY_RESULT, 4 + length), reply.hex())
                return reply[4:].decode("cp1252")

            self.assertEqual(ask(query(["GIMP"])), "pc1", lan.report())
            self.assertEqual(ask(query(["bash"], drive_type="hard drive")), "pc1;pc2")
            self.assertEqual(ask(query(["inkscape"])), "")


if __name__ == "__main__":
    main()
