#!/usr/bin/env python3
"""The harness every wine test script of the program runs in: a virtual X
display of its own, a wine prefix of its own with one wine server, the
program started and stopped, its tray icon found on screenshots and compared
with the glyph strip (resources/glyphs.bmp), its menu read through the Win32
API from inside the program, its balloons recorded as it asks for them,
messages posted to its window, its settings read from the registry and its
log from the prefix, the PHP stand-in service started for it, the operator's
program started and its backup dialog opened and closed; and the command
line, the check for missing tools and the session's set-up that the scripts
share (run_script, run_with_service with the stand-in service, run_watched
with a scripted service and the program's balloons watched).

Scripts import it from this folder (sys.path), and scripted_service.py beside
it for servers of their own; wine_session_test.py tests the parts that need
no wine.
"""
import argparse
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKIP = 77
# What every script needs besides wine's loader: the X tools that drive and
# photograph the display, and wine's server.
TOOLS = ("xdotool", "import", "convert", "wineserver", "Xvfb")
SIDE, STEP, COUNT = 15, 14, 34
# "Záloha databáze", each "á" one character or two bytes.
BACKUP_DIALOG = "^Z.{1,2}loha datab.{1,2}ze$"
QUERYING, ERROR, LATER = 33, 32, 31
EXPECTED_VALUES = {
    "prx": "REG_DWORD", "usr": "REG_SZ", "pas": "REG_BINARY", "srx": "REG_SZ", "pox": "REG_SZ",
    "jmx": "REG_SZ", "pax": "REG_BINARY", "per": "REG_DWORD", "run": "REG_DWORD", "zob": "REG_BINARY",
    "url": "REG_SZ", "bak": "REG_SZ", "baz": "REG_DWORD",
}


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def check(condition, message):
    if not condition:
        raise Failure(message)
    log("ok: " + message)


def wait_for(predicate, timeout, interval=0.25):
    """The predicate's first true result within timeout seconds, else None."""
    end = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() >= end:
            return None
        time.sleep(interval)


sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "peers"))
from free_port import free_port, port_open  # noqa: E402,F401  (the scripts take them from here)
from php_service import PhpService  # noqa: E402
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from archive_names import archives, leftovers  # noqa: E402,F401  (the scripts take them from here)


# --- images -----------------------------------------------------------------

def read_glyphs(bmp_path):
    data = Path(bmp_path).read_bytes()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        stored = abs(height) - 1 - y if height > 0 else y
        at = offset + stored * stride
        rows.append([(data[at + 3 * x + 2], data[at + 3 * x + 1], data[at + 3 * x]) for x in range(width)])
    return [[rows[i * STEP + y][:SIDE] for y in range(SIDE)] for i in range(COUNT)]


class Image:
    def __init__(self, ppm):
        # Header: "P6", width, height, maximum, each after whitespace, then one
        # whitespace byte before the binary pixels (which may start with one).
        fields, i = [], 0
        while len(fields) < 4:
            while ppm[i:i + 1].isspace():
                i += 1
            j = i
            while j < len(ppm) and not ppm[j:j + 1].isspace():
                j += 1
            fields.append(ppm[i:j])
            i = j
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure("screenshot is not an 8-bit PPM image")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = ppm[i + 1:]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return self.pixels[i], self.pixels[i + 1], self.pixels[i + 2]


