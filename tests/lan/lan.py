"""A virtual LAN of network namespaces for end-to-end tests.

Every host is a network namespace with one veth interface, eth0, on a bridge
that lives in a namespace of its own, an address in a private /24, `lo` up
and a default route on eth0 so that 255.255.255.255 is routed onto the LAN.
Each host knows every other host by name (/etc/netns/<ns>/hosts, which
`ip netns exec` puts in place of /etc/hosts) and every program runs in its
own UTS namespace with the host's name. Nothing of the LAN touches the
machine's own network: the bridge has no uplink.

Needs root and iproute2. Everything made is removed again on exit, also
after a failure or Ctrl-C; the hosts' folders stay only when asked for, or
by default after a failure, to be looked at.

    with Lan(["srv", "pc1"]) as lan:
        server = lan.start("srv", [binary])
        out = lan.run("pc1", ["python3", PEER, "tcp", ...])
"""

import atexit
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peer.py")
PREFIX = "olan"


def _ip(*args, check=True):
    return subprocess.run(["ip", *args], check=check, capture_output=True, text=True)


def available():
    """Whether this process may build a LAN (root, iproute2, unshare)."""
    return os.geteuid() == 0 and shutil.which("ip") and shutil.which("unshare")


class Host:
    def __init__(self, lan, name, addr, ns):
        self.lan, self.name, self.addr, self.ns = lan, name, addr, ns
        self.workdir = os.path.join(lan.root, name)
        os.makedirs(self.workdir)


