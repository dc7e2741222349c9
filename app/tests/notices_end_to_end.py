#!/usr/bin/env python3
"""Telling the user in time, under wine on a virtual display: the balloons of
a reminder falling due, the retries of a failed automatic backup, the "Exit"
start that waits for the running program, and the operator's log. It runs
the test build of the program (VellamontTest.exe), whose seams let a day
pass (WM_USER+106) and shorten the retries.

The balloons are read as the program asks for them: a hook DLL
(menu_state_hook.dll) takes the program's import of Shell_NotifyIconW and
records every call with a balloon. A server of this script's own on
127.0.0.1 answers the polls with the day count the test chooses (and holds
the first poll of a start until the watch is in place) and the backup
requests with a gzip dump or a connection reset. The program polls every
second (a stored period of 7), or once an hour where the retries must come
on their own timer; the retry delays are shortened to 4, 8 and 12 seconds
through VELLAMONT_BACKUP_RETRY_MS (the two-minute figures are the native
tests').

Exit status 0 = passed, 1 = failed, 77 = skipped (no wine, no X tools).
"""
import gzip
import shutil
import socket
import struct
import sys
import time
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "testing" / "wine"))
import wine_session as wine  # noqa: E402
from scripted_service import ScriptedService, poll_frame, send_reply  # noqa: E402

TRAY_CALLBACK, SHIFT_DAY = 0x465, 0x46A  # WM_USER + 101, WM_USER + 106
TRAY_ICON_ID, BALLOON_USER_CLICK = 101, 0x405  # NIN_BALLOONUSERCLICK
SIGN_INFO, SIGN_ERROR = "1", "3"
TODAY_TITLE, TOMORROW_TITLE = "Dnes máte upomínku", "Zítra máte upomínku"
SEE_SERVICE = "Podrobnosti najdete na stránce služby."
BACKUP_FAILED_TITLE = "Záloha databáze se nezdařila"
RETRY_DELAYS = (4, 8, 12)
DUMP = b"-- stand-in dump\n" + b"".join(b"INSERT INTO upominky VALUES (%d, 'Upom\xednka');\n" % i
                                          for i in range(2000))


class NoticeService(ScriptedService):
    """Polls get a frame with self.days and two reminder texts; backup
    requests get a gzip dump, or a reset (self.backup: "good", "reset",
    "reset-first")."""

    def __init__(self):
        self.days = 5
        self.backup = "good"
        self.backup_requests = []  # monotonic times
        super().__init__()

    def reply(self, conn, head, body):
        if b"db_zaloha.php" in head.split(b"\r\n")[0]:
            self.backup_requests.append(time.monotonic())
            reset = self.backup == "reset" or (self.backup == "reset-first" and len(self.backup_requests) == 1)
            if reset:
                # The close that follows sends a reset instead of an orderly end.
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                return
            send_reply(conn, gzip.compress(DUMP), content_type=b"application/gzip")
            return
        self.answer_poll(conn, poll_frame(self.days, b"Faktura 12", b"Servis auta"))


def reminder_balloons(session, notices, service):
    wine.log("-- a reminder falls due: one balloon")
    service.days = 5
    process = notices.start(usr="tester", pwd="heslo", zob=0)
    wine.check(session.wait_glyph(5, 60) is not None, "5 days: glyph 5")
    time.sleep(2)
    wine.check(notices.balloons() == [], "no balloon for 5 days")
    service.days = 0
    wine.check(session.wait_glyph(0, 15) is not None, 'today: "!!!"')
    shown = notices.wait_balloons(1, 10)
    wine.check(shown == [(SIGN_INFO, TODAY_TITLE, SEE_SERVICE)],
               f"one balloon, without the texts while they are hidden ({shown})")
    session.screenshot("balloon-reminder-today")
    time.sleep(4)
    wine.check(len(notices.balloons()) == 1, "the next polls (still today) show no other")
    notices.tool("post", "TRemForm", str(TRAY_CALLBACK), str(TRAY_ICON_ID), str(BALLOON_USER_CLICK))
    opened = wine.wait_for(session.opened_addresses, 10)
    wine.check(bool(opened) and opened[-1].rstrip("/") == service.url,
               f"clicking the balloon opens the service's page ({opened})")
    wine.exit_running(session, process)

    wine.log("-- a restart on the same day")
    process = notices.start(usr="tester", pwd="heslo", zob=0)
    wine.check(session.wait_glyph(0, 60) is not None, 'the first poll shows "!!!"')
    time.sleep(3)
    wine.check(notices.balloons() == [], "no balloon at a start for a reminder told that day")
    wine.log("-- the day changes")
    stored = session.registry_value("ozn")
    notices.tool("post", "TRemForm", str(SHIFT_DAY), "1")
    shown = notices.wait_balloons(1, 10)
    wine.check(shown == [(SIGN_INFO, TODAY_TITLE, SEE_SERVICE)], f"the new day's first poll shows it again ({shown})")
    time.sleep(3)
    wine.check(len(notices.balloons()) == 1, "and its next polls do not")
    # A shift past int's range is refused: wrapped round, it would be
    # another day, and that day's balloon would come.
    for _ in range(2):
        notices.tool("post", "TRemForm", str(SHIFT_DAY), str(2 ** 31 - 1))
    time.sleep(3)
    wine.check(process.poll() is None and len(notices.balloons()) == 1,
               "a shift past int's range moves no day and the program goes on")
    wine.exit_running(session, process)
    wine.check(session.registry_value("ozn") == stored,
               f"a moved day is never stored ({stored} before, {session.registry_value('ozn')} after)")

    wine.log("-- with the texts shown")
    service.days = 5
    process = notices.start(usr="tester", pwd="heslo", zob=1)
    wine.check(session.wait_glyph(5, 60) is not None, "5 days: glyph 5")
    service.days = 1
    shown = notices.wait_balloons(1, 10)
    wine.check(shown == [(SIGN_INFO, TOMORROW_TITLE, "· Servis auta")],
               f"tomorrow: its own title and tomorrow's text ({shown})")
    service.days = 0
    shown = notices.wait_balloons(2, 10)
    wine.check(shown[1:] == [(SIGN_INFO, TODAY_TITLE, "· Faktura 12")], f"today: with today's text ({shown})")
    wine.exit_running(session, process)


