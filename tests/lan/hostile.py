"""The real server on the virtual LAN tried as a hostile machine would try
it, while honest consoles ask and send notes: what the honest peers get.

Not a test (ctest does not run it): each scenario takes minutes and prints
figures, not a verdict. The server is the one in OSTREL_BUILD_DIR (a Release
build, best), started with 1,024 descriptors as systemd gives it.

    python3 tests/lan/hostile.py [--build DIR] [--keep] [SCENARIO...]

The LAN: srv, four honest consoles pc1..pc4 and one hostile machine "ev1"
with eight addresses, each known to the server by a name of its own (ev1 to
ev8), so that the server sees eight machines. Scenarios: see SCENARIOS.

The same file is the program every peer runs inside its host:
`hostile.py agent ROLE JSON` prints one JSON object a line of what it saw.
"""

import argparse
import json
import os
import random
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lantest import counted, machine_report as report, note_head, stored_report  # noqa: E402

GETSYSINFO, GETSYSSTATE, CLIENT_POLL = 0x1002, 0x1003, 0x1001
MESSAGE, MESSAGE_ACK, GETVERSION = 0x1005, 0x1011, 0x1018
MACHINE_STATUS, MACHINE_INFO = 0x2007, 0x2008
GET_SOFTWARE_INFO, AUTHENTICATE = 0x1022, 0x1024
ADMIN, HASH = "Administrator", "JX6ikbuqXmBnk"  # crypt("qorbe", "JX"), the initial password
HONEST = ["pc1", "pc2", "pc3", "pc4"]
UPLOADER = "up1"  # an honest machine that uploads its report and runs no console
EVIL = [f"ev{i}" for i in range(1, 9)]


def now():
    return time.time()


def say(**fields):
    print(json.dumps(fields), flush=True)


def note_start(message_id, sender, to, body_length, control=b"c"):
    """A note's head, its body announced as `body_length` bytes and sent after."""
    return note_head(message_id, sender, to, control, body_length) + control


def together(target, arglists):
    """Runs `target` once for each tuple of arguments, each on a thread of
    its own, and waits for them all."""
    threads = [threading.Thread(target=target, args=args, daemon=True) for args in arglists]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def connect(server, source=None, timeout=10.0, rcvbuf=None):
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    if source:
        s.bind((source, 0))
    s.settimeout(timeout)
    s.connect((server, 6501))
    return s


def read_all(s, limit=None):
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            return data
        data += chunk
        if limit and len(data) >= limit:
            return data


# ---- Honest peers ----------------------------------------------------------------------------


def agent_console(a):
    """A console: polls the server once, answers its GETSYSINFO and
    GETSYSSTATE, and takes in every note and report on its command port,
    reading each whole and closing, saying when each came."""
    server, name, addr = a["server"], a["name"], a["addr"]
    body = struct.pack("<H", GETSYSINFO) + report(name, addr, a.get("software", ["bash"]))
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("0.0.0.0", 6503))
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("0.0.0.0", 6504))
    listener.listen(64)

    def take(conn):
        start = now()
        conn.settimeout(30)
        data = b""
        try:
            data = read_all(conn)
        except OSError:
            pass
        conn.close()
        if len(data) >= 6:
            code = struct.unpack_from("<H", data)[0]
            ident = struct.unpack_from("<I", data, 2 if code == MESSAGE else 6)[0] if len(data) >= 10 else -1
            say(event="command", code=code, id=ident, start=start, end=now(), length=len(data),
                failed=data[10:].hex() if code == MESSAGE_ACK else "")

    def commands():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=take, args=(conn,), daemon=True).start()

    def answer(code):
        try:
            with socket.create_connection((server, 6501), timeout=10) as c:
                c.sendall(body if code == GETSYSINFO else struct.pack("<HH", GETSYSSTATE, 0x1004))
                c.shutdown(socket.SHUT_WR)
                read_all(c)
        except OSError as e:
            say(event="answer-failed", code=code, error=str(e))

    threading.Thread(target=commands, daemon=True).start()
    udp.sendto(struct.pack("<H", CLIENT_POLL), (server, 6502))
    say(event="listening")
    deadline = now() + a.get("seconds", 3600)
    while now() < deadline:
        r, _, _ = select.select([udp], [], [], 1)
        if not r:
            continue
        data, (frm, _) = udp.recvfrom(64)
        if len(data) == 2 and frm == server:
            code = struct.unpack("<H", data)[0]
            if code in (GETSYSINFO, GETSYSSTATE):
                threading.Thread(target=answer, args=(code,), daemon=True).start()


def ask_once(server, kind, source=None, limit=60.0, number=0):
    """One honest request on a connection of its own: the seconds to its
    whole answer (an upload: to the server's close), or None."""
    start = now()
    try:
        s = connect(server, source, limit)
        if kind == "version":
            s.sendall(struct.pack("<H", GETVERSION))
            ok = read_all(s) == b"\x00\x01"
        elif kind == "info":
            s.sendall(struct.pack("<H", MACHINE_INFO) + counted("pc1"))
            got = read_all(s)
            ok = got[:2] == b"\x08\x20" and len(got) > 100
        elif kind == "auth":
            s.sendall(struct.pack("<H", AUTHENTICATE) + counted(ADMIN) + counted(HASH))
            ok = read_all(s) == b"\x24\x10\x00\x00"
        elif kind == "upload":
            # The uploader's own report, numbered, so that what is stored can be told apart.
            s.sendall(struct.pack("<H", GETSYSINFO) + report(UPLOADER, source, ["bash", f"upload {number}"]))
            s.shutdown(socket.SHUT_WR)
            ok = read_all(s) == b""
        elif kind == "status":
            s.sendall(struct.pack("<H", MACHINE_STATUS))
            got = read_all(s)
            ok = len(got) >= 6 and struct.unpack_from("<H", got)[0] == MACHINE_STATUS
            if ok:
                return now() - start, got
        elif kind == "licences":
            s.sendall(struct.pack("<H", GET_SOFTWARE_INFO) + counted(ADMIN) + counted(HASH))
            got = read_all(s)
            ok = got[:4] == b"\x22\x10\x00\x00" and len(got) > 8
        s.close()
    except OSError:
        ok = False
    return (now() - start if ok else None), None


