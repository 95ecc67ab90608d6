#!/usr/bin/env python3
"""End-to-end checks of the overlay's core through overlay-host (the core with
fake windows, its real threads, standard streams and collector link).

usage: overlay_core_e2e.py HOST REFERENCE COLLECTOR TABLE COMMAND_TABLE [--runner CMD] [--only NAMES]

HOST is overlay-host, REFERENCE overlay-reference (makes the raid scene capture
and prints what the summary must say), COLLECTOR korvanix-collector, TABLE the
opcode table, COMMAND_TABLE the JSON table of command lines and their answers.
--runner runs the Windows programs (scripts/wine-run.sh): pipes are then named
pipes, and the checks that need a Unix socket server are skipped.
"""
import argparse
import json
import os
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "e2e"))
import sandbox  # noqa: E402  (the test's folder, environment and processes)

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return cond


def run_named(tests, e, only):
    """Runs the (name, function) checks of `tests` whose names are in the
    comma-separated `only` (all of them without it), each announced."""
    names = set(only.split(",")) if only else None
    for name, fn in tests:
        if names and name not in names:
            continue
        print("== " + name, flush=True)
        fn(e)


def summary():
    """Says how the checks went; the exit code."""
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("all passed")
    return 0


def wait_until(cond, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.05)
    return cond()


class Env(sandbox.Env):
    def __init__(self, a):
        super().__init__(a, lambda p: finish(p, 0), prefix="kx-overlay-e2e-")
        # Under wine-run.sh the host reads the commands it is given.
        self.env["KX_WINE_STDIN"] = "1"

    def host(self, *args, trace=None, env=None, stdin=subprocess.PIPE, stdout=subprocess.PIPE):
        e = dict(self.env)
        if trace:
            e["KX_HOST_TRACE"] = trace
        if env:
            e.update(env)
        return self.track(subprocess.Popen(self.cmd(self.a.host, *args), env=e, stdin=stdin, stdout=stdout,
                                           stderr=subprocess.PIPE))


class Lines:
    """Reads a process's standard output line by line on a thread."""

    def __init__(self, stream):
        self.lines = []
        self.raw = []
        self.cv = threading.Condition()
        self.done = False
        threading.Thread(target=self._run, args=(stream,), daemon=True).start()

    def _run(self, stream):
        for raw in iter(stream.readline, b""):
            with self.cv:
                self.raw.append(raw)
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.cv.notify_all()
        with self.cv:
            self.done = True
            self.cv.notify_all()

    def wait_count(self, n, timeout=30):
        with self.cv:
            self.cv.wait_for(lambda: len(self.lines) >= n or self.done, timeout)
            return len(self.lines) >= n

    def wait_for(self, pred, start, timeout=30):
        """Index of the first line at or after `start` that satisfies pred, or None."""
        end = time.monotonic() + timeout
        with self.cv:
            while True:
                for i in range(start, len(self.lines)):
                    if pred(self.lines[i]):
                        return i
                left = end - time.monotonic()
                if self.done or left <= 0:
                    return None
                self.cv.wait(left)


def event(line):
    try:
        return json.loads(line)
    except ValueError:
        return None


def send(p, text):
    p.stdin.write(text.encode("utf-8") if isinstance(text, str) else text)
    p.stdin.flush()


def finish(p, timeout=30):
    try:
        return p.wait(timeout)
    except subprocess.TimeoutExpired:
        # Asked first: a runner (wine-run.sh) then ends the program it runs and removes its files.
        p.terminate()
        try:
            p.wait(15)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        return "timeout"


# ---- command lines ------------------------------------------------------------

def test_command_table(e):
    """Every line of the table gets its answer; a sentinel line after each
    one marks where its answer ends, so nothing is waited for by time."""
    table = json.load(open(e.a.command_table, encoding="utf-8"))
    p = e.host("--controlado")
    out = Lines(p.stdout)
    check(out.wait_count(1) and out.lines[0] == '{"evento":"pronto"}', "controlled host: 'pronto' comes first")
    pos = 1
    for n, (line, expected) in enumerate(table):
        if expected == "end" or (expected == "obey" and "sair" in line):
            continue  # these end the overlay: checked on their own
        sentinel = "sentinela-%d" % n
        send(p, line + "\n" + '{"cmd":"%s"}\n' % sentinel)
        i = out.wait_for(lambda l: sentinel in l, pos)
        if not check(i is not None, "answer of the sentinel after %r" % line):
            break
        # Shortcut texts that an accepted "atalhos" line carries are reported
        # by the hotkey thread when it registers them, whenever that is: not
        # an answer to any line.
        answers = [a for a in (event(l) for l in out.lines[pos:i])
                   if not (a and a.get("evento") == "atalho_indisponivel")]
        pos = i + 1
        if expected in ("obey", "skip"):
            check(answers == [], "%r is obeyed or skipped silently, got %r" % (line, answers))
        else:
            check(answers == [{"evento": "comando_invalido", "erro": expected}],
                  "%r is answered %r, got %r" % (line, expected, answers))
    # Every line is written whole, ended by a line feed alone.
    check(all(r.endswith(b"\n") and not r.endswith(b"\r\n") for r in out.raw), "event lines end in a bare line feed")
    send(p, '{"cmd":"sair"}\n')
    check(finish(p) == 0, "sair ends the controlled host with 0")


