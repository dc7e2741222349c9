#!/usr/bin/env python3
"""The backups' state as the operator meets it, under wine on a virtual
display: a folder that holds 30 archives named and dated in 2030 (a clock
that ran ahead and was put right), two automatic backups that must both stay,
the warning about the archives of the future, the menu's line with the last
good backup after a good run and after a failed one, and the warning that no
good backup was made for 24 hours; and a new archive that another process
holds without delete sharing (hold_files_tool, given in VELLAMONT_HOLD_TOOL)
while the test build damages it on its way to the disk: its rename is
refused, it is never the last good backup and costs no good archive, and the
next run renames it once it is let go.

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
import subprocess
import sys
import time
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "testing" / "wine"))
sys.path.insert(0, str(HERE))
import wine_session as wine  # noqa: E402
from notices_end_to_end import DUMP, NoticeService  # noqa: E402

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
        process = notices.start_operator(folder)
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
    wine.check(text.count("Backup: 30 archives are dated in the future, 300101_120000.zip to 300130_120000.zip "
                          "(a clock that ran ahead): neither counted nor pruned") == len(made),
               "the log names the archives dated in the future at each run")
    wine.check(text.count("Backup folder holds archives dated in the future, the newest 300130_120000.zip") == 1,
               "the warning is in the log once")
    stored = session.registry_value("zal")
    wine.check(stored is not None and stored.endswith(" " + made[-1]), f"the last good backup is stored ({stored})")
    return folder, made


def failed_run(session, notices, service, folder, made):
    wine.log("-- a failed automatic run: the menu adds the next try")
    service.backup = "reset"
    process = notices.start_operator(folder)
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
    process = notices.start_operator(folder)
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
    process = notices.start_operator(folder)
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


def held_damaged_archive(session, notices, service):
    tool = os.environ.get("VELLAMONT_HOLD_TOOL")
    if not tool:
        wine.log("-- a held damaged archive: left out, no VELLAMONT_HOLD_TOOL")
        return
    wine.log("-- a damaged new archive held by another process, then let go")
    folder = session.work / "drzene"
    folder.mkdir()
    # 29 good archives of the last days: with the new good one 30, so a
    # damaged archive that counted would cost the oldest of them.
    # The newest an hour old, so that no warning of a day without a good
    # backup comes first, whatever the time of day.
    newest = datetime.datetime.now().replace(microsecond=0) - datetime.timedelta(hours=1)
    good = sorted((newest - datetime.timedelta(days=d)).strftime("%y%m%d_%H%M%S.zip") for d in range(0, 29))
    for name in good:
        (folder / name).write_bytes(b"a good archive")
    service.backup = "good"
    service.days = 5
    stop = session.work / "let-go"
    holder = subprocess.Popen([session.wine, tool, "--new-archive", wine.windows_path(folder),
                               wine.windows_path(stop)], env=session.env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
    session.env["VELLAMONT_DAMAGE_ARCHIVES"] = "1"
    session.env["VELLAMONT_DAMAGE_WAIT_HOLDER"] = "1"
    # The retry must not come before the menu is read: on a busy machine
    # finding the glyph and opening the menu take tens of seconds.
    session.env["VELLAMONT_BACKUP_RETRY_MS"] = "75000,75000,75000"
    try:
        process = notices.start_operator(folder)
        shown = notices.wait_balloons(1, 60)
    finally:
        for name in ("VELLAMONT_DAMAGE_ARCHIVES", "VELLAMONT_DAMAGE_WAIT_HOLDER", "VELLAMONT_BACKUP_RETRY_MS"):
            del session.env[name]
    held = [n for n in wine.archives(folder) if n not in good]
    wine.check(len(held) == 1, f"the damaged archive keeps its name while it is held ({held})")
    wine.check(bool(shown) and shown[0][:2] == (SIGN_ERROR, FAILED_TITLE) and "neprošla kontrolou" in shown[0][2]
               and f"zálohu {held[0]} nelze přejmenovat" in shown[0][2],
               f"the failure's balloon tells the damaged archive could not be renamed ({shown})")
    next_try = NEXT_TRY.search(shown[0][2])
    place = session.wait_glyph(5, 30)
    lines = menu_state(session, place, "menu-after-held-damaged")
    wine.check(bool(lines) and lines[0] == last_backup_line(folder, good[-1]),
               f"the last good backup is still the newest good archive, not the damaged one ({lines})")
    wine.check(next_try is not None and lines[1:] == [next_try.group(0)], "and the next try as the balloon said")
    stored = session.registry_value("zpo")
    wine.check(stored is not None and stored.endswith(held[0]), f"the damaged name is stored ({stored})")

    wine.log("   the holder lets go; the retry renames it, then writes a good archive")
    stop.write_text("go")
    holder.wait(timeout=30)
    made = wine.wait_for(lambda: [n for n in wine.archives(folder) if n not in good and n not in held], 120)
    wine.check(bool(made) and len(made) == 1, f"the retry wrote a new archive ({made})")
    wine.check((folder / (held[0] + ".damaged")).is_file() and not (folder / held[0]).exists(),
               "the damaged archive is renamed .damaged, not deleted")
    wine.check(all((folder / n).exists() for n in good), "no good archive was pruned for it")
    time.sleep(1.5)
    lines = menu_state(session, place, "menu-after-held-damaged-renamed")
    wine.check(lines == [last_backup_line(folder, made[0])], f"the retry's archive is the last good one ({lines})")
    wine.exit_running(session, process)
    text = "\n".join(session.log_lines())
    for expected in (f"{held[0]} read back damaged", "could not be renamed: it does not count as a backup",
                     f"{held[0]}.damaged at last", "Backup (retry 1 of 3) done: "):
        wine.check(expected in text, f"the log tells: {expected}")
    wine.check(session.registry_value("zpo") in (None, ""), "the stored name is forgotten")


def main():
    args = wine.script_arguments("backup-state-e2e-shots")

    def body(session, notices, service):
        folder, made = future_archives(session, notices, service)
        failed_run(session, notices, service, folder, made)
        overdue(session, notices, service)
        held_damaged_archive(session, notices, service)

    return wine.run_watched(args, "vellamont-backup-state-", NoticeService, body)


if __name__ == "__main__":
    sys.exit(main())
