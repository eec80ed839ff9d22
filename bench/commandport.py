"""The console's command port under attack from the server's own host, on the
virtual LAN with the real server and console, for one or more builds side by
side (each build a folder as OSTREL_BUILD_DIR names one):

- memory: COUNT connections each announce a note of MIB MiB, send all but
  200 bytes of it at full speed, then a byte every 15 s; the console's
  resident memory before, at its highest, and once they have closed;
- churn: 63 connections that trickle and a loop opening connections as fast
  as it can, while seven notes go through the relay; how many the server
  reported delivered, how many of those the console stored (the rest lost),
  and how many it reported failed;
- flood: small notes sent as the server sends them, 16 connections at a time
  for SECONDS, the console killed (-9) as the flood ends: how many were
  reported delivered (closed in order), how many of those PostData holds
  after the kill, the time from each note's send to its report, and to its
  first sight in PostData (read four times a second, when a read succeeds:
  a sample).

Needs root (the LAN). Usage: commandport.py [--count N] [--mib M] [--seconds S] [--parts P,...] BUILD...
"""

import argparse
import os
import signal
import statistics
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
    return console


def memory(count, mib):
    with Lan(["srv", "pc1"]) as lan:
        configure_server(lan, "[OFFICE]\npc1\n")
        start_server(lan)
        pid = connected_console(lan).popen.pid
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


def flood_notes(lan):
    """{number: first seen} of the flood's notes PostData holds now; none
    when the file cannot be read at this moment (a commit under way)."""
    try:
        notes = post_data(lan, "pc1").values()
    except Exception:  # noqa: BLE001 - read again at the next look
        return None
    prefix = b"{\\rtf1 flood "
    return {int(body[len(prefix):-1]) for _, body in notes if body.startswith(prefix)}


def flood(seconds, parallel=16):
    with Lan(["srv", "pc1"]) as lan:
        configure_server(lan, "[OFFICE]\npc1\n")
        start_server(lan)
        console = connected_console(lan)
        peer = lan.start_peer("srv", "notes", lan.host("pc1").addr, "6504", str(seconds), str(parallel))
        seen = {}
        end = time.time() + seconds
        while time.time() < end:
            now = time.time()
            for number in flood_notes(lan) or ():
                seen.setdefault(number, now)
            time.sleep(0.25)
        console.kill(signal.SIGKILL)
        console.wait(10)
        if not wait_for(lambda: "taken" in peer.stdout(), 60):
            sys.exit("the flood did not end:\n" + lan.report())
        stored = flood_notes(lan) or set()
        taken, reports = {}, []
        for line in peer.stdout().splitlines()[1:]:
            number, start, took = line.split()
            taken[int(number)] = float(start)
            reports.append(float(took))
        waits = sorted(seen[n] - start for n, start in taken.items() if n in seen)
        return len(taken), len(set(taken) - stored), len(stored), sorted(reports), waits


def spread(times):
    if not times:
        return "none"
    return (f"median {statistics.median(times):.2f} s, 90% {times[int(0.9 * (len(times) - 1))]:.2f} s, "
            f"longest {times[-1]:.2f} s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=64)
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--seconds", type=int, default=8)
    parser.add_argument("--parts", default="memory,churn,flood", help="which of memory, churn and flood to run")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    parts = args.parts.split(",")
    for build in args.builds if "memory" in parts else ():
        lantest.BUILD = build
        before, peak, after, said = memory(args.count, args.mib)
        print(f"{build}: {args.count} connections x {args.mib} MiB: console {before:.0f} MiB before, "
              f"{peak:.0f} MiB at the highest, {after:.0f} MiB after they closed ({' '.join(said)})", flush=True)
    for build in args.builds if "churn" in parts else ():
        lantest.BUILD = build
        reported, lost, failed, stored = churn()
        print(f"{build}: churn, 7 notes: {reported} reported delivered, {lost} of them lost, "
              f"{failed} reported failed, {stored} stored", flush=True)
    for build in args.builds if "flood" in parts else ():
        lantest.BUILD = build
        reported, lost, stored, reports, waits = flood(args.seconds)
        print(f"{build}: flood of small notes for {args.seconds} s, killed -9 at its end: {reported} reported "
              f"delivered, {stored} in PostData after the kill, {lost} of those delivered lost; from send to "
              f"report: {spread(reports)}; from send to PostData ({len(waits)} seen): {spread(waits)}", flush=True)


if __name__ == "__main__":
    main()
