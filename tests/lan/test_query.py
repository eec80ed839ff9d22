"""Queries on a LAN: two hosts that play consoles upload their reports, and a
third host asks the server which machines have a package installed; the
answer names exactly the machine that has it."""

import os
import struct
import time
import unittest

from lantest import Lan, main, start_server, wait_for

QUERY_REQUEST, QUERY_RESULT = 0x1008, 0x1009


def counted(text):
    data = text.encode("cp1252")
    return struct.pack("<H", len(data)) + data


def report(name, addr, software):
    """A whole report, field by field as the console writes it."""
    hw = (counted("x86_64") + counted("2400 MHz") + counted("GenuineIntel") + struct.pack("<H", 4)
          + struct.pack("<f", 2048.0) + counted("Debian GNU/Linux 12") + struct.pack("<III", 6, 1, 0)
          + counted("") * 5 + counted(addr) + counted(name) + counted("user")
          + b"\x01" + counted("/") + struct.pack("<ff", 100.0, 40.0) + counted("Hard Drive")
          + b"\x00" + counted(" 1 Days,  0 Hours,  0 Minutes") + b"\x00")
    sw = struct.pack("<H", len(software)) + b"".join(counted(s) for s in software)
    return struct.pack("<H", 2) + struct.pack("<H", len(hw)) + hw + struct.pack("<H", len(sw)) + sw


def query(software=(), drive_type="*"):
    """QUERY_REQUEST with every criterion "*" but the drive type and the software."""
    star = counted("*")
    strings = [star] * 25
    strings[21] = counted(drive_type)
    record = b"".join(strings) + b"\xff" + star * 11 + struct.pack("<H", len(software))
    record += b"".join(counted(s) for s in software)
    return struct.pack("<HI", QUERY_REQUEST, len(record)) + record


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


class QueryOnTheLan(unittest.TestCase):
    def test_query_finds_the_machine_with_the_package(self):
        with Lan(["srv", "pc1", "pc2", "pc3"]) as lan:
            srv = lan.host("srv")
            with open(os.path.join(srv.workdir, "hosts.list"), "w") as f:
                f.write("[LANTEST]\npc1\npc2\n")
            with open(os.path.join(srv.workdir, "server.conf"), "w") as f:
                f.write("LogPath=.\\log\r\nDatabasePath=.\\db\r\nNeighbourhoodList=hosts.list\r\n")
            packages = {"pc1": ["bash", "coreutils", "gimp"], "pc2": ["bash", "coreutils"]}
            for host, software in packages.items():
                path = os.path.join(lan.host(host).workdir, "report.bin")
                with open(path, "wb") as f:
                    f.write(report(host, lan.host(host).addr, software))
                lan.start_peer(host, "console", "6501", "120", path)
            time.sleep(0.3)
            start_server(lan)

            for host in packages:
                stored = os.path.join(srv.workdir, "db", host)
                self.assertTrue(wait_for(lambda: len(read_bytes(stored)) > 6, 15), lan.report())

            def ask(request):
                reply = bytes.fromhex(lan.peer("pc3", "tcp", srv.addr, "6501", request.hex()).strip())
                code, length = struct.unpack_from("<HH", reply)
                self.assertEqual((code, len(reply)), (QUERY_RESULT, 4 + length), reply.hex())
                return reply[4:].decode("cp1252")

            self.assertEqual(ask(query(["GIMP"])), "pc1", lan.report())
            self.assertEqual(ask(query(["bash"], drive_type="hard drive")), "pc1;pc2")
            self.assertEqual(ask(query(["inkscape"])), "")


if __name__ == "__main__":
    main()
