"""Hostile notes against a real console, by hand, not in CI: a server and a
console (on a screen of its own, Xvfb under openbox) on the virtual LAN, and
notes from the server's host, from ordinary hosts through the relay, and
from one machine on many addresses. Each scenario prints what it measured:
the console's peak memory and CPU time, notes the server reported delivered
(its msg.log, or the close in order a flood peer saw) against notes in
"PostData" after a kill -9, the time to end on SIGTERM, the windows on the
screen, and whether the console starts again.

    sudo OSTREL_BUILD_DIR=build/release python3 tests/lan/siege.py --display :120 SCENARIO...

Scenarios: flood, term, heavyterm, busy, pictures60, pictures200, big32,
big60, floodfull, bombs, marks, second, rect, inplace, mixedkill, crowd (each
function's comment says what it does). The console runs in a memory cgroup
of --cap-mb (5,120 MB) and is killed past --watch-mb (4,096 MB), so that a
console without a budget does not starve the machine; --keep keeps the LAN's
folders.
"""

import argparse
import hashlib
import os
import random
import re
import signal
import struct
import subprocess
import sys
import time
import zlib
from collections import Counter

from lantest import (NOTE_HIDDEN, NOTE_SHOWN, Lan, configure_server, console_binary, console_env, console_file, leg1,
                     machine_file, post_data, read, server_log, start_server, wait_for)
from look import Screen

CLK_TCK = os.sysconf("SC_CLK_TCK")
# A note record as an old sender writes it: the title "Hi", priority 1.
CONTROL = bytes.fromhex("0000 0000 00000000 00000000 C8000000 C8000000 EDEAD300 BEB36300 0000FF00"
                        "0100 0001 0200") + b"Hi" + bytes.fromhex("0100")


# ---- pictures ---------------------------------------------------------------

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def ihdr(width, height, colour=2):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0))


SIGNATURE = b"\x89PNG\r\n\x1a\n"


def flushed(data):
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    return z.compress(data) + z.flush(zlib.Z_FULL_FLUSH)


def zlib_run(head, fill, count, piece=1 << 20):
    """A zlib stream of head then count bytes of fill, built from one flushed
    block repeated: gigabytes cost megabytes."""
    out = [b"\x78\xda", flushed(head)]
    adler = zlib.adler32(head)
    block = bytes([fill]) * piece
    one = flushed(block)
    whole, rest = divmod(count, piece)
    out.extend([one] * whole)
    for _ in range(whole):
        adler = adler32_combine(adler, zlib.adler32(block), piece)
    if rest:
        out.append(flushed(block[:rest]))
        adler = adler32_combine(adler, zlib.adler32(block[:rest]), rest)
    out.append(b"\x03\x00")
    out.append(struct.pack(">I", adler))
    return b"".join(out)


def adler32_combine(a1, a2, len2):
    base = 65521
    rem = len2 % base
    sum1 = a1 & 0xFFFF
    sum2 = (rem * sum1) % base
    sum1 += (a2 & 0xFFFF) + base - 1
    sum2 += ((a1 >> 16) & 0xFFFF) + ((a2 >> 16) & 0xFFFF) + base - rem
    if sum1 >= base:
        sum1 -= base
    if sum1 >= base:
        sum1 -= base
    if sum2 >= base << 1:
        sum2 -= base << 1
    if sum2 >= base:
        sum2 -= base
    return sum1 | (sum2 << 16)


def rows(width, height, seed=0, noise=1):
    """An RGB frame's rows: a gradient, each row but the first filtered "up",
    with a noisy byte every so many rows so that each picture costs some
    kilobytes and no two are alike."""
    rnd = random.Random(seed)
    base = bytearray(width * 3)
    for x in range(0, width * 3, 3):
        base[x:x + 3] = bytes((200, (x * 7) & 0xFF, 50))
    out = bytearray(b"\0" + base)
    for y in range(1, height):
        line = bytearray(width * 3)
        if noise and y % noise == 0:
            line[rnd.randrange(len(line))] = rnd.randrange(256)
        out += b"\2" + line
    return bytes(out)


def png(width, height, seed=0):
    return SIGNATURE + ihdr(width, height) + chunk(b"IDAT", zlib.compress(rows(width, height, seed), 9)) + chunk(
        b"IEND", b"")


def tail_bomb(zeros):
    return SIGNATURE + ihdr(16, 16) + chunk(b"IDAT", zlib_run(rows(16, 16), 0, zeros)) + chunk(b"IEND", b"")


def text_bomb(chunks, each):
    text = zlib_run(b"", ord("A"), each)
    out = [SIGNATURE, ihdr(16, 16)]
    for i in range(chunks):
        key = b"Comment%d\0" % i
        kind = (b"zTXt", b"iTXt", b"iCCP")[i % 3]
        data = key + (b"\x01\x00\x00\x00" if i % 3 == 1 else b"\x00") + text
        out.append(chunk(kind, data))
    out += [chunk(b"IDAT", zlib.compress(rows(16, 16))), chunk(b"IEND", b"")]
    return b"".join(out)


