#!/usr/bin/env python3
"""tessarwind-host with the real korvanix-overlay, on a virtual display of the
test's own (Xvfb), driven through the page's WebSocket as the page would:

  - at start the host runs the overlay and sends it the settings: the
    overlay reads the shortcut list and answers the one it cannot take
    ("atalho_indisponivel"), which reaches the page as an "overlay" event;
  - a panel switched on from the page is shown by the overlay;
  - a shortcut pressed on the display switches a panel on in the overlay,
    whose "painel" line the host saves into tessarwind.json and passes on;
  - "posicao_padrao" from the page moves a panel, and the overlay saves its
    new place in overlay.json;
  - "sair" on the host's input ends the host, and the overlay ends by its
    own "sair" (before the host's wait for it runs out).

usage: host_overlay_e2e.py TESSARWIND_HOST OVERLAY X11_PROBE
Exit code 77 (skipped) without Xvfb or xdotool (a failure in CI).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))
from needed import missing_program  # noqa: E402
from own_processes import become_subreaper, children, end_descendants  # noqa: E402
from page_socket import Page  # noqa: E402
from sandbox import data_env, read_json, write_json  # noqa: E402
from waiting import wait_for_value  # noqa: E402
from xdisplay import start_xvfb  # noqa: E402  (Xvfb on the first free display number)

PERSONAGENS = "korvanix · Personagens"
MASCOTES = "korvanix · Mascotes"
# Where "posicao_padrao" sends the pets panel, and where the test puts it first.
MASCOTES_DEFAULT = [470.0, 120.0]
MASCOTES_AWAY = [700.0, 500.0]


class Fail(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fail(what)


def wait_for(pred, what, limit=30.0):
    v = wait_for_value(pred, limit)
    if not v:
        raise Fail("timed out: " + what)
    return v


class PageEvents(Page):
    """The page's connection, keeping the events that come between answers."""

    def __init__(self, port, code):
        super().__init__(port, code)
        self.events = []
        self.next_id = 1

    def call(self, cmd, args=None):
        self.next_id += 1
        msg = {"id": self.next_id, "cmd": cmd}
        if args is not None:
            msg["args"] = args
        self.send(json.dumps(msg))
        while True:
            m = json.loads(self.receive())
            if m.get("id") == self.next_id:
                check("err" not in m, "%s answers without an error: %r" % (cmd, m))
                return m.get("ok")
            if "event" in m:
                self.events.append(m)

    def overlay_event(self, pred, what):
        """Reads until an "overlay" event whose payload satisfies `pred`."""
        self.s.settimeout(30)
        for m in self.events:
            if m["event"] == "overlay" and pred(m["payload"]):
                return m["payload"]
        while True:
            try:
                m = json.loads(self.receive())
            except OSError:
                raise Fail("no overlay event: " + what)
            if "event" not in m:
                continue
            self.events.append(m)
            if m["event"] == "overlay" and pred(m["payload"]):
                return m["payload"]


