# Prints what psd-tools reads from a PSD or PSB file, one line per layer and one per channel:
#   layer <name> <left> <top> <right> <bottom> <opacity> <blend key>
#   channel <id> <hex of the decoded bytes>
#   merged <hex of the decoded merged image data>
import sys

from psd_tools import PSDImage
from psd_tools.psd import PSD

path = sys.argv[1]
with open(path, "rb") as f:
    psd = PSD.read(f)
image = PSDImage.open(path)
header = psd.header
info = psd.layer_and_mask_information.layer_info
for record, channels, layer in zip(info.layer_records, info.channel_image_data, image._layers):
    print("layer", layer.name, record.left, record.top, record.right, record.bottom, record.opacity,
          record.blend_mode.value.decode("latin-1"))
    for ch_info, ch in zip(record.channel_info, channels):
        if ch_info.id == -2:
            mask = record.mask_data
            w, h = mask.right - mask.left, mask.bottom - mask.top
        else:
            w, h = record.right - record.left, record.bottom - record.top
        print("channel", ch_info.id, ch.get_data(w, h, header.depth, header.version).hex())
print("merged", psd.image_data.get_data(header, False).hex())
