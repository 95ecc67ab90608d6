#!/usr/bin/env python3
"""The Windows build of korvanix-overlay under wine on a display of its own
(Xvfb with GLX, wine's X11 driver): it starts, opens its windows, and with
--segundos 2 prints its summary and exits with 0; when the session ends
(wineboot --end-session) it writes a panel position moved just before and
ends by itself with 0. Skipped, with the reason, when wine has no OpenGL
there.

usage: overlay_wine_e2e.py WINE_RUN OVERLAY_EXE
"""
import glob
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "e2e"))
from xdisplay import start_xvfb, stop  # noqa: E402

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
        ended = end_of_session(wine_run, exe, env)
        return 0 if ok and ended else 1
    finally:
        stop(xvfb)


def wine_prefix(exe):
    """The prefix wine-run.sh gives programs that show windows."""
    prefix = os.environ.get("KX_WINEPREFIX")
    if not prefix:
        d = os.path.dirname(os.path.abspath(exe))
        while d != "/" and not os.path.exists(os.path.join(d, "CMakeCache.txt")):
            d = os.path.dirname(d)
        prefix = os.path.join(d, ".wine")
    return prefix + "-x11"


def read_line(stream, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if select.select([stream], [], [], 0.5)[0]:
            return stream.readline()
    return b""


def end_of_session(wine_run, exe, env):
    """wineboot --end-session sends every window WM_QUERYENDSESSION and
    WM_ENDSESSION, after which Windows ends the process: the overlay writes
    the position it moved a moment before (the move alone would wait for a
    quiet second) and ends by itself with 0."""
    prefix = wine_prefix(exe)
    wine = next((w for w in ("/usr/lib/wine/wine64", shutil.which("wine"))
                 if w and os.access(w, os.X_OK)), None)
    roaming = glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Roaming"))
    if not wine or len(roaming) != 1:
        print("FAIL: end of session: wine %r, roaming folders %r" % (wine, roaming))
        return False
    path = os.path.join(roaming[0], "korvanix", "overlay.json")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write('{"paineis":{"mascotes":[300,300]}}')
    p = subprocess.Popen([wine_run, exe, "--controlado"], env=dict(env, KX_WINE_STDIN="1"), stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        if read_line(p.stdout, 300) != b'{"evento":"pronto"}\n':
            print("FAIL: end of session: no 'pronto'")
            return False
        # The move, then a panel shown: once its window is there, the frame
        # that moved the other panel has run.
        p.stdin.write(b'{"cmd":"posicao_padrao","painel":"mascotes"}\n'
                      b'{"cmd":"painel","painel":"personagens","ligado":true}\n'
                      b'{"cmd":"painel","painel":"dps","ligado":true}\n')
        p.stdin.flush()
        end = time.monotonic() + 120
        while subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^korvanix · Personagens$"], env=env,
                             capture_output=True).returncode != 0:
            if time.monotonic() > end:
                print("FAIL: end of session: the characters panel never showed")
                return False
            time.sleep(0.05)
        subprocess.run([wine, "wineboot", "--end-session"], env=dict(env, WINEPREFIX=prefix, WINEDEBUG="-all"),
                       capture_output=True, timeout=300)
        try:
            rc = p.wait(120)
        except subprocess.TimeoutExpired:
            print("FAIL: end of session: the overlay still runs")
            return False
        with open(path) as f:
            saved = json.load(f).get("paineis", {})
        ok = rc == 0 and saved.get("mascotes") == [470.0, 120.0]
        print(("ok" if ok else "FAIL") + ": end of session: exit %r, positions %r" % (rc, saved))
        return ok
    finally:
        if p.poll() is None:
            p.terminate()
        p.communicate()


if __name__ == "__main__":
    sys.exit(main())
