"""Ending the processes a test started, and only those, by their ids.

A test becomes a child subreaper: whatever its children start, even in a
session of their own, is handed to the test when its parent ends instead of
to init. end_descendants() then ends every process below the test (found by
walking /proc for parent ids), never one that merely looks alike."""
import ctypes
import os
import signal
import time

PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        e = ctypes.get_errno()
        raise OSError(e, "prctl(PR_SET_CHILD_SUBREAPER): " + os.strerror(e))


def _stat(pid):
    """(parent id, state) of a process, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[1]), fields[0]
    except (OSError, IndexError, ValueError):
        return None


def context_switches(pid):
    """{thread id: context switches so far} of the process's threads (the
    voluntary ones are its wake-ups); empty once it is gone."""
    counts = {}
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return counts
    for tid in tasks:
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                counts[tid] = sum(int(line.split()[1]) for line in f if "ctxt_switches:" in line)
        except OSError:
            pass  # a thread that ended meanwhile
    return counts


def switches_since(before, pid):
    """The context switches of `pid`'s threads since `before` (an earlier
    context_switches of it): threads made since count whole, threads ended
    since are left out."""
    return sum(n - before.get(tid, 0) for tid, n in context_switches(pid).items())


def _table():
    table = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            s = _stat(int(name))
            if s:
                table[int(name)] = s
    return table


def children(pid):
    """The ids of the processes whose parent is `pid`."""
    return sorted(p for p, (ppid, _) in _table().items() if ppid == pid)


def descendants(root=None, keep=()):
    """{id: parent id} of every process below `root` (this process by
    default), leaving out the processes in `keep` and everything below them."""
    root = os.getpid() if root is None else root
    table = _table()
    below = {}
    for pid, (ppid, _) in table.items():
        below.setdefault(ppid, []).append(pid)
    found, todo = {}, [root]
    while todo:
        parent = todo.pop()
        for pid in below.get(parent, ()):
            if pid not in keep and pid not in found:
                found[pid] = parent
                todo.append(pid)
    return found


def _kill(pid, parent, sig):
    """Signals `pid` only while it is still the child of `parent`: through a
    pidfd, checked after opening it, so a reused id is never hit."""
    try:
        fd = os.pidfd_open(pid)
    except (AttributeError, OSError):
        fd = None
    try:
        s = _stat(pid)
        if not s or s[0] != parent:
            return
        if fd is None:
            os.kill(pid, sig)
        else:
            signal.pidfd_send_signal(fd, sig)
    except ProcessLookupError:
        pass
    finally:
        if fd is not None:
            os.close(fd)


def _reap_orphans(keep):
    me = os.getpid()
    for pid, (ppid, state) in _table().items():
        if ppid == me and state == "Z" and pid not in keep:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def end_descendants(keep=(), timeout=30.0):
    """Kills every process below this one except those in `keep` (and
    theirs), reaping the ones handed to this process; returns the ids still
    there after `timeout` seconds (none, normally)."""
    keep = set(keep)
    end = time.monotonic() + timeout
    while True:
        left = {p: pp for p, pp in descendants(keep=keep).items() if (_stat(p) or (0, "Z"))[1] != "Z"}
        for pid, parent in left.items():
            _kill(pid, parent, signal.SIGKILL)
        _reap_orphans(keep)
        if not descendants(keep=keep) or time.monotonic() > end:
            return sorted(descendants(keep=keep))
        time.sleep(0.05)
