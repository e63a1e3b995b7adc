#!/usr/bin/python3
"""Recorded actions across runs of the window: an action recorded in the Actions panel (its buttons
clicked, the commands run between them) is in actions.json in the configuration folder at once, so it
outlives a kill -9; the next run lists it and plays it; a damaged actions file is set aside with a
notice on standard error and the panel starts empty instead of failing."""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_client import Session, wait_for  # noqa: E402

veska = sys.argv[1]


def widgets(s):
    reply = s.request("ui.inspect")
    assert reply["ok"], reply
    return reply["result"]["widgets"]


def show_actions(s):
    # The panel may be open already, as the last run left the dock: the first frames show it then.
    try:
        wait_for(lambda: "qv-actions-record" in widgets(s), timeout=5)
    except AssertionError:
        assert s.request("ui.menu.invoke", {"id": "window.panel.actions"})["ok"]
        wait_for(lambda: "qv-actions-record" in widgets(s))


def click(s, name):
    r = widgets(s)[name]
    assert s.request("ui.click", {"x": (r[0] + r[2]) / 2, "y": (r[1] + r[3]) / 2})["ok"]


with tempfile.TemporaryDirectory() as tmp:
    config = os.path.join(tmp, "config")
    os.mkdir(config)
    store = os.path.join(config, "actions.json")
    s = Session(veska, config, window=True)
    s.execute("file.new", {"width": 40, "height": 30})
    show_actions(s)
    click(s, "qv-actions-record")
    wait_for(lambda: "qv-action-row.0" in widgets(s))  # the recording has begun
    s.execute("image.canvasSize", {"width": 50, "height": 100, "unit": "percent"})
    click(s, "qv-actions-stop")

    def recorded():
        try:
            got = json.load(open(store))
        except (OSError, ValueError):
            return None
        return got if got["actions"] and got["actions"][0]["steps"] else None
    stored = wait_for(recorded)
    assert [a["name"] for a in stored["actions"]] == ["Action 1"], stored
    step = stored["actions"][0]["steps"][-1]
    assert step[0] == "image.canvasSize" and step[1]["unit"] == "percent" and step[1]["width"] == 50, stored
    s.kill()  # no quit: what is on disk is all there is

    s = Session(veska, config, window=True)
    s.execute("file.new", {"width": 80, "height": 60})
    show_actions(s)
    wait_for(lambda: "qv-action-row.0" in widgets(s))
    click(s, "qv-action-row.0")
    click(s, "qv-actions-play")
    wait_for(lambda: s.request("ui.inspect")["result"].get("status", "").startswith("Played"))
    out = s.quit()
    assert json.load(open(store)) == stored  # played, not changed

    with open(store, "w") as f:
        f.write('{"actions": [{"name": 3}]}')
    s = Session(veska, config, window=True)
    show_actions(s)
    assert "qv-action-row.0" not in widgets(s)
    out = s.quit()
    assert "quorvane: recorded actions: " in out and "set aside as actions.damaged-1.json" in out, out
    assert open(os.path.join(config, "actions.damaged-1.json")).read() == '{"actions": [{"name": 3}]}'
print("actions store restart ok")
