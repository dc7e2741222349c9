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
import zipfile
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "testing" / "peers"))
from scripted_server import FIRST, SECOND, frame, head, read_request  # noqa: E402
sys.path.insert(0, str(HERE.parent.parent / "testing" / "wine"))
from wine_session import start_wine_prefix, windows_path  # noqa: E402

LIFETIME = 900


def sql_dump(rows):
    lines = ["-- Vellamont fault test dump"]
    lines += ["INSERT INTO upominky VALUES (%d, 'tester', 'Upom\xednka %d');" % (i, i) for i in range(rows)]
    return ("\n".join(lines) + "\n").encode("latin-1")


DUMP = gzip.compress(sql_dump(600))
# Text that deflate cannot shrink much: the archive outgrows the writer's
# in-memory pages and spills to scratch files.
_random = random.Random(7)
BIG_DUMP = gzip.compress(bytes(_random.randrange(33, 127) for _ in range(1_500_000)))
# Larger still, sent slowly (about 15 s), for the run that is killed.
SLOW_DUMP = gzip.compress(bytes(b % 94 + 33 for b in _random.randbytes(6_000_000)), compresslevel=1)


# Dumps past 4 GiB, highly compressible (one SQL line over and over), built
# once on demand: 4 GiB + 1 byte and 4.5 GiB. Each entry: (member, size, crc).
HUGE_LINE = b"INSERT INTO upominky VALUES (1, 'tester', 'Upom\xednka');\n"
HUGE = {}


