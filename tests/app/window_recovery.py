#!/usr/bin/python3
"""Crash recovery in the window on SDL's offscreen driver: autosave turned on over the control port
(QUORVANE_AUTOSAVE_SECONDS shortens the preference's whole minutes to one second) writes an edited new
document to the Recovery folder, the copy survives a SIGKILL of the window, and the next start shows it
again as an unsaved document with its layers and pixels, says so in the window, replaces the old entry
with its own copy and leaves nothing behind at a normal quit; a stop signal, which asks about nothing,
writes the unsaved document for the next start at once. HOME and the XDG folders are private to
the test, so neither the driver's caches nor the editor's settings touch the user's."""
import glob
import json
import os
import signal
import sys
import tempfile
import time

veska = sys.argv[1]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_client import Session as Client, private_folders, recovery_entries as entries, wait_for  # noqa: E402

NAME = "Harbour at dusk"
FILL = [0.2, 0.4, 0.6, 1.0]  # #336699


def recovery_files(config):
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(config, "Recovery", "*")))


def pixel_is_fill(s, x, y):
    got = s.execute("document.pixel", {"x": x, "y": y})
    return all(abs(a - b) < 1e-3 for a, b in zip(got, FILL)), got


with tempfile.TemporaryDirectory() as tmp:
    private, config = private_folders(tmp)
    env = dict(private, QUORVANE_AUTOSAVE_SECONDS="1")
    # Autosave starts off, so that what turns it on is the port's preference change, seen by the
    # running window.
    with open(os.path.join(config, "preferences.json"), "w") as f:
        json.dump({"fileHandling": {"autosave": False}}, f)

    def Session():
        return Client(veska, config, env, window=True)

    s = Session()
    s.execute("file.new", {"width": 64, "height": 48, "name": NAME})
    boats = s.execute("layer.new.layer", {"name": "Boats"})["layer"]
    s.execute("edit.fill", {"color": "#336699"})
    # Off, the edited document is not written however long it waits.
    time.sleep(1.5)
    assert entries(config) == [], recovery_files(config)
    assert s.execute("prefs.set", {"path": "fileHandling.autosave", "value": True}) == {"fileHandling.autosave": True}
    # Nothing more is asked of the window: it wakes for the autosave on its own.
    first = wait_for(lambda: entries(config))
    info = json.load(open(os.path.join(config, "Recovery", first[0])))
    assert info["document_name"] == NAME and info["original_path"] is None, info
    assert os.path.isfile(os.path.join(config, "Recovery", first[0][:-5] + ".qvdoc", "manifest.json"))
    # A kill before the window confirmed its GPU start would make the next start a GPU fallback.
    wait_for(lambda: not os.path.exists(os.path.join(config, "gpu-starting.json")))
    s.kill()
    assert s.proc.returncode == -9, s.proc.returncode
    assert entries(config) == first, recovery_files(config)

    # The next start reopens it: unsaved, without a file, with the new layer under its id and its fill.
    s = Session()
    state = s.execute("session.inspect")
    assert [(d["name"], d["path"], d["dirty"]) for d in state["documents"]] == [(NAME, None, True)], state
    doc = s.execute("document.inspect")
    assert [(l["name"], l["id"]) for l in doc["layers"]][0] == ("Boats", boats), doc["layers"]
    assert [l["name"] for l in doc["layers"]] == ["Boats", "Background"], doc["layers"]
    for x, y in [(0, 0), (32, 24), (63, 47)]:
        ok, got = pixel_is_fill(s, x, y)
        assert ok, (x, y, got)
    # The window says so: a notice naming the document and the status line, and the Layers panel draws
    # the recovered layers.
    shown = s.request("ui.inspect")["result"]
    notices = [(n["title"], n["lines"]) for n in shown["notices"]]
    assert ("Recovered unsaved documents", [NAME]) in notices, notices
    assert shown["status"] == "Recovered 1 document" and shown["statusError"] is False, shown["status"]
    rows = wait_for(lambda: s.request("ui.inspect")["result"]["layerRows"])
    assert "Boats" in json.dumps(rows), rows

    # This run's own copy replaces the old entry, its bundle and lock with it, once written (the window
    # looks for the written copy on its own, a second at a time) ...
    old_key = first[0][:-5]
    wait_for(lambda: not any(f.startswith(old_key) for f in recovery_files(config)))
    assert len(entries(config)) == 1 and entries(config) != first, recovery_files(config)
    # ... and a normal quit, which asks about no unsaved work over the port, takes that too.
    out = s.quit()
    assert "quorvane: recovered Harbour at dusk as an unsaved document\n" in out, out
    assert entries(config) == [], recovery_files(config)
    assert not any(f.endswith(".qvdoc") for f in recovery_files(config)), recovery_files(config)

    # Nothing is left to offer: the start after that opens no document.
    s = Session()
    assert s.execute("session.inspect")["documents"] == []
    s.quit()

    # A stop signal asks nobody about unsaved work: the edited document is written for the next start
    # as the window ends (the interval here is the preference's whole minutes, so no tick wrote it
    # before), where it was lost, and standard error says so.
    s = Client(veska, config, dict(private), window=True)
    assert s.execute("prefs.set", {"path": "fileHandling.autosave", "value": True}) == {"fileHandling.autosave": True}
    s.execute("file.new", {"width": 64, "height": 48, "name": NAME})
    s.execute("edit.fill", {"color": "#336699"})
    wait_for(lambda: not os.path.exists(os.path.join(config, "gpu-starting.json")))
    assert entries(config) == [], recovery_files(config)
    s.proc.send_signal(signal.SIGTERM)
    assert s.proc.wait(timeout=60) == 0, s.proc.returncode
    s.reader.join(timeout=30)
    out = "".join(s.lines)
    assert "quorvane: Kept 1 unsaved document for recovery\n" in out, out
    assert len(entries(config)) == 1, recovery_files(config)
    s = Session()
    state = s.execute("session.inspect")
    assert [(d["name"], d["path"], d["dirty"]) for d in state["documents"]] == [(NAME, None, True)], state
    ok, got = pixel_is_fill(s, 32, 24)
    assert ok, got
    s.quit()
print("window recovery ok")
