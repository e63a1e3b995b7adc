# Prints the layer tree psd-tools reads from a PSD or PSB file, groups before their children, bottom to
# top, one line per layer:
#   <depth> <kind> <name> <blend key> <opacity> <fill> <visible> <clipped> <bbox or -> <mask bbox or -> <pixels>
# where <pixels> is the hex of the layer's samples quantised to 8 bits (colour planes then alpha, as
# psd-tools hands them out), and last "merged <hex>" of the composite image data.
import sys

import numpy
from psd_tools import PSDImage
from psd_tools.constants import Tag

path = sys.argv[1]
image = PSDImage.open(path)


def depth_of(layer):
    d = 0
    while layer.parent is not None and layer.parent is not image:
        d += 1
        layer = layer.parent
    return d


for layer in image.descendants(include_clip=False):
    fill = layer.tagged_blocks.get_data(Tag.BLEND_FILL_OPACITY) if layer.tagged_blocks else None
    bbox = "-" if layer.is_group() or layer.bbox == (0, 0, 0, 0) else ",".join(map(str, layer.bbox))
    mask = "-"
    if layer.mask is not None and layer.mask.bbox != (0, 0, 0, 0):
        mask = ",".join(map(str, layer.mask.bbox))
    pixels = "-"
    if not layer.is_group() and bbox != "-":
        data = layer.numpy()
        pixels = bytes(numpy.rint(data * 255).astype(numpy.uint8).reshape(-1)).hex()
    print(depth_of(layer), "group" if layer.is_group() else "pixel", layer.name,
          layer.blend_mode.value.decode("latin-1"), layer.opacity, 255 if fill is None else fill,
          int(layer.visible), int(layer.clipping_layer), bbox, mask, pixels)

# The composite image data, colour channels only, interleaved and quantised to 8 bits. psd-tools takes
# the white matte out of a composite that has transparency; it is put back, so that the line shows the
# composite as the file stores it.
merged = image.numpy()
colours = {"RGB": 3, "CMYK": 4, "GRAYSCALE": 1, "LAB": 3}.get(image.color_mode.name, merged.shape[2])
colour = merged[:, :, :colours]
if merged.shape[2] > colours and image.color_mode.name == "RGB":
    alpha = merged[:, :, colours:colours + 1]
    colour = colour * alpha + (1 - alpha)
print("merged", bytes(numpy.rint(colour * 255).astype(numpy.uint8).reshape(-1)).hex())
