"""Small network peers for the LAN tests, run inside a host of the LAN.

    peer.py udp-listen PORT SECONDS         prints "code sender" for every datagram
    peer.py udp-send ADDR PORT CODE          sends one 2-byte code (hex)
    peer.py tcp ADDR PORT HEX [SECONDS]      sends the bytes, prints the hex of the reply
    peer.py tcp-file ADDR PORT PATH [SECONDS]   the same with the bytes of a file (for
                                            requests too large for a command line)
    peer.py tcp-sink PORT COUNT SECONDS DIR  accepts COUNT connections, stores each stream
    peer.py tcp-mute PORT SECONDS            accepts connections and reads each to its end, but
                                            closes none before the seconds are over
    peer.py console SERVERPORT SECONDS REPORT   answers GETSYSINFO/GETSYSSTATE like a console
    peer.py driftcard LIBRARY TO TEXT        finds the server and posts a note through Driftcard
    peer.py ywire LIBRARY SETTINGS           fetches today's history item through Ywire
    peer.py hold ADDR PORT COUNT SECONDS     keeps COUNT connections open without sending,
                                            opening a new one for each the other side closes
    peer.py command CONSOLE HEX              plays the server: sends the bytes to the console's
                                            command port and closes
    peer.py churn ADDR PORT COUNT SECONDS    keeps COUNT connections that announce a note, send a
                                            little of it and trickle a byte now and then, and opens
                                            connections as fast as it can beside them
    peer.py flood ADDR PORT COUNT MIB SECONDS   opens COUNT connections side by side that each
                                            announce a note of MIB MiB, send all but 200 bytes of it
                                            at full speed, then a byte every 15 s; closes them all
                                            after the seconds
    peer.py notes ADDR PORT SECONDS PARALLEL [MIDDLE]   plays the server: sends small notes
                                            (each with MIDDLE's text after its number when
                                            given), PARALLEL connections at a time, for the
                                            seconds, each one ending its sending and waiting
                                            for the console's close (in order: taken; a reset
                                            or nothing within 20 s, 60 s with MIDDLE: refused); prints "taken N refused M" and then,
                                            one a line, "number start seconds" for each note
                                            taken: its text is "flood NUMBER", when its first
                                            byte went (the clock's seconds) and the seconds
                                            from then to its taking
    peer.py install-job CONSOLE SEQ ID SECONDS FILE...
                                            plays the server: sends a remote-install job
                                            (the files to copy and open) to the console's
                                            command port and prints its acknowledgement

Codes are printed as four hex digits of the little-endian u16 ("3002").
"""

import os
import select
import socket
import struct
import sys
import threading
import time

GETSYSINFO, GETSYSSTATE = 0x1002, 0x1003
SYS_CLIENT_RUNNING = 0x1004


def datagrams(s, seconds):
    """Every datagram that reaches the socket within the seconds, with its sender's address."""
    deadline = time.time() + float(seconds)
    while (left := deadline - time.time()) > 0:
        r, _, _ = select.select([s], [], [], left)
        if not r:
            return
        data, (addr, _) = s.recvfrom(64)
        yield data, addr


def udp_listen(port, seconds):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", int(port)))
    print("listening", flush=True)
    for data, addr in datagrams(s, seconds):
        if len(data) == 2:
            print(f"{struct.unpack('<H', data)[0]:04x} {addr}", flush=True)
        else:
            print(f"len{len(data)} {addr}", flush=True)


def udp_send(addr, port, code):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.sendto(struct.pack("<H", int(code, 16)), (addr, int(port)))


def tcp(addr, port, hexbytes, seconds="10"):
    s = socket.create_connection((addr, int(port)), timeout=float(seconds))
    s.sendall(bytes.fromhex(hexbytes))
    reply = b""
    try:
        while chunk := s.recv(65536):
            reply += chunk
    except (ConnectionResetError, socket.timeout):
        pass
    print(reply.hex())


