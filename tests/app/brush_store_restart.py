#!/usr/bin/python3
"""The user's brush presets across runs of the headless shell: a built-in preset renamed and another
deleted over the control port are written to Presets/ in the configuration folder, and the next run
starts with the renamed preset in its place and without the deleted one; an unchanged save rewrites no
file; a group file that does not read is named in a notice and the rest still loads."""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_client import Session  # noqa: E402

veska = sys.argv[1]


def brushes(s):
    return s.execute("edit.presets.presetManager", {"kind": "brushes"})["brushes"]


with tempfile.TemporaryDirectory() as tmp:
    config = os.path.join(tmp, "config")
    os.mkdir(config)
    s = Session(veska, config)
    start = brushes(s)
    assert len(start) >= 3, start
    renamed, deleted = start[0], start[1]
    s.execute("edit.presets.presetManager", {"kind": "brushes", "action": "rename", "name": renamed,
                                              "newName": "My Own Round"})
    s.execute("edit.presets.presetManager", {"kind": "brushes", "action": "delete", "name": deleted})
    s.execute("edit.presets.presetManager", {"kind": "brushes", "action": "move", "name": start[2], "to": 0})
    after = brushes(s)
    s.quit()
    store = os.path.join(config, "Presets")
    index = json.load(open(os.path.join(store, "index.json")))
    assert index["order"] == after, index
    assert deleted in index["hiddenBuiltins"] and renamed in index["hiddenBuiltins"], index
    assert index["groups"] == ["General-52952655.qvbrushes"], index
    stamps = {n: os.stat(os.path.join(store, n)).st_mtime_ns for n in os.listdir(store)}

    s = Session(veska, config)
    assert brushes(s) == after, (brushes(s), after)
    s.quit()
    # Loading and saving an unchanged list touches no file.
    assert stamps == {n: os.stat(os.path.join(store, n)).st_mtime_ns for n in os.listdir(store)}, stamps

    # A damaged group file: its presets are missing, the built-ins and the order still apply.
    with open(os.path.join(store, index["groups"][0]), "w") as f:
        f.write("[{\"name\": 3}")
    s = Session(veska, config)
    got = brushes(s)
    out = s.quit()
    assert "My Own Round" not in got and deleted not in got and got[0] == start[2], got
    assert "quorvane: brush presets: General-52952655.qvbrushes skipped: " in out, out
print("brush store restart ok")
