#!/usr/bin/env python3
"""Opens the archives the backup tests left with three independent readers.

The service's dump is fetched straight from the PHP stand-in (the operator's
backup request, built here) and unpacked with Python's gzip; every archive's
"zaloha.sql" must equal it byte for byte as read by Python's zipfile, Info-ZIP
unzip and 7-Zip. The archives of the backups over HTTPS hold the stand-in's
dumps of 2 and 256 MiB: those are compared by their MD5 and length, each
reader's output streamed, with the dump fetched the same way over plain HTTP.
Usage: check_backup_archives.py FOLDER PHP_PORT
"""
import gzip
import hashlib
import os
import subprocess
import sys
import tempfile
import threading
import urllib.request
import zipfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "testing"))
from archive_names import ARCHIVE_NAME  # noqa: E402

OPERATOR = "admin"
PASSWORD = "heslo"
ENTRY = "zaloha.sql"
# The folders of the backups over HTTPS and the size of their dumps in MiB;
# the first two are written whenever the HTTPS tests run, the 256 MiB one by
# the 64-bit programs only.
HTTPS_RUNS = (("https-2", 2, True), ("https-squid-2", 2, True), ("https-squid-256", 256, False))
PIECE = 1 << 20

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def backup_request(port, path="/db_zaloha.php"):
    boundary = "--------python-judge"
    fields = [("nam", OPERATOR), ("pas", hashlib.md5(PASSWORD.encode()).hexdigest()), ("neco", "X")]
    body = b""
    for name, value in fields:
        body += ("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n" % (boundary, name, value)).encode()
    body += ("--%s--\r\n" % boundary).encode()
    return urllib.request.Request(
        "http://127.0.0.1:%s%s" % (port, path),
        data=body,
        headers={"Content-Type": "multipart/form-data; boundary=" + boundary},
    )


def service_dump(port):
    with urllib.request.urlopen(backup_request(port), timeout=20) as reply:
        return gzip.decompress(reply.read())


class Digest:
    """MD5 and length of a stream of bytes."""

    def __init__(self):
        self.md5 = hashlib.md5()
        self.length = 0

    def add(self, data):
        self.md5.update(data)
        self.length += len(data)

    def value(self):
        return (self.md5.hexdigest(), self.length)


def sized_dump_digest(port, mebibytes):
    """The stand-in's dump of the given MiB, unpacked as it arrives."""
    digest = Digest()
    with urllib.request.urlopen(backup_request(port, "/db_zaloha.php/size/%d" % mebibytes), timeout=60) as reply:
        claimed = (reply.headers["X-Dump-Md5"], int(reply.headers["X-Dump-Length"]))
        unpacker = zlib.decompressobj(16 + zlib.MAX_WBITS)
        while True:
            piece = reply.read(PIECE)
            if not piece:
                break
            digest.add(unpacker.decompress(piece))
        digest.add(unpacker.flush())
        check(unpacker.eof, "the stand-in's %d MiB member ends" % mebibytes)
    check(digest.value() == claimed, "the stand-in's %d MiB dump is what its headers say" % mebibytes)
    return digest.value()


def streamed_output(command):
    """MD5 and length of what a reader writes to its standard output."""
    digest = Digest()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    timer = threading.Timer(900, process.kill)
    timer.start()
    try:
        while True:
            piece = process.stdout.read(PIECE)
            if not piece:
                break
            digest.add(piece)
        return process.wait(), digest.value()
    finally:
        timer.cancel()


