#!/usr/bin/env python3
"""The default backup folder and the Application log's events, under wine
with the released program copied where the packages put it
(C:\\Program Files\\Vellamont) and the operator "admin" with automatic
backups on and no backup folder of the user's (no "bak" value):

- the program's folder cannot be written (the folder is made immutable with
  chattr: wine runs as root, which file rights do not stop): the first
  automatic backup lands in %LOCALAPPDATA%\\Vellamont\\Zálohy, made at that
  backup, and the good run's event (1001, information) goes to the
  Application log under the source "Vellamont"; "bak" is still not stored
  after the program's end;
- the service resets the backup request: the failed run's event (1002,
  error) with its message;
- the installation's BackupFolder (HKLM, as the package writes it) with
  %USERPROFILE% in it: the backup lands in that folder, made at the backup;
- the program's folder can be written again and no BackupFolder is given:
  the backup lands beside the program, as it always did.

The events are recorded as the program reports them: menu_state_hook.dll,
put in place by window_message_tool's balloon watch, takes the program's
imports of RegisterEventSourceW and ReportEventW. The test service of
notices_end_to_end.py answers the polls and the backup requests.

Exit status 0 = passed, 1 = failed, 77 = skipped (no wine, no X tools, or
no chattr on this file system).
"""
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "testing" / "wine"))
sys.path.insert(0, str(HERE))
import wine_session as wine  # noqa: E402
from notices_end_to_end import DUMP, NoticeService  # noqa: E402

SOURCE = "Vellamont"
TYPE_ERROR, TYPE_WARNING, TYPE_INFORMATION = "1", "2", "4"
EVENT_DONE, EVENT_FAILED = "1001", "1002"
SETTINGS_KEY = "HKCU\\Software\\Vellamont"
MACHINE_KEY = "HKLM\\Software\\Vellamont"


class Immutable:
    """A folder nobody may create files in, root included (chattr +i), until
    release()."""

    def __init__(self, folder):
        self.folder = folder
        self.held = False

    def hold(self):
        result = subprocess.run(["chattr", "+i", str(self.folder)], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=30)
        self.held = result.returncode == 0
        return None if self.held else result.stdout.decode(errors="replace").strip() or "chattr failed"

    def release(self):
        if self.held:
            subprocess.run(["chattr", "-i", str(self.folder)], timeout=30)
            self.held = False


def events(notices):
    """The events reported so far, each (source, type, id, text)."""
    result = notices.tool("events")
    if result.returncode != 0:
        raise wine.Failure("reading the events failed: " + result.stdout.decode(errors="replace"))
    lines = result.stdout.decode("utf-8", errors="replace").splitlines()
    if lines[:1] == ["no import"]:
        raise wine.Failure("the program does not import RegisterEventSourceW and ReportEventW")
    return [tuple(line.split("\t", 3)) for line in lines if line]


def wait_events(notices, count, timeout):
    """The events once there are `count` of them, or after `timeout` seconds."""
    wine.wait_for(lambda: len(events(notices)) >= count, timeout)
    return events(notices)


def start(session, notices, service):
    """Seeds the operator's settings without a backup folder of the user's
    and starts the program with its balloons and events watched."""
    session.seed(usr="admin", pwd="heslo", url=service.url, per=7, zob=0)
    session.wine_run(["reg", "delete", SETTINGS_KEY, "/v", "bak", "/f"])
    session.wine_run(["reg", "add", SETTINGS_KEY, "/v", "baz", "/t", "REG_DWORD", "/d", "1", "/f"])
    wine.check(session.registry_value("bak") is None, "no backup folder of the user's (no \"bak\")")
    service.gate.clear()
    process = session.start_program()
    watching = wine.wait_for(lambda: notices.tool("watch-balloons", "TRemForm",
                                                  wine.windows_path(session.args.menu_hook)).returncode == 0, 30)
    service.gate.set()
    wine.check(bool(watching), "the watch is in place before the first poll is answered")
    return process


def landed(folder, timeout=60):
    return wine.wait_for(lambda: folder.is_dir() and wine.archives(folder), timeout)


def check_archive(path):
    with zipfile.ZipFile(path) as archive:
        wine.check(archive.read("zaloha.sql", pwd=b"heslo") == DUMP, f"{path.name} holds the dump")


