# Opens a PSD or PSB file with psd-tools, edits its layers the way a user's script would and saves it:
#   layer "Inner" is renamed "Edited", gets opacity 128 and blend mode Screen; layer "Top" is hidden.
import sys

from psd_tools import PSDImage
from psd_tools.constants import BlendMode

src, dst = sys.argv[1], sys.argv[2]
image = PSDImage.open(src)
for layer in image.descendants():
    if layer.name == "Inner":
        layer.name = "Edited"
        layer.opacity = 128
        layer.blend_mode = BlendMode.SCREEN
    elif layer.name == "Top":
        layer.visible = False
image.save(dst)
