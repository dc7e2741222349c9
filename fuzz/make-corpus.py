#!/usr/bin/env python3
"""Regenerates the seed corpora under fuzz/corpus/ from real peers and tools.

HTTP replies are captured from the PHP stand-in service (testing/peers/php)
and from tinyproxy refusing a request without credentials, both on 127.0.0.1
and stopped at the end; gzip members come from gzip, pigz and Python; ZIP
archives from Info-ZIP zip, 7-Zip and Python. The seeds of our own formats
(protected values, stored settings, our archives) come from fuzz_seed_writer,
built with the fuzz targets: pass its path as the first argument.
"""
import gzip
import hashlib
import io
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
sys.path.insert(0, os.path.join(HERE, "..", "testing", "peers"))
from free_port import free_port, wait_for_port  # noqa: E402
from php_service import PhpService  # noqa: E402

START, END = b"\x02\0\0\0\0", b"\x03\0\0\0\0"
FIRST, SECOND = b"\x04\0\0\0\0", b"\x05\0\0\0\0"


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def wait_for(port):
    if not wait_for_port(port):
        sys.exit("make-corpus: nothing listens on port %d" % port)


def multipart(fields):
    boundary = "--------121524103000000"
    body = b""
    for name, value in fields:
        body += b"--" + boundary.encode() + b"\r\n"
        body += b'Content-Disposition: form-data; name="' + name.encode() + b'"\r\n\r\n'
        body += value + b"\r\n"
    body += b"\r\n--" + boundary.encode() + b"--\r\n"
    return boundary, body


def exchange(port, target, fields, host="127.0.0.1"):
    """One HTTP/1.0 POST as our client sends it; the raw reply, until close."""
    boundary, body = multipart(fields)
    head = ("POST %s HTTP/1.0\r\nConnection: keep-alive\r\n"
            "Content-Type: multipart/form-data; boundary=%s\r\nContent-Length: %d\r\n"
            "Host: %s\r\nAccept: text/html, */*\r\nUser-Agent: Vellamont/1.0\r\n\r\n"
            % (target, boundary, len(body), host)).encode()
    with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
        s.sendall(head + body)
        reply = b""
        while True:
            try:
                got = s.recv(65536)
            except ConnectionResetError:
                # tinyproxy resets after refusing: what came before is the reply.
                return reply
            if not got:
                return reply
            reply += got


def poll_fields(user, password, zob):
    return [("nam", user), ("pas", hashlib.md5(password).hexdigest().encode()),
            ("zob", zob), ("neco", b"X")]


def body_of(reply):
    return reply.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in reply else b""