def profile_folder(session, program_dir, notices, service):
    wine.log("-- the program's folder cannot be written: the first backup goes to the profile")
    profile = session.work / "prefix" / "drive_c" / "users"
    before = sorted(profile.glob("*/AppData/Local/Vellamont/Z\u00e1lohy"))
    wine.check(before == [], f"no profile backup folder before the program runs ({before})")
    service.backup = "good"
    process = start(session, notices, service)
    made = wine.wait_for(lambda: sorted(profile.glob("*/AppData/Local/Vellamont/Z\u00e1lohy/*.zip")), 60)
    wine.check(bool(made), "the automatic backup landed in %LOCALAPPDATA%\\Vellamont\\Z\u00e1lohy"
               f" (the log: {session.log_lines()[-3:]})")
    left = sorted(p.name for p in program_dir.iterdir())
    wine.check(left == ["Vellamont.exe"], f"nothing was written in the program's folder ({left})")
    if made:
        check_archive(made[0])
    seen = wait_events(notices, 1, 20)
    wine.check(len(seen) == 1 and seen[0][:3] == (SOURCE, TYPE_INFORMATION, EVENT_DONE)
               and made and made[0].name in seen[0][3] and "done" in seen[0][3],
               f"the good backup's event: information {EVENT_DONE} naming the archive ({seen})")
    wine.exit_running(session, process)
    wine.check(session.registry_value("bak") is None, "the end stores no \"bak\": the default stays the default")
    return made[0].parent if made else None


def failed_backup(session, notices, service):
    wine.log("-- a failed backup: its event")
    service.backup = "reset"
    process = start(session, notices, service)
    seen = wait_events(notices, 1, 60)
    wine.check(len(seen) == 1 and seen[0][:3] == (SOURCE, TYPE_ERROR, EVENT_FAILED) and "failed" in seen[0][3],
               f"the failed backup's event: error {EVENT_FAILED} with its message ({seen})")
    wine.exit_running(session, process)


def installation_folder(session, notices, service):
    wine.log("-- the installation's BackupFolder, with %USERPROFILE% in it")
    service.backup = "good"
    result = session.wine_run(["reg", "add", MACHINE_KEY, "/v", "BackupFolder", "/t", "REG_SZ", "/d",
                               "%USERPROFILE%\\Zalohy firmy", "/f"])
    wine.check(result.returncode == 0, "reg add BackupFolder")
    users = session.work / "prefix" / "drive_c" / "users"
    process = start(session, notices, service)
    made = wine.wait_for(lambda: sorted(users.glob("*/Zalohy firmy/*.zip")), 60)
    wine.check(bool(made), "the automatic backup landed in %USERPROFILE%\\Zalohy firmy, made for it")
    if made:
        check_archive(made[0])
    seen = wait_events(notices, 1, 20)
    wine.check(seen[:1] and seen[0][:3] == (SOURCE, TYPE_INFORMATION, EVENT_DONE),
               f"the good backup's event ({seen})")
    wine.exit_running(session, process)
    session.wine_run(["reg", "delete", MACHINE_KEY, "/v", "BackupFolder", "/f"])


def writable_program_folder(session, program_dir, notices, service):
    wine.log("-- the program's folder can be written: the backup goes beside the program")
    service.backup = "good"
    process = start(session, notices, service)
    made = landed(program_dir)
    wine.check(bool(made), f"the automatic backup landed in the program's folder ({made})")
    wine.check(sorted(p.name for p in program_dir.iterdir() if not p.name.endswith(".zip")) == ["Vellamont.exe"],
               "the try whether the folder can be written left nothing behind")
    wine.exit_running(session, process)


def main():
    args = wine.script_arguments("backup-events-e2e-shots")
    # The session's work folder is made where this one is: a file system
    # without the immutable flag, or a run without the right to set it, skips.
    trial = Path(tempfile.mkdtemp(prefix="vellamont-immutable-"))
    lock = Immutable(trial)
    try:
        refused = "no chattr" if shutil.which("chattr") is None else lock.hold()
    finally:
        lock.release()
        trial.rmdir()
    if refused:
        wine.log(f"SKIP: a folder cannot be made immutable here ({refused})")
        return wine.SKIP

    def body(session, work):
        program_dir = work / "prefix" / "drive_c" / "Program Files" / "Vellamont"
        program_dir.mkdir(parents=True, exist_ok=True)
        shutil.copy2(args.exe, program_dir / "Vellamont.exe")
        session.args.exe = str(program_dir / "Vellamont.exe")
        session.set_operator("admin")
        lock = Immutable(program_dir)
        service = NoticeService()
        try:
            notices = wine.WatchedProgram(session, service)
            refused = lock.hold()
            if refused:
                raise wine.Failure(f"the program's folder could not be made read-only: {refused}")
            probe = program_dir / "probe"
            try:
                probe.write_bytes(b"")
                probe.unlink()
                raise wine.Failure("the immutable folder still takes files")
            except PermissionError:
                pass
            profile_folder(session, program_dir, notices, service)
            failed_backup(session, notices, service)
            installation_folder(session, notices, service)
            lock.release()
            writable_program_folder(session, program_dir, notices, service)
        finally:
            lock.release()
            service.close()

    return wine.run_script(args, "vellamont-backup-events-", body, needs=("chattr",))


if __name__ == "__main__":
    sys.exit(main())
