#!/usr/bin/env python3
"""Backups as the operator meets them: Vellamont.exe under wine with a virtual
display and the PHP stand-in service on 127.0.0.1.

The program starts with automatic backup on for the operator: its first poll
writes an archive. Then "Záloha" in the tray menu opens the backup dialog,
Enter (the focus starts on "Vytvořit zálohu") writes a second archive, and
closing the dialog keeps folder and switch in the registry. Both archives
are opened by Python's zipfile, unzip and 7-Zip and must hold the service's
dump. Then the service answers in gzip content coding (PHP compressing its
output over the dump's member, the stand-in's address ".../gzip"): the poll
and the automatic backup read through it, and the archive holds the dump.
Last, a coding the program cannot undo (".../br"): the poll's tooltip and the
dialog's status line name it (screenshots) and no archive is written.
Runs in the wine session of testing/wine/wine_session.py.
Exit code 77 when the tools are missing (ctest counts it as skipped).
"""
import os
import re
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "testing" / "wine"))
sys.path.insert(0, str(HERE))
import check_backup_archives as judge  # noqa: E402
import wine_session as wine  # noqa: E402
from wine_session import BACKUP_DIALOG, archives  # noqa: E402


def press_backup(session, place, shot=None):
    """Opens the backup dialog from the icon's menu and presses Enter in it
    (the focus starts on "Vytvořit zálohu"); the dialog's window."""
    dialog = session.open_backup_dialog(place, shot)
    session.xdotool("key", "Return")
    return dialog


def check_archives(folder, dump, what):
    for name in archives(folder):
        judge.check_archive(str(folder / name), "heslo", dump)
    wine.check(not judge.failures, f"zipfile, unzip and 7zz read the service's dump from {what}")


def run(session, folder, service_url, port):
    wine.log("-- automatic backup at the first poll")
    process = session.start_as_operator(service_url, folder, automatic=True)
    first = wine.wait_for(lambda: archives(folder), 60)
    wine.check(bool(first) and len(first) == 1, f"the first poll wrote one archive ({first})")
    place = session.wait_glyph(12, 60)
    wine.check(place is not None, "the operator's glyph (12) shows after the backup")

    wine.log('-- "Záloha": the backup dialog, Enter makes a backup')
    time.sleep(1.2)  # a new second, so the manual archive gets a name of its own
    dialog = press_backup(session, place, "backup-dialog")
    both = wine.wait_for(lambda: archives(folder) if len(archives(folder)) == 2 else None, 30)
    wine.check(both is not None, f"Enter wrote a second archive ({archives(folder)})")
    wine.check(session.dialog_windows(BACKUP_DIALOG) == [dialog], "the dialog stays open after the backup")
    session.close_dialog(BACKUP_DIALOG, dialog)
    stored = session.wine_run(["reg", "query", "HKCU\\Software\\Vellamont"]).stdout.decode(errors="replace")
    wine.check(wine.windows_path(folder) in stored, "the folder is stored")
    wine.check(re.search(r"baz\s+REG_DWORD\s+0x1", stored) is not None, "the switch is stored on")
    wine.exit_running(session, process)

    dump = judge.service_dump(port)
    check_archives(folder, dump, "both archives")

    wine.log("-- the service's replies in gzip content coding")
    coded = folder.parent / "coded"
    coded.mkdir()
    process = session.start_as_operator(service_url + "/gzip", coded, automatic=True)
    written = wine.wait_for(lambda: archives(coded), 60)
    wine.check(bool(written) and len(written) == 1, f"the first poll wrote one archive ({written})")
    wine.check(session.wait_glyph(12, 60) is not None, "the poll read through gzip shows the operator's glyph (12)")
    wine.exit_running(session, process)
    check_archives(coded, dump, "the gzip-coded backup")

    wine.log("-- a content coding the program cannot undo")
    refused = folder.parent / "refused"
    refused.mkdir()
    process = session.start_as_operator(service_url + "/br", refused, automatic=False)
    place = session.wait_glyph(wine.ERROR, 60)
    wine.check(place is not None, 'the poll in "br" shows the red "E"')
    wine.check(session.hover_tooltip(place, "tooltip-unsupported-coding"), "the tooltip shows")
    dialog = press_backup(session, place)
    time.sleep(3)
    session.screenshot("status-line-unsupported-coding")
    wine.check(not os.listdir(refused), f"the refused backup left the folder empty ({os.listdir(refused)})")
    session.close_dialog(BACKUP_DIALOG, dialog)
    wine.exit_running(session, process)


def main():
    args = wine.script_arguments("backup-e2e-shots", window_tools=False)

    def body(session, work, service_url):
        folder = work / "archives"
        folder.mkdir()
        run(session, folder, service_url, service_url.rsplit(":", 1)[1])

    return wine.run_with_service(args, "vellamont-backup-e2e-", body, needs=("unzip", "7zz"))


if __name__ == "__main__":
    sys.exit(main())
