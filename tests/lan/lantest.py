"""What every LAN test shares: where the built programs are, waiting for a
condition, and skipping where no LAN can be built."""

import os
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


def start_server(lan, host="srv", env=None):
    """Starts a server in the host and waits until it is ready."""
    proc = lan.start(host, [server_binary()], env=env)
    log = os.path.join(lan.host(host).workdir, "log", "server.log")
    if not wait_for(lambda: "Server is UP" in read(log), 15):
        raise AssertionError("the server did not come up:\n" + lan.report())
    return proc


def main():
    if not available():
        print("skipped: the virtual LAN needs root, iproute2 and unshare")
        sys.exit(SKIP)
    unittest.main()
