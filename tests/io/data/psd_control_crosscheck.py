#!/usr/bin/python3
"""PSD and PSB files through the program as a user's script drives it, checked by outside readers.

`veska --control 0` opens a layered PSD that ImageMagick wrote and saves it as PSD and as PSB beneath
its roots; psd-tools reads both with the layers, names, places, modes, opacity, visibility and pixels
ImageMagick was asked to write, and ImageMagick reads every layer of our PSD. psd-tools then edits our
file (a rename, an opacity, a hidden layer); the program opens the edited file and saves it again,
and psd-tools reads the edits and the same pixels back. Exits 77 (skipped) without ImageMagick or
psd-tools."""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile

try:
    import numpy
    from psd_tools import PSDImage
except ImportError:
    sys.exit(77)
CONVERT, IDENTIFY = "/usr/bin/convert", "/usr/bin/identify"
if not os.path.exists(CONVERT) or not os.path.exists(IDENTIFY):
    sys.exit(77)

veska = sys.argv[1]


def layers(path):
    """(name, bbox, blend key, opacity, visible, pixels) of every pixel layer, bottom to top."""
    out = []
    for layer in PSDImage.open(path).descendants():
        if layer.is_group():
            continue
        pixels = numpy.rint(layer.numpy() * 255).astype(numpy.uint8)
        out.append((layer.name, tuple(layer.bbox), layer.blend_mode.value, layer.opacity, layer.visible,
                    pixels.shape, pixels.tobytes()))
    return out


with tempfile.TemporaryDirectory() as tmp:
    root = os.path.join(tmp, "root")
    os.mkdir(root)
    at = lambda name: os.path.join(root, name)
    subprocess.run([CONVERT, "-size", "16x12", "xc:blue",
                    "(", "-size", "5x4", "xc:red", "-set", "label", "one", "-repage", "+2+3", ")",
                    "(", "-size", "6x6", "xc:white", "-set", "label", "two", "-repage", "+8+1", ")",
                    "-depth", "8", "-type", "TrueColorAlpha", at("magick.psd")],
                   check=True, env=dict(os.environ, MAGICK_CONFIGURE_PATH=tmp))

    proc = subprocess.Popen([veska, "--control", "0", "--automation-read-root", root,
                             "--automation-write-root", root], stderr=subprocess.PIPE, text=True)
    token = re.fullmatch(r"quorvane: control token: ([0-9a-f]{64})\n", proc.stderr.readline()).group(1)
    port = int(re.fullmatch(r"quorvane: control server listening on 127\.0\.0\.1:(\d+)\n",
                            proc.stderr.readline()).group(1))
    stream = socket.create_connection(("127.0.0.1", port), timeout=60).makefile("rwb")
    ids = iter(range(1, 1000))

    def request(method, params=None):
        stream.write((json.dumps({"id": next(ids), "method": method, "params": params or {}}) + "\n").encode())
        stream.flush()
        reply = json.loads(stream.readline())
        assert reply.get("ok"), (method, params, reply)
        return reply["result"]

    request("auth", {"token": token})
    request("app.open", {"path": "magick.psd"})
    for name in ("ours.psd", "ours.psb"):
        assert request("app.save", {"path": name})["path"] == name

    # What ImageMagick was asked to write: a red 5 x 4 layer at (2, 3) and a white 6 x 6 one at (8, 1),
    # opaque, normal, visible. (psd-tools does not read ImageMagick's own files, so the layers are
    # stated here.)
    def solid(w, h, rgba):
        return (h, w, 4), bytes(rgba) * (w * h)

    wanted = [("one", (2, 3, 7, 7), b"norm", 255, True) + solid(5, 4, (255, 0, 0, 255)),
              ("two", (8, 1, 14, 7), b"norm", 255, True) + solid(6, 6, (255, 255, 255, 255))]
    for name in ("ours.psd", "ours.psb"):
        got = layers(at(name))
        assert got == wanted, (name, [g[:6] for g in got], [w[:6] for w in wanted])
    with open(at("ours.psb"), "rb") as f:
        assert f.read(6) == b"8BPS\x00\x02"
    # ImageMagick lists the composite, then every layer with its size.
    listed = subprocess.run([IDENTIFY, "-format", "%[label]|%w|%h\n", at("ours.psd")], check=True,
                            capture_output=True, text=True).stdout.split()
    assert listed == ["|16|12", "one|5|4", "two|6|6"], listed

    image = PSDImage.open(at("ours.psd"))
    one, two = [layer for layer in image.descendants()]
    one.name, one.opacity, two.visible = "renamed", 128, False
    image.save(at("edited.psd"))
    request("app.open", {"path": "edited.psd"})
    request("app.save", {"path": "again.psd"})
    got = layers(at("again.psd"))
    assert [(g[0], g[3], g[4]) for g in got] == [("renamed", 128, True), ("two", 255, False)], \
        [g[:6] for g in got]
    assert [g[6] for g in got] == [w[6] for w in wanted]

    request("app.quit")
    assert proc.wait(timeout=60) == 0
print("psd control cross-check ok")
