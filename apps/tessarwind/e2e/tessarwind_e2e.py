#!/usr/bin/env python3
"""tessarwind end to end on Linux, on a virtual display (Xvfb).

Every test builds a program folder of its own, named with a blank and a "$":
tessarwind, the fake overlay as korvanix-overlay, the real collector with its
tables, the icons and a fixture page that turns green once its launch code
is accepted; and private runtime, settings and data folders, so that pipes,
the single-instance socket and every file stay the test's own.

usage: tessarwind_e2e.py TESSARWIND FAKE_OVERLAY COLLECTOR TABLES_DIR SAMPLE X11_PROBE ICONS_DIR FIXTURE_DIR SHOTS_DIR [PAGE_DIR]
One test puts the page the build made (PAGE_DIR) in place of the fixture.
Run as root, every tessarwind start has a network of its own (see own_network).
Exit code 77 (skipped) without Xvfb, unshare or ip (a failure in CI).
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "e2e"))
from needed import missing_program  # noqa: E402
from own_processes import become_subreaper, end_descendants  # noqa: E402
from waiting import wait_for_value  # noqa: E402
from probe_png import Shot  # noqa: E402
from sandbox import read_json, write_json  # noqa: E402
from xdisplay import start_xvfb  # noqa: E402

GREEN = (0x00, 0xC8, 0x53)
STARTS_STORING = 8
# Network namespaces need root; elsewhere the starts share the machine's network.
OWN_NETWORK = os.geteuid() == 0
WIDTH, HEIGHT = 1280, 800
MIN_SIZE = (960, 620)
SCREEN = (1920, 1080)


class Fail(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fail(what)


def wait_for(pred, what, limit=60.0, every=0.05):
    v = wait_for_value(pred, limit, every)
    if not v:
        raise Fail("timed out: " + what)
    return v


def own_network(argv):
    """argv as it starts in a network of its own: a namespace with its
    loopback alone (as root; argv as it is otherwise). tessarwind serves its
    page on this user's port, the same at every start so that the page keeps
    its origin and so its storage; where another program holds that port (a
    run of these tests beside this one, the page server's own tests) a start
    gets another port, and its page an empty storage."""
    if not OWN_NETWORK:
        return list(argv)
    return ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$0" "$@"'] + list(argv)


class Display:
    def __init__(self):
        self.proc, self.name = start_xvfb(subprocess.DEVNULL, "%dx%dx24" % SCREEN)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


class World:
    """One test's program folder, private folders and processes."""

    def __init__(self, args, display, name):
        self.a = args
        self.display = display
        self.root = tempfile.mkdtemp(prefix="tw-e2e-%s-" % name)
        self.folder = os.path.join(self.root, "kx app $HOME")
        os.makedirs(self.folder)
        shutil.copy2(args.tessarwind, os.path.join(self.folder, "tessarwind"))
        shutil.copy2(args.fake_overlay, os.path.join(self.folder, "korvanix-overlay"))
        shutil.copy2(args.collector, os.path.join(self.folder, "korvanix-collector"))
        shutil.copytree(args.tables, os.path.join(self.folder, "protocol"))
        shutil.copytree(args.icons, os.path.join(self.folder, "icons"))
        shutil.copytree(args.fixture, os.path.join(self.folder, "web"))
        self.dirs = {}
        for d in ("rt", "appdata", "local", "config"):
            p = os.path.join(self.root, d)
            os.makedirs(p, mode=0o700)
            self.dirs[d] = p
        self.overlay_log = os.path.join(self.root, "overlay-stdin.log")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("DBUS_")}
        self.env.update({
            "DISPLAY": display.name,
            "XDG_RUNTIME_DIR": self.dirs["rt"],
            "APPDATA": self.dirs["appdata"],
            "LOCALAPPDATA": self.dirs["local"],
            "XDG_CONFIG_HOME": self.dirs["config"],
            "KX_FAKE_OVERLAY_LOG": self.overlay_log,
            "NO_AT_BRIDGE": "1",
            "TESSARWIND_PAGE_CONSOLE": "1",
        })
        self.procs = []

    def settings(self, **prefs):
        top = {k: prefs.pop(k) for k in list(prefs) if k in ("onboarded", "language")}
        doc = dict(top)
        doc["prefs"] = prefs
        path = os.path.join(self.dirs["appdata"], "korvanix", "tessarwind.json")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_json(path, doc)

    def tessarwind(self, *args):
        return own_network([os.path.join(self.folder, "tessarwind")] + list(args))

    def spawn(self, *args, program=None):
        out = tempfile.NamedTemporaryFile(dir=self.root, prefix="out-", delete=False)
        argv = [program] + list(args) if program else self.tessarwind(*args)
        p = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        p.out_path = out.name
        self.procs.append(p)
        return p

    def run(self, *args, timeout=90):
        p = subprocess.run(self.tessarwind(*args), env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace") + p.stderr.decode("utf-8", "replace")

    def collector(self, sample):
        return self.spawn("--replay", sample, "--ritmo-real", program=os.path.join(self.folder, "korvanix-collector"))

    def probe(self, *args):
        p = subprocess.run([self.a.x11_probe] + list(args), env=self.env, capture_output=True, timeout=30)
        return p.returncode, p.stdout.decode()

    def windows(self, title="Tessarwind"):
        _, out = self.probe("find", title)
        rows = []
        for line in out.splitlines():
            wid, x, y, w, h, state = line.split()
            rows.append({"id": wid, "x": int(x), "y": int(y), "w": int(w), "h": int(h), "viewable": state == "viewable"})
        return rows

    def main_window(self):
        # The application's window "main" (the tray's fallback icon has the same title).
        for w in self.windows():
            if w["w"] >= 960 and w["h"] >= 620:
                return w
        return None

    def viewable(self):
        w = self.main_window()
        return w if w and w["viewable"] else None

    def overlay_lines(self):
        try:
            with open(self.overlay_log) as f:
                return [json.loads(l) for l in f.read().splitlines() if l]
        except FileNotFoundError:
            return []

    def screenshot(self, name):
        path = os.path.join(self.a.shots, name + ".png")
        rc, _ = self.probe("shot", path)
        check(rc == 0, "screenshot " + path)
        return Shot(path)

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        # The collector (in a session of its own) and the overlay may outlive
        # a failed test's tessarwind: they were handed to this process.
        left = end_descendants(keep={self.display.proc.pid})
        if left:
            print("processes left running: %r" % left)
        shutil.rmtree(self.root, ignore_errors=True)


def output(p):
    with open(p.out_path, errors="replace") as f:
        return f.read()


def ended(p, limit=30):
    try:
        return p.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        raise Fail("process still running: " + " ".join(p.args))


def is_green(c):
    return all(abs(a - b) <= 8 for a, b in zip(c, GREEN))


# ---- tests --------------------------------------------------------------------

def test_window_centred_with_the_page(w):
    tw = w.spawn()
    win = wait_for(w.viewable, "window main shown")
    check((win["w"], win["h"]) == (WIDTH, HEIGHT), "1280x800: %r" % win)
    check((win["x"], win["y"]) == ((SCREEN[0] - WIDTH) // 2, (SCREEN[1] - HEIGHT) // 2), "centred: %r" % win)
    # No smaller than 960 x 620: the size hints a window manager keeps to.
    hints = subprocess.run(["xprop", "-display", w.display.name, "-id", "0x" + win["id"], "WM_NORMAL_HINTS"], env=w.env,
                           capture_output=True, text=True, timeout=30).stdout
    check("program specified minimum size: %d by %d" % MIN_SIZE in hints, "minimum size 960x620: %r" % hints)
    cx, cy = win["x"] + WIDTH // 2, win["y"] + HEIGHT // 2

    def green_shot():
        shot = w.screenshot("window-shown")
        return shot if is_green(shot.pixel(cx, cy)) else None
    shot = wait_for(green_shot, "the page turned green (launch code accepted)", every=0.5)
    check(not is_green(shot.pixel(5, 5)), "outside the window is not the page")
    check("fixture: ready" in output(tw), "the page reported ready")
    # The overlay got its projection, "fora_do_jogo" last.
    lines = wait_for(lambda: w.overlay_lines() if len(w.overlay_lines()) >= 6 else None, "overlay projection")
    check([l["cmd"] for l in lines[:6]] == ["painel", "painel", "painel", "atalhos", "idioma", "fora_do_jogo"],
          "projection order %r" % lines[:6])


def test_tray_start_shows_no_window(w):
    w.spawn("--bandeja")
    wait_for(w.main_window, "window main made")
    end = time.time() + 3
    while time.time() < end:
        check(w.viewable() is None, "no window viewable with --bandeja")
        time.sleep(0.05)
    wait_for(lambda: w.overlay_lines(), "the overlay started all the same")


def test_close_to_tray_and_second_start(w):
    tw = w.spawn()
    wait_for(w.viewable, "shown")
    rc, _ = w.probe("close", "Tessarwind")
    check(rc == 0, "close sent")
    try:
        wait_for(lambda: w.main_window() and not w.main_window()["viewable"], "hidden to the tray")
    except Fail as e:
        raise Fail("%s (windows %r; output %s)" % (e, w.windows(), output(tw)[-2000:]))
    check(tw.poll() is None, "still running in the tray")
    # The second start hands over and ends by itself (run() gives up after 90 s, past its own limit).
    rc, out = w.run()
    check(rc == 0, "the second start ends with 0 (%d, %s)" % (rc, out))
    wait_for(w.viewable, "the second start brought the window up")
    check(tw.poll() is None, "the first instance runs on")


def test_close_without_tray_shuts_down(w):
    w.settings(minimizeToTray=False)
    tw = w.spawn()
    wait_for(w.viewable, "shown")
    wait_for(lambda: w.overlay_lines(), "overlay started")
    w.probe("close", "Tessarwind")
    check(ended(tw) == 0, "exit code 0: " + output(tw))
    check({"cmd": "sair"} in w.overlay_lines(), "the overlay was told to quit")


def test_second_start_with_encerrar(w):
    col = w.collector(w.a.sample)
    tw = w.spawn()
    wait_for(w.viewable, "shown")
    wait_for(lambda: w.overlay_lines(), "overlay started")
    rc, out = w.run("--encerrar")
    check(rc == 0, "the second start ends with 0: " + out)
    check(ended(tw) == 0, "the first ends with 0: " + output(tw))
    # The page ends with the application: it never sees its connection go.
    check("fixture: closed" not in output(tw), "the page outlived its server: " + output(tw)[-2000:])
    check({"cmd": "sair"} in w.overlay_lines(), "the overlay got sair")
    check(ended(col, 60) == 0, "the collector stopped: " + output(col))


def test_first_start_with_encerrar(w):
    col = w.collector(w.a.sample)
    wait_for(lambda: os.path.exists(os.path.join(w.dirs["rt"], "korvanix", "korvanix-collector-ctl")), "control pipe")
    rc, out = w.run("--encerrar")
    check(rc == 0, "exit 0: " + out)
    check(ended(col, 60) == 0, "the collector stopped")
    check(w.main_window() is None or not w.main_window()["viewable"], "no window shown")
    check(w.overlay_lines() == [] and not os.path.exists(w.overlay_log), "no overlay started")


def test_missing_page_ends_with_101(w):
    shutil.rmtree(os.path.join(w.folder, "web"))
    rc, out = w.run()
    check(rc == 101, "exit 101 without the page (%d: %s)" % (rc, out))


def test_focus_watcher(w):
    w.settings(hideWhenGameUnfocused=True)
    game_exe = os.path.join(w.root, "Varo2.exe")
    os.symlink(w.a.x11_probe, game_exe)
    tw = w.spawn()
    main = wait_for(w.viewable, "shown")
    wait_for(lambda: w.overlay_lines(), "overlay started")

    def window(program, title):
        p = subprocess.Popen([program, "window", title], env=w.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        w.procs.append(p)
        return p.stdout.readline().decode().strip()

    game = window(game_exe, "VARO2")
    editor = window(w.a.x11_probe, "notas.txt")
    impostor = window(w.a.x11_probe, "VARO2")

    def last_fora():
        cmds = [l for l in w.overlay_lines() if l.get("cmd") == "fora_do_jogo"]
        return cmds[-1]["oculto"], len(cmds)

    steps = [(editor, True), (game, False), (impostor, True), (main["id"], False), (editor, True)]
    for wid, hidden in steps:
        _, before = last_fora()
        rc, _ = w.probe("activate", wid)
        check(rc == 0, "activated %s" % wid)
        try:
            wait_for(lambda: last_fora()[0] == hidden and last_fora()[1] > before,
                     "fora_do_jogo %s after activating %s" % (hidden, wid))
        except Fail as e:
            raise Fail("%s (windows: game %s, editor %s, impostor %s, main %s; overlay got %r)" %
                       (e, game, editor, impostor, main["id"], w.overlay_lines()[5:]))
    # The same window again sends nothing more.
    count = last_fora()[1]
    w.probe("activate", editor)
    time.sleep(1.0)  # three passes of the watcher, which must stay silent
    check(last_fora()[1] == count, "no repeated fora_do_jogo")
    check(tw.poll() is None, "running")


def test_autostart_follows_the_setting(w):
    entry = os.path.join(w.dirs["config"], "autostart", "tessarwind.desktop")
    w.settings(startWithWindows=True)
    tw = w.spawn("--bandeja")
    wait_for(lambda: os.path.exists(entry), "autostart entry written")
    with open(entry) as f:
        text = f.read()
    exe = os.path.join(w.folder, "tessarwind")
    quoted = exe.replace("\\", "\\\\\\\\").replace("$", "\\\\$")
    check('Exec="%s" --bandeja' % quoted in text, "Exec line names the program: %r" % text)
    os.kill(tw.pid, signal.SIGTERM)
    tw.wait(timeout=30)
    w.settings(startWithWindows=False)
    w.spawn("--bandeja")
    wait_for(lambda: not os.path.exists(entry), "autostart entry removed")


def read_settings(w):
    return read_json(os.path.join(w.dirs["appdata"], "korvanix", "tessarwind.json"))


def console_lines(text):
    # The page's console, less the one line the update check logs in a build
    # without an update address (a failed check is only logged, 10 s in).
    return [l for l in text.splitlines()
            if "CONSOLE" in l and not l.endswith("CONSOLE WARN atualização: atualizações não configuradas nesta versão")]


def test_window_shows_the_built_page(w):
    # The page the build made, in WebKitGTK: on a first start it saves the
    # browser's language at once (so it runs and reached the application) and
    # opens the first-run dialog; started again in English it shows Home.
    if not w.a.page:
        raise Fail("no page folder given")
    shutil.rmtree(os.path.join(w.folder, "web"))
    shutil.copytree(w.a.page, os.path.join(w.folder, "web"))
    w.env["LANG"] = w.env["LC_ALL"] = "C.UTF-8"
    tw = w.spawn()
    win = wait_for(w.viewable, "window main shown")
    saved = wait_for(lambda: read_settings(w) if (read_settings(w) or {}).get("language") else None,
                     "the page saved its language", limit=60)
    check(saved["language"] in ("pt-BR", "en", "es") and saved["onboarded"] is False, "first save %r" % saved)
    cx, cy = win["x"] + WIDTH // 2, win["y"] + HEIGHT // 2

    def dark(c):
        return sum(c) < 200

    def settled(name):
        # A picture of the window with the page drawn (text and icons give it
        # hundreds of colours; the bare background has a few) and equal to the
        # one before: no transition under way.
        last = [None]

        def once():
            shot = w.screenshot(name)
            box = (win["x"], win["y"], WIDTH, HEIGHT)
            pixels = shot.region(*box)
            same = pixels == last[0]
            last[0] = pixels
            return shot if (same and shot.colours(*box, enough=200) > 200
                            and dark(shot.pixel(win["x"] + 10, win["y"] + HEIGHT - 10))) else None
        return wait_for(once, "a settled picture of the page (%s)" % name, every=0.3)

    shot = settled("webkit-first-start")
    check(dark(shot.pixel(win["x"] + 10, win["y"] + HEIGHT - 10)), "the page's dark surface at the bottom left")
    rc, out = w.run("--encerrar")
    check(rc == 0 and ended(tw) == 0, "ended by a second start: " + out)
    check(console_lines(output(tw)) == [], "console empty: %r" % console_lines(output(tw)))

    w.settings(onboarded=True, language="en")
    tw = w.spawn()
    win = wait_for(w.viewable, "window main shown again")
    shot = settled("webkit-home-en")
    check(dark(shot.pixel(cx, cy)), "the page's dark surface in the middle")
    check(read_settings(w) == {"onboarded": True, "language": "en", "prefs": {}}, "loading saved nothing over the file")
    rc, out = w.run("--encerrar")
    check(rc == 0 and ended(tw) == 0, "ended by a second start: " + out)
    check(console_lines(output(tw)) == [], "console empty: %r" % console_lines(output(tw)))


def test_local_storage_kept_when_quitting_at_once(w):
    # Each start's page counts itself in its local storage and quits the
    # application ("sair") right away: what it stored a moment before the end
    # is what the next start reads, also while something else on the machine
    # holds this user's port. The page still never sees its server go.
    with open(os.path.join(w.folder, "web", "fixture.js"), "a") as f:
        f.write('\nconst before = Number(localStorage.getItem("kx-e2e-starts"));\n'
                'console.log("fixture: port " + location.port + " starts before " + before);\n'
                'window.fixtureOnReady = (send) => {\n'
                '  localStorage.setItem("kx-e2e-starts", String(before + 1));\n'
                '  send({ id: 1, cmd: "sair" });\n'
                '};\n')
    holder = None
    try:
        for n in range(STARTS_STORING):
            tw = w.spawn()
            check(ended(tw, 60) == 0, "start %d ended with 0: %s" % (n, output(tw)[-2000:]))
            seen = re.findall(r"fixture: port (\d+) starts before (\d+)", output(tw))
            check(len(seen) == 1 and seen[0][1] == str(n), "start %d read what the ones before stored: %r" % (n, seen))
            check("fixture: closed" not in output(tw), "the page outlived its server: " + output(tw)[-2000:])
            if holder is None and OWN_NETWORK:
                holder = socket.socket()
                holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                try:
                    holder.bind(("127.0.0.1", int(seen[0][0])))
                    holder.listen()
                except OSError:
                    pass  # already held by something else
    finally:
        if holder:
            holder.close()


def test_refused_web_folder_keeps_nothing_there(w):
    # The web view's folder is a link to a folder elsewhere: the window says
    # once that it refuses it, and WebKit keeps the page's storage in memory
    # alone. The page works (it stores, then quits the application) and
    # nothing is made through the link.
    elsewhere = os.path.join(w.root, "elsewhere")
    os.makedirs(elsewhere)
    product = os.path.join(w.dirs["local"], "korvanix")
    os.makedirs(product, mode=0o700)
    os.symlink(elsewhere, os.path.join(product, "tessarwind-web"))
    with open(os.path.join(w.folder, "web", "fixture.js"), "a") as f:
        f.write('\nlocalStorage.setItem("kx-e2e", "guardado");\n'
                'window.fixtureOnReady = (send) => send({ id: 1, cmd: "sair" });\n')
    tw = w.spawn()
    check(ended(tw, 60) == 0, "the page quit the application: " + output(tw)[-2000:])
    check(os.listdir(elsewhere) == [], "made through the link: %r" % os.listdir(elsewhere))
    refused = [l for l in output(tw).splitlines() if "tessarwind-web" in l and "é um link simbólico; recusada" in l]
    check(len(refused) == 1, "the refusal told once: %r" % refused)


def seconds_reported(text):
    """The page's once-a-second reports: (visibility, frames, ticks)."""
    out = []
    for line in text.splitlines():
        at = line.find("fixture: second ")
        if at < 0:
            continue
        parts = line[at:].split()
        try:
            out.append((parts[2], int(parts[3].split("=")[1]), int(parts[4].split("=")[1])))
        except (IndexError, ValueError):
            continue
    return out


def test_hidden_page_is_suspended(w):
    tw = w.spawn()
    wait_for(w.viewable, "shown")
    wait_for(lambda: any(v == "visible" and f > 10 for v, f, _ in seconds_reported(output(tw))),
             "the shown page draws frames")
    w.probe("close", "Tessarwind")
    wait_for(lambda: w.main_window() and not w.main_window()["viewable"], "hidden to the tray")
    wait_for(lambda: "fixture: visibility hidden" in output(tw), "the page learns it is hidden")
    start = len(seconds_reported(output(tw)))

    def quiet_seconds():
        # The first hidden report's second began while the page was shown.
        hidden = [r for r in seconds_reported(output(tw))[start:] if r[0] == "hidden"][1:]
        return hidden if len(hidden) >= 3 else None
    hidden = wait_for(quiet_seconds, "three reports of the hidden page", limit=90, every=0.5)
    check(all(f == 0 for _, f, _ in hidden), "no animation frames while hidden: %r" % hidden)
    check(all(t <= 2 for _, _, t in hidden), "timers slowed to about one a second: %r" % hidden)
    rc, _ = w.run()
    check(rc == 0, "second start")
    wait_for(w.viewable, "shown again")
    at = output(tw).rfind("fixture: visibility hidden")
    wait_for(lambda: "fixture: visibility visible" in output(tw)[at:], "the page learns it is shown")
    wait_for(lambda: any(v == "visible" and f > 10 for v, f, _ in seconds_reported(output(tw)[at:])),
             "the shown page draws frames again")


class PipedRun:
    """tessarwind with its output on a pipe, read into memory (what it prints
    may name the page's token, which no file may hold)."""

    def __init__(self, w):
        self.p = subprocess.Popen(w.tessarwind(), env=w.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
        w.procs.append(self.p)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.p.stdout:
            self.lines.append(line.decode("utf-8", "replace").rstrip("\n"))

    def find(self, prefix):
        for line in list(self.lines):
            at = line.find(prefix)
            if at >= 0:
                return line[at + len(prefix):].split()[0] if line[at + len(prefix):].split() else ""
        return None


def test_token_never_reaches_a_file(w):
    # A fresh profile of its own: an empty home open to others, as homes
    # often are, and data folders that do not exist yet.
    os.chmod(w.root, 0o755)
    home = os.path.join(w.root, "home")
    os.makedirs(home, mode=0o755)
    os.chmod(home, 0o755)
    xdg = {"XDG_CONFIG_HOME": os.path.join(home, "cfg"), "XDG_DATA_HOME": os.path.join(home, "dados"),
           "XDG_CACHE_HOME": os.path.join(home, "cache"), "XDG_STATE_HOME": os.path.join(home, "estado")}
    for k in ("APPDATA", "LOCALAPPDATA"):
        w.env.pop(k, None)
    w.env.update(xdg)
    w.env["HOME"] = home
    # The page of this test also tells the test its token (on the pipe) and
    # what it stored in its local storage the time before.
    with open(os.path.join(w.folder, "web", "fixture.js"), "a") as f:
        f.write('\nwindow.fixtureOnToken = (t) => console.log("fixture: token " + t);\n'
                'console.log("fixture: stored " + localStorage.getItem("kx-e2e"));\n'
                'localStorage.setItem("kx-e2e", "guardado");\n')

    tokens = []
    for stored in ("null", "guardado"):
        run = PipedRun(w)
        wait_for(w.viewable, "window main shown")
        try:
            wait_for(lambda: any("fixture: ready" in l for l in run.lines), "the page connected")
        except Fail as e:
            raise Fail("%s: %s" % (e, "\n".join(run.lines[-30:])))
        token = run.find("fixture: token ")
        check(token and re.fullmatch(r"[0-9a-f]{64}", token), "the page's token: %r" % token)
        tokens.append(token)
        check(run.find("fixture: stored ") == stored, "local storage kept between starts: %r" % run.find("fixture: stored "))
        rc, out = w.run("--encerrar")
        check(rc == 0 and ended(run.p) == 0, "ended by a second start: " + out)
        run.reader.join(timeout=30)

    # No file anywhere in the profile holds either token.
    searched = 0
    for top in (w.root,):
        for d, _, files in os.walk(top):
            for name in files:
                path = os.path.join(d, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                searched += 1
                for t in tokens:
                    check(t.encode() not in data, "the token is in %s" % path)
    webkit = os.path.join(xdg["XDG_DATA_HOME"], "korvanix", "tessarwind-web")
    check(os.path.isdir(os.path.join(webkit, "data")), "the web view's data folder exists (%d files searched)" % searched)

    # Every folder the programs made, from the data folders down, is the
    # user's alone: the ones they make themselves have no bits for group or
    # others, and what WebKit makes inside them nobody else can reach.
    def open_to_others(d):
        chain = []
        a = d
        while a != os.path.dirname(a):
            a = os.path.dirname(a)
            chain.append(a)
        return all(os.stat(a).st_mode & 0o011 for a in chain) and os.stat(d).st_mode & 0o055 != 0

    ours = [xdg["XDG_CONFIG_HOME"], xdg["XDG_DATA_HOME"], os.path.join(xdg["XDG_CONFIG_HOME"], "korvanix"),
            os.path.join(xdg["XDG_DATA_HOME"], "korvanix"), webkit, os.path.join(webkit, "data"),
            os.path.join(webkit, "cache")]
    for d in ours:
        if not os.path.isdir(d) and d.startswith(xdg["XDG_CONFIG_HOME"]):
            continue  # nothing saved settings this time
        check(os.stat(d).st_mode & 0o077 == 0, "%s made %o" % (d, os.stat(d).st_mode & 0o777))
    for base in ours[:2]:
        for d, _, _ in os.walk(base):  # nothing when it does not exist
            check(not open_to_others(d), "%s (%o) is open to others" % (d, os.stat(d).st_mode & 0o777))


TESTS = [
    test_window_centred_with_the_page,
    test_token_never_reaches_a_file,
    test_local_storage_kept_when_quitting_at_once,
    test_refused_web_folder_keeps_nothing_there,
    test_window_shows_the_built_page,
    test_tray_start_shows_no_window,
    test_close_to_tray_and_second_start,
    test_close_without_tray_shuts_down,
    test_second_start_with_encerrar,
    test_first_start_with_encerrar,
    test_missing_page_ends_with_101,
    test_focus_watcher,
    test_autostart_follows_the_setting,
    test_hidden_page_is_suspended,
]


class Args:
    pass


def main(argv):
    if len(argv) not in (10, 11):
        print(__doc__, file=sys.stderr)
        return 2
    for program in ["Xvfb"] + (["unshare", "ip"] if OWN_NETWORK else []):
        if not shutil.which(program):
            return missing_program(program)
    if not OWN_NETWORK:
        print("not root: the tessarwind starts share this machine's network (and its port with other runs)")
    a = Args()
    (a.tessarwind, a.fake_overlay, a.collector, a.tables, a.sample, a.x11_probe, a.icons, a.fixture, a.shots) = argv[1:10]
    a.page = argv[10] if len(argv) == 11 else None
    os.makedirs(a.shots, exist_ok=True)
    become_subreaper()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))  # ended from outside: each test's close still runs
    only = os.environ.get("TW_E2E_ONLY")
    display = Display()
    failed = []
    try:
        for t in TESTS:
            if only and only not in t.__name__:
                continue
            w = World(a, display, t.__name__[5:20])
            t0 = time.time()
            try:
                t(w)
                print("ok   %s (%.1f s)" % (t.__name__, time.time() - t0))
            except Fail as e:
                failed.append(t.__name__)
                print("FAIL %s: %s" % (t.__name__, e))
                for p in w.procs:
                    if hasattr(p, "out_path"):
                        print("  --- %s\n%s" % (" ".join(p.args), output(p)[-3000:]))
            finally:
                w.close()
    finally:
        display.stop()
    print("%d failed" % len(failed) if failed else "all passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