def status_names(reply):
    count = struct.unpack_from("<H", reply, 2)[0]
    pos, names = 6, []
    for _ in range(count):
        (n,) = struct.unpack_from("<H", reply, pos)
        names.append(reply[pos + 2:pos + 2 + n].decode("cp1252", "replace"))
        pos += 2 + n
        (n,) = struct.unpack_from("<H", reply, pos)
        pos += 2 + n + 2
    return names


def agent_ask(a):
    """Honest requests of the kinds given, in turn, one every `every` seconds,
    each on its own thread: the time each took."""
    kinds, count, every = a["kinds"], a["count"], a.get("every", 0.25)
    threads = []

    def one(kind, number):
        took, reply = ask_once(a["server"], kind, source=a.get("source"), limit=a.get("limit", 60), number=number)
        extra = {"number": number, "start": now() - (took or 0)} if kind == "upload" else {}
        if reply is not None:
            names = status_names(reply)
            extra = {"listed": len(names), "honest": sorted(n for n in names if n.startswith("pc"))}
        say(event="asked", kind=kind, took=took, **extra)

    for i in range(count):
        t = threading.Thread(target=one, args=(kinds[i % len(kinds)], a.get("first", 0) + i))
        t.start()
        threads.append(t)
        time.sleep(every)
    for t in threads:
        t.join()


def agent_network_window(a):
    """The console's network window kept open: MACHINE_STATUS, and again as
    soon as one is answered (at least `every` seconds apart); the console
    gives up on a reply after 30 s of silence."""
    deadline = now() + a["seconds"]
    while now() < deadline:
        start = now()
        took, reply = ask_once(a["server"], "status", limit=30)
        names = status_names(reply) if reply else []
        say(event="status", took=took, listed=len(names), honest=sorted(n for n in names if n.startswith("pc")))
        time.sleep(max(0.0, a.get("every", 5) - (now() - start)))


def agent_notes(a):
    """Honest notes from this console to another, one every `every`
    seconds: when each was taken (the server's close)."""
    server, sender, to = a["server"], a["sender"], a["to"]
    threads = []

    def one(ident):
        start = now()
        try:
            s = connect(server, timeout=a.get("limit", 120))
            body = b"{\\rtf1 honest %d}" % ident
            s.sendall(note_start(ident, sender, to, len(body)) + body + bytes(4))
            s.shutdown(socket.SHUT_WR)
            read_all(s)
            s.close()
            say(event="sent", id=ident, start=start, taken=now())
        except OSError as e:
            say(event="sent", id=ident, start=start, taken=None, error=str(e))

    for i in range(a["count"]):
        t = threading.Thread(target=one, args=(a["first"] + i,))
        t.start()
        threads.append(t)
        time.sleep(a.get("every", 1))
    for t in threads:
        t.join()


# ---- The hostile machine ----------------------------------------------------------------------


def agent_recipient(a):
    """ev1's command port, for every address of it: "mute" reads each note
    whole and never closes; "slow" reads at `rate` bytes a second and never
    closes; others read and close."""
    modes = a["modes"]  # local address -> mode
    rate = a.get("rate", 270000)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32768)
    listener.bind(("0.0.0.0", 6504))
    listener.listen(128)
    held = []

    def serve(conn):
        local = conn.getsockname()[0]
        mode = modes.get(local, "close")
        start, got = now(), 0
        conn.settimeout(3600)
        try:
            if mode == "slow":
                while True:
                    chunk = conn.recv(int(rate / 20))
                    if not chunk:
                        break
                    got += len(chunk)
                    time.sleep(max(0.0, start + got / rate - now()))
            else:
                while chunk := conn.recv(65536):
                    got += len(chunk)
        except OSError:
            pass
        say(event="read", mode=mode, local=local, length=got, seconds=now() - start)
        if mode in ("mute", "slow"):
            held.append(conn)
        else:
            conn.close()

    say(event="listening")
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


def agent_self_notes(a):
    """Notes from each source address to the hostile machine's own names,
    `parallel` at a time for each source, for the seconds."""
    server, deadline = a["server"], now() + a["seconds"]
    counters = {"sent": 0, "failed": 0}

    def sender(source, name):
        ident = 0
        while now() < deadline:
            ident += 1
            try:
                s = connect(server, source, 300)
                body = b"{\\rtf1 to myself}"
                s.sendall(note_start(ident, name, name, len(body)) + body + bytes(4))
                s.shutdown(socket.SHUT_WR)
                read_all(s)
                s.close()
                counters["sent"] += 1
            except OSError:
                counters["failed"] += 1
                time.sleep(0.1)

    together(sender, [(src, name) for src, name in a["sources"] for _ in range(a["parallel"])])
    say(event="self-notes", **counters)


def agent_big_note(a):
    """One note of `length` bytes from source to name, sent as fast as taken."""
    start = now()
    try:
        s = connect(a["server"], a["source"], 3600)
        s.sendall(note_start(1, a["name"], a["to"], a["length"]))
        piece = b"D" * 65536
        left = a["length"]
        while left > 0:
            left -= s.send(piece[:min(left, len(piece))])
        s.sendall(bytes(4))
        s.shutdown(socket.SHUT_WR)
        read_all(s)
        say(event="big-note", seconds=now() - start, taken=True)
    except OSError as e:
        say(event="big-note", seconds=now() - start, taken=False, error=str(e))


