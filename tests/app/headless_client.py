"""A client of the headless shell for the tests that restart it: the process with its own
configuration folder, the token and bound port read from its standard error, requests over the
socket, and an end by "app.quit" or SIGKILL. Processes left running when a test fails are killed at
exit, so they never hold the test's output open."""
import atexit
import json
import os
import re
import signal
import socket
import subprocess

started = []


@atexit.register
def end_leftovers():
    for proc in started:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


class Session:
    def __init__(self, veska, config, extra_env=None):
        env = dict(os.environ, QUORVANE_CONFIG_DIR=config)
        env.update(extra_env or {})
        self.proc = subprocess.Popen([veska, "--headless", "--control", "0"], stderr=subprocess.PIPE, text=True,
                                     env=env)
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
        self.stream = socket.create_connection(("127.0.0.1", port), timeout=30).makefile("rwb")
        self.counter = 0
        assert self.request("auth", {"token": token})["ok"]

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
        return "".join(self.lines) + self.proc.stderr.read()

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(timeout=30)