def build_huge_dumps():
    block = (HUGE_LINE * ((1 << 20) // len(HUGE_LINE) + 1))[:1 << 20]
    header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x0b"

    def member(parts, size, crc):
        return header + b"".join(parts) + struct.pack("<II", crc, size & 0xFFFFFFFF)

    deflater = zlib.compressobj(6, zlib.DEFLATED, -15)
    parts, crc = [], 0
    for _ in range(4096):
        parts.append(deflater.compress(block))
        crc = zlib.crc32(block, crc)
    one_more = deflater.copy()
    tail = [one_more.compress(block[:1]), one_more.flush()]
    HUGE["huge4g1"] = (member(parts + tail, (4 << 30) + 1, zlib.crc32(block[:1], crc)), (4 << 30) + 1,
                       zlib.crc32(block[:1], crc))
    for _ in range(512):
        parts.append(deflater.compress(block))
        crc = zlib.crc32(block, crc)
    parts.append(deflater.flush())
    size = (4 << 30) + (512 << 20)
    HUGE["huge45"] = (member(parts, size, crc), size, crc)


def huge_dump_bytes(size):
    """The huge dump's content, in 1 MiB pieces, for the readers' comparison."""
    block = (HUGE_LINE * ((1 << 20) // len(HUGE_LINE) + 1))[:1 << 20]
    left = size
    while left > 0:
        piece = block[:min(left, len(block))]
        left -= len(piece)
        yield piece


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
        elif scenario in HUGE:
            data = HUGE[scenario][0]
            conn.sendall(head("HTTP/1.1 200 OK", "Content-Length: %d" % len(data)))
            for at in range(0, len(data), 1 << 20):
                conn.sendall(data[at:at + (1 << 20)])
        elif scenario == "slowdump":
            # A big dump that takes its time, so a run can be killed while
            # it writes the archive.
            conn.sendall(head("HTTP/1.1 200 OK", "Content-Length: %d" % len(SLOW_DUMP)))
            try:
                for at in range(0, len(SLOW_DUMP), 16384):
                    conn.sendall(SLOW_DUMP[at:at + 16384])
                    time.sleep(0.05)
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


def readers_accept(path, password, expected=None):
    """unzip, 7-Zip and zipfile each test the archive; zipfile also compares
    the entry's content with `expected` (an iterable of pieces) when given."""
    problems = []
    unzip = subprocess.run(["unzip", "-tqq", "-P", password, str(path)], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=LIFETIME)
    if unzip.returncode != 0:
        problems.append("unzip: " + unzip.stdout.decode(errors="replace").strip())
    seven = subprocess.run(["7zz", "t", "-p" + password, str(path)], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=LIFETIME)
    if seven.returncode != 0:
        problems.append("7zz: " + seven.stdout.decode(errors="replace").strip()[-300:])
    try:
        with zipfile.ZipFile(path) as archive:
            if archive.namelist() != ["zaloha.sql"]:
                problems.append("zipfile lists %r" % archive.namelist())
            with archive.open("zaloha.sql", pwd=password.encode()) as entry:
                wanted = iter(expected) if expected is not None else None
                pending = b""
                while True:
                    piece = entry.read(1 << 20)
                    if not piece:
                        break
                    if wanted is not None:
                        while len(pending) < len(piece):
                            pending += next(wanted, b"")
                            if not pending:
                                break
                        if pending[:len(piece)] != piece:
                            problems.append("zipfile: the content differs from the dump")
                            wanted = None
                        pending = pending[len(piece):]
                if wanted is not None and (pending or next(wanted, b"")):
                    problems.append("zipfile: the entry is shorter than the dump")
    except Exception as error:  # zipfile raises several kinds; any is a refusal
        problems.append("zipfile: %r" % error)
    return problems


def same_stream(command, expected):
    """Whether the command's output is the expected pieces, compared as it
    streams; the command's problems as a list."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wanted = iter(expected)
    pending = b""
    same = True
    while True:
        piece = process.stdout.read(1 << 20)
        if not piece:
            break
        while same and len(pending) < len(piece):
            more = next(wanted, b"")
            if not more:
                break
            pending += more
        if pending[:len(piece)] != piece:
            same = False
        pending = pending[len(piece):]
    rest = pending or next(wanted, b"")
    code = process.wait(timeout=LIFETIME)
    if code != 0:
        return ["%s: exit code %d" % (command[0], code)]
    return [] if same and not rest else ["%s: the content differs from the dump" % command[0]]


def aes_readers_accept(path, password, size):
    """7-Zip and bsdtar each unpack the AES archive to the huge dump of that
    size and refuse a wrong password."""
    problems = same_stream(["7zz", "x", "-so", "-p" + password, str(path), "zaloha.sql"], huge_dump_bytes(size))
    problems += same_stream(["bsdtar", "-xOf", str(path), "--passphrase", password, "zaloha.sql"],
                            huge_dump_bytes(size))
    for command in (["7zz", "t", "-pX" + password, str(path)],
                    ["bsdtar", "-xOf", str(path), "--passphrase", "X" + password, "zaloha.sql"]):
        if subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=LIFETIME).returncode == 0:
            problems.append("%s took a wrong password" % command[0])
    return problems


def kill_step(args, env, work, shown):
    """Kills a run while it writes its archive: the archives there stay whole
    and the next run removes the leftover."""
    folder = work / "kill"
    folder.mkdir()
    kill_env = dict(env, VELLAMONT_TEST_FAULT_KILL_DIR=shown(folder))
    run = subprocess.Popen(args.emulator + [args.program, "--gtest_filter=BackupFault.KilledRunWrites"],
                           env=kill_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    deadline = time.time() + 120
    killed = False
    while time.time() < deadline and run.poll() is None:
        parts = list(folder.glob("*.zip.part"))
        if parts and parts[0].stat().st_size >= (1 << 20):
            run.kill()  # SIGKILL, the wine process itself under wine
            killed = True
            break
        time.sleep(0.05)
    run.wait(timeout=60)
    print("backup_faults: " + run.stdout.read().decode(errors="replace")[-400:].strip().replace("\n", "\n   "))
    if not killed:
        print("backup_faults: FAIL: the slow run was not caught writing its archive")
        return 1
    status = 0
    zips = sorted(folder.glob("*.zip"))
    print("backup_faults: killed while writing; left %s" % sorted(p.name for p in folder.iterdir()))
    if len(zips) != 1:
        print("backup_faults: FAIL: expected the one good archive, found %s" % [p.name for p in zips])
        status = 1
    for path in zips:
        problems = readers_accept(path, "heslo")
        if problems:
            print("backup_faults: FAIL: %s after the kill: %s" % (path.name, problems))
            status = 1
    time.sleep(1.1)
    after = subprocess.run(args.emulator + [args.program, "--gtest_filter=BackupFault.RunAfterAKill*"],
                           env=kill_env, timeout=LIFETIME).returncode
    for path in sorted(folder.glob("*.zip")):
        problems = readers_accept(path, "heslo")
        if problems:
            print("backup_faults: FAIL: %s after the next run: %s" % (path.name, problems))
            status = 1
    return status or after


def huge_step(args, env, work, shown):
    """Backs up the dumps past 4 GiB and has the three readers check them."""
    started = time.time()
    build_huge_dumps()
    print("backup_faults: huge dumps built in %.0f s" % (time.time() - started), flush=True)
    folder = work / "huge"
    folder.mkdir()
    huge_env = dict(env, VELLAMONT_TEST_FAULT_HUGE_DIR=shown(folder))
    started = time.time()
    status = subprocess.run(args.emulator + [args.program, "--gtest_filter=BackupFault.Huge*"],
                            env=huge_env, timeout=LIFETIME).returncode
    print("backup_faults: huge backups took %.0f s" % (time.time() - started), flush=True)
    by_size = {size: (name, crc) for name, (_, size, crc) in HUGE.items()}
    found = set()
    for path in sorted(folder.glob("*.zip")):
        with zipfile.ZipFile(path) as archive:
            info = archive.getinfo("zaloha.sql")
        if info.compress_type == 99:
            # AES-256 (AE-2) holds no CRC: 7-Zip and bsdtar compare the content.
            name = by_size.get(info.file_size, (None, None))[0]
            started = time.time()
            problems = aes_readers_accept(path, "heslo", info.file_size) if name else ["no dump"]
            print("backup_faults: %s with AES (%d bytes in %d) opened by 7zz and bsdtar in %.0f s%s" %
                  (name, info.file_size, path.stat().st_size, time.time() - started,
                   "" if not problems else ": FAIL " + "; ".join(problems)), flush=True)
            status = status or (1 if problems else 0)
            found.add("aes")
            continue
        name, crc = by_size.get(info.file_size, (None, None))
        if name is None or info.CRC != crc:
            print("backup_faults: FAIL: %s holds %d bytes, CRC %08x: no dump of that size and CRC" %
                  (path.name, info.file_size, info.CRC))
            status = 1
            continue
        found.add(name)
        started = time.time()
        problems = readers_accept(path, "heslo", huge_dump_bytes(info.file_size))
        print("backup_faults: %s (%d bytes in %d) checked by unzip, 7zz and zipfile in %.0f s%s" %
              (name, info.file_size, path.stat().st_size, time.time() - started,
               "" if not problems else ": FAIL " + "; ".join(problems)), flush=True)
        status = status or (1 if problems else 0)
    if found != set(HUGE) | {"aes"}:
        print("backup_faults: FAIL: archives for %s only" % sorted(found))
        status = 1
    for item in HUGE.values():
        del item
    HUGE.clear()
    return status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--hold-tool")
    parser.add_argument("--no-huge", action="store_true",
                        help="leave the dumps past 4 GiB to the other builds (the sanitizer build: its ZIP64 "
                             "layout is tested at a low threshold, and its run would take minutes)")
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
    else:
        # A temporary folder of this run alone: the tests count the scratch
        # files there, and the other builds' suites back up at the same time.
        (work / "tmp").mkdir()
        env["TMPDIR"] = str(work / "tmp")
    (work / "wide").mkdir()
    status = 1
    try:
        if under_wine:
            # The prefix and one wine server for the whole run, ended below.
            start_wine_prefix(env)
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
            holder = subprocess.Popen(args.emulator + [args.hold_tool, windows_path(work / "stop")] +
                                      [windows_path(locked / n) for n in names], env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            line = holder.stdout.readline().decode(errors="replace").strip()
            if line != "held %d" % len(names):
                print("backup_faults: the holding process did not start: " + line, flush=True)
                return 1
            env["VELLAMONT_TEST_FAULT_LOCKED_DIR"] = windows_path(locked)

        command = args.emulator + [args.program, "--gtest_filter=BackupFault.*-BackupFault.FullTemporary*"
                                   ":BackupFault.Huge*:BackupFault.Kill*:BackupFault.RunAfterAKill*"]
        status = subprocess.run(command, env=env, timeout=LIFETIME).returncode
        status = kill_step(args, env, work, shown) or status
        if args.no_huge:
            print("backup_faults: the dumps past 4 GiB are left to the 32-bit and Windows builds", flush=True)
        else:
            status = huge_step(args, env, work, shown) or status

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
                command = args.emulator + [args.program, "--gtest_filter=BackupFault.FullTemporary*"]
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
