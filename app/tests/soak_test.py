#!/usr/bin/env python3
"""Soak test: Vellamont.exe under wine, on its own virtual display, polling the
PHP stand-in service every second for a set time while the service is stopped
and started again several times and manual backups run from the backup dialog.

Before the soak, a short check of broken settings: values of the wrong types
planted with reg.exe; the program must start, show its tray icon and, after
"Exit", have rewritten all thirteen values with their proper types.

During the soak the script samples the wine process of the program: its
threads (/proc/PID/task), its resident memory (VmRSS) and, through
handle_count_tool.exe under the same wine server, its handle count. It
asserts only generous bounds, never timings:
- the glyph is the account's own (12 for "admin") whenever the service is up
  and the red "E" while it is down,
- every manual backup leaves one archive,
- the thread count stays bounded,
- resident memory grows by less than 20 MiB after the warm-up,
- the handle count grows by less than 200 (wine 8 reports 0 for every
  process, so there the process's unix descriptors stand in: wine holds one
  per open file or socket handle; they grow by less than 20).
The figures are printed at the end.

The default duration fits CI (--seconds 120); a longer run:
    soak_test.py --exe Vellamont.exe --seed app_seed_settings.exe \
                 --handles handle_count_tool.exe --source . --minutes 10
Exit status 0 = passed, 1 = failed, 77 = skipped (no wine, X tools or php).
"""
import argparse
import os
import re
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "testing" / "wine"))
import wine_session as wine  # noqa: E402
from wine_session import BACKUP_DIALOG, PhpService, archives  # noqa: E402

OPERATOR_GLYPH = 12  # the stand-in service's day count for "admin"
WARM_UP_SECONDS = 30
RSS_GROWTH_LIMIT_KIB = 20 * 1024
HANDLE_GROWTH_LIMIT = 200
FD_GROWTH_LIMIT = 20
THREAD_LIMIT = 64
# Values of the wrong kinds, one broken value of each kind the loader reads.
WRONG_TYPES = [
    ("prx", "REG_SZ", "ano"),            # a flag as text
    ("usr", "REG_DWORD", "7"),           # a text as an integer
    ("pas", "REG_SZ", "heslo"),          # a protected value as plain text
    ("per", "REG_SZ", "1"),              # the period as text
    ("zob", "REG_DWORD", "1"),           # the marker as an integer
    ("url", "REG_BINARY", "00ff00ff"),   # a text as binary data
    ("bak", "REG_DWORD", "5"),
    ("baz", "REG_SZ", "1"),
]


class Soak:
    def __init__(self, session, args, work):
        self.session = session
        self.args = args
        self.work = work
        self.php = None
        self.port = wine.free_port()
        self.lifetime = int(args.seconds) + 600
        self.samples = []  # (seconds since start, threads, rss KiB, handles, unix fds)

    # --- the stand-in service on one fixed port, so it can come back ---

    def start_service(self):
        self.php = PhpService(port=self.port, stall_seconds=12, lifetime=self.lifetime)
        if not self.php.start():
            raise wine.Failure("the PHP stand-in service did not start")

    def stop_service(self):
        if self.php:
            self.php.stop()
        self.php = None

    # --- the program's wine process ---

    def program_pid(self, process):
        """The Linux process that runs Vellamont.exe."""
        candidates = [process.pid] + [int(p) for p in os.listdir("/proc") if p.isdigit()]
        for pid in candidates:
            try:
                command = Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ")
                environ = Path(f"/proc/{pid}/environ").read_bytes()
            except OSError:
                continue
            if b"Vellamont.exe" in command and b"Exit" not in command and \
                    ("WINEPREFIX=" + self.session.env["WINEPREFIX"]).encode() in environ:
                return pid
        return None

    def handle_count(self):
        if not self.args.handles:
            return None
        result = self.session.wine_run([self.args.handles, "Vellamont.exe"], timeout=60)
        for line in result.stdout.decode(errors="replace").splitlines():
            fields = line.split()
            if len(fields) == 3 and all(f.lstrip("-").isdigit() for f in fields):
                # wine 8 answers GetProcessHandleCount with 0 for every
                # process: no count at all, not an empty table.
                return int(fields[1]) if int(fields[1]) > 0 else None
        return None

    def sample(self, pid, started, with_handles=False):
        try:
            threads = len(os.listdir(f"/proc/{pid}/task"))
            # wine keeps a unix descriptor for each open file and socket
            # handle, so a leak of those shows here even where the handle
            # count is not reported.
            fds = len(os.listdir(f"/proc/{pid}/fd"))
            status = Path(f"/proc/{pid}/status").read_text()
        except OSError:
            raise wine.Failure("the program's process is gone")
        rss = int(re.search(r"VmRSS:\s+(\d+) kB", status).group(1))
        handles = self.handle_count() if with_handles else None
        self.samples.append((time.monotonic() - started, threads, rss, handles, fds))
        return threads, rss, handles, fds

    # --- a manual backup through the tray menu and the backup dialog ---

    def manual_backup(self, place, folder):
        before = len(archives(folder))
        time.sleep(1.1)  # a second of its own for the archive's name
        dialog = self.session.open_backup_dialog(place)
        self.session.xdotool("key", "Return")  # "Vytvořit zálohu" has the focus
        done = wine.wait_for(lambda: len(archives(folder)) > before, 30)
        wine.check(done is not None, f"the manual backup wrote archive {before + 1}")
        self.session.close_dialog(BACKUP_DIALOG, dialog, "the backup dialog")


