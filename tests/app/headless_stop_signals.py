#!/usr/bin/python3
"""Stops from outside the headless shell: an interrupt, a termination request and a hang-up end it with
status 0 and write each document with unsaved changes as it stood, for the next start to offer, as the
window does; standard error says what was kept. The client's "app.quit" is its own word on unsaved work
and leaves nothing to recover. HOME and the XDG folders are private to the test."""
import os
import signal
import sys
import tempfile

veska = sys.argv[1]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_client import Session as Client, private_folders, recovery_entries as entries  # noqa: E402

NAME = "Harbour at dusk"
LATEST_RGBA = [0x99 / 255, 0x33 / 255, 0x66 / 255, 1.0]


def close_to(got, want):
    return all(abs(a - b) < 1e-3 for a, b in zip(got, want))


with tempfile.TemporaryDirectory() as tmp:
    private, config = private_folders(tmp)

    def start():
        return Client(veska, config, dict(private))

    def edited():
        s = start()
        s.execute("file.new", {"width": 64, "height": 48, "name": NAME})
        s.execute("edit.fill", {"color": "#336699"})
        s.execute("edit.fill", {"color": "#993366"})
        return s

    def stop(s, sig):
        s.proc.send_signal(sig)
        assert s.proc.wait(timeout=60) == 0, s.proc.returncode
        s.reader.join(timeout=30)
        return "".join(s.lines)

    # The shell's own schedule (whole minutes) never comes round during a case: what is on disk after
    # the stop was written by the stop.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        case = signal.Signals(sig).name
        out = stop(edited(), sig)
        assert "quorvane: Kept 1 unsaved document for recovery\n" in out, (case, out)
        assert len(entries(config)) == 1, (case, entries(config), out)
        s = start()
        docs = [(d["name"], d["path"], d["dirty"]) for d in s.execute("session.inspect")["documents"]]
        assert docs == [(NAME, None, True)], (case, docs)
        assert close_to(s.execute("document.pixel", {"x": 32, "y": 24}), LATEST_RGBA), case
        # The quit below is the client's: it takes the entry, so the next case starts with none.
        s.quit()
        assert entries(config) == [], (case, entries(config))

    # Nothing unsaved: the line says so and nothing is written.
    out = stop(start(), signal.SIGTERM)
    assert "quorvane: No unsaved documents to keep for recovery\n" in out, out
    assert entries(config) == []

    # The client's quit with unsaved work: nothing is kept and nothing is said about keeping.
    out = edited().quit()
    assert entries(config) == [], entries(config)
    assert "for recovery" not in out, out
print("headless stop signals ok")
