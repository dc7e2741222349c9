#!/usr/bin/env python3
"""The archives window of Vellamont.exe as the operator meets it, under wine
with a virtual display and the PHP stand-in service on 127.0.0.1.

"Zálohy…" in the tray menu opens the window over a folder of archives named
like the program's own, made by other programs:
- four of which only the first is a backup: the service's dump enciphered by
  Info-ZIP, the same dump not enciphered, 16 MiB of zeros enciphered whose
  one local entry 3,000 directory records name, and the first cut in half.
  "Ověřit" (a real click) must say "Ověřeno záloh: 4, v pořádku: 1" within a
  few seconds, each row with its own fault;
- then, reopened: "Rozbalit…" of the Info-ZIP archive (traditional cipher)
  and of one made by 7-Zip with AES-256 gives the dump byte for byte in the
  folder the operator accepts in the folder browser (Documents at first);
  "Zrušit" while a large archive is restored leaves nothing; an archive
  under another password says "chybné heslo", leaves nothing and asks for
  the password it was made with: a wrong one says so and leaves nothing, the
  right one gives the dump, and the archive's row tells what each gave.
The window's texts and rows are read through the Win32 API
(window_message_tool window); buttons and rows are clicked with the mouse
where the same tool says they are. The prefix's Documents is made a folder of
its own first: wine links it to the home folder.
Exit code 77 when the tools are missing (ctest counts it as skipped).
"""
import os
import struct
import subprocess
import sys
import time
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "testing" / "wine"))
sys.path.insert(0, str(HERE))
import check_backup_archives as judge  # noqa: E402
import wine_session as wine  # noqa: E402

PASSWORD = "heslo"
WRONG_PASSWORD = "spatne-heslo"
FORM = "TArcForm"
BROWSER = "#32770"
LIST, CHECK, RESTORE, STATUS = "100", "101", "103", "105"
IDOK = "1"


# --- the archives, made by other programs ---------------------------------

def info_zip(target, dump_file, password=None):
    command = ["zip", "-q", "-j", "-X"] + (["-P", password] if password else []) + [str(target), str(dump_file)]
    subprocess.run(command, check=True)
    return target.read_bytes()


def seven_zip_aes(target, dump_file, password):
    subprocess.run(["7zz", "a", "-tzip", "-mem=AES256", "-mx=1", f"-p{password}", str(target), str(dump_file)],
                   check=True, stdout=subprocess.DEVNULL)


def shared_local_header(zip_bytes, records):
    """The archive with its one central directory record repeated `records`
    times, every copy naming the same local header."""
    end = zip_bytes[-22:]
    wine.check(end[:4] == b"PK\x05\x06", "the archive ends with its end record")
    size, offset = struct.unpack("<II", end[12:20])
    record = zip_bytes[offset:offset + size]
    new_end = end[:8] + struct.pack("<HHII", records, records, size * records, offset) + end[20:]
    return zip_bytes[:offset] + record * records + new_end


def passes_check_byte(path, password):
    """Whether the traditional cipher's check byte of the archive's entry
    takes `password` (zipfile refuses a password at once only by that byte)."""
    with zipfile.ZipFile(path) as archive:
        try:
            archive.open(archive.namelist()[0], pwd=password.encode()).close()
        except RuntimeError:
            return False
        except zipfile.BadZipFile:
            return True  # the check byte passed; the data did not
    return True


def make_dump_file(work, name, data):
    folder = work / name
    folder.mkdir()
    path = folder / "zaloha.sql"
    path.write_bytes(data)
    return path


# --- the window, through the Win32 API ------------------------------------

def controls_of(session, window_class):
    """The controls (id, class, text) and list rows [cells] of the visible
    window of that class, or None while there is none."""
    result = session.wine_run([session.args.messages, "window", window_class])
    if result.returncode != 0:
        return None
    controls, rows = [], []
    for line in result.stdout.decode("utf-8", errors="replace").splitlines():
        fields = line.split("\t")
        if fields[0] == "row":
            rows.append(fields[2:])
        elif len(fields) >= 3:
            controls.append((fields[0], fields[1], fields[2]))
    return controls, rows


def window(session):
    """The archives window's controls {id: text} and its rows [cells], or
    None while it is not open."""
    state = controls_of(session, FORM)
    return ({id_: text for id_, _, text in state[0]}, state[1]) if state else None


def status(session):
    state = window(session)
    return state[0].get(STATUS, "") if state else ""


