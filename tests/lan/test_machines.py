"""Machine reports on a LAN: a host that plays a console answers the server's
GETSYSINFO with its report, another host fetches exactly those bytes with
MACHINE_INFO, and MACHINE_STATUS lists every machine with its state and
operating system (a console that answers, a host that only answers the ping,
a name that answers nothing)."""

import os
import struct
import time
import unittest

from lantest import (BUILD, Lan, ask_server, configure_server, counted, machine_file, machine_report, machine_status,
                     main, put_machine_files, read_bytes, server_binary, server_log, start_console, start_server,
                     wait_for)

SYS_CLIENT_RUNNING, SYS_UP_NO_CLIENT, SYS_DOWN = 0x1004, 0x4001, 0x4002


def os_name(report):
    """The operating-system text of a report's hardware block."""
    pos = 4
    for _ in range(3):
        (n,) = struct.unpack_from("<H", report, pos)
        pos += 2 + n
    pos += 2 + 4
    (n,) = struct.unpack_from("<H", report, pos)
    return report[pos + 2:pos + 2 + n]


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
        return machine_report(host, lan.host(host).addr, ["bash", "coreutils"])

    def test_reports_status_and_ping(self):
        with Lan(["srv", "pc1", "pc2", "pc3"]) as lan:
            srv = lan.host("srv")
            # A name that resolves but whose machine does not exist: never answers.
            ghost = srv.addr.rsplit(".", 1)[0] + ".99"
            with open(f"/etc/netns/{srv.ns}/hosts", "a") as f:
                f.write(f"{ghost} ghost\n")
            configure_server(lan, "# the office\n[LANTEST]\npc1 desk one\npc2\nghost gone\nnowhere\n")
            report = self.report_of(lan, "pc1")
            start_console(lan, "pc1", report)
            start_server(lan)

            # Discovery entered pc1; start-up's GETSYSINFO reached its console,
            # whose upload is stored as the machine's file.
            expected_file = struct.pack("<H", len(report)) + report
            self.assertTrue(wait_for(lambda: machine_file(lan, "pc1") == expected_file, 15), lan.report())
            self.assertIn("Discovering domain - <LANTEST>", server_log(lan, "server"))

            # MACHINE_INFO from another host: exactly the uploaded bytes.
            reply = ask_server(lan, "pc3", struct.pack("<H", 0x2008) + counted("PC1"))
            self.assertEqual(reply, struct.pack("<H", 0x2008) + report)
            unknown = struct.pack("<H", 0x2008) + counted("../db/pc1")
            self.assertEqual(ask_server(lan, "pc3", unknown).hex(), "08200000")

            # MACHINE_STATUS: the console is running, pc2 answers only the
            # ping, ghost answers nothing; "nowhere" never resolved.
            started = time.time()
            entries = machine_status(lan, "pc3", 30)
            took = time.time() - started
            self.assertEqual(sorted(entries), ["ghost", "pc1", "pc2"], lan.report())
            self.assertEqual(entries["pc1"], (os_name(report), SYS_CLIENT_RUNNING))
            self.assertEqual(entries["ghost"], (b"", SYS_DOWN))
            # pc2 answers its ping at once; a server that a busy machine held
            # past the ping's 200 ms counts it down in that pass, and the
            # next request's pass pings it again.
            pc2 = lambda: machine_status(lan, "pc3", 30)["pc2"] == (b"", SYS_UP_NO_CLIENT)
            self.assertTrue(entries["pc2"] == (b"", SYS_UP_NO_CLIENT) or wait_for(pc2, 20),
                            f"{entries['pc2']}\n" + lan.report())
            # Three pings of at most 200 ms each, 100 ms per machine, the
            # polls and the one-second pause: no endless wait on the ghost.
            self.assertLess(took, 5, took)
            self.assertIn("Client running. SystemName = pc1", server_log(lan, "client"))

    def test_a_lan_of_thousands_is_served_within_seconds_of_the_start(self):
        with Lan(["srv", "pc1", "pc2"]) as lan:
            configure_server(lan, "[LANTEST]\npc1\n")
            # An earlier start's files name 2,000 machines that are down, at
            # addresses behind a router that never answers (pc2, which
            # forwards nothing). Not as neighbours on the LAN: the kernel's
            # table of neighbours is one for every namespace of the machine,
            # and 2,000 unanswered entries would overflow it, so that other
            # LANs built meanwhile could not reach their own hosts.
            routed = lan.run("srv", ["ip", "route", "add", "10.240.0.0/16", "via", lan.host("pc2").addr])
            self.assertEqual(routed.returncode, 0, routed.stderr)
            machines = {f"m{i:04d}": machine_report(f"m{i:04d}", f"10.240.{i // 250}.{i % 250 + 1}", ["bash"])
                        for i in range(2000)}
            put_machine_files(lan, machines)
            report = machine_report("pc1", lan.host("pc1").addr, ["bash"])
            start_console(lan, "pc1", report)
            # The start asks every machine for its report before it serves
            # anyone: at a pace that takes seconds, not minutes.
            started = time.time()
            proc = lan.start("srv", [server_binary()])
            self.assertTrue(wait_for(lambda: "Server is UP" in server_log(lan, "server"), 30),
                            f"not ready after {time.time() - started:.0f} s\n" + lan.report())
            self.assertTrue(proc.popen.poll() is None, lan.report())
            # A status pass over them all is answered within the console's patience.
            started = time.time()
            entries = machine_status(lan, "pc2", 30)
            took = time.time() - started
            self.assertEqual(len(entries), 2001, lan.report())
            self.assertEqual(entries["pc1"][1], SYS_CLIENT_RUNNING)
            self.assertLess(took, 15, took)


if __name__ == "__main__":
    main()
