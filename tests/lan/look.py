"""Looking at the console's windows as a user would, by hand, not in CI: a
server and two real consoles on the virtual LAN, one of them on a screen of
its own (Xvfb) under a window manager, with or without a tray. The screen
side is walked through with xdotool (notes arriving, a new note, toolbar
switching, the dialogs of the window and of a note, the note's toolbar at
200 pixels, putting the window away) and each step leaves a screenshot and
the window manager's stacking order (bottom to top, with the windows'
states) in the output folder, to be looked at afterwards, with what the
window manager was told of the window in front (its type and size hints)
and what it allows there (_NET_WM_ALLOWED_ACTIONS: a dialog it may not
resize has no MAXIMIZE).

    sudo OSTREL_BUILD_DIR=build/test OSTREL_TOOLS_DIR=build/test \\
        python3 tests/lan/look.py --display :71 --wm openbox --tray --out /tmp/look

Window managers: openbox, icewm (its own taskbar and tray; --no-tray hides
the taskbar), xfwm4 (run in a D-Bus session of its own), metacity. The X
server and the window manager run in this machine's namespace and hold no
network socket (-nolisten tcp); the programs of the LAN reach the screen
through its file-system socket.
"""

import argparse
import os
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


# The owner of _NET_SYSTEM_TRAY_S0, asked through xdotool-free Xlib by
# the python3-xlib-free way: xprop cannot read a selection's owner, so a
# tiny ctypes call does.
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
        wm_env = dict(self.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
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
            init, overlay = os.path.join(home, "fluxbox-init"), os.path.join(home, "fluxbox-overlay")
            with open(overlay, "w") as f:
                f.write("background: none\n")  # no wallpaper, no fbsetbg complaining of none
            with open(init, "w") as f:
                f.write(f"session.styleOverlay: {overlay}\n")
                f.write("session.screen0.toolbar.visible: %s\n" % ("true" if self.tray else "false"))
                f.write("session.screen0.toolbar.placement: BottomCenter\n")
                f.write("session.screen0.toolbar.tools: iconbar, systemtray, clock\n")
            self.start(["fluxbox", "-rc", init], env=wm_env)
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

    def stacking(self):
        out = self.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
        ids = out.split("#", 1)[1].replace(",", " ").split() if "#" in out else []
        lines = []
        for w in ids:
            name = self.x("xprop", "-id", w, "_NET_WM_NAME").split("=", 1)[-1].strip()
            state = self.x("xprop", "-id", w, "_NET_WM_STATE").split("=", 1)[-1].strip()
            state = state.replace("_NET_WM_STATE_", "") if "not found" not in state else ""
            kind = self.x("xprop", "-id", w, "_NET_WM_WINDOW_TYPE").split("=", 1)[-1].split(",")[0].strip()
            kind = kind.replace("_NET_WM_WINDOW_TYPE_", "")
            geometry = self.x("xdotool", "getwindowgeometry", w).replace("\n", " ")
            lines.append(f"{w} {name} [{kind}] [{state}] {geometry.split('Position:')[-1].strip()}")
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
        # The console's icon: a small window in the tray host's strip at the
        # bottom right of the screen.
        for w in self.screen.xdo("search", "--onlyvisible", "--name", "").split():
            g = self.screen.x("xdotool", "getwindowgeometry", w)
            try:
                pos = g.split("Position:")[1].split()[0]
                size = g.split("Geometry:")[1].split()[0]
            except IndexError:
                continue
            x, y = (int(v) for v in pos.split(","))
            w_, h_ = (int(v) for v in size.split("x"))
            if 14 <= w_ <= 32 and 14 <= h_ <= 32 and y > 740 and x > 1000:
                return [str(x + w_ // 2), str(y + h_ // 2)]
        raise RuntimeError("no tray icon found")


def send_note(lan, server, text):
    notesend = os.path.join(os.environ.get("OSTREL_TOOLS_DIR", "build/test"), "tests", "console", "notes", "notesend")
    r = lan.run("pc3", [os.path.abspath(notesend), server, f"{DESK};", text, "20"], timeout=60)
    print(f"notesend: {r.stdout.strip()} {r.stderr.strip()}", flush=True)


def walk(lan, screen, out, tray):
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
    w.shot("started")
    send_note(lan, lan.host("srv").addr, "A note from pc2, not on top")
    send_note(lan, lan.host("srv").addr, "Another note from pc2")
    wait_for(lambda: len(screen.windows("^Note$")) >= 2, 15)
    w.shot("two-notes-arrived")
    w.click_in(main, 30, 75)  # the toolbar's "New Note"
    w.shot("new-note-from-toolbar")
    # Where the window manager put them, then dragged aside as a user would,
    # off the toolbar that the walk goes on clicking, over the window.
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
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "import", "xprop", args.wm):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing")
    os.makedirs(args.out, exist_ok=True)
    screen = Screen(args.display, args.wm, args.tray, args.out)
    screen.up()
    try:
        with Lan(ORDER) as lan:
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
