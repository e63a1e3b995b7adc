# Prints, one line per layer psd-tools reads from a PSD or PSB file (bottom to top): the layer's name and,
# for a Curves layer, "curves <n> <m> <same>" with the number of curves in its data and in its "Crv "
# marker block (- when psd-tools found no marker), and whether the marker repeats the data curve for
# curve, channel indices counting from 0; then "global <key>" for each global block it found.
import sys

from psd_tools import PSDImage
from psd_tools.constants import Tag

image = PSDImage.open(sys.argv[1])
for layer in image.descendants():
    line = layer.name
    curves = layer.tagged_blocks.get_data(Tag.CURVES) if layer.tagged_blocks else None
    if curves is not None:
        extra = getattr(curves, "extra", None)
        same = extra is not None and all(
            item.channel_id == i and list(item.points) == list(curves.data[i]) for i, item in enumerate(extra))
        line += " curves {} {} {}".format(len(curves.data), "-" if extra is None else len(extra), int(same))
    print(line)

# The global blocks after the layers', by key.
for key in image._record.layer_and_mask_information.tagged_blocks.keys():
    print("global", key.value.decode("latin-1"))