def tcp_file(addr, port, path, seconds="10"):
    with open(path, "rb") as f:
        tcp(addr, port, f.read().hex(), seconds)


def tcp_listener(port):
    """A listening socket on the port, said so on standard output."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", int(port)))
    s.listen(16)
    print("listening", flush=True)
    return s


def tcp_sink(port, count, seconds, folder):
    s = tcp_listener(port)
    deadline = time.time() + float(seconds)
    for n in range(int(count)):
        s.settimeout(max(0.1, deadline - time.time()))
        try:
            conn, _ = s.accept()
        except socket.timeout:
            return
        conn.settimeout(10)
        data = b""
        while chunk := conn.recv(65536):
            data += chunk
        with open(os.path.join(folder, f"stream{n}"), "wb") as f:
            f.write(data)
        conn.close()


def tcp_mute(port, seconds):
    s = tcp_listener(port)
    deadline = time.time() + float(seconds)
    reading, read = [], []
    while time.time() < deadline:
        ready, _, _ = select.select([s] + reading, [], [], max(0.0, deadline - time.time()))
        for r in ready:
            if r is s:
                reading.append(s.accept()[0])
                print("accepted", flush=True)
            elif not r.recv(65536):
                reading.remove(r)  # read to its end, and kept open
                read.append(r)
                print("read whole", flush=True)
    for c in reading + read:
        c.close()


def console(server_port, seconds, report_path):
    """Answers the server's upload and state requests as a console would."""
    with open(report_path, "rb") as f:
        report = f.read()
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("0.0.0.0", 6503 if "OSTREL_CLIENT_POLL_PORT" not in os.environ
            else int(os.environ["OSTREL_CLIENT_POLL_PORT"])))
    print("listening", flush=True)
    for data, addr in datagrams(s, seconds):
        if len(data) != 2:
            continue
        code = struct.unpack("<H", data)[0]
        if code == GETSYSINFO:
            body = struct.pack("<H", GETSYSINFO) + report
        elif code == GETSYSSTATE:
            body = struct.pack("<HH", GETSYSSTATE, SYS_CLIENT_RUNNING)
        else:
            continue
        with socket.create_connection((addr, int(server_port)), timeout=5) as c:
            c.sendall(body)
        print(f"answered {code:04x} {addr}", flush=True)


def driftcard(library, to, text):
    """Finds the server and posts a plain-text note through libdriftcard."""
    import ctypes

    class NoteRequest(ctypes.Structure):
        _fields_ = [("title", ctypes.c_char_p), ("to", ctypes.c_char_p), ("cc", ctypes.c_char_p),
                    ("bcc", ctypes.c_char_p), ("frameColor", ctypes.c_uint32), ("clientColor", ctypes.c_uint32),
                    ("titleTextColor", ctypes.c_uint32), ("priority", ctypes.c_uint32),
                    ("stayOnTop", ctypes.c_int32), ("showDate", ctypes.c_int32)]

    lib = ctypes.CDLL(library)
    server = ctypes.c_uint32(0)
    found = lib.FindOstrelServer(ctypes.byref(server))
    print(f"find {found} {socket.inet_ntoa(struct.pack('<I', server.value))}", flush=True)
    if found != 0:
        return
    request = NoteRequest(b"Tour", to.encode(), b"", b"", 0x0080FF, 0xCCFFFF, 0, 1, 1, 1)
    sent = lib.SendOstrelNote(server, text.encode("cp1252"), 0, 0, ctypes.byref(request))
    print(f"send {sent}", flush=True)


def ywire(library, settings):
    """Fetches today's history item through libywire, with the console's
    port, database and login as the component's settings file gives them."""
    import ctypes

    conf = {}
    with open(settings) as f:
        for line in f:
            if "=" in line and not line.lstrip().startswith("#"):
                key, value = line.split("=", 1)
                conf[key.strip()] = value.strip()
    lib = ctypes.CDLL(library)
    texts = [ctypes.c_char_p() for _ in range(4)]
    got = lib.GetTodayYorewire(*[ctypes.byref(t) for t in texts], int(conf["port"]), b"history__",
                               conf["database.history__.user"].encode(),
                               conf["database.history__.password"].encode())
    print(f"result {got}")
    for t in texts:
        print((t.value or b"").decode("cp1252"))
    lib.FreeTodayYorewire(*[ctypes.byref(t) for t in texts])


