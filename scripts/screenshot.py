#!/usr/bin/env python3
"""Makes docs/screenshot.png, the README's picture of the window: VESKA on SDL's offscreen driver with
a layered document (a gradient sky, shapes, a type layer and an adjustment layer) built over the control
port, captured by "ui.screenshot". Run it again whenever the window changes.
Usage: scripts/screenshot.py [VESKA [OUT]]   (default build/release/src/app/veska, docs/screenshot.png)"""
import os
import shutil
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "app"))
from headless_client import Session  # noqa: E402  (the tests' client of the window)

veska = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release", "src", "app", "veska")
out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "docs", "screenshot.png")

with tempfile.TemporaryDirectory() as tmp:
    files = os.path.join(tmp, "files")
    config = os.path.join(tmp, "config")
    os.mkdir(files)
    os.mkdir(config)
    s = Session(veska, config, {"QUORVANE_AUTOMATION_READ_ROOT": files, "QUORVANE_AUTOMATION_WRITE_ROOT": files},
                window=True)

    def ok(method, params=None):
        reply = s.request(method, params)
        assert reply["ok"], (method, reply)
        return reply["result"]

    def layer(command, params, name):
        made = s.execute(command, params)
        s.execute("layer.setProps", {"layer": made["layer"], "name": name})

    ok("ui.resize", {"width": 1280, "height": 800})
    s.execute("file.new", {"width": 1200, "height": 800, "name": "Harbour at dusk"})
    layer("gradient.fill.create", {"from": [0, 0], "to": [0, 800],
                                   "stops": [[0, "#1d2b64"], [0.55, "#c9637a"], [1, "#f8c77e"]]}, "Sky")
    s.execute("shape.create", {"kind": "ellipse", "rect": [780, 250, 170, 170], "fill": "#fff1c1", "name": "Sun"})
    s.execute("shape.create", {"kind": "ellipse", "rect": [-300, 540, 1000, 420], "fill": "#2b3a67", "name": "Hill"})
    s.execute("shape.create", {"kind": "ellipse", "rect": [520, 500, 1000, 420], "fill": "#223158", "name": "Far hill"})
    s.execute("shape.create", {"kind": "rect", "rect": [0, 660, 1200, 140], "fill": "#15294a", "name": "Sea"})
    s.execute("type.create", {"x": 90, "y": 170, "text": "Harbour at dusk", "size": 80, "color": "#ffffff",
                              "name": "Title"})
    s.execute("layer.newAdjustmentLayer.hueSaturation", {})
    # The pointer parked in the corner (no hover), then frames until the panels stand still.
    ok("ui.move", {"x": 1, "y": 1})
    last = None
    for _ in range(60):
        rows = ok("ui.inspect")["layerRows"]
        if rows and rows == last:
            break
        last = rows
    ok("ui.screenshot", {"path": "screenshot.png"})
    s.quit()
    os.makedirs(os.path.dirname(out), exist_ok=True)
    shutil.copyfile(os.path.join(files, "screenshot.png"), out)
print("screenshot: wrote " + out)