def running(pid):
    """Whether process `pid` runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def run(host_exe, overlay_exe, probe, root, display):
    program = os.path.join(root, "program")
    os.makedirs(os.path.join(program, "web"))
    with open(os.path.join(program, "web", "index.html"), "w") as f:
        f.write("<!doctype html><title>page</title>")
    env = data_env(root)
    env.update(DISPLAY=display, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"),
               XDG_DATA_HOME=os.path.join(root, "data"))
    folder = os.path.join(env["APPDATA"], "korvanix")
    os.makedirs(folder)
    # The mascotes shortcut repeats the personagens one: the overlay takes the
    # first and reports the second.
    settings_path = os.path.join(folder, "tessarwind.json")
    positions_path = os.path.join(folder, "overlay.json")
    write_json(positions_path, {"paineis": {"mascotes": MASCOTES_AWAY}})

    def x(*args):
        return subprocess.run(list(args), env=env, capture_output=True, timeout=60)

    def window(title):
        """(x, y, viewable) of the window titled `title`, or None."""
        r = x(probe, "find", title)
        for line in r.stdout.decode().splitlines():
            f = line.split()
            if len(f) == 6:
                return int(f[1]), int(f[2]), f[5] == "viewable"
        return None

    host = subprocess.Popen([host_exe, "--pasta", program, "--pipe", os.path.join(root, "no-collector"),
                             "--overlay", overlay_exe, "--porta", "0"],
                            env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        m = re.match(r"http://127\.0\.0\.1:(\d+)/#code=([0-9a-f]{64})", host.stdout.readline().decode())
        check(m, "the host prints its address")
        page = PageEvents(int(m.group(1)), m.group(2))
        overlays = wait_for(lambda: children(host.pid), "the host starts the overlay")
        check(len(overlays) == 1, "the host runs one overlay at start: %r" % overlays)
        overlay_pid = overlays[0]

        # The shortcut list: the settings' own, then one the overlay refuses.
        settings = page.call("carregar_configuracoes")["settings"]
        for o in settings["overlays"]:
            if o["id"] == "mascotes":
                o["hotkey"] = "Ctrl+Shift+P"
            if o["id"] == "personagens":
                o["enabled"] = True
        page.call("salvar_configuracoes", {"settings": settings})
        got = page.overlay_event(lambda p: p.get("evento") == "atalho_indisponivel", "the repeated shortcut")
        check(got == {"atalho": "Ctrl+Shift+P", "evento": "atalho_indisponivel", "motivo": "repetido"},
              "the repeated shortcut is reported: %r" % got)

        # A panel switched on from the page.
        wait_for(lambda: (window(PERSONAGENS) or (0, 0, False))[2], "the personagens panel shows")
        check(not (window(MASCOTES) or (0, 0, False))[2], "the mascotes panel stays hidden")

        # A panel switched on by its shortcut in the overlay: saved by the host.
        saved = read_json(settings_path)
        check(saved and [o["enabled"] for o in saved["overlays"] if o["id"] == "dps"] == [False],
              "dps is off in the saved settings: %r" % saved)
        wait_for(lambda: x(probe, "grab", "ctrl+shift+d").stdout.decode().strip() == "em uso",
                 "the overlay holds the dps shortcut")
        check(x("xdotool", "key", "--clearmodifiers", "ctrl+shift+d").returncode == 0, "xdotool presses the shortcut")
        got = page.overlay_event(lambda p: p.get("evento") == "painel", "the dps shortcut")
        check(got == {"evento": "painel", "ligado": True, "painel": "dps", "travado": False},
              "the overlay reports dps on: %r" % got)
        wait_for(lambda: [o["enabled"] for o in (read_json(settings_path) or {"overlays": []})["overlays"]
                          if o["id"] == "dps"] == [True], "the host saves dps on")

        # A position change: the pets panel back to its default place, saved by the overlay.
        check(read_json(positions_path)["paineis"]["mascotes"] == MASCOTES_AWAY, "the pets panel starts away")
        page.call("posicao_padrao", {"painel": "mascotes"})
        wait_for(lambda: (read_json(positions_path) or {}).get("paineis", {}).get("mascotes") == MASCOTES_DEFAULT,
                 "the overlay saves the pets panel at its default place")

        # "sair": the host ends, and so does the overlay. (That the overlay
        # ends by itself on its "sair" is the overlay's own test; here a
        # loaded machine may well make it slower than the 2 s after which the
        # host kills it.)
        host.stdin.write(b"sair\n")
        host.stdin.flush()
        wait_for(lambda: not running(overlay_pid), "the overlay ends")
        try:
            code = host.wait(30)
        except subprocess.TimeoutExpired:
            raise Fail("the host ends on sair")
        check(code == 0, "the host ends with 0: %r" % code)
    finally:
        if host.poll() is None:
            host.kill()
            host.wait()
        err = host.stderr.read().decode("utf-8", "replace")
        if err:
            print("host's error output:\n" + err, file=sys.stderr)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            return missing_program(tool)
    become_subreaper()
    root = tempfile.mkdtemp(prefix="host-overlay-")
    xvfb = None
    try:
        try:
            xvfb, display = start_xvfb(subprocess.DEVNULL)
        except RuntimeError as e:
            raise Fail(str(e))
        run(argv[1], argv[2], argv[3], root, display)
        print("ok: tessarwind-host and the overlay, round trip")
        return 0
    except Fail as e:
        print("FAIL: %s" % e, file=sys.stderr)
        return 1
    finally:
        end_descendants()
        if xvfb and xvfb.poll() is None:
            xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
