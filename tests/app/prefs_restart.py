#!/usr/bin/python3
"""Preferences across runs of the headless shell: a value set over the control port is in
preferences.json after quit and is what the next run answers; a file that does not load is set aside
under a new name (named in the notice) instead of being overwritten; the plug-ins folder cannot be set
from the port."""
import glob
import json
import os
import socket
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_shell import start_headless  # noqa: E402

veska = sys.argv[1]


def session(config, steps):
    proc, port, token, lines = start_headless(veska, config)
    conn = socket.create_connection(("127.0.0.1", port), timeout=30)
    stream = conn.makefile("rwb")
    counter = [0]

    def request(method, params=None):
        counter[0] += 1
        stream.write((json.dumps({"id": counter[0], "method": method, "params": params or {}}) + "\n").encode())
        stream.flush()
        return json.loads(stream.readline())

    def execute(command, params):
        return request("engine.execute", {"command": command, "params": params})

    try:
        assert request("auth", {"token": token})["ok"]
        steps(execute)
        assert request("app.quit")["ok"]
        assert proc.wait(timeout=30) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return "".join(lines) + proc.stderr.read()


with tempfile.TemporaryDirectory() as tmp:
    config = os.path.join(tmp, "config")
    os.mkdir(config)
    prefs_path = os.path.join(config, "preferences.json")

    def first(execute):
        done = execute("prefs.set", {"values": {"performance.historyStates": 7, "interface.language": "ja"}})
        assert done["ok"], done
        assert done["result"] == {"performance.historyStates": 7, "interface.language": "ja"}, done
        refused = execute("prefs.set", {"path": "plugIns.additionalPluginsFolder", "value": "/tmp/x"})
        assert not refused["ok"], refused
        bad = execute("prefs.set", {"values": {"performance.cacheLevels": 2, "performance.gpuBackend": "nope"}})
        assert not bad["ok"] and "performance.gpuBackend" in bad["error"], bad
    session(config, first)
    with open(prefs_path) as f:
        saved = json.load(f)
    assert saved["performance"]["historyStates"] == 7 and saved["performance"]["cacheLevels"] == 4, saved
    assert saved["plugIns"]["additionalPluginsFolder"] == "", saved
    assert saved["version"] == 1 and "colorSettings" in saved, saved

    def second(execute):
        got = execute("prefs.get", {"path": "performance.historyStates"})
        assert got == {"id": got["id"], "ok": True, "result": 7}, got
        assert execute("prefs.get", {"path": "interface.language"})["result"] == "ja"
    session(config, second)

    # A file that does not load: the run starts from the defaults, the notice names where the file went,
    # and the next save writes a new file beside it.
    broken = '{"performance": {"historyStates": "many"}, "general": {}}'
    with open(prefs_path, "w") as f:
        f.write(broken)

    def third(execute):
        assert execute("prefs.get", {"path": "performance.historyStates"})["result"] == 50
        assert execute("prefs.set", {"path": "performance.historyStates", "value": 9})["ok"]
    log = session(config, third)
    kept = glob.glob(prefs_path + ".bad-*")
    assert len(kept) == 1, kept
    assert "Preferences were reset: preferences: invalid type: string \"many\", expected u32" in log, log
    assert kept[0] in log, log
    with open(kept[0]) as f:
        assert f.read() == broken
    with open(prefs_path) as f:
        assert json.load(f)["performance"]["historyStates"] == 9
print("preferences restart ok")
