#!/usr/bin/env python3
"""An archive made under the account's password before it was changed, as the
operator meets it: Vellamont.exe under wine with a virtual display and the PHP
stand-in service on 127.0.0.1.

The program backs up at its first poll with the password "heslo". Then the
account's password is changed to "nove heslo" and the program started again:
"Zálohy…" in the tray menu opens the archives window, Enter ("Ověřit", the
default button) checks the archive with the new password, which does not
open it, and the window asks for another password, its caption naming the
archive (screenshot). The old password typed there proves the archive: the
log tells the check with the account's password ("chybné heslo") and the one
with the password given ("good"), and holds no password. The settings in the
registry are the same afterwards, value for value.
Runs in the wine session of testing/wine/wine_session.py.
Exit code 77 when the tools are missing (ctest counts it as skipped).
"""
import re
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "testing" / "wine"))
import wine_session as wine  # noqa: E402
from wine_session import archives  # noqa: E402

# Each Czech letter one character or two bytes, as xdotool may see the title.
ARCHIVES_TITLE = "^Z.{1,2}lohy datab.{1,2}ze$"  # "Zálohy databáze"
QUESTION_TITLE = "^Heslo z.{1,2}lohy "  # "Heslo zálohy 17.12.2026 06:00:00"


def settings_in_registry(session):
    """Every value of the program's key as reg prints it, names, types and data."""
    result = session.wine_run(["reg", "query", "HKCU\\Software\\Vellamont"])
    wine.check(result.returncode == 0, "reg query of the settings")
    return sorted(line.strip() for line in result.stdout.decode(errors="replace").splitlines()
                  if "REG_" in line)


def run(session, folder, service_url):
    wine.log('-- a backup at the first poll, with the password "heslo"')
    process = session.start_as_operator(service_url, folder, automatic=True)
    made = wine.wait_for(lambda: archives(folder), 60)
    wine.check(bool(made) and len(made) == 1, f"the first poll wrote one archive ({made})")
    wine.check(session.wait_glyph(12, 60) is not None, "the operator's glyph (12) shows after the backup")
    wine.exit_running(session, process)
    archive = made[0]
    shown_time = f"{archive[4:6]}.{archive[2:4]}.20{archive[0:2]} {archive[7:9]}:{archive[9:11]}:{archive[11:13]}"

    wine.log('-- the password changed to "nove heslo": "Zálohy…", "Ověřit"')
    session.seed(pwd="nove heslo")
    session.set_backup_folder(folder, automatic=False)
    before = settings_in_registry(session)
    process = session.start_program()
    # The service knows only the old password: the poll fails and the red
    # "E" shows, but the archives window needs no service.
    place = session.wait_glyph(wine.ERROR, 60)
    wine.check(place is not None, 'the poll with the new password shows the red "E"')
    window = session.open_archives_window(place, lambda: session.dialog_windows(ARCHIVES_TITLE))
    session.xdotool("windowfocus", "--sync", window[0])
    session.xdotool("key", "Return")  # "Ověřit", the default button
    question = wine.wait_for(lambda: session.dialog_windows(QUESTION_TITLE), 60)
    wine.check(bool(question), "the window asks for another password")
    title = session.xdotool("getwindowname", question[0])
    wine.check(shown_time in " ".join(title), f"the question names the archive by its time ({title})")
    session.screenshot("question-for-another-password")
    session.xdotool("windowfocus", "--sync", question[0])
    session.xdotool("type", "--delay", "50", "heslo")
    session.xdotool("key", "Return")
    wine.check(wine.wait_for(lambda: not session.dialog_windows(QUESTION_TITLE), 10) is not None, "the question closed")

    good = f"Archive check of {archive} with another password: good"
    wine.check(wine.wait_for(lambda: any(line.endswith(good) for line in session.log_lines()), 60) is not None,
               f'the log says "{good}"')
    time.sleep(0.5)
    session.screenshot("checked-with-the-old-password")
    lines = session.log_lines()
    wine.check(any(re.search(f"Archive check of {archive}: chybn.* heslo", line) for line in lines),
               "the log tells the check with the account's password first")
    wine.check(not any("heslo" in line.replace("chybné heslo", "") for line in lines),
               "the log holds no password")
    wine.check(settings_in_registry(session) == before, "the settings in the registry are unchanged")

    window = session.dialog_windows(ARCHIVES_TITLE)
    session.xdotool("key", "--window", window[0], "Escape")
    if not wine.wait_for(lambda: not session.dialog_windows(ARCHIVES_TITLE), 5):
        session.xdotool("windowclose", window[0])
    wine.check(wine.wait_for(lambda: not session.dialog_windows(ARCHIVES_TITLE), 10) is not None, "the window closed")
    wine.exit_running(session, process)


def main():
    args = wine.script_arguments("older-password-e2e-shots", window_tools=False)

    def body(session, work, service_url):
        folder = work / "archives"
        folder.mkdir()
        run(session, folder, service_url)

    return wine.run_with_service(args, "vellamont-older-password-e2e-", body)


if __name__ == "__main__":
    sys.exit(main())
