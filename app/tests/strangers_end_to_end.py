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
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "testing" / "wine"))
import wine_session as wine  # noqa: E402
from scripted_service import ScriptedService, poll_frame  # noqa: E402

SHIFT_DAY = 0x46A  # WM_USER + 106
END_ITEM = 4  # the menu's "Ukončit"
TODAY_TITLE = "Dnes máte upomínku"
ACCOUNT = dict(usr="tester", pwd="heslo", zob=0)


class CountingService(ScriptedService):
    """Answers every poll with a frame of self.days; self.requests counts
    the polls."""

    def __init__(self):
        self.days = 5
        super().__init__()

    def reply(self, conn, head, body):
        self.answer_poll(conn, poll_frame(self.days))


def end_from_menu(session, process, place):
    """Chooses "Ukončit" in the icon's menu; the program ends by itself."""
    ids = [item[0] for item in session.menu_at(place, "menu-after-strangers")]
    wine.check(END_ITEM in ids, f'the menu has "Ukončit" ({ids})')
    session.xdotool("key", *(["Down"] * (ids.index(END_ITEM) + 1)), "Return")
    wine.wait_end(session, process, 20, 'on the menu\'s "Ukončit"')


def foreign_messages(session, program, service):
    wine.log("-- another program posts, sends and broadcasts the window's messages")
    service.days = 5
    process = program.start(per=2, **ACCOUNT)  # hourly: any further poll is one a message started
    place = session.wait_glyph(5, 60)
    wine.check(place is not None and service.requests == 1, f"the first poll shows glyph 5 ({service.requests} polls)")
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
    wine.check(service.requests == 1, f"no poll: a stranger's start message starts none ({service.requests} polls)")
    end_from_menu(session, process, place)


def day_shift(session, program, service):
    wine.log("-- WM_USER+106 in the released program")
    service.days = 0
    process = program.start(per=7, **ACCOUNT)  # a poll every second
    wine.check(session.wait_glyph(0, 60) is not None, 'a reminder for today shows "!!!"')
    shown = wine.wait_for(lambda: program.balloons(), 10) or []
    wine.check([b[1] for b in shown] == [TODAY_TITLE], f"its balloon is told ({shown})")
    wine.exit_running(session, process)
    stored = session.registry_value("ozn")
    wine.check(bool(stored) and stored != "- -", f"the day is stored ({stored})")

    process = program.start(per=7, **ACCOUNT)
    wine.check(session.wait_glyph(0, 60) is not None, 'a restart on the same day shows "!!!"')
    time.sleep(3)
    wine.check(program.balloons() == [], "and no balloon: the day was told")
    polls = service.requests
    for days in ("1", "-1", "365"):
        program.tool("post", "TRemForm", str(SHIFT_DAY), days)
    wine.check(wine.wait_for(lambda: service.requests >= polls + 4, 20) is not None, "the polls go on")
    wine.check(program.balloons() == [], "no day passed: no balloon")
    wine.check(process.poll() is None, "the program keeps running")
    wine.exit_running(session, process)
    after = session.registry_value("ozn")
    wine.check(after == stored, f"the stored day stays ({stored} before, {after} after)")


def main():
    args = wine.script_arguments("strangers-e2e-shots", exe_help="the released Vellamont.exe")

    def body(session, program, service):
        foreign_messages(session, program, service)
        day_shift(session, program, service)

    return wine.run_watched(args, "vellamont-strangers-", CountingService, body)


if __name__ == "__main__":
    sys.exit(main())
