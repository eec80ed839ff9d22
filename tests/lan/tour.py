"""The guided tour of scripts/run-lan: a server and three hosts on the virtual
LAN, and one step after another of what the suite does, each printed with
its outcome. With --stay the LAN stays up afterwards for exploring, until
Ctrl-C, SIGTERM or SIGHUP; the hosts' folders go with it unless --keep.

    srv  the server
    pc1  a console whose report is this machine's own, from the local probe
    pc2  a console with a small report (Office and bash installed)
    pc3  a host without a console: it listens, asks and posts notes
    desk1, desk2  desktops running the real Ostrel console (offscreen)
    desk3  the console on a screen of its own (Xvfb) without a notification
           area, driven through its window's menu with xdotool
    pc4  the console's note store and note window without a desktop: it
         sends notes and takes in the delivery reports
The console's query and licence clients also run on desk1 without their
windows, as test programs (built by scripts/run-lan beside the note sender).
"""

import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys

from lantest import (BUILD, NOTE_HIDDEN, NOTE_SHOWN, Lan, ask_server, available, configure_server, console_binary,
                     console_env, console_file,
                     counted, leg1, licence_records, machine_file, machine_report, machine_status,
                     machine_status_asked_by, post_data, put_machine_files, query, read, read_bytes, server_binary,
                     server_log, show_network_window, sink_stream, start_console, start_real_console, start_server,
                     start_sink, udp_heard, wait_for, wait_for_uploads)

HOSTS = ["srv", "pc1", "pc2", "pc3", "pc4", "desk1", "desk2", "desk3"]
DESKS = ["desk1", "desk2"]
SCREEN_DESK = "desk3"  # with a screen, and no notification area on it
# What the tour runs, built by scripts/run-lan and nothing else.
TARGETS = ["ostrel-server", "ostrel-probe", "ostrel", "ostrel-show", "driftcard", "ywire"]
# The folders of the programs a host of a --stay LAN finds on its PATH.
PROGRAM_DIRS = ["server", "outside/hardware", "console"]
ADMIN, HASH = "Administrator", "JX6ikbuqXmBnk"  # crypt("qorbe", "JX"): the initial password
STATES = {0x1004: "console running", 0x4001: "up, no console", 0x4002: "down"}


def step(title, action):
    print(f"--> {title}", flush=True)
    try:
        outcome = action()
        print(f"    ok: {outcome}", flush=True)
        return True
    except Exception as e:  # the tour goes on and says what failed
        print(f"    FAILED: {e}", flush=True)
        return False


def tool(name):
    """A test program of the console's (scripts/run-lan builds them apart)."""
    tools = os.environ.get("OSTREL_TOOLS_DIR", BUILD)
    return os.path.abspath(os.path.join(tools, "tests", "console", name))


def opened(lan, desk, record):
    """A received note that opened in a window is stored as shown; one with no
    window to open in waits in the tray's Show list, stored as hidden."""
    if record["display_state"] != NOTE_SHOWN:
        raise AssertionError(f"the note on {desk} is stored with display state {record['display_state']}")
    log = read(console_file(lan, desk, "OstrelCliLog"))
    if "Received note not stored" in log:
        raise AssertionError(f"{desk}'s error log: {log}")


def software_of(report):
    """The software names of a report (u16 count, counted names)."""
    pos = 2
    (h,) = struct.unpack_from("<H", report, pos)
    pos += 2 + h
    pos += 2  # the software block's length
    (count,) = struct.unpack_from("<H", report, pos)
    pos += 2
    names = []
    for _ in range(count):
        (n,) = struct.unpack_from("<H", report, pos)
        names.append(report[pos + 2:pos + 2 + n].decode("cp1252"))
        pos += 2 + n
    return names


