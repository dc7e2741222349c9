#!/usr/bin/env python3
"""The operator's log between processes: two processes of the program's log
writing lines at once lose none and interleave only whole lines, also across
a roll-over; under wine, a viewer holding the log with read and write sharing
but not delete sharing keeps the roll-over from happening without the live
log being cut or the previous one deleted, and once it lets go the next line
rolls the log over.

Usage: log_processes.py --writer log_writer_tool[.exe] [--viewer log_viewer_tool.exe] [-- emulator...]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "testing" / "wine"))
from wine_session import start_wine_prefix, windows_path  # noqa: E402

LIMIT = 1024 * 1024
LINE = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[+-]\d\d:\d\d (\S+) (\d+) x*\r\n")
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)


def lines_of(*paths):
    """(tag, number) of every line of the files, and the count of bytes
    that are not whole lines."""
    found, junk = [], 0
    for path in paths:
        if not path.exists():
            continue
        data = path.read_bytes()
        at = 0
        for m in LINE.finditer(data):
            junk += m.start() - at
            at = m.end()
            found.append((m.group(1).decode(), int(m.group(2))))
        junk += len(data) - at
    return found, junk


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--writer", required=True)
    parser.add_argument("--viewer")
    parser.add_argument("emulator", nargs="*")
    args = parser.parse_args()
    under_wine = args.writer.lower().endswith(".exe")
    shown = windows_path if under_wine else str
    work = Path(tempfile.mkdtemp(prefix="vellamont-log."))
    env = dict(os.environ)
    # The writers and the viewer must meet in one wine server: the prefix of
    # this test (tools/wine-run under a test run), the caller's, or one made
    # here for the whole script.
    own_prefix = under_wine and not env.get("VELLAMONT_WINE_PREFIXES") and not env.get("WINEPREFIX")
    if own_prefix:
        env.update(WINEPREFIX=str(work / "prefix"), WINEDEBUG="-all")
        start_wine_prefix(env)

    def writer(folder, tag, count, size):
        return subprocess.Popen(args.emulator + [args.writer, shown(folder), tag, str(count), str(size)], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def finish(process, what):
        out, _ = process.communicate(timeout=300)
        check(process.returncode == 0 and b"wrote" in out, what + " ended (" + out.decode(errors="replace")[-200:] + ")")

    try:
        # Two processes at once, 4000 lines of 200 bytes each: 1.6 MB, so one
        # roll-over falls while both write.
        together = work / "together"
        a = writer(together, "A", 4000, 200)
        b = writer(together, "B", 4000, 200)
        finish(a, "writer A")
        finish(b, "writer B")
        log, previous = together / "Vellamont.log", together / "Vellamont.1.log"
        found, junk = lines_of(previous, log)
        check(junk == 0, "only whole lines in both logs (%d stray bytes)" % junk)
        for tag in ("A", "B"):
            numbers = sorted(n for t, n in found if t == tag)
            check(numbers == list(range(1, 4001)), "all 4000 lines of %s, each once (%d found)" % (tag, len(numbers)))
        check(previous.exists() and log.exists(), "the log rolled over once while both wrote")
        # The other writer's line already on its way when the log moved lands
        # at the end of the previous log: one line each past the limit at most.
        sizes = [p.stat().st_size for p in (previous, log) if p.exists()]
        check(all(size <= LIMIT + 200 for size in sizes), "neither log more than a line past the limit (%s)" % sizes)
        ordered = [n for t, n in found if t == "A"]
        check(ordered == sorted(ordered), "each process's lines in its own order")

        if under_wine and args.viewer:
            held = work / "held"
            held.mkdir()
            log, previous = held / "Vellamont.log", held / "Vellamont.1.log"
            previous.write_bytes(b"the previous generation\r\n")
            finish(writer(held, "F", 5242, 200), "filling the log to just under the limit")
            size = log.stat().st_size
            check(LIMIT - 200 < size <= LIMIT, "the log stands just under the limit (%d bytes)" % size)
            stop = work / "stop"
            viewer = subprocess.Popen(args.emulator + [args.viewer, windows_path(stop), windows_path(log)], env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            try:
                line = viewer.stdout.readline().decode(errors="replace").strip()
                check(line == "held", "the viewer holds the log (%s)" % line)
                finish(writer(held, "V", 20, 200), "writing while the viewer holds the log")
                check(previous.read_bytes() == b"the previous generation\r\n",
                      "the previous log is neither deleted nor replaced while the move is refused")
                check(log.stat().st_size == size + 20 * 200, "the live log kept every line, nothing cut (%d bytes)"
                      % log.stat().st_size)
            finally:
                stop.write_bytes(b"")
                viewer.wait(timeout=60)
            finish(writer(held, "R", 1, 200), "writing after the viewer let go")
            found, junk = lines_of(previous)
            check(previous.stat().st_size == size + 20 * 200 and junk == 0 and
                  [n for t, n in found if t == "V"] == list(range(1, 21)),
                  "the next line moved the whole log to Vellamont.1.log")
            check(log.stat().st_size == 200 and lines_of(log)[0] == [("R", 1)], "and began a new one with itself")
    finally:
        if own_prefix:
            subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    print("log_processes: %s" % ("FAIL" if failures else "all passed"), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
