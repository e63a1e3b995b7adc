"""A client of the headless shell, or of the window on SDL's offscreen driver, for the tests that
restart it: the process with its own configuration folder, the token and bound port read from its
standard error, requests over the socket, and an end by "app.quit" or SIGKILL. Processes left running
when a test fails are killed at exit, so they never hold the test's output open."""
import atexit
import glob
import json
import os
import re
import signal
import socket
import subprocess
import threading
import time

started = []


@atexit.register
def end_leftovers():
    for proc in started:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def wait_for(what, timeout=30):
    """What `what` gives once it is true, asked every 50 ms; an AssertionError after `timeout` seconds."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got = what()
        if got:
            return got
        time.sleep(0.05)
    raise AssertionError("timed out")


def private_folders(tmp):
    """HOME and the XDG folders made afresh beneath `tmp`, by variable name, so that neither the driver's
    caches nor the editor's settings touch the user's; the editor's configuration folder where it would
    look anyway is made too and returned beside them."""
    private = {name: os.path.join(tmp, folder) for name, folder in
               [("HOME", "home"), ("XDG_CONFIG_HOME", "xdg-config"), ("XDG_DATA_HOME", "xdg-data"),
                ("XDG_CACHE_HOME", "xdg-cache"), ("XDG_STATE_HOME", "xdg-state")]}
    for d in private.values():
        os.mkdir(d)
    config = os.path.join(private["XDG_CONFIG_HOME"], "VESKA")
    os.mkdir(config)
    return private, config


def recovery_entries(config):
    """The autosave entries in the configuration folder's Recovery folder, by file name."""
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(config, "Recovery", "*.json")))


NO_SESSION_BUS = "unix:path=/nonexistent/veska-test-session-bus"


class Session:
    def __init__(self, veska, config, extra_env=None, window=False, extra_args=()):
        env = dict(os.environ, QUORVANE_CONFIG_DIR=config)
        args = [veska, "--headless", "--control", "0", *extra_args]
        if window:
            args.remove("--headless")
            env["SDL_VIDEODRIVER"] = "offscreen"
            # As for window_session.sh: the window's exit is leak-checked once, by window_exit_leaks.py
            # (a test that wants it passes ASAN_OPTIONS in extra_env); the rest are not.
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
            # With no session bus named, the desktop bus library the window system's input methods use
            # starts one by forking the threaded window, and that child can hang for good in a lock
            # another thread held at the fork (seen under the address sanitizer). A bus that is not there
            # makes it give up at once instead; a bus the caller has stays.
            env.setdefault("DBUS_SESSION_BUS_ADDRESS", NO_SESSION_BUS)
        env.update(extra_env or {})
        self.proc = subprocess.Popen(args, stderr=subprocess.PIPE, text=True, env=env)
        started.append(self.proc)
        self.lines = []
        while True:
            line = self.proc.stderr.readline()
            self.lines.append(line)
            m = re.fullmatch(r"quorvane: control server listening on 127\.0\.0\.1:(\d+)\n", line)
            if m:
                port = int(m.group(1))
                break
            assert line, self.lines
        token = next(re.fullmatch(r"quorvane: control token: ([0-9a-f]{64})\n", l).group(1)
                     for l in self.lines if l.startswith("quorvane: control token: "))
        # The rest of standard error is read as it comes, so that a process that says much (the
        # window's driver and diagnostics) never stalls on a full pipe.
        self.reader = threading.Thread(target=self.read_the_rest, daemon=True)
        self.reader.start()
        # A reply gets as long as the C++ tests' client gives one (support/control_client.hpp): a request
        # of the address-sanitised window, with every other test program running beside it on a machine
        # far busier than its cores, has taken more than 30 s.
        self.stream = socket.create_connection(("127.0.0.1", port), timeout=90).makefile("rwb")
        self.counter = 0
        assert self.request("auth", {"token": token})["ok"]

    def read_the_rest(self):
        for line in self.proc.stderr:
            self.lines.append(line)

    def request(self, method, params=None):
        self.counter += 1
        self.stream.write((json.dumps({"id": self.counter, "method": method, "params": params or {}}) + "\n").encode())
        self.stream.flush()
        return json.loads(self.stream.readline())

    def execute(self, command, params=None):
        reply = self.request("engine.execute", {"command": command, "params": params or {}})
        assert reply["ok"], (command, reply)
        return reply["result"]

    def quit(self):
        assert self.request("app.quit")["ok"]
        assert self.proc.wait(timeout=30) == 0
        self.reader.join(timeout=30)
        return "".join(self.lines)

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(timeout=30)