def agent_hogs(a):
    """Notes announcing `length` bytes and sending at `rate` bytes a second,
    each reopened at once when the server cuts it; `per_source` of them from
    each source address, for the seconds."""
    server, deadline = a["server"], now() + a["seconds"]
    rate, length = a["rate"], a["length"]
    stats = {"opened": 0, "cut": 0, "sent": 0}

    def one(source, name):
        while now() < deadline:
            try:
                s = connect(server, source, 30)
                stats["opened"] += 1
                s.sendall(note_start(7, name, "nobody", length))
                start, sent = now(), 0
                s.settimeout(30)
                if a.get("stall"):
                    # All but the last bytes at once, then a byte now and then:
                    # the note's average pace stays high for minutes.
                    piece = b"H" * 65536
                    while sent < length - 200:
                        sent += s.send(piece[:min(len(piece), length - 200 - sent)])
                    stats["filled"] = stats.get("filled", 0) + 1
                    while now() < deadline and sent < length:
                        r, _, _ = select.select([s], [], [], a["stall"])
                        if r and not s.recv(1):
                            raise OSError("cut")
                        sent += s.send(b"H")
                s.settimeout(2)
                while now() < deadline and sent < length:
                    want = int((now() - start) * rate) - sent
                    if want > 0:
                        sent += s.send(b"H" * min(want, 65536, length - sent))
                    r, _, _ = select.select([s], [], [], 0.05)
                    if r and not s.recv(1):
                        raise OSError("cut")
                stats["sent"] += sent
                s.close()
            except OSError:
                stats["cut"] += 1
                time.sleep(0.05)

    together(one, [(src, name) for src, name in a["sources"] for _ in range(a["per_source"])])
    say(event="hogs", **stats)


def agent_holders(a):
    """`per_source` connections from each source, kept open for the seconds
    (one closed is opened again at once): notes announcing `length` bytes
    sent at `rate` bytes a second as far as the server takes them, one
    thread for them all."""
    server, deadline, rate, length = a["server"], now() + a["seconds"], a["rate"], a["length"]
    head = note_start(9, "ev1", "nobody", length)
    conns, stats = [], {"opened": 0, "closed": 0, "peak": 0}

    def opened(source):
        s = socket.socket()
        s.bind((source, 0))
        s.setblocking(False)
        s.connect_ex((server, 6501))
        stats["opened"] += 1
        return {"sock": s, "source": source, "sent": -len(head), "start": now()}

    for source in a["sources"]:
        conns += [opened(source) for _ in range(a["per_source"])]
    tick = 0.1
    while now() < deadline:
        for c in conns:
            s = c["sock"]
            try:
                if select.select([s], [], [], 0)[0] and not s.recv(4096):
                    raise OSError("closed")
                if c["sent"] < 0:
                    c["sent"] += s.send(head[len(head) + c["sent"]:])
                else:
                    want = min(int((now() - c["start"]) * rate) - c["sent"], length - c["sent"], 65536)
                    if want > 0:
                        c["sent"] += s.send(b"S" * want)
            except BlockingIOError:
                pass
            except OSError:
                s.close()
                stats["closed"] += 1
                c.update(opened(c["source"]))
        stats["peak"] = max(stats["peak"], len(conns))
        time.sleep(tick)
    say(event="holders", **stats)


def agent_uploads(a):
    """Uploads from each source of reports naming the given machines at the
    given addresses, one a second from each source, for the seconds (once
    when seconds is 0)."""
    server = a["server"]
    deadline = now() + a.get("seconds", 0)
    n, sent = 0, 0
    while True:
        for source in a["sources"]:
            name = a["name"] if "name" in a else f"{a['prefix']}{n}"
            addr = a["addr"] if "addr" in a else f"10.{200 + n // 65000 % 50}.{n // 250 % 250}.{n % 250 + 1}"
            software = a.get("software", ["bash"]) + ([f"gen{n}"] if a.get("changing") else [])
            try:
                s = connect(server, source, 10)
                s.sendall(struct.pack("<H", GETSYSINFO) + report(name, addr, software))
                s.shutdown(socket.SHUT_WR)
                read_all(s)
                s.close()
                sent += 1
            except OSError:
                pass
            n += 1
        if now() >= deadline:
            break
        time.sleep(a.get("every", 1.0))
    say(event="uploads", sent=sent)


def agent_status_leavers(a):
    """MACHINE_STATUS from each source, closed as soon as its two bytes went."""
    server, deadline = a["server"], now() + a["seconds"]
    stats = {"sent": 0, "failed": 0}

    def one(source):
        while now() < deadline:
            try:
                s = connect(server, source, 5)
                s.sendall(struct.pack("<H", MACHINE_STATUS))
                s.close()
                stats["sent"] += 1
            except OSError:
                stats["failed"] += 1
            time.sleep(a.get("pause", 0.0))

    together(one, [(src,) for src in a["sources"]])
    say(event="status-leavers", **stats)


def agent_flood(a):
    """Requests at full speed from one source: GETVERSION, or MACHINE_INFO
    naming `name_length` control bytes; each connection waits for its answer."""
    server, deadline = a["server"], now() + a["seconds"]
    if a["kind"] == "version":
        request = struct.pack("<H", GETVERSION)
    else:
        request = struct.pack("<H", MACHINE_INFO) + counted(bytes([1]) * a["name_length"])
    done, failed = 0, 0
    while now() < deadline:
        try:
            s = connect(server, a["source"], 5)
            s.sendall(request)
            read_all(s)
            s.close()
            done += 1
        except OSError:
            failed += 1
    say(event="flood", kind=a["kind"], done=done, failed=failed)


def agent_note_flood(a):
    """Notes from each source, `parallel` at a time: the sender's name and
    every recipient's are `name_length` control bytes, and no recipient is
    a machine of the list; each connection waits for the server's close."""
    server, deadline = a["server"], now() + a["seconds"]
    name = bytes([2]) * a["name_length"]
    to = b";".join([name] * a["recipients"])
    stats = {"notes": 0, "failed": 0}

    def sender(source):
        while now() < deadline:
            try:
                s = connect(server, source, 300)
                s.sendall(note_start(1, name, to, 8) + b"{\\rtf1 }" + bytes(4))
                s.shutdown(socket.SHUT_WR)
                read_all(s)
                s.close()
                stats["notes"] += 1
            except OSError:
                stats["failed"] += 1
                time.sleep(0.05)

    together(sender, [(src,) for src in a["sources"] for _ in range(a["parallel"])])
    say(event="note-flood", **stats)


