#!/usr/bin/python3
"""Stops from outside the window on SDL's offscreen driver: a hang-up (the terminal closed) and a
termination request end the window without asking, and every document with unsaved changes is written
as it stood at the stop, whether autosave is on (with an interval that has not come round) or off, so
that the next start offers its latest edit; standard error says what was kept. Signals that keep coming
while the copies are written end nothing early, and a stop during a save leaves the saved file whole
and no temporary file behind. HOME and the XDG folders are private to the test."""
import glob
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

veska = sys.argv[1]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_client import Session as Client, private_folders, recovery_entries as entries, wait_for  # noqa: E402

NAME = "Harbour at dusk"
FIRST, LATEST = "#336699", "#993366"
LATEST_RGBA = [0x99 / 255, 0x33 / 255, 0x66 / 255, 1.0]


def close_to(got, want):
    return all(abs(a - b) < 1e-3 for a, b in zip(got, want))


with tempfile.TemporaryDirectory() as tmp:
    private, config = private_folders(tmp)
    root = os.path.join(tmp, "files")
    os.mkdir(root)

    def start(autosave=True):
        # The preference's own interval (whole minutes): no autosave comes round during a case.
        with open(os.path.join(config, "preferences.json"), "w") as f:
            json.dump({"fileHandling": {"autosave": autosave}}, f)
        s = Client(veska, config, dict(private), window=True,
                   extra_args=("--automation-read-root", root, "--automation-write-root", root))
        # A stop before the window confirmed its GPU start would make the next start a GPU fallback.
        wait_for(lambda: not os.path.exists(os.path.join(config, "gpu-starting.json")))
        return s

    def ended(s):
        assert s.proc.wait(timeout=120) == 0, s.proc.returncode
        s.reader.join(timeout=30)
        return "".join(s.lines)

    def stop(s, sig):
        s.proc.send_signal(sig)
        return ended(s)

    def reopened():
        """The documents the next start offers, as (name, path, dirty), and the active one's centre pixel;
        a normal quit then takes the entries, so that the next case starts with none."""
        s = start()
        docs = [(d["name"], d["path"], d["dirty"]) for d in s.execute("session.inspect")["documents"]]
        pixel = s.execute("document.pixel", {"x": 32, "y": 24}) if docs else None
        s.quit()
        assert entries(config) == [], entries(config)
        return docs, pixel

    # The edited document comes back with its latest edit, for a hang-up and a termination request, with
    # autosave on and off.
    for sig, autosave in [(signal.SIGHUP, True), (signal.SIGHUP, False), (signal.SIGTERM, False)]:
        case = f"{signal.Signals(sig).name}, autosave {'on' if autosave else 'off'}"
        s = start(autosave)
        s.execute("file.new", {"width": 64, "height": 48, "name": NAME})
        s.execute("edit.fill", {"color": FIRST})
        s.execute("edit.fill", {"color": LATEST})
        assert entries(config) == [], (case, entries(config))
        out = stop(s, sig)
        assert len(entries(config)) == 1, (case, entries(config), out)
        assert "quorvane: Kept 1 unsaved document for recovery\n" in out, (case, out)
        docs, pixel = reopened()
        assert docs == [(NAME, None, True)], (case, docs)
        assert close_to(pixel, LATEST_RGBA), (case, pixel)

    # A document reopened from its copy and stopped again before any autosave comes back once, not as
    # the old copy beside the new.
    s = start()
    s.execute("file.new", {"width": 64, "height": 48, "name": NAME})
    s.execute("edit.fill", {"color": LATEST})
    stop(s, signal.SIGTERM)
    s = start()
    assert len(s.execute("session.inspect")["documents"]) == 1
    out = stop(s, signal.SIGHUP)
    assert len(entries(config)) == 1, (entries(config), out)
    docs, pixel = reopened()
    assert docs == [(NAME, None, True)] and close_to(pixel, LATEST_RGBA), (docs, pixel)

    # Nothing unsaved: the line says so and nothing is written.
    s = start()
    out = stop(s, signal.SIGHUP)
    assert "quorvane: No unsaved documents to keep for recovery\n" in out, out
    assert entries(config) == []

    # A stop followed by more, as an impatient session or a closing terminal sends them, while a large
    # document's copy is written: the window still ends in its own time, with the copy whole.
    s = start()
    s.execute("file.new", {"width": 4000, "height": 3000, "name": NAME})
    s.execute("filter.render.clouds", {"seed": 7})
    before = s.execute("document.pixel", {"x": 32, "y": 24})
    # A stop every 10 ms until the window has ended: each wait is on its end, the 10 ms only the spacing
    # of the stops, and the window's end is what ends the loop (a hang fails at the patience bound).
    give_up = time.monotonic() + 120
    while True:
        s.proc.send_signal(signal.SIGTERM)
        try:
            s.proc.wait(timeout=0.01)
            break
        except subprocess.TimeoutExpired:
            assert time.monotonic() < give_up, "the window did not end after repeated stops"
    out = ended(s)
    assert "quorvane: Kept 1 unsaved document for recovery\n" in out, out
    docs, pixel = reopened()
    assert docs == [(NAME, None, True)], docs
    assert close_to(pixel, before), (pixel, before)

    # A hang-up while a large document is being saved: the save ends whole (a stop waits for the
    # request that holds the document) and leaves no temporary file.
    s = start(autosave=False)
    s.execute("file.new", {"width": 6000, "height": 4000, "name": NAME})
    s.execute("filter.render.clouds", {"seed": 9})
    s.execute("filter.noise.addNoise", {"amount": 50})  # content that takes a while to write
    before = s.execute("document.pixel", {"x": 32, "y": 24})
    s.stream.write((json.dumps({"id": 999, "method": "app.save", "params": {"path": "big.qvdoc"}}) + "\n").encode())
    s.stream.flush()
    wait_for(lambda: glob.glob(os.path.join(root, ".big.qvdoc.*")) or os.path.exists(os.path.join(root, "big.qvdoc")),
             timeout=120)
    out = stop(s, signal.SIGHUP)
    assert glob.glob(os.path.join(root, ".*")) == [], os.listdir(root)
    assert os.path.exists(os.path.join(root, "big.qvdoc")), (os.listdir(root), out)
    s = start()
    opened = s.request("app.open", {"path": "big.qvdoc"})
    assert opened["ok"], opened
    assert close_to(s.execute("document.pixel", {"x": 32, "y": 24}), before)
    s.quit()
print("window stop signals ok")
