#!/usr/bin/env python3
"""own_processes: what a test started is ended however it was started, and
nothing else is touched; probe_png reads what x11-probe writes; a sandbox
keeps its programs' folders inside it and ends what it tracked."""
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from own_processes import become_subreaper, descendants, end_descendants  # noqa: E402
from probe_png import Shot  # noqa: E402
import sandbox  # noqa: E402

# Each starter prints the ids of the processes meant to outlive it, then the
# starter itself ends or stays.
SLEEPER = "import time; time.sleep(600)"
STARTERS = [
    # A child that starts a process in a session of its own and ends at once.
    ("own session, parent gone", True, """
import os, subprocess, sys
p = subprocess.Popen([sys.executable, "-c", %r], start_new_session=True)
print(p.pid, flush=True)
os._exit(0)
""" % SLEEPER),
    # A child that double-forks a daemon (its own session, no parent left).
    ("daemon by double fork", True, """
import os, sys, time
r, w = os.pipe()
if os.fork() == 0:
    os.setsid()
    if os.fork() == 0:
        os.write(w, b"%d\\n" % os.getpid())
        time.sleep(600)
    os._exit(0)
print(os.read(r, 64).decode().strip(), flush=True)
os._exit(0)
"""),
    # A chain of three living generations.
    ("three generations", False, """
import subprocess, sys, time
mid = subprocess.Popen([sys.executable, "-c", "import subprocess, sys, time; "
                        "p = subprocess.Popen([sys.executable, '-c', %r]); print(p.pid, flush=True); time.sleep(600)"],
                       stdout=subprocess.PIPE, text=True)
print(mid.pid, mid.stdout.readline().strip(), flush=True)
time.sleep(600)
""" % SLEEPER),
]


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def start(code):
    p = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
    pids = [int(x) for x in p.stdout.readline().split()]
    return p, pids


def test_everything_below_is_ended(failures):
    for name, starter_ends, code in STARTERS:
        p, pids = start(code)
        if starter_ends:
            p.wait(timeout=10)
        every = [p.pid] + pids
        if not pids or not all(q in descendants() for q in pids):
            failures.append("%s: %r not all below this process (%r)" % (name, pids, descendants()))
        left = end_descendants(timeout=10)
        p.wait(timeout=10)
        if left or any(alive(q) for q in every):
            failures.append("%s: still running %r" % (name, [q for q in every if alive(q)] or left))
        if descendants():
            failures.append("%s: left below this process %r" % (name, descendants()))


def test_kept_and_unrelated_survive(failures):
    # The same command line inside and outside the kept subtree: only the
    # process ids decide.
    kept = subprocess.Popen([sys.executable, "-c", SLEEPER])
    other = subprocess.Popen([sys.executable, "-c", SLEEPER])
    left = end_descendants(keep={kept.pid}, timeout=10)
    if left or not alive(kept.pid) or alive(other.pid):
        failures.append("keep: kept %s alive %s, other %s alive %s, left %r" %
                        (kept.pid, alive(kept.pid), other.pid, alive(other.pid), left))
    other.wait(timeout=10)
    kept.kill()
    kept.wait()


def png(w, h, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def test_probe_png(failures):
    # 3x2: red green blue / red red white
    rows = [[255, 0, 0, 0, 255, 0, 0, 0, 255], [255, 0, 0, 255, 0, 0, 255, 255, 255]]
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        f.write(png(3, 2, rows))
        f.flush()
        s = Shot(f.name)
        cases = [
            ("size", (s.w, s.h), (3, 2)),
            ("pixel 2,0", s.pixel(2, 0), (0, 0, 255)),
            ("pixel 2,1", s.pixel(2, 1), (255, 255, 255)),
            ("region 1,0 2x2", s.region(1, 0, 2, 2), bytes([0, 255, 0, 0, 0, 255, 255, 0, 0, 255, 255, 255])),
            ("region clipped", s.region(2, 1, 5, 5), bytes([255, 255, 255])),
            ("region outside", s.region(4, 0, 1, 1), b""),
            ("colours all", s.colours(0, 0, 3, 2), 4),
            ("colours left column", s.colours(0, 0, 1, 2), 1),
            ("colours past enough", s.colours(0, 0, 3, 2, enough=2) > 2, True),
        ]
        for what, got, want in cases:
            if got != want:
                failures.append("png %s: %r, expected %r" % (what, got, want))
    for what, data in (("not a PNG", b"GIF89a" + b"\0" * 40),
                       ("grey", png(1, 1, [[7]]).replace(b"\x08\x02", b"\x08\x00", 1))):
        with tempfile.NamedTemporaryFile(suffix=".png") as f:
            f.write(data)
            f.flush()
            try:
                Shot(f.name)
                failures.append("png %s: read" % what)
            except ValueError:
                pass

def test_sandbox(failures):
    class Args:
        runner = "wine-run.sh --flag"
    ended = []

    def end(p):
        ended.append(p.pid)
        p.kill()
        p.wait()
    e = sandbox.Env(Args(), end, environ={"KEPT": "1"})
    running = e.track(subprocess.Popen([sys.executable, "-c", SLEEPER]))
    done = e.track(subprocess.Popen([sys.executable, "-c", "pass"]))
    done.wait()
    _, first = e.fresh()
    _, second = e.fresh()
    for name, env in (("sandbox", e.env), ("first run", first), ("second run", second)):
        folders = [env[k] for k in ("APPDATA", "LOCALAPPDATA", "XDG_RUNTIME_DIR")]
        if env.get("KEPT") != "1" or not all(f.startswith(e.tmp + os.sep) for f in folders):
            failures.append("sandbox %s: folders outside it or environment lost: %r" % (name, env))
        if os.stat(env["XDG_RUNTIME_DIR"]).st_mode & 0o777 != 0o700:
            failures.append("sandbox %s: socket folder not owner-only" % name)
    if first["APPDATA"] == second["APPDATA"]:
        failures.append("sandbox: two runs share a data folder")
    if e.cmd("prog", "x") != ["wine-run.sh", "--flag", "prog", "x"]:
        failures.append("sandbox: command %r" % e.cmd("prog", "x"))
    with open(e.path("good.json"), "w") as f:
        f.write('{"a": [1]}')
    with open(e.path("bad.json"), "w") as f:
        f.write('{"a": ')
    for name, want in (("good.json", {"a": [1]}), ("bad.json", None), ("absent.json", None)):
        if sandbox.read_json(e.path(name)) != want:
            failures.append("read_json %s: %r" % (name, sandbox.read_json(e.path(name))))
    e.close()
    if ended != [running.pid] or os.path.exists(e.tmp):
        failures.append("sandbox close: ended %r (running %d), folder left %s" %
                        (ended, running.pid, os.path.exists(e.tmp)))


def main():
    become_subreaper()
    failures = []
    for t in (test_everything_below_is_ended, test_kept_and_unrelated_survive, test_probe_png, test_sandbox):
        t(failures)
    for f in failures:
        print("FAIL " + f)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