def agent_readers(a):
    """Slow readers of the licence table with the administrator's credential:
    one more every `every` seconds (after an upload that changes the
    inventory), from the sources in turn, each reading `rate` bytes a second."""
    server, deadline, rate = a["server"], now() + a["seconds"], a["rate"]
    readers, n = [], 0
    request = struct.pack("<H", GET_SOFTWARE_INFO) + counted(ADMIN) + counted(HASH)
    stats = {"opened": 0, "refused": 0, "closed": 0}
    next_at = now()
    while now() < deadline:
        if now() >= next_at:
            source = a["sources"][n % len(a["sources"])]
            try:
                if a.get("change", True):
                    u = connect(server, source, 5)
                    u.sendall(struct.pack("<H", GETSYSINFO)
                              + report(EVIL[n % len(EVIL)], source, ["bash", f"generation {n}"]))
                    u.shutdown(socket.SHUT_WR)
                    read_all(u)
                    u.close()
                    time.sleep(0.1)
                s = connect(server, source, 5, rcvbuf=16384)
                s.sendall(request)
                s.setblocking(False)
                readers.append(s)
                stats["opened"] += 1
            except OSError:
                stats["refused"] += 1
            n += 1
            next_at += a["every"]
        tick = 0.1
        for s in list(readers):
            try:
                chunk = s.recv(int(rate * tick))
                if not chunk:
                    readers.remove(s)
                    s.close()
                    stats["closed"] += 1
            except BlockingIOError:
                pass
            except OSError:
                readers.remove(s)
                stats["closed"] += 1
        time.sleep(tick)
    say(event="readers", held=len(readers), **stats)


def agent_admin(a):
    """The administrator: the licence table every `every` seconds."""
    for _ in range(a["count"]):
        start = now()
        took, _ = ask_once(a["server"], "licences", limit=30)
        say(event="asked", kind="licences", took=took)
        time.sleep(max(0.0, a["every"] - (now() - start)))


AGENTS = {"console": agent_console, "ask": agent_ask, "network-window": agent_network_window,
          "notes": agent_notes, "admin": agent_admin, "recipient": agent_recipient,
          "self-notes": agent_self_notes, "big-note": agent_big_note, "hogs": agent_hogs,
          "holders": agent_holders, "uploads": agent_uploads, "status-leavers": agent_status_leavers,
          "flood": agent_flood, "note-flood": agent_note_flood, "readers": agent_readers}

# ---- The LAN and the server ---------------------------------------------------------------------


class Sampler:
    """The server's descriptors and threads, sampled 4 times a second."""

    def __init__(self, pid):
        self.pid, self.fds, self.threads, self.stopped = pid, [], [], False
        self.peak_kinds = {}
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped:
            try:
                fds = os.listdir(f"/proc/{self.pid}/fd")
                if len(fds) > max(self.fds, default=0):
                    self.peak_kinds = self.kinds(fds)
                self.fds.append(len(fds))
                with open(f"/proc/{self.pid}/status") as f:
                    for line in f:
                        if line.startswith("Threads:"):
                            self.threads.append(int(line.split()[1]))
            except OSError:
                pass
            time.sleep(0.25)

    def kinds(self, fds):
        """The descriptors by what they are: sockets, the spool's files, ..."""
        kinds = {}
        for fd in fds:
            try:
                target = os.readlink(f"/proc/{self.pid}/fd/{fd}")
            except OSError:
                continue
            kind = target.split(":")[0] if ":" in target else os.path.basename(os.path.dirname(target))
            kinds[kind] = kinds.get(kind, 0) + 1
        return kinds

    def cpu(self):
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:
            return 0.0

    def stop(self):
        self.stopped = True
        self.thread.join()
        return {"fds": max(self.fds, default=0), "fds at the peak": self.peak_kinds,
                "threads": max(self.threads, default=0), "server cpu s": round(self.cpu(), 1)}


