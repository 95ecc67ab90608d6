"""Waiting for a condition in the end-to-end scripts."""
import time


def wait_for_value(get, timeout=30, every=0.05):
    """The first true value `get` gives within `timeout` seconds (asked every
    `every` seconds), else its last."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = get()
        if v:
            return v
        time.sleep(every)
    return get()
