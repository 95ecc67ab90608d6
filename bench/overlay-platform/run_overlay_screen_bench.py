#!/usr/bin/env python3
"""Processor time of korvanix-overlay on a virtual display (Linux).

usage: run_overlay_screen_bench.py BUILD_DIR [--seconds N]

Xvfb (GLX with llvmpipe) and xcompmgr are started here. The overlay runs
under --controlado with its three panels shown, beside a stand-in of the
collector that sends the raid scene up to the middle of its boss fight (the
frames the real collector sent while replaying it, recorded once here) and
then says nothing, so that the panels are full while nothing changes:
  1. unlocked: nothing asks for a frame, so none is drawn (target 0.0 % of a
     core);
  2. locked: the click-through polling runs a frame every 80 ms; a frame
     that finds nothing new reads the cursor once and paints nothing (target
     at most 0.3 % of a core, and 0.2 % for the X server).
Each measure is the overlay process's user and system time over N seconds
(60) after a warm-up, as a share of one core; Xvfb's and the compositor's
are shown beside it. Beside the shares, which a loaded machine inflates, the
wake-ups a second of the overlay and of Xvfb (their threads' context
switches: the locked poll's floor is one timer wake-up and one pointer
round trip per 80 ms, 12.5 a second each).
"""
import argparse
import glob
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "overlay-core"))
sys.path.insert(0, os.path.join(here, "..", "..", "tools", "e2e"))
from run_overlay_host_bench import cpu_shares, end_overlay, overlay_with_panels  # noqa: E402
from xdisplay import start_compositor, start_xvfb, stop  # noqa: E402
from own_processes import context_switches, switches_since  # noqa: E402

PIPE = os.path.join("korvanix", "korvanix-collector")


def record_scene(build, tmp):
    """The bytes the collector sends on its event pipe while replaying the
    raid scene (cut at 60 %, the draw the panel checks use) at its pace."""
    tables = sorted(glob.glob(os.path.join(here, "..", "..", "protocol", "tables", "global", "*.json")))
    cap = os.path.join(tmp, "raid60.pcapng")
    subprocess.run([os.path.join(build, "tools", "overlay-host", "overlay-reference"), "--table", tables[-1],
                    "--out", cap, "--seconds", "35", "--lead-in", "3", "--cut", "60", "--seed", "2"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run = os.path.join(tmp, "run-record")
    os.makedirs(run, mode=0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=run, APPDATA=os.path.join(tmp, "app-record"))
    coll = subprocess.Popen([os.path.join(build, "bin", "korvanix-collector"), "--replay", cap, "--ritmo-real"],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        path = os.path.join(run, PIPE)
        end = time.monotonic() + 60
        while not os.path.exists(path) and time.monotonic() < end:
            time.sleep(0.01)
        c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        c.connect(path)
        data = b""
        while True:
            chunk = c.recv(1 << 16)
            if not chunk:
                break
            data += chunk
        c.close()
    finally:
        if coll.poll() is None:
            coll.terminate()
        coll.wait(60)
    return data


class SceneCollector:
    """The collector's event pipe: the recorded scene to whoever connects,
    then silence, the connection held open."""

    def __init__(self, run_dir, scene):
        os.makedirs(os.path.join(run_dir, "korvanix"), mode=0o700, exist_ok=True)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(os.path.join(run_dir, PIPE))
        self.sock.listen(4)
        self.scene = scene
        self.conns = []
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            try:
                c, _ = self.sock.accept()
            except OSError:
                return
            c.sendall(self.scene)
            self.conns.append(c)  # held open, silent


def measure(build, env, tmp, locked, seconds, others, scene):
    run = os.path.join(tmp, "run-%s" % locked)
    os.makedirs(run, mode=0o700)
    e = dict(env, XDG_RUNTIME_DIR=run, APPDATA=os.path.join(tmp, "app-%s" % locked))
    SceneCollector(run, scene)
    p = overlay_with_panels(build, e, '"travado":%s' % ("true" if locked else "false"))
    try:
        # Warm-up: windows made, the scene applied and drawn, and the own
        # position grown stale (15 s after the scene), which the panels show.
        time.sleep(20)
        pids = [p.pid] + list(others)
        w0, t0 = [context_switches(pid) for pid in pids], time.monotonic()
        shares = cpu_shares(pids, seconds)
        wall = time.monotonic() - t0
        rates = [switches_since(w, pid) / wall for pid, w in zip(pids, w0)]
    except BaseException:
        p.terminate()
        p.wait(30)
        raise
    end_overlay(p)
    return shares, rates


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--seconds", type=float, default=60)
    a = ap.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))  # ended from outside: the clean-up still runs
    tmp = tempfile.mkdtemp(prefix="kx-overlay-bench-")
    try:
        with open(os.path.join(tmp, "x.log"), "wb") as log:
            xvfb, display = start_xvfb(log, "1920x1080x24")
            env = dict(os.environ, DISPLAY=display)
            comp = start_compositor(env, log)
            try:
                scene = record_scene(a.build, tmp)
                print("raid scene: %d bytes of collector frames" % len(scene), flush=True)
                for locked in (False, True):
                    pct, rate = measure(a.build, env, tmp, locked, a.seconds, [xvfb.pid, comp.pid], scene)
                    print("%-9s overlay %.2f %% of a core over %.0f s (Xvfb %.2f %%, xcompmgr %.2f %%); "
                          "wake-ups a second: overlay %.1f, Xvfb %.1f"
                          % ("locked" if locked else "unlocked", pct[0], a.seconds, pct[1], pct[2], rate[0], rate[1]),
                          flush=True)
            finally:
                stop(comp, xvfb)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
