"""The installation as an administrator gets it.

The build is installed into a scratch root under a prefix of its own; its
programs run from there with no ldconfig and no build tree, the console
starts without the history library and keeps a profile written by hand,
the server loads its tray front end when it is there and runs headless
without it, the service unit names the installed server, and what is
installed, and what each Debian package holds and needs, is what the
README's install table says; every program says the changelog's version
and has its manual page, the settings an administrator edits are conffiles
in /etc/ostrel that an upgrade from the packages that held them in
/usr/share keeps as edited, the suite's private libraries are out of the
loader's folders, and lintian, where it is installed, finds nothing to say
about the packages."""

import gzip
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = os.environ["OSTREL_BUILD_DIR"]
SOURCE = os.environ["OSTREL_SOURCE_DIR"]
LIBDIR = os.environ.get("OSTREL_LIBDIR", "lib")
HAVE_CONSOLE = os.environ.get("OSTREL_HAVE_CONSOLE") == "1"
VERSION = os.environ["OSTREL_VERSION"]
SETTINGS_DIR = "/etc/ostrel"
PREFIX = "/opt/ostrel"  # not the one the build was configured with
CONSOLE_PACKAGE = "ostrel"
QT_PACKAGES = (CONSOLE_PACKAGE, "ostrel-server-tray")
PACKAGING = os.path.join(SOURCE, "packaging")


def clean_env():
    """The environment of an administrator's shell: no library path of ours."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("LD_")}
    env.pop("QT_QPA_PLATFORM", None)
    return env


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=1500, **kw)


def readme_table():
    """The README's install table: {path under the prefix (or absolute): package}."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("| File") and "Package" in line)
    table = {}
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        for path in re.findall(r"`([^`]+)`", cells[0]):
            # The public libraries go to the build's library folder
            # (lib/x86_64-linux-gnu under /usr); the private ones stay in lib/ostrel.
            if re.fullmatch(r"lib/lib[^/]+", path):
                path = LIBDIR + path[3:]
            table[path] = cells[1]
    return table


def newest_release():
    """The changelog's newest entry: (upstream version, Debian revision)."""
    with open(os.path.join(PACKAGING, "changelog"), encoding="utf-8") as f:
        first = f.readline()
    found = re.match(r"ostrel \(([0-9.]+)-([^)]+)\) ", first)
    assert found, first
    return found.group(1), found.group(2)


def expected(table):
    """The table's files this build installs: the console's and the tray's only with Qt."""
    return {p: pkg for p, pkg in table.items() if HAVE_CONSOLE or pkg not in QT_PACKAGES}


def debian_files(package):
    """What every package holds for Debian beside the table's files."""
    files = {f"share/doc/{package}/{name}" for name in ("copyright", "changelog.Debian.gz", "NEWS.Debian.gz")}
    if os.path.exists(os.path.join(PACKAGING, "lintian", package)):
        files.add(f"share/lintian/overrides/{package}")
    return files


def in_own_network(argv):
    """argv in a network namespace of its own with only loopback up, so that
    nothing it broadcasts leaves it."""
    return ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", *argv]


def can_run_in_own_network():
    return os.geteuid() == 0 and shutil.which("unshare") and shutil.which("ip")