class Field:
    """The LAN with the server, the honest consoles and the hostile machine."""

    def __init__(self, build, keep=False):
        from lan import Lan
        self.build = build
        self.lan = Lan(["srv"] + HONEST + [UPLOADER, "ev1"], keep=keep)

    def __enter__(self):
        self.lan.__enter__()
        lan = self.lan
        base = lan.host("srv").addr.rsplit(".", 1)[0]
        self.server = lan.host("srv").addr
        # The hostile machine's seven more addresses, each with a name of its own.
        self.evil = {"ev1": lan.host("ev1").addr}
        for i in range(2, 9):
            addr = f"{base}.{100 + i}"
            subprocess.run(["ip", "-n", lan.host("ev1").ns, "addr", "add", f"{addr}/24", "dev", "eth0"], check=True)
            self.evil[f"ev{i}"] = addr
        for host in lan.hosts.values():
            with open(f"/etc/netns/{host.ns}/hosts", "a") as f:
                for name, addr in self.evil.items():
                    if name != "ev1":
                        f.write(f"{addr} {name}\n")
        self.workdir = lan.host("srv").workdir
        os.makedirs(os.path.join(self.workdir, "db"), exist_ok=True)
        os.makedirs(os.path.join(self.workdir, "log"), exist_ok=True)
        with open(os.path.join(self.workdir, "hosts.list"), "w") as f:
            f.write("[LAN]\n" + "".join(f"{h}\n" for h in HONEST))
        self.conf("")
        self.proc = None
        return self

    def __exit__(self, *exc):
        return self.lan.__exit__(*exc)

    def conf(self, extra):
        with open(os.path.join(self.workdir, "server.conf"), "w") as f:
            f.write("LogPath=.\\log\r\nDatabasePath=.\\db\r\nNeighbourhoodList=hosts.list\r\n" + extra)

    def start_server(self):
        binary = os.path.abspath(os.path.join(self.build, "server", "ostrel-server"))
        marker = os.path.getsize(self.log_path("server")) if os.path.exists(self.log_path("server")) else 0
        self.proc = self.lan.start("srv", ["sh", "-c", 'ulimit -n 1024 && exec "$0"', binary], tag="server")
        started = now()
        deadline = now() + 300
        while now() < deadline:
            try:
                with open(self.log_path("server"), "rb") as f:
                    f.seek(marker)
                    if b"Server is UP" in f.read():
                        break
            except FileNotFoundError:
                pass
            time.sleep(0.1)
        else:
            raise RuntimeError("the server did not come up:\n" + self.lan.report())
        self.ready_after = round(now() - started, 1)
        self.sampler = Sampler(self.proc.popen.pid)
        return self.proc

    def log_path(self, name):
        return os.path.join(self.workdir, "log", f"{name}.log")

    def log(self, name):
        try:
            with open(self.log_path(name), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def log_bytes(self):
        folder = os.path.join(self.workdir, "log")
        return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))

    def agent(self, host, role, **args):
        args.setdefault("server", self.server)
        return self.lan.start(host, [sys.executable, os.path.abspath(__file__), "agent", role, json.dumps(args)],
                              tag=role)

    def consoles(self, software=None):
        procs = {}
        for name in HONEST:
            procs[name] = self.agent(name, "console", name=name, addr=self.lan.host(name).addr,
                                     software=software or ["bash"])
        for name, p in procs.items():
            wait(lambda: "listening" in p.stdout(), 5)
        # The uploader is listed by its poll, as a console's machine is.
        up = self.lan.host(UPLOADER).addr
        self.lan.run(UPLOADER, [sys.executable, "-c", "import socket,struct,sys; s=socket.socket(socket.AF_INET,"
                                "socket.SOCK_DGRAM); s.sendto(struct.pack('<H',0x1001),(sys.argv[1],6502))",
                                self.server])
        wait(lambda: f"Client: {up}: Polled" in self.log("client"), 10)
        # Each is in the list and its report stored.
        wait(lambda: all(os.path.exists(os.path.join(self.workdir, "db", n)) for n in HONEST), 20)
        self.console_procs = procs
        return procs

    def commands(self, host):
        return [e for e in events(self.console_procs[host]) if e.get("event") == "command"]


def wait(condition, seconds):
    deadline = now() + seconds
    while now() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return bool(condition())


def events(proc):
    out = []
    for line in proc.stdout().splitlines():
        try:
            out.append(json.loads(line))
        except ValueError:
            pass
    return out


def finish(proc, seconds):
    proc.wait(seconds)
    return events(proc)


def percentile(values, p):
    values = sorted(values)
    if not values:
        return None
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def asked_summary(evs):
    """Per kind: answered within 2 s / asked, and the 95th percentile."""
    kinds = {}
    for e in evs:
        if e.get("event") == "asked":
            kinds.setdefault(e["kind"], []).append(e["took"])
    out = {}
    for kind, took in kinds.items():
        good = [t for t in took if t is not None]
        p95 = percentile([t if t is not None else 999 for t in took], 95)
        out[kind] = (f"{sum(1 for t in good if t <= 2)}/{len(took)} within 2 s, p95 {p95:.2f} s, "
                     f"max {max(good, default=0):.2f} s"
                     + ("" if len(good) == len(took) else f", {len(took) - len(good)} unanswered"))
    return out


def note_summary(field, sent_events, sender, recipient):
    """Honest notes: how many were delivered, and reported, within 2 s of
    being sent, and the worst times."""
    delivered = {e["id"]: e["end"] for e in field.commands(recipient) if e["code"] == MESSAGE}
    reports = {e["id"]: (e["end"], e["failed"]) for e in field.commands(sender) if e["code"] == MESSAGE_ACK}
    rows, worst_d, worst_r, failed = [], 0, 0, 0
    for e in sent_events:
        if e.get("event") != "sent":
            continue
        d = delivered.get(e["id"])
        r = reports.get(e["id"])
        rows.append((d - e["start"] if d else None, r[0] - e["start"] if r else None))
        if r and r[1] != "000000000000":
            failed += 1
    n = len(rows)
    d2 = sum(1 for d, _ in rows if d is not None and d <= 2)
    r2 = sum(1 for _, r in rows if r is not None and r <= 2)
    dmax = max((d for d, _ in rows if d is not None), default=None)
    rmax = max((r for _, r in rows if r is not None), default=None)
    return (f"delivered {sum(1 for d, _ in rows if d is not None)}/{n} ({d2} within 2 s, worst "
            f"{dmax if dmax is None else round(dmax, 2)} s); reported {sum(1 for _, r in rows if r is not None)}/{n} "
            f"({r2} within 2 s, worst {rmax if rmax is None else round(rmax, 2)} s; {failed} as failed)")


# ---- Scenarios -------------------------------------------------------------------------------------


# error.log's records of peers held back, cut or turned away, and of the
# server running out of descriptors.
RECORDS = ("Timed out waiting for room", "Note dropped to make room", "Connection cut for a peer",
           "Too many connections", "accept() error", "Unable to open file")


def records(field, texts=RECORDS):
    """How many times each text is in error.log."""
    error = field.log("error")
    return {text: error.count(text) for text in texts}


def register_evil(field, names=None):
    """The hostile machine's addresses poll the server, which enters each by its name."""
    for name in names or EVIL:
        field.lan.run("ev1", [sys.executable, "-c",
                              "import socket,struct,sys; s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);"
                              "s.bind((sys.argv[1],0)); s.sendto(struct.pack('<H',0x1001),(sys.argv[2],6502))",
                              field.evil[name], field.server])
    wait(lambda: all(f"Client: {field.evil[n]}: Polled" in field.log("client") for n in names or EVIL), 10)


