#!/usr/bin/env python3
"""The backups' state as the operator meets it, under wine on a virtual
display: a folder that holds 30 archives named and dated in 2030 (a clock
that ran ahead and was put right), two automatic backups that must both stay,
the warning about the archives of the future, the menu's line with the last
good backup after a good run and after a failed one, and the warning that no
good backup was made for 24 hours.

The menu is read through the Win32 API from inside the program and the
balloons are recorded as the program asks for them (menu_state_hook.dll, as
in notices_end_to_end.py, whose test service answers the polls and the
backup requests here too). The program polls every second (a stored period
of 7); each start makes its automatic backup at the first poll.

Exit status 0 = passed, 1 = failed, 77 = skipped (no wine, no X tools).
"""
import datetime
import os
import re
import sys
import time
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "testing" / "wine"))
sys.path.insert(0, str(HERE))
import wine_session as wine  # noqa: E402
from notices_end_to_end import DUMP, NoticeService, start_operator  # noqa: E402

SHIFT_DAY = 0x46A  # WM_USER + 106
SIGN_WARNING, SIGN_ERROR = "2", "3"
FUTURE_TITLE = "Zálohy s datem v budoucnosti"
OVERDUE_TITLE = "Žádná záloha databáze za posledních 24 hodin"
FAILED_TITLE = "Záloha databáze se nezdařila"
LAST = "Poslední záloha: "
NEXT_TRY = re.compile(r"Další pokus v [0-2][0-9]:[0-5][0-9]")
FUTURE = [f"3001{day:02d}_120000.zip" for day in range(1, 31)]


