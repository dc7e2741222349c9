#!/usr/bin/env python3
"""Backup runs against real faults: runs the BackupFault tests of backup_tests.

Prepares, on this machine:
- a dump server on 127.0.0.1 (whole dumps, a large one, and replies cut,
  reset or stalled in the middle of the body; an echo of the poll target),
- a full file system: a 256 KiB tmpfs the test fills up,
- a read-only one: a tmpfs holding 31 archives, remounted read-only,
- natively, a full tmpfs as the temporary folder (TMPDIR) for the run that
  must spill its scratch buffers,
- under wine, archives locked by a second Windows process (hold_files_tool)
  for every second of the run, compared byte for byte once released.
Mounting needs root; without it those tests are skipped with the reason and
the rest still run. Every mount is undone and every server stopped on exit.

Usage: backup_faults.py --program backup_tests[.exe] [--hold-tool hold_files_tool.exe]
                        [-- emulator...]
"""
import argparse
import gzip
import hashlib
import os
import random
import shutil
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "service" / "tests"))
from scripted_server import FIRST, SECOND, frame, head, read_request  # noqa: E402

LIFETIME = 600


def sql_dump(rows):
    lines = ["-- Vellamont fault test dump"]
    lines += ["INSERT INTO upominky VALUES (%d, 'tester', 'Upom\xednka %d');" % (i, i) for i in range(rows)]
    return ("\n".join(lines) + "\n").encode("latin-1")


DUMP = gzip.compress(sql_dump(600))
# Text that deflate cannot shrink much: the archive outgrows the writer's
# in-memory pages and spills to scratch files.
_random = random.Random(7)
BIG_DUMP = gzip.compress(bytes(_random.randrange(33, 127) for _ in range(1_500_000)))


