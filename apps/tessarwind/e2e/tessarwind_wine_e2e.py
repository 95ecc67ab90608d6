#!/usr/bin/env python3
"""tessarwind.exe end to end under wine: the Windows build's single instance
and stop request over named pipes, with the Windows collector.

A program folder made by the test (tessarwind.exe, the fake overlay as
korvanix-overlay.exe, korvanix-collector.exe with its tables, the icons and a
fixture page) and private data folders. Wine has no Edge, so tessarwind.exe
runs in the tray (--bandeja) and shows no window.

usage: tessarwind_wine_e2e.py RUNNER WINEPREFIX TESSARWIND_EXE FAKE_OVERLAY_EXE COLLECTOR_EXE PIPE_PROBE_EXE TABLES_DIR ICONS_DIR FIXTURE_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


class Fail(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fail(what)


class World:
    def __init__(self, argv):
        (self.runner, prefix, tessarwind, overlay, collector, probe, tables, icons, fixture) = argv
        self.probe = probe
        self.root = tempfile.mkdtemp(prefix="tw-wine-e2e-")
        self.folder = os.path.join(self.root, "kx app")
        os.makedirs(self.folder)
        shutil.copy2(tessarwind, os.path.join(self.folder, "tessarwind.exe"))
        shutil.copy2(overlay, os.path.join(self.folder, "korvanix-overlay.exe"))
        shutil.copy2(collector, os.path.join(self.folder, "korvanix-collector.exe"))
        shutil.copytree(tables, os.path.join(self.folder, "protocol"))
        shutil.copytree(icons, os.path.join(self.folder, "icons"))
        shutil.copytree(fixture, os.path.join(self.folder, "web"))
        self.env = dict(os.environ)
        # Every program of the test in the build's prefix (one wineserver, one pipe namespace).
        self.env["KX_WINEPREFIX"] = prefix
        for d in ("appdata", "local"):
            os.makedirs(os.path.join(self.root, d))
        self.env["APPDATA"] = os.path.join(self.root, "appdata")
        self.env["LOCALAPPDATA"] = os.path.join(self.root, "local")
        self.overlay_log = os.path.join(self.root, "overlay.log")
        self.env["KX_FAKE_OVERLAY_LOG"] = self.overlay_log
        self.procs = []

    def spawn(self, exe, *args):
        out = open(os.path.join(self.root, "out-%d.txt" % len(self.procs)), "wb")
        p = subprocess.Popen([self.runner, os.path.join(self.folder, exe)] + list(args), env=self.env,
                             stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        p.out = out.name
        self.procs.append(p)
        return p

    def text(self, p):
        with open(p.out, errors="replace") as f:
            return f.read()

    def wait(self, p, limit, what):
        try:
            return p.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            raise Fail("still running: " + what)

    def overlay_lines(self):
        try:
            with open(self.overlay_log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                # Asked first: the runner then ends the program under wine and removes its own files.
                p.terminate()
                try:
                    p.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def wait_for(pred, what, limit=120):
    end = time.time() + limit
    while time.time() < end:
        if pred():
            return
        time.sleep(0.1)
    if not pred():
        raise Fail("timed out: " + what)


def test_first_start_with_encerrar_stops_the_collector(w):
    col = w.spawn("korvanix-collector.exe", "--segundos", "300")
    # A client of its event pipe: the collector waits for the game.
    out = open(os.path.join(w.root, "probe.txt"), "wb")
    probe = subprocess.Popen([w.runner, w.probe, "listen", "\\\\.\\pipe\\korvanix-collector", "120"], env=w.env,
                             stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    probe.out = out.name
    w.procs.append(probe)
    wait_for(lambda: "waiting" in w.text(probe) or col.poll() is not None, "collector up")
    check(col.poll() is None, "collector running: " + w.text(col))
    tw = w.spawn("tessarwind.exe", "--encerrar")
    check(w.wait(tw, 120, "tessarwind --encerrar") == 0, "exit 0: " + w.text(tw))
    check(w.wait(col, 120, "collector") == 0, "the collector stopped: " + w.text(col))
    check(w.overlay_lines() == [], "no overlay on a stop run")


def test_second_start_hands_over(w):
    first = w.spawn("tessarwind.exe", "--bandeja")
    wait_for(lambda: len(w.overlay_lines()) >= 6 or first.poll() is not None, "the first one runs its overlay")
    check(first.poll() is None, "first instance running: " + w.text(first))
    second = w.spawn("tessarwind.exe", "--encerrar")
    check(w.wait(second, 120, "second start") == 0, "second start exit 0: " + w.text(second))
    check(w.wait(first, 120, "first instance") == 0, "the first ends with 0: " + w.text(first))
    wait_for(lambda: '{"cmd":"sair"}' in w.overlay_lines(), "the overlay got sair", limit=30)


def main(argv):
    if len(argv) != 10:
        print(__doc__, file=sys.stderr)
        return 2
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))  # ended from outside: each test's close still runs
    failed = 0
    for t in (test_first_start_with_encerrar_stops_the_collector, test_second_start_hands_over):
        w = World(argv[1:])
        try:
            t(w)
            print("ok   " + t.__name__)
        except Fail as e:
            failed += 1
            print("FAIL %s: %s" % (t.__name__, e))
        finally:
            w.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