class Session:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.shots = Path(args.shots)
        self.shots.mkdir(parents=True, exist_ok=True)
        self.glyphs = read_glyphs(Path(args.source) / "resources" / "glyphs.bmp")
        self.env = dict(os.environ)
        self.wine = wine_loader() or "/usr/lib/wine/wine64"
        self.env.update(WINEPREFIX=str(work / "prefix"), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.processes = []
        self.service = None
        self.shot_number = 0

    # --- processes ---

    def run(self, command, timeout):
        return subprocess.run(command, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=timeout)

    def wine_run(self, arguments, timeout=60):
        return self.run([self.wine] + arguments, timeout)

    def make_prefix(self):
        """Makes the session's wine prefix and keeps one wine server for it
        until close()."""
        start_wine_prefix(dict(self.env, VELLAMONT_WINE=self.wine))

    def start_program(self, *arguments):
        process = subprocess.Popen([self.wine, self.args.exe] + list(arguments), env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def run_program(self, *arguments, timeout=30):
        """Runs a start that is expected to end by itself; its exit code."""
        started = time.monotonic()
        process = self.start_program(*arguments)
        try:
            code = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"start with {arguments or 'no arguments'} did not end within {timeout} s")
        log(f"   start with {list(arguments)} ended in {time.monotonic() - started:.1f} s, code {code}")
        return code

    def seed(self, **values):
        arguments = [f"{k}={v}" for k, v in values.items()]
        result = self.wine_run([self.args.seed] + arguments)
        if result.returncode != 0:
            raise Failure("seeding the settings failed: " + result.stdout.decode(errors="replace"))

    def set_operator(self, name):
        result = self.wine_run(["reg", "add", "HKLM\\Software\\Vellamont", "/v", "BackupOperator", "/t", "REG_SZ",
                                "/d", name, "/f"])
        if result.returncode != 0:
            raise Failure("reg add BackupOperator failed")

    def set_backup_folder(self, folder, automatic=True, stored=None):
        """Stores the backup folder and the automatic backup's switch; stored:
        the folder's text as it is to stand in the registry, when it is not
        the folder's Windows path."""
        for name, kind, value in (("bak", "REG_SZ", windows_path(folder) if stored is None else stored),
                                  ("baz", "REG_DWORD", "1" if automatic else "0")):
            result = self.wine_run(["reg", "add", "HKCU\\Software\\Vellamont", "/v", name, "/t", kind, "/d", value,
                                    "/f"])
            check(result.returncode == 0, f"reg add {name}")

    def log_file(self):
        """The program's log in the prefix, or None before it wrote one."""
        found = sorted((self.work / "prefix" / "drive_c" / "users").glob(
            "*/AppData/Local/Vellamont/Vellamont.log"))
        return found[0] if found else None

    def log_lines(self):
        path = self.log_file()
        return path.read_text(encoding="utf-8").splitlines() if path else []

    def record_browser(self):
        """Makes wine's browser launcher write the opened address to a file."""
        self.opened = self.work / "opened.txt"
        browser = self.work / "browser.sh"
        browser.write_text(f'#!/bin/sh\necho "$@" >> "{self.opened}"\n')
        browser.chmod(0o755)
        result = self.wine_run(["reg", "add", "HKCU\\Software\\Wine\\WineBrowser", "/v", "Browsers", "/t",
                                "REG_SZ", "/d", str(browser), "/f"])
        if result.returncode != 0:
            raise Failure("reg add WineBrowser failed")

    def opened_addresses(self):
        return self.opened.read_text().split() if self.opened.exists() else []

    def start_service(self, stall_seconds=12):
        """Starts the PHP stand-in service (testing/peers/php_service.py) for
        the session, stopped by close(); its address, or None without php."""
        service = PhpService(stall_seconds=stall_seconds)
        if not shutil.which("php") or not (service.root / "servis.php").exists():
            return None
        self.service = service
        if not service.start():
            raise Failure("the PHP test service did not start")
        return service.url

    def stop_service(self):
        if self.service:
            self.service.stop()
        self.service = None

    def start_as_operator(self, url, folder, automatic=True, password="heslo"):
        """Seeds the operator's account ("admin") at the service's address,
        backing up into the folder (automatic: the switch), names it the
        backup operator and starts the program; its process."""
        self.seed(usr="admin", pwd=password, url=url, per=0, zob=0)
        self.set_backup_folder(folder, automatic)
        self.set_operator("admin")
        return self.start_program()

    # --- screen ---

    def xdotool(self, *arguments):
        result = subprocess.run(["xdotool"] + list(arguments), env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, timeout=20)
        return result.stdout.decode().split()

    def visible_windows(self):
        windows = {}
        for window in self.xdotool("search", "--onlyvisible", "--name", ""):
            geometry = self.geometry(window)
            if geometry:
                windows[window] = geometry
        return windows

    def geometry(self, window):
        values = dict(item.split("=", 1) for item in self.xdotool("getwindowgeometry", "--shell", window)
                      if "=" in item)
        try:
            return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])
        except KeyError:
            return None

    def tray_window(self):
        found = self.xdotool("search", "--onlyvisible", "--name", "Wine System Tray")
        return found[0] if found else None

    def screenshot(self, name=None):
        png = self.work / "screen.png"
        subprocess.run(["import", "-window", "root", str(png)], env=self.env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if name:
            self.shot_number += 1
            shutil.copy(png, self.shots / f"{self.shot_number:02d}-{name}.png")
        ppm = subprocess.run(["convert", str(png), "ppm:-"], stdout=subprocess.PIPE, check=True, timeout=30).stdout
        return Image(ppm)

    def tray_glyphs(self, name=None):
        """Glyph indices shown in the tray window, with their screen places."""
        window = self.tray_window()
        if not window:
            return {}
        geometry = self.geometry(window)
        if not geometry:
            return {}
        image = self.screenshot(name)
        left, top, width, height = geometry
        found = {}
        for y in range(max(top, 0), min(top + height, image.height) - SIDE + 1):
            for x in range(max(left, 0), min(left + width, image.width) - SIDE + 1):
                if image.at(x, y) != (0, 0, 0):  # every glyph's frame corner is black
                    continue
                for index, glyph in enumerate(self.glyphs):
                    if all(image.at(x + gx, y + gy) == glyph[gy][gx]
                           for gy in range(SIDE) for gx in range(SIDE)):
                        found[index] = (x, y)
        return found

    def wait_glyph(self, index, timeout):
        return wait_for(lambda: self.tray_glyphs().get(index), timeout, interval=0.3)

    def hover_tooltip(self, place, name):
        """Rests the pointer on the icon and saves a screenshot of its tooltip."""
        tip = None
        # On a busy machine a pointer's arrival can pass before the tray
        # window takes it in: away and back again, up to three times.
        for _ in range(3):
            # Away first: a tooltip needs the pointer to arrive on the icon.
            self.xdotool("mousemove", "600", "500")
            time.sleep(0.5)
            before = self.visible_windows()
            self.xdotool("mousemove", str(place[0] + 5), str(place[1] + 5))
            time.sleep(0.2)
            self.xdotool("mousemove", str(place[0] + 7), str(place[1] + 7))
            tip = wait_for(lambda: [w for w in self.visible_windows() if w not in before], 6)
            if tip:
                break
        time.sleep(0.5)
        self.screenshot(name)
        self.xdotool("mousemove", "600", "500")
        time.sleep(0.5)
        return bool(tip)

    def open_menu(self, place):
        """Right-clicks the icon; the menu window's geometry, or None."""
        before = self.visible_windows()
        self.xdotool("mousemove", str(place[0] + 7), str(place[1] + 7), "click", "3")

        def menu():
            new = [g for w, g in self.visible_windows().items() if w not in before]
            return new[0] if new else None

        return wait_for(menu, 5)

    def menu_at(self, place, name):
        """Right-clicks the icon and reads the menu that opens (menu_items);
        the menu stays open."""
        check(self.open_menu(place) is not None, "a right-click opens the menu")
        return self.menu_items(name)

    def open_archives_window(self, place, is_open, timeout=15):
        """Opens "Zálohy…", the icon menu's last entry, from the keyboard and
        waits until is_open() gives the window; what it gave."""
        check(self.open_menu(place) is not None, "the menu opens")
        time.sleep(0.5)
        self.xdotool("key", "Up", "Return")
        opened = wait_for(is_open, timeout)
        check(bool(opened), "\"Zálohy…\" opens the archives window")
        return opened

    def dialog_windows(self, title):
        """The visible windows whose title matches the pattern."""
        return self.xdotool("search", "--onlyvisible", "--name", title)

    def open_backup_dialog(self, place, shot=None):
        """Opens "Záloha" from the icon's menu and gives the backup dialog the
        focus (it starts on "Vytvořit zálohu"); the dialog's window."""
        check(self.open_menu(place) is not None, "the menu opens")
        self.xdotool("key", "Up", "Up", "Return")  # "Záloha", above the last entry "Zálohy…"
        dialog = wait_for(lambda: self.dialog_windows(BACKUP_DIALOG), 10)
        check(bool(dialog), "the backup dialog is open")
        if shot:
            self.screenshot(shot)
        self.xdotool("windowfocus", "--sync", dialog[0])
        return dialog[0]

    def close_dialog(self, title, window, what="the dialog"):
        """Closes a dialog as its close box does and checks that no window of
        its title is left. Alt+F4 reaches the dialog as a close request;
        without a window manager it may not reach wine, and then xdotool
        closes the X window."""
        self.xdotool("key", "--window", window, "alt+F4")
        if not wait_for(lambda: not self.dialog_windows(title), 5):
            self.xdotool("windowclose", window)
        check(wait_for(lambda: not self.dialog_windows(title), 10) is not None, f"{what} closed")

    def close_menu(self):
        self.xdotool("key", "Escape")
        time.sleep(0.5)

    def menu_items(self, name):
        """The open popup menu's entries as (id, enabled, text), read through
        the Win32 API from inside the program (a hook on the menu's thread);
        separators are left out."""
        time.sleep(0.5)
        self.screenshot(name)
        result = self.wine_run([self.args.messages, "menu", windows_path(self.args.menu_hook)])
        if result.returncode != 0:
            raise Failure("reading the menu failed: " + result.stdout.decode(errors="replace"))
        items = []
        for line in result.stdout.decode("utf-8", errors="replace").splitlines():
            fields = line.split("\t")
            if len(fields) == 3 and fields[2] != "-":
                items.append((int(fields[0]), fields[1] == "1", fields[2]))
        return items

    def post_to_form(self, message, wparam=0):
        """Posts a message to the program's hidden main window."""
        result = self.wine_run([self.args.messages, "post", "TRemForm", str(message), str(wparam)])
        if result.returncode != 0:
            raise Failure(f"posting message {message} to the program failed")

    def messages_tool(self, *arguments):
        result = self.wine_run([self.args.messages] + list(arguments))
        if result.returncode != 0:
            raise Failure(f"window_message_tool {' '.join(arguments)} failed")

    def registry_values(self):
        result = self.wine_run(["reg", "query", "HKCU\\Software\\Vellamont"])
        values = {}
        for line in result.stdout.decode(errors="replace").splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[1]
        return values

    def registry_value(self, name):
        """The data of one value under HKCU\\Software\\Vellamont as reg prints
        it, or None when it is not there."""
        result = self.wine_run(["reg", "query", "HKCU\\Software\\Vellamont", "/v", name])
        for line in result.stdout.decode(errors="replace").splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == name and parts[1].startswith("REG_"):
                return parts[2].strip()
        return None

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
        self.stop_service()
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=30)


