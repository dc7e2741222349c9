#!/usr/bin/env python3
"""The released Vellamont.exe under wine, on a virtual display, while another
program posts, sends and broadcasts the window's private messages with
foreign values (window_message_tool strangers: lParam 9 and 0, pointers into
nowhere and into its own process, huge and random numbers).

The program keeps running and keeps its icon (read on screenshots of the
tray, as tray_end_to_end.py does), shows no balloon (the program's
Shell_NotifyIconW calls recorded by the hook DLL), starts no poll of its own
(hourly polls, counted by a server of this script's own on 127.0.0.1), and
ends on its menu's "Exit". WM_USER+106, the test build's day shift, changes
nothing in the released program: the day's reminder balloon is not told
again and the stored day (ozn) stays.

Exit status 0 = passed, 1 = failed, 77 = skipped (no wine, no X tools).
"""
import argparse
import shutil
import socket
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "testing" / "wine"))
import wine_session as wine  # noqa: E402

SKIP = 77
SHIFT_DAY = 0x46A  # WM_USER + 106
END_ITEM = 4  # the menu's "Ukončit"
TODAY_TITLE = "Dnes máte upomínku"


class CountingService:
    """Answers every poll with a frame of self.days and counts the polls;
    polls wait for self.gate. Stops with the test, and by itself after ten
    minutes."""

    def __init__(self):
        self.days = 5
        self.polls = 0
        self.gate = threading.Event()
        self.gate.set()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.listener.settimeout(1)
        self.url = f"http://127.0.0.1:{self.listener.getsockname()[1]}"
        self.until = time.monotonic() + 600
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while time.monotonic() < self.until:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.polls += 1
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        try:
            conn.settimeout(30)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                data += chunk
            self.gate.wait(60)
            frame = b"\x02\0\0\0\0" + str(self.days).encode() + b"\x03\0\0\0\0"
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(frame) + frame)
        except OSError:
            pass
        finally:
            conn.close()

    def close(self):
        self.until = 0
        self.listener.close()


class Program:
    def __init__(self, session, args, service):
        self.session = session
        self.args = args
        self.service = service

    def tool(self, *arguments, timeout=60):
        return self.session.wine_run([self.args.messages] + list(arguments), timeout=timeout)

    def start(self, **seed):
        """Starts the program with its first poll held until the balloon
        watch is in place."""
        self.session.seed(url=self.service.url, usr="tester", pwd="heslo", zob=0, **seed)
        self.service.gate.clear()
        process = self.session.start_program()
        watch = ["watch-balloons", "TRemForm", wine.windows_path(self.args.menu_hook)]
        watching = wine.wait_for(lambda: self.tool(*watch).returncode == 0, 30)
        self.service.gate.set()
        wine.check(bool(watching), "the balloon watch is in place before the first poll is answered")
        return process

    def balloons(self):
        result = self.tool("balloons")
        if result.returncode != 0:
            raise wine.Failure("reading the balloons failed: " + result.stdout.decode(errors="replace"))
        return [line.split("\t") for line in result.stdout.decode("utf-8", errors="replace").splitlines() if line]


def end_from_menu(session, process, place):
    """Chooses "Ukončit" in the icon's menu; the program ends by itself."""
    wine.check(session.open_menu(place) is not None, "a right-click opens the menu")
    ids = [item[0] for item in session.menu_items("menu-after-strangers")]
    wine.check(END_ITEM in ids, f'the menu has "Ukončit" ({ids})')
    session.xdotool("key", *(["Down"] * (ids.index(END_ITEM) + 1)), "Return")
    try:
        code = process.wait(timeout=20)
    except Exception:
        raise wine.Failure('the program did not end on the menu\'s "Ukončit"')
    wine.check(code == 0, f'the menu\'s "Ukončit" ends the program cleanly (code {code})')
    wine.check(wine.wait_for(lambda: not session.tray_glyphs(), 10) is not None, "its tray icon is gone")


def foreign_messages(session, program, service):
    wine.log("-- another program posts, sends and broadcasts the window's messages")
    service.days = 5
    process = program.start(per=2)  # hourly: any further poll is one a message started
    place = session.wait_glyph(5, 60)
    wine.check(place is not None and service.polls == 1, f"the first poll shows glyph 5 ({service.polls} polls)")
    result = program.tool("strangers", "TRemForm", timeout=240)
    report = result.stdout.decode(errors="replace")
    wine.log("   " + report.strip().replace("\n", "\n   "))
    wine.check(result.returncode == 0, "the window still answers after the strangers' messages")
    time.sleep(5)  # the posted ones are handled meanwhile; a poll they started would have come
    wine.check(process.poll() is None, "the program keeps running")
    place = session.wait_glyph(5, 15)
    wine.check(place is not None, "and keeps its icon with glyph 5")
    session.tray_glyphs("tray-after-strangers")
    shown = program.balloons()
    wine.check(shown == [], f"no balloon: a stranger's failed-backup message shows nothing ({shown})")
    wine.check(service.polls == 1, f"no poll: a stranger's start message starts none ({service.polls} polls)")
    end_from_menu(session, process, place)


def day_shift(session, program, service):
    wine.log("-- WM_USER+106 in the released program")
    service.days = 0
    process = program.start(per=7)  # a poll every second
    wine.check(session.wait_glyph(0, 60) is not None, 'a reminder for today shows "!!!"')
    shown = wine.wait_for(lambda: program.balloons(), 10) or []
    wine.check([b[1] for b in shown] == [TODAY_TITLE], f"its balloon is told ({shown})")
    wine.exit_running(session, process)
    stored = session.registry_value("ozn")
    wine.check(bool(stored) and stored != "- -", f"the day is stored ({stored})")

    process = program.start(per=7)
    wine.check(session.wait_glyph(0, 60) is not None, 'a restart on the same day shows "!!!"')
    time.sleep(3)
    wine.check(program.balloons() == [], "and no balloon: the day was told")
    polls = service.polls
    for days in ("1", "-1", "365"):
        program.tool("post", "TRemForm", str(SHIFT_DAY), days)
    wine.check(wine.wait_for(lambda: service.polls >= polls + 4, 20) is not None, "the polls go on")
    wine.check(program.balloons() == [], "no day passed: no balloon")
    wine.check(process.poll() is None, "the program keeps running")
    wine.exit_running(session, process)
    after = session.registry_value("ozn")
    wine.check(after == stored, f"the stored day stays ({stored} before, {after} after)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True, help="the released Vellamont.exe")
    parser.add_argument("--seed", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--messages", required=True, help="window_message_tool.exe")
    parser.add_argument("--menu-hook", required=True, help="menu_state_hook.dll")
    parser.add_argument("--shots", default=str(Path.cwd() / "strangers-e2e-shots"))
    args = parser.parse_args()

    missing = [t for t in ("xdotool", "import", "convert", "wineserver", "Xvfb") if not shutil.which(t)]
    if missing:
        wine.log(f"SKIP: missing {missing}")
        return SKIP

    def body(session, work):
        service = CountingService()
        try:
            program = Program(session, args, service)
            foreign_messages(session, program, service)
            day_shift(session, program, service)
        finally:
            service.close()

    return wine.run_in_session(args, "vellamont-strangers-", body)


if __name__ == "__main__":
    sys.exit(main())
