"""A test that cannot run because a program it needs is not installed."""
import os
import sys

SKIPPED = 77


def in_ci():
    return os.environ.get("CI") == "true"


def missing_program(what):
    """The exit code for it: 77 (skipped) on a developer's machine; in CI
    (CI=true), where scripts/setup.sh installed every program the tests
    start, a failure."""
    if in_ci():
        print("FAIL: %s is not installed (CI installs every program the tests start: scripts/packages.txt)" % what,
              file=sys.stderr)
        return 1
    print("skipped: %s is not installed" % what, file=sys.stderr)
    return SKIPPED
