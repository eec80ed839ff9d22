"""The guided tour of scripts/run-lan: a server and a few hosts on the virtual
LAN, and one step after another of what the suite does, each printed with
its outcome. With --stay the LAN stays up afterwards for exploring."""

import argparse
import os
import signal
import sys
import time

from lantest import Lan, available, read, server_binary, start_server

HOSTS = ["srv", "pc1", "pc2"]


def step(title, action):
    print(f"--> {title}", flush=True)
    try:
        outcome = action()
        print(f"    ok: {outcome}", flush=True)
        return True
    except Exception as e:  # the tour goes on and says what failed
        print(f"    FAILED: {e}", flush=True)
        return False


class Tour:
    def __init__(self, lan):
        self.lan = lan
        self.srv = lan.host("srv")
        self.server = None
        self.listener = None

    def start(self):
        self.listener = self.lan.start_peer("pc1", "udp-listen", "6503", "3600")
        time.sleep(0.3)
        self.server = start_server(self.lan)
        return f"ostrel-server is up on srv ({self.srv.addr}), working folder {self.srv.workdir}"

    def heard_up(self):
        lines = self.listener.stdout().splitlines()
        if not any(line.startswith("3002 ") for line in lines):
            raise AssertionError("pc1 heard no SERVER_UP")
        return "pc1 heard SERVER_UP (3002) on UDP 6503"

    def version(self):
        reply = self.lan.peer("pc2", "tcp", self.srv.addr, "6501", "1810").strip()
        if reply != "0001":
            raise AssertionError(f"GETVERSION answered {reply!r}")
        return "pc2 asked GETVERSION on TCP 6501 and got 00 01"

    def second_server(self):
        r = self.lan.run("pc2", [server_binary()], timeout=30)
        if r.returncode == 0:
            raise AssertionError("a second server started")
        return f"a second server on pc2 stopped: {r.stderr.strip()}"

    def exit(self):
        self.server.kill(signal.SIGTERM)
        self.server.wait(10)
        time.sleep(0.3)
        downs = [line for line in self.listener.stdout().splitlines() if line.startswith("3003 ")]
        if len(downs) != 1:
            raise AssertionError(f"pc1 heard {len(downs)} SERVER_DOWN")
        return "SIGTERM: the server broadcast SERVER_DOWN once and ended"

    def steps(self, stay):
        yield "Start the server; it searches for another server, reads server.conf, opens its logs", self.start
        yield "A host on the LAN hears the server's announcement", self.heard_up
        yield "Another host asks the server for its version", self.version
        yield "A second server on the same network refuses to start", self.second_server
        if not stay:
            yield "The operator ends the server", self.exit


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stay", action="store_true", help="keep the LAN up after the tour")
    args = parser.parse_args()
    if not available():
        sys.exit("run-lan needs root (network namespaces), iproute2 and unshare")
    with Lan(HOSTS, keep=args.stay) as lan:
        tour = Tour(lan)
        results = [step(title, action) for title, action in tour.steps(args.stay)]
        print(f"\n{results.count(True)} of {len(results)} steps worked.")
        if args.stay:
            print("\nThe LAN stays up until you press Ctrl-C. Enter a host with:")
            for h in lan.hosts.values():
                print(f"  ip netns exec {h.ns} unshare --uts sh -c 'hostname {h.name}; cd {h.workdir}; exec bash'"
                      f"    # {h.name} {h.addr}")
            print(f"The server's logs: {os.path.join(lan.host('srv').workdir, 'log')}")
            try:
                signal.pause()
            except KeyboardInterrupt:
                pass
        if not all(results):
            sys.exit(1)


if __name__ == "__main__":
    main()
