#!/usr/bin/python3
"""A monkey for the real window: from a seed, thousands of random but plausible gestures (menus by mouse and
keys, dialogs typed into and answered, tool keys, strokes, panel clicks and drags, context menus, undo and
redo bursts, documents and layers made and closed, colour mode changes) sent by xdotool to the window on an
Xvfb screen of its own, with a health check after every burst: the process is alive, it answers the control
port in time, `document.inspect` is sane, no document went missing without a close and standard error holds
no error. The same seed sends the same gestures (the window's timing still varies), so a fault found is
found again, and `--log` names every gesture as it goes, the last lines being the ones before a fault.

  scripts/window-monkey.py --veska build/release/src/app/veska --display :243 --seed 7 --gestures 2000
  ... --gdb          runs the window under gdb and prints its backtrace on a crash
  ... --safe-gpu     the CPU canvas
  ... --slow 8       eight busy loops beside the window on the cores it is pinned to (0-3)
  ... --big          a document of 6000 x 4000 with a dozen layers, for frames slower than the hand
  ... --only a,b     only these gestures (names as the log prints them), to reduce a fault

Exit status 0 when every burst passed, 1 at the first fault (its gesture log and the window's standard
error are printed)."""
import argparse
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "app"))
from headless_client import Session, private_folders  # noqa: E402

# What the monkey never chooses: rows that end the session or start another program (the print spooler,
# the file manager, a script or droplet), so that an end of the window is always a fault.
NEVER = ("file.exit", "file.print", "file.printOneCopy", "layer.smartObjects.revealInFinder",
         "file.automate.createDroplet", "file.automate.runDroplet", "file.scripts.browse",
         "file.scripts.scriptEventsManager", "edit.preferences.plugIns", "plugin.install")
MODES = ("image.mode.cmyk", "image.mode.lab", "image.mode.indexedColor", "image.mode.rgb",
         "image.mode.grayscale", "image.mode.bits16", "image.mode.bits32", "image.mode.bits8",
         "image.mode.multichannel")
TOOL_KEYS = list("vmlwcijbsyeg0ptauhrzxdkn") + ["shift+" + k for k in "mlwcijbsyegopthr"]
TYPED = ["12", "0", "-5", "999999", "abc", "3.5", "", "100", "1e9", " ", "50%", "\u00e9t\u00e9"]
# Lines of standard error that are faults wherever they come from.
FAULT_LINE = re.compile(r"\[(error|critical)\]|AddressSanitizer|LeakSanitizer|runtime error:|Assertion|"
                        r"terminate called|Segmentation|SIGSEGV|SIGABRT|std::bad_alloc|UndefinedBehavior")


class Fault(Exception):
    pass