def scenario_mute(field):
    """The hostile machine sends notes to itself; its command port reads each whole and
    never closes; 12 honest notes pc1 -> pc2 meanwhile."""
    field.start_server()
    field.consoles()
    register_evil(field)
    field.agent("ev1", "recipient", modes={a: "mute" for a in field.evil.values()})
    time.sleep(0.5)
    field.agent("ev1", "self-notes", sources=[(a, n) for n, a in field.evil.items()], parallel=4, seconds=60)
    time.sleep(3)
    sent = field.agent("pc1", "notes", sender="pc1", to="pc2", count=12, every=2, first=100)
    evs = finish(sent, 200)
    time.sleep(1)
    return {"honest notes": note_summary(field, evs, "pc1", "pc2")}


def scenario_slow_reader(field):
    """One 64 MiB note to ev2, whose command port reads at 270 KB/s and
    never closes; 8 honest notes pc1 -> pc2 meanwhile."""
    field.start_server()
    field.consoles()
    register_evil(field)
    field.agent("ev1", "recipient", modes={field.evil["ev2"]: "slow"}, rate=270000)
    time.sleep(0.5)
    big = field.agent("ev1", "big-note", source=field.evil["ev1"], name="ev1", to="ev2", length=64 << 20)
    time.sleep(5)
    sent = field.agent("pc1", "notes", sender="pc1", to="pc2", count=8, every=2, first=200)
    evs = finish(sent, 200)
    time.sleep(1)
    big.stop()
    return {"honest notes": note_summary(field, evs, "pc1", "pc2")}


def scenario_hogs(field):
    """Four notes announcing 64 MiB and sending at 70 KB/s; 10 honest
    notes meanwhile."""
    field.start_server()
    field.consoles()
    register_evil(field)
    hogs = field.agent("ev1", "hogs", sources=[(field.evil[n], n) for n in EVIL[:4]], per_source=1,
                       rate=70000, length=64 << 20, seconds=120)
    time.sleep(5)
    sent = field.agent("pc1", "notes", sender="pc1", to="pc2", count=10, every=2, first=300)
    evs = finish(sent, 200)
    time.sleep(1)
    hog = finish(hogs, 130)
    return {"honest notes": note_summary(field, evs, "pc1", "pc2"), "hogs": hog[-1] if hog else None}


def scenario_stall_hogs(field):
    """Four notes announcing 64 MiB that send all but 200 bytes at once
    and then a byte every 15 s; 10 honest notes meanwhile."""
    field.start_server()
    field.consoles()
    register_evil(field)
    hogs = field.agent("ev1", "hogs", sources=[(field.evil[n], n) for n in EVIL[:4]], per_source=1,
                       rate=0, length=64 << 20, seconds=90, stall=15)
    time.sleep(8)
    sent = field.agent("pc1", "notes", sender="pc1", to="pc2", count=10, every=2, first=300)
    evs = finish(sent, 200)
    time.sleep(1)
    hog = finish(hogs, 130)
    return {"honest notes": note_summary(field, evs, "pc1", "pc2"), "hogs": hog[-1] if hog else None,
            "records": records(field, ("Timed out waiting for room", "Note dropped to make room"))}


def scenario_long_names(field):
    """Three uploads naming machines of 21,836 bytes, then MACHINE_STATUS."""
    field.start_server()
    field.consoles()
    register_evil(field, EVIL[:3])
    for i, name in enumerate(EVIL[:3]):
        field.agent("ev1", "uploads", sources=[field.evil[name]], name="\x01" + chr(0x41 + i) * 21835,
                    addr=field.evil[name]).wait(20)
    asked = field.agent("pc3", "ask", kinds=["status"], count=3, every=1)
    evs = finish(asked, 120)
    listed = [e for e in evs if e.get("kind") == "status"]
    return {"MACHINE_STATUS": asked_summary(evs)["status"],
            "real machines listed": f"{len(listed[-1].get('honest', []))} of 4" if listed else "no reply",
            "records": field.log("error").count("longer than 15 bytes")}


def put_inventory(field, machines=3000, products=300, each=100):
    """Machine files of an earlier start, each naming `each` of `products`
    products: a licence table of a few megabytes."""
    rng = random.Random(39)
    names = [f"Product number {i:04d} for the office" for i in range(products)]
    for i in range(machines):
        name = f"inv{i:05d}"
        with open(os.path.join(field.workdir, "db", name), "wb") as f:
            f.write(stored_report(report(name, f"10.241.{i // 250}.{i % 250 + 1}", rng.sample(names, each))))


def put_machines(field, count):
    """Machine files of an earlier start naming `count` machines that are
    down: the free addresses of the LAN's subnet first, then addresses
    beyond it that the hosts still take for neighbours."""
    base = field.server.rsplit(".", 1)[0]
    taken = {a for a in [field.server] + list(field.evil.values())
             + [field.lan.host(h).addr for h in HONEST]}
    addrs = [f"{base}.{i}" for i in range(20, 255) if f"{base}.{i}" not in taken]
    addrs += [f"10.240.{i // 250}.{i % 250 + 1}" for i in range(count)]
    for i in range(count):
        name = f"m{i:05d}"
        with open(os.path.join(field.workdir, "db", name), "wb") as f:
            f.write(stored_report(report(name, addrs[i], ["bash"])))


def scenario_reachable(field, machines=400):
    """MACHINE_STATUS on a LAN of machines that are up and answer pings but
    run no console: the uploader's host answers for all their addresses."""
    host = field.lan.host(UPLOADER)
    addrs = [f"10.239.{i // 250}.{i % 250 + 1}" for i in range(machines)]
    batch = "".join(f"addr add {a}/32 dev eth0\n" for a in addrs)
    subprocess.run(["ip", "-n", host.ns, "-batch", "-"], input=batch, text=True, check=True)
    for i, addr in enumerate(addrs):
        with open(os.path.join(field.workdir, "db", f"r{i:05d}"), "wb") as f:
            f.write(stored_report(report(f"r{i:05d}", addr, ["bash"])))
    field.start_server()
    field.consoles()
    asked = finish(field.agent("pc3", "ask", kinds=["status"], count=3, every=8, limit=120), 400)
    return {"MACHINE_STATUS": asked_summary(asked)["status"],
            "listed": [e.get("listed") for e in asked if e.get("event") == "asked"]}