def run_until(argv, env, cwd, said, timeout=120):
    """Runs argv in a network of its own until said() says something, or the
    program ends, or the time is up; returns what said() last said, after
    ending the program as SIGTERM does."""
    proc = subprocess.Popen(in_own_network(argv), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + timeout
    try:
        while True:
            what = said()
            if what or proc.poll() is not None or time.monotonic() > deadline:
                return what
            time.sleep(0.05)
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def desktop_env(**extra):
    """An administrator's environment without a display of its own, for a
    program of the sanitized build that is ended from outside."""
    env = clean_env()
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update(OSTREL_BROADCAST_ADDR="127.255.255.255", ASAN_OPTIONS="detect_leaks=0", **extra)
    return env


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return ""


def listed(root, prefix):
    """Every file and link below root, as the table names them: under the prefix
    relative to it, elsewhere absolute; a library's fully versioned file as
    its soname, the name programs load it by."""
    found = set()
    for dirpath, _, files in os.walk(root):
        for name in files:
            full = os.path.join(dirpath, name)
            path = "/" + os.path.relpath(full, root)
            path = os.path.relpath(path, prefix) if path.startswith(prefix + "/") else path
            if not os.path.islink(full):
                path = re.sub(r"(\.so\.\d+)(\.\d+)+$", r"\1", path)
            found.add(path)
    return found


class Installation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="ostrel-install-")
        cls.root = os.path.join(cls.scratch, "root")
        env = dict(os.environ, DESTDIR=cls.root)
        done = run(["cmake", "--install", BUILD, "--prefix", PREFIX], env=env)
        if done.returncode != 0:
            raise AssertionError(done.stdout + done.stderr)
        cls.installed = cls.root + PREFIX

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def program(self, name):
        return os.path.join(self.installed, "bin", name)

    def assertVersion(self, name):
        done = run([self.program(name), "--version"], env=clean_env(), cwd=self.scratch)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, f"{name} {newest_release()[0]}\n")

    def test_the_server_runs_from_the_installation_alone(self):
        self.assertVersion("ostrel-server")
        # Its query library is the suite's own, out of the loader's folders:
        # the run path finds it there, and libdriftcard in the library folder.
        self.assertTrue(os.path.exists(os.path.join(self.installed, "lib/ostrel/libostrelquery.so.1")))
        dynamic = run(["readelf", "-d", self.program("ostrel-server")]).stdout
        paths = re.findall(r"\((?:RUNPATH|RPATH)\).*\[(.*)\]", dynamic)
        self.assertEqual(paths, [f"$ORIGIN/../{LIBDIR}:$ORIGIN/../lib/ostrel"])

    def test_the_programs_say_the_changelogs_version(self):
        self.assertEqual(VERSION, newest_release()[0])  # the build's own, from the same changelog
        for name in ("ostrel-server", *(("ostrel", "ostrel-probe") if HAVE_CONSOLE else ())):
            with self.subTest(program=name):
                self.assertVersion(name)

    def test_every_program_has_its_manual_page(self):
        bindir = os.path.join(self.installed, "bin")
        for name in sorted(os.listdir(bindir)):
            with self.subTest(program=name):
                pages = [os.path.join(self.installed, "share/man", f"man{s}", f"{name}.{s}.gz") for s in "18"]
                there = [p for p in pages if os.path.exists(p)]
                self.assertEqual(len(there), 1, pages)
                if shutil.which("man"):
                    shown = run(["man", "--warnings", "-l", there[0]], env=dict(clean_env(), MANWIDTH="80"))
                    self.assertEqual(shown.returncode, 0, shown.stderr)
                    self.assertEqual(shown.stderr, "")
                    self.assertIn(name, shown.stdout)

    def test_the_settings_are_in_the_settings_folder(self):
        names = {os.path.basename(p) for p, pkg in expected(readme_table()).items()
                 if p.startswith(SETTINGS_DIR + "/")}
        self.assertLessEqual({"ostrel-server.settings", "history.conf"}, names)
        # A second installation keeps what the administrator edited there.
        edited = os.path.join(self.root + SETTINGS_DIR, "ostrel-server.settings")
        with open(edited, "a") as f:
            f.write("# edited\n")
        again = run(["cmake", "--install", BUILD, "--prefix", PREFIX, "--component", "common"],
                    env=dict(os.environ, DESTDIR=self.root))
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertTrue(read_text(edited).endswith("# edited\n"))

    @unittest.skipUnless(HAVE_CONSOLE, "built without Qt: no console")
    def test_console_starts_without_the_history_library(self):
        self.assertVersion("ostrel")
        dynamic = run(["readelf", "-d", self.program("ostrel")]).stdout
        self.assertNotIn("libywire", dynamic)
        self.assertNotIn("libostrel_history", dynamic)
        put_back = self.moved_away(("libywire", "libostrel_history"))
        try:
            self.assertVersion("ostrel")
        finally:
            put_back()

    @unittest.skipUnless(HAVE_CONSOLE, "built without Qt: no console")
    def test_console_help_needs_no_display(self):
        env = desktop_env()
        helped = run([self.program("ostrel"), "--help"], env=env, cwd=self.scratch)
        self.assertEqual(helped.returncode, 0, helped.stderr)
        self.assertTrue(helped.stdout.startswith("usage: ostrel"), helped.stdout)
        refused = run([self.program("ostrel"), "--bogus"], env=env, cwd=self.scratch)
        self.assertEqual(refused.returncode, 2, refused.stderr)
        self.assertIn("usage: ostrel", refused.stderr)
        self.assertEqual(refused.stdout, "")

    def moved_away(self, prefixes):
        """Moves the installed libraries whose names start with one of the
        prefixes out of the installation; put back by the returned function."""
        libs = os.path.join(self.installed, LIBDIR)
        away = tempfile.mkdtemp(dir=self.scratch)
        moved = []
        for dirpath, _, files in os.walk(libs):
            for name in files:
                if name.startswith(prefixes):
                    moved.append((os.path.join(dirpath, name), os.path.join(away, name)))
        for there, aside in moved:
            shutil.move(there, aside)
        return lambda: [shutil.move(aside, there) for there, aside in moved]

    @unittest.skipUnless(can_run_in_own_network(), "needs root, unshare and ip for a network of its own")
    def test_server_loads_its_tray_front_end_only_where_it_is_there(self):
        cases = [  # the display named, whether the tray package is installed, why the server runs headless
            (None, True, "no display (DISPLAY and WAYLAND_DISPLAY are not set)"),
            (":0", False, "the tray front end (ostrel-server-tray) is not installed"),
        ]
        if HAVE_CONSOLE:
            # Loaded, it tries the display: the offscreen one has no notification area.
            cases.append((":0", True, "the desktop on :0 has no notification area"))
        for display, installed, reason in cases:
            with self.subTest(display=display, installed=installed):
                work = tempfile.mkdtemp(dir=self.scratch)
                env = desktop_env(QT_QPA_PLATFORM="offscreen", **({"DISPLAY": display} if display else {}))
                put_back = (lambda: None) if installed else self.moved_away("ostrel-server-tray")
                try:
                    log = os.path.join(work, "log", "server.log")
                    said = run_until([self.program("ostrel-server")], env, work,
                                     lambda: re.search(r"Running headless: (.*) - ", read_text(log)))
                finally:
                    put_back()
                self.assertTrue(said, read_text(os.path.join(work, "error.log")) + read_text(log))
                self.assertEqual(said.group(1), reason)

    @unittest.skipUnless(HAVE_CONSOLE, "built without Qt: no tray front end and no console")
    @unittest.skipUnless(can_run_in_own_network() and shutil.which("Xvfb") and shutil.which("dbus-launch"),
                         "needs root, unshare, ip, Xvfb and dbus-launch")
    def test_a_program_started_on_a_desktop_leaves_nothing_behind(self):
        # A desktop of its own (an X server on display :0 of a private socket
        # folder) and a process namespace of its own, whose processes are
        # listed once the program and the X server have ended. A server run
        # for another user than the desktop's, or a console started outside a
        # desktop session, has no session bus; the toolkit asking for one must
        # not have one started that outlives the program. Each waits until it
        # has asked the toolkit for the tray: the server's log says what it
        # found, the console writes its profile just after.
        script = r"""
            ip link set lo up
            mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
            Xvfb :0 -nolisten tcp -nolock >/dev/null 2>&1 &
            xvfb=$!
            i=0; while [ ! -S /tmp/.X11-unix/X0 ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done
            cd "$2"
            DISPLAY=:0 "$1" >/dev/null 2>&1 &
            program=$!
            i=0; while ! grep -qs -e "$4" "$3" && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done
            grep -s -e "$4" "$3" | head -n 1
            kill -TERM $program; wait $program
            kill -TERM $xvfb; wait $xvfb
            sleep 1
            ps -e -o pid=,args= > processes
            while read -r pid args; do
                [ "$pid" = 1 ] || case "$args" in ps\ *) ;; *) echo "left: $args";; esac
            done < processes
        """
        ready = {"ostrel-server": ("log/server.log", "Running headless\\|Server is UP",
                                   r"Running headless: the desktop on :0 has no notification area|Server is UP"),
                 "ostrel": ("config/Varnok/Ostrel.ini", "SplashScreen=Show", r"SplashScreen=Show")}
        for name, (said_in, waited, expected) in ready.items():
            with self.subTest(program=name):
                work = tempfile.mkdtemp(dir=self.scratch)
                env = desktop_env(HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                                  XDG_DATA_HOME=os.path.join(work, "data"))
                for unset in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
                    env.pop(unset, None)
                done = run(["unshare", "--net", "--pid", "--fork", "--mount", "--mount-proc", "--", "sh", "-c", script,
                            "sh", self.program(name), work, os.path.join(work, said_in), waited], env=env, cwd=work)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertRegex(done.stdout, expected)
                self.assertEqual(re.findall(r"^left: .*$", done.stdout, re.M), [], done.stdout)

    @unittest.skipUnless(HAVE_CONSOLE, "built without Qt: no console")
    @unittest.skipUnless(can_run_in_own_network(), "needs root, unshare and ip for a network of its own")
    def test_console_keeps_a_profile_written_by_hand(self):
        home = tempfile.mkdtemp(dir=self.scratch)
        profile = os.path.join(home, "config", "Varnok", "Ostrel.ini")
        os.makedirs(os.path.dirname(profile))
        os.makedirs(os.path.join(home, "run"), mode=0o700)
        hand = ("; written by hand\r\n[Default]\r\n# no history window at start\r\nDisplayYorewire=0\r\n"
                "#Title=Hidden\r\nUnknown=kept;as,typed\\\r\n\r\n[CmdLineParam]\r\nSplashScreen=dontshow\r\n"
                "\r\n[Later]\r\nx=1\r\n")
        with open(profile, "wb") as f:
            f.write(hand.encode())
        env = desktop_env(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                          XDG_CONFIG_DIRS=os.path.join(home, "xdg"), XDG_DATA_HOME=os.path.join(home, "data"),
                          XDG_RUNTIME_DIR=os.path.join(home, "run"), QT_QPA_PLATFORM="offscreen")
        # The console writes SplashScreen=Show at every start.
        written = run_until([self.program("ostrel")], env, home, lambda: "=Show" in read_text(profile))
        self.assertTrue(written, read_text(profile))
        self.assertEqual(read_text(profile), hand.replace("SplashScreen=dontshow", "SplashScreen=Show"))

    def test_service_unit_names_the_installed_server(self):
        with open(os.path.join(self.installed, "lib/systemd/system/ostrel-server.service")) as f:
            unit = f.read()
        self.assertIn(f"\nExecStart={PREFIX}/bin/ostrel-server\n", unit)
        self.assertIn("\nWorkingDirectory=/var/lib/ostrel\n", unit)
        self.assertIn("\nUser=ostrel\n", unit)
        with open(os.path.join(self.installed, "lib/sysusers.d/ostrel-server.conf")) as f:
            self.assertIn("u ostrel ", f.read())

    def test_installed_files_are_the_readme_table(self):
        table = expected(readme_table())
        self.assertEqual(listed(self.root, PREFIX), set(table))


