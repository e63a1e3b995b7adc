#!/usr/bin/python3
"""Style presets across runs of the headless shell: a style saved from a layer over the control port is
written with the preferences at quit, and the next run lists it in its group, effects and all."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_client import Session  # noqa: E402

veska = sys.argv[1]


def groups(s):
    return {g["name"]: g["presets"] for g in s.execute("style.presets.list")["groups"]}


with tempfile.TemporaryDirectory() as tmp:
    config = os.path.join(tmp, "config")
    os.mkdir(config)
    s = Session(veska, config)
    assert [p["name"] for p in groups(s)["Basics"]][:2] == ["Default Style (None)", "Drop Shadow"]
    s.execute("file.new", {"width": 40, "height": 30})
    s.execute("style.presets.apply", {"preset": "Gold"})
    made = s.execute("style.presets.new", {"name": "Kept", "group": "Mine"})
    assert made == {"name": "Kept", "group": "Mine", "effects": 3}, made
    s.quit()

    s = Session(veska, config)
    listed = groups(s)
    s.quit()
    assert "Mine" in listed, listed.keys()
    kept = listed["Mine"]
    assert [p["name"] for p in kept] == ["Kept"], kept
    assert kept[0]["effects"] == ["Gradient Overlay", "Bevel & Emboss", "Drop Shadow"], kept
    assert kept[0]["fillOpacity"] == 100.0 and kept[0]["blend"] == "Normal", kept
print("ok")
