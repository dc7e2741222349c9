#!/usr/bin/env python3
"""The released Vellamont.exe under wine, on a virtual display, while another
process holds its turn on the operator's log for 30 seconds (log_viewer_tool
--lock on Vellamont.log.lock, as a stuck process of the program would).

The window's thread logs on it the whole time: the start, and a change of
the poll state at every poll (the script's server answers every second,
by turns with a day count and with a reply that holds none). A right-click
still opens the menu at once, and once the turn is over every line is in the
log, in order: none is lost.

Exit status 0 = passed, 1 = failed, 77 = skipped (no wine, no X tools).
"""
import argparse
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "testing" / "wine"))
import wine_session as wine  # noqa: E402
from scripted_service import ScriptedService, frame, poll_frame  # noqa: E402

HOLD_SECONDS = 30
ACCOUNT = dict(usr="tester", pwd="heslo", zob=0)


class FlippingService(ScriptedService):
    """Answers the polls by turns with a day count and with a frame that
    holds none, so that every poll changes the logged poll state."""

    def __init__(self):
        self.count = 0
        super().__init__()

    def reply(self, conn, head, body):
        self.count += 1
        self.answer_poll(conn, poll_frame(5) if self.count % 2 else frame(b"nothing"))


def body(session, holder):
    service = FlippingService()
    try:
        program = wine.WatchedProgram(session, service)
        wine.log("-- a first start makes the log and its folder")
        process = program.start(per=2, **ACCOUNT)
        wine.check(session.wait_glyph(5, 60) is not None, "the first poll shows glyph 5")
        wine.exit_running(session, process)
        log_file = session.log_file()
        wine.check(log_file is not None, "the program writes its log")
        before = len(session.log_lines())

        wine.log(f"-- another process holds its turn on the log for {HOLD_SECONDS} s")
        stop = session.work / "stop-holding"
        lock = log_file.parent / "Vellamont.log.lock"
        held = subprocess.Popen([session.wine, holder, "--lock", wine.windows_path(stop), wine.windows_path(lock)],
                                env=session.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            line = held.stdout.readline().decode(errors="replace").strip()
            wine.check(line == "held", f"the holder has the turn ({line})")
            taken = time.monotonic()
            process = program.start(per=7, **ACCOUNT)  # a poll every second
            place = session.wait_glyph(5, 30) or session.wait_glyph(wine.ERROR, 5)
            wine.check(place is not None, f"the icon shows {time.monotonic() - taken:.1f} s after the turn was taken")
            polls = service.count
            wine.check(wine.wait_for(lambda: service.count >= polls + 4, 20) is not None,
                       f"the polls go on, each changing the logged state ({service.count} polls)")
            clicked = time.monotonic()
            menu = session.open_menu(place)
            opened = time.monotonic() - clicked
            wine.log(f"   the menu opened {opened:.2f} s after the right-click, "
                     f"{time.monotonic() - taken:.1f} s into the other process's turn")
            # A hang guard with room for a loaded machine: a window thread
            # that waited for the turn would sit 10 s on each logged line.
            wine.check(menu is not None and opened < 3, "a right-click opens the menu at once")
            session.close_menu()
            wine.check(held.poll() is None and time.monotonic() - taken < HOLD_SECONDS,
                       "all of it while the other process still had its turn")
            during = len(session.log_lines())
            wine.check(during == before, f"no line got past the turn ({during - before} did)")
            time.sleep(max(0.0, HOLD_SECONDS - (time.monotonic() - taken)))
        finally:
            stop.write_text("stop")
            held.wait(timeout=30)
        polls = service.count
        wine.exit_running(session, process)
        lines = session.log_lines()[before:]
        texts = [line.split(" ", 2)[2] for line in lines if line.count(" ") >= 2]
        wine.log("   " + "\n   ".join(texts[:4] + ["..."] + texts[-3:]))
        wine.check(bool(texts) and texts[0].startswith("Vellamont ") and texts[0].endswith(" started"),
                   "the start's line comes first")
        changes = [t for t in texts if t.startswith("Polls ")]
        wine.check(len(changes) >= polls - 2, f"a line for every poll's change ({len(changes)} lines, {polls} polls)")
        wine.check(all(a != b for a, b in zip(changes, changes[1:])), "in the order they happened")
        wine.check(bool(texts) and texts[-1].endswith(" ended"), "and the end's line last: no line is lost")
    finally:
        service.close()


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--holder", required=True, help="log_viewer_tool.exe")
    own, rest = parser.parse_known_args()
    sys.argv = [sys.argv[0]] + rest
    args = wine.script_arguments("log-turn-e2e-shots", exe_help="the released Vellamont.exe")
    return wine.run_script(args, "vellamont-log-turn-", lambda session, work: body(session, own.holder))


if __name__ == "__main__":
    sys.exit(main())
