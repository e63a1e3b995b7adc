# Prints what psd-tools reads from the type layers of a PSD file, for the export oracle test:
#   type <name> <text as a Python literal>
#   run <length in UTF-16 units> <font name> <size> <fill colour values>
#   transform <xx xy yx yy tx ty>
import sys

from psd_tools import PSDImage

image = PSDImage.open(sys.argv[1])
for layer in image.descendants():
    if layer.kind != "type":
        continue
    print("type", layer.name, repr(layer.text))
    fonts = layer.resource_dict["FontSet"]
    runs = layer.engine_dict["StyleRun"]
    for length, run in zip(runs["RunLengthArray"], runs["RunArray"]):
        data = run["StyleSheet"]["StyleSheetData"]
        font = fonts[int(data["Font"])]["Name"]
        fill = data.get("FillColor", {}).get("Values", [])
        print("run", int(length), str(font).strip("'"), "%g" % float(data["FontSize"]),
              " ".join("%.3f" % float(v) for v in fill))
    print("transform", " ".join("%g" % v for v in layer.transform))