def target_of(request):
    line = request.split(b"\r\n", 1)[0]
    parts = line.split(b" ")
    return parts[1] if len(parts) > 1 else b"/"


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        conn.settimeout(30)
        request = read_request(conn)
        target = target_of(request)
        scenario = target.lstrip(b"/").split(b"/", 1)[0].decode("latin-1")
        whole = head("HTTP/1.1 200 OK", "Content-Length: %d" % len(DUMP))
        half = DUMP[:len(DUMP) // 2]
        if scenario == "dump":
            conn.sendall(whole + DUMP)
        elif scenario == "bigdump":
            conn.sendall(head("HTTP/1.1 200 OK", "Content-Length: %d" % len(BIG_DUMP)) + BIG_DUMP)
        elif scenario == "cutdump":
            conn.sendall(whole + half)
        elif scenario == "headonly":
            conn.sendall(whole)
        elif scenario == "resetdump":
            conn.sendall(whole + half)
            time.sleep(0.2)
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
        elif scenario == "hangdump":
            conn.sendall(whole + half)
            try:
                conn.recv(1)  # until the client gives up
            except OSError:
                pass
        elif scenario == "echo":
            body = frame(b"3" + FIRST + target + SECOND + b"-")
            conn.sendall(head("HTTP/1.1 200 OK", "Content-Length: %d" % len(body)) + body)
        else:
            conn.sendall(head("HTTP/1.1 404 Unknown Scenario", "Content-Length: 0"))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")  # wine's drive for /


def fill(folder):
    fd = os.open(folder / "filler.bin", os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    try:
        while os.write(fd, b"f" * 4096) > 0:
            pass
    except OSError:
        pass  # full
    finally:
        os.close(fd)


class Mounts:
    def __init__(self):
        self.points = []

    def tmpfs(self, point, size):
        point.mkdir(parents=True, exist_ok=True)
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs", str(point)],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        if result.returncode != 0:
            return result.stdout.decode(errors="replace").strip() or "mount failed"
        self.points.append(point)
        return None

    def read_only(self, point):
        result = subprocess.run(["mount", "-o", "remount,ro", str(point)], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=30)
        return None if result.returncode == 0 else result.stdout.decode(errors="replace").strip()

    def undo(self):
        for point in reversed(self.points):
            if subprocess.run(["umount", str(point)], stderr=subprocess.DEVNULL, timeout=30).returncode != 0:
                subprocess.run(["umount", "-l", str(point)], stderr=subprocess.DEVNULL, timeout=30)
        self.points = []


def plant_archives(folder, count):
    for i in range(1, count + 1):
        (folder / ("18%04d_120000.zip" % i)).write_bytes(b"PK\x05\x06" + bytes(18) + bytes([i]) * (300 + i))


def digests(folder):
    return {p.name: hashlib.sha256(p.read_bytes()).hexdigest() for p in sorted(folder.iterdir())}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--hold-tool")
    parser.add_argument("emulator", nargs="*")
    args = parser.parse_args()
    under_wine = args.program.lower().endswith(".exe")
    shown = windows_path if under_wine else str

    work = Path(tempfile.mkdtemp(prefix="vellamont-faults."))
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    lifetime = threading.Timer(LIFETIME, server.shutdown)
    lifetime.daemon = True
    lifetime.start()
    mounts = Mounts()
    holder = None
    env = dict(os.environ)
    env.update(VELLAMONT_TEST_FAULT_URL="http://127.0.0.1:%d" % server.server_address[1],
               VELLAMONT_TEST_FAULT_WIDE_DIR=shown(work / "wide"))
    if under_wine:
        env.update(WINEPREFIX=str(work / "prefix"), WINEDEBUG="-all", VELLAMONT_TEST_UNDER_WINE="1")
    (work / "wide").mkdir()
    status = 1
    try:
        skip = mounts.tmpfs(work / "full", "256k")
        if skip is None:
            env["VELLAMONT_TEST_FAULT_FULL_DIR"] = shown(work / "full")
            skip = mounts.tmpfs(work / "ro", "1m")
        if skip is None:
            plant_archives(work / "ro", 31)
            skip = mounts.read_only(work / "ro")
        if skip is None:
            env["VELLAMONT_TEST_FAULT_RO_DIR"] = shown(work / "ro")
        else:
            print("backup_faults: file-system faults skipped, mounting is not permitted here: " + skip, flush=True)
            env["VELLAMONT_TEST_FAULT_SKIP_REASON"] = ": mounting is not permitted (" + skip + ")"
        ro_before = digests(work / "ro") if "VELLAMONT_TEST_FAULT_RO_DIR" in env else None

        locked_before = None
        if under_wine and args.hold_tool:
            locked = work / "locked"
            locked.mkdir()
            now = time.time()
            names = sorted({time.strftime("%y%m%d_%H%M%S.zip", time.localtime(now + s)) for s in range(0, 90)})
            for i, name in enumerate(names):
                (locked / name).write_bytes(b"PK\x05\x06" + bytes(18) + name.encode() * (i + 1))
            locked_before = digests(locked)
            subprocess.run(args.emulator + ["wineboot", "--init"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
            holder = subprocess.Popen(args.emulator + [args.hold_tool, windows_path(work / "stop")] +
                                      [windows_path(locked / n) for n in names], env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            line = holder.stdout.readline().decode(errors="replace").strip()
            if line != "held %d" % len(names):
                print("backup_faults: the holding process did not start: " + line, flush=True)
                return 1
            env["VELLAMONT_TEST_FAULT_LOCKED_DIR"] = windows_path(locked)

        command = args.emulator + [args.program, "--gtest_filter=BackupFault.*-BackupFault.FullScratch*"]
        status = subprocess.run(command, env=env, timeout=LIFETIME).returncode

        if holder:
            (work / "stop").write_text("stop")
            holder.wait(timeout=60)
            holder = None
            same = digests(work / "locked") == locked_before
            print("backup_faults: the locked archives are %s" % ("byte for byte unchanged" if same else "CHANGED"))
            if not same:
                status = 1
        if ro_before is not None and digests(work / "ro") != ro_before:
            print("backup_faults: the read-only folder CHANGED")
            status = 1

        # The temporary folder on a full file system (natively: TMPDIR).
        if not under_wine and skip is None:
            scratch_skip = mounts.tmpfs(work / "temp", "64k")
            if scratch_skip is None:
                fill(work / "temp")
                scratch_env = dict(env, TMPDIR=str(work / "temp"), VELLAMONT_TEST_FAULT_TEMP_FULL="1")
                command = args.emulator + [args.program, "--gtest_filter=BackupFault.FullScratch*"]
                status = subprocess.run(command, env=scratch_env, timeout=LIFETIME).returncode or status
        return status
    finally:
        if holder and holder.poll() is None:
            (work / "stop").write_text("stop")
            try:
                holder.wait(timeout=30)
            except subprocess.TimeoutExpired:
                holder.kill()
        server.shutdown()
        if under_wine:
            subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=60)
        mounts.undo()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
