#!/usr/bin/python3
"""Resident memory of the headless shell over open/edit/close cycles with sixteen clients.

Starts `veska --headless --control 0` over a read root holding a PNG that the shell itself wrote, then
runs CYCLES cycles: sixteen connections, each on its own thread, open that file and make documents of
their own (fill, brush stroke, Gaussian blur, a duplicated layer, a smart object), and when all are done
one client sends `file.closeAll`. Then SINGLES more cycles run the same work and close the documents
one by one with `file.close`, the last close leaving none open. VmRSS of the shell is read from /proc
after every cycle.

With --check, the run fails when the later cycles' resident memory after closeAll (their median)
exceeds the first cycle's by more than BOUND MiB, or when the smallest figure after the one-by-one
closes does, or when the median of every cycle's figure exceeds the shell's resident memory before the
first cycle by more than BACK MiB: closing every document gives back what the documents took, not only
the same amount each time. On a loaded machine a single reading may catch pages the kernel has not
taken back yet, so the figure taken is the smallest of a few readings a short while apart; the bound is
on memory only, never on time.

usage: memory_cycles.py VESKA [--cycles N] [--singles N] [--check] [--bound MIB] [--back MIB] [--side PIXELS]"""
import argparse
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

CLIENTS = 16


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise RuntimeError("no VmRSS")


def settled_rss_mib(pid, readings=5, pause=0.2):
    best = rss_mib(pid)
    for _ in range(readings - 1):
        time.sleep(pause)
        best = min(best, rss_mib(pid))
    return best


class Client:
    def __init__(self, port, token):
        self.conn = socket.create_connection(("127.0.0.1", port), timeout=600)
        self.stream = self.conn.makefile("rwb")
        self.next_id = 1
        reply = self.call("auth", {"token": token})
        assert reply == {"authenticated": True}, reply

    def call(self, method, params=None):
        request = {"id": self.next_id, "method": method}
        if params is not None:
            request["params"] = params
        self.next_id += 1
        self.stream.write((json.dumps(request) + "\n").encode())
        self.stream.flush()
        reply = json.loads(self.stream.readline())
        if not reply.get("ok"):
            raise RuntimeError(f"{method} {params}: {reply.get('error')}")
        return reply["result"]

    def run(self, command, params=None):
        # Another client's filter may still run on the active document: wait for it, as a user would.
        for _ in range(2000):
            try:
                return self.call("engine.execute", {"command": command, "params": params or {}})
            except RuntimeError as e:
                if "is still running" in str(e):
                    time.sleep(0.01)
                    continue
                # The active document is another client's, whose active layer the step does not
                # apply to (a smart object already): the step is skipped.
                if "is not available right now" in str(e):
                    return None
                raise
        raise RuntimeError(f"{command}: the document stayed busy")

    def close(self):
        self.conn.close()


