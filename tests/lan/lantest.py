"""What every LAN test shares: where the built programs are, waiting for a
condition, skipping where no LAN can be built, and the steps several tests
take: a server's settings, hosts that play consoles with a report, requests
to the server, its machine files and its logs."""

import os
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lan import Lan, available  # noqa: E402,F401

BUILD = os.environ.get("OSTREL_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build", "test"))
SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests


def program(relative):
    path = os.path.join(BUILD, relative)
    if not os.path.exists(path):
        raise unittest.SkipTest(f"{path} is not built")
    return os.path.abspath(path)


def server_binary():
    return program("server/ostrel-server")


def wait_for(condition, seconds=10, step=0.1):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def server_log(lan, name, host="srv"):
    """The text of one of the server's logs: "server", "client", "msg", "error"."""
    return read(os.path.join(lan.host(host).workdir, "log", f"{name}.log"))


def start_server(lan, host="srv", env=None):
    """Starts a server in the host and waits until it is ready."""
    proc = lan.start(host, [server_binary()], env=env)
    if not wait_for(lambda: "Server is UP" in server_log(lan, "server", host), 15):
        raise AssertionError("the server did not come up:\n" + lan.report())
    return proc


def configure_server(lan, hosts_list, host="srv"):
    """The server's settings: logs in log/, machine files in db/, and the
    neighbourhood list with the given text."""
    workdir = lan.host(host).workdir
    with open(os.path.join(workdir, "hosts.list"), "w") as f:
        f.write(hosts_list)
    with open(os.path.join(workdir, "server.conf"), "w") as f:
        f.write("LogPath=.\\log\r\nDatabasePath=.\\db\r\nNeighbourhoodList=hosts.list\r\n")


def counted(text):
    """A text as reports and requests carry it: its length in 16 bits, then
    its Windows-1252 bytes (bytes go as they are)."""
    data = text.encode("cp1252") if isinstance(text, str) else text
    return struct.pack("<H", len(data)) + data


def machine_report(name, addr, software, drives=(), uptime="1 day"):
    """A whole report, field by field as the console writes it; drives are
    (root, total MB, free MB, type)."""
    disks = bytes([len(drives)]) + b"".join(counted(root) + struct.pack("<ff", total, free) + counted(kind)
                                            for root, total, free, kind in drives)
    hw = (counted("x86_64") + counted("2400 MHz") + counted("GenuineIntel") + struct.pack("<H", 4)
          + struct.pack("<f", 2048.0) + counted("Debian GNU/Linux 12") + struct.pack("<III", 6, 1, 0)
          + counted("") * 5 + counted(addr) + counted(name) + counted("user")
          + disks + b"\x00" + counted(uptime) + b"\x00")
    sw = struct.pack("<H", len(software)) + b"".join(counted(s) for s in software)
    return struct.pack("<H", 2) + struct.pack("<H", len(hw)) + hw + struct.pack("<H", len(sw)) + sw


def licence_records(body):
    """The licence table from its record count on (GET_SOFTWARE_INFO's reply
    after its first 4 bytes, or "swinfo" after its first 4): name -> (alert
    flag, installations, licences, alert limit, PC list)."""
    (count,) = struct.unpack_from("<I", body)
    pos, table = 4, {}
    for _ in range(count):
        flag = body[pos]
        (n,) = struct.unpack_from("<H", body, pos + 1)
        name = body[pos + 3:pos + 3 + n].decode("cp1252")
        pos += 3 + n
        installed, licences, limit, m = struct.unpack_from("<IIII", body, pos)
        pos += 16
        table[name] = (flag, installed, licences, limit, body[pos:pos + m].decode("cp1252"))
        pos += m
    return table


def stored_report(report):
    """A report as a machine file holds it: its length in 16 bits, then the report."""
    return struct.pack("<H", len(report)) + report


def put_machine_files(lan, reports, host="srv"):
    """Last start's reports in the server's database, as on a server that ran before."""
    os.makedirs(os.path.join(lan.host(host).workdir, "db"), exist_ok=True)
    for name, report in reports.items():
        with open(os.path.join(lan.host(host).workdir, "db", name), "wb") as f:
            f.write(stored_report(report))



def start_console(lan, host, report, seconds="120"):
    """A peer in the host that answers the server's GETSYSINFO with the report
    and GETSYSSTATE with "running", as a console does; returns once it listens."""
    path = os.path.join(lan.host(host).workdir, "report.bin")
    with open(path, "wb") as f:
        f.write(report)
    proc = lan.start_peer(host, "console", "6501", seconds, path)
    if not wait_for(lambda: "listening" in proc.stdout(), 5):
        raise AssertionError(f"the console peer on {host} did not start:\n" + lan.report())
    return proc


