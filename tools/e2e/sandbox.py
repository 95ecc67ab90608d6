"""A test's sandbox: a folder of its own and the environment its programs run
in, their data folders (APPDATA, LOCALAPPDATA) and socket folder
(XDG_RUNTIME_DIR, owner-only) inside it; the processes it started, ended
when it closes; and the JSON files those programs write, read back."""
import json
import os
import shlex
import shutil
import tempfile


def data_env(base, environ=None):
    """A copy of `environ` (this process's environment when not given) whose
    data and socket folders lie under `base`; the socket folder is made."""
    env = dict(os.environ if environ is None else environ)
    env["APPDATA"] = os.path.join(base, "roaming")
    env["LOCALAPPDATA"] = os.path.join(base, "local")
    env["XDG_RUNTIME_DIR"] = os.path.join(base, "run")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    return env


class Env:
    """The sandbox of one test script. `a` holds the script's arguments: its
    `runner`, when set, runs the programs (scripts/wine-run.sh for the
    Windows build). `end(p)` ends a process of the script's that still runs
    when the sandbox closes. The folder is `tmp` when given (the caller then
    removes it), else a new one named after `prefix`; `environ` is the
    environment the programs' own is made from (this process's by default)."""

    def __init__(self, a, end, prefix="kx-e2e-", tmp=None, environ=None):
        self.a = a
        self.runner = shlex.split(getattr(a, "runner", None) or "")
        self.tmp = tmp if tmp is not None else tempfile.mkdtemp(prefix=prefix)
        self.env = data_env(self.tmp, environ)
        self.counter = 0
        self.procs = []
        self._end = end

    def track(self, p):
        """A process of the script's, ended by close() if it still runs then."""
        self.procs.append(p)
        return p

    def close(self):
        """Ends what the checks left running and removes the folder."""
        for p in self.procs:
            if p.poll() is None:
                self._end(p)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def cmd(self, prog, *args):
        return self.runner + [prog] + list(args)

    def fresh(self, environ=None):
        """A folder of its own for one run inside the sandbox, and an
        environment (from `environ`, the sandbox's by default) with its data
        and socket folders there."""
        self.counter += 1
        base = self.path("run%d" % self.counter)
        return base, data_env(base, self.env if environ is None else environ)


def read_json(path):
    """The JSON value in file `path`; None when it cannot be read or is not JSON."""
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def write_json(path, value):
    """Writes `value` as JSON into file `path` as the programs keep their own
    data files, the user's alone (0600) whatever the umask: they believe no
    file that others may write."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, 0o600)
    os.fchmod(fd, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        json.dump(value, f)
