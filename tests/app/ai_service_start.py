#!/usr/bin/python3
"""The AI model service at the headless shell's start: started, and named on standard error, where
VESKA_AI_DIR (directly or in its models subfolder) holds the runtime library; not started where no
search folder holds it. Loading waits for the first request, so a stand-in file is enough here."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_client import Session  # noqa: E402

veska = sys.argv[1]

with tempfile.TemporaryDirectory() as tmp:
    config = os.path.join(tmp, "config")
    os.mkdir(config)
    empty = os.path.join(tmp, "empty")
    os.mkdir(empty)
    out = Session(veska, config, {"VESKA_AI_DIR": empty}).quit()
    assert "AI model service" not in out, out

    models = os.path.join(tmp, "ai", "models")
    os.makedirs(models)
    library = os.path.join(models, "libonnxruntime.so.1")
    open(library, "wb").close()
    out = Session(veska, config, {"VESKA_AI_DIR": os.path.join(tmp, "ai")}).quit()
    assert "quorvane: AI model service started (runtime " + library + ")\n" in out, out
print("ai service start ok")