def console_binary():
    return program("console/ostrel")


def console_env(lan, host):
    """A desktop user of its own for the console on the host: home, data,
    config and runtime folders in the host's folder, and no screen."""
    home = os.path.join(lan.host(host).workdir, "home")
    env = {"HOME": home, "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
           "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_RUNTIME_DIR": os.path.join(home, "run"),
           "QT_QPA_PLATFORM": "offscreen"}
    for folder in (env["XDG_DATA_HOME"], env["XDG_CONFIG_HOME"], env["XDG_RUNTIME_DIR"]):
        os.makedirs(folder, mode=0o700, exist_ok=True)
    return env


def console_file(lan, host, name):
    """A file of the console's start directory on the host."""
    return os.path.join(console_env(lan, host)["XDG_DATA_HOME"], "ostrel", name)


def start_real_console(lan, host):
    """The console program on the host, offscreen; returns once it runs."""
    proc = lan.start(host, [console_binary()], env=console_env(lan, host), tag="ostrel")
    if not wait_for(lambda: os.path.exists(console_file(lan, host, "OstrelCliLog")), 10):
        raise AssertionError(f"the console on {host} did not start:\n" + lan.report())
    return proc


def start_reporting_console(lan, host):
    """The console program on the host, once the server holds its report."""
    proc = start_real_console(lan, host)
    if not wait_for(lambda: len(machine_file(lan, host)) > 100, 30):
        raise AssertionError(f"the console on {host} sent no report:\n" + lan.report())
    return proc


def show_network_window(lan, host):
    """Brings the running console's network window up on the host, as
    ostrel-show does for the desktop; returns what the program said."""
    r = lan.run(host, [program("console/ostrel-show")], env=console_env(lan, host), timeout=15)
    if r.returncode != 0:
        raise AssertionError(f"ostrel-show on {host} failed: {r.stderr.strip()}")
    return r


def machine_status_asked_by(lan, host, server="srv"):
    """How many MACHINE_STATUS requests from the host the server's client log shows."""
    return server_log(lan, "client", server).count(f"MACHINE_STATUS request; Client = {lan.host(host).addr}\n")


NOTE_READONLY, NOTE_RECEIVED, NOTE_SENT = 1, 2, 4
NOTE_SHOWN, NOTE_HIDDEN = 1, 2


def counted_at(data, pos):
    (n,) = struct.unpack_from("<H", data, pos)
    return data[pos + 2:pos + 2 + n], pos + 2 + n


def note_record(data):
    """The fields of a stored note record that these tests look at."""
    record = {}
    record["id"] = struct.unpack_from("<H", data, 0)[0]
    record["sender"], pos = counted_at(data, 2)
    pos += 16 + 12
    record["display_state"] = struct.unpack_from("<H", data, pos)[0]
    pos += 4
    record["title"], pos = counted_at(data, pos)
    pos += 2 + 2  # stay on top, show date, version
    record["received_to"], pos = counted_at(data, pos)
    record["received_cc"], pos = counted_at(data, pos)
    _, pos = counted_at(data, pos)
    record["flags"] = struct.unpack_from("<I", data, pos)[0]
    return record


def post_data(lan, host):
    """{number: (record, body)} of the console's PostData, read with olefile."""
    try:
        import olefile
    except ImportError:  # Debian's python3-olefile (scripts/setup), seen from another Python
        sys.path.append("/usr/lib/python3/dist-packages")
        import olefile
    path = console_file(lan, host, "PostData")
    notes = {}
    with olefile.OleFileIO(path) as ole:
        for entry in ole.listdir():
            name = entry[0]
            if len(name) == 10 and name[0] == "C":
                number = int(name[1:])
                body_name = "D" + name[1:]
                body = ole.openstream(body_name).read() if ole.exists(body_name) else b""
                notes[number] = (note_record(ole.openstream(name).read()), body)
    return notes


def post_through_relay(lan, sender, to, body):
    """Driftcard on the sender host posts the body to a console through the
    server; what the posting program printed ("find 0\nsend 0\n" when it went)."""
    posted = lan.run(sender, [program("tests/server/relay/driftcard_post"), to, body.decode()],
                     timeout=30, env={"OSTREL_BROADCAST_ADDR": "255.255.255.255"})
    return posted.stdout + posted.stderr


def udp_heard(text):
    """What a udp-listen peer printed: (code, sender address) of each two-byte datagram."""
    heard = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 2 and len(parts[0]) == 4:
            heard.append((int(parts[0], 16), parts[1]))
    return heard


def machine_file(lan, name, host="srv"):
    """The machine file the server keeps for name; empty while there is none."""
    return read_bytes(os.path.join(lan.host(host).workdir, "db", name))