class Screen:
    """The Xvfb server of the walk and xdotool on it."""

    def __init__(self, display, width=1280, height=800):
        self.display = display
        sock = "/tmp/.X11-unix/X" + display.lstrip(":")
        if os.path.exists(sock):
            raise SystemExit(f"display {display} is in use: give the monkey a screen of its own")
        self.proc = subprocess.Popen(["Xvfb", display, "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 20
        while not os.path.exists(sock):
            if self.proc.poll() is not None or time.monotonic() > end:
                raise SystemExit(f"Xvfb did not start on {display}")
            time.sleep(0.05)

    def x(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=dict(os.environ, DISPLAY=self.display),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def end(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)


class Monkey:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.log = open(args.log, "w") if args.log else None
        self.count = 0
        self.closed = False  # a gesture of this burst may have closed a document
        self.tmp = tempfile.mkdtemp(prefix="veska-monkey-")
        self.screen = Screen(args.display)
        self.hogs = []
        private, config = private_folders(self.tmp)
        env = dict(private, DISPLAY=args.display, SDL_VIDEODRIVER="x11")
        veska = os.path.abspath(args.veska)
        if args.gdb:
            # gdb's own words go to a file of their own; the window's standard error stays the session's.
            self.gdb_out = os.path.join(self.tmp, "gdb.txt")
            wrapper = os.path.join(self.tmp, "veska-gdb.sh")
            with open(wrapper, "w") as f:
                f.write("#!/bin/sh\nexec gdb -q -batch -ex 'handle SIGPIPE nostop noprint' -ex run -ex bt "
                        f"-ex 'thread apply all bt 12' --args '{veska}' \"$@\" > '{self.gdb_out}'\n")
            os.chmod(wrapper, 0o755)
            veska = wrapper
        extra = ["--safe-gpu"] if args.safe_gpu else []
        if args.slow:
            taskset = os.path.join(self.tmp, "veska-taskset.sh")
            with open(taskset, "w") as f:
                f.write(f"#!/bin/sh\nexec taskset -c 0-3 '{veska}' \"$@\"\n")
            os.chmod(taskset, 0o755)
            veska = taskset
            for _ in range(args.slow):
                self.hogs.append(subprocess.Popen(["taskset", "-c", "0-3", "yes"], stdout=subprocess.DEVNULL))
        # The window works in the private folder: a form given a relative folder (typed "f", say) writes
        # there, never into the folder the monkey was started from.
        os.chdir(self.tmp)
        self.session = Session(veska, config, extra_env=env, window=True, extra_args=extra)
        self.seen_lines = 0
        self.menus = [m for m in self.request("ui.menu.list") if m["id"] not in NEVER and m["id"] != "---"]
        self.new_document()
        self.settle()

    # ------------------------------------------------------------------ the port

    def request(self, method, params=None):
        try:
            reply = self.session.request(method, params)
        except (socket.timeout, TimeoutError):
            raise Fault(f"no answer to {method} in {self.args.answer_timeout} s: the window hangs")
        except (OSError, ValueError) as e:
            raise Fault(f"the control port went away during {method}: {e}")
        if reply.get("error") == "timeout":
            raise Fault(f"{method} timed out: {reply}")
        return reply.get("result") if reply.get("ok") else reply

    def inspect(self):
        # A frame or two for what xdotool sent to be taken before the window is read.
        for _ in range(2):
            self.request("ui.inspect")
        r = self.request("ui.inspect")
        if "busy" in r and "widgets" not in r:
            return None
        return r

    def settle(self):
        for _ in range(4):
            self.request("ui.inspect")

    def new_document(self):
        if self.args.big:
            self.request("engine.execute", {"command": "file.new", "params": {"width": 6000, "height": 4000}})
            for _ in range(11):
                self.request("engine.execute", {"command": "layer.new", "params": {}})
        else:
            w, h = self.rng.choice([(640, 480), (300, 900), (1200, 700), (64, 64)])
            self.request("engine.execute", {"command": "file.new", "params": {"width": w, "height": h}})

    # ------------------------------------------------------------------ helpers

    def note(self, text):
        self.count += 1
        line = f"{self.count:5d} {text}"
        if self.log:
            self.log.write(line + "\n")
            self.log.flush()
        if self.args.verbose:
            print(line, flush=True)

    def pause(self):
        time.sleep(self.rng.choice([0, 0.02, 0.05, 0.1, 0.2]))

    def point_in(self, r, margin=2):
        if not r or r[2] - r[0] < 2 * margin or r[3] - r[1] < 2 * margin:
            return None
        return (int(self.rng.uniform(r[0] + margin, r[2] - margin)), int(self.rng.uniform(r[1] + margin, r[3] - margin)))

    def canvas_rect(self, s):
        # The workspace between the tools strip, the options bar, the dock and the status bar.
        w, h = s["window"]["width"], s["window"]["height"]
        left = 60
        right = min((r[0] for k, r in s["widgets"].items() if k.startswith("qv-dock-group.") and r[2] > r[0]),
                    default=w - 300) - 40
        return [left, 110, max(left + 50, right), h - 60]

    def click(self, x, y, button=1, count=1):
        self.screen.x("mousemove", x, y, "click", "--repeat", count, "--delay", 40, button)

    def drag(self, points, button=1):
        x0, y0 = points[0]
        self.screen.x("mousemove", x0, y0, "mousedown", button)
        for x, y in points[1:]:
            self.screen.x("mousemove", x, y)
        self.screen.x("mouseup", button)

    def key(self, *keys):
        self.screen.x("key", "--delay", 30, *keys)

    def row_command(self, s):
        """The command of the highlighted row of the deepest open menu level, or None."""
        for level in reversed(s["menuLevels"]):
            if level["highlight"] is not None and level["highlight"] < len(level["rows"]):
                return level["rows"][level["highlight"]]
        return None

    # ------------------------------------------------------------------ gestures

    def g_menu_mouse(self, s):
        title = self.rng.choice(s["menuBar"])
        self.click(*self.point_in(title["rect"]))
        desc = f"menu {title['label']}"
        for depth in range(3):
            s = self.inspect()
            if not s or not s["menuLevels"]:
                return desc + " (no menu)"
            level = s["menuLevels"][-1]
            p = self.point_in(level["rect"], 4)
            if not p:
                break
            self.screen.x("mousemove", *p)
            s = self.inspect()
            if not s or not s["menuLevels"]:
                return desc + " (closed)"
            cmd = self.row_command(s)
            deeper = len(s["menuLevels"]) > depth + 1
            if cmd in NEVER or (cmd is None and not deeper and self.rng.random() < 0.5):
                self.key("Escape")
                return desc + f" hover {cmd} Escape"
            if cmd is None and deeper:
                self.screen.x("mousemove", s["menuLevels"][-1]["rect"][0] + 6, p[1])
                desc += " >"
                continue
            self.closed |= cmd is None or "close" in cmd or "revert" in cmd
            self.click(*p)
            return desc + f" choose {cmd} at {p}"
        self.key("Escape")
        return desc + " Escape"

    def g_menu_keys(self, s):
        self.key("alt+" + self.rng.choice("feilytsvwh"))
        desc = "menu keys"
        for _ in range(self.rng.randint(1, 8)):
            k = self.rng.choice(["Down", "Down", "Up", "Right", "Left"])
            self.key(k)
            desc += " " + k
        s = self.inspect()
        cmd = self.row_command(s) if s else None
        if cmd in NEVER or self.rng.random() < 0.3:
            self.key("Escape")
            return desc + f" ({cmd}) Escape"
        # A row the keys reached but the inspection did not name may be any row, a close among them.
        self.closed |= cmd is None or "close" in cmd or "revert" in cmd
        self.key("Return")
        return desc + f" Return on {cmd}"

    def g_dialog(self, s):
        if not s["dialogs"] and self.rng.random() < 0.6:
            cmd = self.rng.choice(self.menus)
            if not cmd["enabled"] or cmd["id"] in NEVER:
                return f"dialog: {cmd['id']} disabled"
            self.closed |= "close" in cmd["id"] or "revert" in cmd["id"]
            self.request("ui.dialog.open", {"kind": "command", "command": cmd["id"]})
            s = self.inspect()
            desc = f"dialog open {cmd['id']}"
        else:
            desc = "dialog"
        if not s:
            return desc + " (busy)"
        for _ in range(self.rng.randint(0, 4)):
            what = self.rng.random()
            if what < 0.4:
                self.key("Tab")
                desc += " Tab"
            elif what < 0.7:
                text = self.rng.choice(TYPED)
                self.key("ctrl+a")
                if text:
                    self.screen.x("type", "--delay", 20, text)
                desc += f" type {text!r}"
            else:
                fields = [r for k, r in s["widgets"].items() if "dialog" in k or "field" in k]
                if fields:
                    p = self.point_in(self.rng.choice(fields))
                    if p:
                        self.click(*p)
                        desc += f" click {p}"
        end = self.rng.choice(["Return", "Escape", "ok", "cancel", "leave"])
        if end in ("Return", "Escape"):
            self.key(end)
        elif end != "leave":
            s = self.inspect()
            if s and s["dialogs"]:
                front = next((d for d in s["dialogs"] if d.get("front")), s["dialogs"][-1])
                self.request("ui.dialog.confirm" if end == "ok" else "ui.dialog.cancel", {"id": front["id"]})
        return desc + " " + end

    def g_tool_key(self, s):
        keys = self.rng.sample(TOOL_KEYS, self.rng.randint(1, 4))
        self.key(*keys)
        return "tool keys " + " ".join(keys)

    def g_stroke(self, s):
        r = self.canvas_rect(s)
        pts = [self.point_in(r) for _ in range(self.rng.randint(2, 8))]
        mods = self.rng.choice([None, None, None, "shift", "alt", "ctrl", "space"])
        if mods:
            self.screen.x("keydown", mods)
        self.drag(pts, self.rng.choice([1, 1, 1, 1, 2]))
        if mods:
            self.screen.x("keyup", mods)
        return f"stroke {mods or ''} {pts}"

    def g_canvas_click(self, s):
        p = self.point_in(self.canvas_rect(s))
        n = self.rng.choice([1, 1, 2, 3])
        self.click(*p, count=n)
        return f"canvas click x{n} {p}"

    def g_panel(self, s):
        names = [k for k, r in s["widgets"].items() if r[2] > r[0] and not k.startswith("qv-tool-screen-mode")]
        if not names:
            return "panel: none"
        name = self.rng.choice(names)
        p = self.point_in(s["widgets"][name], 1)
        if not p:
            return f"panel {name} too small"
        if self.rng.random() < 0.25:
            q = (p[0] + self.rng.randint(-200, 200), p[1] + self.rng.randint(-150, 150))
            self.closed |= "close" in name
            self.drag([p, ((p[0] + q[0]) // 2, (p[1] + q[1]) // 2), q])
            return f"panel drag {name} {p}->{q}"
        self.closed |= "close" in name
        self.click(*p, count=self.rng.choice([1, 1, 1, 2]))
        return f"panel click {name} {p}"

    def g_layer_rows(self, s):
        rows = s["layerRows"]
        if not rows:
            return "layer rows: none"
        row = self.rng.choice(rows)
        what = self.rng.random()
        if what < 0.4 and len(rows) > 1:
            other = self.rng.choice(rows)
            a, b = self.point_in(row["rect"], 3), self.point_in(other["rect"], 1)
            self.drag([a, (a[0], (a[1] + b[1]) // 2), b])
            return f"layer drag {row['name']} -> {other['name']}"
        if what < 0.6:
            self.click(*self.point_in(row["eye"], 2))
            return f"layer eye {row['name']}"
        if what < 0.8:
            self.click(*self.point_in(row["nameRect"], 1), count=2)
            self.screen.x("type", "--delay", 20, self.rng.choice(["x", "Layer 9", ""]))
            self.key(self.rng.choice(["Return", "Escape", "Tab"]))
            return f"layer rename {row['name']}"
        mods = self.rng.choice(["ctrl", "shift", None])
        if mods:
            self.screen.x("keydown", mods)
        self.click(*self.point_in(row["rect"], 3))
        if mods:
            self.screen.x("keyup", mods)
        return f"layer select {mods} {row['name']}"

    def g_context(self, s):
        targets = [self.canvas_rect(s)] + [r["rect"] for r in s["layerRows"]]
        p = self.point_in(self.rng.choice(targets), 3)
        self.click(*p, button=3)
        s = self.inspect()
        desc = f"context menu at {p}"
        if not s:
            return desc
        if self.rng.random() < 0.3:
            self.key("Escape")
            return desc + " Escape"
        for _ in range(self.rng.randint(1, 5)):
            self.key("Down")
        s = self.inspect()
        if self.rng.random() < 0.5:
            self.key("Return")
            return desc + f" Return on row {s and s['popupMenu']}"
        q = (p[0] + self.rng.randint(5, 120), p[1] + self.rng.randint(5, 200))
        self.click(*q)
        return desc + f" click {q}"

    def g_undo(self, s):
        n = self.rng.randint(1, 12)
        chord = self.rng.choice(["ctrl+z", "ctrl+shift+z", "ctrl+alt+z", "ctrl+y"])
        self.screen.x("key", "--repeat", n, "--delay", self.rng.choice([0, 10, 40]), chord)
        return f"{chord} x{n}"

    def g_document(self, s):
        what = self.rng.random()
        if what < 0.45:
            self.key("ctrl+n")
            time.sleep(0.1)
            self.key(self.rng.choice(["Return", "Return", "Escape"]))
            return "ctrl+n"
        self.closed = True
        if what < 0.8:
            self.key("ctrl+w")
        else:
            tabs = [r for k, r in s["widgets"].items() if k.startswith("tab.close.")]
            if tabs:
                self.click(*self.point_in(self.rng.choice(tabs), 1))
            else:
                self.key("ctrl+w")
        time.sleep(0.1)
        s = self.inspect()
        if s and s["closePrompt"]:
            answer = self.rng.choice(["n", "Escape", "Tab space", "Return"])
            self.key(*answer.split())
            return f"close, prompt answered {answer}"
        return "close"

    def g_layers(self, s):
        cmd = self.rng.choice(["layer.new.layer", "layer.arrange.bringForward",
                               "layer.arrange.sendBackward", "layer.new.layerViaCopy", "layer.duplicate",
                               "layer.mergeLayers", "layer.groupLayers", "layer.ungroupLayers", "layer.delete",
                               "layer.mergeDown", "layer.flattenImage", "layer.new.group"])
        keys = {"layer.new.layer": "ctrl+shift+n", "layer.arrange.bringForward": "ctrl+bracketright",
                "layer.arrange.sendBackward": "ctrl+bracketleft", "layer.new.layerViaCopy": "ctrl+j",
                "layer.mergeLayers": "ctrl+e"}
        if cmd in keys and self.rng.random() < 0.6:
            self.key(keys[cmd])
            if cmd == "layer.new.layer":
                time.sleep(0.1)
                self.key(self.rng.choice(["Return", "Escape"]))
            return f"layer key {keys[cmd]}"
        r = self.request("ui.menu.invoke", {"id": cmd})
        return f"layer invoke {cmd}: {str(r)[:80]}"

    def g_mode(self, s):
        cmd = self.rng.choice(MODES)
        r = self.request("ui.menu.invoke", {"id": cmd})
        return f"mode invoke {cmd}: {str(r)[:100]}"

    def g_escape(self, s):
        self.key(*["Escape"] * self.rng.randint(1, 3))
        return "Escape"

    def g_wheel(self, s):
        p = self.point_in(self.canvas_rect(s))
        b = self.rng.choice([4, 5, 6, 7])
        mods = self.rng.choice([None, "ctrl", "alt"])
        if mods:
            self.screen.x("keydown", mods)
        self.screen.x("mousemove", *p, "click", "--repeat", self.rng.randint(1, 6), b)
        if mods:
            self.screen.x("keyup", mods)
        return f"wheel {b} {mods} at {p}"

    def g_shortcut(self, s):
        m = self.rng.choice([m for m in self.menus if m["shortcut"]])
        chord = m["shortcut"].replace("Cmd", "ctrl").replace("Alt", "alt").replace("Shift", "shift").lower()
        names = {"'": "apostrophe", ";": "semicolon", "[": "bracketleft", "]": "bracketright", "=": "equal",
                 "-": "minus"}
        parts = chord.split("+")
        last = parts[-1] if parts[-1] else "-"
        parts = [p for p in parts[:-1] if p] + [names.get(last, last)]
        self.closed |= "close" in m["id"] or "revert" in m["id"]
        self.key("+".join(parts))
        return f"shortcut {'+'.join(parts)} ({m['id']})"

    GESTURES = [("menu_mouse", 10), ("menu_keys", 6), ("dialog", 10), ("tool_key", 8), ("stroke", 12),
                ("canvas_click", 5), ("panel", 12), ("layer_rows", 6), ("context", 5), ("undo", 6),
                ("document", 3), ("layers", 6), ("mode", 3), ("escape", 5), ("wheel", 3), ("shortcut", 6)]

    # ------------------------------------------------------------------ the health check

    def check(self, docs_before):
        if self.session.proc.poll() is not None:
            raise Fault(f"the window ended with status {self.session.proc.returncode}")
        lines = self.session.lines[self.seen_lines:]
        self.seen_lines = len(self.session.lines)
        bad = [l for l in lines if FAULT_LINE.search(l)]
        if bad:
            raise Fault("standard error says: " + "".join(bad[:8]))
        s = self.request("ui.inspect")
        if "busy" in s and "widgets" not in s:
            end = time.monotonic() + self.args.answer_timeout
            while "busy" in s and "widgets" not in s:
                if time.monotonic() > end:
                    raise Fault(f"the window stays busy: {s['busy']}")
                time.sleep(0.5)
                s = self.request("ui.inspect")
        docs = s["session"]["documents"]
        if len(docs) < docs_before and not self.closed:
            raise Fault(f"{docs_before - len(docs)} document(s) went missing with no close among the gestures")
        for d in docs:
            if d["width"] <= 0 or d["height"] <= 0:
                raise Fault(f"document {d} has no size")
        if docs and s["session"]["active"] is not None:
            r = self.request("engine.execute", {"command": "document.inspect", "params": {}})
            if not isinstance(r, dict) or "layers" not in r:
                if not (isinstance(r, dict) and r.get("ok") is False):
                    raise Fault(f"document.inspect: {str(r)[:300]}")
            # A document may hold no layers (its last one deleted); it always has a size.
            elif r["width"] <= 0 or r["height"] <= 0:
                raise Fault(f"document.inspect is not sane: {json.dumps(r)[:300]}")
        return s

    # ------------------------------------------------------------------ the walk

    def run(self):
        names = [n for n, _ in self.GESTURES if not self.args.only or n in self.args.only.split(",")]
        weights = [w for n, w in self.GESTURES if n in names]
        s = self.check(0)
        while self.count < self.args.gestures:
            docs_before = len(s["session"]["documents"])
            self.closed = False
            if not s["session"]["documents"]:
                self.new_document()
                self.note("(no document left: file.new)")
                s = self.check(0)
                continue
            for _ in range(self.args.burst):
                name = self.rng.choices(names, weights)[0]
                now = self.inspect()
                if now is None:
                    time.sleep(0.2)
                    continue
                # Lines are written before the gesture is sent, so the last one in the log is the culprit.
                if self.log:
                    self.log.write(f"      -> {name}\n")
                    self.log.flush()
                try:
                    desc = getattr(self, "g_" + name)(now)
                except (TypeError, KeyError, IndexError) as e:
                    desc = f"{name}: skipped ({e.__class__.__name__} {e})"
                self.note(desc)
                self.pause()
            s = self.check(docs_before)
        return 0

    def end(self):
        try:
            if self.session.proc.poll() is None:
                self.session.request("app.quit")
                self.session.proc.wait(timeout=60)
        except Exception:
            pass
        if self.session.proc.poll() is None:
            self.session.kill()
        for h in self.hogs:
            h.kill()
            h.wait()
        self.screen.end()
        if self.args.gdb and os.path.exists(self.gdb_out):
            text = open(self.gdb_out, errors="replace").read()
            if "received signal" in text or "#0 " in text:
                print("---- gdb ----\n" + text[-12000:])
        if not self.args.keep:
            shutil.rmtree(self.tmp, ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--veska", default="build/release/src/app/veska")
    p.add_argument("--display", default=":243")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--gestures", type=int, default=2000)
    p.add_argument("--burst", type=int, default=25)
    p.add_argument("--log", help="the file every gesture is written to as it is sent")
    p.add_argument("--gdb", action="store_true")
    p.add_argument("--safe-gpu", action="store_true")
    p.add_argument("--slow", type=int, default=0, help="busy loops beside the window on cores 0-3")
    p.add_argument("--big", action="store_true")
    p.add_argument("--only", help="comma-separated gesture names")
    p.add_argument("--answer-timeout", type=float, default=90)
    p.add_argument("--dump", help="the file the window's and the document's state go to at the end")
    p.add_argument("--keep", action="store_true", help="keep the private folders")
    p.add_argument("--verbose", action="store_true")
    args = p.parse_args()
    if args.log:
        args.log = os.path.abspath(args.log)
    if args.dump:
        args.dump = os.path.abspath(args.dump)
    m = Monkey(args)
    status = 0
    try:
        m.run()
        print(f"seed {args.seed}: {m.count} gestures, no fault")
        if args.dump:
            with open(args.dump, "w") as f:
                json.dump({"window": m.request("ui.inspect"),
                           "document": m.request("engine.execute", {"command": "document.inspect", "params": {}})},
                          f, indent=1)
    except Fault as e:
        status = 1
        print(f"seed {args.seed}: FAULT after gesture {m.count}: {e}")
        print("---- standard error (last lines) ----\n" + "".join(m.session.lines[-40:]))
        if args.log:
            time.sleep(1)
            with open(args.log + ".stderr", "w") as f:
                f.write("".join(m.session.lines))
    except KeyboardInterrupt:
        status = 130
    finally:
        m.end()
    return status


if __name__ == "__main__":
    sys.exit(main())