def test_command_ends(e):
    cases = [
        ("end of input", b'{"cmd":"zerar"}\n', True),
        ("invalid UTF-8", b'{"cmd":"zerar"}\n\xff\xfe\n{"cmd":"painel","painel":"dps","opacidade":1}\n', False),
        ("sair in its array form after an over-long line", b" " * 70000 + b'\n["sair"]\n', False),
        ("sair after a byte-order mark", '\ufeff{"cmd":"sair"}\n'.encode("utf-8"), False),
    ]
    for what, data, close in cases:
        p = e.host("--controlado")
        out = Lines(p.stdout)
        send(p, data)
        if close:
            p.stdin.close()
        rc = finish(p)
        out.wait_count(10 ** 9, timeout=60)  # up to the end of its output: every line it wrote
        check(rc == 0, "%s: the host exits with 0, got %r" % (what, rc))
        # The input was written before "pronto" came: "pronto" comes first all the same.
        check(out.lines[:1] == ['{"evento":"pronto"}'], "%s: 'pronto' comes first, got %r" % (what, out.lines))
        answers = [event(l) for l in out.lines[1:]]
        if "over-long" in what:
            check(answers == [{"evento": "comando_invalido", "erro": "linha de comando acima de 65536 bytes"}],
                  "%s: one answer for the over-long line, got %r" % (what, answers))
        else:
            check(answers == [], "%s: no answer, got %r" % (what, answers))
        if not close:
            p.stdin.close()


def test_stdout_closed(e):
    """The desktop application stops reading: event lines are dropped, the
    commands are still obeyed, and no SIGPIPE ends the overlay."""
    p = e.host("--controlado")
    first = p.stdout.readline()
    check(first == b'{"evento":"pronto"}\n', "pronto before the reader goes")
    p.stdout.close()
    send(p, '{"cmd":"nada"}\n' * 50 + '{"cmd":"sair"}\n')
    rc = finish(p)
    check(rc == 0, "stdout closed: sair still obeyed, exit 0 (got %r)" % rc)


# ---- collector link -----------------------------------------------------------

