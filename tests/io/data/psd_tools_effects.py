"""Cross-checks of the effects blocks with psd-tools.

read FILE: parses an object-based effects block, prints its top-level keys with a few values, then
  whether psd-tools writes the same bytes back.
legacy: writes a binary effects block with a drop shadow, an outer glow and a colour fill, as hex.
"""
import io
import sys

from psd_tools.constants import BlendMode, EffectOSType
from psd_tools.psd.effects_layer import (Color, EffectsLayer, OuterGlowInfo, ShadowInfo,
                                         SolidFillInfo)
from psd_tools.psd.tagged_blocks import DescriptorBlock2


def key_text(key):
    value = getattr(key, "value", key)
    return value.decode("latin-1") if isinstance(value, bytes) else str(value)


def read(path):
    data = open(path, "rb").read()
    block = DescriptorBlock2.frombytes(data)
    print("version", block.version, block.data_version)
    for key, value in block.items():
        print("key", key_text(key), type(value).__name__)
    shadows = block[b"dropShadowMulti"]
    for shadow in shadows:
        print("shadow", float(shadow[b"Opct"]), key_text(shadow[b"Md  "].enum), float(shadow[b"Dstn"]))
    out = io.BytesIO()
    block.write(out, padding=1)
    print("same bytes", out.getvalue() == data)


def legacy():
    shadow = ShadowInfo(version=2, blur=5 << 16 | 0x8000, intensity=0, angle=120 << 16, distance=10 << 16,
                        color=Color(0, (0xFF00, 0x8000, 0, 0)), blend_mode=BlendMode.MULTIPLY,
                        enabled=1, use_global_angle=1, opacity=191,
                        native_color=Color(0, (0, 0, 0, 0)))
    glow = OuterGlowInfo(version=2, blur=3 << 16, intensity=0, color=Color(0, (0, 0xFF00, 0, 0)),
                         blend_mode=BlendMode.SCREEN, enabled=1, opacity=255,
                         native_color=Color(0, (0, 0, 0, 0)))
    fill = SolidFillInfo(version=2, blend_mode=BlendMode.DIFFERENCE, color=Color(0, (0, 0, 0xFF00, 0)),
                         opacity=51, enabled=1, native_color=Color(0, (0, 0, 0, 0)))
    block = EffectsLayer(version=0, items=[(EffectOSType.DROP_SHADOW, shadow),
                                           (EffectOSType.OUTER_GLOW, glow),
                                           (EffectOSType.SOLID_FILL, fill)])
    print(block.tobytes().hex())


if __name__ == "__main__":
    read(sys.argv[2]) if sys.argv[1] == "read" else legacy()