def scenario_status(field, machines=2000, seconds=60):
    """MACHINE_STATUS with many machines that are down; then, for a minute,
    the hostile machine claims new names at unused addresses and its eight
    addresses send MACHINE_STATUS and close at once, while an honest network
    window asks for the status and honest MACHINE_INFO and uploads go on."""
    put_machines(field, machines)
    field.start_server()
    field.consoles()
    register_evil(field)
    alone = finish(field.agent("pc3", "ask", kinds=["status"], count=3, every=8, limit=120), 200)
    claims = field.agent("ev1", "uploads", sources=list(field.evil.values()), prefix="claim", seconds=seconds,
                         every=0.2)
    leavers = field.agent("ev1", "status-leavers", sources=list(field.evil.values()), seconds=seconds)
    window = field.agent("pc2", "network-window", seconds=seconds, every=5)
    asked = field.agent("pc1", "ask", kinds=["info", "upload", "version", "auth"], count=int(seconds / 0.25),
                        every=0.25)
    evs = finish(asked, seconds + 120)
    win = finish(window, 120)
    claimed, left = finish(claims, 60), finish(leavers, 60)
    after = finish(field.agent("pc3", "ask", kinds=["status"], count=2, every=8, limit=120), 200)
    statuses = [e for e in win if e.get("event") == "status"]
    out = {"status alone": asked_summary(alone)["status"],
           "listed alone": [e.get("listed") for e in alone if e.get("event") == "asked"],
           "network window": f"{sum(1 for e in statuses if e['took'] is not None and e['took'] < 30)}/{len(statuses)} "
                             f"within 30 s, worst {max((e['took'] or 99) for e in statuses):.2f} s, "
                             f"honest listed {min(len(e['honest']) for e in statuses)} of 4 at least",
           "status after": asked_summary(after)["status"],
           "listed after": [e.get("listed") for e in after if e.get("event") == "asked"]}
    out.update(asked_summary(evs))
    out["claims"], out["leavers"] = claimed[-1:], left[-1:]
    return out


def honest_round(field, seconds, notes=True):
    """What honest peers ask while an attack runs: a network window on pc2,
    GETVERSION, MACHINE_INFO and AUTHENTICATE in turn from pc1 (three a
    second), an upload a second from the uploader, a note every 3 s pc3 -> pc2."""
    window = field.agent("pc2", "network-window", seconds=seconds, every=5)
    asked = field.agent("pc1", "ask", kinds=["version", "info", "auth"], count=int(seconds / 0.25 * 3 / 4),
                        every=1 / 3, limit=60)
    field.uploads_first = getattr(field, "uploads_first", 0) + 100000
    uploads = field.agent(UPLOADER, "ask", kinds=["upload"], count=int(seconds), every=1, limit=60,
                          source=field.lan.host(UPLOADER).addr, first=field.uploads_first)
    sent = field.agent("pc3", "notes", sender="pc3", to="pc2", count=int(seconds / 3), every=3, first=500) \
        if notes else None
    evs = finish(asked, seconds + 120) + finish(uploads, 120)
    field.upload_events = getattr(field, "upload_events", []) + [e for e in evs if e.get("kind") == "upload"]
    win = finish(window, 120)
    out = asked_summary(evs)
    statuses = [e for e in win if e.get("event") == "status"]
    out["network window"] = (f"{sum(1 for e in statuses if e['took'] is not None and e['took'] < 30)}/{len(statuses)} "
                             f"within 30 s, worst {max((e['took'] or 99) for e in statuses):.2f} s, honest listed "
                             f"{min((len(e['honest']) for e in statuses), default=0)} of 4 at least")
    if sent:
        out["honest notes"] = note_summary(field, finish(sent, 200), "pc3", "pc2")
    return out


def scenario_holders(field, seconds=40):
    """The hostile machine's eight addresses each keep 64 notes that wait
    for spool room, while honest peers ask and send notes."""
    field.start_server()
    field.consoles()
    register_evil(field)
    base = honest_round(field, 15)
    cpu0 = field.sampler.cpu()
    holders = field.agent("ev1", "holders", sources=list(field.evil.values()), per_source=64, rate=70000,
                          length=64 << 20, seconds=seconds + 30)
    time.sleep(15)
    out = honest_round(field, seconds)
    out["server cpu s during"] = round(field.sampler.cpu() - cpu0, 1)
    out["without the attack"] = base
    out["holders"] = finish(holders, 60)[-1:]
    out["records"] = records(field)
    return out


def scenario_everything(field, seconds=40):
    """Every attack at once from the hostile machine's eight addresses: notes
    that keep spool room, notes to itself that its command port never
    closes, MACHINE_STATUS requests that leave at once, new names claimed,
    GETVERSION and MACHINE_INFO at full speed; honest peers meanwhile."""
    field.start_server()
    field.consoles()
    register_evil(field)
    sources, last = list(field.evil.values()), seconds + 30
    field.agent("ev1", "recipient", modes={a: "mute" for a in sources})
    attacks = [
        field.agent("ev1", "holders", sources=sources, per_source=64, rate=70000, length=64 << 20, seconds=last),
        field.agent("ev1", "self-notes", sources=[(a, n) for n, a in field.evil.items()], parallel=4, seconds=last),
        field.agent("ev1", "status-leavers", sources=sources, seconds=last),
        field.agent("ev1", "uploads", sources=sources, prefix="claim", seconds=last, every=0.2),
    ] + [field.agent("ev1", "flood", source=a, kind=k, name_length=1000, seconds=last)
         for a in sources[:2] for k in ("version", "info")]
    time.sleep(15)
    out = honest_round(field, seconds)
    for attack in attacks:
        attack.wait(60)
        attack.stop()
    out["records"] = records(field)
    return out