def read_trace(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [l.rstrip("\n") for l in f]
    except FileNotFoundError:
        return []


def test_collector_summary(e):
    """Host first, then the collector with a paced replay of the raid scene:
    the --segundos summary says what a meter fed the scene's events says."""
    cap = e.path("raid.pcapng")
    seconds = 30
    ref = subprocess.run(e.cmd(e.a.reference, "--table", e.a.table, "--out", cap, "--seconds", str(seconds),
                               "--lead-in", "3"), env=e.env, capture_output=True, timeout=300)
    if not check(ref.returncode == 0, "overlay-reference runs: %r" % ref.stderr):
        return
    expected = ref.stdout.decode().strip()
    trace = e.path("trace-collector.txt")
    # The host's deadline has to fall after the replay's end however slowly the
    # collector starts: wine on a busy machine can take half a minute more.
    margin = 87 if e.runner else 27
    host = e.host("--segundos", str(seconds + 3 + margin), trace=trace, stdin=subprocess.DEVNULL)
    host_started = time.monotonic()
    check(wait_until(lambda: "status aguardando o coletor" in read_trace(trace), 60),
          "the host waits for the collector")
    coll = e.track(subprocess.Popen(e.cmd(e.a.collector, "--replay", cap, "--ritmo-real"), env=e.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT))
    cout, _ = coll.communicate(timeout=300)
    ended = time.monotonic()
    check(coll.returncode == 0, "the collector's paced replay ends with 0: %s" % cout.decode("utf-8", "replace")[-400:])
    hout, herr = host.communicate(timeout=300)
    check(host.returncode == 0, "the host ends at its deadline with 0")
    lines = hout.decode("utf-8", "replace").splitlines()
    check(len(lines) == 1 and lines[0].startswith("overlay: ") and lines[0].endswith(" mensagens, " + expected)
          if lines else False, "summary %r ends with %r (the replay ended %.1f s after the host started, its deadline %d s)"
          % (lines, expected, ended - host_started, seconds + 3 + margin))
    t = read_trace(trace)
    check("status -" in t[t.index("status aguardando o coletor"):] if "status aguardando o coletor" in t else False,
          "the collector's greeting clears the status line")


def frame(version, payload, length=None):
    return struct.pack("<HI", version, len(payload) if length is None else length) + payload


def serve_pipe(env, name):
    """A listening socket where the programs look for the pipe `name`
    (korvanix-collector, korvanix-collector-ctl) under env's runtime folder;
    returns its path and the socket."""
    folder = os.path.join(env["XDG_RUNTIME_DIR"], "korvanix")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = os.path.join(folder, name)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(path)
    os.chmod(path, 0o600)
    sock.listen(16)
    return path, sock


class FakeCollector:
    """A server on the collector's socket that treats each connection by the
    next behaviour of its script: the bytes it sends, then, when the step
    holds an event, the connection stays open until the test sets it (or a
    minute passes); then it is closed."""

    def __init__(self, e, script):
        self.path, self.sock = serve_pipe(e.env, "korvanix-collector")
        self.script = list(script)
        self.accepts = []
        self.stop = False
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        self.sock.settimeout(0.2)
        while not self.stop:
            try:
                c, _ = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.accepts.append(time.monotonic())
            data, hold = self.script.pop(0) if self.script else (b"", 0)
            try:
                c.sendall(data)
            except OSError:
                pass
            if hold:
                hold.wait(60)  # the connection stays open until its state showed
            c.close()

    def close(self):
        self.stop = True
        self.sock.close()
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass


def test_link_failures(e):
    """A fake collector over the real socket covers the link's failure table."""
    if e.runner:
        print("skip: link failure table (needs a Unix socket server)")
        return
    hello = bytes([0]) + bytes([5]) + b"1.0.0" + bytes([6]) + b"replay" + bytes([0, 0, 0])
    steps = [
        ("version 11", frame(11, hello), False, "status coletor inacessível: versão de protocolo 11 incompatível (esperada 12)"),
        ("greeting clears", frame(12, hello), True, "status -"),
        ("length 1,048,577", frame(12, b"", 1048577), False,
         "status coletor inacessível: mensagem de 1048577 bytes acima do limite de 1048576"),
        ("length 1,048,576 is read", frame(12, bytes(1048576)), True, "status -"),
        ("length 0", frame(12, b""), False, "status coletor inacessível: mensagem ilegível: "),
        ("end inside a payload", frame(12, b"\x00\x01", 10), False, "status coletor inacessível: E/S no canal: "),
    ]
    # A held connection stays open until its status has shown, however slow
    # the host is to show it.
    shown = [threading.Event() if s[2] else None for s in steps]
    server = FakeCollector(e, [(s[1], ev) for s, ev in zip(steps, shown)])
    trace = e.path("trace-link.txt")
    # A failed read asks for no frame of its own; frames at 20 a second show
    # every status the link sets (each stands for its second of pause).
    host = e.host("--controlado", trace=trace, env={"KX_HOST_FPS": "20"})
    pos = 0
    for (what, _, _, expected), held in zip(steps, shown):
        def found():
            t = read_trace(trace)
            return any(l.startswith(expected) for l in t[pos:])
        if not check(wait_until(found, 60), "%s: the status line shows %r (trace %r)" % (what, expected, read_trace(trace))):
            break
        t = read_trace(trace)
        pos = next(i for i in range(pos, len(t)) if t[i].startswith(expected)) + 1
        if held:
            held.set()
    for held in shown:
        if held:
            held.set()
    # Accept and close, from now on: opens stay at least a second apart, so
    # however long the watch really lasted, a busy loop shows as more opens
    # than seconds (plus one at each end).
    check(wait_until(lambda: not server.script, 30), "every scripted connection was made")
    before = len(server.accepts)
    watched = time.monotonic()
    time.sleep(3)
    opens = len(server.accepts) - before
    watched = time.monotonic() - watched
    check(opens <= watched + 2, "accept-and-close: at most one open a second, got %d in %.1f s" % (opens, watched))
    server.close()
    check(wait_until(lambda: read_trace(trace)[-1:] == ["status aguardando o coletor"], 30),
          "no collector: waiting for it again")
    host.stdin.close()
    check(finish(host) == 0, "end of input ends the host with 0")


# ---- positions file -----------------------------------------------------------

def layout(entries):
    if not entries:
        return '{\n  "paineis": {}\n}'
    body = ",\n".join('    "%s": [\n      %s,\n      %s\n    ]' % (k, x, y) for k, x, y in entries)
    return '{\n  "paineis": {\n' + body + "\n  }\n}"


def test_positions(e):
    folder = os.path.join(e.env["APPDATA"], "korvanix")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "overlay.json")
    with open(path, "w") as f:
        f.write('{"paineis":{"dps":[10,20],"outro":[1.5,-2],"mascotes":[1e39,5]}}')
    trace = e.path("trace-positions.txt")
    host = e.host("--controlado", trace=trace)
    out = Lines(host.stdout)
    out.wait_count(1)
    # The root window opened where the file says; showing the panel records
    # that position (unchanged: nothing to save), sending it back moves it.
    send(host, '{"cmd":"painel","painel":"dps","ligado":true}\n')
    sent = time.monotonic()
    send(host, '{"cmd":"posicao_padrao","painel":"dps"}\n')
    want = layout([("dps", "40.0", "440.0"), ("outro", "1.5", "-2.0")])

    def content():
        try:
            return open(path).read()
        except OSError:
            return None
    check(wait_until(lambda: content() == want, 30), "the move is saved with the exact layout: %r" % content())
    check(time.monotonic() - sent >= 0.9, "saved only after a second of quiet")
    check(not os.path.exists(path + ".tmp"), "no temporary file is left")

    # A folder stands where the file goes: a notice, retries, then success.
    os.remove(path)
    os.mkdir(path)
    send(host, '{"cmd":"posicao_padrao","painel":"mascotes"}\n')
    check(wait_until(lambda: any(l.startswith("aviso " + path + ": não gravado (") for l in read_trace(trace)), 30),
          "a failed save leaves its notice: %r" % read_trace(trace))
    os.rmdir(path)
    want = layout([("dps", "40.0", "440.0"), ("mascotes", "470.0", "120.0"), ("outro", "1.5", "-2.0")])
    check(wait_until(lambda: content() == want, 60), "a later attempt saves everything: %r" % content())
    check(wait_until(lambda: read_trace(trace)[-1:] == ["aviso -"], 30), "the notice clears after the save")
    send(host, '{"cmd":"sair"}\n')
    check(finish(host) == 0, "sair: exit 0")

    # A root window stored off every monitor comes back to (40, 440), saved
    # a second later, when the overlay runs alone.
    with open(path, "w") as f:
        f.write('{"paineis":{"dps":[-5000,-5000]}}')
    host = e.host("--segundos", "600")
    check(wait_until(lambda: (content() or "").find('"dps": [\n      40.0,\n      440.0') >= 0, 30),
          "an off-screen root lands on (40, 440) and is saved: %r" % content())
    host.terminate()
    finish(host)


