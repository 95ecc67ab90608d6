#!/usr/bin/env python3
"""check-tools.py on a fixture tree whose calls are known: exactly the programs
that are missing or come from packages the fixture's list leaves out are
reported, each with the file that starts it and what to do; the shell, Python,
JavaScript, C++ and CMake words that only look like programs are not. And the
listed packages' versions against what the archives offer (a stand-in
apt-cache)."""
import os
import runpy
import subprocess
import sys
import types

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
    env = dict(os.environ, PATH=os.path.join(HERE, "fakebin") + ":/usr/sbin:/usr/bin:/sbin:/bin", CI="true")
    for what, offer, reported in ARCHIVES:
        env["KX_FAKE_OFFER"] = offer
        r = subprocess.run([sys.executable, CHECK, "--root", FIXTURE], capture_output=True, text=True, timeout=300,
                           env=env)
        hits = [l for l in r.stderr.splitlines() if l.startswith("check-tools: the package python3 is installed")]
        ok = len(hits) == 1 and ("no configured archive offers (%s)" % offer) in hits[0] if reported else not hits
        if not ok:
            failures.append("archives offering %s: %r" % (what, hits))


def load_checker():
    return types.SimpleNamespace(**runpy.run_path(CHECK, run_name="check_tools"))


def dpkg_row(name, version, provides=""):
    return "\t".join([name, "install ok installed", version, "no", "optional", provides, "", "libc6"])


def policy_block(name, installed, offers):
    rows = ["%s:" % name, "  Installed: %s" % (installed or "(none)"), "  Candidate: %s" % installed,
            "  Version table:"]
    if installed:
        rows += [" *** %s 100" % installed, "        100 /var/lib/dpkg/status"]
    for o in offers:
        rows += ["     %s 500" % o, "        500 http://deb.debian.org/debian bookworm/main amd64 Packages"]
    return "\n".join(rows)


NODE_ELSEWHERE = "20.20.2-1nodesource1+repack1"
NODE_DEBIAN = ["18.20.4+dfsg-1~deb12u2", "18.20.4+dfsg-1~deb12u3"]

# name, listed packages, installed rows, what the archives offer, CI?,
# then: replacement arguments, fault and warning sentences (each by the package
# it names), what is missing now and once the replacements are in
PLANS = [
    ("a foreign Node.js providing npm, in CI", ["nodejs", "npm"],
     [dpkg_row("nodejs", NODE_ELSEWHERE, "nodejs-dev, nodejs-doc, nodejs-legacy, npm")],
     {"nodejs": NODE_DEBIAN, "npm": ["9.2.0~ds1-1"]}, True,
     ["nodejs=18.20.4+dfsg-1~deb12u3"], ["nodejs"], [], [], ["npm"]),
    ("the same outside CI: a warning, nothing replaced by setup", ["nodejs", "npm"],
     [dpkg_row("nodejs", NODE_ELSEWHERE, "nodejs-dev, npm")],
     {"nodejs": NODE_DEBIAN}, False,
     ["nodejs=18.20.4+dfsg-1~deb12u3"], [], ["nodejs"], [], ["npm"]),
    ("Debian's Node.js and npm", ["nodejs", "npm"],
     [dpkg_row("nodejs", NODE_DEBIAN[1]), dpkg_row("npm", "9.2.0~ds1-1")],
     {"nodejs": NODE_DEBIAN, "npm": ["9.2.0~ds1-1"]}, True,
     [], [], [], [], []),
    ("an older version the archive has since replaced", ["zstd"],
     [dpkg_row("zstd", "1.5.4+dfsg2-5")], {"zstd": ["1.5.4+dfsg2-5+deb12u1"]}, True,
     [], [], [], [], []),
    ("a package no archive offers at all stops set-up", ["kx-own"],
     [dpkg_row("kx-own", "1.0")], {"kx-own": []}, True,
     [], ["kx-own"], [], [], []),
    ("a listed package provided by one that stays", ["awk"],
     [dpkg_row("mawk", "1.3.4", "awk")], {}, True,
     [], [], [], [], []),
    ("a listed package not installed", ["tshark"],
     [dpkg_row("zstd", "1.5.4+dfsg2-5")], {}, False,
     [], ["tshark"], [], ["tshark"], ["tshark"]),
]


def plan_cases(failures):
    ct = load_checker()
    for what, listed, rows, offers, ci, replace, faulted, warned, missing, then_missing in PLANS:
        pkgs = ct.parse_installed("\n".join(rows) + "\n")
        policy = "\n".join(policy_block(p, pkgs[p]["version"] if p in pkgs else None, offers.get(p, ()))
                           for p in listed if p in pkgs or p in offers)
        offered = ct.parse_policy(policy)
        args, setup_faults = ct.replacements(listed, pkgs, offered)
        faults, warnings = ct.archive_faults(listed, pkgs, offered, ci)
        plan = ct.archive_plan(listed, pkgs, offered)

        def named(sentences):
            return sorted(p for p in listed for s in sentences if (" %s " % p) in s)
        got = (args, named(faults), named(warnings), plan["missing"], plan["then_missing"])
        want = (replace, sorted(faulted), sorted(warned), missing, then_missing)
        if got != want:
            failures.append("plan, %s: got %r, expected %r" % (what, got, want))
        if setup_faults != [f for f in faults if "(none)" in f]:
            failures.append("plan, %s: set-up stops on %r" % (what, setup_faults))
    # The sentence tells what to do, with the archive's versions.
    _, warnings = ct.archive_faults(["nodejs"], ct.parse_installed(dpkg_row("nodejs", NODE_ELSEWHERE) + "\n"),
                                    {"nodejs": set(NODE_DEBIAN)}, False)
    want = ("the package nodejs is installed in version %s, which no configured archive offers (%s): install the "
            "archive's version (apt-get install --allow-downgrades nodejs=<version>)."
            % (NODE_ELSEWHERE, ", ".join(NODE_DEBIAN)))
    if warnings != [want]:
        failures.append("the warning reads %r" % warnings)


def main():
    r = subprocess.run([sys.executable, CHECK, "--root", FIXTURE], capture_output=True, text=True, timeout=300,
                       env=dict(os.environ, CI="true"))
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
    plan_cases(failures)
    for f in failures:
        print("FAIL " + f)
    if failures:
        print(r.stderr)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