def refinement_jpeg(side, scans):
    blocks = (side // 8) ** 2
    r = 0
    while (2 << r) <= blocks:
        r += 1
    extra = blocks - (1 << r)
    j = bytearray(b"\xff\xd8\xff\xdb\x00\x43\x00" + b"\x01" * 64)
    s, t = side >> 8, side & 0xFF
    j += bytes([0xFF, 0xC2, 0x00, 0x0B, 0x08, s, t, s, t, 0x01, 0x01, 0x11, 0x00])
    for table in (0x00, 0x10):
        j += bytes([0xFF, 0xC4, 0x00, 0x14, table, 0x01]) + bytes(15) + bytes([(r << 4) if table else 0])
    j += bytes([0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00]) + bytes((blocks + 7) // 8)
    used = 1 + r
    total = (used + 7) // 8 * 8
    value = (extra << (total - used)) | ((1 << (total - used)) - 1)
    run = bytearray()
    for shift in range(total - 8, -1, -8):
        run.append((value >> shift) & 0xFF)
        if run[-1] == 0xFF:
            run.append(0)
    for _ in range(scans):
        j += bytes([0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3F, 0x10]) + run
    j += b"\xff\xd9"
    return bytes(j)


def pict(data, kind=b"pngblip", width=16, height=16, binary=True):
    head = b"{\\pict\\%s\\picw%d\\pich%d\\picwgoal%d\\pichgoal%d " % (kind, width, height, width * 15, height * 15)
    if binary:
        return head + b"\\bin%d " % len(data) + data + b"}"
    return head + data.hex().encode() + b"}"


class SizedScreen(Screen):
    """look.py's screen, of the size asked for."""

    size = "1280x800x24"

    def start(self, argv, env=None):
        super().start([self.size if a == "1280x800x24" else a for a in argv], env)


# ---- the console ------------------------------------------------------------

class MemoryCap:
    """A memory cgroup the console runs in: past its limit the kernel kills
    it, however fast it grows between two looks at its figures."""

    ROOT = "/sys/fs/cgroup/memory"

    def __init__(self, limit_mb):
        self.path = os.path.join(self.ROOT, f"ostrel-siege-{os.getpid()}")
        try:
            os.makedirs(self.path, exist_ok=True)
            with open(os.path.join(self.path, "memory.limit_in_bytes"), "w") as f:
                f.write(str(limit_mb << 20))
        except OSError as e:
            print(f"  ! no memory cgroup ({e}): only --watch-mb holds the console", flush=True)
            self.path = None

    def join(self, pid):
        if self.path:
            with open(os.path.join(self.path, "cgroup.procs"), "w") as f:
                f.write(str(pid))

    def remove(self):
        if self.path and wait_for(lambda: not read(os.path.join(self.path, "cgroup.procs")).strip(), 30):
            os.rmdir(self.path)


class Console:
    """The real console on the desk host, on the screen; its process's figures."""

    def __init__(self, lan, screen, host="pc1"):
        self.lan, self.screen, self.host = lan, screen, host
        self.proc = None
        self.peak_seen = 0

    def env(self):
        env = console_env(self.lan, self.host)
        if self.screen:
            env.update(DISPLAY=self.screen.display, QT_QPA_PLATFORM="xcb")
        return env

    def profile(self, text="[Default]\nDisplayYorewire=0\n"):
        ini = os.path.join(self.env()["XDG_CONFIG_HOME"], "Varnok", "Ostrel.ini")
        os.makedirs(os.path.dirname(ini), exist_ok=True)
        with open(ini, "w") as f:
            f.write(text)

    def start(self, reporting=True):
        self.proc = self.lan.start(self.host, [console_binary()], env=self.env(), tag="ostrel")
        self.started = time.time()
        CAP.join(self.pid())
        if not wait_for(lambda: os.path.exists(self.file("OstrelCliLog")), 15):
            raise RuntimeError("the console did not start:\n" + self.lan.report())
        if reporting and not wait_for(lambda: len(machine_file(self.lan, self.host)) > 100 or not self.alive(), 40):
            raise RuntimeError("the console sent no report:\n" + self.lan.report())
        return self

    def file(self, name):
        return console_file(self.lan, self.host, name)

    def pid(self):
        return self.proc.popen.pid

    def alive(self):
        return self.proc is not None and self.proc.popen.poll() is None

    def status_kib(self, field):
        try:
            with open(f"/proc/{self.pid()}/status") as f:
                for line in f:
                    if line.startswith(field + ":"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    def rss_mb(self):
        return self.status_kib("VmRSS") / 1024

    def peak_mb(self):
        self.peak_seen = max(self.peak_seen, self.status_kib("VmHWM") / 1024)
        return self.peak_seen

    def cpu_s(self):
        try:
            with open(f"/proc/{self.pid()}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / CLK_TCK
        except OSError:
            return None

    def kill(self, sig=signal.SIGKILL, seconds=120):
        """The exit code (None when it had not ended within the seconds, and
        was then killed -9) and the seconds it took."""
        self.peak_mb()
        t = time.time()
        self.proc.kill(sig)
        code = self.proc.wait(seconds)
        took = time.time() - t
        if code is None:
            self.proc.stop(signal.SIGKILL)
        return code, took

    def log(self):
        return read(self.file("OstrelCliLog"))

    def notes(self):
        try:
            return post_data(self.lan, self.host)
        except Exception as e:  # noqa: BLE001 - a commit under way, or the point of the scenario
            return e


def watch_memory(console):
    """The console's peak so far; kills it past --watch-mb (the machine is shared)."""
    peak = console.peak_mb()
    if peak > ARGS.watch_mb and console.alive():
        print(f"  ! past {ARGS.watch_mb} MB: killed", flush=True)
        console.kill()
    return peak


def windows(screen):
    """Top-level windows on the screen (the root's children), and the mapped
    windows of the console's notes (by their title "Hi" or "Flood")."""
    if not screen:
        return None, None
    try:
        tree = screen.x("xwininfo", "-root", "-tree")
    except subprocess.TimeoutExpired:
        return None, "an X server too busy to list its windows"
    top = 0
    for line in tree.splitlines():
        if line.strip().endswith("children:") or line.strip().endswith("child:"):
            top = int(line.split()[0])
            break
    try:
        shown = len(screen.x("xdotool", "search", "--onlyvisible", "--class", "ostrel").split())
    except subprocess.TimeoutExpired:
        shown = None
    notes = tree.count('"Note": ("ostrel"')
    return top, f"{notes} note windows ({shown} of the console's mapped)"


def relay_log_sent(lan, to="pc1"):
    return server_log(lan, "msg").count(f"Message successfully sent to <{to}>")


SEND_FROM = """
import socket, sys
source, server, path = sys.argv[1:4]
with open(path, "rb") as f:
    data = f.read()
s = socket.socket()
s.settimeout(600)
s.bind((source, 0))
s.connect((server, 6501))
s.sendall(data)
s.shutdown(socket.SHUT_WR)
while s.recv(4096):
    pass
print("sent", flush=True)
"""


def send_through_relay(lan, sender, number, body, to=b"pc1", control=CONTROL, wait=False, name=None, source=None):
    """MESSAGE from a console on the sender host to the server, from a file;
    the header names the sender `name` (the host's name unless said), which
    the server's log repeats; from the source address when one is given."""
    path = os.path.join(lan.host(sender).workdir, f"message{number}")
    with open(path, "wb") as f:
        f.write(leg1(number, (name or sender).encode(), to, control, body))
    if source:
        script = os.path.join(lan.host(sender).workdir, "send_from.py")
        if not os.path.exists(script):
            with open(script, "w") as f:
                f.write(SEND_FROM)
        args = [sys.executable, script, source, lan.host("srv").addr, path]
    else:
        args = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "peer.py"), "tcp-file",
                lan.host("srv").addr, "6501", path, "600"]
    if wait:
        return lan.run(sender, args, timeout=900)
    proc = lan.start(sender, args, tag="send")
    proc.message = path
    return proc


def delivered_from(lan, to="pc1"):
    """The sender names of the notes the server logged delivered to `to`."""
    names = set()
    for line in server_log(lan, "msg").splitlines():
        if line.startswith(f"Message successfully sent to <{to}>; from <"):
            names.add(line.rsplit("<", 1)[1].rstrip(">"))
    return names


def stored_digests(lan, host="pc1"):
    """The digests of the bodies in PostData, read one at a time (the store
    may hold gigabytes); None when the file cannot be read."""
    sys.path.append("/usr/lib/python3/dist-packages")
    import olefile
    try:
        with olefile.OleFileIO(console_file(lan, host, "PostData")) as ole:
            return {hashlib.sha1(ole.openstream(e).read()).digest() for e in ole.listdir()
                    if len(e[0]) == 10 and e[0][0] == "D"}
    except Exception as e:  # noqa: BLE001
        print(f"  ! PostData cannot be read: {e}", flush=True)
        return None


def digest(body):
    return hashlib.sha1(body).digest()


def bodies_in(notes):
    return {body for _, body in notes.values()} if isinstance(notes, dict) else set()


def lan_with(hosts, console_hosts="pc1\n"):
    lan = Lan(hosts, keep=ARGS.keep)
    lan.__enter__()
    office = "[OFFICE]\n" + "".join(f"{h}\n" for h in hosts if h != "srv")
    configure_server(lan, office)
    start_server(lan)
    return lan


def flood_peer(lan, seconds, parallel=16, middle=None):
    """peer.py's flood of notes "flood N" from the server's host, each with
    `middle` after its number when given."""
    args = ["notes", lan.host("pc1").addr, "6504", str(seconds), str(parallel)]
    if middle:
        path = os.path.join(lan.host("srv").workdir, "middle")
        with open(path, "wb") as f:
            f.write(middle)
        args.append(path)
    return lan.start_peer("srv", *args)


def flood_taken(peer):
    lines = peer.stdout().splitlines()
    return {int(line.split()[0]) for line in lines[1:] if line.strip()}


FLOOD_BODY = re.compile(rb"\{\\rtf1 flood (\d+)[\\}]")


def flood_counts(notes):
    """How often each flood note is in the store."""
    if not isinstance(notes, dict):
        return Counter()
    return Counter(int(m.group(1)) for m in (FLOOD_BODY.match(body) for _, body in notes.values()) if m)


def flood_stored(notes):
    """The flood notes in the store, and how many stored notes are shown."""
    if not isinstance(notes, dict):
        return set(), 0
    return set(flood_counts(notes)), sum(1 for record, _ in notes.values() if record["display_state"] == NOTE_SHOWN)


def restart_check(console, seconds=20):
    """Starts the console again; True when it still runs after the seconds
    (it opened its store and its notes)."""
    console.start(reporting=False)
    time.sleep(seconds)
    return console.alive()


def restart_and_end(console, seconds):
    """Starts the console again, says whether it runs and what it took, and
    ends it in order."""
    ok = restart_check(console, seconds)
    print(f"  restart: {'runs' if ok else 'DIED'}, peak {console.status_kib('VmHWM') / 1024:.0f} MB at start "
          f"(held {console.rss_mb():.0f} MB)", flush=True)
    console.kill(signal.SIGTERM)


# ---- scenarios --------------------------------------------------------------

def flood_then(screen, stop, seconds=8, parallel=16, note="flood"):
    lan = lan_with(["srv", "pc1"])
    try:
        console = Console(lan, screen)
        console.profile()
        console.start()
        cpu0 = console.cpu_s()
        peer = flood_peer(lan, seconds if stop == signal.SIGKILL else 30, parallel)
        t0 = time.time()
        top = shown = None
        while time.time() - t0 < (seconds if stop == signal.SIGKILL else 5):
            time.sleep(0.5)
            top, shown = windows(screen)
            watch_memory(console)
        cpu = console.cpu_s() - cpu0
        at = time.time() - t0
        code, took = console.kill(stop)
        wait_for(lambda: "taken" in peer.stdout(), 60)
        taken = flood_taken(peer)
        stored, shown_stored = flood_stored(console.notes())
        top2, _ = windows(screen)
        print(f"{note}: {stop.name} after {at:.1f} s: {peer.stdout().splitlines()[0]}; "
              f"{len(stored)} in PostData, {len(taken - stored)} taken and lost, {shown_stored} stored shown; "
              f"peak {console.peak_mb():.0f} MB, CPU {cpu:.1f} s, ended in {took:.2f} s (code {code}); "
              f"windows at the end: {top} top-level, {shown} notes shown; after: {top2} top-level", flush=True)
        ok = restart_check(console, 15)
        stored2, shown2 = flood_stored(console.notes())
        top3, shown3 = windows(screen) if screen else (None, None)
        print(f"  restart: {'runs' if ok else 'DIED'}, {top3} top-level, {shown3} notes shown "
              f"({len(stored2)} notes stored, {shown2} stored shown); peak {console.status_kib('VmHWM') / 1024:.0f} MB",
              flush=True)
        console.kill(signal.SIGTERM)
    finally:
        lan.__exit__(None, None, None)


def scenario_flood(screen):
    flood_then(screen, signal.SIGKILL)


def scenario_term(screen):
    flood_then(screen, signal.SIGTERM, note="term")


def scenario_busy(screen, busy_kind="big"):
    """One note that keeps the window busy, then 10 honest notes through the
    relay; killed -9 once the server logged all 11 sent."""
    lan = lan_with(["srv", "pc1", "pc3"])
    try:
        console = Console(lan, screen)
        console.profile()
        console.start()
        kinds = {
            "big": b"{\\rtf1 " + (b"busy words of a long note\\par " * ((60 << 20) // 30 + 1))[:60 << 20] + b"}",
            "words": b"{\\rtf1 " + b"w" * (32 << 20) + b"}",
            "runs": b"{\\rtf1 " + b"{\\b a}{\\i\\fs40 b}{\\ul c}" * ((32 << 20) // 28) + b"}",
            "groups": b"{\\rtf1 " + b"{" * 200000 + b"deep" + b"}" * 200000 + b"}",
            "pictures": b"{\\rtf1 " + b"".join(pict(png(2048, 2048, i), width=2048, height=2048) for i in range(2)) + b"}",
            "jpeg": b"{\\rtf1 " + pict(refinement_jpeg(648, 9500), b"jpegblip", 648, 648) + b"}",
        }
        for kind in ARGS.busy.split(","):
            busy = kinds[kind]
            before = relay_log_sent(lan)
            t0 = time.time()
            send_through_relay(lan, "pc3", 100, busy)
            wait_for(lambda: relay_log_sent(lan) > before, 120)
            honest = [b"{\\rtf1 honest note %d after %s}" % (n, kind.encode()) for n in range(10)]
            for n, body in enumerate(honest):
                send_through_relay(lan, "pc3", 101 + n, body, wait=True)
            ok = wait_for(lambda: relay_log_sent(lan) >= before + 11, 120)
            sent_at = time.time() - t0
            console.kill()
            stored = bodies_in(console.notes())
            have = sum(1 for b in honest + [busy] if b in stored)
            print(f"busy ({kind}, {len(busy) >> 10} KiB): server logged {relay_log_sent(lan) - before} sent "
                  f"({'all 11' if ok else 'not all'}) within {sent_at:.1f} s; after kill -9 PostData holds "
                  f"{have} of 11; peak {console.peak_mb():.0f} MB", flush=True)
            ok = restart_check(console, 10)
            print(f"  restart: {'runs' if ok else 'DIED'}", flush=True)
    finally:
        lan.__exit__(None, None, None)


def picture_note(i):
    """A note of about 60 KB holding two 2048 x 2048 PNGs."""
    a, b = png(2048, 2048, 2 * i), png(2048, 2048, 2 * i + 1)
    return b"{\\rtf1 pictures %d\\par " % i + pict(a, width=2048, height=2048) + pict(b, width=2048, height=2048) + b"}"


def many_notes(screen, count, make, note, parallel=1):
    lan = lan_with(["srv", "pc1", "pc3"])
    try:
        console = Console(lan, screen)
        console.profile()
        console.start()
        cpu0 = console.cpu_s()
        bodies = []
        t0 = time.time()
        pending = []
        for i in range(count):
            body = make(i)
            bodies.append(digest(body))
            size = len(body)
            pending.append(send_through_relay(lan, "pc3", i, body))
            del body
            while len([p for p in pending if p.popen.poll() is None]) >= parallel:
                time.sleep(0.05)
                watch_memory(console)
            # Sent: gigabytes of notes need not stay on the disk twice.
            for p in pending:
                if p.popen.poll() is not None and os.path.exists(p.message):
                    os.remove(p.message)
        for p in pending:
            while p.popen.poll() is None:
                time.sleep(0.2)
                watch_memory(console)
        wait_for(lambda: (watch_memory(console) or True) and (
            len([line for line in server_log(lan, "msg").splitlines() if "<pc1>" in line]) >= count), 600, 0.5)
        sent = relay_log_sent(lan)
        time.sleep(3)
        peak = watch_memory(console)
        rss = console.rss_mb()
        cpu = console.cpu_s()
        top, shown = windows(screen)
        if console.alive():
            console.kill()
        stored = stored_digests(lan) or set()
        lost = sum(1 for b in bodies if b not in stored)
        print(f"{note}: {count} notes of {size >> 10} KiB in {time.time() - t0:.0f} s: server logged "
              f"{sent} sent; {count - lost} in PostData after kill -9, {lost} lost; console peak {peak:.0f} MB, "
              f"held {rss:.0f} MB at the end, CPU {(cpu or 0) - (cpu0 or 0):.1f} s; windows {top} top-level, "
              f"{shown} notes shown", flush=True)
        restart_and_end(console, 30)
    finally:
        lan.__exit__(None, None, None)


def text_note(mib):
    def make(i):
        line = b"ordinary line %d of a long text note\\par " % i
        return b"{\\rtf1 " + (line * ((mib << 20) // len(line) + 1))[:mib << 20] + b"}"
    return make


def scenario_pictures60(screen):
    many_notes(screen, 60, picture_note, "pictures60")


def scenario_pictures200(screen):
    many_notes(screen, 200, picture_note, "pictures200")


def scenario_big32(screen):
    many_notes(screen, 40, text_note(32), "big32")


def scenario_big60(screen):
    many_notes(screen, ARGS.big60, text_note(60), "big60")


def cpu_per_note(lan, console, number, body, settle=2.0):
    """Sends one note and measures the console's CPU until it stands still."""
    cpu0 = console.cpu_s()
    t0 = time.time()
    before = relay_log_sent(lan)
    send_through_relay(lan, "pc3", number, body)
    wait_for(lambda: relay_log_sent(lan) > before or not console.alive(), 300)
    # Until a second of no CPU.
    last, still = console.cpu_s(), time.time()
    while console.alive() and time.time() - still < settle and time.time() - t0 < 300:
        time.sleep(0.25)
        now = console.cpu_s()
        if now is not None and now - last > 0.02:
            last, still = now, time.time()
        watch_memory(console)
    return (console.cpu_s() or 0) - (cpu0 or 0), time.time() - t0


def scenario_bombs(screen):
    lan = lan_with(["srv", "pc1", "pc3"])
    try:
        console = Console(lan, screen)
        console.profile()
        console.start()
        gib = ARGS.tail_gib
        # Under the 8,000,000 bytes a PNG decoder may refuse to inflate one chunk to.
        each = 7_800_000
        cases = [
            (f"PNG 100 zTXt/iTXt/iCCP x {each:,} B", lambda: pict(text_bomb(100, each))),
            (f"PNG 999 zTXt/iTXt/iCCP x {each:,} B", lambda: pict(text_bomb(999, each))),
            (f"PNG 16x16 + {gib} GiB zeros", lambda: pict(tail_bomb(gib << 30))),
            ("progressive JPEG 648^2, 9500 scans", lambda: pict(refinement_jpeg(648, 9500), b"jpegblip", 648, 648)),
            ("progressive JPEG 1448^2, 5000 scans", lambda: pict(refinement_jpeg(1448, 5000), b"jpegblip", 1448, 1448)),
            ("20 progressive JPEGs 648^2, 9500 scans",
             lambda: b"".join(pict(refinement_jpeg(648, 9500), b"jpegblip", 648, 648) for _ in range(20))),
        ]
        for n, (name, make) in enumerate(cases):
            body = b"{\\rtf1 bomb %d\\par " % n + make() + b"}"
            cpu, wall = cpu_per_note(lan, console, n, body)
            print(f"bomb {name} ({len(body) >> 10} KiB): CPU {cpu:.2f} s, {wall:.1f} s to stand still, "
                  f"peak {console.peak_mb():.0f} MB, {'alive' if console.alive() else 'DEAD'}", flush=True)
            if not console.alive():
                console.start()
        # Killed while a bomb is being shown, then started again.
        console.kill()
        for n, (name, make) in enumerate(cases[:4]):
            console.start()
            before = relay_log_sent(lan)
            send_through_relay(lan, "pc3", 50 + n, b"{\\rtf1 bomb again %d\\par " % n + make() + b"}")
            wait_for(lambda: relay_log_sent(lan) > before, 300, 0.01)
            console.kill()
            ok = restart_check(console, 8)
            log = console.log()
            print(f"  killed while showing {name}: restart {'runs' if ok else 'DIED'} "
                  f"(peak {console.peak_mb():.0f} MB); log says being shown: {log.count('was being shown')}",
                  flush=True)
            console.kill()
    finally:
        lan.__exit__(None, None, None)


def scenario_marks(screen):
    """A note whose showing crashes or stalls: kill -9 while its window is
    being shown, SIGSTOP then kill, and kill while the X server is stopped
    (the window cannot finish showing); at the next start a note left being
    shown is hidden and listed in Show, one line in the log."""
    lan = lan_with(["srv", "pc1", "pc3"])
    try:
        console = Console(lan, screen)
        console.profile()
        console.start()
        heavy = b"{\\rtf1 heavy\\par " + b"".join(pict(png(2048, 2048, i), width=2048, height=2048)
                                               for i in range(2)) + (b"word \\par " * 400000) + b"}"
        xvfb = screen.procs[0]
        for how in ("kill -9", "SIGSTOP then kill -9", "X server stopped, kill -9"):
            before = relay_log_sent(lan)
            if how.startswith("X server"):
                xvfb.send_signal(signal.SIGSTOP)
            send_through_relay(lan, "pc3", 7, heavy)
            wait_for(lambda: relay_log_sent(lan) > before, 60, 0.005)
            if how.startswith("SIGSTOP"):
                console.proc.kill(signal.SIGSTOP)
                time.sleep(2)
            if how.startswith("X server"):
                time.sleep(2)
            console.kill()
            xvfb.send_signal(signal.SIGCONT)
            marks = os.path.exists(console.file("PostData.showing"))
            ok = restart_check(console, 8)
            notes = console.notes()
            hidden = [n for n, (r, b) in notes.items() if r["display_state"] == NOTE_HIDDEN and b == heavy] \
                if isinstance(notes, dict) else []
            log = console.log()
            lines = [line for line in log.splitlines() if "was being shown" in line]
            _, shown = windows(screen)
            print(f"marks ({how}): mark file left: {marks}; restart {'runs' if ok else 'DIED'}; "
                  f"heavy note stored hidden: {len(hidden)}; log lines: {lines}; notes shown {shown}", flush=True)
    finally:
        lan.__exit__(None, None, None)


def stored_rects(notes):
    """{number: (left, top, right, bottom)} of the stored records."""
    rects = {}
    for number in notes:
        rects[number] = notes[number][0].get("rect")
    return rects


def record_rect(data):
    (n,) = struct.unpack_from("<H", data, 2)
    return struct.unpack_from("<4i", data, 4 + n)


def note_windows(screen):
    """(x, y, width, height) of every mapped note window, as the X server has it."""
    found = []
    for w in screen.x("xdotool", "search", "--onlyvisible", "--name", "^Note$").split():
        info = screen.x("xwininfo", "-id", w)
        values = {}
        for line in info.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                values[key] = value.strip()
        try:
            found.append((int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                          int(values["Width"]), int(values["Height"])))
        except (KeyError, ValueError):
            pass
    return found


def raw_records(lan, host):
    sys.path.append("/usr/lib/python3/dist-packages")
    import olefile
    records = {}
    with olefile.OleFileIO(console_file(lan, host, "PostData")) as ole:
        for entry in ole.listdir():
            if len(entry[0]) == 10 and entry[0][0] == "C":
                records[int(entry[0][1:])] = ole.openstream(entry[0]).read()
    return records


def scenario_rect(screen):
    lan = lan_with(["srv", "pc1", "pc3"])
    try:
        console = Console(lan, screen)
        console.profile()
        console.start()
        for n in range(6):
            send_through_relay(lan, "pc3", n, b"{\\rtf1 placed %d}" % n, wait=True)
        wait_for(lambda: relay_log_sent(lan) >= 6, 60)
        time.sleep(3)
        placed = sorted(note_windows(screen))
        stored = sorted((l, t, r - l, b - t) for l, t, r, b in map(record_rect, raw_records(lan, "pc1").values()))
        print(f"rect: windows (x, y, w, h) {placed}\n      stored           {stored}\n      "
              f"{'EQUAL' if placed == stored else 'DIFFER'}", flush=True)
        # Moved by hand (as a user drags it), then the store again.
        found = screen.x("xdotool", "search", "--onlyvisible", "--name", "^Note$").split()
        if not found:
            print("  no window titled \"Note\" to move", flush=True)
            return
        screen.x("xdotool", "windowmove", "--sync", found[0], "700", "400")
        time.sleep(2)
        placed = sorted(note_windows(screen))
        stored = sorted((l, t, r - l, b - t) for l, t, r, b in map(record_rect, raw_records(lan, "pc1").values()))
        print(f"  after a move by the window manager: {'EQUAL' if placed == stored else 'DIFFER'}: {placed} / {stored}",
              flush=True)
        console.kill(signal.SIGTERM)
        stored = sorted((l, t, r - l, b - t) for l, t, r, b in map(record_rect, raw_records(lan, "pc1").values()))
        print(f"  after SIGTERM: {'EQUAL' if placed == stored else 'DIFFER'}: {stored}", flush=True)
    finally:
        lan.__exit__(None, None, None)


def shorten_small_stream(path, keep):
    """Sets the root entry's small-stream size to `keep` of what it says, as
    a writer that adds and deletes streams in place may leave it: the small
    sectors past it are still on the root's chain and in use."""
    with open(path, "r+b") as f:
        head = f.read(512)
        sector = 1 << struct.unpack_from("<H", head, 0x1E)[0]
        (directory,) = struct.unpack_from("<I", head, 0x30)
        at = (directory + 1) * sector + 0x78
        f.seek(at)
        (size,) = struct.unpack("<I", f.read(4))
        f.seek(at)
        f.write(struct.pack("<I", int(size * keep) // 64 * 64))
    return size


def scenario_inplace(screen):
    """A store whose root entry's small-stream size falls short of the small
    sectors in use, as after another writer's edit in place: whether the
    console sets it aside and how many of its notes show."""
    lan = lan_with(["srv", "pc1", "pc3"])
    try:
        console = Console(lan, screen)
        console.profile()
        console.start()
        count = 40
        for n in range(count):
            send_through_relay(lan, "pc3", n, b"{\\rtf1 kept in place %d\\par %s}" % (n, b"x" * (200 + 37 * n)), wait=True)
        wait_for(lambda: relay_log_sent(lan) >= count, 60)
        console.kill(signal.SIGTERM)
        size = shorten_small_stream(console.file("PostData"), 0.5)
        ok = restart_check(console, 10)
        _, shown = windows(screen)
        aside = [name for name in os.listdir(os.path.dirname(console.file("PostData"))) if name.startswith("PostData.bad")]
        notes = console.notes()
        print(f"inplace: {count} notes, the root's small-stream size cut from {size} to half; restart "
              f"{'runs' if ok else 'DIED'}; set aside: {aside or 'nothing'}; {shown}; PostData now holds "
              f"{len(notes) if isinstance(notes, dict) else notes} notes; log: "
              f"{[line for line in console.log().splitlines() if 'PostData' in line][-3:]}", flush=True)
        console.kill(signal.SIGTERM)
    finally:
        lan.__exit__(None, None, None)


def shot(screen, name):
    path = os.path.join(ARGS.out, name + ".png")
    screen.x("import", "-display", screen.display, "-window", "root", path)
    print(f"  screenshot {path}", flush=True)


def scenario_second(screen):
    """One second of small notes from the server's address: windows open,
    the rest waiting, and what the tray's tip or the status bar says."""
    lan = lan_with(["srv", "pc1"])
    try:
        console = Console(lan, screen)
        # Received notes not on top, so that the window can come in front of them.
        console.profile("[Default]\nDisplayYorewire=0\nShowReceivedOnTop=0\n")
        console.start()
        peer = flood_peer(lan, 1, 16)
        wait_for(lambda: "taken" in peer.stdout(), 60)
        time.sleep(3)
        top, shown = windows(screen)
        stored, shown_stored = flood_stored(console.notes())
        taken = flood_taken(peer)
        print(f"second: {peer.stdout().splitlines()[0]}; {len(stored)} stored ({len(taken - stored)} taken and lost), "
              f"{shown_stored} stored shown; windows: {top} top-level, {shown}; peak {console.peak_mb():.0f} MB",
              flush=True)
        tag = "tray" if ARGS.tray else "notray"
        shot(screen, f"second-{tag}")
        if ARGS.tray:
            from look import Walk
            icon = Walk(lan, screen, ARGS.out, True).tray_icon()
            screen.x("xdotool", "mousemove", *icon)
            time.sleep(0.3)
            screen.x("xdotool", "mousemove_relative", "1", "1")
            time.sleep(2.5)
            shot(screen, f"second-{tag}-tip")
            print("  tip: " + console.log()[-300:].replace("\n", " | "), flush=True)
        else:
            main = (screen.x("xdotool", "search", "--onlyvisible", "--name", "My Network").split()
                    or screen.x("xdotool", "search", "--onlyvisible", "--name", "^Ostrel").split())
            if main:
                screen.x("xdotool", "windowactivate", "--sync", main[0])
                time.sleep(1)
                shot(screen, f"second-{tag}-window")
        console.kill(signal.SIGTERM)
    finally:
        lan.__exit__(None, None, None)


def scenario_floodfull(screen):
    """The flood of small notes while the budget is full of pictures."""
    lan = lan_with(["srv", "pc1", "pc3"])
    try:
        console = Console(lan, screen)
        console.profile()
        console.start()
        for i in range(20):
            send_through_relay(lan, "pc3", i, picture_note(i), wait=True)
        wait_for(lambda: relay_log_sent(lan) >= 20, 120)
        time.sleep(3)
        full = console.rss_mb()
        cpu0 = console.cpu_s()
        peer = flood_peer(lan, 8, 16)
        t0 = time.time()
        while time.time() - t0 < 8:
            time.sleep(0.5)
            watch_memory(console)
        top, shown = windows(screen)
        cpu = console.cpu_s() - cpu0
        console.kill()
        wait_for(lambda: "taken" in peer.stdout(), 60)
        taken = flood_taken(peer)
        notes = console.notes()
        stored, _ = flood_stored(notes)
        pictures = sum(1 for _, b in notes.values() if b.startswith(b"{\\rtf1 pictures")) if isinstance(notes, dict) else 0
        print(f"floodfull: 20 picture notes held {full:.0f} MB; then 8 s of flood: {peer.stdout().splitlines()[0]}, "
              f"{len(stored)} stored, {len(taken - stored)} taken and lost, {pictures} picture notes stored; "
              f"peak {console.peak_mb():.0f} MB, CPU {cpu:.1f} s; windows {top} top-level, {shown}", flush=True)
        restart_and_end(console, 15)
    finally:
        lan.__exit__(None, None, None)


def scenario_mixedkill(screen):
    """A mixed flood (small notes from the server's host; picture notes,
    4 MiB notes and picture bombs through the relay), killed -9 at a random
    moment, 20 times, started again each time."""
    rnd = random.Random(ARGS.seed)
    lan = lan_with(["srv", "pc1", "pc3", "pc4"])
    try:
        console = Console(lan, screen)
        console.profile()
        console.start()
        taken_all = Counter()
        relayed = {}
        number = 0
        kinds = [lambda n: picture_note(n),
                 lambda n: b"{\\rtf1 mixed text %d\\par " % n + b"line of text\\par " * (4 << 16) + b"}",
                 lambda n: b"{\\rtf1 mixed bomb %d\\par " % n + pict(text_bomb(60, 7_800_000)) + b"}",
                 lambda n: b"{\\rtf1 mixed tail %d\\par " % n + pict(tail_bomb(1 << 30)) + b"}",
                 lambda n: b"{\\rtf1 mixed small %d}" % n]
        problems = []
        for round_ in range(ARGS.rounds):
            if not console.alive():
                console.start(reporting=False)
            peer = flood_peer(lan, rnd.uniform(0.5, 4), 2)
            senders = []
            for _ in range(6):
                body = kinds[rnd.randrange(len(kinds))](number)
                name = f"m{number}"
                relayed[name] = digest(body)
                senders.append(send_through_relay(lan, rnd.choice(["pc3", "pc4"]), number, body, name=name))
                number += 1
            when = rnd.uniform(0.3, 6)
            time.sleep(when)
            console.kill()
            wait_for(lambda: "taken" in peer.stdout(), 60)
            taken_all.update(flood_taken(peer))
            for p in senders:
                p.wait(60)
            notes = console.notes()
            if not isinstance(notes, dict):
                problems.append(f"round {round_}: PostData unreadable: {notes}")
                print(f"  round {round_}: PostData unreadable: {notes}", flush=True)
                continue
            counts = flood_counts(notes)
            short = sum(max(0, c - counts[n]) for n, c in taken_all.items())
            digests = {digest(b) for _, b in notes.values()}
            lost = [name for name in delivered_from(lan) if name in relayed and relayed[name] not in digests]
            print(f"  round {round_}: killed after {when:.1f} s; {len(notes)} notes stored; flood taken so far "
                  f"{sum(taken_all.values())}, {short} of them lost; relayed delivered {len(delivered_from(lan))}, "
                  f"lost {lost}; peak {console.peak_mb():.0f} MB", flush=True)
            if short or lost:
                problems.append(f"round {round_}: {short} flood notes and {lost} relayed lost")
            console.start(reporting=False)
            time.sleep(3)
            if not console.alive():
                problems.append(f"round {round_}: the console did not start again")
                print(f"  round {round_}: the console DIED at start:\n" + console.proc.stderr()[-2000:], flush=True)
        time.sleep(20)
        notes = console.notes()
        digests = {digest(b) for _, b in notes.values()} if isinstance(notes, dict) else set()
        lost = [name for name in delivered_from(lan) if name in relayed and relayed[name] not in digests]
        print(f"mixedkill: {ARGS.rounds} rounds; {len(problems)} with a problem: {problems}; at the end "
              f"{len(notes) if isinstance(notes, dict) else notes} notes stored, relayed delivered and lost: {lost}; "
              f"the console {'runs' if console.alive() else 'is DEAD'}; log:\n{console.log()[-1500:]}", flush=True)
        console.kill(signal.SIGTERM)
    finally:
        lan.__exit__(None, None, None)


def scenario_crowd(screen):
    """Many notes from several hosts at once, and from one host on many
    addresses, all to one console through the relay."""
    hosts = ["srv", "pc1", "pc3", "pc4", "pc5", "pc6"]
    lan = lan_with(hosts)
    try:
        prefix = lan.host("pc3").addr.rsplit(".", 1)[0]
        extra = [f"{prefix}.{100 + i}" for i in range(32)]
        for a in extra:
            subprocess.run(["ip", "-n", lan.host("pc3").ns, "addr", "add", f"{a}/24", "dev", "eth0"], check=True)
        console = Console(lan, screen)
        console.profile()
        console.start()
        cpu0 = console.cpu_s()
        relayed, senders = {}, []
        t0 = time.time()
        number = 0
        for i in range(ARGS.crowd):
            host = ["pc3", "pc4", "pc5", "pc6"][i % 4]
            body = (picture_note(number) if i % 3 == 0 else
                    b"{\\rtf1 crowd %d\\par " % number + b"some words\\par " * (1 << (i % 16)) + b"}")
            name = f"c{number}"
            relayed[name] = digest(body)
            source = extra[i % len(extra)] if host == "pc3" else None
            senders.append(send_through_relay(lan, host, number, body, name=name, source=source))
            number += 1
        for p in senders:
            while p.popen.poll() is None:
                time.sleep(0.2)
                watch_memory(console)
        wait_for(lambda: (watch_memory(console) or True) and len(
            [line for line in server_log(lan, "msg").splitlines() if "<pc1>" in line]) >= len(relayed), 300, 0.5)
        took = time.time() - t0
        time.sleep(3)
        cpu = console.cpu_s() - cpu0
        top, shown = windows(screen)
        console.kill()
        notes = console.notes()
        digests = {digest(b) for _, b in notes.values()} if isinstance(notes, dict) else set()
        delivered = delivered_from(lan)
        lost = [n for n in delivered if n in relayed and relayed[n] not in digests]
        failed = server_log(lan, "msg").count("Message send failed. Recipient = <pc1>")
        refused = sum(p.popen.returncode != 0 for p in senders)
        print(f"crowd: {len(relayed)} notes from 4 hosts (one on {len(extra)} addresses) in {took:.0f} s: server logged "
              f"{len(delivered)} delivered, {failed} failed; senders refused {refused}; delivered and lost {len(lost)}; "
              f"peak {console.peak_mb():.0f} MB, CPU {cpu:.1f} s; windows {top}, {shown}", flush=True)
        restart_and_end(console, 10)
    finally:
        lan.__exit__(None, None, None)


def listening_after(console, seconds=120):
    """Seconds from the console's start until its command port listens."""
    def listens():
        r = console.lan.run(console.host, ["ss", "-ltnH", "sport = :6504"], timeout=10)
        return "6504" in r.stdout
    wait_for(listens, seconds, 0.05)
    return time.time() - console.started


def scenario_heavyterm(screen):
    """SIGTERM, and kill -9 then a start, during a flood of picture notes
    (and of 8 MiB notes) from the server's address."""
    for kind, middle in (("pictures", picture_note(0)[len(b"{\\rtf1 "):-1]),
                         ("8 MiB text", b"line of text\\par " * (8 << 16))):
        for stop in (signal.SIGTERM, signal.SIGKILL):
            lan = lan_with(["srv", "pc1"])
            try:
                console = Console(lan, screen)
                console.profile()
                console.start()
                peer = flood_peer(lan, 30, 16, middle)
                time.sleep(8)
                top, shown = windows(screen)
                code, took = console.kill(stop)
                wait_for(lambda: "taken" in peer.stdout(), 120)
                taken = flood_taken(peer)
                stored, _ = flood_stored(console.notes())
                print(f"heavyterm {kind}, {stop.name}: {peer.stdout().splitlines()[0]}; {len(stored)} stored, "
                      f"{len(taken - stored)} taken and lost; ended in {took:.1f} s (code {code}); peak "
                      f"{console.peak_mb():.0f} MB; windows {top}, {shown}", flush=True)
                console.start(reporting=False)
                up = listening_after(console)
                time.sleep(3)
                print(f"  restart: {'runs' if console.alive() else 'DIED'}, command port listening after {up:.1f} s, "
                      f"peak {console.status_kib('VmHWM') / 1024:.0f} MB; windows {windows(screen)}", flush=True)
                console.kill(signal.SIGTERM)
            finally:
                lan.__exit__(None, None, None)


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items() if name.startswith("scenario_")}


def main():
    global ARGS, CAP
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--display")
    parser.add_argument("--wm", default="openbox")
    parser.add_argument("--tray", action=argparse.BooleanOptionalAction, default=False)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--seed", type=int, default=38)
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--crowd", type=int, default=400)
    parser.add_argument("--big60", type=int, default=97, help="60 MiB notes in big60 (each on the disk twice)")
    parser.add_argument("--screen", default="1280x800x24")
    parser.add_argument("--busy", default="big,pictures,jpeg")
    parser.add_argument("--tail-gib", type=int, default=16)
    parser.add_argument("--out", default="/tmp/siege")
    parser.add_argument("--watch-mb", type=int, default=4096)
    parser.add_argument("--cap-mb", type=int, default=5120)
    parser.add_argument("scenarios", nargs="+")
    ARGS = parser.parse_args()
    # Stopped from outside: the LAN and the screen go all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    os.makedirs(ARGS.out, exist_ok=True)
    CAP = MemoryCap(ARGS.cap_mb)
    screen = None
    if ARGS.display:
        SizedScreen.size = ARGS.screen
        screen = SizedScreen(ARGS.display, ARGS.wm, ARGS.tray, ARGS.out)
        screen.up()
    try:
        for name in ARGS.scenarios:
            SCENARIOS[name](screen)
    finally:
        if screen:
            screen.down()
        CAP.remove()


ARGS = CAP = None

if __name__ == "__main__":
    main()
