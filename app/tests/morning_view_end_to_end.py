#!/usr/bin/env python3
"""The morning after a failed night, as the operator meets it under wine on a
virtual display, with the test build's retries a second apart:

- the service resets every backup request: the automatic run and its three
  retries fail, each with its balloon; then the operator's menu shows the
  last good backup, a grey line "Poslední pokus hh:mm selhal: <reason>" with
  the failure balloon's reason, and the next try; the line is stored (zas)
  and is there again after a restart;
- a click on the failure's balloon opens the archives window: first a real
  click on wine's balloon window (xdotool); when wine shows none that takes
  a click, the tray's callback gets the notification the shell sends for a
  click (NIN_BALLOONUSERCLICK), and the log says which it was;
- a good backup clears the line, and its stored value;
- a backup folder that is not there: the archives window says "Složka záloh
  není dostupná: <folder> (<the system's reason>)" (the reason only when the
  line has room for it beside the whole folder), read through the Win32 API
  (WM_GETTEXT) and seen on screenshots; the same folder made, and empty:
  "Ve složce záloh není žádná záloha".

The menu is read from inside the program (menu_state_hook.dll) and the
balloons are recorded as the program asks for them, as in
backup_state_end_to_end.py; the test service of notices_end_to_end.py
answers the polls and the backup requests.

Exit status 0 = passed, 1 = failed, 77 = skipped (no wine, no X tools).
"""
import datetime
import re
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "testing" / "wine"))
sys.path.insert(0, str(HERE))
import wine_session as wine  # noqa: E402
from backup_state_end_to_end import FAILED_TITLE, NEXT_TRY, SIGN_ERROR, last_backup_line, menu_state  # noqa: E402
from notices_end_to_end import NoticeService  # noqa: E402

TRAY_CALLBACK = 0x465       # WM_USER + 101
TRAY_ICON_ID = 101
BALLOON_USER_CLICK = 0x405  # NIN_BALLOONUSERCLICK, WM_USER + 5
WM_CLOSE = 0x10
FAILED_LINE = re.compile(r"^Poslední pokus ([0-2][0-9]):([0-5][0-9]) selhal: (.+)$")
LINE_CAPACITY = 80
UNREACHABLE = "Složka záloh není dostupná: "
NO_ARCHIVE = "Ve složce záloh není žádná záloha"


def window_texts(notices, window_class):
    """The texts of the window (its caption first) and of its controls
    through WM_GETTEXT, with a list view's rows, or None while no such window
    is shown."""
    result = notices.tool("window", window_class)
    if result.returncode != 0:
        return None
    lines = result.stdout.decode("utf-8", errors="replace").splitlines()
    return [line.split("\t", 2)[2] for line in lines if line.count("\t") >= 2]


def close_archives_window(session, notices):
    """Closes the archives window as its close box does (WM_CLOSE): a window
    opened from a balloon need not have the keyboard."""
    notices.tool("post", "TArcForm", str(WM_CLOSE))
    wine.check(wine.wait_for(lambda: window_texts(notices, "TArcForm") is None, 10) is not None,
               "the archives window closes")