@unittest.skipUnless(shutil.which("dpkg-deb") and shutil.which("dpkg-shlibdeps"), "no dpkg-dev")
class Packages(unittest.TestCase):
    """The packages cpack makes: each holds the files the table gives it, and
    says what it needs."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="ostrel-packages-")
        # Packed for /usr, where Debian's packages put their files, whatever
        # the build's own prefix.
        cls.prefix = "/usr"
        done = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", cls.scratch,
                    "-D", f"CPACK_PACKAGING_INSTALL_PREFIX={cls.prefix}"], cwd=cls.scratch)
        if done.returncode != 0:
            raise AssertionError(done.stdout + done.stderr)
        cls.debs = {}
        for name in os.listdir(cls.scratch):
            if name.endswith(".deb"):
                package = run(["dpkg-deb", "-f", os.path.join(cls.scratch, name), "Package"]).stdout.strip()
                cls.debs[package] = os.path.join(cls.scratch, name)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, package, name):
        return run(["dpkg-deb", "-f", self.debs[package], name]).stdout.strip()

    def test_each_package_holds_its_rows_of_the_readme_table(self):
        table = expected(readme_table())
        self.assertEqual(set(self.debs), set(table.values()))
        for package, deb in self.debs.items():
            root = os.path.join(self.scratch, "x-" + package)
            subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
            want = {p for p, pkg in table.items() if pkg == package} | debian_files(package)
            self.assertEqual(listed(root, self.prefix), want, package)

    def control(self, package, name):
        return run(["dpkg-deb", "-I", self.debs[package], name]).stdout

    def test_packages_say_what_they_need(self):
        version = "-".join(newest_release())
        for package in self.debs:
            self.assertEqual(self.field(package, "Version"), version, package)
        self.assertRegex(self.field("ostrel-server", "Depends"), r"\bostrel-common \(= " + re.escape(VERSION))
        # A headless server needs no desktop library: the tray is a package of its own.
        server = {re.split(r"[ (]", d.strip())[0] for d in re.split(r"[,|]", self.field("ostrel-server", "Depends"))}
        server = {name for name in server if not re.fullmatch(r"lib(asan|ubsan)\d+", name)}  # a sanitized build's
        self.assertLessEqual({"libc6", "libcrypt1", "adduser", "ostrel-common"}, server)
        self.assertLessEqual(server, {"libc6", "libstdc++6", "libgcc-s1", "libcrypt1", "adduser", "ostrel-common"})
        self.assertIn("calendar", self.field("ostrel-history", "Depends"))
        if HAVE_CONSOLE:
            depends = self.field(CONSOLE_PACKAGE, "Depends")
            for needed in ("ostrel-common (= ", "libqt6widgets6", "libxlsxwriter4"):
                self.assertIn(needed, depends)
            recommends = self.field(CONSOLE_PACKAGE, "Recommends")
            self.assertIn("ostrel-history", recommends)
            self.assertNotIn("(=", recommends)  # any release of it
            tray = self.field("ostrel-server-tray", "Depends")
            self.assertIn(f"ostrel-server (= {version})", tray)
            self.assertIn("libqt6widgets6", tray)
        # Programs built against ostrel-dev depend on the package of each
        # public library; the suite's private ones have no shlibs entry and
        # need no ldconfig.
        public = {"ostrel-common": "libdriftcard", "ostrel-history": "libywire"}
        for package in self.debs:
            with self.subTest(package=package):
                if package in public:
                    self.assertEqual(self.control(package, "shlibs"), f"{public[package]} 1 {package} (>= {version})\n")
                    self.assertEqual(self.control(package, "triggers").split(), ["activate-noawait", "ldconfig"])
                else:
                    self.assertNotIn("shlibs", self.members(package))
                    self.assertNotIn("triggers", self.members(package))
        scripts = self.members("ostrel-server")
        for script in ("postinst", "prerm", "postrm"):
            self.assertIn(script, scripts)

    def members(self, package):
        """The control members of a package."""
        listing = run(["dpkg-deb", "-I", self.debs[package]]).stdout
        return set(re.findall(r"^\s+\d+ bytes,\s+\d+ lines\s+\*?\s+(\S+)", listing, re.M))

    def test_the_settings_an_administrator_edits_are_conffiles(self):
        table = expected(readme_table())
        for package in self.debs:
            with self.subTest(package=package):
                conffiles = set(self.control(package, "conffiles").split()) if "conffiles" in self.members(package) else set()
                # Every file a package holds under /etc, and only those.
                etc = {p for p, pkg in table.items() if pkg == package and p.startswith("/etc/")}
                self.assertEqual(conffiles, etc)
        self.assertIn(f"{SETTINGS_DIR}/ostrel-server.settings", table)
        self.assertEqual(table[f"{SETTINGS_DIR}/ostrel-server.settings"], "ostrel-common")
        self.assertEqual(table[f"{SETTINGS_DIR}/history.conf"], "ostrel-history")

    def test_every_package_has_the_changelog_and_a_newer_version_than_the_first(self):
        with open(os.path.join(PACKAGING, "changelog"), "rb") as f:
            changelog = f.read()
        for package, deb in self.debs.items():
            with self.subTest(package=package):
                root = os.path.join(self.scratch, "doc-" + package)
                subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
                with gzip.open(os.path.join(root, f"usr/share/doc/{package}/changelog.Debian.gz")) as f:
                    self.assertEqual(f.read(), changelog)
        # A package built after the first packages must replace them.
        newer = run(["dpkg", "--compare-versions", self.field("ostrel-server", "Version"), "gt", "3.0-1"])
        self.assertEqual(newer.returncode, 0)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("dpkg"), "needs root and dpkg to install into a scratch root")
    def test_an_upgrade_keeps_the_settings_the_administrator_edited(self):
        # The packages before 3.1 held the settings as plain files in
        # /usr/share/ostrel; the README of 3.0 had a copy made in /etc/ostrel.
        settings = {"ostrel-common": "ostrel-server.settings", "ostrel-history": "history.conf"}
        if HAVE_CONSOLE:
            settings[CONSOLE_PACKAGE] = "ostrel.settings"
        cases = [  # where the administrator edited, and whose text the conffile ends with
            ("nowhere", "shipped"),
            ("/usr/share", "edited"),
            ("/etc by hand", "edited"),
        ]
        for package, name in settings.items():
            for where, ends_with in cases:
                with self.subTest(package=package, edited=where):
                    root = self.scratch_root()
                    self.install(root, self.old_package(package, name))
                    shared = os.path.join(root, "usr/share/ostrel", name)
                    etc = os.path.join(root, "etc/ostrel", name)
                    if where == "/usr/share":
                        with open(shared, "a") as f:
                            f.write("# edited\n")
                    elif where == "/etc by hand":
                        os.makedirs(os.path.dirname(etc), exist_ok=True)
                        shutil.copy(shared, etc)
                        with open(etc, "a") as f:
                            f.write("# edited\n")
                    self.install(root, self.debs[package])
                    # Again, as the next upgrade would: dpkg keeps a conffile's edits.
                    self.install(root, self.debs[package])
                    self.assertFalse(os.path.exists(shared))
                    text = read_text(etc)
                    self.assertEqual(text.endswith("# edited\n"), ends_with == "edited", text)
                    left = [n for n in os.listdir(os.path.dirname(etc)) if n != name]
                    self.assertEqual(left, [])
                    listed_conffiles = run(["dpkg-query", f"--root={root}", "-W", "-f=${Conffiles}", package]).stdout
                    self.assertIn(f" /etc/ostrel/{name} ", listed_conffiles)

    def scratch_root(self):
        root = tempfile.mkdtemp(dir=self.scratch)
        admin = os.path.join(root, "var/lib/dpkg")
        for sub in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, sub))
        for name in ("status", "available"):
            open(os.path.join(admin, name), "w").close()
        return root

    def install(self, root, deb):
        """dpkg -i into the scratch root, its maintainer scripts run in place,
        nothing on standard input: a question would fail it."""
        done = subprocess.run(["dpkg", f"--root={root}", "--force-script-chrootless", "--force-depends", "-i", deb],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def old_package(self, package, name):
        """The package as 3.0-1 was: the settings file a plain file in
        /usr/share/ostrel."""
        tree = tempfile.mkdtemp(dir=self.scratch)
        os.makedirs(os.path.join(tree, "DEBIAN"))
        os.makedirs(os.path.join(tree, "usr/share/ostrel"))
        with open(os.path.join(tree, "usr/share/ostrel", name), "w") as f:
            f.write("# as 3.0-1 shipped it\nKey=value\n")
        with open(os.path.join(tree, "DEBIAN/control"), "w") as f:
            f.write(f"Package: {package}\nVersion: 3.0-1\nArchitecture: {self.field(package, 'Architecture')}\n"
                    f"Maintainer: {self.field(package, 'Maintainer')}\nDescription: the first package\n the first package\n")
        with open(os.path.join(tree, "DEBIAN/md5sums"), "w") as f:
            f.write(run(["md5sum", f"usr/share/ostrel/{name}"], cwd=tree).stdout)
        deb = tree + ".deb"
        subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree, deb], check=True, capture_output=True)
        return deb


    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_nothing_to_say(self):
        # Every tag a package is meant to have is overridden there, with its reason.
        done = run(["lintian", "--fail-on", "error,warning", *sorted(self.debs.values())])
        self.assertEqual(re.findall(r"^[EW]: .*$", done.stdout, re.M), [], done.stdout + done.stderr)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    if not shutil.which("cmake") or not shutil.which("readelf"):
        sys.exit(77)
    unittest.main()