def test_positions_fifo(e):
    """A FIFO at overlay.json is an unreadable file: 'pronto' all the same, the notice, nothing moved."""
    folder = os.path.join(e.env["APPDATA"], "korvanix")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "overlay.json")
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)
    os.mkfifo(path, 0o600)
    trace = e.path("trace-positions-fifo.txt")
    host = e.host("--controlado", trace=trace)
    out = Lines(host.stdout)
    # A read of the FIFO would wait for a writer for ever: the limits only end that wait.
    check(out.wait_count(1, timeout=60) and out.lines[0] == '{"evento":"pronto"}',
          "a FIFO at overlay.json: 'pronto' all the same, got %r" % out.lines[:1])
    want = "aviso " + path + ": não é um arquivo comum"
    check(wait_until(lambda: want in read_trace(trace), 60), "the positions notice: %r" % read_trace(trace))
    check(stat.S_ISFIFO(os.lstat(path).st_mode), "the FIFO is left where it was")
    send(host, '{"cmd":"sair"}\n')
    check(finish(host) == 0, "sair: exit 0")
    os.remove(path)


TESTS = [
    ("command_table", test_command_table),
    ("command_ends", test_command_ends),
    ("stdout_closed", test_stdout_closed),
    ("positions", test_positions),
    ("positions_fifo", test_positions_fifo),
    ("link_failures", test_link_failures),
    ("collector_summary", test_collector_summary),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("host")
    ap.add_argument("reference")
    ap.add_argument("collector")
    ap.add_argument("table")
    ap.add_argument("command_table")
    ap.add_argument("--runner")
    ap.add_argument("--only")
    a = ap.parse_args()
    # Ended from outside: the processes and the folder still go (once: a
    # second signal must not cut that short).
    def end_on_signal(n, _frame):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        sys.exit(128 + n)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, end_on_signal)
    e = Env(a)
    try:
        run_named(TESTS, e, a.only)
    finally:
        e.close()
    return summary()


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL) if hasattr(signal, "SIGPIPE") else None
    sys.exit(main())
