#!/usr/bin/env python3
"""Vellamont.exe as a user meets it: wine on a virtual X display.

Starts the program in a fresh wine prefix, reads the tray icon's pixels from
screenshots of the "Wine System Tray" window and compares them with the glyph
strip (resources/glyphs.bmp); checks the single-instance rule ("Exit", "exit",
no argument), the menu with "Záloha" disabled or enabled, the settings in the
registry after "Exit", and, with the PHP stand-in service, the glyphs for a
real reply, a stopped service and a hung one; with a server of its own, that a
reply which never ends and a malformed chunked reply show the red "E" and the
next good reply its glyph again; an HTTPS service whose certificate comes from
a root nobody trusts (testing/peers/tls_peers.py) shows the red "E" and gets
no request byte. Screenshots are kept in --shots.

Exit status 0 = passed, 1 = failed, 77 = skipped (no wine, no X tools).
"""
import os
import socket
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "testing" / "wine"))
from scripted_service import ScriptedService, poll_frame, send_reply  # noqa: E402
from wine_session import (ERROR, EXPECTED_VALUES, QUERYING, backup_state_lines, check, exit_running,  # noqa: E402
                          free_port, log, menu_commands, menu_entries, run_script, script_arguments, wait_for)


# --- a service whose reply the test switches ---------------------------------

class SwitchedService(ScriptedService):
    """Answers every poll the way the test last chose: a good reply (day
    count 5), a reply that never ends, or a chunked reply with broken
    framing. self.requests counts the polls."""

    def __init__(self):
        self.mode = "good"
        super().__init__()

    def reply(self, conn, head, body):
        if self.mode == "good":
            send_reply(conn, poll_frame(5))
        elif self.mode == "endless":
            conn.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
            block = b"y" * 65536
            for _ in range(4096):  # 256 MiB at most
                conn.sendall(block)
        elif self.mode == "badchunk":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nabc\r\n0\r\n\r\n")


# --- scenarios ----------------------------------------------------------------

def note_tooltip(shown, what):
    # After a menu has been open, wine's tray does not always bring its
    # tooltip up again; the screenshot is for the eye, so only report it.
    log(f"   tooltip of {what} {'shown' if shown else 'not brought up by the tray this time'}")


def first_start_with_exit(session):
    log('-- first start with "Exit"')
    check(session.run_program("Exit", timeout=60) == 0, 'a first start with "Exit" ends at once with code 0')
    time.sleep(2)
    session.screenshot("first-start-exit")
    check(not session.tray_glyphs(), "and shows no tray icon")


def main_instance(session, service_url):
    log("-- first instance, second starts, menu, stopped service, registry after Exit")
    url = service_url or f"http://127.0.0.1:{free_port()}"  # nothing listens there without PHP
    session.seed(usr="tester", pwd="heslo", url=url, per=0, zob=0)
    session.set_operator("admin")
    first = session.start_program()
    expected = 3 if service_url else ERROR
    place = session.wait_glyph(expected, 60)
    check(place is not None, f"the tray shows glyph {expected} for the first poll")
    session.tray_glyphs(f"tray-glyph-{expected}")
    check(session.hover_tooltip(place, f"tooltip-glyph-{expected}"), "resting on the icon shows its tooltip")

    check(not session.xdotool("search", "--onlyvisible", "--name", "^Vellamont$"), "the main window stays hidden")

    session.xdotool("mousemove", str(place[0] + 7), str(place[1] + 7), "click", "--repeat", "2", "--delay", "80", "1")
    opened = wait_for(session.opened_addresses, 10)
    check(bool(opened) and opened[0].rstrip("/") == url, f"a double-click opens the service address ({opened})")

    check(session.menu_at(place, "menu-not-operator") == menu_entries(backup_enabled=False),
          '"Záloha" is disabled for a user other than the operator, the other four entries enabled')
    session.close_menu()

    check(session.run_program() == 0, "a second start without arguments ends with code 0")
    check(first.poll() is None and session.tray_glyphs().get(expected), "the first instance keeps running")
    check(session.run_program("exit") == 0, 'a start with "exit" ends with code 0')
    time.sleep(1)
    check(first.poll() is None and session.tray_glyphs().get(expected), '"exit" in lower case closes nothing')

    if service_url:
        session.stop_service()
        menu = session.open_menu(place)
        check(menu is not None, "the menu opens again")
        session.xdotool("key", "Down", "Down", "Return")  # "Zjistit"
        seen = wait_for(lambda: QUERYING in session.tray_glyphs(), 3, interval=0.1)
        log(f"   '?' {'seen' if seen else 'not caught'} right after Zjistit")
        place = session.wait_glyph(ERROR, 20)
        check(place is not None, 'with the service stopped, "Zjistit" turns the glyph into the red "E"')
        session.tray_glyphs("tray-service-stopped")
        note_tooltip(session.hover_tooltip(place, "tooltip-service-stopped"), "the error glyph")

    exit_running(session, first)
    values = session.registry_values()
    # "bak" holds only a folder of the user's; the default backup folder is not stored.
    expected = {name: kind for name, kind in EXPECTED_VALUES.items() if name != "bak"}
    check(set(values) == set(expected), f"the registry holds the twelve values, no \"bak\": {sorted(values)}")
    check(values == expected, "with their types (pas, pax, zob binary)")