def click(session, window_class, control, row=None):
    arguments = [session.args.messages, "place", window_class, control] + ([str(row)] if row is not None else [])
    result = session.wine_run(arguments)
    wine.check(result.returncode == 0, f"{window_class} {control} {row if row is not None else ''} is on screen")
    x, y = result.stdout.decode().split()[:2]
    session.xdotool("mousemove", x, y, "click", "1")


def open_window(session, place):
    session.open_archives_window(place, lambda: window(session))
    time.sleep(0.5)


def close_window(session):
    session.wine_run([session.args.messages, "post", FORM, "16"])  # WM_CLOSE, as the close box
    wine.check(wine.wait_for(lambda: window(session) is None, 10) is not None, "the archives window closed")


def row_of(session, name_time):
    """The row whose time column holds `name_time` ("02.12.2026 04:00" or as
    the window writes it)."""
    rows = window(session)[1]
    for index, cells in enumerate(rows):
        if name_time in cells[0]:
            return index
    raise wine.Failure(f"no row for {name_time} in {rows}")


def restore(session, row, cancel=False):
    """Rozbalit… for one row, accepting the browser's folder; the status
    line at the end."""
    click(session, FORM, LIST, row)
    click(session, FORM, RESTORE)
    browser = wine.wait_for(lambda: session.wine_run([session.args.messages, "place", BROWSER, IDOK]).returncode == 0,
                            10)
    wine.check(browser is not None, "the folder browser opens")
    # The operator picks Documents: a click in the tree, then its name typed
    # (the tree's own search). Wine's browser opens at the top whatever
    # folder it is asked to show first.
    tree = [id_ for id_, kind, _ in controls_of(session, BROWSER)[0] if kind == "SysTreeView32"]
    wine.check(len(tree) == 1, "the browser shows its folder tree")
    click(session, BROWSER, tree[0])
    session.xdotool("type", "--delay", "50", "Documents")
    time.sleep(0.5)
    session.screenshot("folder-browser")
    click(session, BROWSER, IDOK)
    if cancel:
        wine.wait_for(lambda: status(session).startswith("Rozbaluji"), 10, interval=0.05)
        click(session, FORM, RESTORE)  # the same button reads "Zrušit" now
    done = wine.wait_for(lambda: (lambda s: s if s and not s.startswith("Rozbaluji") else None)(status(session)),
                         120)
    wine.check(done is not None, f"the restore ended ({status(session)})")
    return done


def answer_question(session, password, shot=None):
    """Types `password` into the question for another password and confirms
    it; the question's caption names the archive by its time."""
    title = "^Heslo z.{1,2}lohy 03.12.2026 07:00:00$"  # each "á" one character or two bytes
    question = wine.wait_for(lambda: session.xdotool("search", "--onlyvisible", "--name", title), 10)
    wine.check(bool(question), "the window asks for the archive's password, naming it")
    if shot:
        session.screenshot(shot)
    session.xdotool("windowfocus", "--sync", question[0])
    session.xdotool("type", "--delay", "50", password)
    session.xdotool("key", "Return")
    wine.check(wine.wait_for(lambda: not session.xdotool("search", "--onlyvisible", "--name", title), 10)
               is not None, "the question closed")