def size_text(size):
    """The program's wording of an archive's size (1024-based, decimal comma)."""
    mb = 1 << 20
    if size * 10 < mb:
        return f"{(size + 1023) // 1024} kB"
    tenths = (size // mb) * 10 + ((size % mb) * 10 + mb // 2) // mb
    if tenths < 10000:
        return f"{tenths // 10},{tenths % 10} MB"
    gb = 1 << 30
    tenths = (size // gb) * 10 + ((size % gb) * 10 + gb // 2) // gb
    return f"{tenths // 10},{tenths % 10} GB"


def last_backup_line(folder, name):
    """ "Poslední záloha: 17.12. 06:00, 5 kB" for an archive of this year."""
    day, month, hour, minute = int(name[4:6]), int(name[2:4]), name[7:9], name[9:11]
    return f"{LAST}{day}.{month}. {hour}:{minute}, {size_text((folder / name).stat().st_size)}"


def menu_state(session, place, shot):
    items = session.menu_at(place, shot)
    session.close_menu()
    wine.check(wine.menu_commands(items) == wine.menu_entries(backup_enabled=True) and items[-2][2] == "Záloha",
               "the five entries as specified, then \"Zálohy…\"")
    return wine.backup_state_lines(items)


def future_archives(session, notices, service):
    wine.log("-- 30 archives named and dated 2030, then two automatic backups")
    folder = session.work / "zalohy"
    folder.mkdir()
    for day, name in enumerate(FUTURE, start=1):
        path = folder / name
        path.write_bytes(b"archive of " + name.encode())
        stamp = datetime.datetime(2030, 1, day, 12, 0).timestamp()
        os.utime(path, (stamp, stamp))
    service.backup = "good"
    service.days = 5

    made = []
    for run in (1, 2):
        if run == 2:
            time.sleep(1.2)  # a new second: the second archive gets a name of its own
        process = start_operator(session, notices, folder)
        new = wine.wait_for(lambda: [n for n in wine.archives(folder) if n not in FUTURE and n not in made], 40)
        wine.check(bool(new) and len(new) == 1, f"automatic backup {run} wrote its archive ({new})")
        made += new
        place = session.wait_glyph(5, 30)
        wine.check(place is not None, "the poll shows its glyph")
        if run == 1:
            shown = notices.wait_balloons(1, 15)
            wine.check(bool(shown) and len(shown) == 1 and shown[0][:2] == (SIGN_WARNING, FUTURE_TITLE)
                       and "(nejnovější 300130_120000.zip)" in shown[0][2],
                       f"the operator is warned of the archives dated in the future ({shown})")
            time.sleep(2.5)
            session.screenshot("future-archives-warning")
        else:
            time.sleep(3)
            wine.check(notices.balloons() == [], "a restart on the same day does not warn again")
        lines = menu_state(session, place, f"menu-after-backup-{run}")
        wine.check(lines == [last_backup_line(folder, made[-1])],
                   f"the menu tells the last good backup, the one just made ({lines})")
        wine.exit_running(session, process)

    names = wine.archives(folder)
    wine.check(all(name in names for name in made), f"both new archives are still there ({made})")
    wine.check(names == sorted(FUTURE + made), f"and the 30 of 2030, nothing else ({len(names)} archives)")
    wine.check(all(datetime.datetime.fromtimestamp((folder / n).stat().st_mtime).year == 2030 for n in FUTURE),
               "the archives of 2030 are untouched")
    for name in made:
        with zipfile.ZipFile(folder / name) as archive:
            wine.check(archive.read("zaloha.sql", pwd=b"heslo") == DUMP, f"{name} holds the dump")
    text = "\n".join(session.log_lines())
    for name in made:
        wine.check(f"no old archive pruned, 300130_120000.zip is named after the new {name}" in text,
                   f"the log tells why the run of {name} pruned nothing")
    wine.check(text.count("Backup folder holds archives dated in the future, the newest 300130_120000.zip") == 1,
               "the warning is in the log once")
    stored = session.registry_value("zal")
    wine.check(stored is not None and stored.endswith(" " + made[-1]), f"the last good backup is stored ({stored})")
    return folder, made


def failed_run(session, notices, service, folder, made):
    wine.log("-- a failed automatic run: the menu adds the next try")
    service.backup = "reset"
    process = start_operator(session, notices, folder)
    shown = notices.wait_balloons(1, 30)
    wine.check(bool(shown) and shown[0][:2] == (SIGN_ERROR, FAILED_TITLE), f"the failure's balloon ({shown})")
    next_try = NEXT_TRY.search(shown[0][2])
    wine.check(next_try is not None, "the balloon names the next try")
    place = session.wait_glyph(5, 30)
    lines = menu_state(session, place, "menu-after-failure")
    wine.check(lines == [last_backup_line(folder, made[-1]), next_try.group(0)],
               f"the menu keeps the last good backup and adds the balloon's next try ({lines})")
    session.screenshot("menu-after-failure-closed")
    wine.exit_running(session, process)


def overdue(session, notices, service):
    wine.log("-- no good backup for 24 hours")
    folder = session.work / "stare"
    folder.mkdir()
    two_days_ago = datetime.datetime.now() - datetime.timedelta(days=2)
    old = two_days_ago.strftime("%y%m%d") + "_060000.zip"
    (folder / old).write_bytes(b"an old archive")
    service.backup = "reset"
    process = start_operator(session, notices, folder)
    shown = notices.wait_balloons(2, 30)
    wine.check(bool(shown) and len(shown) == 2, f"two balloons ({shown})")
    wine.check(shown[0][:2] == (SIGN_ERROR, FAILED_TITLE), "first the failed run's own")
    next_try = NEXT_TRY.search(shown[0][2]).group(0)
    # The year is named only for a backup of another year than now.
    year = "" if two_days_ago.year == datetime.datetime.now().year else str(two_days_ago.year)
    expected = (SIGN_WARNING, OVERDUE_TITLE,
                f"{LAST}{two_days_ago.day}.{two_days_ago.month}.{year} 06:00, 1 kB\\r\\n{next_try}")
    wine.check(shown[1] == expected, f"then, at the next poll, the 24-hour warning ({shown[1]})")
    time.sleep(2.5)  # wine's tray draws a balloon a moment after it is asked for
    session.screenshot("overdue-warning")
    time.sleep(1.5)
    wine.check(len(notices.balloons()) == 2, "the later polls of the day do not repeat it")
    # The Application log's events (recorded by the same watch): the failed
    # run's error, then the warning with the log's line.
    result = notices.tool("events")
    events = [tuple(line.split("\t", 3)) for line in result.stdout.decode("utf-8", errors="replace").splitlines()]
    wine.check([e[:3] for e in events] == [("Vellamont", "1", "1002"), ("Vellamont", "2", "1004")]
               and events[1][3].startswith("Automatic backup: no good backup for 24 hours; the last is " + old),
               f"the Application log: the failed run (1002), then the 24-hour warning (1004) ({events})")
    wine.exit_running(session, process)

    wine.log("-- a restart on the same day, then the day changes")
    process = start_operator(session, notices, folder)
    wine.check(bool(notices.wait_balloons(1, 30)), "the failed run's balloon")
    time.sleep(4)
    shown = notices.balloons()
    wine.check(len(shown) == 1 and shown[0][1] == FAILED_TITLE, f"no second 24-hour warning that day ({shown})")
    notices.tool("post", "TRemForm", str(SHIFT_DAY), "1")
    shown = notices.wait_balloons(2, 10)
    wine.check(bool(shown) and shown[1][:2] == (SIGN_WARNING, OVERDUE_TITLE), "the next day's first poll warns again")
    wine.exit_running(session, process)
    text = "\n".join(session.log_lines())
    line = f"Automatic backup: no good backup for 24 hours; the last is {old} of {two_days_ago:%Y-%m-%d} 06:00:00"
    wine.check(text.count(line) == 2, "the log tells it with each warning")


def main():
    args = wine.script_arguments("backup-state-e2e-shots")

    def body(session, work):
        service = NoticeService()
        try:
            notices = wine.WatchedProgram(session, service)
            folder, made = future_archives(session, notices, service)
            failed_run(session, notices, service, folder, made)
            overdue(session, notices, service)
        finally:
            service.close()

    return wine.run_script(args, "vellamont-backup-state-", body)


if __name__ == "__main__":
    sys.exit(main())