def service_scenarios(session, service_url):
    log("-- operator: Záloha enabled")
    session.seed(usr="admin", pwd="heslo", url=service_url, per=0, zob=0)
    session.set_operator("admin")
    process = session.start_program()
    place = session.wait_glyph(12, 60)
    check(place is not None, "the operator's account shows glyph 12")
    items = session.menu_at(place, "menu-operator")
    check(menu_commands(items) == menu_entries(backup_enabled=True),
          '"Záloha" is enabled for the operator, as are the other four entries, and "Zálohy…" follows it')
    lines = backup_state_lines(items)
    check(len(lines) == 1 and lines[0].startswith("Poslední záloha: ") and items[-2][2] == "Záloha",
          f'above "Záloha" the operator reads the last good backup ({lines})')
    log('-- "Exit" while the menu is open')
    exit_running(session, process)

    log("-- a reminder for today with the texts unlocked")
    session.seed(usr="dnes", pwd="heslo", url=service_url, per=0, zob=1)
    process = session.start_program()
    place = session.wait_glyph(0, 60)
    check(place is not None, 'a reminder for today shows "!!!"')
    session.tray_glyphs("tray-today")
    note_tooltip(session.hover_tooltip(place, "tooltip-today-with-texts"), "the today glyph")
    log('-- "Exit" while the settings dialog is open')
    check(session.open_menu(place) is not None, "the menu opens")
    session.xdotool("key", "Down", "Return")  # "Nastavení"
    dialog = wait_for(lambda: session.xdotool("search", "--onlyvisible", "--name", "^Vellamont - nastaven"), 10)
    check(bool(dialog), "the settings dialog is open")
    session.screenshot("settings-dialog")
    exit_running(session, process)

    log("-- a hung service")
    session.seed(usr="pomalu", pwd="heslo", url=service_url, per=0, zob=0)
    process = session.start_program()
    place = session.wait_glyph(QUERYING, 60)
    check(place is not None, 'while the service hangs the tray shows "?"')
    started = time.monotonic()
    menu = session.open_menu(place)
    check(menu is not None and time.monotonic() - started < 5, "the menu opens while the poll hangs")
    session.screenshot("menu-while-service-hangs")
    session.xdotool("key", "Escape")
    check(session.tray_glyphs().get(QUERYING) is not None, 'still "?" before the reply')
    check(session.wait_glyph(3, 30) is not None, "the hung poll shows its own result (3) when it ends")
    exit_running(session, process)

    log("-- ending while a poll hangs")
    process = session.start_program()
    check(session.wait_glyph(QUERYING, 60) is not None, "a new poll hangs")
    time.sleep(2)  # the worker is inside the exchange now
    exit_running(session, process)


def failing_replies(session):
    """Each reply that fails a poll shows the red "E"; the next good reply
    shows its glyph again. Polls every second (a stored period of 7)."""
    log("-- failing replies, each followed by a good one")
    service = SwitchedService()
    try:
        session.seed(usr="tester", pwd="heslo", url=service.url, per=7, zob=0)
        process = session.start_program()
        check(session.wait_glyph(5, 60) is not None, "a good reply shows glyph 5")
        for mode, what in (("endless", "a reply that never ends"), ("badchunk", "a malformed chunked reply")):
            service.mode = mode
            place = session.wait_glyph(ERROR, 20)
            check(place is not None, f'{what} shows the red "E"')
            session.tray_glyphs(f"tray-{mode}")
            service.mode = "good"
            check(session.wait_glyph(5, 20) is not None, f"after {what} the next good reply shows glyph 5")
        exit_running(session, process)
    finally:
        service.close()