def wait_for_uploads(lan, reports, seconds=15, host="srv"):
    """Waits until the server has taken in each host's own report, {host:
    report}: its client log shows the host's upload and the host's machine
    file holds the report byte for byte. A file placed before the server
    started (put_machine_files) counts only once the upload has rewritten it:
    place another report there (an earlier start's, another up time) to see
    the upload."""
    def arrived(name, report):
        upload = f"Client sending SYSINFO. IP address = {lan.host(name).addr};"
        return upload in server_log(lan, "client", host) and machine_file(lan, name, host) == stored_report(report)
    return wait_for(lambda: all(arrived(name, report) for name, report in reports.items()), seconds)


def start_sink(lan, host, count, seconds=60):
    """A peer on the host's command port that keeps the first count
    connections it takes in (see sink_stream); returns once it listens."""
    proc = lan.start_peer(host, "tcp-sink", "6504", str(count), str(seconds), lan.host(host).workdir)
    if not wait_for(lambda: "listening" in proc.stdout(), 5):
        raise AssertionError(f"the command-port peer on {host} did not start:\n" + lan.report())
    return proc


def sink_stream(lan, host, n, seconds=15):
    """The n-th connection the host's tcp-sink peer took in, once it is there;
    empty when none came within the time."""
    path = os.path.join(lan.host(host).workdir, f"stream{n}")
    return wait_for(lambda: read_bytes(path), seconds) or b""


def ask_server(lan, host, request, seconds=None, server="srv"):
    """Sends the request bytes from the host to the server's request port and
    returns every byte of the reply."""
    args = ["tcp", lan.host(server).addr, "6501", request.hex()] + ([str(seconds)] if seconds else [])
    return bytes.fromhex(lan.peer(host, *args).strip())


def machine_status(lan, host, seconds=30):
    """MACHINE_STATUS from the host: {name: (operating system, state)}."""
    reply = ask_server(lan, host, struct.pack("<H", 0x2007), seconds)
    code, count, length = struct.unpack_from("<HHH", reply)
    if code != 0x2007 or len(reply) != 6 + length:
        raise AssertionError(f"MACHINE_STATUS answered {reply.hex()}")
    pos, entries = 6, {}
    for _ in range(count):
        (n,) = struct.unpack_from("<H", reply, pos)
        name = reply[pos + 2:pos + 2 + n].decode("cp1252")
        pos += 2 + n
        (n,) = struct.unpack_from("<H", reply, pos)
        osname = reply[pos + 2:pos + 2 + n]
        pos += 2 + n
        (state,) = struct.unpack_from("<H", reply, pos)
        pos += 2
        entries[name] = (osname, state)
    return entries


MESSAGE, MESSAGE_ACK, QUERY_REQUEST = 0x1005, 0x1011, 0x1008


def query(software=(), drive_type="*"):
    """QUERY_REQUEST with every criterion "*" but the drive type and the software."""
    star = counted("*")
    strings = [star] * 25
    strings[21] = counted(drive_type)
    record = b"".join(strings) + b"\xff" + star * 11 + struct.pack("<H", len(software))
    record += b"".join(counted(s) for s in software)
    return struct.pack("<HI", QUERY_REQUEST, len(record)) + record


def note_head(message_id, sender, to, control, body_length):
    """MESSAGE's fixed fields and header as a console sends them (the
    header's version high byte first), the body announced as `body_length`."""
    header = b"\x03\x00" + counted(sender) + counted(to) + counted(b"") + counted(b"") + bytes(8)
    return struct.pack("<HIIII", MESSAGE, message_id, len(header), len(control), body_length) + header


def leg1(message_id, sender, to, control, body):
    """MESSAGE as a console sends it."""
    return note_head(message_id, sender, to, control, len(body)) + control + body + bytes(4)


def leg2(message_id, sender, to, control, body):
    """The forwarded note: the version low byte first, nothing after the body."""
    header = b"\x00\x03" + counted(sender) + counted(to) + counted(b"") + counted(b"") + bytes(8)
    return struct.pack("<HIIII", MESSAGE, message_id, len(header), len(control), len(body)) + header + control + body


def main():
    """Runs the file's tests. A test that cannot run (a program not built)
    is a skip, never a pass: when every test skipped, the exit code is
    ctest's skip, so that nothing that did not run is counted as passed."""
    if not available():
        print("skipped: the virtual LAN needs root, iproute2 and unshare")
        sys.exit(SKIP)
    result = unittest.main(exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped and len(result.skipped) >= result.testsRun:
        print("skipped: " + "; ".join(sorted({why for _, why in result.skipped})))
        sys.exit(SKIP)
    sys.exit(0)
