#!/usr/bin/env python3
"""README.md names only what exists: every script and file path it names is in the checkout, every
environment variable it names is read in src/, every `veska` option it names is one `veska --help`
lists, the start of the page (down to the set-up commands) fits one screen, and its Python client, run
as written against a headless `veska` started with the options the README gives, opens a file, runs the
filter and saves the result. Usage: readme_test.py SOURCE_ROOT VESKA (exits 1 on a failed check)."""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

root, veska = sys.argv[1], sys.argv[2]
readme = open(os.path.join(root, "README.md"), encoding="utf-8").read()
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


# The page down to the set-up commands: the title, two sentences, one picture and the commands.
setup_at = readme.index("    bash scripts/test.sh")
head = readme[:setup_at].splitlines()
check(len(head) <= 14, "%d lines before the set-up commands" % len(head))
check(readme[:setup_at].count("<img") + readme[:setup_at].count("![") == 1, "not one picture before the set-up")
check("    bash scripts/run.sh --version\n" in readme, "the run command")

# Paths: links, the picture, and every scripts/, docs/, src/ or tests/ path in the text.
paths = set(re.findall(r"\]\(([^)#]+)\)", readme)) | set(re.findall(r'src="([^"]+)"', readme))
paths |= set(re.findall(r"(?<![\w/.~-])((?:scripts|docs|src|tests)/[\w./-]*[\w/])", readme))
for p in sorted(paths):
    if p.startswith(("http://", "https://")):
        continue
    check(os.path.exists(os.path.join(root, p)), "no %s in the checkout" % p)
for script in re.findall(r"bash (scripts/[\w.-]+)", readme):
    check(os.path.isfile(os.path.join(root, script)), "no script %s" % script)
# The program's own path, as the release build makes it.
for p in set(re.findall(r"build/release/([\w/.-]+/veska)\b", readme)):
    check(veska.endswith("/" + p), "veska is not built at %s (it is %s)" % (p, veska))

# Environment variables: each one the README names is read somewhere in src/.
sources = []
for d, _, files in os.walk(os.path.join(root, "src")):
    for f in files:
        if f.endswith((".cpp", ".hpp")):
            sources.append(open(os.path.join(d, f), encoding="utf-8", errors="replace").read())
source_text = "\n".join(sources)
for var in sorted(set(re.findall(r"\b((?:QUORVANE|VESKA|SDL)_[A-Z0-9_]+)\b", readme))):
    check('"%s"' % var in source_text or "(%s)" % var in source_text, "no %s read in src/" % var)
# Model files named are the ones the AI service looks for.
for model in set(re.findall(r"`([\w-]+\.onnx)`", readme)):
    check('"%s"' % model in source_text, "no model file %s in src/" % model)

# Options: every --option the README names is one veska lists.
help_text = subprocess.run([veska, "--help"], capture_output=True, text=True, timeout=60,
                           env=dict(os.environ, DISPLAY="", WAYLAND_DISPLAY="", SDL_VIDEODRIVER="")).stdout
for opt in sorted(set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", readme))):
    check(re.search(r"(^|\s)%s(\s|,|$)" % re.escape(opt), help_text, re.M) is not None,
          "veska --help lists no %s" % opt)

# The client, run as written against the command line the README gives.
start = re.search(r"    build/release/src/app/veska (.*?)\n\n", readme, re.S).group(1)
args = start.replace("\\\n", " ").split()
snippet = re.search(r"```python\n(.*?)```", readme, re.S).group(1)
check(len(snippet.strip().splitlines()) <= 12, "the client is longer than twelve lines")
opts = dict(zip(args[::2], args[1::2]))
port_line = re.search(r"^PORT, TOKEN = (\d+), .*$", snippet, re.M)
check(port_line is not None and opts.get("--control") == port_line.group(1), "the client's port is not the command's")
token_file = opts.get("--control-token-file", "")
check(token_file in snippet, "the client does not read the command's token file")


def png(width, height):
    rows = b"".join(b"\0" + bytes([x * 40 % 256, 90, 200 - x * 20 % 200]) * width for x in range(height))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


with tempfile.TemporaryDirectory() as tmp:
    home = os.path.join(tmp, "home")
    os.mkdir(home)
    expand = lambda a: a.replace("~", home, 1) if a.startswith("~") else a
    read_root, write_root = expand(opts["--automation-read-root"]), expand(opts["--automation-write-root"])
    os.makedirs(read_root)
    os.makedirs(write_root)
    with open(os.path.join(read_root, "photo.png"), "wb") as f:
        f.write(png(8, 6))
    # Port 0 in place of the README's fixed one, so that runs side by side never meet.
    cmd = [veska, "--headless"] + [expand(a) if a != opts["--control"] else "0" for a in args]
    env = dict(os.environ, HOME=home, QUORVANE_CONFIG_DIR=os.path.join(tmp, "config"))
    proc = subprocess.Popen(cmd, stderr=subprocess.PIPE, text=True, env=env)
    try:
        port = None
        lines = []
        while port is None:
            line = proc.stderr.readline()
            if not line:
                break
            lines.append(line)
            m = re.fullmatch(r"quorvane: control server listening on 127\.0\.0\.1:(\d+)\n", line)
            if m:
                port = m.group(1)
        check(port is not None, "veska did not start: " + "".join(lines))
        if port:
            client = snippet.replace(port_line.group(0), port_line.group(0).replace(port_line.group(1), port, 1), 1)
            run = subprocess.run([sys.executable, "-c", client], capture_output=True, text=True, timeout=120,
                                 env=env)
            replies = run.stdout.splitlines()
            check(run.returncode == 0 and len(replies) == 4, "the client: %s %s" % (run.stdout, run.stderr))
            check(all("'ok': True" in r for r in replies), "a request failed: %s" % run.stdout)
            check(os.path.isfile(os.path.join(write_root, "photo-blurred.png")), "the client saved nothing")
    finally:
        proc.terminate()
        proc.wait(timeout=60)

for f in failures:
    print("FAILED", f)
print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
