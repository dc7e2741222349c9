#!/usr/bin/env python3
"""Tests of the wine harness's parts that need no wine: the glyph strip and
screenshot readers the tray checks rest on, the waiting and port helpers,
wine's path for a folder, the scripts' own service stand-in
(scripted_service.py), the one starter of the PHP stand-in service
(peers/php_service.py) with its command line, the archives of a folder as
the scripts count them, and tools/wine-clone-prefix, which every wine test of
a run starts from."""
import os
import shutil
import socket
import subprocess
import urllib.error
import urllib.request
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
sys.path.insert(0, str(HERE))
import scripted_service  # noqa: E402
import wine_session  # noqa: E402


class Paths(unittest.TestCase):
    def test_wine_sees_the_root_as_drive_z(self):
        cases = [("/tmp/a b/c.zip", "Z:\\tmp\\a b\\c.zip"), ("/", "Z:\\"), (Path("/x/y"), "Z:\\x\\y")]
        for path, expected in cases:
            self.assertEqual(wine_session.windows_path(path), expected)


class Images(unittest.TestCase):
    def test_screenshot_pixels_may_begin_with_a_whitespace_byte(self):
        # The one byte after the maximum ends the header; the pixels after it
        # may themselves be whitespace values (10, 32, 9 here).
        for header in (b"P6\n2 1\n255\n", b"P6 2  1 255\t", b"P6\n2\n1\n255\r"):
            image = wine_session.Image(header + bytes([10, 32, 9, 1, 2, 3]))
            self.assertEqual((image.width, image.height), (2, 1))
            self.assertEqual(image.at(0, 0), (10, 32, 9))
            self.assertEqual(image.at(1, 0), (1, 2, 3))

    def test_other_images_are_refused(self):
        for data in (b"P5\n1 1\n255\n\x00", b"P6\n1 1\n65535\n\x00\x00\x00\x00\x00\x00"):
            with self.assertRaises(wine_session.Failure):
                wine_session.Image(data)

    def test_the_glyph_strip_gives_every_glyph_with_its_black_frame_corner(self):
        glyphs = wine_session.read_glyphs(SOURCE / "resources" / "glyphs.bmp")
        self.assertEqual(len(glyphs), wine_session.COUNT)
        for index, glyph in enumerate(glyphs):
            self.assertEqual(len(glyph), wine_session.SIDE)
            self.assertTrue(all(len(row) == wine_session.SIDE for row in glyph))
            # The tray search starts only at black pixels.
            self.assertEqual(glyph[0][0], (0, 0, 0), "glyph %d" % index)
        # No two glyphs alike, or a tray state could be read as another.
        self.assertEqual(len({repr(g) for g in glyphs}), len(glyphs))


class Waiting(unittest.TestCase):
    def test_wait_for_returns_the_first_true_result(self):
        calls = []

        def third_time():
            calls.append(1)
            return "found" if len(calls) == 3 else None

        self.assertEqual(wine_session.wait_for(third_time, 5, interval=0.01), "found")
        self.assertEqual(len(calls), 3)

    def test_wait_for_asks_once_even_without_time_and_gives_none_at_the_end(self):
        calls = []
        started = time.monotonic()
        self.assertIsNone(wine_session.wait_for(lambda: calls.append(1), 0))
        self.assertEqual(len(calls), 1)
        self.assertIsNone(wine_session.wait_for(lambda: False, 0.3, interval=0.05))
        self.assertGreaterEqual(time.monotonic() - started, 0.3)

    def test_a_free_port_is_closed_until_someone_listens(self):
        port = wine_session.free_port()
        self.assertFalse(wine_session.port_open(port))
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", port))
            listener.listen(1)
            self.assertTrue(wine_session.port_open(port))


class EchoService(scripted_service.ScriptedService):
    """Answers each request as a poll whose frame is the request's body."""

    def __init__(self):
        self.bodies = []
        super().__init__(lifetime=60)

    def reply(self, conn, head, body):
        self.bodies.append(body)
        self.answer_poll(conn, body)


class ScriptedServices(unittest.TestCase):
    def setUp(self):
        self.service = EchoService()
        self.addCleanup(self.service.close)

    def connect(self):
        conn = socket.create_connection(("127.0.0.1", self.service.port), timeout=10)
        self.addCleanup(conn.close)
        return conn

    @staticmethod
    def read_to_end(conn):
        data = b""
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                return data
            data += chunk

    def test_the_request_is_read_whole_however_it_is_cut(self):
        cases = [
            [b"POST /a HTTP/1.0\r\nContent-Length: 10\r\n\r\n0123456789"],
            [b"POST /a HTTP/1.0\r\ncontent-LENGTH:10\r\n\r\n01", b"2345", b"6789"],
            [b"POST /a HTTP/1.0\r\nContent-Le", b"ngth: 10\r\n\r", b"\n0123456789"],
        ]
        for pieces in cases:
            conn = self.connect()
            for piece in pieces:
                conn.sendall(piece)
                time.sleep(0.05)  # each piece a segment of its own
            self.assertEqual(self.read_to_end(conn), b"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789",
                             pieces)
        self.assertEqual(self.service.bodies, [b"0123456789"] * len(cases))

    def test_a_request_cut_short_gets_no_reply(self):
        for request in (b"POST /a HTTP/1.0\r\nContent-Length: 10\r\n\r\n012", b"POST /a HTTP/1.0\r\nHost: x\r\n"):
            conn = self.connect()
            conn.sendall(request)
            conn.shutdown(socket.SHUT_WR)
            self.assertEqual(self.read_to_end(conn), b"", request)
        self.assertEqual(self.service.bodies, [])

    def test_a_held_poll_is_answered_once_the_gate_opens(self):
        self.service.gate.clear()
        conn = self.connect()
        conn.sendall(b"POST /a HTTP/1.0\r\nContent-Length: 2\r\n\r\n42")
        conn.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            conn.recv(1)
        self.service.gate.set()
        conn.settimeout(10)
        self.assertEqual(self.read_to_end(conn), b"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n42")


