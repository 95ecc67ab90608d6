#!/usr/bin/env python3
"""The Windows build of korvanix-overlay under wine on a display of its own
(Xvfb with GLX, wine's X11 driver): it starts, opens its windows, and with
--segundos 2 prints its summary and exits with 0. Skipped, with the reason,
when wine has no OpenGL there.

usage: overlay_wine_e2e.py WINE_RUN OVERLAY_EXE
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from xdisplay import start_xvfb, stop

SKIP = 77


def main():
    wine_run, exe = sys.argv[1], sys.argv[2]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))  # ended from outside: the clean-up still runs
    tmp = tempfile.mkdtemp(prefix="kx-overlay-wine-")
    try:
        with open(os.path.join(tmp, "x.log"), "wb") as log:
            return run(wine_run, exe, tmp, log)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def run(wine_run, exe, tmp, log):
    try:
        xvfb, display = start_xvfb(log)
    except RuntimeError as e:
        print("FAIL: %s" % e)
        return 1
    try:
        env = dict(os.environ, DISPLAY=display, KX_WINE_X11="1",
                   APPDATA=os.path.join(tmp, "roaming"), LOCALAPPDATA=os.path.join(tmp, "local"))
        p = subprocess.Popen([wine_run, exe, "--segundos", "2"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out, err = p.communicate(timeout=600)
        except BaseException as e:
            # A time-out or an end from outside: asked to end, the runner ends the program and wine's
            # processes of its display.
            p.terminate()
            out, err = p.communicate()
            if not isinstance(e, subprocess.TimeoutExpired):
                raise
        out = out.decode("utf-8", "replace").splitlines()
        err = err.decode("utf-8", "replace").splitlines()
        if p.returncode == 1 and any(("wgl" in l or "SetPixelFormat" in l) for l in err):
            print("skip: wine has no OpenGL on this display: %r" % err)
            return SKIP
        ok = p.returncode == 0 and len(out) == 1 and out[0] == \
            "overlay: 0 mensagens, 0 lutas, 0 atores na luta atual, topo []"
        print(("ok" if ok else "FAIL") + ": exit %r, output %r, errors %r" % (p.returncode, out, err[-5:]))
        return 0 if ok else 1
    finally:
        stop(xvfb)


if __name__ == "__main__":
    sys.exit(main())
