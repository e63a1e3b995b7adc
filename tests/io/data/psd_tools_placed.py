"""Cross-check of the placed-layer block bodies with psd-tools.

Usage: psd_tools_placed.py SOLD_FILE PLLD_FILE. Prints what psd-tools reads of each body, then whether it
writes the same bytes back.
"""
import io
import sys

from psd_tools.psd.tagged_blocks import PlacedLayerData, SmartObjectLayerData


def text(value):
    value = getattr(value, "value", value)
    if isinstance(value, bytes):
        return value.decode("latin-1")
    return str(value).rstrip("\x00")


def numbers(values):
    return " ".join(repr(float(v)) for v in values)


def same_bytes(block, data):
    out = io.BytesIO()
    block.write(out, padding=4)
    return out.getvalue() == data


sold = open(sys.argv[1], "rb").read()
block = SmartObjectLayerData.read(io.BytesIO(sold))
d = block.data
print("soLD", text(block.kind), block.version)
print("Idnt", text(d[b"Idnt"]))
print("placed", text(d[b"placed"]))
print("Trnf", numbers(d[b"Trnf"]))
print("warp", text(d[b"warp"][b"warpStyle"].enum))
print("size", float(d[b"Sz  "][b"Wdth"]), float(d[b"Sz  "][b"Hght"]))
for entry in d[b"filterFX"][b"filterFXList"]:
    print("filter", text(entry[b"Nm  "]), int(entry[b"filterID"]))
print("same bytes", same_bytes(block, sold))

plld = open(sys.argv[2], "rb").read()
placed = PlacedLayerData.read(io.BytesIO(plld))
print("plcL", placed.version, text(placed.uuid), placed.page, placed.total_pages, placed.anti_alias,
      placed.layer_type.value)
print("transform", numbers(placed.transform))
print("warp", text(placed.warp[b"warpStyle"].enum))
print("same bytes", same_bytes(placed, plld))
