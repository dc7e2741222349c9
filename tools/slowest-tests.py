#!/usr/bin/env python3
"""Prints the slowest tests of the last ctest run of each build folder given,
as a table: seconds, suite (the build folder's name) and test.

Usage: slowest-tests.py COUNT BUILD_DIR...
"""
import re
import sys
from pathlib import Path

TESTING = re.compile(r"^\d+/\d+ Testing: (\S+)$")
TIME = re.compile(r"^Test time =\s*([0-9.]+) sec$")


def last_times(build_dir):
    """(seconds, test) of each test in the folder's last ctest log."""
    log = Path(build_dir) / "Testing" / "Temporary" / "LastTest.log"
    if not log.exists():
        return []
    times = []
    name = None
    for line in log.read_text(errors="replace").splitlines():
        match = TESTING.match(line)
        if match:
            name = match.group(1)
            continue
        match = TIME.match(line)
        if match and name:
            times.append((float(match.group(1)), name))
            name = None
    return times


def main():
    count = int(sys.argv[1])
    rows = []
    for build_dir in sys.argv[2:]:
        suite = Path(build_dir).name
        rows += [(seconds, suite, name) for seconds, name in last_times(build_dir)]
    if not rows:
        return 0
    rows.sort(reverse=True)
    print("slowest %d tests of the last run:" % min(count, len(rows)))
    print("%8s  %-8s  %s" % ("seconds", "suite", "test"))
    for seconds, suite, name in rows[:count]:
        print("%8.1f  %-8s  %s" % (seconds, suite, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
