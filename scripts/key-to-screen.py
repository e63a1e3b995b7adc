#!/usr/bin/env python3
"""Key to screen in the real window: VESKA under Xvfb on the A4 poster (2480 x 3508 at 300 ppi, 5,000
characters of box text at 36 pt), RGB and CMYK, with the Navigator, Info and Histogram panels open. The
caret is put by a real click; each key is a real key press and release sent through the X server's test
extension (as xdotool sends them), and its time is from the press to the first grab of the screen whose
band of the edited line changed. The band leaves out the caret and its neighbourhood, so the caret's blink
never counts as the key's picture. Beside the keys, the window's own floor: a key that only switches the
tool (Move and back to Type), timed to the first grab whose tools panel changed.

Usage: scripts/key-to-screen.py [--veska PATH] [--keys N] [--modes rgb,cmyk] [--zooms fit,100]
                                [--lines first,last] [--check] [--display :N]
  --check   for the tests: a few keys per case, every key must reach the screen and the text must end as
            typed; no time is judged (the time depends on the machine). Exit status 1 on a fault, 77 when
            Xvfb or xdotool is missing.
Prints one row per case: the median, 90th percentile and worst time, the floor at the same moment, the
median's ratio to it, and the load average when the case ran."""
import argparse
import ctypes
import ctypes.util
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "app"))
from headless_client import Session, private_folders, wait_for  # noqa: E402


def words_of(count):
    """The filler text of the poster benchmarks (bench/support/filler_text.hpp), the same bytes."""
    words = ["lorem", "ipsum", "dolor", "sit", "amet", "type", "layer", "caret"]
    out = ""
    state = 0x9E3779B9
    i = 0
    while len(out) < count:
        if out:
            out += "\n" if i % 32 == 0 else " "
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        out += words[state >> 29]
        i += 1
    return out[:count]


# ---------------------------------------------------------------- the X server, through Xlib and XTest

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class X:
    ZPixmap = 2

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetSubImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(XImage),
                                          ctypes.c_int, ctypes.c_int]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.root = self.x11.XDefaultRootWindow(self.dpy)
        self.images = {}

    def grab(self, rect):
        """The bytes of the screen's rectangle (x, y, w, h) in root pixels; one image kept per size."""
        x, y, w, h = rect
        img = self.images.get((w, h))
        if img is None:
            img = self.x11.XGetImage(self.dpy, self.root, x, y, w, h, 0xFFFFFFFF, self.ZPixmap)
            if not img:
                raise RuntimeError("XGetImage failed for %r" % (rect,))
            self.images[(w, h)] = img
        else:
            self.x11.XGetSubImage(self.dpy, self.root, x, y, w, h, 0xFFFFFFFF, self.ZPixmap, img, 0, 0)
        return ctypes.string_at(img.contents.data, img.contents.bytes_per_line * h)

    def keycode(self, name):
        return self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))

    def key(self, code):
        """A press and its release, as a typist's quick key; flushed to the server at once."""
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x11.XFlush(self.dpy)

    def click(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, int(x), int(y), 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.x11.XSync(self.dpy, 0)


def start_xvfb(width, height):
    """An Xvfb server on a display number it picks itself; (process, ":N")."""
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (width, height),
                             "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    if not number.strip():
        proc.kill()
        raise RuntimeError("Xvfb gave no display number")
    return proc, ":" + number.decode().strip()


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


# ---------------------------------------------------------------- the window

class Window:
    def __init__(self, veska, display, tmp):
        private, config = private_folders(tmp)
        env = dict(private, DISPLAY=display, SDL_VIDEODRIVER="x11")
        self.s = Session(veska, config, env, window=True)
        self.x = X(display)

    def ok(self, method, params=None):
        reply = self.s.request(method, params)
        assert reply["ok"], (method, params, reply)
        return reply["result"]

    def inspect(self):
        return self.ok("ui.inspect")

    def settled(self):
        """The inspection after the window drew a frame since this was asked."""
        frame = self.inspect()["frame"]
        return wait_for(lambda: (lambda j: j if j["frame"] > frame + 1 else None)(self.inspect()), 60)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], capture_output=True, text=True,
                              env=dict(os.environ, DISPLAY=self.display)).stdout

    def place(self, width, height):
        """The window at the screen's top-left corner at the given size (no window manager places it)."""
        self.ok("ui.resize", {"width": width, "height": height})
        for wid in self.xdotool("search", "--name", "^VESKA").split():
            self.xdotool("windowmove", wid, "0", "0")
        self.settled()

    def window_origin(self):
        """Where the window's (0, 0) is on the screen, as the window system has it."""
        for wid in self.xdotool("search", "--name", "^VESKA").split():
            m = re.search(r"Position: (-?\d+),(-?\d+)", self.xdotool("getwindowgeometry", wid))
            if m:
                return int(m.group(1)), int(m.group(2))
        return 0, 0

    def doc_to_window(self):
        """The map from document positions to window points of the active view, read from two probes."""
        j = self.inspect()
        w, h = j["window"]["width"], j["window"]["height"]
        px, py = w * 0.35, h * 0.5
        self.ok("ui.move", {"x": px, "y": py})
        probe = self.settled()
        dx, dy = probe["info"]["pointer"]
        zoom = probe["views"][0]["zoom"]
        return lambda x, y: (px + (x - dx) * zoom, py + (y - dy) * zoom), zoom


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--veska", default=os.path.join(ROOT, "build", "release", "src", "app", "veska"))
    ap.add_argument("--keys", type=int, default=0)
    ap.add_argument("--modes", default="rgb,cmyk")
    ap.add_argument("--zooms", default="fit,100")
    ap.add_argument("--lines", default="first,last")
    ap.add_argument("--display", default="")
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    keys = args.keys or (4 if args.check else 20)
    for tool in ["Xvfb", "xdotool"]:
        if not shutil.which(tool):
            print("key-to-screen: %s is not installed (scripts/install-deps.sh)" % tool, file=sys.stderr)
            return 77 if args.check else 2  # the tests' skip
    xvfb = None
    display = args.display
    if not display:
        xvfb, display = start_xvfb(1600, 1000)
    faults = []
    rows = []
    try:
        with tempfile.TemporaryDirectory() as tmp:
            win = Window(args.veska, display, tmp)
            win.display = display
            try:
                rows = run_cases(win, args, keys, faults)
            finally:
                win.s.quit()
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
    print_table(rows)
    for f in faults:
        print("fault: " + f, file=sys.stderr)
    return 1 if faults else 0