class ArchiveNames(unittest.TestCase):
    def test_only_names_like_the_programs_archives_count(self):
        with tempfile.TemporaryDirectory() as folder:
            for name in ("261218_060000.zip", "261217_060000.zip", "261218_060000.zip.tmp", "261218_0600.zip",
                         "x261218_060000.zip", "261218_060000.ZIP", "notes.txt"):
                (Path(folder) / name).write_bytes(b"")
            self.assertEqual(wine_session.archives(folder), ["261217_060000.zip", "261218_060000.zip"])
            self.assertEqual(wine_session.leftovers(folder), sorted(["261218_060000.ZIP", "261218_060000.zip.tmp",
                                                                     "261218_0600.zip", "notes.txt",
                                                                     "x261218_060000.zip"]))


@unittest.skipUnless(shutil.which("php"), "no php")
class PhpStandIn(unittest.TestCase):
    def poll(self, url):
        try:
            with urllib.request.urlopen(url + "/servis.php", data=b"", timeout=10) as reply:
                return reply.status
        except urllib.error.HTTPError as error:
            with error:
                return error.code

    def test_started_on_a_free_port_it_answers_and_stopped_it_is_gone(self):
        service = wine_session.PhpService(stall_seconds=1, lifetime=60)
        self.assertTrue(service.start())
        try:
            self.assertEqual(service.url, f"http://127.0.0.1:{service.port}")
            self.assertEqual(self.poll(service.url), 403)  # no account posted
        finally:
            service.stop()
        self.assertFalse(service.running())
        self.assertFalse(wine_session.port_open(service.port))
        # Started again on the same port, as the soak test brings it back.
        again = wine_session.PhpService(port=service.port, lifetime=60)
        self.assertTrue(again.start())
        again.stop()

    def test_as_a_program_it_writes_its_port_once_it_answers_and_ends_on_sigterm(self):
        with tempfile.TemporaryDirectory() as folder:
            port_file = Path(folder) / "php.port"
            program = subprocess.Popen([sys.executable, str(SOURCE / "testing" / "peers" / "php_service.py"),
                                        "--port-file", str(port_file), "--log", str(Path(folder) / "php.log"),
                                        "--lifetime", "60"])
            try:
                self.assertIsNotNone(wine_session.wait_for(port_file.exists, 20))
                port = int(port_file.read_text())
                self.assertTrue(wine_session.port_open(port))
            finally:
                program.terminate()
                self.assertEqual(program.wait(timeout=15), 0)
            self.assertFalse(wine_session.port_open(port))


class ClonedPrefix(unittest.TestCase):
    TOOL = SOURCE / "tools" / "wine-clone-prefix"

    def make_template(self, root):
        template = root / "template"
        (template / "drive_c" / "windows" / "system32").mkdir(parents=True)
        (template / "dosdevices").mkdir()
        os.symlink("../drive_c", template / "dosdevices" / "c:")
        (template / "system.reg").write_text("WINE REGISTRY Version 2\n")
        (template / "drive_c" / "windows" / "win.ini").write_text("[windows]\n")
        (template / "drive_c" / "windows" / "system32" / "kernel32.dll").write_bytes(b"MZ" * 100)
        return template

    def test_system_files_are_shared_and_everything_wine_writes_is_its_own(self):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            template = self.make_template(root)
            copy = root / "copy"
            subprocess.run([str(self.TOOL), str(template), str(copy)], check=True)
            dll = Path("drive_c/windows/system32/kernel32.dll")
            self.assertEqual((copy / dll).stat().st_ino, (template / dll).stat().st_ino)
            for own in (Path("system.reg"), Path("drive_c/windows/win.ini")):
                self.assertNotEqual((copy / own).stat().st_ino, (template / own).stat().st_ino, own)
                self.assertEqual((copy / own).read_bytes(), (template / own).read_bytes())
            self.assertEqual(os.readlink(copy / "dosdevices" / "c:"), "../drive_c")
            # A registry the copy's wine server rewrites leaves the template's alone.
            (copy / "system.reg").write_text("changed\n")
            self.assertEqual((template / "system.reg").read_text(), "WINE REGISTRY Version 2\n")

    def test_no_copy_over_a_folder_or_from_a_non_prefix(self):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            template = self.make_template(root)
            (root / "taken").mkdir()
            (root / "empty").mkdir()
            for source, target in ((template, root / "taken"), (root / "empty", root / "new")):
                result = subprocess.run([str(self.TOOL), str(source), str(target)], stderr=subprocess.PIPE)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(b"wine-clone-prefix:", result.stderr)
            self.assertEqual(list((root / "taken").iterdir()), [])
            self.assertFalse((root / "new").exists())


if __name__ == "__main__":
    unittest.main()
