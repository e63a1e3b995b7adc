#!/usr/bin/python3
"""Autosave and crash recovery through the headless shell: a document made and edited is written to the
Recovery folder on the autosave schedule (QUORVANE_AUTOSAVE_SECONDS shortens the preference's whole
minutes to one second), survives a SIGKILL, and the next start reopens it as an unsaved document under
its name, says so, and drops the old entry once the document is closed. With autosave off nothing is
written; a normal quit leaves nothing to recover."""
import json
import os
import sys
import tempfile
import time

veska = sys.argv[1]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_client import Session as Client, recovery_entries as entries, wait_for  # noqa: E402


def Session(config):
    # One second instead of the preference's whole minutes, so the test waits seconds, not minutes.
    return Client(veska, config, {"QUORVANE_AUTOSAVE_SECONDS": "1"})


def make_edited_document(s):
    s.execute("file.new", {"width": 64, "height": 48, "name": "Harbour at dusk"})
    return s.execute("layer.new.layer", {"name": "Boats"})["layer"]


with tempfile.TemporaryDirectory() as tmp:
    config = os.path.join(tmp, "config")
    os.mkdir(config)

    # Killed with an edited document: its entry is on disk within the interval and outlives the process.
    s = Session(config)
    boats = make_edited_document(s)
    first = wait_for(lambda: entries(config))
    info = json.load(open(os.path.join(config, "Recovery", first[0])))
    assert info["document_name"] == "Harbour at dusk" and info["original_path"] is None, info
    assert os.path.isfile(os.path.join(config, "Recovery", first[0][:-5] + ".qvdoc", "manifest.json"))
    s.kill()
    assert entries(config) == first

    # The next start reopens it, unsaved, with its layers, and names it on standard error.
    s = Session(config)
    state = s.execute("session.inspect")
    assert [(d["name"], d["path"], d["dirty"]) for d in state["documents"]] == [("Harbour at dusk", None, True)], state
    # The edit came back with it: the new layer is there under its id.
    assert s.request("engine.execute", {"command": "layer.setProps", "params": {"layer": boats, "opacity": 0.5}})["ok"]
    # Its own copy replaces the old entry once written; closing it removes that too.
    wait_for(lambda: entries(config) and entries(config) != first)
    s.execute("file.close", {})
    wait_for(lambda: entries(config) == [])
    out = s.quit()
    assert "quorvane: recovered Harbour at dusk as an unsaved document\n" in out, out

    # A normal quit with unsaved work leaves nothing behind; the next start opens nothing.
    s = Session(config)
    make_edited_document(s)
    wait_for(lambda: entries(config))
    s.quit()
    assert entries(config) == []

    # With autosave off, nothing is written however long the document stays edited.
    with open(os.path.join(config, "preferences.json"), "w") as f:
        json.dump({"fileHandling": {"autosave": False}}, f)
    s = Session(config)
    make_edited_document(s)
    time.sleep(2.5)
    assert entries(config) == []
    s.kill()
    s = Session(config)
    assert "Harbour at dusk" not in json.dumps(s.execute("session.inspect"))
    s.quit()
print("autosave recovery ok")