class Proc:
    """A program running in a host; its output goes to files in the LAN's folder."""

    def __init__(self, host, argv, popen, out_path, err_path):
        self.host, self.argv, self.popen = host, argv, popen
        self.out_path, self.err_path = out_path, err_path

    def kill(self, sig):
        if self.popen.poll() is None:
            self.popen.send_signal(sig)

    def wait(self, timeout):
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, sig=signal.SIGTERM, grace=5):
        self.kill(sig)
        if self.wait(grace) is None:
            self.popen.kill()
            self.popen.wait()
        return self.popen.returncode

    def stdout(self):
        with open(self.out_path, errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()


class Lan:
    def __init__(self, hosts, keep=None):
        """keep: True keeps the hosts' folders, False removes them, None
        (the tests' default) keeps them only after a failure."""
        self.names = list(hosts)
        self.keep = keep
        self.hosts = {}
        self.procs = []
        self.id = None
        self.removed = False
        self.root = tempfile.mkdtemp(prefix="ostrel-lan-")

    # ---- building and removing ------------------------------------------------

    def __enter__(self):
        try:
            self.build()
        except BaseException:
            self.teardown()
            raise
        return self

    def __exit__(self, *exc):
        self.teardown(failed=exc[0] is not None)
        return False

    def _switch(self):
        return f"{PREFIX}{self.id}sw"

    def _claim_id(self):
        # `ip netns add` fails when the name is taken: the first free number
        # is ours, also when several LANs are built at once.
        for n in range(1, 250):
            if _ip("netns", "add", f"{PREFIX}{n}sw", check=False).returncode == 0:
                self.id = n
                os.makedirs(f"/etc/netns/{PREFIX}{n}sw", exist_ok=True)
                with open(f"/etc/netns/{PREFIX}{n}sw/owner", "w") as f:
                    f.write(str(os.getpid()))
                return
        raise RuntimeError("no free LAN number")

    def build(self):
        if not available():
            raise RuntimeError("the virtual LAN needs root, iproute2 and unshare")
        cleanup_stale()
        self._claim_id()
        atexit.register(self.teardown)
        sw = self._switch()
        _ip("-n", sw, "link", "add", "br0", "type", "bridge")
        _ip("-n", sw, "link", "set", "br0", "up")
        for i, name in enumerate(self.names):
            ns = f"{PREFIX}{self.id}-{name}"
            addr = f"10.213.{self.id}.{10 + i}"
            _ip("netns", "add", ns)
            port = f"p{i}"
            _ip("link", "add", "eth0", "netns", ns, "type", "veth", "peer", "name", port, "netns", sw)
            _ip("-n", sw, "link", "set", port, "master", "br0", "up")
            _ip("-n", ns, "addr", "add", f"{addr}/24", "dev", "eth0")
            _ip("-n", ns, "link", "set", "eth0", "up")
            _ip("-n", ns, "link", "set", "lo", "up")
            _ip("-n", ns, "route", "add", "default", "dev", "eth0")
            self.hosts[name] = Host(self, name, addr, ns)
        for host in self.hosts.values():
            os.makedirs(f"/etc/netns/{host.ns}", exist_ok=True)
            with open(f"/etc/netns/{host.ns}/hosts", "w") as f:
                f.write("127.0.0.1 localhost\n")
                for other in self.hosts.values():
                    f.write(f"{other.addr} {other.name}\n")
        self._wait_until_links_carry(sw)

    def _wait_until_links_carry(self, sw):
        """Until the kernel has taken every link up (a busy machine may take a
        second or more), a device drops what is sent through it: a program
        started at once would lose its first datagrams. Every host's eth0 and
        the bridge are up, and every bridge port forwards."""
        def carrying():
            for host in self.hosts.values():
                if " state UP " not in _ip("-n", host.ns, "-o", "link", "show", "eth0").stdout:
                    return False
            if " state UP " not in _ip("-n", sw, "-o", "link", "show", "br0").stdout:
                return False
            return all("bridge_slave state forwarding " in _ip("-n", sw, "-d", "-o", "link", "show", f"p{i}").stdout
                       for i in range(len(self.hosts)))
        deadline = time.monotonic() + 30
        while not carrying():
            if time.monotonic() > deadline:
                raise RuntimeError("the virtual LAN's links did not come up within 30 s")
            time.sleep(0.02)

    def teardown(self, failed=False):
        # Called on leaving the with-block and again at exit: only once.
        if self.removed:
            return
        self.removed = True
        atexit.unregister(self.teardown)
        for p in self.procs:
            try:
                p.stop(grace=3)
            except Exception:
                pass
        self.procs = []
        if self.id is not None:
            for host in self.hosts.values():
                _ip("netns", "del", host.ns, check=False)
                shutil.rmtree(f"/etc/netns/{host.ns}", ignore_errors=True)
            _ip("netns", "del", self._switch(), check=False)
            shutil.rmtree(f"/etc/netns/{self._switch()}", ignore_errors=True)
            self.id = None
        keep = self.keep if self.keep is not None else failed
        if not keep:
            shutil.rmtree(self.root, ignore_errors=True)
        elif os.path.isdir(self.root):
            print(f"lan: kept the hosts' folders in {self.root}", file=sys.stderr)

    # ---- running programs ---------------------------------------------------------

    def host(self, name):
        return self.hosts[name]

    def _command(self, host, argv, cwd):
        # The host's name lives in a UTS namespace of the program's own.
        script = 'hostname "$0" && cd "$1" && shift && exec "$@"'
        return ["ip", "netns", "exec", host.ns, "unshare", "--uts", "sh", "-c", script,
                host.name, cwd or host.workdir, *argv]

    def start(self, name, argv, env=None, cwd=None, tag=None):
        host = self.hosts[name]
        tag = tag or os.path.basename(argv[0])
        out = os.path.join(self.root, f"{name}-{tag}-{len(self.procs)}.out")
        err = os.path.join(self.root, f"{name}-{tag}-{len(self.procs)}.err")
        full_env = dict(os.environ)
        full_env.update(env or {})
        with open(out, "w") as fo, open(err, "w") as fe:
            popen = subprocess.Popen(self._command(host, argv, cwd), stdout=fo, stderr=fe,
                                     stdin=subprocess.DEVNULL, env=full_env)
        proc = Proc(host, argv, popen, out, err)
        self.procs.append(proc)
        return proc

    def run(self, name, argv, timeout=30, env=None, cwd=None, input=None):
        full_env = dict(os.environ)
        full_env.update(env or {})
        return subprocess.run(self._command(self.hosts[name], argv, cwd), capture_output=True,
                              text=True, timeout=timeout, env=full_env, input=input)

    def peer(self, name, *args, timeout=30, env=None):
        """Runs the peer tool in a host and returns its standard output."""
        r = self.run(name, [sys.executable, PEER, *args], timeout=timeout, env=env)
        if r.returncode != 0:
            raise RuntimeError(f"peer {args} on {name} failed: {r.stderr}")
        return r.stdout

    def start_peer(self, name, *args):
        return self.start(name, [sys.executable, PEER, *args], tag="peer")

    def report(self):
        """Everything the programs printed, for a failed test's message."""
        parts = []
        for p in self.procs:
            parts.append(f"--- {p.host.name}: {' '.join(p.argv)}\n{p.stdout()}{p.stderr()}")
        return "\n".join(parts)


def cleanup_stale():
    """Removes the LANs of runs whose process is gone."""
    r = _ip("netns", "list", check=False)
    for line in r.stdout.splitlines():
        ns = line.split()[0] if line.split() else ""
        if not (ns.startswith(PREFIX) and ns.endswith("sw")):
            continue
        owner = f"/etc/netns/{ns}/owner"
        try:
            with open(owner) as f:
                pid = int(f.read())
        except (OSError, ValueError):
            continue  # still being built by its owner
        try:
            os.kill(pid, 0)
            continue  # its owner is alive
        except OSError:
            pass
        number = ns[len(PREFIX):-2]
        for other in _ip("netns", "list", check=False).stdout.splitlines():
            name = other.split()[0] if other.split() else ""
            if name.startswith(f"{PREFIX}{number}-") or name == ns:
                _ip("netns", "del", name, check=False)
                shutil.rmtree(f"/etc/netns/{name}", ignore_errors=True)


if __name__ == "__main__":
    if sys.argv[1:] == ["--cleanup"]:
        cleanup_stale()
