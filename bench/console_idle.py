"""The console's idle cost: a server and one console on the virtual LAN; once
the console is connected and has uploaded its report, its CPU time and
resident memory are read over 60 s in which nothing happens but the server's
heartbeat. Needs root (the LAN)."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "lan"))
from lantest import Lan, configure_server, machine_file, start_real_console, start_server, wait_for  # noqa: E402

SECONDS = int(sys.argv[1]) if len(sys.argv) > 1 else 60
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    with Lan(["srv", "pc1"]) as lan:
        configure_server(lan, "[OFFICE]\npc1\n")
        start_server(lan)
        console = start_real_console(lan, "pc1")
        if not wait_for(lambda: len(machine_file(lan, "pc1")) > 100, 30):
            sys.exit("the console did not connect:\n" + lan.report())
        time.sleep(2)
        pid = console.popen.pid
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(SECONDS)
        cpu1, t1 = cpu_seconds(pid), time.monotonic()
        share = (cpu1 - cpu0) / (t1 - t0)
        print(f"idle console over {t1 - t0:.0f} s: CPU {cpu1 - cpu0:.3f} s = {share * 100:.4f}% of one core "
              f"(aim < 0.1%), resident memory {rss_kib(pid) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
