#!/usr/bin/env python3
"""Frames and processor time of the overlay's core through overlay-host (Linux).

usage: run_overlay_host_bench.py BUILD_DIR [--seconds N]

1. Idle: a collector that greets and then says nothing, for N seconds (30)
   after a warm-up: the overlay should paint no frame and use no processor
   time. Beside it, the same host forced to 60 frames a second.
2. A paced replay of a raid at ten times the raid scene's message rate (400
   messages a second): frames a second while it streams (at most 5 expected:
   one per 250 ms of messages, and the link's status).
"""
import glob
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def cpu_shares(pids, seconds):
    """Each process's user and system time over the next `seconds`, as a
    percentage of one core."""
    c0 = [cpu_seconds(pid) for pid in pids]
    t0 = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - t0
    return [100.0 * (cpu_seconds(pid) - c) / wall for pid, c in zip(pids, c0)]


def overlay_with_panels(build, env, panel_fields):
    """korvanix-overlay under command with its three panels on; panel_fields is
    the rest of each "painel" command (travado, opacidade)."""
    p = subprocess.Popen([os.path.join(build, "bin", "korvanix-overlay"), "--controlado"], env=env,
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for panel in ("personagens", "mascotes", "dps"):
        p.stdin.write(('{"cmd":"painel","painel":"%s","ligado":true,%s}\n' % (panel, panel_fields)).encode())
    p.stdin.flush()
    return p


def end_overlay(p):
    p.stdin.write(b'{"cmd":"sair"}\n')
    p.stdin.flush()
    p.wait(30)


def frames_between(log, start_ms, end_ms):
    try:
        with open(log) as f:
            return sum(1 for l in f if start_ms <= int(l) < end_ms)
    except FileNotFoundError:
        return 0


class SilentCollector:
    def __init__(self, run_dir):
        folder = os.path.join(run_dir, "korvanix")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        self.path = os.path.join(folder, "korvanix-collector")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(self.path)
        self.sock.listen(4)
        self.conns = []
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        hello = bytes([0, 5]) + b"1.0.0" + bytes([6]) + b"replay" + bytes([0, 0, 0])
        while True:
            try:
                c, _ = self.sock.accept()
            except OSError:
                return
            c.sendall(struct.pack("<HI", 12, len(hello)) + hello)
            self.conns.append(c)  # held open, silent

    def close(self):
        self.sock.close()
        os.unlink(self.path)


def idle(build, tmp, seconds, fps):
    env = dict(os.environ)
    env["XDG_RUNTIME_DIR"] = os.path.join(tmp, "run-%s" % fps)
    env["APPDATA"] = os.path.join(tmp, "app")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    server = SilentCollector(env["XDG_RUNTIME_DIR"])
    log = os.path.join(tmp, "frames-%s.txt" % fps)
    env["KX_HOST_FRAME_LOG"] = log
    if fps:
        env["KX_HOST_FPS"] = str(fps)
    # Running alone: all three panels shown, unlocked.
    host = subprocess.Popen([os.path.join(build, "tools/overlay-host/overlay-host")], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    warm = 3.0
    try:
        time.sleep(warm)
        c0 = cpu_seconds(host.pid)
        time.sleep(seconds)
        c1 = cpu_seconds(host.pid)
    finally:
        host.terminate()
        host.wait(30)
        server.close()
    frames = frames_between(log, int(warm * 1000), int((warm + seconds) * 1000))
    return frames, 100.0 * (c1 - c0) / seconds


def paced(build, tmp, table):
    env = dict(os.environ)
    env["XDG_RUNTIME_DIR"] = os.path.join(tmp, "run-paced")
    env["APPDATA"] = os.path.join(tmp, "app")
    env["LOCALAPPDATA"] = os.path.join(tmp, "local")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    cap = os.path.join(tmp, "raid400.pcapng")
    subprocess.run([os.path.join(build, "tools/traffic-gen/traffic-gen"), "--table", table, "--scene", "raid",
                    "--seconds", "30", "--rate", "400", "--out", cap], check=True, env=env)
    log = os.path.join(tmp, "frames-paced.txt")
    env["KX_HOST_FRAME_LOG"] = log
    host = subprocess.Popen([os.path.join(build, "tools/overlay-host/overlay-host")], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(2)
        t0 = time.monotonic()
        subprocess.run([os.path.join(build, "bin/korvanix-collector"), "--replay", cap, "--ritmo-real"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        start_ms = int(2000 + 3000)  # skip the first seconds of the link's connection
        end_ms = int((2 + time.monotonic() - t0) * 1000)
    finally:
        host.terminate()
        host.wait(30)
    per_second = {}
    with open(log) as f:
        for l in f:
            ms = int(l)
            if start_ms <= ms < end_ms:
                per_second[ms // 1000] = per_second.get(ms // 1000, 0) + 1
    counts = [per_second.get(s, 0) for s in range(start_ms // 1000, end_ms // 1000)]
    return max(counts), sum(counts) / max(1, len(counts))


def main():
    build = sys.argv[1]
    seconds = int(sys.argv[sys.argv.index("--seconds") + 1]) if "--seconds" in sys.argv else 30
    tables = sorted(glob.glob(os.path.join(os.path.dirname(__file__), "../../protocol/tables/global/*.json")))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))  # ended from outside: the folder still goes
    tmp = tempfile.mkdtemp(prefix="kx-overlay-bench-")
    try:
        f0, cpu0 = idle(build, tmp, seconds, None)
        f60, cpu60 = idle(build, tmp, seconds, 60)
        print("idle, silent collector, %d s: %d frames, %.2f %% of a core (target 0 frames, 0.0 %%)" % (seconds, f0, cpu0))
        print("the same host forced to 60 fps:    %d frames, %.2f %% of a core" % (f60, cpu60))
        peak, mean = paced(build, tmp, tables[-1])
        print("paced raid replay at 400 messages/s: at most %d frames a second, %.1f on average (target <= 5)"
              % (peak, mean))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