def set_value(session, name, kind, data):
    result = session.wine_run(["reg", "add", "HKCU\\Software\\Vellamont", "/v", name, "/t", kind, "/d", data, "/f"])
    if result.returncode != 0:
        raise wine.Failure(f"reg add {name} {kind} failed")


def wrong_types(session):
    wine.log("-- values of the wrong types in the registry")
    session.seed(usr="tester", pwd="heslo", url=f"http://127.0.0.1:{wine.free_port()}", per=0, zob=0)
    for name, kind, data in WRONG_TYPES:
        set_value(session, name, kind, data)
    planted = session.registry_values()
    wine.check(all(planted.get(name) == kind for name, kind, _ in WRONG_TYPES), "the wrong types are planted")
    process = session.start_program()
    # The loading stops at prx: every setting keeps its default, so the poll
    # goes to the built-in address, which does not resolve here.
    place = wine.wait_for(lambda: session.tray_glyphs().get(wine.ERROR) or session.tray_glyphs().get(wine.QUERYING),
                          60)
    wine.check(place is not None and process.poll() is None, "the program runs and shows its tray icon")
    wine.exit_running(session, process)
    values = session.registry_values()
    # The loading stopped before "bak": the folder is the default, which is
    # not stored, and the planted value of the wrong type is gone with it.
    expected = {name: kind for name, kind in wine.EXPECTED_VALUES.items() if name != "bak"}
    wine.check(values == expected, f"after Exit every value has its proper type, no \"bak\": {values}")


