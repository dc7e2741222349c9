#!/usr/bin/env python3
"""Independent judges over the backup formats.

Archives written by TZipWriter (through backup_probe) are listed, tested and
extracted with the password by Info-ZIP unzip, 7-Zip (7zz) and Python's
zipfile; gzip members written by gzip, pigz and Python's gzip module, and
damaged ones, are unpacked by our reader. Archives enciphered with AES-256
are opened by 7-Zip and by bsdtar (libarchive), which must also refuse a
wrong password and an archive with one changed byte, as our own check does. Usage:

    real_readers.py <backup_probe> [emulator...]

With an emulator the probe runs under it: the Windows build (a .exe) under
wine (tools/wine-run), given Z:\\ paths; the 32-bit Linux build under
qemu-i386, given the paths as they are.
"""
import gzip
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

PROBE = sys.argv[1]
EMULATOR = sys.argv[2:]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def probe_path(path):
    return "Z:" + path.replace("/", "\\") if PROBE.lower().endswith(".exe") else path


def run_probe(work, commands):
    """Runs the commands in one probe process; returns one result per command."""
    listing = os.path.join(work, "commands.txt")
    with open(listing, "wb") as f:
        for args in commands:
            f.write(b"\t".join(a if isinstance(a, bytes) else a.encode() for a in args) + b"\n")
    out = subprocess.run(EMULATOR + [PROBE, "batch", probe_path(listing)], stdout=subprocess.PIPE,
                         timeout=900, check=True).stdout
    lines = [l.strip() for l in out.decode("latin-1").splitlines() if l.strip()]
    if len(lines) < len(commands):
        sys.exit("probe gave %d results for %d commands: %r" % (len(lines), len(commands), lines))
    return lines[-len(commands):]


def sql_text(size, seed):
    r = random.Random(seed)
    names = ["Novák", "Dvořák", "Šedivý", "Král", "Procházka", "Černá", "Růžička"]
    words = ["upomínka", "platba", "nájem", "záloha", "dlužné", "splátka", "poznámka"]
    out = io.BytesIO()
    row = 0
    while out.tell() < size:
        row += 1
        line = "INSERT INTO `upominky` VALUES (%d,'%s','2024-%02d-%02d %02d:%02d:00',%d.%02d,'%s %d');\n" % (
            row, r.choice(names), r.randint(1, 12), r.randint(1, 28), r.randint(0, 23), r.randint(0, 59),
            r.randint(0, 99999), r.randint(0, 99), r.choice(words), r.randint(1, 5000))
        out.write(line.encode("cp1250"))
    return out.getvalue()[:size]


def tool(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, **kw)


# ---------------------------------------------------------------- archives

def check_archive(name, path, data, password, expect_method, readers):
    label = "%s (%s)" % (name, os.path.basename(path))
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        check([i.filename for i in infos] == ["zaloha.sql"], label + ": python lists zaloha.sql")
        info = infos[0]
        check(info.file_size == len(data), label + ": python sees the size")
        check(info.flag_bits & 9 == (9 if password else 0), label + ": flags %d" % info.flag_bits)
        if expect_method is not None:
            check(info.compress_type == expect_method, label + ": method %d" % info.compress_type)
        check(z.read("zaloha.sql", pwd=password) == data, label + ": python reads the data")
        if password:
            # The traditional cipher's one check byte lets a wrong password
            # through 1 time in 256 (and an empty entry has nothing else to
            # fail on), so only a reader that takes several wrong ones is wrong.
            accepted = 0
            for attempt in range(6):
                try:
                    z.read("zaloha.sql", pwd=b"wrong%d" % attempt + password)
                    accepted += 1
                except (RuntimeError, zipfile.BadZipFile, zlib.error):
                    pass
            check(accepted < 6, label + ": python accepted every wrong password")
    pw = ["-P", password] if password else []
    r = tool(["unzip", "-t"] + pw + [path])
    check(r.returncode == 0, label + ": unzip -t rc %d %s" % (r.returncode, r.stdout[-200:]))
    r = tool(["unzip", "-p"] + pw + [path, "zaloha.sql"])
    check(r.returncode == 0 and r.stdout == data, label + ": unzip -p gives the data")
    if "7zz" in readers:
        pw7 = ["-p" + password.decode("ascii")] if password else []
        r = tool(["7zz", "t"] + pw7 + [path])
        check(r.returncode == 0, label + ": 7zz t rc %d" % r.returncode)
        r = tool(["7zz", "x", "-so"] + pw7 + [path, "zaloha.sql"])
        check(r.returncode == 0 and r.stdout == data, label + ": 7zz x gives the data")


