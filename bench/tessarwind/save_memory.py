#!/usr/bin/env python3
"""Memory of tessarwind-host across 120 saves of 1 MiB from its page.

Starts tools/tessarwind-host (default: the linux-release build's) with a
private program folder and private settings, connects as its page, and sends
120 "salvar_configuracoes" of about 1 MiB each, 16 waiting at a time (as many
as one connection may have in flight). Prints the host's resident memory
before, its peak and after the answers have come and the host has settled.
Target: after - start under 64 MB.

    save_memory.py [TESSARWIND_HOST] [SAVES] [IN_FLIGHT]

IN_FLIGHT 120 sends every save at once, as a page that ignores the limit
would (the host refuses what is over it).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "e2e"))
from page_socket import Page  # noqa: E402

SAVES = 120
IN_FLIGHT = 16
TARGET_MB = 64


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def main():
    build = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "linux-release")
    host = sys.argv[1] if len(sys.argv) > 1 else os.path.join(build, "bin", "tessarwind-host")
    saves = int(sys.argv[2]) if len(sys.argv) > 2 else SAVES
    in_flight = int(sys.argv[3]) if len(sys.argv) > 3 else IN_FLIGHT
    root = tempfile.mkdtemp(prefix="tw-save-memory-")
    try:
        os.makedirs(os.path.join(root, "program", "web"))
        with open(os.path.join(root, "program", "web", "index.html"), "w") as f:
            f.write("<!doctype html><title>bench</title>")
        env = dict(os.environ, APPDATA=os.path.join(root, "appdata"), XDG_CONFIG_HOME=os.path.join(root, "config"),
                   XDG_DATA_HOME=os.path.join(root, "data"), HOME=root)
        p = subprocess.Popen([host, "--pasta", os.path.join(root, "program"), "--pipe", os.path.join(root, "none"),
                              "--overlay", os.path.join(root, "no-overlay"), "--porta", "0"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        try:
            m = re.match(r"http://127\.0\.0\.1:(\d+)/#code=([0-9a-f]{64})", p.stdout.readline().decode())
            if not m:
                raise SystemExit("no address line")
            page = Page(int(m.group(1)), m.group(2))
            page.send(json.dumps({"id": 1, "cmd": "carregar_configuracoes"}))
            settings = json.loads(page.receive())["ok"]["settings"]
            time.sleep(1)
            start = status_kb(p.pid, "VmRSS")
            began = time.time()
            sent = answered = refused = 0
            while answered < saves:
                while sent < saves and sent - answered < in_flight:
                    settings["preset"] = "%06d" % sent + "x" * (1000000 - 6)
                    sent += 1
                    page.send(json.dumps({"id": 100 + sent, "cmd": "salvar_configuracoes",
                                          "args": {"settings": settings}}))
                reply = json.loads(page.receive())
                if "id" in reply:
                    answered += 1
                    if "err" in reply and not refused:
                        print("first error: %s" % reply["err"][:200])
                    refused += "err" in reply
            took = time.time() - began
            time.sleep(3)
            after = status_kb(p.pid, "VmRSS")
            peak = status_kb(p.pid, "VmHWM")
            print("saves: %d of ~1 MiB in %.1f s, %d answered with an error" % (saves, took, refused))
            print("host RSS: start %.1f MB, peak %.1f MB, after %.1f MB (after - start %.1f MB, target < %d MB)"
                  % (start / 1024, peak / 1024, after / 1024, (after - start) / 1024, TARGET_MB))
            ok = (after - start) / 1024 < TARGET_MB
            print("within target" if ok else "OVER TARGET")
            return 0 if ok else 1
        finally:
            try:
                p.stdin.write(b"sair\n")
                p.stdin.close()
            except OSError:
                pass
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