class Tour:
    def __init__(self, lan):
        self.lan = lan
        self.srv = lan.host("srv")
        self.server = None
        self.listener = None
        self.polls = None  # pc4's ear on the server's poll port
        self.consoles = {}
        self.reports = {}
        self.today = ""  # an item of the day, as Ywire gave it

    def report_of_pc1(self):
        """This machine's own report, as the probe builds it, else a small one."""
        probe = os.path.join(BUILD, "outside", "hardware", "ostrel-probe")
        if os.path.exists(probe):
            proc = self.lan.start("pc1", [os.path.abspath(probe), "--raw"])
            if proc.wait(30) == 0 and len(read_bytes(proc.out_path)) > 6:
                return read_bytes(proc.out_path)
        return machine_report("pc1", self.lan.host("pc1").addr, ["bash", "coreutils", "gimp"])

    def prepare(self):
        configure_server(self.lan, "[OFFICE]\npc1  Reception\npc2  Accounts\npc3  Meeting room\npc4  Office\n")
        # The office owns one bash licence, alertable with a limit of 1; alerts go to pc3.
        with open(os.path.join(self.srv.workdir, "swinfo"), "wb") as f:
            f.write(struct.pack("<II", 0, 1) + b"\x01" + counted("bash") + struct.pack("<IIII", 0, 1, 1, 0))
        with open(os.path.join(self.srv.workdir, "alerts"), "wb") as f:
            f.write(struct.pack("<I", 0) + counted("pc3") + counted("") + struct.pack("<I", 0)
                    + counted("") + counted(""))
        self.reports = {"pc1": self.report_of_pc1(),
                        "pc2": machine_report("pc2", self.lan.host("pc2").addr, ["Office", "bash"])}
        # The reports of an earlier start are in the database (the first
        # licence check counts bash on both); this start's uploads replace them.
        put_machine_files(self.lan, {pc: machine_report(pc, self.lan.host(pc).addr, ["bash"], uptime="3 days")
                                     for pc in self.reports})
        for host, report in self.reports.items():
            start_console(self.lan, host, report, "3600")
        start_sink(self.lan, "pc1", 1, 3600)
        start_sink(self.lan, "pc2", 1, 3600)
        start_sink(self.lan, "pc3", 2, 3600)
        self.listener = self.lan.start_peer("pc3", "udp-listen", "6503", "3600")
        # Not on pc3, where a second server must find the poll port free.
        self.polls = self.lan.start_peer("pc4", "udp-listen", "6502", "3600")
        wait_for(lambda: "listening" in self.listener.stdout() and "listening" in self.polls.stdout(), 5)

    def start(self):
        self.prepare()
        self.server = start_server(self.lan)
        return f"ostrel-server is up on srv ({self.srv.addr}); its folder is {self.srv.workdir}"

    def heard_up(self):
        if not wait_for(lambda: f"3002 {self.srv.addr}" in self.listener.stdout(), 5):
            raise AssertionError("pc3 heard no SERVER_UP")
        return "pc3 heard SERVER_UP (02 30) on UDP 6503"

    def version(self):
        reply = ask_server(self.lan, "pc3", bytes.fromhex("1810"))
        if reply != b"\x00\x01":
            raise AssertionError(f"GETVERSION answered {reply.hex()}")
        return "pc3 asked GETVERSION on TCP 6501 and got 00 01"

    def second_server(self):
        r = self.lan.run("pc3", [server_binary()], timeout=30)
        if r.returncode == 0 or "already running at" not in r.stderr:
            raise AssertionError(f"a second server started, or stopped for another reason: {r.stderr.strip()!r}")
        return f"a second server on pc3 stopped: {r.stderr.strip()}"

    def uploads(self):
        if not wait_for_uploads(self.lan, self.reports, 20):
            raise AssertionError("the consoles' reports did not arrive")
        sizes = ", ".join(f"{h} {len(machine_file(self.lan, h)) - 2} bytes" for h in ("pc1", "pc2"))
        return f"the server asked both consoles for their reports (GETSYSINFO) and stored them: {sizes}"

    def status(self):
        entries = machine_status(self.lan, "pc3")
        lines = [f"{name} {STATES.get(state, hex(state))} {osname.decode('cp1252')!r}"
                 for name, (osname, state) in sorted(entries.items())]
        return "MACHINE_STATUS: " + "; ".join(lines)

    def info(self):
        reply = ask_server(self.lan, "pc3", struct.pack("<H", 0x2008) + counted("PC1"))
        if reply[:2] != b"\x08\x20" or reply[2:] != self.reports["pc1"]:
            raise AssertionError("MACHINE_INFO did not return pc1's report byte for byte")
        return f"MACHINE_INFO for PC1 returned pc1's {len(reply) - 2}-byte report byte for byte"

    def only_on_pc1(self):
        """A package pc1 has and pc2 lacks."""
        only_pc1 = [s for s in software_of(self.reports["pc1"]) if s not in software_of(self.reports["pc2"])]
        if not only_pc1:
            raise AssertionError("pc1 has no package pc2 lacks")
        return only_pc1[0]

    def query(self):
        only_pc1 = [self.only_on_pc1()]
        reply = ask_server(self.lan, "pc3", query([only_pc1[0]]))
        code, length = struct.unpack_from("<HH", reply)
        result = reply[4:4 + length].decode("cp1252")
        if code != 0x1009 or result != "pc1":
            raise AssertionError(f"the query answered {reply.hex()}")
        return f"which machines have {only_pc1[0]!r}? the server answered {result!r}"

    def alert(self):
        note = sink_stream(self.lan, "pc3", 0, 30)
        if b"Licence Violation Alert" not in note:
            raise AssertionError("pc3 received no alert note")
        return "the licence check found bash on 2 PCs with 1 licence; pc3 received a \"Licence Violation Alert\" note"

    def licences(self):
        block = counted(ADMIN) + counted(HASH)
        login = ask_server(self.lan, "pc3", bytes.fromhex("2410") + block)
        wrong = ask_server(self.lan, "pc3", bytes.fromhex("2410") + counted(ADMIN) + counted("JX0000000000."))
        table = ask_server(self.lan, "pc3", bytes.fromhex("2210") + block)
        if login.hex() != "24100000" or wrong.hex() != "2410fcff" or table[:4].hex() != "22100000":
            raise AssertionError(f"AUTHENTICATE {login.hex()}, wrong password {wrong.hex()}, table {table[:4].hex()}")
        (count,) = struct.unpack_from("<I", table, 4)
        return f"AUTHENTICATE 24 10 00 00 (a wrong password 24 10 FC FF); GET_SOFTWARE_INFO listed {count} products"

    def library_peer(self, host, kind, library, *args):
        """The peer loads one of the suite's libraries into Python. A library of
        the sanitized test build loads only after the sanitizer's runtime."""
        library = os.path.abspath(os.path.join(BUILD, library))
        linked = subprocess.run(["ldd", library], capture_output=True, text=True).stdout
        runtime = next((line.split("=>")[1].split()[0] for line in linked.splitlines()
                        if "libasan" in line and "=>" in line), None)
        env = {"LD_PRELOAD": runtime, "ASAN_OPTIONS": "detect_leaks=0"} if runtime else None
        return self.lan.peer(host, kind, library, *args, timeout=30, env=env)

    def driftcard(self):
        out = self.library_peer("pc3", "driftcard", "driftcard/libdriftcard.so", "pc1", "Lunch is ready")
        note = sink_stream(self.lan, "pc1", 0)
        if "send 0" not in out or b"Lunch is ready" not in note:
            raise AssertionError(f"Driftcard said {out.strip()!r}")
        return f"Driftcard on pc3 found the server by broadcast ({out.split()[2]}); pc1 received the note"

    def message(self):
        ask_server(self.lan, "pc3", leg1(7, b"pc3", b"pc2;nosuch", b"", b"{\\rtf1 hello}"), 20)
        note = sink_stream(self.lan, "pc2", 0)
        ack = sink_stream(self.lan, "pc3", 1)
        if b"hello" not in note or b"nosuch;" not in ack:
            raise AssertionError("the note or its acknowledgement did not arrive")
        return "pc3's note reached pc2; pc3's MESSAGE_ACK names the unknown recipient 'nosuch'"

    def history(self):
        settings = os.path.abspath(os.path.join(BUILD, "outside", "history", "history.conf"))
        out = self.library_peer("pc1", "ywire", "ywire/libywire.so", settings).splitlines()
        if out[0] != "result 1" or not any(out[1:]):
            raise AssertionError(f"Ywire said {out!r}")
        self.today = " | ".join(text for text in out[1:] if text)
        return "Ywire on pc1, today in history: " + self.today

    def desktops(self):
        for desk in DESKS:
            self.consoles[desk] = start_real_console(self.lan, desk)
        return "the console runs on " + " and ".join(DESKS) + ", each with a profile and data folder of its own"

    def desktops_found(self):
        if not wait_for(lambda: all(len(machine_file(self.lan, d)) > 100 for d in DESKS), 30):
            raise AssertionError("the consoles' own reports did not arrive")
        polls = [d for d in DESKS if (0x1001, self.lan.host(d).addr) in udp_heard(self.polls.stdout())]
        made = [d for d in DESKS if d.encode() in machine_file(self.lan, d)]
        if polls != DESKS or made != DESKS:
            raise AssertionError(f"polls heard from {polls}, reports naming their machine from {made}")
        sizes = ", ".join(f"{d} {len(machine_file(self.lan, d)) - 2} bytes" for d in DESKS)
        return f"both broadcast CLIENT_POLL, were answered and uploaded the reports they made themselves: {sizes}"

    def desktops_running(self):
        entries = machine_status(self.lan, "pc3")
        states = {d: STATES.get(entries.get(d, (b"", 0))[1], "missing") for d in DESKS}
        if set(states.values()) != {"console running"}:
            raise AssertionError(f"MACHINE_STATUS says {states}")
        return "MACHINE_STATUS: " + "; ".join(f"{d} {s}" for d, s in states.items())

    def history_window(self):
        """The console on desk1 shows the day's item at start-up; its profile
        keeps the date of each showing."""
        ini = os.path.join(console_env(self.lan, DESKS[0])["XDG_CONFIG_HOME"], "Varnok", "Ostrel.ini")
        shown = wait_for(lambda: re.search(r"^LastYorewireDisplayTime=(.+)$", read(ini), re.M), 15)
        if not shown:
            raise AssertionError("the history window did not show:\n" + read(console_file(self.lan, DESKS[0],
                                                                                          "OstrelCliLog")))
        said = f"the console on {DESKS[0]} fetched the day's item and showed its history window on {shown.group(1)}"
        return said + (f", from the database that gave pc1 {self.today!r}" if self.today else "")

    def remote_install(self):
        """A host playing the server (the suite's server sends no job) sends a
        job to desk1, where remote install is off: it is refused and nothing
        is copied into the folder where the console's jobs copy to."""
        desk = DESKS[0]
        jobs = console_env(self.lan, desk)["XDG_RUNTIME_DIR"]
        before = set(os.listdir(jobs))
        out = self.lan.peer("srv", "install-job", self.lan.host(desk).addr, "7", "j1", "10", "/etc/hostname",
                            timeout=30)
        log = console_file(self.lan, desk, "OstrelCliLog")
        if not wait_for(lambda: "refused: remote install is off" in read(log), 10):
            raise AssertionError(f"the job was not refused: {out.strip()!r}; the console's log: {read(log)!r}")
        failed = "ack 13100c0000000700000002006a3114100000"
        if failed in out:
            heard = "acknowledged COPY_FAILED (13 10 0C 00 00 00 07 00 00 00 02 00 6A 31 14 10 00 00)"
        elif "port busy" in out:
            heard = "its acknowledgement was not heard here (the running server holds port 6501)"
        else:
            raise AssertionError(f"no COPY_FAILED acknowledgement came back: {out.strip()!r}")
        made = sorted(set(os.listdir(jobs)) - before)
        if made:
            raise AssertionError(f"the refused job left {made} in {jobs}")
        return f"{desk} refused job \"j1\" (remote install is off), copied nothing into {jobs}; {heard}"

    def desktop_gets_driftcard_note(self):
        out = self.library_peer("pc3", "driftcard", "driftcard/libdriftcard.so", "desk1", "Lunch is ready")
        stored = wait_for(lambda: post_data(self.lan, "desk1"), 10)
        if "send 0" not in out or not stored:
            raise AssertionError(f"Driftcard said {out.strip()!r}; desk1's PostData holds {stored!r}")
        number, (record, body) = next(iter(stored.items()))
        if b"Lunch is ready" not in body:
            raise AssertionError(f"note {number} of desk1's PostData reads {body[:80]!r}")
        opened(self.lan, "desk1", record)
        return (f"desk1 stored the note as number {number} in its PostData (read back with olefile): "
                f"from {record['sender'].decode()}, title {record['title'].decode()!r}; "
                "it opened in a note window (stored as shown, not waiting in the tray's Show list)")

    def desktop_gets_relayed_note(self):
        out = self.lan.run("pc4", [tool("notes/notesend"), self.srv.addr, "desk2;nosuch", "Meeting at three", "20"],
                           timeout=60).stdout
        stored = wait_for(lambda: post_data(self.lan, "desk2"), 10)
        if not out.startswith("send ok\nreceipt nosuch;") or not stored:
            raise AssertionError(f"the note store said {out!r}; desk2's PostData holds {stored!r}")
        record, _ = next(iter(stored.values()))
        opened(self.lan, "desk2", record)
        return (f"pc4's note store sent MESSAGE; desk2 stored it from {record['sender'].decode()} to "
                f"{record['received_to'].decode()} and opened it in a note window; the delivery report came back: "
                f"{out.splitlines()[1]}")

    def note_window_sends(self):
        """A note window of the console (offscreen on pc4) sends with its Send To
        command; its caption animates until the delivery report, then shows the
        note delivered."""
        before = len(post_data(self.lan, "desk1"))
        out = self.lan.run("pc4", [tool("notes/gui/notewindowsend"), self.srv.addr, "desk1;", "Coffee at four", "20"],
                           timeout=60).stdout
        caption = re.search(r"^caption (\d) failed (.*)\|(.*)\|(.*) flags (\d+)$", out, re.M)
        if not caption or caption.group(1) != "3":
            raise AssertionError(f"the note window said {out!r}")
        if not wait_for(lambda: len(post_data(self.lan, "desk1")) > before, 10):
            raise AssertionError("desk1 did not store the note")
        record = post_data(self.lan, "desk1")[max(post_data(self.lan, "desk1"))][0]
        opened(self.lan, "desk1", record)
        frames = int(out.split()[1])
        shown = "the report came before the first sending frame" if frames == 0 else \
            f"the caption showed {frames} sending frame{'s' if frames > 1 else ''}"
        return (f"pc4's note window sent {record['title'].decode()!r} to desk1, which opened it; {shown}, then the "
                f"delivery report turned it to its delivered state (no failed recipients; the note stored read-only "
                f"and sent, flags {caption.group(5)})")

    def network_window(self):
        """ostrel-show brings up desk1's network window, whose first showing
        asked the server for the machine list."""
        desk = DESKS[0]
        show_network_window(self.lan, desk)
        if not wait_for(lambda: machine_status_asked_by(self.lan, desk) >= 1, 30):
            raise AssertionError("the network window asked the server for no machine list")
        return f"ostrel-show on {desk} brought up its network window, which asked the server for the machine list" \
            " (MACHINE_STATUS)"

    def xdotool(self, desk, display, *args):
        r = self.lan.run(desk, ["xdotool", *args], env={"DISPLAY": display}, timeout=30)
        if r.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(args)} failed: {r.stderr.strip()}")
        return r.stdout

    def desktop_without_tray(self):
        """desk3 runs the console on a screen with no notification area: its
        window opens at start, and the window's first menu, "Ostrel", holds the
        tray's commands. A note arrives; "Hide All" in that menu hides it, and
        its item under "Show" brings it back."""
        desk = SCREEN_DESK
        missing = [t for t in ("Xvfb", "xdotool") if not shutil.which(t)]
        if missing:
            raise AssertionError(f"{' and '.join(missing)} missing (scripts/setup installs them)")
        display = f":{200 + self.lan.id}"
        self.lan.start(desk, ["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"], tag="xvfb")
        if not wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{200 + self.lan.id}"), 10):
            raise AssertionError("the screen did not start:\n" + self.lan.report())
        env = dict(console_env(self.lan, desk), DISPLAY=display, QT_QPA_PLATFORM="xcb")
        self.lan.start(desk, [console_binary()], env=env, tag="ostrel")
        window = self.xdotool(desk, display, "search", "--sync", "--onlyvisible", "--name", "My Network").split()[0]
        if not wait_for(lambda: machine_status(self.lan, "pc3").get(desk, (b"", 0))[1] == 0x1004, 30):
            raise AssertionError(f"the server does not list {desk}'s console")
        self.lan.run("pc4", [tool("notes/notesend"), self.srv.addr, f"{desk};", "Hide and seek", "20"], timeout=60)
        if not wait_for(lambda: post_data(self.lan, desk), 10):
            raise AssertionError(f"{desk} stored no note")
        number = next(iter(post_data(self.lan, desk)))

        def state():
            return post_data(self.lan, desk)[number][0]["display_state"]

        def menu(*keys):
            # The window's "Ostrel" menu opens on its first item, "Yorewire".
            self.xdotool(desk, display, "windowfocus", "--sync", window)
            self.xdotool(desk, display, "key", "--delay", "200", "alt+o", *keys)

        menu(*["Down"] * 6, "Return")  # past "Notes to Front", "Hide All"
        if not wait_for(lambda: state() == NOTE_HIDDEN, 10):
            raise AssertionError(f"\"Hide All\" left the note stored as {state()}")
        menu(*["Down"] * 4, "Right", "Down", "Return")  # "Show", then the note's own item
        if not wait_for(lambda: state() == NOTE_SHOWN, 10):
            raise AssertionError(f"the note's Show item left it stored as {state()}")
        return (f"{desk}'s window opened at start, no tray there; its \"Ostrel\" menu hid note {number} "
                f"(\"Hide All\": stored hidden) and its item under \"Show\" brought it back (stored shown)")

    def console_query(self):
        """The console's query client on desk1 asks as the query sheet's OK
        does, with one package and every other field at its default."""
        package = self.only_on_pc1()
        out = self.lan.run(DESKS[0], [tool("inventory/querytool"), self.srv.addr, package], timeout=60).stdout
        lines = out.splitlines()
        # The desktops report this machine's own packages, as pc1 does.
        if not lines or lines[0] != f"found {len(lines) - 1}" or "Pc1" not in lines or "Pc2" in lines:
            raise AssertionError(f"the query client said {out!r}")
        return f"desk1 asked which machines have {package!r}; the result lists {', '.join(lines[1:])}"

    def console_licences(self):
        """The console's licence client on desk1 logs in, fetches the table
        and sets bash to 3 licences with an alert limit of 3."""
        settings = os.path.abspath(os.path.join(BUILD, "console", "ostrel-server.settings"))
        r = self.lan.run(DESKS[0], [tool("inventory/licencetool"), self.srv.addr, settings, "qorbe", "bash",
                                    "3", "3"], timeout=90)
        bash = [line for line in r.stdout.splitlines() if line.startswith("bash|")]
        stored = licence_records(read_bytes(os.path.join(self.srv.workdir, "swinfo"))[4:]).get("bash", ())
        if r.returncode != 0 or "modify ok" not in r.stdout or stored[2:4] != (3, 3):
            raise AssertionError(f"the licence client said {r.stdout!r} {r.stderr!r}")
        products = r.stdout.splitlines()[1]
        return (f"desk1 logged in, fetched the licence table ({products}: bash {bash[0]}) and changed bash to 3 "
                f"licences, alert limit 3 ({bash[-1]}); the server's store holds the change")

    def desktop_ends(self):
        desk = DESKS[-1]
        before = len(udp_heard(self.polls.stdout()))
        if self.consoles[desk].stop(signal.SIGTERM, grace=10) != 0:
            raise AssertionError("the console did not end cleanly")
        # It has ended: what it sent is on its way, and nothing comes after.
        wait_for(lambda: (0x1017, self.lan.host(desk).addr) in udp_heard(self.polls.stdout())[before:], 5)
        downs = [h for h in udp_heard(self.polls.stdout())[before:] if h == (0x1017, self.lan.host(desk).addr)]
        state = wait_for(lambda: machine_status(self.lan, "pc3").get(desk, (b"", 0))[1] == 0x4001, 10)
        if len(downs) != 1 or not state:
            raise AssertionError(f"{len(downs)} CLIENT_DOWN heard; listed as up without console: {bool(state)}")
        return f"SIGTERM: the console on {desk} broadcast CLIENT_DOWN once; the server lists {desk} as up, no console"

    def exit(self):
        self.server.kill(signal.SIGTERM)
        self.server.wait(10)
        wait_for(lambda: f"3003 {self.srv.addr}" in self.listener.stdout(), 5)
        downs = [line for line in self.listener.stdout().splitlines() if line.startswith("3003 ")]
        if len(downs) != 1:
            raise AssertionError(f"pc3 heard {len(downs)} SERVER_DOWN")
        return "SIGTERM: the server broadcast SERVER_DOWN once and ended"

    def steps(self, stay):
        yield "Start the server; it searches for another server, reads server.conf, opens its logs", self.start
        yield "A host on the LAN hears the server's announcement", self.heard_up
        yield "A host asks the server for its version", self.version
        yield "A second server on the same network refuses to start", self.second_server
        yield "The consoles upload their machine reports", self.uploads
        yield "A host asks for the machines and their states", self.status
        yield "A host fetches one machine's report", self.info
        yield "A host queries the database for a package", self.query
        yield "The licence check raises an alert note", self.alert
        yield "A host logs in as administrator and reads the licence table", self.licences
        yield "A program posts a note through Driftcard", self.driftcard
        yield "A console sends a note and gets its delivery report", self.message
        yield "A program fetches today's history item through Ywire", self.history
        yield "Two desktops start the Ostrel console", self.desktops
        yield "The consoles find the server and upload their own reports", self.desktops_found
        yield "The server lists both consoles as running", self.desktops_running
        yield "A console shows today's history item at start-up", self.history_window
        yield "Driftcard posts a note to a desktop's console, which keeps it and opens it in a note window", \
            self.desktop_gets_driftcard_note
        yield "A note store sends a note through the relay to a desktop; the report comes back", \
            self.desktop_gets_relayed_note
        yield "A note window sends a note; its caption shows the delivery report", self.note_window_sends
        yield "A user opens the network window, which lists the machines", self.network_window
        yield "On a desktop without a tray, a hidden note comes back through the window's menu", \
            self.desktop_without_tray
        yield "A console queries the inventory and shows the machine found", self.console_query
        yield "The administrator changes a licence from a console", self.console_licences
        yield "A console ends and says so", self.desktop_ends
        if not stay:
            yield "The operator ends the server", self.exit
        yield "A remote-install job reaches a console where remote install is off", self.remote_install