def client_work(client, side, index, errors):
    """One client's documents: the shared PNG opened and edited, and one made from nothing. The engine
    has one active document for every client, so an edit may land on another client's document; what
    matters here is that every document is edited and closed."""
    try:
        client.call("app.open", {"path": "seed.png"})
        client.run("edit.fill", {"color": f"#{(index * 15) % 256:02x}4080"})
        client.run("filter.blur.gaussianBlur", {"radius": 3})
        client.run("file.new", {"width": side, "height": side})
        client.run("edit.fill", {"color": "#80c040"})
        client.run("paint.stroke", {"points": [[10, 10], [side - 10, side // 2], [side // 3, side - 10]]})
        client.run("layer.duplicate")
        client.run("filter.blur.gaussianBlur", {"radius": 2})
        client.run("layer.smartObjects.convertToSmartObject")
    except Exception as e:  # reported by the main thread
        errors.append(f"client {index}: {e}")


def close_one_by_one(client):
    """Closes the active document until none is open; the number closed."""
    closed = 0
    while client.run("session.inspect")["documents"]:
        client.run("file.close")
        closed += 1
    return closed


def run_cycle(clients, side):
    errors = []
    threads = [threading.Thread(target=client_work, args=(c, side, i, errors)) for i, c in enumerate(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise RuntimeError("\n".join(errors))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("veska")
    ap.add_argument("--cycles", type=int, default=3)
    ap.add_argument("--singles", type=int, default=2)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--bound", type=float, default=64.0)
    ap.add_argument("--back", type=float, default=32.0)
    ap.add_argument("--side", type=int, default=1024)
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "root")
        os.mkdir(root)
        config = os.path.join(tmp, "config")
        os.mkdir(config)
        env = dict(os.environ, QUORVANE_CONFIG_DIR=config)
        proc = subprocess.Popen([args.veska, "--headless", "--control", "0", "--automation-read-root", root,
                                 "--automation-write-root", root], stderr=subprocess.PIPE, text=True, env=env)
        try:
            token = re.fullmatch(r"quorvane: control token: ([0-9a-f]{64})\n", proc.stderr.readline()).group(1)
            port = int(re.fullmatch(r"quorvane: control server listening on 127\.0\.0\.1:(\d+)\n",
                                    proc.stderr.readline()).group(1))
            # Keep reading standard error so that the shell never blocks on a full pipe.
            threading.Thread(target=proc.stderr.read, daemon=True).start()

            clients = [Client(port, token) for _ in range(CLIENTS)]
            # The seed file, written by the shell's own PNG writer.
            clients[0].run("file.new", {"width": args.side, "height": args.side})
            clients[0].run("edit.fill", {"color": "#336699"})
            clients[0].call("app.save", {"path": "seed.png"})
            clients[0].run("file.closeAll")

            start = settled_rss_mib(proc.pid)
            figures = []
            for cycle in range(args.cycles):
                run_cycle(clients, args.side)
                peak = rss_mib(proc.pid)
                closed = clients[cycle % CLIENTS].run("file.closeAll")
                assert closed["closed"] >= 2 * CLIENTS, closed
                figures.append(settled_rss_mib(proc.pid))
                print(f"cycle {cycle + 1}: {closed['closed']} documents, {peak:.0f} MiB open, "
                      f"{figures[-1]:.0f} MiB after file.closeAll", flush=True)
            singles = []
            for cycle in range(args.singles):
                run_cycle(clients, args.side)
                peak = rss_mib(proc.pid)
                closed = close_one_by_one(clients[cycle % CLIENTS])
                assert closed >= 2 * CLIENTS, closed
                singles.append(settled_rss_mib(proc.pid))
                print(f"cycle {args.cycles + cycle + 1}: {closed} documents, {peak:.0f} MiB open, "
                      f"{singles[-1]:.0f} MiB after closing them one by one", flush=True)
            print(f"before the first cycle: {start:.0f} MiB", flush=True)
            clients[0].call("app.quit")
            for c in clients:
                c.close()
            assert proc.wait(timeout=60) == 0
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    if args.check:
        # The median of the later cycles: one reading inflated by the allocator's timing does not fail
        # the run, while memory kept by every cycle raises all of them and so the median.
        later = sorted(figures[1:]) or figures[:1]
        median = later[len(later) // 2]
        if median > figures[0] + args.bound:
            print(f"resident memory after file.closeAll grew from {figures[0]:.0f} MiB to {median:.0f} MiB "
                  f"(the median of the later cycles), more than {args.bound:.0f} MiB", file=sys.stderr)
            sys.exit(1)
        # Against the shell before any document: the allocator's heaps keep no more than a few MiB
        # each once the last document has closed (a heap's free end left resident kept 40 to 90 MiB).
        every = sorted(figures + singles)
        overall = every[len(every) // 2]
        if overall > start + args.back:
            print(f"resident memory after closing every document was {overall:.0f} MiB (the median of the cycles), "
                  f"more than {args.back:.0f} MiB over the {start:.0f} MiB before the first cycle", file=sys.stderr)
            sys.exit(1)
        # What the last file.close leaves must be given back as file.closeAll gives it back.
        if singles and min(singles) > figures[0] + args.bound:
            print(f"resident memory after closing documents one by one grew from {figures[0]:.0f} MiB to "
                  f"{min(singles):.0f} MiB, more than {args.bound:.0f} MiB", file=sys.stderr)
            sys.exit(1)
    print("memory cycles ok")


if __name__ == "__main__":
    main()