def run(session, work, service_url, port):
    folder = work / "archives"
    folder.mkdir()
    dump = judge.service_dump(port)
    wine.check(len(dump) > 1000, f"the service's dump ({len(dump)} bytes)")
    dump_file = make_dump_file(work, "dump", dump)
    zeros_file = make_dump_file(work, "zeros", bytes(16 << 20))

    good = info_zip(work / "good.zip", dump_file, PASSWORD)
    four = {
        "261202_040000.zip": good,
        "261202_030000.zip": info_zip(work / "plain.zip", dump_file),
        "261202_020000.zip": shared_local_header(info_zip(work / "zeros.zip", zeros_file, PASSWORD), 3000),
        "261202_010000.zip": good[:len(good) // 2],
    }
    for name, data in four.items():
        (folder / name).write_bytes(data)

    documents = next((work / "prefix" / "drive_c" / "users").glob("*/Documents"))
    if documents.is_symlink():
        documents.unlink()
    documents.mkdir(exist_ok=True)

    process = session.start_as_operator(service_url, folder, automatic=False, password=PASSWORD)
    place = session.wait_glyph(12, 60)
    wine.check(place is not None, "the operator's glyph (12) shows")

    wine.log('-- "Ověřit" over four archives named like backups, one of them a backup')
    open_window(session, place)
    controls, rows = window(session)
    wine.check(len(rows) == 4, f"four rows ({rows})")
    started = time.monotonic()
    click(session, FORM, CHECK)
    summary = "Ověřeno záloh: 4, v pořádku: 1"
    wine.check(wine.wait_for(lambda: status(session) == summary, 60, interval=0.1) is not None,
               f'"{summary}" (status: {status(session)})')
    took = time.monotonic() - started
    wine.log(f"   checked in {took:.1f} s")
    wine.check(took < 10, f"the four archives are checked within a few seconds ({took:.1f} s)")
    controls, rows = window(session)
    verdicts = {cells[0]: cells[2] for cells in rows}
    wine.log(f"   rows: {verdicts}")
    session.screenshot("four-archives-checked")
    expected = {"04:00": "v pořádku", "03:00": "není zašifrováno", "02:00": "příliš mnoho položek",
                "01:00": "zkrácený"}
    for when, words in expected.items():
        found = [verdict for time_text, verdict in verdicts.items() if when in time_text]
        wine.check(len(found) == 1 and words in found[0], f"the {when} archive: {words} ({found})")
    close_window(session)

    wine.log('-- "Rozbalit…" of a traditional and an AES archive, a cancel and another password')
    seven_zip_aes(folder / "261203_050000.zip", dump_file, PASSWORD)
    big_file = make_dump_file(work, "big", os.urandom(160 << 20))
    seven_zip_aes(folder / "261203_060000.zip", big_file, PASSWORD)
    older = folder / "261203_070000.zip"
    # The traditional cipher tells a wrong password by one check byte, which
    # one wrong password in 256 passes by chance (and then fails as damaged
    # data): the archive is made again until the wrong password the test
    # gives fails the check, as Python's own reader sees it.
    for _ in range(20):
        info_zip(older, dump_file, "jine-heslo")
        if not passes_check_byte(older, WRONG_PASSWORD):
            break
    open_window(session, place)

    for name, what in (("261202_040000", "Info-ZIP, traditional cipher"), ("261203_050000", "7-Zip, AES-256")):
        outcome = restore(session, row_of(session, name[7:9] + ":00"))
        wine.check(outcome.startswith("Záloha rozbalena do"), f"{what}: {outcome}")
        restored = documents / (name + ".sql")
        wine.check(restored.exists() and restored.read_bytes() == dump,
                   f"{what}: the dump byte for byte in Documents ({sorted(os.listdir(documents))})")
    session.screenshot("restored")

    outcome = restore(session, row_of(session, "06:00"), cancel=True)
    wine.check(outcome == "Rozbalení přerušeno", f"Zrušit: {outcome}")
    left = [n for n in os.listdir(documents) if n.startswith("261203_060000")]
    wine.check(not left, f"the cancelled restore left nothing ({left})")

    refused = "Rozbalení se nezdařilo: chybné heslo"
    for given, expected, verdict in ((WRONG_PASSWORD, "Rozbalení se nezdařilo: chybné i zadané heslo",
                                      "chybné i zadané heslo"),
                                     ("jine-heslo", "Záloha rozbalena do", "v pořádku (zadaným heslem)")):
        row = row_of(session, "07:00")
        restore(session, row)
        wine.check(wine.wait_for(lambda: status(session) == refused, 60, interval=0.1) is not None,
                   f"another password: {status(session)}")
        left = [n for n in os.listdir(documents) if n.startswith("261203_070000")]
        wine.check(not left, f"the refused restore left nothing ({left})")
        answer_question(session, given, shot="wrong-password" if given == WRONG_PASSWORD else None)
        done = wine.wait_for(lambda: status(session).startswith(expected) or None, 120, interval=0.1)
        wine.check(done is not None, f"with {given}: {status(session)}")
        cell = window(session)[1][row][2]
        wine.check(cell == verdict, f"the row after {given}: {cell}")
        left = [n for n in os.listdir(documents) if n.startswith("261203_070000")]
        if given == WRONG_PASSWORD:
            wine.check(not left, f"the restore with a wrong password left nothing ({left})")
        else:
            restored = documents / "261203_070000.sql"
            wine.check(left == ["261203_070000.sql"] and restored.read_bytes() == dump,
                       f"the dump of the older password's archive byte for byte ({left})")
    session.screenshot("restored-with-another-password")
    close_window(session)
    wine.exit_running(session, process)


def main():
    args = wine.script_arguments("archives-window-e2e-shots")

    def body(session, work, service_url):
        run(session, work, service_url, service_url.rsplit(":", 1)[1])

    return wine.run_with_service(args, "vellamont-archives-e2e-", body, needs=("zip", "7zz"))


if __name__ == "__main__":
    sys.exit(main())