def exit_waits(session, notices):
    wine.log('-- "Exit" waits for the running program\'s process, which ends three seconds after its window')
    process = notices.start(slow_end=True, usr="tester", pwd="heslo", zob=0)
    wine.check(session.wait_glyph(0, 60) is not None, "the program runs")
    result = notices.tool("exit-order", wine.windows_path(session.args.exe))
    report = result.stdout.decode(errors="replace")
    wine.log("   " + report.replace("\n", "; "))
    wine.check(result.returncode == 0 and "order after" in report,
               'the "Exit" start ended after the running instance\'s process, on their handles')
    process.wait(timeout=15)
    result = notices.tool("exit-order", wine.windows_path(session.args.exe))
    report = result.stdout.decode(errors="replace")
    wine.log("   " + report.replace("\n", "; "))
    wine.check(result.returncode == 0 and "no running instance" in report,
               'with no instance running the "Exit" start ends by itself')


def backup_retries(session, notices, service):
    folder = session.work / "archives"
    folder.mkdir()
    session.env["VELLAMONT_BACKUP_RETRY_MS"] = ",".join(str(s * 1000) for s in RETRY_DELAYS)
    service.days = 5

    wine.log("-- a reset backup request, then a good one")
    service.backup = "reset-first"
    service.backup_requests.clear()
    process = notices.start_operator(folder)
    written = wine.wait_for(lambda: wine.archives(folder), 40)
    wine.check(bool(written), f"the retry wrote an archive ({written})")
    times = service.backup_requests
    gap = times[1] - times[0] if len(times) >= 2 else None
    wine.log(f"   backup requests {len(times)}, the second {gap and round(gap, 1)} s after the first")
    wine.check(len(times) == 2 and RETRY_DELAYS[0] - 0.5 <= gap <= RETRY_DELAYS[0] + 3,
               "the second request came at the first retry delay")
    with zipfile.ZipFile(folder / written[0]) as archive:
        wine.check(archive.read("zaloha.sql", pwd=b"heslo") == DUMP, "the archive holds the dump")
    shown = notices.balloons()
    wine.check(len(shown) == 1 and shown[0][:2] == (SIGN_ERROR, BACKUP_FAILED_TITLE)
               and "\\r\\nDalší pokus v " in shown[0][2],
               f"the failure's balloon says when the next try is ({shown})")
    wine.exit_running(session, process)
    lines = session.log_lines()
    text = "\n".join(lines)
    wine.log("   log:\n      " + "\n      ".join(lines[-8:]))
    for expected in ("Backup (automatic) started", "Backup (automatic) failed after",
                     "Automatic backup: retry 1 of 3 at ", f" (in {RETRY_DELAYS[0]} s)", "Backup (retry 1 of 3) started",
                     f"Backup (retry 1 of 3) done: {written[0]}, {(folder / written[0]).stat().st_size} bytes,"):
        wine.check(expected in text, f"the log tells: {expected}")
    wine.check(any(line.endswith(" ended") and "Vellamont " in line for line in lines[-1:]),
               "the log's last line is the program's end")
    wine.check("heslo" not in text and "Faktura" not in text, "no password and no reminder text in the log")

    wine.log("-- a backup that always fails, polls once an hour: the retries keep their own time")
    for name in wine.archives(folder):
        (folder / name).unlink()
    service.backup = "reset"
    service.backup_requests.clear()
    process = notices.start_operator(folder, per=2)
    wine.check(wine.wait_for(lambda: len(service.backup_requests) >= 4, RETRY_DELAYS[-1] + 20) is not None,
               "the first run and three retries asked for the dump")
    time.sleep(15)
    times = [round(t - service.backup_requests[0], 1) for t in service.backup_requests]
    wine.log(f"   requests at {times} s")
    wine.check(len(times) == 4, "no fifth request before the six-hour mark")
    for at, delay in zip(times[1:], RETRY_DELAYS):
        wine.check(delay - 0.5 <= at <= delay + 3, f"a retry about {delay} s after the failure ({at} s)")
    shown = notices.balloons()
    wine.check(len(shown) == 4 and all(b[1] == BACKUP_FAILED_TITLE for b in shown),
               f"one balloon per failed run ({len(shown)})")
    wine.exit_running(session, process)
    text = "\n".join(session.log_lines())
    for expected in ("Backup (retry 3 of 3) failed after", "Automatic backup: no retries left, next run at "):
        wine.check(expected in text, f"the log tells: {expected}")
    wine.check(not wine.archives(folder), "no archive")
    return folder