def capture_peers():
    """Replies of the PHP service and of tinyproxy; returns them by name."""
    replies = {}
    work = tempfile.mkdtemp(prefix="vm-corpus-")
    procs = []
    php = PhpService(lifetime=120)
    try:
        if not php.start():
            sys.exit("make-corpus: nothing listens on port %d" % php.port)
        php_port = php.port
        proxy_port = free_port()
        with open(os.path.join(work, "tinyproxy.conf"), "w") as f:
            f.write("Port %d\nListen 127.0.0.1\nTimeout 10\nAllow 127.0.0.1\nBasicAuth proxyuser proxyheslo\n"
                    "LogLevel Critical\nPidFile \"%s/tinyproxy.pid\"\n" % (proxy_port, work))
        procs.append(subprocess.Popen(["timeout", "120", "tinyproxy", "-d", "-c", os.path.join(work, "tinyproxy.conf")],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(proxy_port)
        replies["php-texts"] = exchange(php_port, "/servis.php", poll_fields(b"tester", b"heslo", b"1"))
        replies["php-today"] = exchange(php_port, "/servis.php", poll_fields(b"dnes", b"heslo", b"1"))
        replies["php-none"] = exchange(php_port, "/servis.php", poll_fields(b"nikdo", b"heslo", b"1"))
        replies["php-hidden"] = exchange(php_port, "/servis.php", poll_fields(b"tester", b"heslo", b"0"))
        replies["php-403"] = exchange(php_port, "/servis.php", poll_fields(b"tester", b"spatne", b"0"))
        replies["php-404"] = exchange(php_port, "/neni.php", poll_fields(b"tester", b"heslo", b"0"))
        replies["php-backup"] = exchange(php_port, "/db_zaloha.php",
                                         [f for f in poll_fields(b"admin", b"heslo", b"0") if f[0] != "zob"])
        replies["proxy-407"] = exchange(proxy_port, "http://127.0.0.1:%d/servis.php" % php_port,
                                        poll_fields(b"tester", b"heslo", b"0"))
    finally:
        php.stop()
        for p in procs:
            p.terminate()
        for p in procs:
            p.wait()
        shutil.rmtree(work, ignore_errors=True)
    return replies


def http_seeds(replies):
    # Each HTTP seed starts with the piece size and the close/reset byte.
    for name, reply in replies.items():
        put("fuzz_http_reply", name, b"\x00\x00" + reply)
        put("fuzz_http_reply", name + "-pieces7-reset", b"\x07\x01" + reply)
    frame = START + b"12" + FIRST + b"Revize\r\nKontrola" + SECOND + b"Porada" + END
    chunked = b"".join(b"%x\r\n" % len(frame[i:i + 9]) + frame[i:i + 9] + b"\r\n" for i in range(0, len(frame), 9))
    hand = {
        "continue-then-length": b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(frame) + frame,
        "chunked-with-trailer": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked + b"0;ext=1\r\nX-T: 1\r\n\r\n",
        "length-then-early-close": b"HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + frame,
        "length-zero": b"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nignored",
        "no-content-204": b"HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n0123456789",
        "redirect-302": b"HTTP/1.1 302 Found\r\nLocation: http://jinde.example/\r\n\r\n",
        "ok-with-location": b"HTTP/1.1 200 OK\r\nLocation: /x\r\n\r\nbody",
        "head-cut": b"HTTP/1.1 200 OK\r\nContent-Le",
        "bare-lf-lines": b"HTTP/1.0 200 OK\nServer: x\n\n" + frame,
        # The chunk framing's own limits: 1-byte chunks, a size line near
        # its 256 bytes, leading zeros, codings as a list over two lines.
        "chunked-one-byte": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                            + b"".join(b"1\r\n%s\r\n" % frame[i:i + 1] for i in range(len(frame))) + b"0\r\n\r\n",
        "chunked-long-size-line": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                  + b"%x;" % len(frame) + b"e" * 250 + b"\r\n" + frame + b"\r\n0000\r\n\r\n",
        "chunked-coding-list": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: x, CHUNKED\r\n\r\n"
                               + chunked + b"0\r\nX-A: 1\r\nX-B: 2\r\n\r\n",
        "chunked-then-other-coding": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" + chunked,
    }
    for name, reply in hand.items():
        put("fuzz_http_reply", name, b"\x00\x00" + reply)
    return frame


def reply_seeds(replies, frame):
    for name in ("php-texts", "php-today", "php-none", "php-hidden"):
        put("fuzz_service_reply", name, body_of(replies[name]))
    put("fuzz_service_reply", "hand-frame", b"before" + frame + b"after")
    put("fuzz_service_reply", "hex-count", START + b" $1F" + END)
    put("fuzz_service_reply", "end-before-start", END + START + b"3")


def gzip_seeds(replies):
    sql = b"-- dump\nCREATE TABLE t (id INTEGER);\n" + b"".join(b"INSERT INTO t VALUES (%d);\n" % i for i in range(40))
    work = tempfile.mkdtemp(prefix="vm-corpus-")
    try:
        path = os.path.join(work, "zaloha.sql")
        with open(path, "wb") as f:
            f.write(sql)
        put("fuzz_gzip_reader", "gzip-n9", subprocess.run(["gzip", "-9", "-c", path], check=True,
                                                          stdout=subprocess.PIPE).stdout)
        put("fuzz_gzip_reader", "pigz-1", subprocess.run(["pigz", "-1", "-c", path], check=True,
                                                         stdout=subprocess.PIPE).stdout)
        with open(os.path.join(work, "empty"), "wb"):
            pass
        put("fuzz_gzip_reader", "gzip-empty", subprocess.run(["gzip", "-c", "-n", os.path.join(work, "empty")],
                                                             check=True, stdout=subprocess.PIPE).stdout)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    put("fuzz_gzip_reader", "python-stored", gzip.compress(sql[:200], compresslevel=0, mtime=86400))
    # Every optional header field: FEXTRA, FNAME, FCOMMENT and FHCRC.
    raw = gzip.compress(sql[:300], mtime=0)[10:]
    header = b"\x1f\x8b\x08" + bytes([2 | 4 | 8 | 16]) + struct.pack("<I", 1700000000) + b"\x00\x03"
    header += struct.pack("<H", 4) + b"AB\x00\x00" + b"zaloha.sql\x00" + b"z\x9Aloha\x00" + b"\x12\x34"
    put("fuzz_gzip_reader", "all-header-fields", header + raw)
    put("fuzz_gzip_reader", "two-members", gzip.compress(b"first\n", mtime=0) + gzip.compress(b"second\n", mtime=0))
    put("fuzz_gzip_reader", "php-backup", body_of(replies["php-backup"]))


def zip_seeds():
    work = tempfile.mkdtemp(prefix="vm-corpus-")
    try:
        src = os.path.join(work, "zaloha.sql")
        with open(src, "wb") as f:
            f.write(b"INSERT INTO t VALUES (1);\n" * 20)
        other = os.path.join(work, "jine.txt")
        with open(other, "wb") as f:
            f.write(b"jine\n")
        # Byte 0 of every ZIP seed: bit 0 sets the password of the added entry.
        def keep(name, path, flag=b"\x00"):
            with open(path, "rb") as f:
                put("fuzz_zip_load", name, flag + f.read())
        subprocess.run(["zip", "-q", "-j", os.path.join(work, "a.zip"), other], check=True)
        keep("infozip-other", os.path.join(work, "a.zip"))
        subprocess.run(["zip", "-q", "-j", "-P", "heslo", os.path.join(work, "b.zip"), src, other], check=True)
        keep("infozip-encrypted-with-zaloha", os.path.join(work, "b.zip"), b"\x01")
        subprocess.run(["7zz", "a", "-tzip", "-bso0", "-bsp0", os.path.join(work, "c.zip"), other], check=True)
        keep("7zip-other", os.path.join(work, "c.zip"))
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("a/b.txt", b"abc" * 10)
            z.writestr("prazdny/", b"")
            z.comment = b"archive comment"
        put("fuzz_zip_load", "python-comment", b"\x01" + buffer.getvalue())
        put("fuzz_zip_load", "empty-file", b"\x00")
        put("fuzz_zip_load", "not-a-zip", b"\x00<html>Chyba</html>\n")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_seeds():
    """Archives for the archive check: Info-ZIP and 7-Zip backups of a dump,
    and crafted files with overlapping records, a bomb past its recorded size
    and no zaloha.sql. Byte 0: bit 0 sets the password "heslo"; byte 1 picks
    the read sizes."""
    work = tempfile.mkdtemp(prefix="vm-corpus-")
    try:
        with open(os.path.join(work, "zaloha.sql"), "wb") as f:
            f.write(b"INSERT INTO t VALUES (1, 'Dnes');\n" * 30)

        def tool(name, command):
            subprocess.run(command + ["a.zip", "zaloha.sql"], cwd=work, check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(work, "a.zip"), "rb") as f:
                put("fuzz_archive_check", name, b"\x01\x05" + f.read())
            os.remove(os.path.join(work, "a.zip"))
        tool("infozip-zipcrypto", ["zip", "-q", "-P", "heslo"])
        tool("7zip-zipcrypto", ["7zz", "a", "-tzip", "-bso0", "-bsp0", "-pheslo", "-mem=ZipCrypto"])
        tool("7zip-aes", ["7zz", "a", "-tzip", "-bso0", "-bsp0", "-pheslo", "-mem=AES256"])

        def local(name, method, crc, packed, plain):
            return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, crc, packed, plain,
                               len(name), 0) + name

        def central(name, method, crc, packed, plain, offset):
            return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0, crc, packed, plain,
                               len(name), 0, 0, 0, 0, 0, offset) + name

        def end(count, size, offset):
            return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, offset, 0)

        def deflate(data):
            z = zlib.compressobj(6, zlib.DEFLATED, -15)
            return z.compress(data) + z.flush()

        plain = b"INSERT INTO t VALUES (2);\n" * 10
        packed = deflate(plain)
        crc = zlib.crc32(plain)
        body = local(b"zaloha.sql", 8, crc, len(packed), len(plain)) + packed
        directory = (central(b"zaloha.sql", 8, crc, len(packed), len(plain), 0) +
                     central(b"kopie.sql", 8, crc, len(packed), len(plain), 0))
        put("fuzz_archive_check", "two-records-one-header", b"\x00\x03" + body + directory +
            end(2, len(directory), len(body)))
        zeros = deflate(bytes(200000))
        body = local(b"zaloha.sql", 8, zlib.crc32(bytes(1000)), len(zeros), 1000) + zeros
        directory = central(b"zaloha.sql", 8, zlib.crc32(bytes(1000)), len(zeros), 1000, 0)
        put("fuzz_archive_check", "bomb-past-its-size", b"\x00\x09" + body + directory +
            end(1, len(directory), len(body)))
        body = local(b"jina.sql", 8, crc, len(packed), len(plain)) + packed
        directory = central(b"jina.sql", 8, crc, len(packed), len(plain), 0)
        put("fuzz_archive_check", "without-zaloha", b"\x00\x00" + body + directory +
            end(1, len(directory), len(body)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    replies = capture_peers()
    frame = http_seeds(replies)
    reply_seeds(replies, frame)
    gzip_seeds(replies)
    zip_seeds()
    check_seeds()
    if len(sys.argv) > 1:
        subprocess.run([sys.argv[1], CORPUS], check=True)


if __name__ == "__main__":
    main()
