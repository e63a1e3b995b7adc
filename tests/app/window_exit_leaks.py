#!/usr/bin/python3
"""The sanitizer build's window ends through the leak check: started on SDL's offscreen driver with leak
detection on, given a document to draw (so the fonts, the GL driver and the canvas have all been used)
and quit over the control port, it exits with status 0 and the leak checker reports nothing. HOME and
the XDG folders are private to the test."""
import os
import sys
import tempfile

veska = sys.argv[1]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_client import Session, private_folders  # noqa: E402

with tempfile.TemporaryDirectory() as tmp:
    private, config = private_folders(tmp)
    options = os.environ.get("ASAN_OPTIONS", "")
    env = dict(private, ASAN_OPTIONS=(options + ":" if options else "") + "detect_leaks=1")
    s = Session(veska, config, extra_env=env, window=True)
    s.execute("file.new", {"width": 64, "height": 48})
    assert s.request("ui.inspect")["ok"]
    assert s.request("app.quit")["ok"]
    status = s.proc.wait(timeout=120)
    s.reader.join(timeout=30)
    err = "".join(s.lines)
    assert "LeakSanitizer" not in err, err
    assert status == 0, (status, err)
print("ok")
