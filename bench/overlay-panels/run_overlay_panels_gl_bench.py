#!/usr/bin/env python3
"""Processor time of korvanix-overlay drawing its three panels with GL on a
virtual display (Linux), about 60 frames a second.

usage: run_overlay_panels_gl_bench.py BUILD_DIR [--seconds N]

Xvfb (GLX with llvmpipe, which rasterises on the processor: the figure is
reported, not held to a target) and xcompmgr are started here. The overlay
runs under --controlado with its three panels unlocked, fed by the collector
replaying the raid scene at its pace (the scene's boss fight with ten
players), while the pointer goes back and forth 60 times a second between the
minimap and its zoom-in button (the button's hover and tooltip change what a
frame draws, so every frame is rendered and swapped). Measured: the overlay's
user and system time over N seconds (20) as a share of one core, beside
Xvfb's and xcompmgr's, and the same with the pointer still (frames only when
the replay changes the panels).
"""
import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "overlay-core"))
sys.path.insert(0, os.path.join(here, "..", "..", "apps", "overlay", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "..", "tools", "e2e"))
from run_overlay_host_bench import cpu_shares, end_overlay, overlay_with_panels  # noqa: E402
from xdisplay import start_compositor, start_xvfb, stop  # noqa: E402
from sandbox import write_json  # noqa: E402

PETS_AT = (700, 0)
PLUS = (36, 495)      # the zoom-in button in the pets panel at 100 %
CANVAS = (220, 250)   # a point of the minimap's canvas


def pointer_moves(seconds):
    """One xdotool run moving the pointer 60 times a second for `seconds`."""
    args = ["xdotool"]
    for i in range(int(seconds * 60)):
        x, y = PLUS if i % 2 else CANVAS
        args += ["mousemove", str(PETS_AT[0] + x), str(PETS_AT[1] + y), "sleep", "0.0167"]
    return args


def measure(build, env, tmp, capture, moving, seconds, others):
    run = os.path.join(tmp, "run-%s" % moving)
    os.makedirs(run, mode=0o700)
    app = os.path.join(tmp, "app-%s" % moving)
    os.makedirs(os.path.join(app, "korvanix"))
    write_json(os.path.join(app, "korvanix", "overlay.json"),
               {"paineis": {"personagens": [0, 0], "mascotes": list(PETS_AT), "dps": [0, 600]}})
    e = dict(env, XDG_RUNTIME_DIR=run, APPDATA=app, LOCALAPPDATA=app)
    p = overlay_with_panels(build, e, '"travado":false,"opacidade":100')
    coll = mover = None
    try:
        time.sleep(2)
        coll = subprocess.Popen([os.path.join(build, "bin", "korvanix-collector"), "--replay", capture, "--ritmo-real"],
                                env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(8)  # into the scene: the fight has begun, the tiles are cached
        mover = subprocess.Popen(pointer_moves(seconds + 5), env=e) if moving else None
        time.sleep(1)
        shares = cpu_shares([p.pid] + list(others), seconds)
    except BaseException:
        p.terminate()
        p.wait(30)
        raise
    finally:
        if mover:
            mover.kill()
            mover.wait()
        if coll:
            coll.terminate()
            coll.wait(30)
    end_overlay(p)
    return shares[0], shares[1:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--seconds", type=float, default=20)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    tables = sorted(glob.glob(os.path.join(here, "..", "..", "protocol", "tables", "global", "*.json")))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))  # ended from outside: the clean-up still runs
    tmp = tempfile.mkdtemp(prefix="kx-panels-gl-bench-")
    try:
        capture = os.path.join(tmp, "raid.pcapng")
        subprocess.run([os.path.join(build, "tools", "overlay-host", "overlay-reference"), "--table", tables[-1],
                        "--out", capture, "--seconds", str(int(a.seconds) + 30), "--lead-in", "3"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(tmp, "x.log"), "wb") as log:
            xvfb, display = start_xvfb(log, "1600x1200x24")
            env = dict(os.environ, DISPLAY=display)
            comp = start_compositor(env, log)
            try:
                time.sleep(1)
                for moving in (False, True):
                    pct, other = measure(build, env, tmp, capture, moving, a.seconds, [xvfb.pid, comp.pid])
                    print("%-22s overlay %.1f %% of a core over %.0f s (Xvfb %.1f %%, xcompmgr %.1f %%)"
                          % ("pointer moving, ~60 fps" if moving else "pointer still", pct, a.seconds, other[0],
                             other[1]), flush=True)
            finally:
                stop(comp, xvfb)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