TEXT = words_of(5000)
BOX = [80, 80, 2320, 3340]


def run_cases(win, args, keys, faults):
    rows = []
    win.place(1600, 1000)
    for mode in args.modes.split(","):
        if win.inspect()["document"]:
            win.s.execute("file.closeAll", {})
        win.s.execute("file.new", {"width": 2480, "height": 3508, "resolution": 300, "mode": mode})
        made = win.s.execute("type.create", {"text": TEXT, "font": "Inter", "size": 36, "box": BOX})
        layer = made["layer"]
        for panel in ["window.panel.histogram", "window.panel.info", "window.panel.navigator"]:
            win.ok("ui.menu.invoke", {"id": panel})
        info = win.s.execute("type.info", {"layer": layer})
        lines = info["lines"]
        last = max(i for i, l in enumerate(lines) if l["baseline"] + l["descent"] <= BOX[3])
        for zoom in args.zooms.split(","):
            for which in args.lines.split(","):
                index = 0 if which == "first" else last
                rows.append(run_case(win, mode, zoom, which, layer, lines[index], keys, faults))
    return rows


def run_case(win, mode, zoom, which, layer, line, keys, faults):
    case = "%s %s %s" % (mode, zoom, which)
    # Out of any edit, the Type tool, the view as asked.
    win.ok("ui.set", {"tool": "Type"})
    base_y = BOX[1] + line["baseline"]
    if zoom == "fit":
        win.ok("ui.set", {"fit": True})
    else:
        # The line's start in view, near the canvas's left edge.
        win.ok("ui.set", {"zoom": float(zoom) / 100, "center": [BOX[0] + 480 * 100 / float(zoom), base_y]})
    win.settled()
    to_window, scale = win.doc_to_window()
    ox, oy = win.window_origin()
    # The caret a few characters into the line, by a real click there.
    cx, cy = to_window(BOX[0] + line["x0"] + 200, base_y - line["ascent"] / 2)
    win.x.click(ox + cx, oy + cy)
    edit = wait_for(lambda: (lambda j: j if j["textEdit"] else None)(win.inspect()), 60)
    before = win.s.execute("type.info", {"layer": layer})["text"]
    # The band: the right part of the line's glyphs, far from the caret, on screen.
    x0, y0 = to_window(BOX[0] + line["x0"] + 400, base_y - line["ascent"])
    x1, y1 = to_window(BOX[0] + line["x1"], base_y + line["descent"])
    # Held left of the dock and its icon strip.
    widgets = win.inspect()["widgets"]
    x1 = min([x1] + [r[0] - 4 for k, r in widgets.items() if k.startswith(("qv-dock-", "qv-panel-strip."))])
    band = (int(ox + x0), int(oy + y0), max(int(x1 - x0), 8), max(int(y1 - y0), 4))
    # A letter, then Backspace taking it again: an even count of keys leaves the text as it was.
    codes = [win.x.keycode("x"), win.x.keycode("BackSpace")]
    times = time_keys(win, band, codes, keys, faults, case + ": key")
    win.settled()
    after = win.s.execute("type.info", {"layer": layer})["text"]
    caret = edit["textEdit"]["caret"]
    expected = before if keys % 2 == 0 else before[:caret] + "x" + before[caret:]
    if after != expected:
        faults.append("%s: the text did not end as typed (caret %d): %r" % (case, caret, after[:80]))
    # Escape commits the edit; then the floor: tool keys, Move and back to Type.
    win.x.key(win.x.keycode("Escape"))
    wait_for(lambda: win.inspect()["textEdit"] is None, 60)
    floor = measure_floor(win, max(keys // 2, 2), faults, case)
    return {"case": case, "times": times, "floor": floor, "load": load(), "edit": edit["textEdit"]["caret"]}


def measure_floor(win, keys, faults, case):
    rect = win.inspect()["widgets"]
    ox, oy = win.window_origin()
    # The whole tools column.
    xs = [rect[k] for k in rect if k.startswith("qv-tool-slot.")]
    if not xs:
        faults.append("%s: no tools panel" % case)
        return []
    band = (int(ox + min(r[0] for r in xs)), int(oy + min(r[1] for r in xs)),
            int(max(r[2] for r in xs) - min(r[0] for r in xs)), int(max(r[3] for r in xs) - min(r[1] for r in xs)))
    codes = [win.x.keycode("v"), win.x.keycode("t")]
    return time_keys(win, band, codes, keys * 2, faults, case + ": tool key")


# The frames the window draws after the one that took a request (`FramePacer::kSettleFrames`), and one
# for the toolkit's own settling.
SETTLE_FRAMES = 3


def time_keys(win, band, codes, keys, faults, what):
    """Milliseconds from each key (the codes in turn) to the first grab whose band differs from the grab
    just before it; the window has drawn its frames and rested 50 ms before each key. The inspection that
    sees the window settled is itself a request, after which the window draws a few frames more (it
    settles what a request changed): on a loaded machine each takes tens of milliseconds, so the rest
    waits them out first, by the window's own mean time of a frame's passes ("uiMs"), rather than send
    the key into them."""
    times = []
    for k in range(keys):
        seen = win.settled()
        frame_ms = seen["perf"]["timings"]["uiMs"] or 0
        time.sleep(0.05 + SETTLE_FRAMES * frame_ms / 1000)
        old = win.x.grab(band)
        t0 = time.monotonic()
        win.x.key(codes[k % 2])
        seen = None
        while time.monotonic() - t0 < 10:
            if win.x.grab(band) != old:
                seen = time.monotonic() - t0
                break
        if seen is None:
            faults.append("%s %d never reached the screen" % (what, k))
        else:
            times.append(seen * 1000)
    return times


def print_table(rows):
    print("%-18s %6s %8s %8s %8s %8s %7s %6s" % ("case", "keys", "median", "p90", "worst", "floor", "ratio",
                                                 "load"))
    for r in rows:
        t = sorted(r["times"])
        f = sorted(r["floor"])
        if not t:
            print("%-18s %6d %8s" % (r["case"], 0, "-"))
            continue
        med = statistics.median(t)
        p90 = t[min(len(t) - 1, int(len(t) * 0.9))]
        fl = statistics.median(f) if f else float("nan")
        print("%-18s %6d %8.1f %8.1f %8.1f %8.1f %7.2f %6.1f" % (r["case"], len(t), med, p90, t[-1], fl,
                                                                 med / fl if f else float("nan"), r["load"]))


if __name__ == "__main__":
    sys.exit(main())
