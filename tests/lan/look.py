"""Looking at the console's windows as a user would, by hand, not in CI: a
server and two real consoles on the virtual LAN, one of them on a screen of
its own (Xvfb) under a window manager, with or without a tray. The screen
side is walked through with xdotool (notes arriving, a new note, toolbar
switching, the dialogs of the window and of a note, the note's toolbar at
200 pixels, putting the window away) and each step leaves a screenshot and
the stacking order as the X tree has it (bottom to top, with the windows'
states, transient hints and places, and who has the keyboard) in the output
folder, to be looked at afterwards, with what the window manager was told
of the window in front (its type and size hints) and what it allows there
(_NET_WM_ALLOWED_ACTIONS: a dialog it may not resize has no MAXIMIZE).
With --checks it walks instead through what every window manager must do
with the console's windows and says PASS or FAIL for each (checks.txt).

    sudo OSTREL_BUILD_DIR=build/test OSTREL_TOOLS_DIR=build/test \\
        python3 tests/lan/look.py --display :71 --wm openbox --tray --out /tmp/look

Window managers, each with its own tray and without: openbox (trayer),
icewm (its taskbar; --no-tray hides it), xfwm4 (xfce4-panel, both in a
D-Bus session of their own), fluxbox (its toolbar; --no-tray hides it,
which leaves its tray owned by a window nobody sees), i3 (i3bar; none
without a tray), metacity (trayer). The X server and the window manager run
in this machine's namespace and hold no network socket (-nolisten tcp); the
programs of the LAN reach the screen through its file-system socket.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import time

from lantest import (Lan, console_binary, console_env, console_file, machine_status, program, start_real_console,
                     start_server, wait_for)

DESK = "desk"
# pc2 runs the second console (offscreen); pc3 sends notes through the
# relay with the console's note store, as pc2's Send would.
ORDER = ["srv", DESK, "pc2", "pc3"]


# The owner of the tray's selection: xprop cannot read a selection's owner,
# so Xlib is asked through ctypes.
TRAY_OWNER = """
import ctypes, ctypes.util
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = x.XOpenDisplay(None)
print(hex(x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0))))
"""


def write_xfce_panel(config_home):
    """One panel along the bottom with its task list, the tray and a clock."""
    folder = os.path.join(config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(folder, exist_ok=True)
    plugins = ["tasklist", "separator", "systray", "clock"]
    with open(os.path.join(folder, "xfce4-panel.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<channel name="xfce4-panel" version="1.0">\n'
                ' <property name="configver" type="int" value="2"/>\n'
                ' <property name="panels" type="array">\n  <value type="int" value="1"/>\n'
                '  <property name="panel-1" type="empty">\n'
                '   <property name="position" type="string" value="p=10;x=0;y=0"/>\n'
                '   <property name="length" type="uint" value="100"/>\n'
                '   <property name="position-locked" type="bool" value="true"/>\n'
                '   <property name="size" type="uint" value="26"/>\n'
                '   <property name="plugin-ids" type="array">\n')
        for i in range(len(plugins)):
            f.write(f'    <value type="int" value="{i + 1}"/>\n')
        f.write('   </property>\n  </property>\n </property>\n <property name="plugins" type="empty">\n')
        for i, name in enumerate(plugins):
            extra = '<property name="expand" type="bool" value="true"/>' if name == "separator" else ""
            f.write(f'  <property name="plugin-{i + 1}" type="string" value="{name}">{extra}</property>\n')
        f.write(' </property>\n</channel>\n')


class Screen:
    """The X server, the window manager and the tray host, outside the LAN."""

    def __init__(self, display, wm, tray, workdir):
        self.display, self.wm, self.tray, self.workdir = display, wm, tray, workdir
        self.procs = []
        self.env = dict(os.environ, DISPLAY=display)

    def start(self, argv, env=None):
        log = open(os.path.join(self.workdir, os.path.basename(argv[0]) + ".log"), "w")
        self.procs.append(subprocess.Popen(argv, env=env or self.env, stdout=log, stderr=subprocess.STDOUT))

    def up(self):
        number = self.display.lstrip(":")
        self.start(["Xvfb", self.display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"])
        if not wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{number}"), 10):
            raise RuntimeError("the screen did not start")
        home = os.path.join(self.workdir, "wm-home")
        os.makedirs(home, exist_ok=True)
        # The window manager's and the panel's settings are their own, in a
        # home of theirs, never the user's.
        # No accessibility bus: xfce4-panel would start one that outlives it.
        wm_env = dict(self.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), NO_AT_BRIDGE="1")
        if self.wm == "icewm":
            prefs = os.path.join(self.workdir, "icewm")
            os.makedirs(prefs, exist_ok=True)
            with open(os.path.join(prefs, "preferences"), "w") as f:
                f.write("ShowTaskBar=%d\n" % (1 if self.tray else 0))
            self.start(["icewm"], env=dict(wm_env, ICEWM_PRIVCFG=prefs))
        elif self.wm == "xfwm4":
            # One D-Bus session for the window manager and its panel (the
            # panel's settings daemon is reached through it).
            script = "xfwm4 --compositor=off & sleep 1; %s wait" % ("xfce4-panel & " if self.tray else "")
            if self.tray:
                write_xfce_panel(wm_env["XDG_CONFIG_HOME"])
            self.start(["dbus-run-session", "--", "sh", "-c", script], env=wm_env)
        elif self.wm == "fluxbox":
            # Without a tray its toolbar is hidden: the toolbar's tray then
            # still owns the tray's selection through a window nobody sees.
            # The settings are the user's own file, which fluxbox leaves as
            # it is (one named with -rc it may replace by its defaults).
            folder = os.path.join(home, ".fluxbox")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "overlay"), "w") as f:
                f.write("background: none\n")  # no wallpaper, no fbsetbg complaining of none
            with open(os.path.join(folder, "init"), "w") as f:
                f.write("session.configVersion: 13\n"
                        "session.styleFile: /usr/share/fluxbox/styles/Squared_for_Debian\n"
                        f"session.styleOverlay: {folder}/overlay\n"
                        "session.screen0.toolbar.visible: %s\n"
                        "session.screen0.toolbar.placement: BottomCenter\n"
                        "session.screen0.toolbar.tools: iconbar, systemtray, clock\n" % ("true" if self.tray else "false"))
            self.start(["fluxbox"], env=wm_env)
        elif self.wm == "i3":
            config = os.path.join(home, "i3-config")
            with open(config, "w") as f:
                f.write("# i3 config file (v4)\nfont pango:monospace 8\n")
                if self.tray:
                    f.write("bar {\n  position bottom\n  tray_output screen\n}\n")
            self.start(["i3", "-c", config], env=wm_env)
        else:
            self.start([self.wm], env=wm_env)
        wait_for(lambda: b"_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.x("xprop", "-root").encode(), 10)
        if self.tray and self.wm in ("openbox", "metacity"):
            self.start(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24",
                        "--SetDockType", "true", "--transparent", "false"])
        if self.tray:
            wait_for(lambda: "window id" in self.x("xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK") and
                     self.tray_owner() != "0x0", 10)
        time.sleep(1)

    def tray_owner(self):
        """The window that owns the tray's selection (0x0: none)."""
        out = subprocess.run(["python3", "-c", TRAY_OWNER], env=self.env, capture_output=True, text=True,
                             timeout=10).stdout.strip()
        return out or "0x0"

    def down(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()

    def x(self, *argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=30).stdout

    def xdo(self, *args):
        return self.x("xdotool", *args)

    def windows(self, name):
        return self.xdo("search", "--onlyvisible", "--name", name).split()

    def clients_bottom_up(self):
        """The managed windows that can be seen, bottom to top, as the X
        tree stacks their frames (xwininfo lists a window's children top
        first); _NET_CLIENT_LIST_STACKING is not kept in order everywhere
        (fluxbox)."""
        listed = self.x("xprop", "-root", "_NET_CLIENT_LIST").split("#", 1)[-1].replace(",", " ").split()
        clients = {int(w, 16) for w in listed if w.startswith("0x")}
        frames = []  # (frame, client), top first
        frame = None
        for line in self.x("xwininfo", "-root", "-tree").splitlines():
            m = re.match(r"^(\s+)(0x[0-9a-f]+) ", line)
            if not m:
                continue
            wid = int(m.group(2), 16)
            if len(m.group(1)) == 5:
                frame = wid
            if wid in clients and frame is not None and (not frames or frames[-1][0] != frame):
                frames.append((frame, wid))
        return [hex(w) for _, w in reversed(frames) if self.viewable(hex(w))]

    def viewable(self, w):
        return "IsViewable" in self.x("xwininfo", "-id", w)

    def rect(self, w):
        """The window's place on the screen: (x, y, width, height)."""
        info = self.x("xwininfo", "-id", w)
        get = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        return (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height"))

    def work_area(self):
        out = self.x("xprop", "-root", "_NET_WORKAREA")
        values = [int(v) for v in out.split("=", 1)[-1].replace(",", " ").split()[:4]] if "=" in out else []
        return tuple(values) if len(values) == 4 else (0, 0, 1280, 800)

    def name(self, w):
        return self.x("xprop", "-id", w, "_NET_WM_NAME").split("=", 1)[-1].strip().strip('"')

    def state(self, w):
        out = self.x("xprop", "-id", w, "_NET_WM_STATE")
        return out.split("=", 1)[-1].strip().replace("_NET_WM_STATE_", "") if "=" in out else ""

    def focus(self):
        """The window that has the keyboard: the window manager's active
        window and the X focus when they agree, else both."""
        out = self.x("xprop", "-root", "_NET_ACTIVE_WINDOW")
        active = hex(int(out.split("#")[1].split(",")[0], 16)) if "#" in out else "0x0"
        focus = self.xdo("getwindowfocus").strip()
        focus = hex(int(focus)) if focus.isdigit() else "0x0"
        return focus if active in (focus, "0x0") else f"{active} (X focus {focus})"

    def stacking(self):
        lines = []
        for w in self.clients_bottom_up():
            kind = self.x("xprop", "-id", w, "_NET_WM_WINDOW_TYPE").split("=", 1)[-1].split(",")[0].strip()
            kind = kind.replace("_NET_WM_WINDOW_TYPE_", "")
            tr = self.x("xprop", "-id", w, "WM_TRANSIENT_FOR")
            tr = tr.split("#")[-1].strip() if "#" in tr else "-"
            lines.append(f"{w} {self.name(w)} [{kind}] [{self.state(w)}] transient for {tr} at {self.rect(w)}")
        lines.append(f"keyboard: {self.focus()}")
        return "\n".join(lines)


class Walk:
    def __init__(self, lan, screen, out, tray):
        self.lan, self.screen, self.out, self.tray = lan, screen, out, tray
        self.n = 0

    def shot(self, name, settle=1.0):
        time.sleep(settle)
        self.n += 1
        base = os.path.join(self.out, f"{self.n:02d}-{name}")
        self.screen.x("import", "-display", self.screen.display, "-window", "root", base + ".png")
        with open(base + ".txt", "w") as f:
            f.write(self.screen.stacking() + "\n")
            front = self.screen.xdo("getactivewindow").strip()
            if front:
                f.write("\nin front:\n" + self.screen.x("xprop", "-id", front, "WM_NAME", "_NET_WM_WINDOW_TYPE",
                                                       "WM_TRANSIENT_FOR", "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS",
                                                       "_NET_WM_ALLOWED_ACTIONS"))
        print(f"{base}.png", flush=True)

    def key(self, *keys):
        self.screen.xdo("key", "--delay", "150", *keys)

    def main_window(self):
        found = self.screen.windows("My Network") or self.screen.windows("^Ostrel")
        return found[0] if found else None

    def click_in(self, window, x, y, button="1"):
        self.screen.xdo("mousemove", "--window", window, str(x), str(y), "click", button)

    def note_menu(self, note, *keys):
        """A note's menu, opened by a right click on its body and driven by
        the keyboard (its items' mnemonics, or Down from no item chosen)."""
        self.click_in(note, 100, 100, "3")
        time.sleep(0.6)
        self.key(*keys)

    def tray_menu(self, *keys):
        """The tray menu's items by the keyboard: the window's "Ostrel" menu
        without a tray, the tray icon's menu with one."""
        if not self.tray:
            self.screen.xdo("windowactivate", "--sync", self.main_window())
            self.key("alt+o", *keys)
            return
        # The tray's menu opens with no item chosen yet: one more step down.
        icon = self.tray_icon()
        self.screen.xdo("mousemove", *icon, "click", "3")
        time.sleep(0.5)
        self.key("Down", *keys)

    def tray_icon(self):
        # The console's icon: a small window of the console's in the tray
        # host's strip at the bottom of the screen (xwininfo's absolute
        # place: xdotool's is off for windows embedded in i3bar).
        for w in self.screen.xdo("search", "--onlyvisible", "--class", "ostrel").split():
            x, y, width, height = self.screen.rect(hex(int(w)))
            if 14 <= width <= 32 and 14 <= height <= 32 and y > 740:
                return [str(x + width // 2), str(y + height // 2)]
        raise RuntimeError("no tray icon found")


def send_note(lan, server, text):
    notesend = os.path.join(os.environ.get("OSTREL_TOOLS_DIR", "build/test"), "tests", "console", "notes", "notesend")
    r = lan.run("pc3", [os.path.abspath(notesend), server, f"{DESK};", text, "20"], timeout=60)
    print(f"notesend: {r.stdout.strip()} {r.stderr.strip()}", flush=True)


def start_desk(lan, screen, out, tray):
    """The server, the second console and the console on the screen, its
    main window up (through the tray's "My Network" with a tray)."""
    server = start_server(lan)
    start_real_console(lan, "pc2")
    env = dict(console_env(lan, DESK), DISPLAY=screen.display, QT_QPA_PLATFORM="xcb")
    # New notes do not stay on top; one received note is put on top below.
    ini = os.path.join(env["XDG_CONFIG_HOME"], "Varnok", "Ostrel.ini")
    os.makedirs(os.path.dirname(ini), exist_ok=True)
    with open(ini, "w") as f:
        f.write("[Default]\nStayOnTop=0\nDisplayYorewire=0\n")
    lan.start(DESK, [console_binary()], env=env, tag="ostrel")
    w = Walk(lan, screen, out, tray)
    if tray:
        # In the tray at start: its network window comes up as the tray
        # menu's "My Network" brings it (ostrel-show does the same).
        def shown():
            r = lan.run(DESK, [program("console/ostrel-show")], env=env, timeout=30)
            print(f"ostrel-show: {r.returncode} {r.stdout.strip()} {r.stderr.strip()}", flush=True)
            return wait_for(lambda: w.main_window(), 3)
        wait_for(shown, 30, step=1)
    if not wait_for(lambda: w.main_window(), 20):
        raise RuntimeError("the console's window did not show:\n" + lan.report())
    main = w.main_window()
    def listed():
        try:
            return machine_status(lan, "pc3").get(DESK, (b"", 0))[1] == 0x1004
        except (OSError, ValueError, struct.error):  # a reply cut short: ask again
            return False
    wait_for(listed, 30, step=1)
    return w, main


def walk(lan, screen, out, tray):
    w, main = start_desk(lan, screen, out, tray)
    w.shot("started")
    send_note(lan, lan.host("srv").addr, "A note from pc2, not on top")
    send_note(lan, lan.host("srv").addr, "Another note from pc2")
    wait_for(lambda: len(screen.windows("^Note$")) >= 2, 15)
    w.shot("two-notes-arrived")
    w.click_in(main, 30, 75)  # the toolbar's "New Note"
    w.shot("new-note-from-toolbar")
    # Where the console put them, then dragged aside as a user would, over
    # the window.
    notes = screen.windows("^Note$")
    for note, (x, y) in zip(notes, [(560, 300), (760, 380), (960, 460)]):
        screen.xdo("windowmove", note, str(x), str(y))
    w.shot("notes-dragged-aside")
    # The first received note stays on top (its menu's second item).
    w.note_menu(notes[0], "p")  # "Stay on To&p"
    w.shot("a-note-put-on-top")
    w.click_in(main, 160, 75)  # "Licence": the login
    w.shot("login")
    w.key("q", "o", "r", "b", "e", "Return")
    w.shot("licence-window")
    walk_licence_dialogs(w, main)
    w.click_in(main, 90, 75)  # "Sys Info": back to the network window
    w.shot("network-window-again")
    w.click_in(main, 160, 75)  # and to the licence window
    w.shot("licence-window-again")
    w.click_in(main, 90, 75)
    w.click_in(main, 600, 700)  # a click on the window itself
    w.shot("window-clicked")
    screen.xdo("windowactivate", "--sync", main)
    w.key("alt+h", "a")
    w.shot("about")
    w.key("Escape")
    w.key("alt+q", "q")
    w.shot("query-sheet")
    # Minimised as its title bar's button would (where the window manager
    # allows it), then brought back.
    sheet = screen.xdo("getactivewindow").strip()
    screen.xdo("windowminimize", sheet)
    w.shot("query-sheet-minimised")
    screen.xdo("windowactivate", sheet)
    w.shot("query-sheet-back")
    w.key("ctrl+shift+Tab")  # its last page, the longest texts
    w.shot("query-sheet-software")
    w.key("Return")  # OK: every machine, "*" everywhere
    w.shot("query-result", settle=3)
    w.key("alt+e")  # the result's Export
    w.shot("export-options")
    w.key("Escape")
    time.sleep(0.5)
    w.key("Escape")
    time.sleep(0.5)
    w.key("Escape")
    w.tray_menu(*["Down"] * 6, "Return")  # Preferences
    w.shot("preferences")
    for page in ("options", "yorewire"):  # every page in the sheet's one size
        w.key("ctrl+Tab")
        w.shot("preferences-" + page)
    w.key("Escape")
    w.tray_menu(*["Down"] * 7, "Return")  # My System
    w.shot("my-system", settle=4)
    found = screen.windows("System Information")
    if found:
        screen.xdo("windowsize", found[0], "900", "600")
        w.shot("my-system-larger")
    w.key("Escape")
    w.tray_menu(*["Down"] * 3, "Return")  # New Note
    w.shot("second-new-note")
    fresh = [n for n in screen.windows("^Note$") if n not in notes]
    newest = fresh[-1] if fresh else notes[-1]
    screen.xdo("windowmove", newest, "300", "420")
    return w, main, newest


def hexid(w):
    return hex(int(w, 0)) if w else ""


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


class Checks:
    """What the issue of the third desktop pass asks of every window
    manager, read from the X tree: each check says PASS or FAIL with what
    it saw, and leaves a screenshot."""

    # The main window's menu bar and toolbar, below its client area's top.
    MENUS_HEIGHT = 80

    def __init__(self, w, main):
        self.w, self.s, self.main = w, w.screen, hexid(main)
        self.lines = []

    # What a tiling window manager does by design: i3 keeps floating
    # windows (notes, dialogs) above tiled ones and knows no "on top".
    BY_DESIGN = {"i3": ("a note put on top says so", "an xterm with the keyboard stands above the open About")}

    def check(self, name, ok, detail=""):
        verdict = "PASS " if ok else ("I3'S " if name in self.BY_DESIGN.get(self.s.wm, ()) else "FAIL ")
        line = verdict + name + (f" ({detail})" if detail else "")
        self.lines.append(line)
        print(line, flush=True)
        self.w.shot(re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")[:60], settle=0.3)

    def notes(self):
        return [hexid(n) for n in self.s.windows("^Note$")]

    def named(self, pattern):
        found = self.s.windows(pattern)
        return hexid(found[-1]) if found else ""

    def wait_keyboard(self, window, seconds=3):
        return wait_for(lambda: self.s.focus() == window, seconds)

    def new_note(self, how):
        before = set(self.notes())
        if how == "toolbar":
            self.s.xdo("windowactivate", "--sync", self.main)
            self.w.click_in(self.main, 30, 75)
        elif self.w.tray:
            # The tray icon's double click, its default command; its menu
            # gets no keyboard under i3 and fluxbox.
            self.s.xdo("mousemove", *self.w.tray_icon(), "click", "--repeat", "2", "--delay", "80", "1")
        else:
            self.w.tray_menu(*["Down"] * 3, "Return")
        wait_for(lambda: set(self.notes()) - before, 10)
        fresh = list(set(self.notes()) - before)
        return fresh[0] if fresh else ""

    def note_item(self, note, row):
        """The n-th item of a note's menu (0: Send To, 1: Settings, 2: Stay
        on Top), by the mouse: the menu opens at the pointer."""
        self.w.click_in(note, 60, 60, "3")
        time.sleep(0.7)
        at = dict(re.findall(r"(\w+)=(\d+)", self.s.xdo("getmouselocation", "--shell")))
        self.s.xdo("mousemove", str(int(at["X"]) + 60), str(int(at["Y"]) + 14 + 24 * row), "click", "1")
        time.sleep(0.8)

    def above(self, upper, lower):
        order = self.s.clients_bottom_up()
        return upper in order and lower in order and order.index(upper) > order.index(lower)

    def run(self):
        s, main = self.s, self.main
        area = s.work_area()
        # 1. A new note, from the menu and from the toolbar: placed by the
        # console, with the keyboard.
        for how in ("tray" if self.w.tray else "menu", "toolbar"):
            note = self.new_note(how)
            self.check(f"a new note from the {how} has the keyboard", bool(note) and self.wait_keyboard(note),
                       f"note {note}, keyboard {s.focus()}")
            if not note:
                return self.save()
            s.xdo("type", "--delay", "40", "hello note")
            r = s.rect(note)
            inside = area[0] <= r[0] and area[1] <= r[1] and r[0] + r[2] <= area[0] + area[2] and \
                r[1] + r[3] <= area[1] + area[3]
            self.check(f"the note from the {how} lies inside the work area", inside, f"{r} in {area}")
            m = s.rect(main)
            menus = (m[0], m[1], m[2], self.MENUS_HEIGHT)
            self.check(f"the note from the {how} covers none of the main window's menus", not overlap(r, menus),
                       f"{r}, menus {menus}")
        # 2. Under no note that stays on top.
        top_note = [n for n in s.clients_bottom_up() if n in self.notes()][-1]  # the one a click reaches
        self.note_item(top_note, 2)
        self.check("a note put on top says so", "ABOVE" in s.state(top_note), s.state(top_note))
        note = self.new_note("tray" if self.w.tray else "menu")
        self.check("a new note is under no note that stays on top", not overlap(s.rect(note), s.rect(top_note)),
                   f"{s.rect(note)} and {s.rect(top_note)}")
        # 3. Notes above the main window after a click on it.
        s.xdo("windowactivate", "--sync", main)
        self.w.click_in(main, 900, 600)
        time.sleep(0.8)
        below = [n for n in self.notes() if not self.above(n, main)]
        self.check("after a click on the main window every note stands above it", not below, f"below: {below}")
        # 4. The keyboard back where it was after a dialog.
        self.note_item(note, 0)
        send_to = self.named("^Send To")
        self.check("Send To opens above every note with the keyboard",
                   bool(send_to) and self.wait_keyboard(send_to) and
                   all(self.above(send_to, n) for n in self.notes()), f"keyboard {s.focus()}")
        width = s.rect(send_to)[2]
        self.w.click_in(send_to, width - 22, 22)
        picker = ""
        if wait_for(lambda: self.named("^Active PC"), 5):
            picker = self.named("^Active PC")
        self.w.key("Escape")
        self.check("the PC picker closed gives the keyboard back to Send To", self.wait_keyboard(send_to),
                   f"picker {picker}, keyboard {s.focus()}")
        self.w.key("Escape")
        self.check("Send To closed gives the keyboard back to its note", self.wait_keyboard(note),
                   f"keyboard {s.focus()}")
        self.note_item(note, 1)
        settings = self.named("^Settings")
        self.check("a note's Settings opens above every note, those on top too",
                   bool(settings) and all(self.above(settings, n) for n in self.notes()))
        self.w.key("Escape")
        self.check("Settings closed gives the keyboard back to its note", self.wait_keyboard(note),
                   f"keyboard {s.focus()}")
        time.sleep(1)  # a user's pace
        s.xdo("windowactivate", "--sync", main)
        self.w.key("alt+q", "q")
        sheet = ""
        if wait_for(lambda: self.named("^Query"), 5):
            sheet = self.named("^Query")
        self.w.key("Return")
        result = ""
        if wait_for(lambda: self.named("^Query Result|^Result"), 10):
            result = self.named("^Query Result|^Result")
        self.w.key("Escape")
        self.check("the query result closed gives the keyboard back to the query sheet",
                   bool(sheet) and self.wait_keyboard(sheet), f"sheet {sheet}, result {result}, keyboard {s.focus()}")
        self.w.key("Escape")
        time.sleep(0.5)
        # 5. Dialogs above no other program.
        term = subprocess.Popen(["xterm", "-geometry", "100x40+150+60"], env=s.env, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: s.xdo("search", "--onlyvisible", "--class", "xterm").split(), 10)
            xterm = hexid(s.xdo("search", "--onlyvisible", "--class", "xterm").split()[0])
            s.xdo("windowactivate", "--sync", main)
            self.w.key("alt+h", "a")
            about = ""
            if wait_for(lambda: self.named("^About"), 5):
                about = self.named("^About")
            self.check("About opens above every note", bool(about) and
                       all(self.above(about, n) for n in self.notes()))
            s.xdo("windowactivate", "--sync", xterm)
            time.sleep(1)
            self.check("an xterm with the keyboard stands above the open About", self.above(xterm, about),
                       f"keyboard {s.focus()}")
            s.xdo("windowactivate", "--sync", about)
            time.sleep(0.5)
            self.w.key("Escape")
            # 6. One command brings every shown note to the front.
            s.xdo("windowactivate", "--sync", xterm)
            time.sleep(0.5)
            if self.w.tray:
                self.s.xdo("mousemove", *self.w.tray_icon(), "click", "1")
            else:
                self.w.tray_menu(*["Down"] * 5, "Return")  # Notes to Front
            time.sleep(1)
            under = [n for n in self.notes() if not self.above(n, xterm)]
            self.check("the tray's click (or Notes to Front) brings every note above the xterm", not under,
                       f"under: {under}")
        finally:
            term.terminate()
        self.save()

    def save(self):
        with open(os.path.join(self.w.out, "checks.txt"), "w") as f:
            f.write("\n".join(self.lines) + "\n")


def walk_licence_dialogs(w, main):
    """The licence window's two dialogs, from the grid's first product (the
    window maximised in the main window, under the toolbar): a double click
    on its licences, then on its name."""
    for x, name in ((860, "modify-licence"), (100, "installed-on")):
        w.screen.xdo("mousemove", "--window", main, str(x), "112", "click", "--repeat", "2", "--delay", "80", "1")
        w.shot(name)
        w.key("Escape")


def walk_note_dialogs(w, screen, note):
    w.note_menu(note, "t")  # "Send &To..."
    w.shot("send-to")
    found = screen.windows("Send To")
    if found:
        width = int(screen.x("xdotool", "getwindowgeometry", found[0]).split("Geometry:")[1].split("x")[0])
        w.click_in(found[0], width - 22, 22)  # "+" beside To
        w.shot("picker")
        w.key("Escape")
        time.sleep(0.5)
        w.key("Escape")
    w.note_menu(note, "e")  # "S&ettings..."
    w.shot("note-settings")
    w.key("Escape")
    w.note_menu(note, "Down", "Down", "Down", "Down", "Return")  # "Show Tools"
    w.shot("note-toolbar")
    w.click_in(note, 187, 186)  # the toolbar's extension
    w.shot("note-toolbar-extension")
    w.key("Escape")
    w.tray_menu("Return")  # "Yorewire": the history window, on top
    w.shot("history-window", settle=4)
    w.note_menu(note, "t")  # Send To over the history window
    w.shot("send-to-over-the-history-window")
    w.key("Escape")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--display", required=True)
    parser.add_argument("--wm", default="openbox", choices=["openbox", "icewm", "xfwm4", "fluxbox", "i3", "metacity"])
    parser.add_argument("--tray", action=argparse.BooleanOptionalAction, default=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--checks", action="store_true",
                        help="check what the window manager makes of the console's windows, PASS or FAIL each")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "import", "xprop", args.wm):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing")
    os.makedirs(args.out, exist_ok=True)
    screen = Screen(args.display, args.wm, args.tray, args.out)
    screen.up()
    try:
        with Lan(ORDER) as lan:
            if args.checks:
                w, main_window = start_desk(lan, screen, args.out, args.tray)
                Checks(w, main_window).run()
                return
            w, main_window, note = walk(lan, screen, args.out, args.tray)
            walk_note_dialogs(w, screen, note)
            # Minimised by the window manager (its title bar's button), then
            # back; then put away by the window's own "Exit to Tray".
            screen.xdo("windowminimize", "--sync", main_window)
            w.shot("window-minimised-by-the-window-manager")
            screen.xdo("windowactivate", "--sync", main_window)
            w.shot("window-back")
            screen.xdo("windowactivate", "--sync", main_window)
            screen.xdo("windowfocus", "--sync", main_window)
            w.key("alt+a", "x")  # Exit to Tray: hidden, or minimised without a tray
            w.shot("window-put-away")
            with open(os.path.join(args.out, "lan.txt"), "w") as f:
                f.write(lan.report())
    finally:
        screen.down()


if __name__ == "__main__":
    main()
