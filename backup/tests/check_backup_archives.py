#!/usr/bin/env python3
"""Opens the archives the backup tests left with three independent readers.

The service's dump is fetched straight from the PHP stand-in (the operator's
backup request, built here) and unpacked with Python's gzip; every archive's
"zaloha.sql" must equal it byte for byte as read by Python's zipfile, Info-ZIP
unzip and 7-Zip. Usage: check_backup_archives.py FOLDER PHP_PORT
"""
import gzip
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import urllib.request
import zipfile
import zlib

OPERATOR = "admin"
PASSWORD = "heslo"
ENTRY = "zaloha.sql"
NAME = re.compile(r"^[0-9]{6}_[0-9]{6}\.zip$")

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def service_dump(port):
    boundary = "--------python-judge"
    fields = [("nam", OPERATOR), ("pas", hashlib.md5(PASSWORD.encode()).hexdigest()), ("neco", "X")]
    body = b""
    for name, value in fields:
        body += ("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n" % (boundary, name, value)).encode()
    body += ("--%s--\r\n" % boundary).encode()
    request = urllib.request.Request(
        "http://127.0.0.1:%s/db_zaloha.php" % port,
        data=body,
        headers={"Content-Type": "multipart/form-data; boundary=" + boundary},
    )
    with urllib.request.urlopen(request, timeout=20) as reply:
        return gzip.decompress(reply.read())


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


def main():
    folder, port = sys.argv[1], sys.argv[2]
    dump = service_dump(port)
    check(len(dump) > 20000, "the service's dump is only %d bytes" % len(dump))
    for sub, password in (("withpassword", PASSWORD), ("nopassword", "")):
        where = os.path.join(folder, sub)
        names = sorted(os.listdir(where)) if os.path.isdir(where) else []
        check(len(names) == 1 and NAME.match(names[0]) is not None, "%s holds %r" % (sub, names))
        for name in names:
            check_archive(os.path.join(where, name), password, dump)
    if failures:
        sys.exit(1)
    print("archives read by zipfile, unzip and 7zz: zaloha.sql equals the service's dump (%d bytes)" % len(dump))


if __name__ == "__main__":
    main()