class SmallDisk:
    """A tmpfs of `mib` MiB mounted on the server's log folder."""

    def __init__(self, field, mib=64):
        self.path = os.path.join(field.workdir, "log")
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={mib}m", "tmpfs", self.path], check=True)

    def free(self):
        st = os.statvfs(self.path)
        return st.f_bavail * st.f_frsize

    def fill(self):
        with open(os.path.join(self.path, "filler"), "wb") as f:
            try:
                while True:
                    f.write(b"F" * (1 << 20))
                    f.flush()
            except OSError:
                pass

    def unfill(self):
        os.unlink(os.path.join(self.path, "filler"))

    def umount(self):
        subprocess.run(["umount", "-l", self.path], check=False)


def log_growth(field, seconds):
    """Log bytes written per second over the seconds, file by file."""
    folder = os.path.join(field.workdir, "log")

    def sizes():
        return {f: os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder) if f != "filler"}
    before = sizes()
    time.sleep(seconds)
    after = sizes()
    return {f: round((after.get(f, 0) - before.get(f, 0)) / seconds) for f in after}


def scenario_logs(field, seconds=30):
    """GETVERSION and MACHINE_INFO naming control bytes at full speed, then
    notes naming long control-byte names at full speed, from the eight
    addresses, on a log folder of 64 MiB; then the same with that disk full."""
    disk = SmallDisk(field)
    try:
        field.start_server()
        field.consoles()
        register_evil(field)
        out = {}
        floods = [field.agent("ev1", "flood", source=a, kind=k, name_length=1000, seconds=seconds + 5)
                  for a in field.evil.values() for k in ("version", "info")]
        time.sleep(3)
        out["requests: log bytes/s"] = log_growth(field, seconds - 5)
        done = [finish(f, 30) for f in floods]
        out["requests served"] = {k: sum(e[-1]["done"] for e in done if e and e[-1].get("kind") == k)
                                  for k in ("version", "info")}
        notes = field.agent("ev1", "note-flood", sources=list(field.evil.values()), parallel=16, name_length=1000,
                            recipients=60, seconds=seconds + 5)
        time.sleep(5)
        out["notes: log bytes/s"] = log_growth(field, seconds - 5)
        out["note flood"] = finish(notes, 400)[-1:]
        time.sleep(2)
        # The disk full: the floods again, while honest peers go on.
        disk.fill()
        out["free when filled"] = disk.free()
        floods = [field.agent("ev1", "flood", source=a, kind=k, name_length=1000, seconds=seconds)
                  for a in field.evil.values() for k in ("version", "info")]
        notes = field.agent("ev1", "note-flood", sources=list(field.evil.values()), parallel=4, name_length=1000,
                            recipients=60, seconds=seconds)
        out["with the disk full"] = honest_round(field, seconds)
        for f in floods + [notes]:
            finish(f, 400)
        disk.unfill()
        time.sleep(1)
        out["after freeing"] = honest_round(field, 10)
        out["files"] = {f: os.path.getsize(os.path.join(disk.path, f)) for f in os.listdir(disk.path)}
        return out
    finally:
        if field.proc:
            field.sampler_result = field.sampler.stop()
            field.proc.stop()
        disk.umount()


def scenario_licences(field, seconds=64):
    """With the administrator's credential, the hostile machine changes the
    inventory every second and reads each new table slowly from its eight
    addresses, while the administrator asks for the table from pc4 every 2 s."""
    put_inventory(field)
    field.start_server()
    field.consoles()
    register_evil(field)
    base = finish(field.agent("pc4", "admin", count=3, every=2), 60)
    readers = field.agent("ev1", "readers", sources=list(field.evil.values()), every=1, rate=50000,
                          seconds=seconds + 40)
    time.sleep(30)  # its tables fill the memory replies may hold
    admin = field.agent("pc4", "admin", count=int(seconds / 2), every=2)
    out = honest_round(field, seconds, notes=False)
    out["administrator"] = asked_summary(finish(admin, 120))["licences"]
    out["administrator alone"] = asked_summary(base)["licences"]
    out["readers"] = finish(readers, 120)[-1:]
    out["records"] = records(field, ("Connection cut for a peer", "Too many connections", "accept() error"))
    return out


SCENARIOS = {"mute": scenario_mute, "slow-reader": scenario_slow_reader, "hogs": scenario_hogs,
             "stall-hogs": scenario_stall_hogs, "long-names": scenario_long_names,
             "reachable": scenario_reachable, "status": scenario_status, "holders": scenario_holders,
             "everything": scenario_everything, "logs": scenario_logs, "licences": scenario_licences}


def main():
    if sys.argv[1:2] == ["agent"]:
        AGENTS[sys.argv[2]](json.loads(sys.argv[3]))
        return
    parser = argparse.ArgumentParser(description="The server tried as a hostile machine would try it.")
    parser.add_argument("--build", default=os.environ.get("OSTREL_BUILD_DIR", "build/release"),
                        help="the build folder whose server is tried")
    parser.add_argument("--keep", action="store_true", help="keep the LAN's folders after the run")
    parser.add_argument("scenarios", nargs="*", metavar="SCENARIO", help=", ".join(SCENARIOS) + " (default: all)")
    args = parser.parse_args()
    unknown = [name for name in args.scenarios if name not in SCENARIOS]
    if unknown:
        parser.error("no such scenario: " + ", ".join(unknown))
    for name in args.scenarios or list(SCENARIOS):
        with Field(args.build, args.keep) as field:
            start = now()
            result = SCENARIOS[name](field)
            peak = getattr(field, "sampler_result", None) or (field.sampler.stop() if field.proc else {})
            result.update(peak)
            result["ready after"] = getattr(field, "ready_after", None)
            result["log bytes"] = field.log_bytes() if os.path.isdir(os.path.join(field.workdir, "log")) else None
            result["seconds"] = round(now() - start, 1)
            print(json.dumps({name: result}, indent=1), flush=True)


if __name__ == "__main__":
    main()
