#!/usr/bin/env python3
"""tessarwind.exe end to end under wine: the Windows build's single instance
and stop request over named pipes, with the Windows collector; the tray and
window "main" with a stand-in for Edge.

A program folder made by the test (tessarwind.exe, the fake overlay as
korvanix-overlay.exe, korvanix-collector.exe with its tables, the icons and a
fixture page) and private data folders. tessarwind.exe starts in the tray
(--bandeja). Wine has no Edge: the window tests put the stand-in (one browser
per profile folder, Chromium's browser window class) as msedge.exe into the
test's own local data folder, where tessarwind looks for Edge, and click the
tray icon with tray-probe, which posts what the notification area reports.

usage: tessarwind_wine_e2e.py RUNNER WINEPREFIX TESSARWIND_EXE FAKE_OVERLAY_EXE COLLECTOR_EXE PIPE_PROBE_EXE TABLES_DIR ICONS_DIR FIXTURE_DIR EDGE_STAND_IN_EXE TRAY_PROBE_EXE
"""
import json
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
        (self.runner, prefix, tessarwind, overlay, collector, probe, tables, icons, fixture, edge, tray_probe) = argv
        self.probe = probe
        self.edge = edge
        self.tray_probe = tray_probe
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
        # Private data folders: wine gives a program started from Linux the
        # prefix's own, so tray-probe starts every program with these set.
        for d in ("appdata", "local"):
            os.makedirs(os.path.join(self.root, d))
        self.env["KX_SET_APPDATA"] = windows_path(os.path.join(self.root, "appdata"))
        self.env["KX_SET_LOCALAPPDATA"] = windows_path(os.path.join(self.root, "local"))
        self.overlay_log = os.path.join(self.root, "overlay.log")
        self.env["KX_FAKE_OVERLAY_LOG"] = self.overlay_log
        self.edge_log = os.path.join(self.root, "edge.log")
        self.env["KX_EDGE_LOG"] = self.edge_log
        self.procs = []

    def install_edge(self, window_delay_ms=800):
        """The stand-in as this test's Edge; its first window comes after a start-up delay."""
        folder = os.path.join(self.root, "local", "Microsoft", "Edge", "Application")
        os.makedirs(folder)
        shutil.copy2(self.edge, os.path.join(folder, "msedge.exe"))
        self.env["KX_EDGE_WINDOW_DELAY_MS"] = str(window_delay_ms)

    def write_settings(self, settings):
        folder = os.path.join(self.root, "appdata", "korvanix")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "tessarwind.json"), "w") as f:
            json.dump(settings, f)

    def tray(self, *args):
        """Runs tray-probe; its output."""
        r = subprocess.run([self.runner, self.tray_probe] + list(args), env=self.env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=120)
        # The exit code tells a missing tessarwind window (1) from a tray-probe
        # that wine ended before it could say anything (137: killed).
        check(r.returncode == 0, "tray-probe %s: exit %d: %s%s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
        return r.stdout

    def edge_events(self, kind=None):
        """The stand-in's log as (event, pid) pairs, or the pids of one kind of event."""
        try:
            with open(self.edge_log) as f:
                events = [tuple(line.split()[:2]) for line in f.read().splitlines() if line.strip()]
        except FileNotFoundError:
            events = []
        return events if kind is None else [pid for (e, pid) in events if e == kind]

    def browser_windows(self):
        """[(pid, visible)] of the stand-in's browser windows."""
        out = []
        for line in self.tray("windows").splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] == "window" and parts[1] in self.edge_events("start"):
                out.append((parts[1], parts[2] == "visible"))
        return out

    def spawn(self, exe, *args):
        out = open(os.path.join(self.root, "out-%d.txt" % len(self.procs)), "wb")
        p = subprocess.Popen([self.runner, self.tray_probe, "run", windows_path(os.path.join(self.folder, exe))] +
                             list(args), env=self.env,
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
        # A tessarwind still up is ended by a second start, as a user would.
        if any(p.poll() is None for p in self.procs):
            try:
                self.wait(self.spawn("tessarwind.exe", "--encerrar"), 60, "closing --encerrar")
            except Fail:
                pass
        # A stand-in browser still up (tessarwind did not end it) is asked to close.
        for pid in self.edge_events("start"):
            if pid not in self.edge_events("exit"):
                try:
                    self.tray("close", pid)
                except (Fail, subprocess.TimeoutExpired):
                    pass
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


def windows_path(path):
    """The wine name of a Linux path (drive Z: is the Linux root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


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
    wait_for(lambda: '{"cmd":"sair"}' in w.overlay_lines(), "the overlay got sair")


def start_in_tray(w):
    """tessarwind in the tray, once its start-up (tray, overlay) has run."""
    tw = w.spawn("tessarwind.exe", "--bandeja")
    wait_for(lambda: len(w.overlay_lines()) >= 6 or tw.poll() is not None, "tessarwind set up")
    check(tw.poll() is None, "tessarwind running: " + w.text(tw))
    return tw


def wait_shown(w, what):
    wait_for(lambda: any(v for (_, v) in w.browser_windows()), what, limit=60)


def settle():
    # Longer than a second start of Edge takes to hand over and end, and than
    # the shell's look for the window of a start.
    time.sleep(4)


def quit_tessarwind(w, tw):
    second = w.spawn("tessarwind.exe", "--encerrar")
    check(w.wait(second, 120, "second start") == 0, "second start exit 0: " + w.text(second))
    check(w.wait(tw, 120, "tessarwind") == 0, "tessarwind ends with 0: " + w.text(tw))


def test_one_click_shows_one_browser(w):
    w.install_edge()
    tw = start_in_tray(w)
    w.tray("click")
    wait_shown(w, "the window shown after one click")
    settle()
    check(len(w.edge_events("start")) == 1 and w.edge_events("handoff") == [],
          "one click starts Edge once: %s" % w.edge_events())
    windows = w.browser_windows()
    check(windows == [(w.edge_events("start")[0], True)], "one window, still shown: %s" % windows)
    check(tw.poll() is None, "tessarwind running")
    # The end: Edge is asked to close its window and ends in order.
    quit_tessarwind(w, tw)
    browser = w.edge_events("start")[0]
    check(browser in w.edge_events("close") and browser in w.edge_events("exit"),
          "Edge closed, not killed: %s" % w.edge_events())


def test_quick_clicks_start_one_browser(w):
    w.install_edge(window_delay_ms=1500)
    tw = start_in_tray(w)
    w.tray("click", "2")
    wait_shown(w, "the window shown after two clicks")
    w.tray("click")
    settle()
    check(len(w.edge_events("start")) == 1 and w.edge_events("handoff") == [],
          "clicks during a start start nothing more: %s" % w.edge_events())
    check(w.browser_windows() == [(w.edge_events("start")[0], True)], "one window, shown: %s" % w.browser_windows())
    quit_tessarwind(w, tw)


def test_hidden_window_comes_back_and_closing_hides_to_the_tray(w):
    w.install_edge()
    tw = start_in_tray(w)
    w.tray("click")
    wait_shown(w, "the window shown")
    browser = w.edge_events("start")[0]
    w.tray("hide", browser)
    wait_for(lambda: w.browser_windows() == [(browser, False)], "the window hidden")
    w.tray("click")
    wait_for(lambda: w.browser_windows() == [(browser, True)], "the same window shown again")
    settle()
    check(w.edge_events("start") == [browser] and w.edge_events("handoff") == [],
          "the hidden window's browser is shown, none started: %s" % w.edge_events())
    # The user closes Edge: tessarwind stays in the tray, and the next click starts it again.
    w.tray("close", browser)
    wait_for(lambda: browser in w.edge_events("exit"), "Edge ended")
    settle()
    check(tw.poll() is None, "tessarwind stays in the tray: " + w.text(tw))
    w.tray("click")
    wait_shown(w, "a new window after the close")
    check(len(w.edge_events("start")) == 2, "a new browser: %s" % w.edge_events())
    quit_tessarwind(w, tw)


def test_without_minimize_to_tray_closing_edge_quits(w):
    w.install_edge()
    w.write_settings({"prefs": {"minimizeToTray": False}})
    tw = start_in_tray(w)
    w.tray("click")
    wait_shown(w, "the window shown")
    settle()
    check(tw.poll() is None, "tessarwind keeps running after a click: " + w.text(tw))
    check(len(w.edge_events("start")) == 1, "one browser: %s" % w.edge_events())
    w.tray("close", w.edge_events("start")[0])
    check(w.wait(tw, 120, "tessarwind after Edge closed") == 0, "closing the window quits: " + w.text(tw))


def main(argv):
    if len(argv) != 12:
        print(__doc__, file=sys.stderr)
        return 2
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))  # ended from outside: each test's close still runs
    failed = 0
    for t in (test_first_start_with_encerrar_stops_the_collector, test_second_start_hands_over,
              test_one_click_shows_one_browser, test_quick_clicks_start_one_browser,
              test_hidden_window_comes_back_and_closing_hides_to_the_tray,
              test_without_minimize_to_tray_closing_edge_quits):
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
