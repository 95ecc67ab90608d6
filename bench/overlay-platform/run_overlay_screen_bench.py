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
import shutil
import signal
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "overlay-core"))
sys.path.insert(0, os.path.join(here, "..", "..", "apps", "overlay", "platform", "e2e"))
from run_overlay_host_bench import SilentCollector, cpu_shares, end_overlay, overlay_with_panels  # noqa: E402
from xdisplay import start_compositor, start_xvfb, stop  # noqa: E402


def measure(build, env, tmp, locked, seconds, others):
    run = os.path.join(tmp, "run-%s" % locked)
    os.makedirs(run, mode=0o700)
    e = dict(env, XDG_RUNTIME_DIR=run, APPDATA=os.path.join(tmp, "app-%s" % locked))
    SilentCollector(run)
    p = overlay_with_panels(build, e, '"travado":%s' % ("true" if locked else "false"))
    try:
        time.sleep(3)  # warm-up: windows made, first frames drawn, collector greeted
        shares = cpu_shares([p.pid] + list(others), seconds)
    except BaseException:
        p.terminate()
        p.wait(30)
        raise
    end_overlay(p)
    return shares[0], shares[1:]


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
                time.sleep(1)
                for locked in (False, True):
                    pct, other = measure(a.build, env, tmp, locked, a.seconds, [xvfb.pid, comp.pid])
                    print("%-9s overlay %.2f %% of a core over %.0f s (Xvfb %.2f %%, xcompmgr %.2f %%)"
                          % ("locked" if locked else "unlocked", pct, a.seconds, other[0], other[1]), flush=True)
            finally:
                stop(comp, xvfb)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