def run(command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


def check_archive(path, password, dump):
    label = os.path.basename(os.path.dirname(path)) + "/" + os.path.basename(path)
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        check([i.filename for i in infos] == [ENTRY], "%s: entries %r" % (label, [i.filename for i in infos]))
        info = infos[0]
        check(info.flag_bits == (9 if password else 0), "%s: flags %d" % (label, info.flag_bits))
        pwd = password.encode() if password else None
        check(archive.read(ENTRY, pwd=pwd) == dump, "%s: zipfile reads another dump" % label)
        if password:
            # A wrong password passes the cipher's one check byte 1 time in
            # 256; the data's CRC or the deflate stream then refuses it.
            try:
                archive.read(ENTRY, pwd=b"spatne")
                check(False, "%s: zipfile accepted a wrong password" % label)
            except (RuntimeError, zipfile.BadZipFile, zlib.error):
                pass
    unzip = ["unzip", "-p"] + (["-P", password] if password else []) + [path, ENTRY]
    result = run(unzip)
    check(result.returncode == 0 and result.stdout == dump,
          "%s: unzip rc %d, %s" % (label, result.returncode, result.stderr.decode(errors="replace").strip()))
    result = run(["unzip", "-t"] + (["-P", password] if password else []) + [path])
    check(result.returncode == 0, "%s: unzip -t rc %d" % (label, result.returncode))
    with tempfile.TemporaryDirectory() as out:
        result = run(["7zz", "x", "-y", "-o" + out, "-p" + password, path])
        extracted = os.path.join(out, ENTRY)
        same = os.path.exists(extracted) and open(extracted, "rb").read() == dump
        check(result.returncode == 0 and same, "%s: 7zz rc %d" % (label, result.returncode))


def check_large_archive(path, password, expected):
    """The same three readers, their output streamed and compared by MD5 and
    length. zipfile, whose decipherment is pure Python, runs beside the
    other two."""
    label = os.path.basename(os.path.dirname(path)) + "/" + os.path.basename(path)
    found = {}

    def by_zipfile():
        with zipfile.ZipFile(path) as archive:
            infos = archive.infolist()
            check([i.filename for i in infos] == [ENTRY], "%s: entries %r" % (label, [i.filename for i in infos]))
            check(infos[0].flag_bits == 9, "%s: flags %d" % (label, infos[0].flag_bits))
            digest = Digest()
            with archive.open(ENTRY, pwd=password.encode()) as entry:
                while True:
                    piece = entry.read(PIECE)
                    if not piece:
                        break
                    digest.add(piece)
            found["zipfile"] = digest.value()

    worker = threading.Thread(target=by_zipfile)
    worker.start()
    for reader, command in (("unzip", ["unzip", "-p", "-P", password, path, ENTRY]),
                            ("7zz", ["7zz", "x", "-so", "-p" + password, path, ENTRY])):
        rc, value = streamed_output(command)
        check(rc == 0 and value == expected, "%s: %s rc %d, %r" % (label, reader, rc, value))
    worker.join()
    check(found.get("zipfile") == expected, "%s: zipfile read %r" % (label, found.get("zipfile")))


def https_runs_expected():
    """Whether the backup tests over HTTPS ran: their peers are up and, under
    wine, the test root is trusted."""
    if not os.environ.get("VELLAMONT_TEST_HTTPS_PORT"):
        return False
    return not os.environ.get("VELLAMONT_TEST_UNDER_WINE") or bool(os.environ.get("VELLAMONT_TEST_WINE_TRUSTS_ROOT"))


def main():
    folder, port = sys.argv[1], sys.argv[2]
    dump = service_dump(port)
    check(len(dump) > 20000, "the service's dump is only %d bytes" % len(dump))
    # coded-*: the dump's member under a content coding of the reply, or
    # (coded-labelled) the member itself labelled as the coding gzip.
    for sub, password in (("withpassword", PASSWORD), ("nopassword", ""), ("coded-gzip", PASSWORD),
                          ("coded-deflate", PASSWORD), ("coded-labelled", PASSWORD)):
        where = os.path.join(folder, sub)
        names = sorted(os.listdir(where)) if os.path.isdir(where) else []
        check(len(names) == 1 and ARCHIVE_NAME.match(names[0]) is not None, "%s holds %r" % (sub, names))
        for name in names:
            check_archive(os.path.join(where, name), password, dump)
    checked_https = []
    expected = {}
    for sub, mebibytes, always in HTTPS_RUNS:
        where = os.path.join(folder, sub)
        if not os.path.isdir(where):
            check(not (always and https_runs_expected()), "the backups over HTTPS left no %s" % sub)
            continue
        names = sorted(os.listdir(where))
        check(len(names) == 1 and ARCHIVE_NAME.match(names[0]) is not None, "%s holds %r" % (sub, names))
        if mebibytes not in expected:
            expected[mebibytes] = sized_dump_digest(port, mebibytes)
        for name in names:
            check_large_archive(os.path.join(where, name), PASSWORD, expected[mebibytes])
        checked_https.append(sub)
    if failures:
        sys.exit(1)
    print("archives read by zipfile, unzip and 7zz: zaloha.sql equals the service's dump (%d bytes)" % len(dump))
    for sub in checked_https:
        print("%s: zaloha.sql read by zipfile, unzip and 7zz equals the stand-in's dump" % sub)


if __name__ == "__main__":
    main()