# --- the display and the session every wine test script runs in -------------

def wine_loader():
    """The wine loader the scripts start programs with (the 32-bit suite
    names its own in VELLAMONT_WINE), or None when there is none."""
    if os.environ.get("VELLAMONT_WINE"):
        return os.environ["VELLAMONT_WINE"]
    if os.path.exists("/usr/lib/wine/wine64"):
        return "/usr/lib/wine/wine64"
    return shutil.which("wine64")


def script_arguments(shots, exe_help=None, window_tools=True):
    """The command line of a script that drives a build of the program: the
    program, the seed tool, the source tree, with window_tools the message
    tool and the menu hook, and the screenshots' folder (default `shots` in
    the working folder)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True, help=exe_help)
    parser.add_argument("--seed", required=True)
    parser.add_argument("--source", required=True)
    if window_tools:
        parser.add_argument("--messages", required=True, help="window_message_tool.exe")
        parser.add_argument("--menu-hook", required=True, help="menu_state_hook.dll")
    parser.add_argument("--shots", default=str(Path.cwd() / shots))
    return parser.parse_args()


def missing_tools(needs=()):
    """The tools of TOOLS and `needs` this machine lacks, and wine's loader
    ("wine64") when there is none."""
    missing = [tool for tool in TOOLS + tuple(needs) if not shutil.which(tool)]
    return missing if wine_loader() else ["wine64"] + missing


def run_script(args, work_prefix, body, needs=(), lifetime=600):
    """A script's whole run: SKIP when a tool it needs is missing (`needs`
    adds to TOOLS), else run_in_session's result."""
    missing = missing_tools(needs)
    if missing:
        log(f"SKIP: missing {missing}")
        return SKIP
    return run_in_session(args, work_prefix, body, lifetime)