def stop_on_signal(signum, frame):
    """SIGTERM and SIGHUP end the tour as Ctrl-C does, so the LAN is removed."""
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_IGN)  # the removal itself is not cut short
    raise KeyboardInterrupt


def print_how_to_enter(lan):
    build = os.path.abspath(BUILD)
    path = ":".join(os.path.join(build, d) for d in PROGRAM_DIRS)
    print("\nThe LAN stays up until Ctrl-C, SIGTERM or SIGHUP. Enter a host with:")
    for h in lan.hosts.values():
        print(f"  ip netns exec {h.ns} unshare --uts sh -c "
              f"'hostname {h.name}; cd {h.workdir}; PATH={path}:$PATH exec bash'    # {h.name} {h.addr}")
    print(f"Inside, ostrel-server, ostrel-probe and ostrel are on the PATH; the libraries are "
          f"{os.path.join(build, 'driftcard', 'libdriftcard.so')} and {os.path.join(build, 'ywire', 'libywire.so')},"
          f" the LAN's peers {os.path.join(os.path.dirname(os.path.abspath(__file__)), 'peer.py')}.")
    print(f"The server's logs are in {os.path.join(lan.host('srv').workdir, 'log')}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stay", action="store_true", help="keep the LAN up after the tour")
    parser.add_argument("--keep", action="store_true", help="keep the hosts' folders once the LAN is removed")
    parser.add_argument("--targets", action="store_true", help="print the build targets the tour runs, and stop")
    args = parser.parse_args()
    if args.targets:
        print(" ".join(TARGETS))
        return
    if not available():
        print("run-lan needs root (network namespaces), iproute2 and unshare", file=sys.stderr)
        sys.exit(77)  # as a LAN test that cannot run here: skipped
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, stop_on_signal)
    results = []
    try:
        with Lan(HOSTS, keep=args.keep) as lan:
            tour = Tour(lan)
            results = [step(title, action) for title, action in tour.steps(args.stay)]
            print(f"\n{results.count(True)} of {len(results)} steps worked.", flush=True)
            if args.stay:
                print_how_to_enter(lan)
                sys.stdout.flush()
                signal.pause()
    except KeyboardInterrupt:
        print("\nThe LAN is removed.")
        if not args.stay:
            sys.exit(130)
    if not results or not all(results):
        sys.exit(1)


if __name__ == "__main__":
    main()