def hold(addr, port, count, seconds):
    """Holds the port's connections as an idle peer would, for the seconds;
    prints "held N" once the first N are open."""
    def connect():
        s = socket.create_connection((addr, int(port)), timeout=5)
        s.setblocking(False)
        return s

    held = [connect() for _ in range(int(count))]
    print(f"held {len(held)}", flush=True)
    deadline = time.time() + float(seconds)
    while (left := deadline - time.time()) > 0:
        closed, _, _ = select.select(held, [], [], min(left, 1))
        for s in closed:
            held.remove(s)
            s.close()
            held.append(connect())


def side_by_side(work, count):
    """Runs the work on COUNT threads at once and waits for them all."""
    threads = [threading.Thread(target=work) for _ in range(int(count))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def note_fields(body_length):
    """MESSAGE's code and fields for a note whose buffers are all body."""
    return struct.pack("<HIIII", 0x1005, 1, 0, 0, body_length)


def churn(addr, port, count, seconds):
    """Churn on a command port: COUNT connections that sent a little and keep
    trickling (a byte every two seconds each, each one closed reopened), and a
    loop that opens connections as fast as it can, keeping the last 256."""
    deadline = time.time() + float(seconds)

    def trickler():
        s = socket.create_connection((addr, int(port)), timeout=5)
        s.sendall(note_fields(1 << 20) + b"D" * 100)
        s.setblocking(False)
        return s

    def trickle():
        held = [trickler() for _ in range(int(count))]
        while time.time() < deadline:
            for s in list(held):
                try:
                    s.send(b"D")
                except OSError:
                    held.remove(s)
                    s.close()
                    held.append(trickler())
            time.sleep(2 / max(len(held), 1))

    thread = threading.Thread(target=trickle, daemon=True)
    thread.start()
    print("churning", flush=True)
    opened = []
    made = 0
    while time.time() < deadline:
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex((addr, int(port)))
        opened.append(s)
        made += 1
        if len(opened) > 256:
            opened.pop(0).close()
    print(f"opened {made}", flush=True)


def flood(addr, port, count, mib, seconds):
    """Connections that each announce a note of MIB MiB and send all but 200
    bytes of it at full speed, then one byte every 15 s, side by side, for
    the seconds; prints how many got their bytes out, and how many were
    still open at the end."""
    length = int(mib) << 20
    piece = b"D" * (1 << 20)
    deadline = time.time() + float(seconds)
    sent, held = [], []

    def one():
        try:
            s = socket.create_connection((addr, int(port)), timeout=30)
            s.sendall(note_fields(length))
            left = length - 200
            while left > 0:
                left -= s.send(piece[:min(left, len(piece))])
            sent.append(s)
            while (left := deadline - time.time()) > 0:
                time.sleep(min(left, 15))
                s.send(b"D")
            held.append(s)
        except OSError:
            pass

    side_by_side(one, count)
    print(f"sent {len(sent)} held {len(held)}", flush=True)
    for s in sent:
        s.close()


def small_note(number, middle=b""):
    """A forwarded note as the server relays it: from "srv" to "pc1", a record
    titled "Flood" and the body "flood NUMBER", then the middle's text on a
    paragraph of its own when there is one."""
    def counted(data):
        return struct.pack("<H", len(data)) + data

    header = b"\x00\x03" + counted(b"srv") + counted(b"pc1") + counted(b"") + counted(b"") + bytes(8)
    control = (struct.pack("<HH4i3IHBB", 0, 0, 0, 0, 200, 200, 0xD3EAED, 0x63B3BE, 0xFF0000, 1, 0, 1)
               + counted(b"Flood") + b"\x01\x00")
    body = b"{\\rtf1 flood %d" % number + (b"\\par " + middle if middle else b"") + b"}"
    return struct.pack("<HIIII", 0x1005, number, len(header), len(control), len(body)) + header + control + body


def notes(addr, port, seconds, parallel, middle_path=None):
    """A flood of small notes from the server's host (each with the text of
    the file MIDDLE_PATH when one is given): each is taken when the console
    closes in order after it, refused when it resets."""
    middle = b""
    if middle_path:
        with open(middle_path, "rb") as f:
            middle = f.read()
    deadline = time.time() + float(seconds)
    lock = threading.Lock()
    counter = [0]
    taken, refused = [], [0]

    def one(number):
        try:
            with socket.create_connection((addr, int(port)), timeout=60 if middle else 20) as s:
                start = time.time()
                s.sendall(small_note(number, middle))
                s.shutdown(socket.SHUT_WR)
                if s.recv(1) == b"" and not s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
                    return start, time.time() - start
        except OSError:
            pass
        return None

    def sender():
        while time.time() < deadline:
            with lock:
                number = counter[0]
                counter[0] += 1
            took = one(number)
            with lock:
                if took is None:
                    refused[0] += 1
                else:
                    taken.append((number, *took))
            if took is None:
                time.sleep(0.01)  # a console that is gone refuses at once

    side_by_side(sender, parallel)
    print(f"taken {len(taken)} refused {refused[0]}", flush=True)
    for number, start, took in sorted(taken):
        print(f"{number} {start:.4f} {took:.4f}")
    sys.stdout.flush()


def command(console_addr, hexbytes):
    command_port = int(os.environ.get("OSTREL_CLIENT_COMMAND_PORT", "6504"))
    with socket.create_connection((console_addr, command_port), timeout=5) as c:
        c.sendall(bytes.fromhex(hexbytes))
    print("sent", flush=True)


def install_job(console_addr, sequence, job_id, seconds, *files):
    """Plays the server, which sends no remote-install job of its own: takes
    the server's request port to hear the acknowledgement (when the server
    holds it, says so and only sends), then sends COPY_EXECUTE_APP to the
    console's command port from this host."""
    request_port = int(os.environ.get("OSTREL_SERVER_REQUEST_PORT", "6501"))
    command_port = int(os.environ.get("OSTREL_CLIENT_COMMAND_PORT", "6504"))

    def counted(text):
        data = text.encode("cp1252")
        return struct.pack("<H", len(data)) + data

    ear = socket.socket()
    ear.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        ear.bind(("0.0.0.0", request_port))
        ear.listen(4)
    except OSError:
        ear.close()
        ear = None
        print("port busy", flush=True)
    body = (struct.pack("<I", int(sequence)) + counted(job_id) + struct.pack("<H", 0)
            + struct.pack("<H", len(files)) + b"".join(counted(f) for f in files))
    with socket.create_connection((console_addr, command_port), timeout=5) as c:
        c.sendall(struct.pack("<HI", 0x1012, len(body)) + body)
    print("sent", flush=True)
    if ear is None:
        return
    ear.settimeout(float(seconds))
    try:
        conn, _ = ear.accept()
    except socket.timeout:
        print("no ack")
        return
    conn.settimeout(5)
    data = b""
    while chunk := conn.recv(4096):
        data += chunk
    print("ack " + data.hex())


COMMANDS = {"udp-listen": udp_listen, "udp-send": udp_send, "tcp": tcp, "tcp-file": tcp_file, "tcp-sink": tcp_sink,
            "tcp-mute": tcp_mute,
            "console": console, "driftcard": driftcard, "ywire": ywire, "hold": hold, "churn": churn, "flood": flood,
            "command": command, "install-job": install_job, "notes": notes}

if __name__ == "__main__":
    COMMANDS[sys.argv[1]](*sys.argv[2:])
