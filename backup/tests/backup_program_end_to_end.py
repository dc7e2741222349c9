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
import argparse
import os
import re
import shutil
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SKIP = 77
ARCHIVE = re.compile(r"^[0-9]{6}_[0-9]{6}\.zip$")


def archives(folder):
    return sorted(name for name in os.listdir(folder) if ARCHIVE.match(name))


def run(session, wine, judge, folder, service_url, port):
    wine.log("-- automatic backup at the first poll")
    session.seed(usr="admin", pwd="heslo", url=service_url, per=0, zob=0)
    for name, kind, value in (("bak", "REG_SZ", wine.windows_path(folder)), ("baz", "REG_DWORD", "1")):
        result = session.wine_run(["reg", "add", "HKCU\\Software\\Vellamont", "/v", name, "/t", kind, "/d", value,
                                   "/f"])
        wine.check(result.returncode == 0, f"reg add {name}")
    session.set_operator("admin")
    process = session.start_program()
    first = wine.wait_for(lambda: archives(folder), 60)
    wine.check(bool(first) and len(first) == 1, f"the first poll wrote one archive ({first})")
    place = session.wait_glyph(12, 60)
    wine.check(place is not None, "the operator's glyph (12) shows after the backup")

    wine.log('-- "Záloha": the backup dialog, Enter makes a backup')
    time.sleep(1.2)  # a new second, so the manual archive gets a name of its own
    wine.check(session.open_menu(place) is not None, "the menu opens")
    session.xdotool("key", "Up", "Up", "Return")  # "Záloha", above the last entry "Zálohy…"
    dialog = wine.wait_for(lambda: session.xdotool("search", "--onlyvisible", "--name", "^Z.{1,2}loha datab.{1,2}ze$"), 10)
    wine.check(bool(dialog), "the backup dialog is open")
    session.screenshot("backup-dialog")
    session.xdotool("windowfocus", "--sync", dialog[0])
    session.xdotool("key", "Return")
    both = wine.wait_for(lambda: archives(folder) if len(archives(folder)) == 2 else None, 30)
    wine.check(both is not None, f"Enter wrote a second archive ({archives(folder)})")
    wine.check(session.xdotool("search", "--onlyvisible", "--name", "^Z.{1,2}loha datab.{1,2}ze$") == dialog,
               "the dialog stays open after the backup")
    session.xdotool("key", "--window", dialog[0], "alt+F4")
    if not wine.wait_for(lambda: not session.xdotool("search", "--onlyvisible", "--name", "^Z.{1,2}loha datab.{1,2}ze$"), 5):
        # Without a window manager Alt+F4 may not reach wine: close it the
        # way the close box does.
        session.xdotool("windowclose", dialog[0])
    wine.check(wine.wait_for(lambda: not session.xdotool("search", "--onlyvisible", "--name", "^Z.{1,2}loha datab.{1,2}ze$"),
                             10) is not None, "the dialog closed")
    stored = session.wine_run(["reg", "query", "HKCU\\Software\\Vellamont"]).stdout.decode(errors="replace")
    wine.check(wine.windows_path(folder) in stored, "the folder is stored")
    wine.check(re.search(r"baz\s+REG_DWORD\s+0x1", stored) is not None, "the switch is stored on")
    wine.exit_running(session, process)

    dump = judge.service_dump(port)
    for name in archives(folder):
        judge.check_archive(str(folder / name), "heslo", dump)
    wine.check(not judge.failures, "zipfile, unzip and 7zz read the service's dump from both archives")

    wine.log("-- the service's replies in gzip content coding")
    coded = folder.parent / "coded"
    coded.mkdir()
    set_folder(session, wine, coded, automatic=True, url=service_url + "/gzip")
    process = session.start_program()
    written = wine.wait_for(lambda: archives(coded), 60)
    wine.check(bool(written) and len(written) == 1, f"the first poll wrote one archive ({written})")
    wine.check(session.wait_glyph(12, 60) is not None, "the poll read through gzip shows the operator's glyph (12)")
    wine.exit_running(session, process)
    for name in archives(coded):
        judge.check_archive(str(coded / name), "heslo", dump)
    wine.check(not judge.failures, "zipfile, unzip and 7zz read the service's dump from the gzip-coded backup")

    wine.log("-- a content coding the program cannot undo")
    refused = folder.parent / "refused"
    refused.mkdir()
    set_folder(session, wine, refused, automatic=False, url=service_url + "/br")
    process = session.start_program()
    place = session.wait_glyph(wine.ERROR, 60)
    wine.check(place is not None, 'the poll in "br" shows the red "E"')
    wine.check(session.hover_tooltip(place, "tooltip-unsupported-coding"), "the tooltip shows")
    wine.check(session.open_menu(place) is not None, "the menu opens")
    session.xdotool("key", "Up", "Up", "Return")  # "Záloha", above "Zálohy…"
    dialog = wine.wait_for(lambda: session.xdotool("search", "--onlyvisible", "--name", "^Z.{1,2}loha datab.{1,2}ze$"), 10)
    wine.check(bool(dialog), "the backup dialog is open")
    session.xdotool("windowfocus", "--sync", dialog[0])
    session.xdotool("key", "Return")
    time.sleep(3)
    session.screenshot("status-line-unsupported-coding")
    wine.check(not os.listdir(refused), f"the refused backup left the folder empty ({os.listdir(refused)})")
    session.xdotool("key", "--window", dialog[0], "alt+F4")
    if not wine.wait_for(lambda: not session.xdotool("search", "--onlyvisible", "--name", "^Z.{1,2}loha datab.{1,2}ze$"), 5):
        session.xdotool("windowclose", dialog[0])
    wine.exit_running(session, process)


def set_folder(session, wine, folder, automatic, url):
    """The account at the given address, backing up into the folder."""
    session.seed(usr="admin", pwd="heslo", url=url, per=0, zob=0)
    for name, kind, value in (("bak", "REG_SZ", wine.windows_path(folder)),
                              ("baz", "REG_DWORD", "1" if automatic else "0")):
        result = session.wine_run(["reg", "add", "HKCU\\Software\\Vellamont", "/v", name, "/t", kind, "/d", value,
                                   "/f"])
        wine.check(result.returncode == 0, f"reg add {name}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--seed", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--shots", default=str(Path.cwd() / "backup-e2e-shots"))
    args = parser.parse_args()

    missing = [t for t in ("xdotool", "import", "convert", "wineserver", "Xvfb", "php", "unzip", "7zz")
               if not shutil.which(t)]
    if missing:
        print(f"SKIP: missing {missing}")
        return SKIP
    sys.path.insert(0, str(Path(args.source) / "testing" / "wine"))
    sys.path.insert(0, str(HERE))
    import wine_session as wine
    import check_backup_archives as judge

    def body(session, work):
        folder = work / "archives"
        folder.mkdir()
        service_url = session.start_service()
        port = service_url.rsplit(":", 1)[1]
        run(session, wine, judge, folder, service_url, port)

    return wine.run_in_session(args, "vellamont-backup-e2e-", body)


if __name__ == "__main__":
    sys.exit(main())
