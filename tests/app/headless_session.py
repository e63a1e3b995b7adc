#!/usr/bin/python3
"""The headless shell end to end: start `veska --control 0` with two roots, read the token and the
bound port from its standard error, authenticate, make a document, save it beneath the write root,
open it again from the read root, quit, and check the exit status and the file."""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile

veska = sys.argv[1]
with tempfile.TemporaryDirectory() as tmp:
    root = os.path.join(tmp, "root")
    os.mkdir(root)
    proc = subprocess.Popen([veska, "--headless", "--control", "0", "--automation-read-root", root,
                             "--automation-write-root", root], stderr=subprocess.PIPE, text=True)
    token_line, port_line = proc.stderr.readline(), proc.stderr.readline()
    token = re.fullmatch(r"quorvane: control token: ([0-9a-f]{64})\n", token_line).group(1)
    port = int(re.fullmatch(r"quorvane: control server listening on 127\.0\.0\.1:(\d+)\n", port_line).group(1))
    assert port != 0, port_line

    conn = socket.create_connection(("127.0.0.1", port), timeout=30)
    stream = conn.makefile("rwb")

    def request(obj):
        stream.write((json.dumps(obj) + "\n").encode())
        stream.flush()
        return json.loads(stream.readline())

    assert request({"id": 1, "method": "auth", "params": {"token": token}}) == \
        {"id": 1, "ok": True, "result": {"authenticated": True}}
    made = request({"id": 2, "method": "engine.execute",
                    "params": {"command": "file.new", "params": {"width": 40, "height": 30}}})
    assert made["ok"], made
    saved = request({"id": 3, "method": "app.save", "params": {"path": "first.png"}})
    assert saved == {"id": 3, "ok": True, "result": {"path": "first.png", "warnings": []}}, saved
    opened = request({"id": 4, "method": "app.open", "params": {"path": "first.png"}})
    assert opened == {"id": 4, "ok": True,
                      "result": {"name": "first.png", "path": "first.png", "warnings": []}}, opened
    refused = request({"id": 5, "method": "app.save", "params": {"path": "../escape.png"}})
    assert refused["error"].startswith("automation path rejected: parent traversal"), refused
    assert request({"id": 6, "method": "app.quit"}) == {"id": 6, "ok": True, "result": None}
    assert proc.wait(timeout=30) == 0
    with open(os.path.join(root, "first.png"), "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    assert not os.path.exists(os.path.join(tmp, "escape.png"))
print("headless session ok")
