"""A virtual X display of a test's or benchmark's own: Xvfb on the first free
display number (it says which through -displayfd), with GLX, and optionally
the xcompmgr compositor."""
import os
import select
import subprocess


def start_xvfb(log, size="1280x1024x24"):
    """Starts Xvfb; returns the process and the display's name (":N"), or
    raises RuntimeError when it does not come up within a minute."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size, "-nolisten", "tcp",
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
    return subprocess.Popen(["xcompmgr"], env=env, stdout=log, stderr=log)


def stop(*procs):
    for p in procs:
        if p.poll() is None:
            p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
