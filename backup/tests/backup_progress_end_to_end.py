#!/usr/bin/env python3
"""What the operator sees of a backup while it runs and when it fails:
Vellamont.exe under wine with a virtual display and a trickling dump server
on 127.0.0.1.

1. Automatic backup on, the service's backup address failing: the first poll's
   backup fails and the tray icon shows a balloon (screenshot), once.
2. "Vytvořit zálohu" in the backup dialog against a dump that arrives slowly:
   the status line shows the download and then the new archive (screenshots);
   the archive holds the dump.
3. The dialog closed while a backup downloads: the program asks first. "No"
   (the default, Enter) keeps the dialog and the backup, which completes;
   "Yes" cancels it, and no archive and no temporary file remain.
4. A second start with "Exit" while a backup downloads: the program ends
   within 10 s and leaves no partial archive.

Runs in the wine session of testing/wine/wine_session.py. Exit code 77
when the tools are missing (ctest counts it as skipped).
"""
import gzip
import os
import socketserver
import subprocess
import sys
import threading
import time
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "testing" / "peers"))
sys.path.insert(0, str(HERE.parents[1] / "testing" / "wine"))
from scripted_server import head, read_request  # noqa: E402
import wine_session as wine  # noqa: E402
from wine_session import BACKUP_DIALOG as DIALOG, archives, leftovers  # noqa: E402

# Printable bytes deflate cannot shrink much, so the gzip member is large
# and its trickle takes a while: about 5 MB at 20 kB per 50 ms, some 12 s,
# long enough for a close or an "Exit" to land in the middle of it.
_PRINTABLE = bytes(33 + i % 94 for i in range(256))
DUMP = b"-- Vellamont progress test dump\n" + os.urandom(6_000_000).translate(_PRINTABLE)
MEMBER = gzip.compress(DUMP, 6)
CHUNK = 20_000
PAUSE = 0.05


class Service:
    """Polls answer 12 days; the backup address fails or trickles the dump."""
    backup_fails = True
    backups_asked = 0
    trickles_cut = 0  # trickles the client stopped reading
    trickles_done = 0  # trickles sent whole


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        conn.settimeout(60)
        request = read_request(conn)
        target = request.split(b"\r\n", 1)[0].split(b" ")[1] if request else b"/"
        if target.endswith(b"/servis.php"):
            body = b"\x02\x00\x00\x00\x00" + b"12" + b"\x03\x00\x00\x00\x00"  # the reply frame
            conn.sendall(head("HTTP/1.0 200 OK", "Content-Length: %d" % len(body)) + body)
        elif target.endswith(b"/db_zaloha.php"):
            Service.backups_asked += 1
            if Service.backup_fails:
                body = b"<html>maintenance</html>"  # not a gzip member
                conn.sendall(head("HTTP/1.0 200 OK", "Content-Length: %d" % len(body)) + body)
                return
            try:
                conn.sendall(head("HTTP/1.0 200 OK", "Content-Length: %d" % len(MEMBER)))
                for at in range(0, len(MEMBER), CHUNK):
                    conn.sendall(MEMBER[at:at + CHUNK])
                    time.sleep(PAUSE)
                Service.trickles_done += 1
            except OSError:
                Service.trickles_cut += 1
        else:
            conn.sendall(head("HTTP/1.0 404 Not Found", "Content-Length: 0"))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def ask_to_close(session, dialog):
    """Alt+F4 on the dialog during a backup: the question comes up (a message
    box with the dialog's caption) and the dialog stays; returns the box."""
    session.xdotool("windowfocus", "--sync", dialog)
    session.xdotool("key", "alt+F4")
    boxes = wine.wait_for(
        lambda: [w for w in session.xdotool("search", "--onlyvisible", "--name", DIALOG) if w != dialog], 10)
    wine.check(bool(boxes), "closing during a backup asks first")
    return boxes[0]


