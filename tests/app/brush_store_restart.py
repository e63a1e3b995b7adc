#!/usr/bin/python3
"""The user's brush presets across runs of the headless shell: a built-in preset renamed and another
deleted over the control port are written to Brushes/ in the configuration folder, and the next run
starts with the renamed preset in its place and without the deleted one; a group file that does not
read is named in a notice and the rest still loads."""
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
    index = json.load(open(os.path.join(config, "Brushes", "index.json")))
    assert index["order"] == after and deleted in index["hidden"] and renamed in index["hidden"], index

    s = Session(veska, config)
    assert brushes(s) == after, (brushes(s), after)
    s.quit()

    # A damaged group file: its presets are missing, the built-ins and the order still apply.
    with open(os.path.join(config, "Brushes", index["groups"][0]["file"]), "w") as f:
        f.write("[{\"name\": 3}")
    s = Session(veska, config)
    got = brushes(s)
    out = s.quit()
    assert "My Own Round" not in got and deleted not in got and got[0] == start[2], got
    assert "quorvane: brush presets: group-1.json: not a JSON array\n" in out, out
print("brush store restart ok")
