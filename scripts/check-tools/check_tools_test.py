#!/usr/bin/env python3
"""check-tools.py on a fixture tree whose calls are known: exactly the programs
that are missing or come from packages the fixture's list leaves out are
reported, each with the file that starts it and what to do; the shell, Python,
JavaScript, C++ and CMake words that only look like programs are not. And the
listed packages' versions against what the archives offer (a stand-in
apt-cache)."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "check-tools.py")
FIXTURE = os.path.join(HERE, "fixture")

# program, the file and line that start it, what the sentence must say
EXPECTED = [
    ("kx-fixture-absent", "e2e/uses.py:5", "is not installed"),
    ("xdotool", "e2e/uses.py:6", "add xdotool to scripts/packages.txt"),
    ("tshark", "e2e/run.sh:21", "add tshark to scripts/packages.txt"),
    ("kx-fixture-absent-too", "e2e/run.sh:22", "is not installed"),
    ("kx-fixture-absent-js", "e2e/spawn.mjs:3", "is not installed"),
    ("/usr/bin/chromium", "e2e/spawn.mjs:4", "add chromium to scripts/packages.txt"),
    ("xcompmgr", "tests/needs_linux_test.cpp:5", "add xcompmgr to scripts/packages.txt"),
]


# what the archives offer of python3, whether the installed version is reported
ARCHIVES = [
    ("an older version only (the installed one came from elsewhere)", "0.1", True),
    ("a newer version only (the installed one was replaced since)", "99:1", False),
]


def archive_cases(failures):
    env = dict(os.environ, PATH=os.path.join(HERE, "fakebin") + ":/usr/sbin:/usr/bin:/sbin:/bin")
    for what, offer, reported in ARCHIVES:
        env["KX_FAKE_OFFER"] = offer
        r = subprocess.run([sys.executable, CHECK, "--root", FIXTURE], capture_output=True, text=True, timeout=300,
                           env=env)
        hits = [l for l in r.stderr.splitlines() if l.startswith("check-tools: the package python3 is installed")]
        ok = len(hits) == 1 and ("no configured archive offers (%s)" % offer) in hits[0] if reported else not hits
        if not ok:
            failures.append("archives offering %s: %r" % (what, hits))


def main():
    r = subprocess.run([sys.executable, CHECK, "--root", FIXTURE], capture_output=True, text=True, timeout=300)
    lines = [l[len("check-tools: "):] for l in r.stderr.splitlines() if l.startswith("check-tools: ")]
    failures = []
    if r.returncode != 1:
        failures.append("exit code %d, expected 1" % r.returncode)
    for program, where, says in EXPECTED:
        hits = [l for l in lines if l.startswith("%s, started by %s, " % (program, where))]
        if len(hits) != 1 or says not in hits[0]:
            failures.append("%s (%s): expected one sentence saying %r, got %r" % (program, where, says, hits))
    extra = [l for l in lines if not any(l.startswith("%s, started by %s, " % (p, w)) for p, w, _ in EXPECTED)]
    if extra:
        failures.append("reported besides: %r" % extra)
    archive_cases(failures)
    for f in failures:
        print("FAIL " + f)
    if failures:
        print(r.stderr)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
