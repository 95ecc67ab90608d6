#!/usr/bin/env python3
"""Live capture end to end, through the built korvanix-collector on Linux.

usage: live_e2e.py COLLECTOR GAME_SERVER PIPE_PROBE RECORDING_DUMP TABLE

Two network namespaces of the test's own joined by a veth pair on 10.x
addresses: a fake game server (game-server) in one, a client whose process is
named "Varo2.exe" and the collectors in the other, capturing the veth
(KORVANIX_PCAP_IFACES). Nothing touches the host's interfaces. Needs root and
`ip netns`; exits with 77 (skipped) without them. Everything the test creates
(namespaces, veth, processes, files) is removed at the end, also on failure.

(live_e2e.py --client ADDRESS PORT is the game client itself.)
"""
import argparse
import ctypes
import glob
import os
import re
import signal
import socket
import subprocess
import sys
import time

from collector_e2e import check, failures

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "e2e"))
import sandbox  # noqa: E402  (the test's folder, environment and processes)

SKIP = 77
SERVER_IP = "10.79.0.1"
CLIENT_IP = "10.79.0.2"
PORT = 7777
SERVER_TEXT = "%s:%d" % (SERVER_IP, PORT)


def run_client(address, port):
    """The game client: a process named like the game holding one connection."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(15, b"Varo2.exe", 0, 0, 0) != 0:  # PR_SET_NAME: /proc/<pid>/comm
        print("client: prctl failed", flush=True)
        return 1
    s = socket.create_connection((address, port), timeout=10)
    s.settimeout(None)
    print("connected", flush=True)
    while s.recv(65536):
        pass
    return 0


def die_with_parent():
    """In a child before exec: killed when the test dies, even by SIGKILL (a ctest time-out)."""
    ctypes.CDLL(None).prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG


def ip(*args, check_rc=True):
    p = subprocess.run(["ip"] + list(args), capture_output=True, text=True)
    if check_rc and p.returncode != 0:
        raise RuntimeError("ip %s: %s" % (" ".join(args), p.stderr.strip()))
    return p


def end_and_close(p):
    """Ends a process of the run (killed: nothing of it is read any more) and
    closes the files its output went to."""
    if p.poll() is None:
        p.kill()
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass
    for f in (p.stdout, p.stderr):
        if f:
            f.close()


class Lab(sandbox.Env):
    """The namespaces and the veth pair of one run, beside the sandbox's
    folder, environment and processes."""

    def __init__(self, a):
        super().__init__(a, end_and_close, prefix="kx-live-e2e-")
        pid = os.getpid()
        self.ns_client = "kx-live-c-%d" % pid
        self.ns_server = "kx-live-s-%d" % pid
        self.veth_client = "kxlc%d" % pid  # at most 15 characters
        self.veth_server = "kxls%d" % pid
        self.namespaces = []
        self.env["HOME"] = self.path("home")
        self.env["KORVANIX_PCAP_IFACES"] = self.veth_client
        self.env.pop("VARO2_DIR", None)

    def setup(self):
        # Namespaces left by an earlier run that was killed before it could clean up.
        for line in ip("netns", "list").stdout.splitlines():
            m = re.fullmatch(r"kx-live-[cs]-(\d+)", line.split()[0]) if line.split() else None
            if m and not os.path.exists("/proc/" + m.group(1)):
                ip("netns", "del", line.split()[0], check_rc=False)
        for ns in (self.ns_client, self.ns_server):
            ip("netns", "add", ns)
            self.namespaces.append(ns)
        ip("link", "add", self.veth_client, "netns", self.ns_client, "type", "veth", "peer", "name",
           self.veth_server, "netns", self.ns_server)
        ip("-n", self.ns_client, "addr", "add", CLIENT_IP + "/24", "dev", self.veth_client)
        ip("-n", self.ns_server, "addr", "add", SERVER_IP + "/24", "dev", self.veth_server)
        for ns, dev in ((self.ns_client, self.veth_client), (self.ns_server, self.veth_server)):
            ip("-n", ns, "link", "set", "lo", "up")
            ip("-n", ns, "link", "set", dev, "up")
        out = ip("-n", self.ns_client, "-o", "link", "show", self.veth_client).stdout
        self.client_ifindex = int(out.split(":", 1)[0])

    def cleanup(self):
        for p in self.procs:
            end_and_close(p)
        for ns in self.namespaces:  # deleting a namespace removes its end of the veth, and with it the pair
            ip("netns", "del", ns, check_rc=False)
        self.close()

    def spawn(self, ns, name, *cmd):
        """A process in the namespace whose output goes to NAME.out / NAME.err."""
        out = open(self.path(name + ".out"), "wb")
        err = open(self.path(name + ".err"), "wb")
        p = subprocess.Popen(["ip", "netns", "exec", ns] + list(cmd), env=self.env, stdout=out, stderr=err,
                             preexec_fn=die_with_parent)
        p.name = name
        return self.track(p)

    def run(self, ns, *cmd, timeout=30):
        p = subprocess.run(["ip", "netns", "exec", ns] + list(cmd), env=self.env, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def lines_of(lab, name, stream="out"):
    try:
        with open(lab.path("%s.%s" % (name, stream)), "rb") as f:
            return f.read().decode("utf-8", "replace").splitlines()
    except FileNotFoundError:
        return []


def wait_until(what, cond, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if cond():
            return True
        time.sleep(0.05)
    check(False, "timed out after %g s waiting for %s" % (timeout, what))
    return False


def totals(lines):
    stats = [l for l in lines if l.startswith("coletor: pacotes ") and " | S2C " in l]
    events = [l for l in lines if l.startswith("coletor: eventos ")]
    cpu = [l for l in lines if l.startswith("coletor: CPU ")]
    return stats, events, cpu


def check_totals(label, lines):
    """The three totals lines end the output; returns the packet count and the event total."""
    stats, events, cpu = totals(lines)
    ok = check(len(stats) == 1 and len(events) == 1 and len(cpu) == 1 and lines[-3:] == stats + events + cpu,
               "%s: the totals are the last three lines: %r" % (label, lines[-4:]))
    if not ok:
        return 0, 0
    m = re.fullmatch(r"coletor: pacotes (\d+) \| S2C (\d+) bytes \| frames (\d+) \| cobertura \d+\.\d% \| "
                     r"decodificados \d+ \| erros de layout \d+ \| opcodes fora da tabela \d+ \| lacunas TCP (\d+) \| "
                     r"enlace não reconhecido \d+", stats[0])
    check(m is not None, "%s: statistics line %r" % (label, stats[0]))
    # The server's stream is whole, and a capture that starts in its middle
    # starts late rather than with a hole.
    check(m is None or m.group(4) == "0", "%s: no TCP gap in a whole stream %r" % (label, stats[0]))
    check(re.fullmatch(r"coletor: eventos \{(\"[a-z_]+\": \d+(, )?)*\}", events[0]) is not None,
          "%s: events line %r" % (label, events[0]))
    check(re.fullmatch(r"coletor: CPU \d+\.\d\d% de um núcleo em \d+ s", cpu[0]) is not None,
          "%s: cpu line %r" % (label, cpu[0]))
    return (int(m.group(1)) if m else 0), sum(int(n) for n in re.findall(r": (\d+)", events[0]))


def index_of(lines, line, start=0):
    for i in range(start, len(lines)):
        if lines[i] == line:
            return i
    return -1


def test_live(lab):
    a = lab.a
    pipe_a = "\\\\.\\pipe\\kx-live-%d-a" % os.getpid()
    pipe_b = "\\\\.\\pipe\\kx-live-%d-b" % os.getpid()
    rec_dir = lab.path("gravacoes")

    server = lab.spawn(lab.ns_server, "server", a.game_server, "--table", a.table, "--listen", SERVER_TEXT,
                       "--seconds", "5", "--seed", "11")
    if not wait_until("the server to listen", lambda: "listening" in lines_of(lab, "server"), 20):
        return
    # A: the long run, recorded, ended by Ctrl+C. B: ended by its time limit.
    col_a = lab.spawn(lab.ns_client, "collector-a", a.collector, "--tabela", a.table, "--gravar", rec_dir,
                      "--pipe", pipe_a)
    col_b = lab.spawn(lab.ns_client, "collector-b", a.collector, "--tabela", a.table, "--segundos", "8",
                      "--pipe", pipe_b)
    lab.spawn(lab.ns_client, "probe-a", a.pipe_probe, "listen", pipe_a, "20")
    lab.spawn(lab.ns_client, "probe-b", a.pipe_probe, "listen", pipe_b, "20")

    # Without the game, clients are told to wait.
    if not wait_until("Waiting on the pipe", lambda: "waiting" in lines_of(lab, "probe-a"), 20):
        return
    client = lab.spawn(lab.ns_client, "client", sys.executable, os.path.abspath(__file__), "--client", SERVER_IP,
                       str(PORT))
    capturing = 'coletor: capturando ["%s"]' % SERVER_TEXT
    if not wait_until("the capturing line", lambda: capturing in lines_of(lab, "collector-a"), 60):
        return
    capture_started = time.time()
    if not wait_until("events on the pipe", lambda: any(l.startswith("event ") for l in lines_of(lab, "probe-a")), 60):
        return

    # Two markers: one stamped by the collector (time 0), one with its own time.
    marker_sent = time.time()
    for args in (["marca e2e"], ["marca com hora", "1234.5"]):
        rc, out, err = lab.run(lab.ns_client, a.pipe_probe, "marker", pipe_a, *args)
        check(rc == 0 and out.strip() == "sent", "marker %r sent (%s %s)" % (args[0], out, err))
    want_markers = ['coletor: marcador "marca e2e"', 'coletor: marcador "marca com hora"']
    wait_until("the marker lines", lambda: all(m in lines_of(lab, "collector-a") for m in want_markers), 60)

    # The server goes quiet after its 5 s but keeps the connection: the watchdog reopens the capture.
    watchdog = "coletor: aviso: nenhum pacote do pktmon em 10 s; reabrindo a captura"
    if not wait_until("the watchdog line", lambda: watchdog in lines_of(lab, "collector-a", "err"), 25):
        return
    first_capture = time.time() - capture_started
    if not wait_until("the capture reopened",
                      lambda: lines_of(lab, "collector-a").count(capturing) == 2, 60):
        return

    # The client leaves: the next check of the connections restarts the capture, then clients wait again.
    client.send_signal(signal.SIGTERM)
    client.wait(timeout=10)
    changed = "coletor: conexão do jogo mudou; reiniciando a captura"
    if not wait_until("the connection-change line", lambda: changed in lines_of(lab, "collector-a"), 60):
        return

    def waiting_again():
        probe = lines_of(lab, "probe-a")
        last_capturing = max(i for i, l in enumerate(probe) if l.startswith("capturing"))
        return "waiting" in probe[last_capturing:]

    if not wait_until("Waiting after the game left", waiting_again, 60):
        return

    b_ended_first = col_b.poll() is not None
    col_a.send_signal(signal.SIGINT)
    try:
        col_a.wait(timeout=20)
    except subprocess.TimeoutExpired:
        check(False, "A: Ctrl+C ends the run")
        return
    check(col_a.returncode == 0, "A: exit 0 after Ctrl+C (got %s): %r" % (col_a.returncode,
                                                                       lines_of(lab, "collector-a", "err")))
    try:
        col_b.wait(timeout=20)
    except subprocess.TimeoutExpired:
        check(False, "B: --segundos ends the run by itself")
        return
    server.wait(timeout=10)
    check(lines_of(lab, "server")[-1:] == ["closed"], "server saw the client leave: %r" % lines_of(lab, "server"))

    # ---- A's console ----
    out = lines_of(lab, "collector-a")
    err = lines_of(lab, "collector-a", "err")
    print("\n".join("A| " + l for l in out + err), flush=True)
    check(out[0].startswith("coletor: tabela da build "), "A: table line first: %r" % out[:1])
    rec_line = [l for l in out if l.startswith("coletor: gravando em ")]
    check(len(rec_line) == 1 and out.index(rec_line[0]) == 1, "A: recording line second: %r" % out[:2])
    source = "coletor: pacotes do jogo chegando pela placa %d do pktmon (Ethernet)" % lab.client_ifindex
    origins = re.compile(r"coletor: origens da captura: placa %d \(Ethernet\) (\d+) pacotes" % lab.client_ifindex)
    first = index_of(out, capturing)
    order = [first, index_of(out, source, first), index_of(out, want_markers[0], first),
             index_of(out, want_markers[1], first)]
    first_origins = next((i for i in range(first, len(out)) if origins.fullmatch(out[i])), -1)
    second = index_of(out, capturing, first + 1)
    order += [first_origins, second, index_of(out, changed, second)]
    check(-1 not in order and order == sorted(order),
          "A: capturing, source, markers, origins, capturing again, connection change in this order: %r" % order)
    # Announced again by the second capture when a statistics tick saw the client's goodbye before it ended.
    check(out.count(source) in (1, 2), "A: the source is announced once per capture: %d" % out.count(source))
    check(err.count(watchdog) == 1, "A: one watchdog line: %r" % err)
    check(not [l for l in err if l != watchdog], "A: nothing else on stderr: %r" % err)
    packets, event_total = check_totals("A", out)
    m = origins.fullmatch(out[first_origins]) if first_origins >= 0 else None
    check(m is not None and 0 < int(m.group(1)) <= packets, "A: the first capture's packets counted in its origins")

    # ---- A's pipe client ----
    probe = lines_of(lab, "probe-a")
    check(probe[:1] == ["connected"] and len(probe) > 1 and
          re.fullmatch(r"hello 0\.1\.0 pktmon-etw \d+", probe[1]) is not None, "A pipe: greeting %r" % probe[:2])
    check(probe[-1:] == ["eof"], "A pipe: ends with the run %r" % probe[-2:])
    cap_lines = [i for i, l in enumerate(probe) if l.startswith("capturing")]
    check([probe[i] for i in cap_lines] == ["capturing " + SERVER_TEXT] * 2, "A pipe: two captures of the server")
    if len(cap_lines) == 2:
        check("waiting" in probe[2:cap_lines[0]], "A pipe: waiting before the game connected")
        check(not [l for l in probe[2:cap_lines[0]] if l != "waiting"], "A pipe: only waiting without the game")
        check(not [l for l in probe[cap_lines[0]:cap_lines[1]] if l.startswith("waiting")],
              "A pipe: no waiting during the first capture")
        stats = [l for l in probe[cap_lines[0]:cap_lines[1]] if l.startswith("stats ")]
        # At most once a second over the first capture (first_capture seconds as the test saw it); a
        # loaded machine may skip a few ticks, so the lower bound is loose.
        check(0.4 * first_capture - 2 <= len(stats) <= 1.2 * first_capture + 2,
              "A pipe: %d statistics in a capture of %.1f s" % (len(stats), first_capture))
    counts = [int(l.split()[1]) for l in probe if l.startswith("stats ")]
    check(counts == sorted(counts) and counts and 0 < counts[-1] <= packets,
          "A pipe: statistics count the packets up to the total %d: %r" % (packets, counts[-5:]))
    events = [l for l in probe if l.startswith("event ")]
    check(len(events) > 10 and len(events) == event_total,
          "A pipe: every counted event was published (%d on the pipe, %d counted)" % (len(events), event_total))

    # ---- A's recording: the packets and both markers ----
    files = glob.glob(os.path.join(rec_dir, "sessao-*.v2rec"))
    check(len(files) == 1 and rec_line and rec_line[0] == "coletor: gravando em " + (files[0] if files else ""),
          "A: one recording, the one announced: %r" % files)
    if files:
        rc, dump, derr = lab.run(lab.ns_client, a.recording_dump, files[0])
        dump = dump.splitlines()
        check(rc == 0 and dump[-1:] == ["end"], "recording reads to its end: %r %s" % (dump[-1:], derr))
        check(dump[:1] and dump[0].startswith("header pktmon-etw "), "recording header %r" % dump[:1])
        markers = [l.split(" ", 2) for l in dump if l.startswith("marker ")]
        check([m[2] for m in markers] == ["marca e2e", "marca com hora"], "recording markers %r" % markers)
        if len(markers) == 2:
            check(abs(float(markers[0][1]) - marker_sent) < 5, "a marker without a time gets the present time")
            check(markers[1][1] == "1234.500000", "a marker keeps its own time: %r" % markers[1])
        recorded = [l for l in dump if l.startswith("packet ")]
        check(0 < len(recorded) <= packets, "recording holds the game's packets (%d of %d)" % (len(recorded), packets))
        # Replayed on the game's port, the recording gives the live run's totals.
        rc, rout, rerr = lab.run(lab.ns_client, a.collector, "--tabela", a.table, "--porta", str(PORT), "--replay",
                                 files[0])
        rstats, revents, _ = totals(rout.splitlines())
        lstats, levents, _ = totals(out)
        check(rc == 0 and rstats == lstats and revents == levents,
              "the recording replays to the live totals:\n%r\n%r" % (lstats + levents, rstats + revents))

    # ---- B: --segundos ----
    out_b = lines_of(lab, "collector-b")
    print("\n".join("B| " + l for l in out_b + lines_of(lab, "collector-b", "err")), flush=True)
    check(col_b.returncode == 0, "B: exit 0 at its time limit (got %s)" % col_b.returncode)
    check(b_ended_first, "B: ended by itself, before A was stopped")
    check(capturing in out_b, "B: captured the game before its limit")
    packets_b, _ = check_totals("B", out_b)
    cpu_b = totals(out_b)[2]
    # Its 8 s, and the end of the run after them (leaving the capture, the clients' last messages).
    check(cpu_b and re.search(r" em (8|9|10) s$", cpu_b[0]) is not None, "B: ran its 8 s: %r" % cpu_b)
    check(packets_b > 0, "B: packets counted")
    probe_b = lines_of(lab, "probe-b")
    check(probe_b[-1:] == ["eof"] and "capturing " + SERVER_TEXT in probe_b, "B pipe: captured, then ended %r" %
          probe_b[-2:])


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--client":
        return run_client(sys.argv[2], int(sys.argv[3]))
    ap = argparse.ArgumentParser()
    for n in ("collector", "game_server", "pipe_probe", "recording_dump", "table"):
        ap.add_argument(n)
    a = ap.parse_args()
    if os.geteuid() != 0:
        print("skipped: live capture and network namespaces need root")
        return SKIP
    lab = Lab(a)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # cleans up on the way out
    try:
        try:
            lab.setup()
        except (RuntimeError, OSError) as e:
            print("skipped: no network namespaces here (%s)" % e)
            return SKIP
        test_live(lab)
    finally:
        lab.cleanup()
    listed = [l.split()[0] for l in ip("netns", "list", check_rc=False).stdout.splitlines() if l.split()]
    leftover = [ns for ns in (lab.ns_client, lab.ns_server) if ns in listed]
    check(not leftover, "namespaces removed: %r" % leftover)
    print("%s live_e2e (%d failures)" % ("FAILED" if failures else "ok", len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
