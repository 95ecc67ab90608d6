#!/usr/bin/env python3
"""Processor time of tessarwind sitting in the tray, beside its web process.

Starts tessarwind --bandeja from a program folder (default: the linux-release
build's bin/) on a virtual display with private runtime, settings and data
folders, lets it settle, then reads the processor time of tessarwind and of
each of its child processes (WebKit's web and network processes, the
overlay) over a measuring window, with their wake-ups a second (context
switches of their threads), which a loaded machine does not inflate. Target:
tessarwind under 0.1 % of a core. A tessarwind that ends before or while it
is measured fails the run (exit code 1).

    tray_cpu.py [PROGRAM_FOLDER] [SECONDS]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "e2e"))
from own_processes import become_subreaper, children, context_switches, end_descendants, switches_since  # noqa: E402
from xdisplay import start_xvfb  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def name_of(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    folder = argv[1] if len(argv) > 1 else os.path.join(here, "..", "..", "build", "linux-release", "bin")
    seconds = float(argv[2]) if len(argv) > 2 else 60.0
    program = os.path.join(folder, "tessarwind")
    if not os.path.exists(program):
        print("no %s (build the linux-release preset)" % program, file=sys.stderr)
        return 2
    become_subreaper()  # what tessarwind starts is ended with it, by id
    root = tempfile.mkdtemp(prefix="tw-tray-cpu-")
    try:
        xvfb, display = start_xvfb(subprocess.DEVNULL, "1920x1080x24")
    except RuntimeError as e:
        shutil.rmtree(root, ignore_errors=True)
        print("%s: nothing measured" % e, file=sys.stderr)
        return 1
    env = {k: v for k, v in os.environ.items() if not k.startswith("DBUS_")}
    for d in ("rt", "appdata", "local", "config"):
        os.makedirs(os.path.join(root, d), mode=0o700)
    env.update({"DISPLAY": display, "XDG_RUNTIME_DIR": os.path.join(root, "rt"), "APPDATA": os.path.join(root, "appdata"),
                "LOCALAPPDATA": os.path.join(root, "local"), "XDG_CONFIG_HOME": os.path.join(root, "config"),
                "NO_AT_BRIDGE": "1"})
    tw = subprocess.Popen([program, "--bandeja"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(10)  # start-up, the page's first load
        if tw.poll() is not None:
            print("tessarwind ended during start-up with exit code %d: nothing measured" % tw.returncode,
                  file=sys.stderr)
            return 1
        pids = [tw.pid] + children(tw.pid)
        before = {p: cpu_ticks(p) for p in pids}
        switches = {p: context_switches(p) for p in pids}
        t0 = time.time()
        time.sleep(seconds)
        elapsed = time.time() - t0
        if tw.poll() is not None:
            print("tessarwind ended while measured with exit code %d: no figure" % tw.returncode, file=sys.stderr)
            return 1
        print("tessarwind in the tray for %.0f s:" % elapsed)
        for p in pids:
            try:
                used = (cpu_ticks(p) - before[p]) / TICKS
            except OSError:
                continue
            woken = switches_since(switches[p], p) / elapsed
            print("  %-22s %6.3f %% of a core (%.2f s), %5.1f wake-ups a second"
                  % (name_of(p) if p != tw.pid else "tessarwind", 100 * used / elapsed, used, woken))
    finally:
        tw.terminate()
        try:
            tw.wait(timeout=30)
        except subprocess.TimeoutExpired:
            tw.kill()
        end_descendants(keep={xvfb.pid})
        xvfb.terminate()
        xvfb.wait(timeout=30)
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