def damaged_read_back(session, notices, service, folder):
    """The test build damages the first archive between its writing and its
    read-back: the run is told as failed, the file renamed (not deleted), and
    the retry writes a whole archive."""
    wine.log("-- an archive damaged before its read-back")
    for path in folder.iterdir():
        path.unlink()
    service.backup = "good"
    service.days = 5
    service.backup_requests.clear()
    session.env["VELLAMONT_DAMAGE_ARCHIVES"] = "1"
    try:
        process = notices.start_operator(folder)

        def damaged_names():
            return sorted(p.name for p in folder.glob("??????_??????.zip.damaged"))

        # The first archive stands in the folder under its own name until its
        # read-back renames it: wait for the renamed one and the retry's.
        wine.wait_for(lambda: damaged_names() and wine.archives(folder), RETRY_DELAYS[0] + 30)
        written = wine.archives(folder)
    finally:
        del session.env["VELLAMONT_DAMAGE_ARCHIVES"]
    wine.check(bool(written), f"the retry wrote an archive ({written})")
    damaged = damaged_names()
    wine.check(len(damaged) == 1, f"the damaged archive was renamed, not deleted ({damaged})")
    wine.check(len(service.backup_requests) == 2, f"two runs asked for the dump ({len(service.backup_requests)})")
    if written:
        with zipfile.ZipFile(folder / written[0]) as archive:
            wine.check(archive.read("zaloha.sql", pwd=b"heslo") == DUMP, "the retry's archive holds the dump")
    shown = notices.balloons()
    wine.check(len(shown) == 1 and shown[0][1] == BACKUP_FAILED_TITLE and "neprošla kontrolou" in shown[0][2]
               and "Další pokus v " in shown[0][2], f"the failed read-back's balloon ({shown})")
    session.screenshot("balloon-damaged-read-back")
    wine.exit_running(session, process)
    text = "\n".join(session.log_lines())
    for expected in ("read back damaged", "renamed " + (damaged[0] if damaged else "?"),
                     "Backup (retry 1 of 3) done: "):
        wine.check(expected in text, f"the log tells: {expected}")


def unwritable_log(session, notices, service, folder):
    wine.log("-- a log that cannot be written")
    log_folder = session.log_file().parent
    shutil.rmtree(log_folder)
    log_folder.write_text("in the way")  # a file where the log's folder goes
    log_folder.chmod(0o444)
    service.backup = "good"
    service.days = 5
    process = notices.start_operator(folder)
    wine.check(wine.wait_for(lambda: wine.archives(folder), 30) is not None, "the automatic backup writes its archive")
    wine.check(session.wait_glyph(5, 30) is not None, "the polls show their glyph")
    service.days = 3
    wine.check(session.wait_glyph(3, 15) is not None, "and go on")
    wine.exit_running(session, process)
    wine.check(log_folder.is_file() and log_folder.read_text() == "in the way", "nothing was written in its place")


def main():
    args = wine.script_arguments("notices-e2e-shots")

    def body(session, notices, service):
        session.record_browser()
        reminder_balloons(session, notices, service)
        exit_waits(session, notices)
        folder = backup_retries(session, notices, service)
        damaged_read_back(session, notices, service, folder)
        unwritable_log(session, notices, service, folder)

    return wine.run_watched(args, "vellamont-notices-", NoticeService, body)


if __name__ == "__main__":
    sys.exit(main())
