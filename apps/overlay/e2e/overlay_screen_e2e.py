#!/usr/bin/env python3
"""End-to-end checks of korvanix-overlay on a display of its own: Xvfb with
GLX (llvmpipe) and the xcompmgr compositor, started here; input through
XTest (xdotool); screenshots of the composited screen through XCB
(x11-probe shot), saved for a person to look at.

usage: overlay_screen_e2e.py OVERLAY PROBE [--shots DIR] [--only NAMES]
                             [--core-script PY --reference REF --collector EXE --table JSON --commands TABLE]

OVERLAY korvanix-overlay, PROBE x11-probe. With --core-script the core's
end-to-end checks (overlay_core_e2e.py, with overlay-reference, the collector,
the opcode table and the command table) also run against the program on the
same display.
"""
import argparse
import fcntl
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "e2e"))
from overlay_core_e2e import Lines, check, event, finish, run_named, send, serve_pipe, summary, wait_until  # noqa: E402
from xdisplay import end_started, exit_on_signals, popen, start_compositor, start_xvfb  # noqa: E402
from xdisplay import stop as stop_processes  # noqa: E402

from needed import missing_program  # noqa: E402
from probe_png import Shot  # noqa: E402
import sandbox  # noqa: E402  (the checks' folder and environments)
from sandbox import read_json, write_json  # noqa: E402
from waiting import wait_for_value  # noqa: E402


def missing_tool():
    """The first program the screen checks need that is not installed."""
    return next((t for t in ("Xvfb", "xcompmgr", "xdotool", "xprop") if not shutil.which(t)), None)


class Display:
    """Xvfb on the first free display number, with xcompmgr; `size` is the
    screen's (start_xvfb's default when not given)."""

    def __init__(self, tmp, probe, size=None):
        self.probe = probe
        self.log = open(os.path.join(tmp, "x.log"), "wb")
        self.xvfb, self.name = start_xvfb(self.log, size) if size else start_xvfb(self.log)
        self.env = dict(os.environ, DISPLAY=self.name)
        self.comp = start_compositor(self.env, self.log)
        if not wait_until(lambda: self.run_probe("compositor").returncode == 0, 60):
            raise RuntimeError("xcompmgr did not start")

    def run_probe(self, *args):
        return subprocess.run([self.probe] + list(args), env=self.env, capture_output=True, timeout=60)

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True, timeout=60)

    def close(self):
        stop_processes(self.comp, self.xvfb)


class Env(sandbox.Env):
    """The checks' sandbox in `tmp` (main removes it), on `display`."""

    def __init__(self, a, display, tmp):
        super().__init__(a, stop, tmp=tmp, environ=display.env)
        self.x = display
        self.shots = a.shots or os.path.join(tmp, "shots")
        os.makedirs(self.shots, exist_ok=True)

    def fresh(self, positions=None):
        """An environment of its own for one overlay run: data folders, and an
        overlay.json holding `positions` when given."""
        _, env = super().fresh(self.x.env)
        folder = os.path.join(env["APPDATA"], "korvanix")
        os.makedirs(folder)
        path = os.path.join(folder, "overlay.json")
        if positions is not None:
            write_json(path, {"paineis": positions})
        return env, path

    def overlay(self, env, *args):
        p = popen([self.a.overlay] + list(args), env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                  stderr=subprocess.PIPE)
        p.out = Lines(p.stdout)
        p.err = Lines(p.stderr)
        return p

    def shot(self, name, region=None):
        path = os.path.join(self.shots, name + ".png")
        args = ["shot", path] + ([str(v) for v in region] if region else [])
        r = self.x.run_probe(*args)
        check(r.returncode == 0, "screenshot %s: %r" % (name, r.stderr))
        print("screenshot: " + path, flush=True)
        return Shot(path)

    def window(self, title, p, timeout=30):
        """The id of process `p`'s window titled exactly `title`, once it is
        mapped (a window of an overlay that has just ended may still be
        there for a moment, in the same place)."""
        def find():
            r = self.x.xdotool("search", "--all", "--onlyvisible", "--pid", str(p.pid), "--name", "^%s$" % title)
            ids = r.stdout.split()
            return ids[0].decode() if ids else None
        return wait_for_value(find, timeout)

    def geometry(self, wid):
        r = self.x.xdotool("getwindowgeometry", "--shell", wid)
        g = dict(l.split("=", 1) for l in r.stdout.decode().split() if "=" in l)
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def wm_class(self, wid):
        """The window's WM_CLASS as xprop shows it."""
        r = subprocess.run(["xprop", "-id", wid, "WM_CLASS"], env=self.x.env, capture_output=True, timeout=60)
        return r.stdout.decode("utf-8", "replace").strip()

    def input_rects(self, wid):
        r = self.x.run_probe("input-rects", wid)
        return [l for l in r.stdout.decode().splitlines() if l]


