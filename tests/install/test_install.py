"""The installation as an administrator gets it.

The build is installed into a scratch root under a prefix of its own; its
programs run from there with no ldconfig and no build tree, the console
starts without the history library, the service unit names the installed
server, and what is installed, and what each Debian package holds, is what
the README's install table says."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ["OSTREL_BUILD_DIR"]
SOURCE = os.environ["OSTREL_SOURCE_DIR"]
LIBDIR = os.environ.get("OSTREL_LIBDIR", "lib")
HAVE_CONSOLE = os.environ.get("OSTREL_HAVE_CONSOLE") == "1"
VERSION = os.environ["OSTREL_VERSION"]
PREFIX = "/opt/ostrel"  # not the one the build was configured with
CONSOLE_PACKAGE = "ostrel"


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
            # The libraries go to the build's library folder (lib/x86_64-linux-gnu under /usr).
            if re.fullmatch(r"lib/lib[^/]+", path):
                path = LIBDIR + path[3:]
            table[path] = cells[1]
    return table


def expected(table):
    """The table's files this build installs: the console's only with Qt."""
    return {p: pkg for p, pkg in table.items() if HAVE_CONSOLE or pkg != CONSOLE_PACKAGE}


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
        self.assertEqual(done.stdout, f"{name} {VERSION}\n")

    def test_the_server_runs_from_the_installation_alone(self):
        self.assertVersion("ostrel-server")
        dynamic = run(["readelf", "-d", self.program("ostrel-server")]).stdout
        paths = re.findall(r"\((?:RUNPATH|RPATH)\).*\[(.*)\]", dynamic)
        self.assertEqual(paths, [f"$ORIGIN/../{LIBDIR}"])

    @unittest.skipUnless(HAVE_CONSOLE, "built without Qt: no console")
    def test_console_starts_without_the_history_library(self):
        self.assertVersion("ostrel")
        dynamic = run(["readelf", "-d", self.program("ostrel")]).stdout
        self.assertNotIn("libywire", dynamic)
        self.assertNotIn("libostrel_history", dynamic)
        libs = os.path.join(self.installed, LIBDIR)
        away = os.path.join(self.scratch, "away")
        os.makedirs(away)
        for name in os.listdir(libs):
            if name.startswith(("libywire", "libostrel_history")):
                shutil.move(os.path.join(libs, name), away)
        try:
            self.assertVersion("ostrel")
        finally:
            for name in os.listdir(away):
                shutil.move(os.path.join(away, name), libs)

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
        done = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", cls.scratch],
                   cwd=cls.scratch)
        if done.returncode != 0:
            raise AssertionError(done.stdout + done.stderr)
        cls.debs = {}
        for name in os.listdir(cls.scratch):
            if name.endswith(".deb"):
                package = run(["dpkg-deb", "-f", os.path.join(cls.scratch, name), "Package"]).stdout.strip()
                cls.debs[package] = os.path.join(cls.scratch, name)
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            cls.prefix = re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$", f.read(), re.M).group(1)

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
            want = {p for p, pkg in table.items() if pkg == package}
            self.assertEqual(listed(root, self.prefix), want, package)

    def test_packages_say_what_they_need(self):
        for package in self.debs:
            self.assertEqual(self.field(package, "Version"), f"{VERSION}-1", package)
        self.assertRegex(self.field("ostrel-server", "Depends"), r"\bostrel-common \(= " + re.escape(VERSION))
        self.assertRegex(self.field("ostrel-server", "Depends"), r"\blibc6\b")
        self.assertIn("calendar", self.field("ostrel-history", "Depends"))
        if HAVE_CONSOLE:
            depends = self.field(CONSOLE_PACKAGE, "Depends")
            for needed in ("ostrel-common (= ", "libqt6widgets6", "libxlsxwriter4"):
                self.assertIn(needed, depends)
            self.assertIn("ostrel-history", self.field(CONSOLE_PACKAGE, "Recommends"))
            conffiles = run(["dpkg-deb", "-I", self.debs[CONSOLE_PACKAGE], "conffiles"]).stdout
            self.assertEqual(conffiles.split(), ["/etc/xdg/autostart/ostrel.desktop"])
        scripts = run(["dpkg-deb", "-I", self.debs["ostrel-server"]]).stdout
        for script in ("postinst", "prerm", "postrm"):
            self.assertIn(script, scripts)


if __name__ == "__main__":
    if not shutil.which("cmake") or not shutil.which("readelf"):
        sys.exit(77)
    unittest.main()
