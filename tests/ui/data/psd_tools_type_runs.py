"""Prints, as one JSON object, what psd-tools reads of every text layer of a PSD file: its name, its
text and its character runs (length in UTF-16 units, font size, faux bold)."""
import json
import sys

from psd_tools import PSDImage

layers = []
for layer in PSDImage.open(sys.argv[1]).descendants():
    if layer.kind != "type":
        continue
    style_run = layer.engine_dict["StyleRun"]
    runs = []
    for length, run in zip(style_run["RunLengthArray"], style_run["RunArray"]):
        data = run["StyleSheet"]["StyleSheetData"]
        runs.append({"length": int(length), "size": float(data.get("FontSize", 0)),
                     "bold": bool(data.get("FauxBold", False))})
    layers.append({"name": layer.name, "text": str(layer.text), "runs": runs})
print(json.dumps({"layers": layers}))