def run_with_service(args, work_prefix, body, needs=()):
    """run_script for a script that drives the program against the PHP
    stand-in service: body(session, work, service_url) once the service
    answers; php joins the tools it needs."""
    def with_service(session, work):
        service_url = session.start_service()
        check(service_url is not None, "the PHP stand-in service starts")
        body(session, work, service_url)

    return run_script(args, work_prefix, with_service, needs=("php",) + tuple(needs))


def run_watched(args, work_prefix, make_service, body):
    """run_script for a script that watches the program's balloons against a
    scripted service: body(session, notices, service), where notices is the
    WatchedProgram and service what make_service() made (closed at the end)."""
    def watched(session, work):
        service = make_service()
        try:
            body(session, WatchedProgram(session, service), service)
        finally:
            service.close()

    return run_script(args, work_prefix, watched)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")  # wine's drive for /


def start_wine_prefix(env):
    """Makes the wine prefix env's WINEPREFIX names, when it is new, and keeps
    one wine server for it until `wineserver -k` (see tools/wine-start-prefix)."""
    helper = Path(__file__).resolve().parents[2] / "tools" / "wine-start-prefix"
    subprocess.run([str(helper)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


@contextlib.contextmanager
def virtual_display(lifetime=600):
    """A virtual X display of our own (DISPLAY is set to it), stopped on exit
    and after `lifetime` seconds at most; yields None when Xvfb did not start."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["timeout", str(lifetime), "Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             "1024x768x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as display_number:
            number = display_number.readline().strip()
        if number:
            os.environ["DISPLAY"] = ":" + number
        yield number or None
    finally:
        if xvfb.poll() is None:
            os.killpg(xvfb.pid, signal.SIGTERM)
            xvfb.wait(timeout=10)


def run_in_session(args, work_prefix, body, lifetime=600):
    """Runs body(session, work) on a virtual display with a wine prefix of its
    own, in a fresh work folder removed afterwards. Returns 0 when it passed,
    1 when it raised Failure (a screenshot "failure" is kept), SKIP when Xvfb
    did not start."""
    work = Path(tempfile.mkdtemp(prefix=work_prefix))
    try:
        with virtual_display(lifetime) as display:
            if not display:
                log("SKIP: Xvfb did not start")
                return SKIP
            session = Session(args, work)
            try:
                session.make_prefix()
                body(session, work)
            except Failure as failure:
                session.screenshot("failure")
                log(f"FAILED: {failure}")
                return 1
            finally:
                session.close()
        log("PASSED")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


# --- the program as the scripts drive it -------------------------------------

def exit_running(session, process):
    check(session.run_program("Exit") == 0, '"Exit" start ends with code 0')
    wait_end(session, process, 15, 'after "Exit"')


def wait_end(session, process, timeout, after):
    """Waits for the running instance to end by itself (`after` says on
    what); it must end with code 0 and take its tray icon along."""
    try:
        code = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"the running instance did not end {after}")
    check(code == 0, f"the running instance ended cleanly {after} (code {code})")
    check(wait_for(lambda: not session.tray_glyphs(), 10) is not None, "its tray icon is gone")


class WatchedProgram:
    """The program started with its balloons recorded as it asks for them:
    window_message_tool puts menu_state_hook.dll on Shell_NotifyIconW in its
    process. `service` is a scripted_service.ScriptedService, whose first
    poll of each start is held until the watch is in place."""

    def __init__(self, session, service):
        self.session = session
        self.service = service

    def tool(self, *arguments, timeout=60):
        return self.session.wine_run([self.session.args.messages] + list(arguments), timeout=timeout)

    def start(self, slow_end=False, per=7, **seed):
        """Seeds the account at the service (per: the stored poll period, 7
        is every second) and starts the program; slow_end: its process ends
        three seconds after it asks to, as on a slow system."""
        self.session.seed(url=self.service.url, per=per, **seed)
        self.service.gate.clear()
        process = self.session.start_program()
        watch = ["watch-balloons", "TRemForm", windows_path(self.session.args.menu_hook)]
        if slow_end:
            watch.append("slow-end")
        watching = wait_for(lambda: self.tool(*watch).returncode == 0, 30)
        self.service.gate.set()
        check(bool(watching), "the balloon watch is in place before the first poll is answered")
        return process

    def start_operator(self, folder, per=7, automatic=True, stored=None):
        """start() as the backup operator ("admin"), backing up into the
        folder (stored: as for Session.set_backup_folder)."""
        self.session.set_backup_folder(folder, automatic, stored)
        self.session.set_operator("admin")
        return self.start(usr="admin", pwd="heslo", zob=0, per=per)

    def balloons(self):
        """The balloons shown so far, each (sign, title, text)."""
        result = self.tool("balloons")
        if result.returncode != 0:
            raise Failure("reading the balloons failed: " + result.stdout.decode(errors="replace"))
        lines = result.stdout.decode("utf-8", errors="replace").splitlines()
        return [tuple(line.split("\t")) for line in lines if line]

    def wait_balloons(self, count, timeout):
        return wait_for(lambda: len(self.balloons()) >= count, timeout) and self.balloons()


def menu_entries(backup_enabled):
    """The tray menu's entries; the operator's also has the archives window's,
    after "Záloha"."""
    entries = [(1, True, "Nastavení"), (2, True, "Zjistit"), (3, True, "Otevřít"), (4, True, "Ukončit"),
               (5, backup_enabled, "Záloha")]
    if backup_enabled:
        entries.append((8, True, "Zálohy\u2026"))
    return entries


# The operator's information lines above "Záloha": the last good backup,
# the newest automatic run that failed with its retries spent, and after a
# failed automatic run the next try. Disabled; they run no command.
BACKUP_STATE_IDS = (6, 7, 9)


def menu_commands(items):
    """The menu's entries without the operator's information lines."""
    return [item for item in items if item[0] not in BACKUP_STATE_IDS]


def backup_state_lines(items):
    """The texts of the operator's information lines; each must be disabled."""
    lines = [item for item in items if item[0] in BACKUP_STATE_IDS]
    check(all(not enabled for _, enabled, _ in lines), f"the backup state lines are disabled ({lines})")
    return [text for _, _, text in lines]
