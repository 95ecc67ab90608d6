"""A virtual X display of a test's or benchmark's own: Xvfb on the first free
display number (it says which through -displayfd), with GLX, and optionally
the xcompmgr compositor; and the processes a script starts, ended on every
way out of it (a failure, an exception, SIGTERM, SIGINT, SIGHUP)."""
import os
import select
import signal
import subprocess
import sys

_started = []


def popen(args, **kw):
    """subprocess.Popen, remembered: end_started() ends it if it still runs."""
    p = subprocess.Popen(args, **kw)
    _started.append(p)
    return p


def end_started():
    """Ends every process started with popen() that still runs, newest
    first: asked first (a test script then ends its own), killed after 15 s."""
    while _started:
        stop(_started.pop())


_END_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def _end_on_signal(n, _frame):
    # Once: a second signal must not cut the clean-up short.
    for sig in _END_SIGNALS:
        signal.signal(sig, signal.SIG_IGN)
    sys.exit(128 + n)


def exit_on_signals():
    """SIGTERM, SIGINT and SIGHUP end the script by an exception, so that its
    clean-up (the finally blocks, end_started) runs; further ones are
    ignored while it does."""
    for sig in _END_SIGNALS:
        signal.signal(sig, _end_on_signal)


def start_xvfb(log, size="1280x1024x24"):
    """Starts Xvfb; returns the process and the display's name (":N"), or
    raises RuntimeError when it does not come up within a minute."""
    r, w = os.pipe()
    xvfb = popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size, "-nolisten", "tcp",
                             "+extension", "GLX", "+extension", "Composite", "-noreset"],
                            pass_fds=(w,), stdout=log, stderr=log)
    os.close(w)
    data = b""
    try:
        while b"\n" not in data and select.select([r], [], [], 60)[0]:
            chunk = os.read(r, 64)
            if not chunk:
                break
            data += chunk
    finally:
        os.close(r)
    if b"\n" not in data:
        xvfb.kill()
        xvfb.wait()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + data.split(b"\n")[0].decode()


def start_compositor(env, log):
    return popen(["xcompmgr"], env=env, stdout=log, stderr=log)


def stop(*procs, timeout=15):
    for p in procs:
        if p.poll() is None:
            p.terminate()
        try:
            p.wait(timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
