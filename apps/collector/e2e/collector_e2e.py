#!/usr/bin/env python3
"""End-to-end checks of korvanix-collector, run through the built program.

usage: collector_e2e.py COLLECTOR TRAFFIC_GEN PIPE_PROBE TABLE SAMPLE EXPECTED [--runner CMD] [--only NAMES]
                        [--make-sample] [--recording-dump PROGRAM]

--runner runs the Windows programs (e.g. scripts/wine-run.sh); then pipe names
are named pipes and no socket folder is checked.
--make-sample first generates SAMPLE and EXPECTED with TRAFFIC_GEN (the sample's
own seed and length), for builds that do not make the sample themselves.
--recording-dump enables the checks that kill and signal the collector (Linux).
"""
import argparse
import glob
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "e2e"))
import sandbox  # noqa: E402  (the test's folder, environment and processes)

USAGE = ("uso: korvanix-collector [--replay <arquivo> [--ritmo-real]] [--porta <n>] [--gravar <pasta>] "
         "[--tabela <json>] [--segundos <n>] [--pipe <nome>]")

STATS_ORDER = ["packets", "s2c_bytes", "frames", "coverage", "decoded", "layout_errors", "unknown_opcodes",
               "tcp_gaps", "unknown_link"]

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return cond


class Env(sandbox.Env):
    def __init__(self, a):
        super().__init__(a, end_process)
        self.env.pop("VARO2_DIR", None)
        self.env["HOME"] = self.path("home") if not self.runner else self.env.get("HOME", "/root")

    def pipe_name(self):
        self.counter += 1
        return "\\\\.\\pipe\\kx-e2e-%d-%d" % (os.getpid(), self.counter)

    def collector(self, *args, timeout=120):
        p = self.spawn(self.a.collector, *args)
        try:
            out, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            end_process(p)
            raise
        return p.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")

    def spawn(self, prog, *args, **kw):
        return self.track(subprocess.Popen(self.cmd(prog, *args), env=self.env, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, **kw))

    def spawn_probe(self, *args):
        """A pipe-probe whose output goes to a file (read with probe_lines)."""
        self.counter += 1
        out = self.path("probe-%d.txt" % self.counter)
        with open(out, "wb") as f:
            p = subprocess.Popen(self.cmd(self.a.pipe_probe, *args), env=self.env, stdout=f, stderr=subprocess.DEVNULL)
        p.out_path = out
        return self.track(p)


def totals(stdout):
    lines = [l.rstrip("\r") for l in stdout.splitlines()]
    stats = [l for l in lines if l.startswith("coletor: pacotes ")]
    events = [l for l in lines if l.startswith("coletor: eventos ")]
    cpu = [l for l in lines if l.startswith("coletor: CPU ")]
    return lines, stats, events, cpu