def refused_certificate(session):
    """One poll of an HTTPS service whose certificate comes from a root
    nobody trusts: the red "E" (its tooltip is on the screenshot), and the
    server receives not a byte of the request."""
    log("-- an HTTPS service with a certificate of an untrusted root")
    peers = Path(session.args.source) / "testing" / "peers" / "tls_peers.py"
    try:
        import cryptography  # noqa: F401  (tls_peers.py makes the certificates with it)
    except ImportError:
        log("   skip: no python3-cryptography")
        return
    certs = session.work / "certs"
    certs.mkdir()
    subprocess.run([sys.executable, str(peers), "certs", str(certs)], check=True, timeout=120)
    port_file = session.work / "tls.ports"
    server = subprocess.Popen([sys.executable, str(peers), "serve", str(certs), "--port-file", str(port_file),
                               "--lifetime", "300"])
    try:
        check(wait_for(port_file.exists, 15) is not None, "the TLS server starts")
        ports = dict(line.split() for line in port_file.read_text().splitlines())
        session.seed(usr="tester", pwd="heslo", url=f"https://localhost:{ports['untrusted']}", per=0, zob=0)
        process = session.start_program()
        place = session.wait_glyph(ERROR, 60)
        check(place is not None, 'a certificate of an untrusted root shows the red "E"')
        session.tray_glyphs("tray-untrusted-certificate")
        note_tooltip(session.hover_tooltip(place, "tooltip-untrusted-certificate"), "the refused certificate")
        with socket.create_connection(("127.0.0.1", int(ports["control"])), timeout=5) as control:
            counts = dict(line.split() for line in control.makefile().read().splitlines())
        check(counts.get("untrusted") == "0", f"the server received no request byte (counts {counts})")
        exit_running(session, process)
    finally:
        server.kill()
        server.wait()


WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, PBT_APMRESUMEAUTOMATIC = 0x218, 0x7, 0x12
WM_DPICHANGED = 0x2E0
TRAY_ICON_ID = 101


def wake_and_taskbar(session):
    """Hourly polls: a wake polls once a few seconds later (its second resume
    message adds none), a failed poll after a wake is tried again, a
    restarted taskbar gets the icon back with its glyph, and a change of the
    display's scaling redraws the glyph for the new size."""
    log("-- waking from sleep with hourly polls")
    service = SwitchedService()
    try:
        session.seed(usr="tester", pwd="heslo", url=service.url, per=2, zob=0)
        process = session.start_program()
        place = session.wait_glyph(5, 60)
        check(place is not None and service.requests == 1, "the first poll shows glyph 5")
        time.sleep(3)
        check(service.requests == 1, "no second poll follows with hourly polls")
        woke = time.monotonic()
        session.post_to_form(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC)
        session.post_to_form(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND)
        check(wait_for(lambda: service.requests == 2, 15) is not None, "a wake makes one poll")
        log(f"   it came {time.monotonic() - woke:.1f} s after the resume messages")
        time.sleep(8)
        check(service.requests == 2, "the second resume message of the wake makes no second poll")

        log("-- a wake whose first poll fails")
        # The first wake ended with its good poll: this is a new one.
        service.mode = "badchunk"
        session.post_to_form(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC)
        check(wait_for(lambda: service.requests == 3, 15) is not None, "the wake polls")
        check(session.wait_glyph(ERROR, 10) is not None, 'the failed poll shows the red "E"')
        service.mode = "good"
        check(wait_for(lambda: service.requests == 4, 20) is not None, "the failed poll is tried again")
        check(session.wait_glyph(5, 10) is not None, "and the retry shows glyph 5")
        time.sleep(12)
        check(service.requests == 4, "a good retry ends the wake's polls")

        log("-- the taskbar restarts")
        session.messages_tool("forget-icon", "TRemForm", str(TRAY_ICON_ID))
        check(wait_for(lambda: not session.tray_glyphs(), 10) is not None, "the lost icon is gone from the tray")
        session.messages_tool("broadcast", "TaskbarCreated")
        place = session.wait_glyph(5, 10)
        check(place is not None, "TaskbarCreated brings the icon back with its glyph 5")
        session.tray_glyphs("tray-after-taskbar-created")
        note_tooltip(session.hover_tooltip(place, "tooltip-after-taskbar-created"), "the returned icon")

        log("-- the display's scaling changes while the program runs")
        session.post_to_form(WM_DPICHANGED, (144 << 16) | 144)
        check(wait_for(lambda: session.tray_glyphs().get(5) is None, 10) is not None,
              "at 144 dpi the icon is no longer the 16-pixel glyph of the strip")
        session.tray_glyphs("tray-after-dpi-144")
        session.post_to_form(WM_DPICHANGED, (96 << 16) | 96)
        check(session.wait_glyph(5, 10) is not None, "back at 96 dpi the strip's glyph 5 shows again")
        exit_running(session, process)
    finally:
        service.close()


def main():
    args = script_arguments("tray-e2e-shots")

    def body(session, work):
        log(f"wine prefix {work / 'prefix'}, display {os.environ['DISPLAY']}, screenshots in {args.shots}")
        session.record_browser()
        first_start_with_exit(session)
        service_url = session.start_service()
        if not service_url:
            log("skip: service scenarios (no php or no testing/peers/php)")
        main_instance(session, service_url)
        if service_url:
            service_url = session.start_service()
            service_scenarios(session, service_url)
        failing_replies(session)
        refused_certificate(session)
        wake_and_taskbar(session)

    # A display of our own keeps other programs out of the screenshots.
    return run_script(args, "vellamont-tray-", body)


if __name__ == "__main__":
    sys.exit(main())
