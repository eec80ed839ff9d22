"""The console's command port under attack from the server's own host, on the
virtual LAN with the real server and console, for one or more builds side by
side (each build a folder as OSTREL_BUILD_DIR names one):

- memory: COUNT connections each announce a note of MIB MiB, send all but
  200 bytes of it at full speed, then a byte every 15 s; the console's
  resident memory before, at its highest, and once they have closed;
- churn: 63 connections that trickle and a loop opening connections as fast
  as it can, while seven notes go through the relay; how many the server
  reported delivered, how many of those the console stored (the rest lost),
  and how many it reported failed.

Needs root (the LAN). Usage: commandport.py [--count N] [--mib M] BUILD...
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "lan"))
import lantest  # noqa: E402
from lantest import (Lan, configure_server, machine_file, post_data, server_log, start_real_console,  # noqa: E402
                     start_server, wait_for)


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def connected_console(lan):
    console = start_real_console(lan, "pc1")
    if not wait_for(lambda: len(machine_file(lan, "pc1")) > 100, 30):
        sys.exit("the console did not connect:\n" + lan.report())
    time.sleep(2)
    return console.popen.pid


def memory(count, mib):
    with Lan(["srv", "pc1"]) as lan:
        configure_server(lan, "[OFFICE]\npc1\n")
        start_server(lan)
        pid = connected_console(lan)
        before = status_kib(pid, "VmRSS")
        seconds = 40
        flood = lan.start_peer("srv", "flood", lan.host("pc1").addr, "6504", str(count), str(mib), str(seconds))
        if not wait_for(lambda: "held" in flood.stdout(), 600):
            sys.exit("the flood did not end:\n" + lan.report())
        time.sleep(5)  # the closes reach the console
        peak, after = status_kib(pid, "VmHWM"), status_kib(pid, "VmRSS")
        return before / 1024, peak / 1024, after / 1024, flood.stdout().split()


def churn(notes=7):
    with Lan(["srv", "pc1", "pc3"]) as lan:
        configure_server(lan, "[OFFICE]\npc1\n")
        start_server(lan)
        connected_console(lan)
        peer = lan.start_peer("srv", "churn", lan.host("pc1").addr, "6504", "63", "300")
        if not wait_for(lambda: "churning" in peer.stdout(), 30):
            sys.exit("the churn did not start:\n" + lan.report())

        def outcomes():
            return [line.startswith("Message successfully sent to <pc1>")
                    for line in server_log(lan, "msg").splitlines() if "<pc1>" in line and line.startswith("Message ")]

        # Posted as any program would, through Driftcard (a scripts/bench
        # build has no test programs); each note is known by its text.
        library = lantest.program("driftcard/libdriftcard.so")
        texts = []
        for n in range(notes):
            texts.append(b"an honest note, number %d" % n)
            lan.peer("pc3", "driftcard", library, "pc1", texts[-1].decode(), timeout=30)
            wait_for(lambda: len(outcomes()) == n + 1, 120)

        def stored():
            bodies = [body for _, body in post_data(lan, "pc1").values()]
            return {text for text in texts if any(text in body for body in bodies)}

        delivered = {text for text, ok in zip(texts, outcomes()) if ok}
        wait_for(lambda: delivered <= stored(), 30)
        return len(delivered), len(delivered - stored()), outcomes().count(False), len(stored())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=64)
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    for build in args.builds:
        lantest.BUILD = build
        before, peak, after, said = memory(args.count, args.mib)
        print(f"{build}: {args.count} connections x {args.mib} MiB: console {before:.0f} MiB before, "
              f"{peak:.0f} MiB at the highest, {after:.0f} MiB after they closed ({' '.join(said)})", flush=True)
    for build in args.builds:
        lantest.BUILD = build
        reported, lost, failed, stored = churn()
        print(f"{build}: churn, 7 notes: {reported} reported delivered, {lost} of them lost, "
              f"{failed} reported failed, {stored} stored", flush=True)


if __name__ == "__main__":
    main()