def expected_stats_line(s):
    cov = "%d.%d" % (s["coverage"] // 10, s["coverage"] % 10)
    return ("coletor: pacotes %d | S2C %d bytes | frames %d | cobertura %s%% | decodificados %d | erros de layout %d | "
            "opcodes fora da tabela %d | lacunas TCP %d | enlace não reconhecido %d" %
            (s["packets"], s["s2c_bytes"], s["frames"], cov, s["decoded"], s["layout_errors"], s["unknown_opcodes"],
             s["tcp_gaps"], s["unknown_link"]))


def expected_events_line(by_kind):
    return "coletor: eventos {" + ", ".join('"%s": %d' % (k, by_kind[k]) for k in sorted(by_kind) if by_kind[k]) + "}"


def event_total(events_line):
    return sum(int(n) for n in re.findall(r": (\d+)", events_line))


def test_command_line(e):
    cases = [
        (["--help"], USAGE),
        (["--replay", "x", "-h", "--bogus"], USAGE),
        (["--porta", "65536"], "porta inválida\n" + USAGE),
        (["--porta", "-1"], "porta inválida\n" + USAGE),
        (["--porta", "+"], "porta inválida\n" + USAGE),
        (["--porta", ""], "porta inválida\n" + USAGE),
        (["--segundos", "18446744073709551616"], "segundos inválidos\n" + USAGE),
        (["--pipe"], "--pipe precisa de valor\n" + USAGE),
        (["--replay", "a", "--tabela"], "--tabela precisa de valor\n" + USAGE),
        (["-x"], "opção desconhecida '-x'\n" + USAGE),
        (["--Replay", "a"], "opção desconhecida '--Replay'\n" + USAGE),
        (["replay"], "opção desconhecida 'replay'\n" + USAGE),
        (["--pipe", "--replay"], None),  # "--replay" is the pipe's name: accepted, runs live
    ]
    check(len(USAGE.encode()) == 143, "usage text is 143 bytes")
    for args, want in cases:
        if want is None:
            continue
        rc, out, err = e.collector(*args)
        check(rc == 2, "%s: exit 2 (got %d)" % (args, rc))
        check(out == "", "%s: nothing on stdout" % args)
        check(err.replace("\r\n", "\n") == want + "\n", "%s: message %r" % (args, err))


def test_unpaced_sample(e):
    exp = json.load(open(e.a.expected))
    rc, out, err = e.collector("--replay", e.a.sample)
    check(rc == 0, "unpaced: exit 0 (got %d, %s)" % (rc, err))
    lines, stats, events, cpu = totals(out)
    check(len(stats) == 1 and len(events) == 1 and len(cpu) == 1, "unpaced: one line each of the totals")
    check(lines[-3:] == stats + events + cpu, "unpaced: the totals are the last three lines")
    check(lines[0].startswith("coletor: tabela da build "), "unpaced: table line first")
    check(len(lines) == 4, "unpaced: only the table line and the totals on stdout: %r" % lines)
    check(stats == [expected_stats_line(exp["stats"])], "unpaced: stats %r" % stats)
    check(events == [expected_events_line(exp["events_by_kind"])], "unpaced: events %r" % events)
    check(re.fullmatch(r"coletor: CPU \d+\.\d\d% de um núcleo em \d+ s", cpu[0] if cpu else "") is not None,
          "unpaced: cpu line %r" % cpu)
    if not e.runner:
        run = e.env["XDG_RUNTIME_DIR"]
        made = [os.path.join(d, f) for d, _, fs in os.walk(run) for f in fs]
        check(not made and not os.listdir(run), "unpaced: no socket created: %r" % os.listdir(run))


def test_recording(e):
    rec_dir = e.path("rec/a/b")
    rc, out, err = e.collector("--replay", e.a.sample, "--gravar", e.path("ignored"), "--gravar", rec_dir)
    check(rc == 0, "gravar: exit 0 (%s)" % err)
    if not e.runner:
        modes = {d: os.stat(e.path(d)).st_mode & 0o777 for d in ("rec", "rec/a", "rec/a/b")}
        check(all(m == 0o700 for m in modes.values()), "gravar: folders made for their owner alone %r" % modes)
    check(not os.path.exists(e.path("ignored")), "gravar: the last --gravar wins")
    files = glob.glob(os.path.join(rec_dir, "sessao-*.v2rec"))
    check(len(files) == 1, "gravar: one recording %r" % files)
    if not files:
        return
    check(any(l.rstrip("\r") == "coletor: gravando em " + files[0].replace("/", os.sep) or
              l.startswith("coletor: gravando em ") for l in out.splitlines()), "gravar: path line")
    _, stats, events, _ = totals(out)
    rc2, out2, err2 = e.collector("--replay", files[0])
    _, stats2, events2, _ = totals(out2)
    check(rc2 == 0, "recording replay: exit 0 (%s)" % err2)
    check(stats2 == stats and events2 == events, "recording replay: same totals\n%r\n%r" % (stats + events, stats2 + events2))
    data = open(files[0], "rb").read()
    cut = e.path("cut.v2rec")
    with open(cut, "wb") as f:
        f.write(data[: len(data) * 2 // 3])
    rc3, out3, err3 = e.collector("--replay", cut)
    _, stats3, events3, _ = totals(out3)
    check(rc3 == 0, "truncated recording: exit 0 (%s)" % err3)
    check(len(stats3) == 1 and len(events3) == 1, "truncated recording: totals printed")

    # A folder that cannot be made: the error names it.
    blocker = e.path("not-a-folder")
    with open(blocker, "w") as f:
        f.write("x")
    bad = os.path.join(blocker, "gravacoes")
    rc4, out4, err4 = e.collector("--replay", e.a.sample, "--gravar", bad)
    err_lines = [l.rstrip("\r") for l in err4.splitlines()]
    check(rc4 == 1 and err_lines and err_lines[-1].startswith("coletor: gravação: não foi possível criar a pasta '%s': " %
                                                             bad.replace("/", os.sep)),
          "gravar: an impossible folder is named (%d, %r)" % (rc4, err_lines[-1:]))


def test_recording_folder_link(e):
    """Windows: the elevated collector never follows a link on the way to its recording folder (a link in the
    user's folder would let any of the user's programs point it anywhere): a folder of the path that is a link
    (wine shows a Unix symbolic link as a reparse point) is refused by name, and nothing is made where it leads."""
    if not e.runner:
        print("note: Linux takes the user's identity for the recording folders instead (see the pkexec tests)")
        return
    cases = [("the recording folder itself", "link-self", ""),
             ("a folder above it", "link-above", "gravacoes")]
    for what, name, below in cases:
        target = e.path(name + "-target")
        os.makedirs(target)
        link = e.path(name)
        os.symlink(target, link)
        rec_dir = os.path.join(link, below) if below else link
        rc, out, err = e.collector("--replay", e.a.sample, "--gravar", rec_dir)
        err_lines = [l.rstrip("\r") for l in err.splitlines()]
        last = err_lines[-1] if err_lines else ""
        check(rc == 1 and re.fullmatch(r"coletor: gravação: a pasta '.*\\%s' é um link ou junção; recusada" %
                                       re.escape(name), last) is not None,
              "gravar through a link (%s): refused by name (%d, %r)" % (what, rc, last))
        check(os.listdir(target) == [], "gravar through a link (%s): nothing made at its target: %r" %
              (what, os.listdir(target)))


def end_process(p, grace=15):
    """Asks a running process to end (a runner then ends the program it runs and removes its own files) and
    kills it if it has not within `grace` seconds; its standard output and error."""
    p.terminate()
    try:
        return p.communicate(timeout=grace)
    except subprocess.TimeoutExpired:
        p.kill()
        return p.communicate()


def finish(p, timeout=60):
    """Waits for a process to end (ending it after `timeout`); its standard output and error."""
    try:
        return p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        return end_process(p)


def read_lines(p, timeout):
    out, _ = finish(p, timeout)
    return [l.rstrip("\r") for l in out.decode("utf-8", "replace").splitlines()]


def probe_lines(p):
    with open(p.out_path, "rb") as f:
        return [l.rstrip("\r") for l in f.read().decode("utf-8", "replace").splitlines()]


def wait_for_line(p, prefix, timeout):
    """Waits until the probe has printed a line starting with prefix (or ended)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if any(l.startswith(prefix) for l in probe_lines(p)) or p.poll() is not None:
            return
        time.sleep(0.02)


def probe_end(p, timeout):
    try:
        p.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        end_process(p)
    return probe_lines(p)


def make_capture(e, name, seed, seconds, fmt="pcapng"):
    """A generated capture (the generator of the build under test, through the runner if any)."""
    cap = e.path(name + "." + fmt)
    subprocess.run(e.cmd(e.a.traffic_gen, "--table", e.a.table, "--seed", str(seed), "--seconds", str(seconds), "--out", cap,
                    "--format", fmt, "--expected", e.path(name + ".json")), env=e.env, check=True, capture_output=True)
    return cap


def with_quiet_start(cap, seconds):
    """The pcap file `cap` with one packet of no game traffic (a frame of zeros) `seconds` before its first
    one, so that a paced replay of it publishes its first event that long after it starts."""
    import struct
    data = open(cap, "rb").read()
    order = "<" if struct.unpack("<I", data[:4])[0] in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    ts_sec, ts_frac = struct.unpack(order + "II", data[24:32])
    frame = b"\x00" * 14
    quiet = cap.replace(".pcap", "-quiet.pcap")
    with open(quiet, "wb") as f:
        f.write(data[:24] + struct.pack(order + "IIII", ts_sec - seconds, ts_frac, len(frame), len(frame)) + frame +
                data[24:])
    return quiet


def test_paced_two_clients(e):
    quiet_start = 5
    # A minute of traffic, ended by the stop request well before its end: the test's own steps (two
    # clients started, their lines read) may take seconds on a loaded machine while the replay keeps its pace.
    cap = with_quiet_start(make_capture(e, "paced", 3, 60, "pcap"), quiet_start)
    name = e.pipe_name()
    col = e.spawn(e.a.collector, "--replay", cap, "--ritmo-real", "--pipe", name)
    spawned = time.time()
    a = e.spawn_probe("listen", name, "30")
    wait_for_line(a, "hello ", 30)
    # Greeted before the quiet start was over: registered before the first event was published (the
    # replay paces from its own start, after the spawn), so it must get every event.
    a_from_the_start = time.time() - spawned < quiet_start
    wait_for_line(a, "event ", 30)
    first = probe_lines(a)
    check(first[:2] == ["connected", "hello 0.1.0 replay %s" % os.path.basename(e.a.table).split(".")[0]],
          "paced: first client greeted: %r" % first[:3])
    # The second client comes once the profile has been published, so that it gets it from the retained
    # state; the stop comes once the replay has gone two seconds of capture time past its arrival (what
    # the first client had seen when it arrived), so that both get live events after it.
    wait_for_line(a, "event self_profile", 60)
    b = e.spawn_probe("listen", name, "30")
    wait_for_line(b, "connected", 60)
    seen = event_times(probe_lines(a))
    arrived = max(seen) if seen else 0.0
    check(wait_until(lambda: event_times(probe_lines(a))[-1] >= arrived + 2.0, 60), "paced: the replay goes on")
    stop = e.spawn(e.a.pipe_probe, "stop", name)
    stop_out = read_lines(stop, 30)
    check(stop_out == ["sent"], "paced: stop sent %r" % stop_out)
    out, err = finish(col)
    out = out.decode("utf-8", "replace")
    check(col.returncode == 0, "paced: exit 0 (%s)" % err.decode("utf-8", "replace"))
    lines, stats, events, cpu = totals(out)
    check("coletor: parada pedida pelo app" in lines, "paced: stop line %r" % lines)
    if not e.runner:
        check(served_files(e, name) == [], "paced: sockets and locks removed after the stop %r" % served_files(e, name))
    check(lines[-3:] == stats + events + cpu and len(stats) == 1, "paced: totals after the stop line")
    a_lines = probe_end(a, 30)
    b_lines = probe_end(b, 30)
    check(a_lines[-1:] == ["eof"], "paced: first client sees the end %r" % a_lines[-3:])
    check(b_lines[-1:] == ["eof"], "paced: late client sees the end %r" % b_lines[-3:])
    check(any(l.startswith("capturing replay ") for l in a_lines[:4]), "paced: first client told the replay runs")
    # The late client: greeting, then the retained state (capture state first), then live events.
    check(b_lines[:2] == a_lines[:2], "paced: late client greeted %r" % b_lines[:3])
    check(len(b_lines) > 2 and b_lines[2].startswith("capturing replay "), "paced: late client gets the capture state")
    check(any(l.startswith("event self_profile") for l in b_lines), "paced: late client gets the retained profile")
    a_events = [l for l in a_lines if l.startswith("event ")]
    b_events = [l for l in b_lines if l.startswith("event ")]
    check(len(b_events) > 3, "paced: late client gets events")
    # Nothing published is lost at the end: the first client got every event the totals count.
    if events and a_from_the_start:
        check(len(a_events) == event_total(events[0]),
              "paced: first client got all %d events (got %d)" % (event_total(events[0]), len(a_events)))
    elif events:
        print("note: the first client was greeted only after the quiet start; its event count is not checked")
    check(a_events[-1] == b_events[-1] if a_events and b_events else False,
          "paced: both clients end on the same event %r %r" % (a_events[-2:], b_events[-2:]))


def test_name_taken(e):
    cap = make_capture(e, "long", 4, 60)
    name = e.pipe_name()
    first = e.spawn(e.a.collector, "--replay", cap, "--ritmo-real", "--pipe", name)
    a = e.spawn_probe("listen", name, "30")
    wait_for_line(a, "hello", 30)
    # An unpaced replay opens no pipe and so is not refused.
    rc0, _, err0 = e.collector("--replay", e.a.sample, "--pipe", name)
    check(rc0 == 0, "name taken: an unpaced replay beside it runs (%s)" % err0)
    rc, out, err = e.collector("--replay", cap, "--ritmo-real", "--pipe", name)
    check(rc == 1, "name taken: second collector exits 1 (got %d)" % rc)
    err_lines = [l.rstrip("\r") for l in err.splitlines()]
    check(err_lines[-1:] == ["coletor: o pipe '%s' já existe (outro processo o criou antes do coletor)" % name],
          "name taken: error line %r" % err_lines[-1:])
    _, stats, events, cpu = totals(out)
    check(len(stats) == 1 and stats[0].startswith("coletor: pacotes 0 |"), "name taken: zero totals printed")
    if not e.runner:
        # The refused collector leaves the first one's sockets and locks alone.
        short = name.split("\\")[-1]
        want = sorted([short, short + ".lock", short + "-ctl", short + "-ctl.lock"])
        check(served_files(e, name) == want, "name taken: the first collector's files stay %r" % served_files(e, name))
    stop = e.spawn(e.a.pipe_probe, "stop", name)
    read_lines(stop, 30)
    _, first_err = first.communicate(timeout=60)
    check(first.returncode == 0, "name taken: first collector ends normally (exit %s; %r)"
          % (first.returncode, first_err.decode("utf-8", "replace")[-400:]))
    probe_end(a, 30)


def test_untrusted_times(e):
    """A paced replay of packets whose times are absurd (10^19 s) ends without waiting for them."""
    import struct

    def block(btype, body):
        body += b"\x00" * (-len(body) % 4)
        n = len(body) + 12
        return struct.pack("<II", btype, n) + body + struct.pack("<I", n)

    shb = block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1))
    # Interface in whole seconds (if_tsresol 0), so that a 64-bit stamp reaches 10^19 s.
    idb = block(1, struct.pack("<HHI", 1, 0, 65535) + struct.pack("<HHB3x", 9, 1, 0) + struct.pack("<HH", 0, 0))
    frame = b"\x00" * 14
    epbs = b"".join(block(6, struct.pack("<IIIII", 0, ts >> 32, ts & 0xFFFFFFFF, len(frame), len(frame)) + frame)
                    for ts in (1, 10**19, 0, 10**19 + 5))
    cap = e.path("times.pcapng")
    with open(cap, "wb") as f:
        f.write(shb + idb + epbs)
    name = e.pipe_name()
    t0 = time.time()
    rc, out, err = e.collector("--replay", cap, "--ritmo-real", "--pipe", name, timeout=60)
    check(rc == 0, "far times: exit 0 (%s)" % err)
    _, stats, _, _ = totals(out)
    check(len(stats) == 1 and stats[0].startswith("coletor: pacotes 0 |") and stats[0].endswith("reconhecido 4"),
          "far times: all packets read %r" % stats)
    check(time.time() - t0 < 30, "far times: no endless wait")
    if not e.runner:
        check(served_files(e, name) == [], "far times: sockets and locks removed at the end %r" % served_files(e, name))


def test_live_without_game(e):
    """Live, with no game running: clients see it waiting; a stop request or --segundos ends the run."""
    name = e.pipe_name()
    col = e.spawn(e.a.collector, "--pipe", name, "--segundos", "120")
    a = e.spawn_probe("listen", name, "30")
    wait_for_line(a, "waiting", 30)
    stop = e.spawn(e.a.pipe_probe, "stop", name)
    check(read_lines(stop, 30) == ["sent"], "live: stop sent")
    out, err = finish(col)
    check(col.returncode == 0, "live: exit 0 after the stop (%s)" % err.decode("utf-8", "replace"))
    if not e.runner:
        check(served_files(e, name) == [], "live: sockets and locks removed after the stop %r" % served_files(e, name))
    lines, stats, events, cpu = totals(out.decode("utf-8", "replace"))
    check(lines[-3:] == stats + events + cpu and len(stats) == 1 and stats[0].startswith("coletor: pacotes 0 |"),
          "live: zero totals at the end %r" % lines[-3:])
    a_lines = probe_end(a, 30)
    check(a_lines[:3] == ["connected", "hello 0.1.0 pktmon-etw %s" % os.path.basename(e.a.table).split(".")[0],
                          "waiting"], "live: greeting and waiting state %r" % a_lines[:3])
    check(a_lines[-1:] == ["eof"], "live: the client sees the end %r" % a_lines[-3:])

    t0 = time.time()
    rc, out, err = e.collector("--pipe", e.pipe_name(), "--segundos", "2", timeout=60)
    check(rc == 0, "live --segundos: exit 0 (%s)" % err)
    _, stats, _, cpu = totals(out)
    check(len(stats) == 1 and len(cpu) == 1, "live --segundos: totals printed")
    check(time.time() - t0 >= 2, "live --segundos: ran its two seconds")


def event_times(lines):
    return [float(l.split()[2]) for l in lines if l.startswith("event ") and len(l.split()) >= 3]


def wait_until(cond, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if cond():
            return True
        time.sleep(0.02)
    return cond()


def dump_recording(e, path):
    p = subprocess.run([e.a.recording_dump, path], capture_output=True, timeout=60)
    return [l for l in p.stdout.decode("utf-8", "replace").splitlines()]


def served_files(e, name):
    """The socket folder's files that belong to the pipe `name` (sockets and locks)."""
    folder = os.path.join(e.env["XDG_RUNTIME_DIR"], "korvanix")
    short = name.split("\\")[-1]
    return sorted(f for f in os.listdir(folder) if f.startswith(short)) if os.path.isdir(folder) else []


def test_kill_keeps_the_recording(e):
    """kill -9 during a paced replay with --gravar: the recording replays all but about the last second."""
    if e.runner or not e.a.recording_dump:
        return
    cap = make_capture(e, "kill", 5, 40)
    rec_dir = e.path("killed")
    name = e.pipe_name()
    col = e.spawn(e.a.collector, "--replay", cap, "--ritmo-real", "--pipe", name, "--gravar", rec_dir)
    a = e.spawn_probe("listen", name, "120")
    # Let the replay publish three seconds of capture time.
    check(wait_until(lambda: len(event_times(probe_lines(a))) > 1 and
                     event_times(probe_lines(a))[-1] - event_times(probe_lines(a))[0] >= 3.0, 60),
          "kill: the replay publishes events")
    col.send_signal(signal.SIGKILL)
    col.communicate()
    published = event_times(probe_end(a, 30))
    files = glob.glob(os.path.join(rec_dir, "sessao-*.v2rec"))
    if not check(len(files) == 1 and published, "kill: one recording %r" % files):
        return
    dump = dump_recording(e, files[0])
    check(dump[-1:] == ["end"], "kill: the recording replays cleanly %r" % dump[-2:])
    packets = [float(l.split()[1]) for l in dump if l.startswith("packet ")]
    check(bool(packets), "kill: packets recorded")
    if packets:
        # Everything published more than about a second before the kill was flushed.
        check(max(packets) >= max(published) - 1.5,
              "kill: recording ends at %.3f, published up to %.3f" % (max(packets), max(published)))


def test_signals_end_runs_in_order(e):
    """SIGTERM, SIGHUP and SIGQUIT end a paced replay and a live run with the recording finished and the
    totals printed; SIGINT leaves a replay running; no socket or lock file is left behind."""
    if e.runner or not e.a.recording_dump:
        return
    cap = make_capture(e, "signals", 6, 40)
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        what = "replay %s" % sig.name
        rec_dir = e.path("sig-%s" % sig.name)
        name = e.pipe_name()
        col = e.spawn(e.a.collector, "--replay", cap, "--ritmo-real", "--pipe", name, "--gravar", rec_dir)
        a = e.spawn_probe("listen", name, "120")
        check(wait_until(lambda: len(event_times(probe_lines(a))) >= 5, 60), what + ": events published")
        if sig == signal.SIGTERM:
            # Ctrl+C does not end a replay: events keep coming after it.
            col.send_signal(signal.SIGINT)
            seen = len(event_times(probe_lines(a)))
            check(wait_until(lambda: len(event_times(probe_lines(a))) >= seen + 5, 60) and col.poll() is None,
                  what + ": SIGINT leaves the replay running")
        t0 = time.time()
        col.send_signal(sig)
        out, err = finish(col)
        out = out.decode("utf-8", "replace")
        check(col.returncode == 0, what + ": exit 0 (got %s: %s)" % (col.returncode, err.decode("utf-8", "replace")))
        check(time.time() - t0 < 4.5, what + ": ends before the system would end it")
        lines, stats, events, cpu = totals(out)
        check("coletor: encerramento pedido pelo sistema" in lines, what + ": says why it ended")
        check(lines[-3:] == stats + events + cpu and len(stats) == 1, what + ": totals at the end %r" % lines[-4:])
        probe_end(a, 30)
        files = glob.glob(os.path.join(rec_dir, "sessao-*.v2rec"))
        if check(len(files) == 1, what + ": one recording"):
            dump = dump_recording(e, files[0])
            recorded = sum(1 for l in dump if l.startswith("packet "))
            counted = int(stats[0].split()[2]) if stats else -1
            check(dump[-1:] == ["end"] and recorded == counted,
                  what + ": recording finished with every packet (%d recorded, %d counted)" % (recorded, counted))
        check(served_files(e, name) == [], what + ": sockets removed %r" % served_files(e, name))

    # Live capture without the game.
    name = e.pipe_name()
    rec_dir = e.path("sig-live")
    col = e.spawn(e.a.collector, "--pipe", name, "--gravar", rec_dir)
    a = e.spawn_probe("listen", name, "60")
    wait_for_line(a, "waiting", 30)
    col.send_signal(signal.SIGTERM)
    out, err = finish(col)
    check(col.returncode == 0, "live SIGTERM: exit 0 (%s)" % err.decode("utf-8", "replace"))
    lines, stats, events, cpu = totals(out.decode("utf-8", "replace"))
    check(lines[-3:] == stats + events + cpu and len(stats) == 1, "live SIGTERM: totals at the end %r" % lines[-3:])
    files = glob.glob(os.path.join(rec_dir, "sessao-*.v2rec"))
    check(len(files) == 1 and dump_recording(e, files[0])[-1:] == ["end"], "live SIGTERM: recording finished")
    check(served_files(e, name) == [], "live SIGTERM: sockets removed %r" % served_files(e, name))
    probe_end(a, 30)


def connect_socket(path, timeout):
    """A Unix stream socket connected to path, retried until the collector serves it."""
    deadline = time.time() + timeout
    while True:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(path)
            return s
        except OSError:
            s.close()
            if time.time() > deadline:
                raise
            time.sleep(0.02)


def wait_readable(socks, timeout, until_end=False):
    """Waits until every socket has had bytes to read (until_end: has read its end); how many have not."""
    left = set(socks)
    deadline = time.time() + timeout
    while left and time.time() < deadline:
        ready, _, _ = select.select(list(left), [], [], 0.5)
        for s in ready:
            try:
                data = s.recv(65536)
            except OSError:
                data = b""
            if not until_end or not data:
                left.discard(s)
    return len(left)


def test_stop_with_every_connection_held(e):
    """A live run with 64 event clients and 15 idle control connections held ends in order on SIGTERM and on a
    stop request sent on the sixteenth control connection: exit 0, totals last, every client sees the end."""
    if e.runner:
        return
    for how in ("SIGTERM", "stop"):
        name = e.pipe_name()
        col = e.spawn(e.a.collector, "--pipe", name, "--segundos", "600")
        path = os.path.join(e.env["XDG_RUNTIME_DIR"], "korvanix", name.split("\\")[-1])
        events = [connect_socket(path, 60) for _ in range(64)]
        check(wait_readable(events, 60) == 0, how + ": all 64 event clients greeted")
        control = [connect_socket(path + "-ctl", 60) for _ in range(15)]
        if how == "SIGTERM":
            # A sixteenth, then a seventeenth that is refused (closed at once): connections are accepted in
            # order, so the first sixteen are held; the sixteenth goes again.
            sixteenth = connect_socket(path + "-ctl", 60)
            refused = connect_socket(path + "-ctl", 60)
            check(wait_readable([refused], 60, until_end=True) == 0, how + ": the seventeenth is refused")
            refused.close()
            sixteenth.close()
            col.send_signal(signal.SIGTERM)
        else:
            stop = e.spawn(e.a.pipe_probe, "stop", name)
            check(read_lines(stop, 60) == ["sent"], how + ": stop sent")
        out, err = finish(col)
        check(col.returncode == 0, "%s: exit 0 with every connection held (%r, %s)" %
              (how, col.returncode, err.decode("utf-8", "replace")))
        lines, stats, events_line, cpu = totals(out.decode("utf-8", "replace"))
        check(lines[-3:] == stats + events_line + cpu and len(stats) == 1, how + ": totals at the end %r" % lines[-3:])
        check(wait_readable(events, 60, until_end=True) == 0, how + ": every event client sees the end")
        check(served_files(e, name) == [], how + ": sockets removed %r" % served_files(e, name))
        for s in events + control:
            s.close()


def main():
    ap = argparse.ArgumentParser()
    for n in ("collector", "traffic_gen", "pipe_probe", "table", "sample", "expected"):
        ap.add_argument(n)
    ap.add_argument("--runner", default="")
    ap.add_argument("--only", default="")
    ap.add_argument("--make-sample", action="store_true")
    ap.add_argument("--recording-dump", default="")
    a = ap.parse_args()
    # Ended from outside (a time-out, Ctrl+C): what the tests started ends and their folder goes.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    e = Env(a)
    try:
        return run_tests(e, a)
    finally:
        e.close()


def run_tests(e, a):
    if a.make_sample:
        os.makedirs(os.path.dirname(os.path.abspath(a.sample)), exist_ok=True)
        subprocess.run(e.cmd(a.traffic_gen, "--table", a.table, "--seed", "1", "--seconds", "240", "--out", a.sample,
                             "--expected", a.expected), env=e.env, check=True, capture_output=True)
    tests = [test_command_line, test_unpaced_sample, test_recording, test_recording_folder_link,
             test_paced_two_clients, test_name_taken,
             test_untrusted_times, test_live_without_game, test_kill_keeps_the_recording,
             test_signals_end_runs_in_order, test_stop_with_every_connection_held]
    only = set(filter(None, a.only.split(",")))
    passed = failed = 0
    for t in tests:
        if only and t.__name__ not in only:
            continue
        print("== " + t.__name__, flush=True)
        before = len(failures)
        t(e)
        ok = len(failures) == before
        passed += ok
        failed += not ok
        print("%s %s" % ("ok" if ok else "FAILED", t.__name__), flush=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