def written_archives(work):
    sql5 = sql_text(5 * 1024 * 1024, 1)
    sql50 = sql_text(50 * 1024 * 1024, 2)
    noise = random.Random(3).randbytes(1024 * 1024)
    heslo = b"heslo"
    czech = "tajné heslo".encode("cp1250")
    # name, data, password, options, expected method, readers
    cases = [
        ("empty", b"", None, [], 0, "7zz"),
        ("empty-pw", b"", heslo, [], 0, "7zz"),
        ("ten", b"0123456789", None, [], 0, "7zz"),
        ("ten-pw", b"0123456789", heslo, [], 0, "7zz"),
        ("sql5", sql5, None, [], 8, "7zz"),
        ("sql5-pw", sql5, heslo, [], 8, "7zz"),
        ("sql5-czech-pw", sql5, czech, [], 8, ""),
        ("sql5-stored-pw", sql5, heslo, ["stored"], 0, "7zz"),
        ("sql5-maximum-pw", sql5, heslo, ["maximum"], 8, "7zz"),
        ("sql5-superfast-pw", sql5, heslo, ["superfast"], 8, "7zz"),
        ("noise-pw", noise, heslo, [], 0, "7zz"),
        ("sql50", sql50, None, ["memory"], 8, "7zz"),
        ("sql50-pw", sql50, heslo, ["memory"], 8, "7zz"),
    ]
    commands = []
    sources = {}
    for name, data, password, options, _, _ in cases:
        key = id(data)
        if key not in sources:
            sources[key] = os.path.join(work, "source%d.sql" % len(sources))
            with open(sources[key], "wb") as f:
                f.write(data)
        archive = os.path.join(work, name + ".zip")
        commands.append(["zip", probe_path(archive), probe_path(sources[key]),
                         password.hex() if password else "-"] + options)
    removable_dir = os.path.join(work, "removable")
    os.mkdir(removable_dir)
    removable = os.path.join(removable_dir, "240315_143759.zip")
    with open(os.path.join(work, "ten.sql"), "wb") as f:
        f.write(b"0123456789")
    commands.append(["zip", probe_path(removable), probe_path(sources[id(sql5)]), heslo.hex(), "removable"])

    results = run_probe(work, commands)
    for (name, data, password, options, method, readers), result in zip(cases, results):
        check(result.startswith("ok") and "failure" not in result, name + ": probe said " + result)
        if result.startswith("ok"):
            check_archive(name, os.path.join(work, name + ".zip"), data, password, method, readers)
    check(results[-1].startswith("ok"), "removable: probe said " + results[-1])

    # The removable-drive marker: what each reader makes of it.
    with open(removable, "rb") as f:
        check(f.read(4) == b"PK00", "removable: file starts with PK00")
    verdicts = {}
    try:
        with zipfile.ZipFile(removable) as z:
            verdicts["python zipfile"] = z.read("zaloha.sql", pwd=heslo) == sql5
    except Exception as e:  # noqa: BLE001 - any refusal is a verdict
        verdicts["python zipfile"] = False
        print("python zipfile on PK00:", e)
    r = tool(["unzip", "-p", "-P", "heslo", removable, "zaloha.sql"])
    verdicts["unzip"] = r.returncode == 0 and r.stdout == sql5
    print("unzip on PK00: rc", r.returncode, r.stderr.decode("latin-1")[-300:].strip())
    r = tool(["7zz", "x", "-so", "-pheslo", removable, "zaloha.sql"])
    verdicts["7zz"] = r.returncode == 0 and r.stdout == sql5
    print("7zz on PK00: rc", r.returncode, r.stderr.decode("latin-1")[-300:].strip())
    print("PK00 archive read correctly by:", ", ".join(k for k, v in verdicts.items() if v) or "none")
    check(any(verdicts.values()), "removable: no reader accepts the PK00 archive")


def gzip_from(args, data, work):
    """A gzip member of data written by an outside tool reading a file."""
    source = os.path.join(work, "member-source.bin")
    with open(source, "wb") as f:
        f.write(data)
    try:
        return tool(args + [source], check=True).stdout
    finally:
        os.remove(source)