def soak(session, args, work, soak_run):
    folder = work / "zalohy s mezerami"
    folder.mkdir()
    wine.log(f"-- soak: polls every second for {args.seconds:.0f} s, service stopped and started, manual backups")
    soak_run.start_service()
    session.seed(usr="admin", pwd="heslo", url=f"http://127.0.0.1:{soak_run.port}", per=7, zob=0)
    set_value(session, "bak", "REG_SZ", wine.windows_path(folder))
    set_value(session, "baz", "REG_DWORD", "0")
    session.set_operator("admin")
    process = session.start_program()
    started = time.monotonic()
    place = session.wait_glyph(OPERATOR_GLYPH, 60)
    wine.check(place is not None, f"the operator's glyph ({OPERATOR_GLYPH}) shows")
    pid = wine.wait_for(lambda: soak_run.program_pid(process), 10)
    wine.check(pid is not None, f"found the program's wine process ({pid})")

    end = started + args.seconds
    outages = backups = 0
    baseline = None
    next_event = started + 20
    cycle = 0
    while time.monotonic() < end:
        now = time.monotonic()
        if baseline is None and now - started >= WARM_UP_SECONDS:
            baseline = soak_run.sample(pid, started, with_handles=True)
            wine.log(f"   after warm-up: {baseline[0]} threads, VmRSS {baseline[1]} KiB, handles {baseline[2]}, "
                     f"unix descriptors {baseline[3]}")
        if now >= next_event:
            if cycle % 2 == 0:
                soak_run.stop_service()
                wine.check(session.wait_glyph(wine.ERROR, 20) is not None, "with the service stopped the tray shows E")
                soak_run.sample(pid, started)
                time.sleep(3)
                soak_run.start_service()
                outages += 1
                wine.check(session.wait_glyph(OPERATOR_GLYPH, 20) is not None,
                           f"back to {OPERATOR_GLYPH} once the service is up again (outage {outages})")
            else:
                place = session.wait_glyph(OPERATOR_GLYPH, 20) or place
                soak_run.manual_backup(place, folder)
                backups += 1
            cycle += 1
            next_event = time.monotonic() + 15
        soak_run.sample(pid, started)
        time.sleep(2)

    wine.check(outages >= 1 and backups >= 1, f"{outages} outages and {backups} manual backups ran")
    final = session.wait_glyph(OPERATOR_GLYPH, 20)
    wine.check(final is not None, f"at the end the glyph is {OPERATOR_GLYPH}")
    session.tray_glyphs("soak-end")
    if baseline is None:
        baseline = soak_run.samples[0][1:]
    last = soak_run.sample(pid, started, with_handles=True)
    wine.check(len(archives(folder)) == backups, f"one archive per manual backup ({archives(folder)})")
    threads = [s[1] for s in soak_run.samples]
    after_warm_up = [s[2] for s in soak_run.samples if s[0] >= WARM_UP_SECONDS] or [last[1]]
    wine.log(f"   figures: {len(soak_run.samples)} samples over {soak_run.samples[-1][0]:.0f} s")
    wine.log(f"   threads: min {min(threads)}, max {max(threads)}, last {last[0]}")
    wine.log(f"   VmRSS KiB: after warm-up {baseline[1]}, max {max(after_warm_up)}, last {last[1]}, "
             f"growth {max(after_warm_up) - baseline[1]}")
    series, minute = [], 0
    for when, _, rss, _, _ in soak_run.samples:
        if when >= minute * 60:
            series.append(f"{minute} min {rss}")
            minute += 1
    wine.log("   VmRSS KiB by minute: " + ", ".join(series))
    wine.log(f"   handles: after warm-up {baseline[2]}, last {last[2]}")
    fds = [s[4] for s in soak_run.samples if s[0] >= WARM_UP_SECONDS] or [last[3]]
    wine.log(f"   unix descriptors: after warm-up {baseline[3]}, max {max(fds)}, last {last[3]}")
    wine.check(max(threads) <= THREAD_LIMIT, f"threads stay bounded (at most {max(threads)})")
    wine.check(max(after_warm_up) - baseline[1] < RSS_GROWTH_LIMIT_KIB, "resident memory grows by less than 20 MiB")
    wine.check(last[3] - baseline[3] < FD_GROWTH_LIMIT, f"open files and sockets stay flat ({baseline[3]} -> {last[3]})")
    if baseline[2] is not None and last[2] is not None:
        wine.check(last[2] - baseline[2] < HANDLE_GROWTH_LIMIT, f"handles stay flat ({baseline[2]} -> {last[2]})")
    else:
        wine.log("   handle count: not reported by wine's GetProcessHandleCount")
    wine.exit_running(session, process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--seed", required=True)
    parser.add_argument("--handles", help="handle_count_tool.exe")
    parser.add_argument("--source", required=True)
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--minutes", type=float, help="soak duration in minutes (overrides --seconds)")
    parser.add_argument("--shots", default=str(Path.cwd() / "soak-shots"))
    args = parser.parse_args()
    if args.minutes:
        args.seconds = args.minutes * 60


    def body(session, work):
        soak_run = Soak(session, args, work)
        try:
            wrong_types(session)
            soak(session, args, work, soak_run)
        finally:
            soak_run.stop_service()

    return wine.run_script(args, "vellamont-soak-", body, needs=("php",), lifetime=3600)


if __name__ == "__main__":
    sys.exit(main())
