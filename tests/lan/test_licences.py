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

from lantest import Lan, main, read, server_binary, start_server, wait_for

ADMIN = "Administrator"
HASH = "JX6ikbuqXmBnk"  # crypt("qorbe", "JX"), the initial password


def counted(text):
    data = text.encode("cp1252")
    return struct.pack("<H", len(data)) + data


def report(name, addr, software):
    hw = (counted("x86_64") + counted("2400 MHz") + counted("GenuineIntel") + struct.pack("<H", 1)
          + struct.pack("<f", 1024.0) + counted("Debian GNU/Linux 12") + struct.pack("<III", 6, 1, 0)
          + counted("") * 5 + counted(addr) + counted(name) + counted("user")
          + b"\x00" + b"\x00" + counted("1 day") + b"\x00")
    sw = struct.pack("<H", len(software)) + b"".join(counted(s) for s in software)
    return struct.pack("<H", 2) + struct.pack("<H", len(hw)) + hw + struct.pack("<H", len(sw)) + sw


def licence_records(body):
    (count,) = struct.unpack_from("<I", body)
    pos, table = 4, {}
    for _ in range(count):
        flag = body[pos]
        (n,) = struct.unpack_from("<H", body, pos + 1)
        name = body[pos + 3:pos + 3 + n].decode("cp1252")
        pos += 3 + n
        installed, licences, limit, m = struct.unpack_from("<IIII", body, pos)
        pos += 16
        table[name] = (flag, installed, licences, limit, body[pos:pos + m].decode("cp1252"))
        pos += m
    return table


class LicencesOnTheLan(unittest.TestCase):
    def test_violation_alert_and_licence_table(self):
        with Lan(["srv", "pc1", "pc2", "pc3"]) as lan:
            srv = lan.host("srv")
            with open(os.path.join(srv.workdir, "hosts.list"), "w") as f:
                f.write("[LANTEST]\npc1\npc2\npc3\n")
            with open(os.path.join(srv.workdir, "server.conf"), "w") as f:
                f.write("LogPath=.\\log\r\nDatabasePath=.\\db\r\nNeighbourhoodList=hosts.list\r\n")
            # The administrator owns one licence of Office, alert limit 1.
            with open(os.path.join(srv.workdir, "swinfo"), "wb") as f:
                f.write(bytes.fromhex("00000000 01000000") + b"\x01" + counted("Office")
                        + struct.pack("<IIII", 0, 1, 1, 0))
            # Alerts go to pc3.
            with open(os.path.join(srv.workdir, "alerts"), "wb") as f:
                f.write(struct.pack("<I", 0) + counted("pc3") + counted("a@b") + struct.pack("<I", 0)
                        + counted("smtp") + counted("c@d"))
            for pc in ("pc1", "pc2"):
                path = os.path.join(lan.host(pc).workdir, "report.bin")
                with open(path, "wb") as f:
                    f.write(report(pc, lan.host(pc).addr, ["Office", "bash"] if pc == "pc1" else ["Office"]))
                lan.start_peer(pc, "console", "6501", "120", path)
            inbox = lan.host("pc3").workdir
            lan.start_peer("pc3", "tcp-sink", "6504", "1", "60", inbox)
            server = start_server(lan)

            # The first check runs once the server is ready and finds Office
            # on two PCs: one note, relayed to pc3's command port.
            note = os.path.join(inbox, "stream0")
            self.assertTrue(wait_for(lambda: os.path.exists(note) and os.path.getsize(note) > 0, 40),
                            lan.report())
            with open(note, "rb") as f:
                data = f.read()
            self.assertEqual(struct.unpack_from("<H", data)[0], 0x1005, data[:16].hex())
            self.assertIn(b"Licence Violation Alert", data)
            self.assertIn(b"Software: \\b Office\\b0\\par", data)
            self.assertIn(b"Number of installations: \\b 2\\b0\\par", data)

            # AUTHENTICATE from another host: right, wrong and unknown.
            block = counted(ADMIN) + counted(HASH)
            self.assertEqual(lan.peer("pc3", "tcp", srv.addr, "6501", ("2410" + block.hex())).strip(), "24100000")
            wrong = counted(ADMIN) + counted("JX0000000000.")
            self.assertEqual(lan.peer("pc3", "tcp", srv.addr, "6501", ("2410" + wrong.hex())).strip(), "2410fcff")
            nobody = counted("nobody") + counted(HASH)
            self.assertEqual(lan.peer("pc3", "tcp", srv.addr, "6501", ("2410" + nobody.hex())).strip(), "2410fdff")

            # GET_SOFTWARE_INFO: the table, byte for byte the store from offset 4.
            reply = bytes.fromhex(lan.peer("pc3", "tcp", srv.addr, "6501", "2210" + block.hex()).strip())
            self.assertEqual(reply[:4], bytes.fromhex("22100000"), reply[:16].hex())
            with open(os.path.join(srv.workdir, "swinfo"), "rb") as f:
                self.assertEqual(reply[4:], f.read()[4:])
            table = licence_records(reply[4:])
            flag, installed, licences, limit, pcs = table["Office"]
            self.assertEqual((flag, installed, licences, limit), (1, 2, 1, 1))
            self.assertEqual(sorted(pcs.split(";")[:-1]), ["pc1", "pc2"])
            self.assertEqual(table["bash"][1:4], (1, 1, 1))  # new to the table: 1 licence, limit 1
            client_log = read(os.path.join(srv.workdir, "log", "client.log"))
            self.assertIn("GET_SOFTWARE_INFO request; Client = " + lan.host("pc3").addr, client_log)

            # SIGHUP: "Update Ostrel Database" of a headless server.
            server.kill(signal.SIGHUP)
            self.assertTrue(wait_for(lambda: "Ostrel Database updated" in server.stderr(), 15), lan.report())

            # The command-line password form, beside the running server.
            done = lan.run("srv", [server_binary(), "--configure-password"], input="qorbe\nnewpw\nnewpw\n")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("Password changed successfully", done.stderr)
            self.assertEqual(lan.peer("pc3", "tcp", srv.addr, "6501", ("2410" + block.hex())).strip(), "2410fcff")
            self.assertIn("Password changed successfully", read(os.path.join(srv.workdir, "log", "server.log")))


if __name__ == "__main__":
    main()
