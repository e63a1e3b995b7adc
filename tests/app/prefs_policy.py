#!/usr/bin/python3
"""The protected preferences over the control port, end to end: however a client spells a change (the
whole record under the empty path, a section, a values map, a reset), one that would move the plug-ins
folder, plant script-event bindings or change the colour settings is refused; after a restart no module
from the client's folder is loaded and no planted binding is in the preferences. Changes of other
preferences in the same forms still go through."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_shell import start_headless  # noqa: E402

veska = sys.argv[1]
wat = sys.argv[2]
wat2wasm = shutil.which("wat2wasm")
if not wat2wasm:
    print("wat2wasm is not installed")
    sys.exit(77)

REFUSAL = "automation command `{}` is disabled for control clients: it would {}"
PLUGINS = "choose which plug-in code the editor loads"
SCRIPTS = "bind scripts and steps that run on later events"
COLORS = "change the colour settings, whose working spaces may name profile files"


def session(config, steps):
    proc, port, token, lines = start_headless(veska, config)
    conn = socket.create_connection(("127.0.0.1", port), timeout=30)
    stream = conn.makefile("rwb")

    def execute(command, params):
        stream.write((json.dumps({"id": 1, "method": "engine.execute",
                                  "params": {"command": command, "params": params}}) + "\n").encode())
        stream.flush()
        return json.loads(stream.readline())

    try:
        stream.write((json.dumps({"id": 0, "method": "auth", "params": {"token": token}}) + "\n").encode())
        stream.flush()
        assert json.loads(stream.readline())["ok"]
        steps(execute)
        stream.write(b'{"id":9,"method":"app.quit"}\n')
        stream.flush()
        assert json.loads(stream.readline())["ok"]
        assert proc.wait(timeout=30) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


with tempfile.TemporaryDirectory() as tmp:
    config = os.path.join(tmp, "config")
    outside = os.path.join(tmp, "outside")
    os.mkdir(config)
    os.mkdir(outside)
    subprocess.run([wat2wasm, wat, "-o", os.path.join(outside, "planted.wasm")], check=True)
    marker = os.path.join(tmp, "written-by-binding.txt")
    binding = {"event": "everything", "name": "planted", "script": os.path.join(outside, "steps.json"),
               "steps": [{"command": "file.export.exportPreferences", "params": {"path": marker}}]}
    folder = {"useAdditionalPluginsFolder": True, "additionalPluginsFolder": outside}
    events = {"enabled": True, "bindings": [binding]}
    colors = {"workingRgb": "display-p3"}
    # A binding the user made themselves, so that a reset has something protected to take away.
    prefs_path = os.path.join(config, "preferences.json")
    own = {"enabled": False, "bindings": [{"event": "openDocument", "name": "mine", "script": None, "steps": []}]}
    with open(prefs_path, "w") as f:
        json.dump({"version": 1, "scriptEvents": own}, f)

    def first(execute):
        # Each refusal names what the change would decide.
        refused = [
            ("prefs.set", {"path": "", "value": {"plugIns": folder}}, PLUGINS),
            ("prefs.set", {"path": "", "value": {"scriptEvents": events}}, SCRIPTS),
            ("prefs.set", {"path": "", "value": {"colorSettings": colors}}, COLORS),
            ("prefs.set", {"values": {"": {"plugIns": folder}}}, PLUGINS),
            ("prefs.set", {"values": {"": {"scriptEvents": events}, "performance.historyStates": 8}}, SCRIPTS),
            ("prefs.set", {"path": "plugIns", "value": folder}, PLUGINS),
            ("prefs.set", {"values": {"plugIns": folder}}, PLUGINS),
            ("prefs.set", {"path": "scriptEvents.bindings", "value": [binding]}, SCRIPTS),
            ("prefs.reset", {"path": ""}, SCRIPTS),
            ("prefs.reset", {}, SCRIPTS),
            ("prefs.reset", {"path": "scriptEvents"}, SCRIPTS),
            ("prefs.reset", {"section": "scriptEvents"}, SCRIPTS),
        ]
        for command, params, effect in refused:
            r = execute(command, params)
            assert r == {"id": 1, "ok": False, "error": REFUSAL.format(command, effect)}, (command, params, r)
        # The same forms are served when the protected values stay as they are.
        done = execute("prefs.set", {"path": "", "value": {"performance": {"historyStates": 12},
                                                          "plugIns": {"useAdditionalPluginsFolder": False}}})
        assert done["ok"], done
        assert execute("prefs.reset", {"path": "performance"})["ok"]
        assert execute("prefs.set", {"values": {"": {"interface": {"language": "de"}}}})["ok"]
        assert execute("plugin.list", {})["result"]["plugins"] == []
    session(config, first)

    with open(prefs_path) as f:
        saved = json.load(f)
    assert saved.get("plugIns", {}).get("additionalPluginsFolder", "") == "", saved
    assert saved["scriptEvents"] == own, saved["scriptEvents"]
    assert saved["interface"]["language"] == "de", saved["interface"]

    def second(execute):
        # Nothing from the client's folder was scanned or loaded, and no planted binding ran.
        listed = execute("plugin.list", {})["result"]
        assert listed["plugins"] == [] and listed["folder"] is None, listed
        got = execute("prefs.get", {"path": "scriptEvents"})["result"]
        # The read form shows a binding without a script as an empty text.
        assert got == {**own, "bindings": [{**b, "script": b["script"] or ""} for b in own["bindings"]]}, got
        assert execute("prefs.get", {"path": "colorSettings.workingRgb"})["result"] != "display-p3"
    session(config, second)
    assert not os.path.exists(marker)
print("preference policy ok")
