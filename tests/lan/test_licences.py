"""Licences on a LAN: two hosts that play consoles upload reports naming the
same product while the licence store says one licence is owned with an alert
limit of 1; the server's first licence check posts a "Licence Violation
Alert" note, which the host named in the alert settings receives on its
command port. Another host logs in with AUTHENTICATE and reads the licence
table with GET_SOFTWARE_INFO."""

import os
import signal
import struct
import unittest

from lantest import (Lan, ask_server, configure_server, counted, licence_records, machine_report, main,
                     put_machine_files, server_binary, server_log, sink_stream, start_console, start_server, start_sink,
                     wait_for)

ADMIN = "Administrator"
HASH = "JX6ikbuqXmBnk"  # crypt("qorbe", "JX"), the initial password
AUTHENTICATE = bytes.fromhex("2410")


class LicencesOnTheLan(unittest.TestCase):
    def test_violation_alert_and_licence_table(self):
        with Lan(["srv", "pc1", "pc2", "pc3"]) as lan:
            srv = lan.host("srv")
            configure_server(lan, "[LANTEST]\npc1\npc2\npc3\n")
            # The administrator owns one licence of Office, alert limit 1.
            with open(os.path.join(srv.workdir, "swinfo"), "wb") as f:
                f.write(bytes.fromhex("00000000 01000000") + b"\x01" + counted("Office")
                        + struct.pack("<IIII", 0, 1, 1, 0))
            # Alerts go to pc3.
            with open(os.path.join(srv.workdir, "alerts"), "wb") as f:
                f.write(struct.pack("<I", 0) + counted("pc3") + counted("a@b") + struct.pack("<I", 0)
                        + counted("smtp") + counted("c@d"))
            # The machines' last reports are already in the database, so the
            # first check counts them however fast the uploads of this start
            # arrive; the consoles upload the same reports again.
            reports = {pc: machine_report(pc, lan.host(pc).addr, software)
                       for pc, software in (("pc1", ["Office", "bash"]), ("pc2", ["Office"]))}
            put_machine_files(lan, reports)
            for pc, report in reports.items():
                start_console(lan, pc, report)
            start_sink(lan, "pc3", 1)
            server = start_server(lan)

            # The first check runs once the server is ready and finds Office
            # on two PCs: one note, relayed to pc3's command port.
            data = sink_stream(lan, "pc3", 0, 40)
            self.assertTrue(data, lan.report())
            self.assertEqual(struct.unpack_from("<H", data)[0], 0x1005, data[:16].hex())
            self.assertIn(b"Licence Violation Alert", data)
            self.assertIn(b"Software: \\b Office\\b0\\par", data)
            self.assertIn(b"Number of installations: \\b 2\\b0\\par", data)

            # AUTHENTICATE from another host: right, wrong and unknown.
            block = counted(ADMIN) + counted(HASH)
            self.assertEqual(ask_server(lan, "pc3", AUTHENTICATE + block).hex(), "24100000")
            wrong = counted(ADMIN) + counted("JX0000000000.")
            self.assertEqual(ask_server(lan, "pc3", AUTHENTICATE + wrong).hex(), "2410fcff")
            nobody = counted("nobody") + counted(HASH)
            self.assertEqual(ask_server(lan, "pc3", AUTHENTICATE + nobody).hex(), "2410fdff")

            # GET_SOFTWARE_INFO: the table, byte for byte the store from offset 4.
            reply = ask_server(lan, "pc3", bytes.fromhex("2210") + block)
            self.assertEqual(reply[:4], bytes.fromhex("22100000"), reply[:16].hex())
            with open(os.path.join(srv.workdir, "swinfo"), "rb") as f:
                self.assertEqual(reply[4:], f.read()[4:])
            table = licence_records(reply[4:])
            flag, installed, licences, limit, pcs = table["Office"]
            self.assertEqual((flag, installed, licences, limit), (1, 2, 1, 1))
            self.assertEqual(sorted(pcs.split(";")[:-1]), ["pc1", "pc2"])
            self.assertEqual(table["bash"][1:4], (1, 1, 1))  # new to the table: 1 licence, limit 1
            self.assertIn("GET_SOFTWARE_INFO request; Client = " + lan.host("pc3").addr, server_log(lan, "client"))

            # SIGHUP: "Update Ostrel Database" of a headless server.
            server.kill(signal.SIGHUP)
            self.assertTrue(wait_for(lambda: "Ostrel Database updated" in server.stderr(), 15), lan.report())

            # The command-line password form, beside the running server.
            done = lan.run("srv", [server_binary(), "--configure-password"], input="qorbe\nnewpw\nnewpw\n")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("Password changed successfully", done.stderr)
            self.assertEqual(ask_server(lan, "pc3", AUTHENTICATE + block).hex(), "2410fcff")
            self.assertIn("Password changed successfully", server_log(lan, "server"))


if __name__ == "__main__":
    main()
