"""Machine reports on a LAN: a host that plays a console answers the server's
GETSYSINFO with its report, another host fetches exactly those bytes with
MACHINE_INFO, and MACHINE_STATUS lists every machine with its state and
operating system (a console that answers, a host that only answers the ping,
a name that answers nothing)."""

import os
import struct
import time
import unittest

from lantest import BUILD, Lan, main, read, start_server, wait_for

SYS_CLIENT_RUNNING, SYS_UP_NO_CLIENT, SYS_DOWN = 0x1004, 0x4001, 0x4002


def counted(text):
    data = text.encode("cp1252")
    return struct.pack("<H", len(data)) + data


def fixed_report(name, addr):
    """A whole report, field by field as the console writes it."""
    hw = (counted("x86_64") + counted("2400 MHz") + counted("GenuineIntel") + struct.pack("<H", 4)
          + struct.pack("<f", 2048.0) + counted("Debian GNU/Linux 12") + struct.pack("<III", 6, 1, 0)
          + counted("") * 5 + counted(addr) + counted(name) + counted("user")
          + b"\x00" + b"\x00" + counted("1 day") + b"\x00")
    sw = struct.pack("<H", 2) + counted("bash") + counted("coreutils")
    return struct.pack("<H", 2) + struct.pack("<H", len(hw)) + hw + struct.pack("<H", len(sw)) + sw


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def os_name(report):
    """The operating-system text of a report's hardware block."""
    pos = 4
    for _ in range(3):
        (n,) = struct.unpack_from("<H", report, pos)
        pos += 2 + n
    pos += 2 + 4
    (n,) = struct.unpack_from("<H", report, pos)
    return report[pos + 2:pos + 2 + n]


def status_entries(reply):
    code, count, length = struct.unpack_from("<HHH", reply)
    assert code == 0x2007 and len(reply) == 6 + length, reply.hex()
    pos, entries = 6, {}
    for _ in range(count):
        (n,) = struct.unpack_from("<H", reply, pos)
        name = reply[pos + 2:pos + 2 + n].decode()
        pos += 2 + n
        (n,) = struct.unpack_from("<H", reply, pos)
        osname = reply[pos + 2:pos + 2 + n]
        pos += 2 + n
        (state,) = struct.unpack_from("<H", reply, pos)
        pos += 2
        entries[name] = (osname, state)
    return entries


class MachinesOnTheLan(unittest.TestCase):
    def report_of(self, lan, host):
        """The probe's raw report when the probe is built, else a fixed one."""
        probe = os.path.join(BUILD, "outside", "hardware", "ostrel-probe")
        if os.path.exists(probe):
            proc = lan.start(host, [os.path.abspath(probe), "--raw"])
            if proc.wait(30) == 0:
                data = read_bytes(proc.out_path)
                if len(data) > 6:
                    return data
        return fixed_report(host, lan.host(host).addr)

    def test_reports_status_and_ping(self):
        with Lan(["srv", "pc1", "pc2", "pc3"]) as lan:
            srv = lan.host("srv")
            # A name that resolves but whose machine does not exist: never answers.
            ghost = srv.addr.rsplit(".", 1)[0] + ".99"
            with open(f"/etc/netns/{srv.ns}/hosts", "a") as f:
                f.write(f"{ghost} ghost\n")
            with open(os.path.join(srv.workdir, "hosts.list"), "w") as f:
                f.write("# the office\n[LANTEST]\npc1 desk one\npc2\nghost gone\nnowhere\n")
            with open(os.path.join(srv.workdir, "server.conf"), "w") as f:
                f.write("LogPath=.\\log\r\nDatabasePath=.\\db\r\nNeighbourhoodList=hosts.list\r\n")

            report = self.report_of(lan, "pc1")
            report_path = os.path.join(lan.host("pc1").workdir, "report.bin")
            with open(report_path, "wb") as f:
                f.write(report)
            lan.start_peer("pc1", "console", "6501", "120", report_path)
            time.sleep(0.3)
            start_server(lan)

            # Discovery entered pc1; start-up's GETSYSINFO reached its console,
            # whose upload is stored as the machine's file.
            stored = os.path.join(srv.workdir, "db", "pc1")
            expected_file = struct.pack("<H", len(report)) + report
            self.assertTrue(wait_for(lambda: read_bytes(stored) == expected_file, 15), lan.report())
            server_log = read(os.path.join(srv.workdir, "log", "server.log"))
            self.assertIn("Discovering domain - <LANTEST>", server_log)

            # MACHINE_INFO from another host: exactly the uploaded bytes.
            request = (struct.pack("<H", 0x2008) + counted("PC1")).hex()
            reply = bytes.fromhex(lan.peer("pc3", "tcp", srv.addr, "6501", request).strip())
            self.assertEqual(reply, struct.pack("<H", 0x2008) + report)
            unknown = (struct.pack("<H", 0x2008) + counted("../db/pc1")).hex()
            self.assertEqual(lan.peer("pc3", "tcp", srv.addr, "6501", unknown).strip(), "08200000")

            # MACHINE_STATUS: the console is running, pc2 answers only the
            # ping, ghost answers nothing; "nowhere" never resolved.
            started = time.time()
            reply = bytes.fromhex(lan.peer("pc3", "tcp", srv.addr, "6501", "0720", "30").strip())
            took = time.time() - started
            entries = status_entries(reply)
            self.assertEqual(sorted(entries), ["ghost", "pc1", "pc2"], lan.report())
            self.assertEqual(entries["pc1"], (os_name(report), SYS_CLIENT_RUNNING))
            self.assertEqual(entries["pc2"], (b"", SYS_UP_NO_CLIENT))
            self.assertEqual(entries["ghost"], (b"", SYS_DOWN))
            # Three pings of at most 200 ms each, 100 ms per machine, the
            # polls and the one-second pause: no endless wait on the ghost.
            self.assertLess(took, 5, took)
            client_log = read(os.path.join(srv.workdir, "log", "client.log"))
            self.assertIn("Client running. SystemName = pc1", client_log)


if __name__ == "__main__":
    main()