def balloon_window(session, before, place):
    """A window wine showed for the balloon since `before`: the one new
    window near the icon that is not the tray itself."""
    tray = session.tray_window()
    found = []
    for window, (x, y, w, h) in session.visible_windows().items():
        if window in before or window == tray or w < 60 or h < 20:
            continue
        found.append((abs(x + w // 2 - place[0]) + abs(y + h // 2 - place[1]), window, (x, y, w, h)))
    return sorted(found)[0][1:] if found else None


def click_failure_balloon(session, notices, before, place):
    """Clicks the failure's balloon; how it was clicked ("real" or
    "notification")."""
    shown = wine.wait_for(lambda: balloon_window(session, before, place), 8)
    if shown:
        window, (x, y, w, h) = shown
        wine.log(f"   wine's balloon window {window} at {x},{y} {w}x{h}: a real click on it")
        session.screenshot("failure-balloon")
        session.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
        if wine.wait_for(lambda: window_texts(notices, "TArcForm"), 8):
            return "real"
        # The balloon the program showed is still the failure's (the
        # notification below opens the window), so wine told the program
        # nothing of the click.
        wine.log("   the real click reached no notification to the program")
    else:
        wine.log("   wine showed no balloon window to click")
    wine.log("   sending the tray window the shell's notification of a click (NIN_BALLOONUSERCLICK)")
    notices.tool("post", "TRemForm", str(TRAY_CALLBACK), str(TRAY_ICON_ID), str(BALLOON_USER_CLICK))
    return "notification"


def failed_night(session, notices, service):
    wine.log("-- the automatic run and its three retries fail")
    folder = session.work / "zalohy"
    folder.mkdir()
    # The last good backup an hour ago: no 24-hour warning comes between.
    good = (datetime.datetime.now().replace(microsecond=0) - datetime.timedelta(hours=1)).strftime("%y%m%d_%H%M%S.zip")
    (folder / good).write_bytes(b"a good archive")
    service.backup = "reset"
    service.days = 5
    session.env["VELLAMONT_BACKUP_RETRY_MS"] = "1000,1000,1000"
    try:
        started = datetime.datetime.now().replace(second=0, microsecond=0)
        process = notices.start_operator(folder)
        place = session.wait_glyph(5, 40)
        wine.check(place is not None, "the poll shows its glyph")
        before = session.visible_windows()
        shown = notices.wait_balloons(4, 60)
    finally:
        del session.env["VELLAMONT_BACKUP_RETRY_MS"]
    wine.check(bool(shown) and len(shown) == 4 and all(b[:2] == (SIGN_ERROR, FAILED_TITLE) for b in shown),
               f"four failure balloons: the run and its three retries ({shown})")
    reason = shown[-1][2].split("\\r\\n")[0]
    wine.log(f"   the last balloon's reason: {reason}")

    wine.log("-- a click on the failure's balloon opens the archives window")
    how = click_failure_balloon(session, notices, before, place)
    opened = wine.wait_for(lambda: window_texts(notices, "TArcForm"), 10)
    wine.check(bool(opened), f"the archives window opened ({how} click)")
    time.sleep(0.5)
    session.screenshot(f"archives-after-{how}-balloon-click")
    texts = opened
    wine.check("Složka: " + wine.windows_path(folder) in texts, f"it shows the backup folder ({texts})")
    close_archives_window(session, notices)
    time.sleep(1.5)  # the display drops the closed window a moment later

    wine.log("-- the menu the morning after: the failure line with its reason")
    lines = menu_state(session, place, "menu-failed-night")
    wine.check(len(lines) == 3 and lines[0] == last_backup_line(folder, good),
               f"the last good backup first, then two lines ({lines})")
    failed = FAILED_LINE.match(lines[1]) if len(lines) == 3 else None
    wine.check(failed is not None, f"the failure line ({lines[1:2]})")
    at = started.replace(hour=int(failed.group(1)), minute=int(failed.group(2)))
    wine.check(started <= at <= datetime.datetime.now(), f"its time is the night's last try ({failed.group(1)}:"
               f"{failed.group(2)})")
    expected = f"Poslední pokus {failed.group(1)}:{failed.group(2)} selhal: {reason}"
    if len(expected.encode("cp1250")) > LINE_CAPACITY:
        expected = expected.encode("cp1250")[:LINE_CAPACITY - 1].decode("cp1250") + "\u2026"
    wine.check(lines[1] == expected, f"with the balloon's reason, cut to {LINE_CAPACITY} with \"…\" ({lines[1]!r})")
    wine.check(NEXT_TRY.fullmatch(lines[2]) is not None, f"then the next try ({lines[2]})")
    text = "\n".join(session.log_lines())
    wine.check("Automatic backup: no retries left" in text, "the log says the retries are spent")
    stored = session.registry_value("zas")
    wine.check(stored is not None and stored.endswith(" " + reason), f"the failure is stored in zas ({stored})")
    wine.exit_running(session, process)
    return folder, good, lines


def after_restart(session, notices, service, folder, good, night_lines):
    wine.log("-- a restart keeps the line; a good backup then clears it")
    service.backup = "good"
    service.gate.clear()
    process = session.start_program()
    # The stored line is read before the first poll's backup: the menu shows
    # it while the poll is held.
    place = wine.wait_for(lambda: session.tray_glyphs().get(33), 30)
    wine.check(place is not None, "the pending glyph while the first poll waits")
    lines = menu_state(session, place, "menu-after-restart")
    wine.check(lines[:2] == night_lines[:2], f"after the restart the failure line is there again ({lines})")
    service.gate.set()
    made = wine.wait_for(lambda: [n for n in wine.archives(folder) if n != good], 40)
    wine.check(bool(made), f"the automatic backup after the restart wrote an archive ({made})")
    place = session.wait_glyph(5, 30)
    time.sleep(1.5)
    lines = menu_state(session, place, "menu-after-good-backup")
    wine.check(lines == [last_backup_line(folder, made[-1])], f"a good backup clears the failure line ({lines})")
    wine.check(session.registry_value("zas") in (None, ""), "and its stored value")
    wine.exit_running(session, process)
    # The log an administrator reads: the failed night with its retries and
    # the good run after the restart, one line per event.
    wine.log("   the program's backup lines:")
    for line in session.log_lines():
        if "ackup" in line:
            wine.log("   | " + line)


def open_archives_from_menu(session, notices, place):
    """Opens "Zálohy…", the menu's last entry, from the keyboard; the
    window's texts once it is there."""
    session.open_archives_window(place, lambda: window_texts(notices, "TArcForm"))
    # A folder that does not answer at once is listed a moment later.
    wine.wait_for(lambda: "Hledám zálohy…" not in (window_texts(notices, "TArcForm") or []), 10)
    time.sleep(0.5)
    return window_texts(notices, "TArcForm")


def start_with_folder(session, notices, folder_text):
    """Starts the operator's program with this backup folder (as stored) and
    automatic backups off."""
    process = notices.start_operator(session.work, automatic=False, stored=folder_text)
    place = session.wait_glyph(5, 40)
    wine.check(place is not None, "the poll shows its glyph")
    return process, place


def unreachable_folder(session, notices, service):
    wine.log("-- a backup folder on a drive that is not there")
    short = "Q:\\zalohy"
    process, place = start_with_folder(session, notices, short)
    texts = open_archives_from_menu(session, notices, place)
    status = [t for t in texts if t.startswith(UNREACHABLE)]
    wine.check(len(status) == 1 and NO_ARCHIVE not in texts,
               f"the status line says the folder cannot be reached, not that it holds no backup ({texts})")
    wine.check(status[0].startswith(f"{UNREACHABLE}{short} (") and status[0].endswith(")")
               and len(status[0]) > len(f"{UNREACHABLE}{short} ()"),
               f"naming the folder, then the system's reason ({status[0]})")
    wine.log(f"   the status line: {status[0]}")
    session.screenshot("archives-drive-unreachable")
    text = "\n".join(session.log_lines())
    wine.check(f"Archives window: the backup folder {short} cannot be reached: " in text,
               "the log names the folder and the reason")
    close_archives_window(session, notices)
    wine.exit_running(session, process)

    wine.log("-- a long folder path that is not there, then there and empty")
    missing = session.work / "sdileni" / "zalohy"
    process, place = start_with_folder(session, notices, wine.windows_path(missing))
    texts = open_archives_from_menu(session, notices, place)
    status = [t for t in texts if t.startswith(UNREACHABLE)]
    # The system's reason follows in brackets only when the line has room
    # for it beside the folder (the log keeps it in any case).
    named = UNREACHABLE + wine.windows_path(missing)
    wine.check(len(status) == 1 and NO_ARCHIVE not in texts
               and (status[0] == named or (status[0].startswith(named + " (") and status[0].endswith(")"))),
               f"the status line names the whole folder ({texts})")
    wine.log(f"   the status line: {status[0]}")
    session.screenshot("archives-folder-unreachable")
    close_archives_window(session, notices)

    missing.mkdir(parents=True)
    texts = open_archives_from_menu(session, notices, place)
    wine.check(NO_ARCHIVE in texts and not any(t.startswith(UNREACHABLE) for t in texts),
               f"the folder there and empty says it holds no backup ({texts})")
    session.screenshot("archives-folder-empty")
    close_archives_window(session, notices)
    wine.exit_running(session, process)


def main():
    args = wine.script_arguments("morning-view-e2e-shots")

    def body(session, notices, service):
        folder, good, lines = failed_night(session, notices, service)
        after_restart(session, notices, service, folder, good, lines)
        unreachable_folder(session, notices, service)

    return wine.run_watched(args, "vellamont-morning-view-", NoticeService, body)


if __name__ == "__main__":
    sys.exit(main())
