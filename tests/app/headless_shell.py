"""Starting the headless shell for the end-to-end tests: the process on an ephemeral control port with
its own configuration folder, once it has printed the port it bound and its token."""
import os
import re
import subprocess


def start_headless(veska, config):
    """Returns (process, port, token, the standard-error lines read so far)."""
    env = dict(os.environ, QUORVANE_CONFIG_DIR=config)
    proc = subprocess.Popen([veska, "--headless", "--control", "0"], stderr=subprocess.PIPE, text=True, env=env)
    lines = []
    while True:
        line = proc.stderr.readline()
        lines.append(line)
        m = re.fullmatch(r"quorvane: control server listening on 127\.0\.0\.1:(\d+)\n", line)
        if m:
            port = int(m.group(1))
            break
        assert line, lines
    token = next(re.fullmatch(r"quorvane: control token: ([0-9a-f]{64})\n", l).group(1)
                 for l in lines if l.startswith("quorvane: control token: "))
    return proc, port, token, lines