def zlib_member(data, level, strategy=zlib.Z_DEFAULT_STRATEGY):
    """A gzip member made by Python's zlib module (wbits 31: gzip framing)."""
    c = zlib.compressobj(level, zlib.DEFLATED, 31, 8, strategy)
    return c.compress(data) + c.flush()


def streamed_archives(work):
    """Archives of the backup path: gzip members streamed through the
    pipeline, as the download arrives, into the archive file. The entry keeps
    each member's own deflate data, so members of every encoder are judged."""
    sql2 = sql_text(2 * 1024 * 1024, 6)
    sql50 = sql_text(50 * 1024 * 1024, 7)
    sql256 = (sql50 * 6)[:256 * 1024 * 1024]
    noise = random.Random(8).randbytes(3 * 1024 * 1024)
    heslo = b"heslo"
    php = ["php", "-r", "echo gzencode(file_get_contents($argv[1]), 6);"]
    # name, member, data, password, expected method
    cases = [
        ("stream-empty", gzip.compress(b"", mtime=0), b"", heslo, 0),
        ("stream-one", gzip.compress(b"x", mtime=0), b"x", heslo, 0),
        ("stream-sql2", gzip.compress(sql2, compresslevel=6, mtime=0), sql2, heslo, 8),
        ("stream-sql2-nopw", gzip.compress(sql2, compresslevel=6, mtime=0), sql2, None, 8),
        ("stream-gzip-1", gzip_from(["gzip", "-1", "-c"], sql2, work), sql2, heslo, 8),
        ("stream-gzip-9", gzip_from(["gzip", "-9", "-c"], sql2, work), sql2, heslo, 8),
        ("stream-pigz", gzip_from(["pigz", "-p", "2", "-b", "128", "-c"], sql50, work), sql50, heslo, 8),
        ("stream-zlib", zlib_member(sql2, 6), sql2, heslo, 8),
        ("stream-zlib-huffman", zlib_member(sql2, 6, zlib.Z_HUFFMAN_ONLY), sql2, heslo, 8),
        ("stream-php", gzip_from(php, sql2, work), sql2, heslo, 8),
        ("stream-stored-blocks", zlib_member(sql2, 0), sql2, heslo, 0),
        ("stream-sql256", gzip.compress(sql256, compresslevel=6, mtime=0), sql256, heslo, 8),
        ("stream-noise", gzip.compress(noise, compresslevel=6, mtime=0), noise, heslo, 0),
    ]
    good = gzip.compress(sql2, compresslevel=6, mtime=0)
    body_end = len(good) - 8
    corrupt = bytearray(good)
    corrupt[len(good) // 2] ^= 0xFF
    # name, reply, the message the run fails with
    failures = [
        ("fail-bad-crc", good[:body_end] + bytes([good[body_end] ^ 1]) + good[body_end + 1:], "data error"),
        ("fail-bad-length", good[:-4] + bytes([good[-4] ^ 1]) + good[-3:], "data error"),
        ("fail-cut-in-deflate", good[:len(good) // 2], "buffer error"),
        ("fail-cut-in-trailer", good[:-3], "data error"),
        ("fail-corrupt-block", bytes(corrupt), None),  # inflate's own message, or the trailer's
        ("fail-two-members", gzip.compress(sql2[:1000], mtime=0) + gzip.compress(sql2[1000:], mtime=0),
         "Z\xe1loha obsahuje v\xedce \xe8\xe1st\xed gzip"),
    ]
    commands = []
    for name, member, _, password, _ in cases:
        path = os.path.join(work, name + ".gz")
        with open(path, "wb") as f:
            f.write(member)
        commands.append(["stream", probe_path(os.path.join(work, name + ".zip")), probe_path(path),
                         password.hex() if password else "-"])
    for name, reply, _ in failures:
        path = os.path.join(work, name + ".gz")
        with open(path, "wb") as f:
            f.write(reply)
        commands.append(["stream", probe_path(os.path.join(work, name + ".zip")), probe_path(path), heslo.hex()])
    results = run_probe(work, commands)
    for (name, member, data, password, method), result in zip(cases, results):
        print("%s: probe said %s" % (name, result))
        check(result.startswith("ok"), name + ": probe said " + result)
        if result.startswith("ok"):
            check_archive(name, os.path.join(work, name + ".zip"), data, password, method, "7zz")
            if method == 8:
                # The entry's compressed data is the member's deflate data.
                with zipfile.ZipFile(os.path.join(work, name + ".zip")) as z:
                    packed = z.getinfo("zaloha.sql").compress_size - (12 if password else 0)
                check(member[-8 - packed:-8] == raw_deflate_of(member),
                      name + ": the entry is not the member's own deflate data")
        for leftover in (os.path.join(work, name + ".gz"), os.path.join(work, name + ".zip")):
            if os.path.exists(leftover):
                os.remove(leftover)
    for (name, _, message), result in zip(failures, results[len(cases):]):
        print("%s: probe said %s" % (name, result))
        check(result.startswith("raised "), name + ": the run did not fail: " + result)
        if message is not None:
            check(result == "raised " + message, name + ": %r instead of %r" % (result, "raised " + message))
        left = sorted(f for f in os.listdir(work) if f.startswith(name + ".zip"))
        check(left == [], name + ": files left behind: %r" % left)
        os.remove(os.path.join(work, name + ".gz"))


def raw_deflate_of(member):
    """The deflate data of a gzip member with a plain 10-byte header."""
    check(member[3] in (0, 8), "the member has header fields this check does not skip")
    start = 10
    if member[3] & 8:
        start = member.index(b"\0", 10) + 1
    return member[start:-8]


# ---------------------------------------------------------------- gzip

def gzip_header(flags=0, mtime=0, extra=b"", name=b"", comment=b"", good_hcrc=True):
    h = struct.pack("<BBBBIBB", 0x1F, 0x8B, 8, flags, mtime, 0, 3)
    if flags & 4:
        h += struct.pack("<H", len(extra)) + extra
    if flags & 8:
        h += name + b"\0"
    if flags & 16:
        h += comment + b"\0"
    if flags & 2:
        crc16 = zlib.crc32(h) & 0xFFFF
        h += struct.pack("<H", crc16 if good_hcrc else crc16 ^ 0x5A5A)
    return h


def raw_deflate(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def trailer(data, crc_delta=0, size_delta=0):
    return struct.pack("<II", (zlib.crc32(data) + crc_delta) & 0xFFFFFFFF, (len(data) + size_delta) & 0xFFFFFFFF)


def members(work):
    sql = sql_text(3 * 1024 * 1024, 4)
    big = sql_text(20 * 1024 * 1024, 5)
    src = os.path.join(work, "dump.sql")
    with open(src, "wb") as f:
        f.write(sql)
    os.utime(src, (1710513479, 1710513479))
    bigsrc = os.path.join(work, "big.sql")
    with open(bigsrc, "wb") as f:
        f.write(big)

    def from_tool(args):
        return tool(args, check=True).stdout

    body = raw_deflate(sql)
    python_named = io.BytesIO()
    with gzip.GzipFile(filename="zaloha.sql", mode="wb", fileobj=python_named, mtime=86400) as g:
        g.write(sql)
    first = gzip.compress(b"first member\n", mtime=0)
    # name: (bytes, expected data, expected outcome, expected name, comment, datetime)
    # outcome "ok", or (code, message, output) with output "none", "prefix" or "all"
    cases = [
        ("gzip -6", from_tool(["gzip", "-6", "-c", src]), sql, "ok", b"dump.sql", b"", 1710513479 / 86400 + 25569),
        ("gzip -n -9", from_tool(["gzip", "-n", "-9", "-c", src]), sql, "ok", b"", b"", 0),
        ("gzip -1 big", from_tool(["gzip", "-1", "-n", "-c", bigsrc]), big, "ok", b"", b"", 0),
        ("pigz", from_tool(["pigz", "-c", src]), sql, "ok", b"dump.sql", b"", 1710513479 / 86400 + 25569),
        ("pigz -p2 -b128 big", from_tool(["pigz", "-n", "-p", "2", "-b", "128", "-c", bigsrc]), big, "ok", b"", b"",
         0),
        ("python gzip mtime 86400", gzip.compress(sql, mtime=86400), sql, "ok", b"", b"", 25570),
        ("python gzip named", python_named.getvalue(), sql, "ok", b"zaloha.sql", b"", 25570),
        ("python empty", gzip.compress(b"", mtime=0), b"", "ok", b"", b"", 0),
        ("all optional fields", gzip_header(2 | 4 | 8 | 16, 86400, b"AP\x04\x00abcd", b"dump.sql", "záloha".encode(
            "cp1250")) + body + trailer(sql), sql, "ok", b"dump.sql", "záloha".encode("cp1250"), 25570),
        ("wrong header crc accepted", gzip_header(2 | 8, 0, name=b"x.sql", good_hcrc=False) + body + trailer(sql),
         sql, "ok", b"x.sql", b"", 0),
        ("second member ignored", first + gzip.compress(sql), b"first member\n", "ok", b"", b"", 0),
        ("nine bytes", gzip.compress(sql)[:9], b"", (-3, "data error", "none"), b"", b"", 0),
        ("html page", b"<html><body><h1>502 Bad Gateway</h1></body></html>\n", b"",
         (-3, "data error", "none"), b"", b"", 0),
        ("reserved flag 0x20", gzip_header(0x20) + body + trailer(sql), b"", (-3, "data error", "none"), b"", b"", 0),
        ("header only", gzip_header(), b"", (-3, "data error", "none"), b"", b"", 0),
        ("name without terminator", gzip_header()[:3] + b"\x08" + gzip_header()[4:] + b"dump.sql", b"",
         (-3, "data error", "none"), b"", b"", 0),
        ("xlen past the end", gzip_header()[:3] + b"\x04" + gzip_header()[4:] + b"\xff\x7f" + body[:100], b"",
         (-3, "data error", "none"), b"", b"", 0),
        ("cut inside deflate data", gzip_header() + body[: len(body) // 2], sql, (-5, "buffer error", "prefix"),
         b"", b"", 0),
        ("cut inside trailer", gzip_header() + body + trailer(sql)[:6], sql, (-3, "data error", "all"), b"", b"", 0),
        ("crc off by one", gzip_header() + body + trailer(sql, crc_delta=1), sql, (-3, "data error", "all"), b"",
         b"", 0),
        ("isize off by one", gzip_header() + body + trailer(sql, size_delta=1), sql, (-3, "data error", "all"),
         b"", b"", 0),
    ]
    commands = []
    for i, case in enumerate(cases):
        member = os.path.join(work, "member%d.gz" % i)
        with open(member, "wb") as f:
            f.write(case[1])
        commands.append(["gunzip", probe_path(member), probe_path(os.path.join(work, "member%d.out" % i))])
    results = run_probe(work, commands)
    for i, ((name, member, data, outcome, fname, comment, days), result) in enumerate(zip(cases, results)):
        with open(os.path.join(work, "member%d.out" % i), "rb") as f:
            output = f.read()
        fields = dict(part.split("=", 1) for part in result.split(" ")[1:] if "=" in part)
        if outcome == "ok":
            check(result.startswith("ok"), name + ": " + result)
            if not result.startswith("ok"):
                continue
            check(output == data, name + ": output differs (%d vs %d bytes)" % (len(output), len(data)))
            check(bytes.fromhex(fields["name"]) == fname, name + ": name " + fields["name"])
            check(bytes.fromhex(fields["comment"]) == comment, name + ": comment " + fields["comment"])
            check(abs(float(fields["datetime"]) - days) < 1e-6, name + ": datetime " + fields["datetime"])
            if name == "second member ignored":
                check(int(fields["input_end"]) == len(first), name + ": input left after the first trailer")
        else:
            code, message, kept = outcome
            expected = "error code=%d message=%s" % (code, message)
            check(result == expected, name + ": %r instead of %r" % (result, expected))
            if kept == "none":
                check(output == b"", name + ": output should be empty")
            elif kept == "all":
                check(output == data, name + ": output should hold all data")
            else:
                check(len(output) < len(data) and data.startswith(output), name + ": output should be a prefix")


def aes_archives(work):
    """The backup path with AES-256 (WinZip AE-2): 7zz and bsdtar open every
    layout to the dump, refuse a wrong password, and fail on one flipped byte
    of the enciphered data; our check agrees with them."""
    sql2 = sql_text(2 * 1024 * 1024, 6)
    sql256 = (sql_text(50 * 1024 * 1024, 7) * 6)[:256 * 1024 * 1024]
    noise = random.Random(9).randbytes(1024 * 1024)
    heslo = b"heslo"
    # name, member, data, real method
    cases = [
        ("aes-empty", gzip.compress(b"", mtime=0), b"", 0),
        ("aes-one", gzip.compress(b"x", mtime=0), b"x", 0),
        ("aes-stored", gzip.compress(noise, compresslevel=6, mtime=0), noise, 0),
        ("aes-sql2", gzip.compress(sql2, compresslevel=6, mtime=0), sql2, 8),
        ("aes-sql256", gzip.compress(sql256, compresslevel=6, mtime=0), sql256, 8),
    ]
    commands = []
    for name, member, _, _ in cases:
        path = os.path.join(work, name + ".gz")
        with open(path, "wb") as f:
            f.write(member)
        commands.append(["stream", probe_path(os.path.join(work, name + ".zip")), probe_path(path), heslo.hex(),
                         "aes"])
    results = run_probe(work, commands)
    checks = []
    for (name, _, data, method), result in zip(cases, results):
        print("%s: probe said %s" % (name, result))
        check(result.startswith("ok"), name + ": probe said " + result)
        path = os.path.join(work, name + ".zip")
        os.remove(os.path.join(work, name + ".gz"))
        if not result.startswith("ok"):
            continue
        with zipfile.ZipFile(path) as z:
            info = z.getinfo("zaloha.sql")
            check(info.compress_type == 99 and info.CRC == 0 and info.file_size == len(data),
                  name + ": method %d, CRC %08x" % (info.compress_type, info.CRC))
            check(info.extra[-2:] == struct.pack("<H", method), name + ": real method in the AES field")
        r = tool(["7zz", "t", "-pheslo", path])
        check(r.returncode == 0, name + ": 7zz t rc %d" % r.returncode)
        r = tool(["7zz", "x", "-so", "-pheslo", path, "zaloha.sql"])
        check(r.returncode == 0 and r.stdout == data, name + ": 7zz x gives the dump")
        r = tool(["bsdtar", "-xOf", path, "--passphrase", "heslo", "zaloha.sql"])
        check(r.returncode == 0 and r.stdout == data, name + ": bsdtar gives the dump: rc %d %s"
              % (r.returncode, r.stderr[-200:]))
        r = tool(["7zz", "t", "-pHeslo", path])
        check(r.returncode != 0, name + ": 7zz took a wrong password")
        r = tool(["bsdtar", "-xOf", path, "--passphrase", "Heslo", "zaloha.sql"])
        check(r.returncode != 0, name + ": bsdtar took a wrong password")
        checks.append(["check", probe_path(path), heslo.hex()])
        checks.append(["check", probe_path(path), b"Heslo".hex()])
        if data and len(data) <= 2 * 1024 * 1024:
            # One flipped byte in the middle of the enciphered data.
            with open(path, "rb") as f:
                archive = bytearray(f.read())
            start = 30 + len("zaloha.sql") + 11 + 18
            archive[start + info.compress_size // 2 - 14] ^= 0x01
            flipped = os.path.join(work, name + "-flipped.zip")
            with open(flipped, "wb") as f:
                f.write(archive)
            r = tool(["7zz", "t", "-pheslo", flipped])
            check(r.returncode != 0, name + ": 7zz passed a flipped byte")
            r = tool(["bsdtar", "-xOf", flipped, "--passphrase", "heslo", "zaloha.sql"])
            check(r.returncode != 0, name + ": bsdtar passed a flipped byte")
            checks.append(["check", probe_path(flipped), heslo.hex()])
    verdicts = iter(run_probe(work, checks))
    for name, _, data, _ in cases:
        if not os.path.exists(os.path.join(work, name + ".zip")):
            continue
        good, wrong = next(verdicts), next(verdicts)
        check(good == "ok entries=1 bytes=%d" % len(data), name + ": our check said " + good)
        check(wrong.startswith("damage=1 "), name + ": our check of a wrong password said " + wrong)
        if data and len(data) <= 2 * 1024 * 1024:
            flipped = next(verdicts)
            check(flipped.startswith("damage=6 "), name + ": our check of a flipped byte said " + flipped)
            os.remove(os.path.join(work, name + "-flipped.zip"))
        os.remove(os.path.join(work, name + ".zip"))


def main():
    work = tempfile.mkdtemp(prefix="vm-readers-")
    try:
        written_archives(work)
        streamed_archives(work)
        aes_archives(work)
        members(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("all reader checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