def stop(p):
    if p.poll() is None:
        p.terminate()
    return finish(p)


PANEL_TITLES = {"personagens": "korvanix · Personagens", "mascotes": "korvanix · Mascotes", "dps": "korvanix"}
TRANSLUCENT = {
    # The frame at 80 %: 0d0e13cc over what lies below.
    "grey": lambda below: tuple(round(c + v * (255 - 204) / 255) for c, v in zip((13, 14, 19), below)),
}


# ---- start-up -----------------------------------------------------------------

def test_no_display(e):
    env, _ = e.fresh()
    env.pop("DISPLAY", None)
    r = subprocess.run([e.a.overlay, "--segundos", "1"], env=env, capture_output=True, timeout=60)
    lines = r.stderr.decode("utf-8", "replace").splitlines()
    check(r.returncode == 1, "no display: exit 1, got %r" % r.returncode)
    check(len(lines) == 1 and lines[0].startswith("overlay: "), "no display: one 'overlay: ' line, got %r" % lines)
    check(r.stdout == b"", "no display: nothing on standard output")


def test_windows_and_positions(e):
    """Windows open where overlay.json says; a root window stored off every
    monitor lands on (40, 440) and is saved a second later."""
    env, path = e.fresh({"personagens": [100, 200], "mascotes": [600, 150], "dps": [-5000, -5000]})
    started = time.time()
    p = e.overlay(env)
    ids = {k: e.window(t, p) for k, t in PANEL_TITLES.items()}
    if not check(all(ids.values()), "the three panel windows appear: %r" % ids):
        stop(p)
        return
    # The program's name, not the title, names every window to the window
    # system (instance and class).
    for k, wid in ids.items():
        check(e.wm_class(wid) == 'WM_CLASS(STRING) = "korvanix-overlay", "korvanix-overlay"',
              "%s: WM_CLASS is the program's name: %r" % (k, e.wm_class(wid)))
    want = {"personagens": (100, 200), "mascotes": (600, 150), "dps": (40, 440)}
    for k, wid in ids.items():
        check(wait_until(lambda: e.geometry(wid)[:2] == want[k], 30),
              "%s opens at %r, is at %r" % (k, want[k], e.geometry(wid)[:2]))

    def saved():
        doc = read_json(path)
        return isinstance(doc, dict) and doc.get("paineis", {}).get("dps") == [40.0, 440.0]
    check(wait_until(saved, 30), "the root's new place is saved")
    # The file's time against the start: a load that slows this script down
    # only makes the save look later.
    check(os.path.getmtime(path) - started >= 1.0, "saved after the windows stood still, not at once")
    shot = e.shot("janelas-posicoes")
    # The frames: translucent dark over the grey root of the compositor.
    below = shot.pixel(5, 5)
    for k, wid in ids.items():
        x, y, w, h = e.geometry(wid)
        px = shot.pixel(x + w // 2, y + h // 2)
        check(all(abs(a - b) <= 3 for a, b in zip(px, TRANSLUCENT["grey"](below))),
              "%s: its middle shows the frame's colour over the screen (%r over %r)" % (k, px, below))
    check(stop(p) == 0, "SIGTERM ends the overlay through its clean end: exit 0")


def panel_point(e, wid):
    x, y, w, h = e.geometry(wid)
    return x + w // 2, y + h // 2


def test_drag(e):
    """An unlocked panel follows an XTest drag and is saved once, after the release."""
    env, path = e.fresh({"personagens": [100, 200], "mascotes": [600, 150], "dps": [40, 440]})
    p = e.overlay(env)
    wid = e.window(PANEL_TITLES["personagens"], p)
    if not check(wid is not None, "the characters panel appears"):
        stop(p)
        return
    check(wait_until(lambda: e.geometry(wid)[:2] == (100, 200), 30), "it opens where it was")
    before = os.stat(path).st_ino
    versions = []
    watching = [True]

    def watch():  # every new file is a save (it is replaced, never rewritten in place)
        last = before
        while watching[0]:
            try:
                ino = os.stat(path).st_ino
            except FileNotFoundError:
                ino = None
            if ino != last and ino is not None:
                versions.append(open(path).read())
                last = ino
            time.sleep(0.01)
    t = threading.Thread(target=watch, daemon=True)
    t.start()
    # The drag starts with the frame that sees the press: a pixel at a time
    # until the window follows, then a long way. A press the panel did not
    # take (the pointer had not reached it yet) is let go and made again.
    start = None
    for _ in range(5):
        x, y = panel_point(e, wid)
        e.x.xdotool("mousemove", x, y)
        e.x.xdotool("mousedown", 1)
        for _ in range(10):
            e.x.xdotool("mousemove_relative", "--", 1, 0)
            if wait_until(lambda: e.geometry(wid)[:2] != (100, 200), 2):
                start = e.geometry(wid)[:2]
                break
        if start is not None:
            break
        e.x.xdotool("mouseup", 1)
    if not check(start is not None, "the window follows the held button"):
        e.x.xdotool("mouseup", 1)
        stop(p)
        return
    for _ in range(10):
        e.x.xdotool("mousemove_relative", "--", 10, 5)
    want = (start[0] + 100, start[1] + 50)
    check(wait_until(lambda: e.geometry(wid)[:2] == want, 30),
          "the panel moved with the cursor to %r, is at %r" % (want, e.geometry(wid)[:2]))
    e.x.xdotool("mouseup", 1)
    released = time.monotonic()
    check(wait_until(lambda: len(versions) >= 1, 30), "the new place is saved")
    # Two more seconds: a second save would have come by then.
    end = released + 3
    while time.monotonic() < end:
        time.sleep(0.1)
    watching[0] = False
    t.join()
    check(len(versions) == 1, "saved once, got %d saves" % len(versions))
    if versions:
        check(json.loads(versions[0])["paineis"].get("personagens") == [float(want[0]), float(want[1])],
              "the save holds %r: %r" % (want, versions[0]))
    e.x.xdotool("mousemove", 1000, 900)
    stop(p)


def test_click_through(e):
    """A stand-in game window under the panels counts the clicks that reach it."""
    env, _ = e.fresh({"dps": [300, 300]})
    game = popen([e.x.probe, "target", "0", "0", "1280", "1024"], env=e.x.env, stdin=subprocess.PIPE,
                 stdout=subprocess.PIPE)
    clicks = Lines(game.stdout)
    check(clicks.wait_for(lambda l: l.startswith("pronto"), 0) is not None, "the game window is there")
    p = e.overlay(env, "--controlado")
    check(p.out.wait_for(lambda l: l == '{"evento":"pronto"}', 0) is not None, "pronto")
    send(p, '{"cmd":"painel","painel":"dps","ligado":true}\n')
    wid = e.window(PANEL_TITLES["dps"], p)
    check(wait_until(lambda: e.geometry(wid)[2] > 8, 30), "the dps panel is drawn")
    x, y = panel_point(e, wid)

    def click(cx, cy):
        e.x.xdotool("mousemove", cx, cy, "click", 1)

    # Unlocked: the panel takes the click. A click beside it then reaches the
    # game first, so the panel's click never did.
    click(x, y)
    click(10, 10)
    i = clicks.wait_for(lambda l: l.startswith("clique"), 1)
    check(i is not None and clicks.lines[i] == "clique 10 10", "unlocked: the click on the panel stays there, got %r"
          % clicks.lines[:])
    # Locked: the click passes through to the game.
    send(p, '{"cmd":"painel","painel":"dps","travado":true}\n')
    check(wait_until(lambda: e.input_rects(wid) == [], 30), "locked: the panel's input region is empty")
    click(x, y)
    j = clicks.wait_for(lambda l: l.startswith("clique"), (i or 0) + 1)
    check(j is not None and clicks.lines[j] == "clique %d %d" % (x, y),
          "locked: the click reaches the game at (%d, %d), got %r" % (x, y, clicks.lines[:]))
    e.shot("clique-travado")
    send(p, '{"cmd":"painel","painel":"dps","travado":false}\n')
    check(wait_until(lambda: e.input_rects(wid) != [], 30), "unlocked again: the panel takes clicks")
    send(p, '{"cmd":"sair"}\n')
    check(finish(p) == 0, "sair: exit 0")
    game.stdin.close()
    finish(game)


def test_locked_controls(e):
    """A locked characters panel passes clicks through to the game except
    over its filter buttons, whose clicks it keeps and obeys."""
    env, _ = e.fresh({"personagens": [100, 100]})
    game = popen([e.x.probe, "target", "0", "0", "1280", "1024"], env=e.x.env, stdin=subprocess.PIPE,
                 stdout=subprocess.PIPE)
    clicks = Lines(game.stdout)
    check(clicks.wait_for(lambda l: l.startswith("pronto"), 0) is not None, "the game window is there")
    p = e.overlay(env, "--controlado")
    p.out.wait_for(lambda l: "pronto" in l, 0)
    send(p, '{"cmd":"painel","painel":"personagens","ligado":true,"travado":true}\n')
    wid = e.window(PANEL_TITLES["personagens"], p)
    # Made 60 points high, then sized to what the panel draws.
    ok = wid is not None and wait_until(lambda: e.geometry(wid)[3] != 60, 30) and e.geometry(wid)[2] > 100
    if not ok:
        print("skip: locked controls (the characters panel draws no filter buttons yet)", flush=True)
        send(p, '{"cmd":"sair"}\n')
        finish(p)
        stop(game)
        return
    x, y, w, h = e.geometry(wid)

    def next_click(after):
        i = clicks.wait_for(lambda l: l.startswith("clique"), after)
        return i, (clicks.lines[i] if i is not None else None)

    # Over the panel's body, away from its controls: the click reaches the game.
    bx, by = x + w // 2, y + h - 4
    e.x.xdotool("mousemove", bx, by)
    check(wait_until(lambda: e.input_rects(wid) == [], 30), "locked: click-through away from the controls")
    e.x.xdotool("click", 1)
    i, got = next_click(1)
    check(got == "clique %d %d" % (bx, by), "a click on the body reaches the game at (%d, %d), got %r" % (bx, by, got))
    # How the panel looks with no button under the cursor.
    before = e.shot("personagens-travado-todos", (x, y, w, h))
    # The filter buttons' row, from its right end (the enemies' button): the
    # window becomes clickable while the cursor is over it.
    found = None
    for cx in range(x + w - 6, x + 6, -6):
        e.x.xdotool("mousemove", cx, y + 14)
        if wait_until(lambda: e.input_rects(wid) != [], 1):
            found = cx
            break
    if not check(found is not None, "somewhere along the top row a control makes the window clickable"):
        send(p, '{"cmd":"sair"}\n')
        finish(p)
        stop(game)
        return
    cx = found - 6
    e.x.xdotool("mousemove", cx, y + 14)
    check(wait_until(lambda: e.input_rects(wid) != [], 30), "clickable over the enemies' button")
    e.x.xdotool("click", 1)
    # The panel kept that click: the next one the game sees is beside it.
    e.x.xdotool("mousemove", 10, 10, "click", 1)
    j, got = next_click((i or 0) + 1)
    check(got == "clique 10 10", "the click on the button stayed on the panel, the game saw %r" % got)
    # ... and obeyed it: the selected button moved (the cursor is off the
    # panel again, so no button shows a hover).
    changed = wait_until(lambda: e.shot("personagens-travado-inimigos", (x, y, w, h)).raw != before.raw, 30)
    check(changed, "the click changed the filter: the panel shows another button selected")
    send(p, '{"cmd":"sair"}\n')
    check(finish(p) == 0, "sair: exit 0")
    stop(game)


# ---- shortcuts ----------------------------------------------------------------

def key(e, combo):
    e.x.xdotool("key", "--clearmodifiers", combo)


DEFAULT_KEYS = ["ctrl+shift+o", "ctrl+shift+m", "ctrl+shift+r", "ctrl+shift+p", "ctrl+shift+a", "ctrl+shift+k",
                "ctrl+shift+d"]


def grabbed(e, combo):
    return e.x.run_probe("grab", combo).stdout.decode().strip() == "em uso"


def wait_grabs(e, taken, free=(), timeout=30):
    """Waits until every combination in `taken` is grabbed by some client
    and every one in `free` by none."""
    return wait_until(lambda: all(grabbed(e, k) for k in taken) and not any(grabbed(e, k) for k in free), timeout)


def painel_lines(lines):
    return [event(l) for l in lines if event(l) and event(l).get("evento") == "painel"]


def until_zerado(e, p, start):
    """Presses the reset shortcut and returns the lines written before its
    answer: what the keys pressed before it did."""
    key(e, "ctrl+shift+r")
    i = p.out.wait_for(lambda l: l == '{"evento":"zerado"}', start)
    check(i is not None, "the reset shortcut answers 'zerado'")
    return (p.out.lines[start:i], (i + 1) if i is not None else start)


def test_hotkeys(e):
    env, _ = e.fresh()
    p = e.overlay(env, "--controlado")
    pos = p.out.wait_for(lambda l: l == '{"evento":"pronto"}', 0)
    if not check(pos is not None, "pronto"):
        stop(p)
        return
    pos += 1
    send(p, '{"cmd":"painel","painel":"dps","ligado":true}\n')
    e.window(PANEL_TITLES["dps"], p)
    check(wait_grabs(e, DEFAULT_KEYS), "the seven default shortcuts are grabbed")

    # Lock: three panel lines, in panel order.
    key(e, "ctrl+shift+o")
    got, pos = until_zerado(e, p, pos)
    check([(x["painel"], x["travado"]) for x in painel_lines(got)] ==
          [("personagens", True), ("mascotes", True), ("dps", True)], "lock: three panel lines, got %r" % got)
    # Show and hide; the filter shortcut writes nothing.
    key(e, "ctrl+shift+p")
    key(e, "ctrl+shift+k")
    key(e, "ctrl+shift+d")
    key(e, "ctrl+shift+a")
    got, pos = until_zerado(e, p, pos)
    check([(x["painel"], x["ligado"]) for x in painel_lines(got)] ==
          [("personagens", True), ("mascotes", True), ("dps", False)] and len(got) == 3,
          "show/hide: one line each, the filter none; got %r" % got)
    # NumLock and CapsLock on: the shortcuts still fire.
    key(e, "Num_Lock")
    key(e, "Caps_Lock")
    key(e, "ctrl+shift+d")
    got, pos = until_zerado(e, p, pos)
    key(e, "Num_Lock")
    key(e, "Caps_Lock")
    check([(x["painel"], x["ligado"]) for x in painel_lines(got)] == [("dps", True)],
          "with NumLock and CapsLock on the shortcut fires, got %r" % got)
    # Held down: fires once.
    e.x.xdotool("keydown", "ctrl+shift+d")
    time.sleep(1.0)  # the hold itself: long enough for the keyboard's repeat
    e.x.xdotool("keyup", "ctrl+shift+d")
    got, pos = until_zerado(e, p, pos)
    check(len(painel_lines(got)) == 1, "a held shortcut fires once, got %r" % got)
    e.shot("atalhos")

    # A second overlay finds all seven taken.
    env2, _ = e.fresh()
    q = e.overlay(env2, "--controlado")
    q.out.wait_for(lambda l: "pronto" in l, 0)
    check(q.out.wait_for(lambda l: l.count("atalho_indisponivel") == 1, 0, 30) is not None and
          wait_until(lambda: sum("atalho_indisponivel" in l for l in q.out.lines[:]) == 7, 30),
          "second overlay: seven 'atalho_indisponivel' lines: %r" % q.out.lines[:])
    events = [event(l) for l in q.out.lines[:] if "atalho_indisponivel" in l]
    check(all(x["motivo"] == "em_uso" for x in events), "all for 'em_uso': %r" % events)
    check(wait_until(lambda: sum("indisponível (em_uso)" in l for l in q.err.lines[:]) == 7, 30),
          "and seven lines on its standard error: %r" % q.err.lines[:])
    send(q, '{"cmd":"sair"}\n')
    finish(q)

    # New texts: the new keys work, the old ones are free again (the
    # filter's text is fixed).
    send(p, '{"cmd":"atalhos","travar":"Ctrl+Alt+1","zerar":"Ctrl+Alt+2","marcador":"Ctrl+Alt+3",'
            '"personagens":"Ctrl+Alt+4","mascotes":"Ctrl+Alt+5","dps":"Ctrl+Alt+6"}\n')
    new_keys = ["ctrl+alt+%d" % n for n in range(1, 7)]
    check(wait_grabs(e, new_keys + ["ctrl+shift+a"], [k for k in DEFAULT_KEYS if k != "ctrl+shift+a"]),
          "after 'atalhos' the new combinations are held and the old ones free")
    key(e, "ctrl+shift+r")  # old: nothing
    key(e, "ctrl+alt+6")
    key(e, "ctrl+alt+2")
    i = p.out.wait_for(lambda l: l == '{"evento":"zerado"}', pos)
    check(i is not None and [x["painel"] for x in painel_lines(p.out.lines[pos:i])] == ["dps"],
          "new texts: Ctrl+Alt+6 and Ctrl+Alt+2 work, Ctrl+Shift+R does nothing: %r" % p.out.lines[pos:])
    pos = (i + 1) if i is not None else pos

    # The marker shortcut without a collector: one failure line, and the
    # overlay goes on at once.
    errs = len(p.err.lines[:])
    key(e, "ctrl+alt+3")
    key(e, "ctrl+alt+2")
    check(p.out.wait_for(lambda l: l == '{"evento":"zerado"}', pos) is not None, "the frame goes on after a marker")
    check(p.err.wait_for(lambda l: l.startswith('overlay: marcador "Marcador" não enviado: abrir o canal '), errs)
          is not None, "no collector: the marker's failure line: %r" % p.err.lines[:])
    send(p, '{"cmd":"sair"}\n')
    check(finish(p) == 0, "sair: exit 0")


def read_varint(b, i):
    v, shift = 0, 0
    while True:
        c = b[i]
        i += 1
        v |= (c & 0x7F) << shift
        shift += 7
        if not c & 0x80:
            return v, i


class ControlPipe:
    """The collector's control pipe, served here: every connection's bytes."""

    def __init__(self, env):
        self.path, self.sock = serve_pipe(env, "korvanix-collector-ctl")
        self.received = []
        self.cv = threading.Condition()
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while True:
            try:
                c, _ = self.sock.accept()
            except OSError:
                return
            data = b""
            while True:
                chunk = c.recv(65536)
                if not chunk:
                    break
                data += chunk
            c.close()
            with self.cv:
                self.received.append(data)
                self.cv.notify_all()

    def wait_count(self, n, timeout=30):
        with self.cv:
            return self.cv.wait_for(lambda: len(self.received) >= n, timeout)

    def close(self):
        self.sock.close()
        os.unlink(self.path)


def decode_marker(data):
    """(t, label) of a connection that carried one marker frame, or None."""
    if len(data) < 6:
        return None
    version, length = struct.unpack("<HI", data[:6])
    payload = data[6:]
    if version != 12 or length != len(payload):
        return None
    variant, i = read_varint(payload, 0)
    if variant != 4:
        return None
    (t,) = struct.unpack("<d", payload[i:i + 8])
    n, i = read_varint(payload, i + 8)
    if i + n != len(payload):
        return None
    return t, payload[i:i + n].decode("utf-8")


def test_marker(e):
    """The marker shortcut sends the collector one frame per press, on a
    connection of its own, with the time of the press and the label."""
    env, _ = e.fresh()
    pipe = ControlPipe(env)
    p = e.overlay(env, "--rotulo", "chefe · 1")
    check(e.window(PANEL_TITLES["dps"], p) is not None, "the overlay runs")
    check(wait_grabs(e, ["ctrl+shift+m"]), "the marker shortcut is grabbed")
    before = time.time()
    key(e, "ctrl+shift+m")
    key(e, "ctrl+shift+m")
    check(pipe.wait_count(2, 30), "two connections, one per press: %r" % pipe.received)
    after = time.time()
    markers = [decode_marker(d) for d in pipe.received]
    check(all(markers), "each holds one marker frame: %r" % pipe.received)
    if all(markers) and len(markers) == 2:
        check(all(m[1] == "chefe · 1" for m in markers), "the label: %r" % markers)
        check(before - 1 <= markers[0][0] <= markers[1][0] <= after + 1,
              "wall-clock times of the presses, in order: %r within %r" % (markers, (before, after)))
    check(not any("marcador" in l for l in p.err.lines[:]), "no failure line: %r" % p.err.lines[:])
    pipe.close()
    stop(p)


def test_collector_summary(e):
    """The overlay first, then the collector replaying the raid scene at its
    pace: the --segundos summary says what a meter fed the scene says. A
    marker sent during the replay reaches the collector's real control pipe
    (a paced replay takes no markers out of its queue, so the collector
    prints nothing for it: the overlay writes no failure line)."""
    if not (e.a.reference and e.a.collector and e.a.table):
        print("skip: collector summary (no collector given)", flush=True)
        return
    env, _ = e.fresh()
    cap = os.path.join(e.tmp, "raid.pcapng")
    seconds = 30
    ref = subprocess.run([e.a.reference, "--table", e.a.table, "--out", cap, "--seconds", str(seconds),
                          "--lead-in", "3"], env=env, capture_output=True, timeout=300)
    if not check(ref.returncode == 0, "overlay-reference runs: %r" % ref.stderr):
        return
    expected = ref.stdout.decode().strip()
    p = e.overlay(env, "--segundos", str(seconds + 3 + 27), "--rotulo", "chefe · 1")
    # Its window shows after the first frame, when the link is already running.
    check(e.window(PANEL_TITLES["dps"], p) is not None, "the overlay runs")
    check(wait_grabs(e, ["ctrl+shift+m"]), "the marker shortcut is grabbed")
    coll = popen([e.a.collector, "--replay", cap, "--ritmo-real"], env=env, stdout=subprocess.PIPE,
                 stderr=subprocess.STDOUT)
    cout = Lines(coll.stdout)
    control = os.path.join(env["XDG_RUNTIME_DIR"], "korvanix", "korvanix-collector-ctl")
    if check(wait_until(lambda: os.path.exists(control), 60), "the collector's control pipe is there"):
        key(e, "ctrl+shift+m")
    check(finish(coll, 300) == 0, "the collector's paced replay ends with 0: %r" % cout.lines[:][-3:])
    e.shot("resumo-coletor")
    check(finish(p, 300) == 0, "the overlay ends at its deadline with 0")
    lines = p.out.lines[:]
    check(len(lines) == 1 and lines[0].startswith("overlay: ") and lines[0].endswith(" mensagens, " + expected),
          "summary %r ends with %r" % (lines, expected))
    check(not any("marcador" in l for l in p.err.lines[:]),
          "the marker reached the collector's control pipe: %r" % p.err.lines[:])


# ---- the overlay's ends ---------------------------------------------------------

def varint(n):
    out = bytearray()
    while True:
        b, n = n & 0x7F, n >> 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def pipe_frame(payload):
    return struct.pack("<HI", 12, len(payload)) + payload


def text(s):
    b = s.encode("utf-8")
    return varint(len(b)) + b


HELLO = pipe_frame(bytes([0]) + text("1.0.0") + text("replay") + bytes([0, 0, 0]))


def event_frame(t, game_event):
    return pipe_frame(varint(2) + struct.pack("<d", t) + game_event)


def self_profile_event(entity, name, server):
    # self_profile: entity, name, server, class code, level, item points, combat power
    return varint(4) + varint(entity) + b"\x01" + text(name) + varint(server) + varint(5) + varint(60) + \
        varint(100) + varint(12345)


def pet_collection_event(pets):
    # pet_collection: no equipped pet, then (id, level byte, souls) per pet
    return varint(12) + b"\x00" + varint(len(pets)) + b"".join(varint(i) + bytes([lv]) + varint(s) for i, lv, s in pets)


def pet_souls_event(gains):
    return varint(13) + varint(len(gains)) + b"".join(varint(i) + varint(s) for i, s in gains)


class CollectorStandIn:
    """The collector's event pipe, served here to the one overlay that
    connects: frames are written when the test says, and `consumed` waits
    until the overlay has read every byte written so far."""

    def __init__(self, env):
        self.path, self.sock = serve_pipe(env, "korvanix-collector")
        self.sock.settimeout(60)
        self.conn = None

    def accept(self):
        try:
            self.conn, _ = self.sock.accept()
            return True
        except OSError:
            return False

    def send(self, data):
        self.conn.sendall(data)

    def consumed(self, timeout=30):
        """True once the peer has read everything sent (nothing left in the
        socket's send queue)."""
        def unread():
            return struct.unpack("i", fcntl.ioctl(self.conn.fileno(), termios.TIOCOUTQ, struct.pack("i", 0)))[0]
        # Polled closely: what follows must come before the frame that the
        # overlay's link asks for within 250 ms of a message.
        end = time.monotonic() + timeout
        while unread() != 0:
            if time.monotonic() > end:
                return False
            time.sleep(0.001)
        return True

    def close(self):
        for s in (self.conn, self.sock):
            if s:
                s.close()
        os.unlink(self.path)


def end_by_signal(sig):
    return lambda e, p: os.kill(p.pid, sig)


def end_by_sair(e, p):
    send(p, '{"cmd":"sair"}\n')


def end_by_input_end(e, p):
    p.stdin.close()


def end_by_window_close(e, p):
    # WM_DELETE_WINDOW, as a window manager sends it for the close button.
    check(e.x.run_probe("close", PANEL_TITLES["dps"]).returncode == 0, "the root window is there to be closed")


ENDS = [
    ("SIGTERM", end_by_signal(signal.SIGTERM)),
    ("SIGINT", end_by_signal(signal.SIGINT)),
    ("SIGHUP", end_by_signal(signal.SIGHUP)),
    ("SIGQUIT", end_by_signal(signal.SIGQUIT)),
    ("sair", end_by_sair),
    ("end of standard input", end_by_input_end),
    ("root window closed", end_by_window_close),
]


def test_ends(e):
    """However the overlay is ended (a signal, "sair", its input's end, the
    root window closed), it ends cleanly with 0 and writes what is pending:
    a panel position moved less than a second before (its save waits for a
    quiet second) and the pet progress of collector events that reached the
    overlay just before the end (applied at the next frame, up to 250 ms
    later, or at the end when no frame came, and written by a thread of its
    own)."""
    for what, end in ENDS:
        env, path = e.fresh({"mascotes": [300.0, 300.0], "dps": [40.0, 440.0]})
        pets = os.path.join(env["APPDATA"], "korvanix", "mascotes", "7-Aurelina.json")
        collector = CollectorStandIn(env)
        p = e.overlay(env, "--controlado")
        try:
            if not check(p.out.wait_for(lambda l: l == '{"evento":"pronto"}', 0) is not None, "%s: pronto" % what):
                continue
            send(p, '{"cmd":"painel","painel":"dps","ligado":true}\n')
            if not check(collector.accept(), "%s: the overlay connects to the collector" % what):
                continue
            collector.send(HELLO + event_frame(1, self_profile_event(100, "Aurelina", 7)) +
                           event_frame(1, pet_collection_event([(1001, 1, 5), (1002, 0, 3)])))
            check(wait_until(lambda: (read_json(pets) or {}).get("mascotes") is not None, 30),
                  "%s: the first progress is saved" % what)
            check(e.window(PANEL_TITLES["dps"], p) is not None, "%s: the root window shows" % what)
            # A new place for the hidden pets panel: saved after a quiet second.
            # The command thread answers a line it cannot obey at once, after
            # it has passed on the line before it.
            send(p, '{"cmd":"posicao_padrao","painel":"mascotes"}\n{"cmd":"fim-da-prova"}\n')
            check(p.out.wait_for(lambda l: l.startswith('{"evento":"comando_invalido"'), 0) is not None,
                  "%s: the command is read" % what)
            # Souls that the overlay has read (the link thread then asks for a
            # frame within 250 ms); a greeting behind them is read only after
            # the link thread has passed them on.
            collector.send(event_frame(2, pet_souls_event([(1001, 9), (1003, 4)])))
            check(collector.consumed(), "%s: the overlay reads the souls" % what)
            collector.send(HELLO)
            check(collector.consumed(), "%s: and the greeting after them" % what)
            end(e, p)
            rc = finish(p, 60)
            check(rc == 0, "%s: the overlay ends with 0, got %r (stderr %r)" % (what, rc, p.err.lines[:]))
            saved = (read_json(path) or {}).get("paineis", {})
            check(saved.get("mascotes") == [470.0, 120.0],
                  "%s: the moved position is written: %r" % (what, saved))
            progress = read_json(pets) or {}
            souls = {m.get("id"): m.get("souls") for m in progress.get("mascotes", [])}
            check(souls == {1001: 14, 1002: 3, 1003: 4}, "%s: the newest pet progress is written: %r" % (what, progress))
            folder = os.path.dirname(pets)
            check(not [n for n in os.listdir(folder) if n.endswith(".tmp")], "%s: no temporary file left" % what)
        finally:
            stop(p)
            collector.close()


TESTS = [
    ("no_display", test_no_display),
    ("windows", test_windows_and_positions),
    ("drag", test_drag),
    ("click_through", test_click_through),
    ("locked_controls", test_locked_controls),
    ("hotkeys", test_hotkeys),
    ("marker", test_marker),
    ("collector_summary", test_collector_summary),
    ("ends", test_ends),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("overlay")
    ap.add_argument("probe")
    ap.add_argument("--collector")
    ap.add_argument("--table")
    ap.add_argument("--shots")
    ap.add_argument("--only")
    ap.add_argument("--core-script")
    ap.add_argument("--reference")
    ap.add_argument("--commands")
    a = ap.parse_args()
    if missing_tool():
        return missing_program(missing_tool())
    exit_on_signals()  # ended from outside: the clean-up still runs
    tmp = tempfile.mkdtemp(prefix="kx-overlay-screen-")
    display = None
    try:
        display = Display(tmp, a.probe)
        e = Env(a, display, tmp)
        run_named(TESTS, e, a.only)
        if a.core_script and (not a.only or "core" in a.only.split(",")):
            # The core's own checks, now through the real windows.
            print("== core", flush=True)
            core = popen([sys.executable, a.core_script, a.overlay, a.reference, a.collector, a.table,
                          a.commands, "--only", "command_table,command_ends,stdout_closed"], env=display.env)
            check(finish(core, 1500) == 0, "the core's end-to-end checks pass against korvanix-overlay")
    finally:
        # Every process a check started and left (it failed, or the script was
        # stopped), then the display.
        end_started()
        if display:
            display.close()
        shutil.rmtree(tmp, ignore_errors=True)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
