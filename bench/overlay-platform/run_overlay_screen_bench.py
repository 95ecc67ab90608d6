#!/usr/bin/env python3
"""Processor time of korvanix-overlay on a virtual display (Linux).

usage: run_overlay_screen_bench.py BUILD_DIR [--seconds N]

Xvfb (GLX with llvmpipe) and xcompmgr are started here. The overlay runs
under --controlado beside a collector that greets and then says nothing,
with its three panels shown:
  1. unlocked: nothing asks for a frame, so none is drawn (target 0.0 % of a
     core);
  2. locked: the click-through polling runs a frame every 80 ms; frames
     that draw what the windows already show are neither rendered nor
     swapped (target below 1 % of a core).
Each measure is the overlay process's user and system time over N seconds
(60) after a warm-up, as a share of one core; Xvfb's and the compositor's
are shown beside it.
"""
import argparse
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class SilentCollector:
    def __init__(self, run_dir):
        folder = os.path.join(run_dir, "korvanix")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        self.path = os.path.join(folder, "korvanix-collector")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(self.path)
        os.chmod(self.path, 0o600)
        self.sock.listen(4)
        self.conns = []
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        hello = bytes([0, 5]) + b"1.0.0" + bytes([6]) + b"replay" + bytes([0, 0, 0])
        while True:
            try:
                c, _ = self.sock.accept()
            except OSError:
                return
            c.sendall(struct.pack("<HI", 12, len(hello)) + hello)
            self.conns.append(c)  # held open, silent


def start_display(log):
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                             "+extension", "GLX", "+extension", "Composite", "-noreset"],
                            pass_fds=(w,), stdout=log, stderr=log)
    os.close(w)
    data = b""
    while b"\n" not in data and select.select([r], [], [], 60)[0]:
        chunk = os.read(r, 64)
        if not chunk:
            break
        data += chunk
    os.close(r)
    display = ":" + data.split(b"\n")[0].decode()
    env = dict(os.environ, DISPLAY=display)
    comp = subprocess.Popen(["xcompmgr"], env=env, stdout=log, stderr=log)
    return xvfb, comp, env


def measure(build, env, tmp, locked, seconds, others):
    run = os.path.join(tmp, "run-%s" % locked)
    os.makedirs(run, mode=0o700)
    e = dict(env, XDG_RUNTIME_DIR=run, APPDATA=os.path.join(tmp, "app-%s" % locked))
    SilentCollector(run)
    p = subprocess.Popen([os.path.join(build, "bin", "korvanix-overlay"), "--controlado"], env=e,
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for panel in ("personagens", "mascotes", "dps"):
        line = '{"cmd":"painel","painel":"%s","ligado":true,"travado":%s}\n' % (panel, "true" if locked else "false")
        p.stdin.write(line.encode())
    p.stdin.flush()
    time.sleep(3)  # warm-up: windows made, first frames drawn, collector greeted
    c0 = cpu_seconds(p.pid)
    o0 = [cpu_seconds(pid) for pid in others]
    t0 = time.monotonic()
    time.sleep(seconds)
    used = cpu_seconds(p.pid) - c0
    wall = time.monotonic() - t0
    other = [cpu_seconds(pid) - o for pid, o in zip(others, o0)]
    p.stdin.write(b'{"cmd":"sair"}\n')
    p.stdin.flush()
    p.wait(30)
    return 100.0 * used / wall, [100.0 * o / wall for o in other]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--seconds", type=float, default=60)
    a = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="kx-overlay-bench-")
    log = open(os.path.join(tmp, "x.log"), "wb")
    xvfb, comp, env = start_display(log)
    try:
        time.sleep(1)
        for locked in (False, True):
            pct, other = measure(a.build, env, tmp, locked, a.seconds, [xvfb.pid, comp.pid])
            print("%-9s overlay %.2f %% of a core over %.0f s (Xvfb %.2f %%, xcompmgr %.2f %%)"
                  % ("locked" if locked else "unlocked", pct, a.seconds, other[0], other[1]), flush=True)
    finally:
        comp.terminate()
        xvfb.terminate()
        comp.wait()
        xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