def run(session, folder, service_url):
    wine.log("-- a failed automatic backup shows a balloon")
    # Its retry (two minutes later) would add an archive to the ones this
    # test counts on a slow machine: it is put off past the test's end.
    session.env["VELLAMONT_BACKUP_RETRY_MS"] = "3600000,3600000,3600000"
    # The windows before the start: on a busy machine the balloon may be up
    # before the glyph has been found on a screenshot.
    before = session.visible_windows()
    process = session.start_as_operator(service_url, folder)
    place = session.wait_glyph(12, 60)
    wine.check(place is not None, "the poll's glyph (12) shows after the backup")
    wine.check(Service.backups_asked == 1, f"the first poll asked for one backup ({Service.backups_asked})")
    # Wine's tray brings the balloon up a moment after the request; the tray
    # window itself is new too.
    tray = session.tray_window()
    balloon = wine.wait_for(lambda: [w for w in session.visible_windows() if w not in before and w != tray], 15)
    time.sleep(0.5)
    session.screenshot("balloon-after-failed-automatic-backup")
    wine.check(bool(balloon), "a balloon window appeared")
    wine.check(not archives(folder) and not leftovers(folder), "the failed backup left the folder empty")

    wine.log('-- "Vytvořit zálohu" against a slow dump: progress, then the outcome')
    Service.backup_fails = False
    dialog = session.open_backup_dialog(place)
    session.xdotool("key", "Return")
    time.sleep(2.5)
    session.screenshot("status-line-during-download")
    wine.check(session.xdotool("search", "--onlyvisible", "--name", DIALOG) == [dialog],
               "the dialog stays open during the backup")
    written = wine.wait_for(lambda: archives(folder) or None, 60)
    wine.check(written is not None and len(written) == 1, f"the backup wrote one archive ({written})")
    time.sleep(1)
    session.screenshot("status-line-after-backup")
    with zipfile.ZipFile(folder / written[0]) as archive:
        archive.setpassword(b"heslo")
        wine.check(archive.namelist() == ["zaloha.sql"] and archive.read("zaloha.sql") == DUMP,
                   "the archive holds the dump")

    wine.log("-- closing the dialog during a backup asks; \"No\" keeps the backup")
    time.sleep(1.2)  # a new second, a new archive name
    asked = Service.backups_asked
    session.xdotool("windowfocus", "--sync", dialog)
    session.xdotool("key", "Return")
    wine.check(wine.wait_for(lambda: Service.backups_asked > asked, 10) is not None, "Enter started a backup")
    time.sleep(2)
    question = ask_to_close(session, dialog)
    session.screenshot("question-on-close")
    session.xdotool("key", "Return")  # the default button, "No"
    wine.check(wine.wait_for(lambda: question not in session.visible_windows(), 10) is not None,
               "the question went")
    wine.check(session.xdotool("search", "--onlyvisible", "--name", DIALOG) == [dialog],
               "the dialog stays open after \"No\"")
    kept = wine.wait_for(lambda: len(archives(folder)) == len(written) + 1 or None, 60)
    wine.check(kept is not None, f"the backup went on and wrote its archive ({os.listdir(folder)})")
    written = archives(folder)
    wine.check(not leftovers(folder), f"no temporary file ({os.listdir(folder)})")

    wine.log("-- closing the dialog during a backup asks; \"Yes\" cancels it")
    time.sleep(1.2)
    asked, done = Service.backups_asked, Service.trickles_done
    session.xdotool("windowfocus", "--sync", dialog)
    session.xdotool("key", "Return")
    wine.check(wine.wait_for(lambda: Service.backups_asked > asked, 10) is not None, "Enter started a backup")
    time.sleep(2)
    session.screenshot("status-line-before-close")
    question = ask_to_close(session, dialog)
    session.xdotool("windowfocus", "--sync", question)
    session.xdotool("key", "y")  # "Yes"
    wine.check(wine.wait_for(lambda: not session.xdotool("search", "--onlyvisible", "--name", DIALOG), 10)
               is not None, "the dialog closed after \"Yes\"")
    time.sleep(len(MEMBER) / CHUNK * PAUSE + 3)  # until a trickle not cut would have ended
    # Whether the server noticed depends on when the client's socket closes;
    # the folder is what counts.
    wine.log(f"   trickles cut {Service.trickles_cut}, sent whole {Service.trickles_done - done} since")
    wine.check(archives(folder) == written and not leftovers(folder),
               f"no new archive and no temporary file ({os.listdir(folder)})")

    wine.log('-- "Exit" from a second start during a backup')
    time.sleep(1.2)
    dialog = session.open_backup_dialog(place)
    session.xdotool("key", "Return")
    time.sleep(2)
    session.screenshot("status-line-before-exit")
    started = time.monotonic()
    wine.check(session.run_program("Exit", timeout=20) == 0, '"Exit" start ends with code 0')
    try:
        code = process.wait(timeout=max(1.0, 10 - (time.monotonic() - started)))
    except subprocess.TimeoutExpired:
        raise wine.Failure('the running instance did not end within 10 s of "Exit"')
    wine.log(f"   the program ended {time.monotonic() - started:.1f} s after the \"Exit\" start, code {code}")
    wine.check(archives(folder) == written and not leftovers(folder),
               f"no partial archive and no temporary file ({os.listdir(folder)})")
    wine.check(Service.backups_asked == 5, f"five backups were asked for ({Service.backups_asked})")


def main():
    args = wine.script_arguments("backup-progress-shots", window_tools=False)
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    def body(session, work):
        folder = work / "archives"
        folder.mkdir()
        run(session, folder, f"http://127.0.0.1:{server.server_address[1]}")

    try:
        return wine.run_script(args, "vellamont-progress-e2e-", body)
    finally:
        server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
