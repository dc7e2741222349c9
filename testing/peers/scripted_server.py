#!/usr/bin/env python3
"""Scripted HTTP server for the replies a normal server rarely gives.

The first path segment of the request target picks the reply (the target may
be absolute when the client talks to us as its proxy). Listens on 127.0.0.1
only, writes its port to --port-file (and that of a listener whose queue is
full, for connect time-outs, to --full-port-file) and exits by itself after --lifetime
seconds.
"""
import argparse
import gzip
import os
import random
import socket
import socketserver
import struct
import threading
import time

START = b"\x02\x00\x00\x00\x00"
END = b"\x03\x00\x00\x00\x00"
FIRST = b"\x04\x00\x00\x00\x00"
SECOND = b"\x05\x00\x00\x00\x00"


def frame(payload: bytes) -> bytes:
    return START + payload + END


# Every byte value, NUL and the high half included, inside the first text.
BINARY_BODY = b"pre\x00\xff" + frame(b"4" + FIRST + bytes(range(256)) + SECOND + b"\xb7\x8a") + b"\x00post"


_big_dump = None
_big_dump_lock = threading.Lock()


def big_dump_member() -> bytes:
    """The gzip member of a 2 MiB SQL dump, the same on every call: random
    hexadecimal texts keep it about half as large as the dump, so that in
    1-byte chunks its framing far exceeds any head limit."""
    global _big_dump
    with _big_dump_lock:
        if _big_dump is None:
            rng = random.Random(12)
            lines = [b"-- Vellamont scripted dump\n"]
            size = len(lines[0])
            i = 0
            while size < 2 * 1024 * 1024:
                i += 1
                line = b"INSERT INTO upominky VALUES (%d, '%032x', 'Upom\xednka');\n" % (i, rng.getrandbits(128))
                lines.append(line)
                size += len(line)
            dump = b"".join(lines)[:2 * 1024 * 1024]
            _big_dump = gzip.compress(dump, compresslevel=6, mtime=0)
        return _big_dump


def send_slowly(conn: socket.socket, count: int, interval: float) -> None:
    """count bytes, one every interval seconds; stops when the client goes."""
    for i in range(count):
        time.sleep(interval)
        try:
            conn.sendall(b"%d" % (i % 10))
        except OSError:
            return


def head(status: str, *headers: str) -> bytes:
    lines = [status] + list(headers)
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def content_length(head: bytes) -> int:
    """The Content-Length a request head names; 0 when it names none."""
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            return int(value.strip())
    return 0


def read_request(conn: socket.socket) -> bytes:
    """The request head and its Content-Length body, as received."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    header_end = data.index(b"\r\n\r\n") + 4
    length = content_length(data[:header_end])
    while len(data) < header_end + length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


def scenario_of(request: bytes) -> str:
    line = request.split(b"\r\n", 1)[0].decode("latin-1")
    parts = line.split(" ")
    target = parts[1] if len(parts) > 1 else "/"
    if "://" in target:
        target = "/" + target.split("://", 1)[1].partition("/")[2]
    return target.lstrip("/").split("/", 1)[0]


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        conn.settimeout(30)
        request = read_request(conn)
        scenario = scenario_of(request)
        body = frame(b"5")
        send = conn.sendall
        if scenario == "echo":
            send(head("HTTP/1.1 200 OK", "Content-Length: %d" % len(request)) + request)
        elif scenario == "chunked":
            payload = b"noise" + frame(b"6" + FIRST + b"dnes" + SECOND + b"z\xedtra")
            pieces = [payload[:3], payload[3:9], payload[9:]]
            out = head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked")
            out += b"%x\r\n%s\r\n" % (len(pieces[0]), pieces[0])
            out += b"%X;ext=1\r\n%s\r\n" % (len(pieces[1]), pieces[1])
            out += b"%x\r\n%s\r\n" % (len(pieces[2]), pieces[2])
            out += b"0\r\nX-Trailer: 1\r\n\r\n"
            send(out)
        elif scenario == "badchunk":
            send(head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked") + b"zz\r\nabc\r\n0\r\n\r\n")
        elif scenario == "cutchunk":
            send(head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked") + b"20\r\nonly a part")
        elif scenario == "nocontent":
            # Bytes after a 204 head are not a body.
            send(head("HTTP/1.1 204 No Content") + body)
        elif scenario == "zerolength":
            send(head("HTTP/1.1 200 OK", "Content-Length: 0") + body)
        elif scenario == "redirect":
            send(head("HTTP/1.1 302 Found", "Location: http://127.0.0.1:1/elsewhere", "Content-Length: %d" % len(body)) + body)
        elif scenario == "located":
            send(head("HTTP/1.1 200 OK", "Location: /elsewhere", "Content-Length: %d" % len(body)) + body)
        elif scenario == "continue":
            send(head("HTTP/1.1 100 Continue") + head("HTTP/1.1 200 OK", "Content-Length: %d" % len(body)) + body)
        elif scenario == "switching":
            send(head("HTTP/1.1 101 Switching Protocols"))
        elif scenario == "notfound":
            send(head("HTTP/1.1 404 Not Found", "Content-Length: %d" % len(body)) + body)
        elif scenario == "servererror":
            send(head("HTTP/1.0 500 Internal Server Error") + body)
        elif scenario == "nostatus":
            send(b"garbage\r\n\r\n" + body)
        elif scenario == "headclose":
            send(b"HTTP/1.1 200 OK\r\nContent-Len")
        elif scenario == "silentclose":
            pass
        elif scenario == "shortbody":
            send(head("HTTP/1.1 200 OK", "Content-Length: 100") + body)
        elif scenario == "untilclose":
            send(head("HTTP/1.0 200 OK") + b"x" * 70000 + body)
        elif scenario == "bareLF":
            send(b"HTTP/1.0 200 OK\nContent-Length: %d\n\n" % len(body) + body)
        elif scenario == "binary":
            send(head("HTTP/1.1 200 OK", "Content-Length: %d" % len(BINARY_BODY)) + BINARY_BODY)
        elif scenario == "reset":
            # An abortive close: the client sees a reset, not an orderly end.
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
        elif scenario == "bigdump":
            member = big_dump_member()
            send(head("HTTP/1.1 200 OK", "Content-Length: %d" % len(member)) + member)
        elif scenario == "bigdump-chunked":
            # The same member in chunks of one byte each, with a trailer.
            member = big_dump_member()
            out = bytearray(head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked"))
            for i in range(len(member)):
                out += b"1\r\n" + member[i:i + 1] + b"\r\n"
            out += b"0\r\nX-Dump: done\r\n\r\n"
            send(bytes(out))
        elif scenario == "gzipcut":
            # A reply in gzip content coding whose member stops half-way,
            # its length matching what is sent: damaged, not cut short.
            coded = gzip.compress(body * 100, mtime=0)
            coded = coded[:len(coded) // 2]
            send(head("HTTP/1.1 200 OK", "Content-Encoding: gzip", "Content-Length: %d" % len(coded)) + coded)
        elif scenario == "dumptwice":
            # The dump's member followed by a second one: a gzip series.
            member = big_dump_member()
            send(head("HTTP/1.1 200 OK", "Content-Length: %d" % (2 * len(member))) + member + member)
        elif scenario == "dumpjunk":
            # The dump's member, then junk trickling a byte every 0.2 s for
            # 10 s, then a reset: a client that reads on after the member
            # sees the reset and loses the dump.
            send(head("HTTP/1.0 200 OK") + big_dump_member())
            send_slowly(conn, 50, 0.2)
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
        elif scenario == "endless":
            # A reply without length that never ends: as fast as the client
            # takes it, until it goes away (4 GiB at most).
            send(head("HTTP/1.0 200 OK"))
            block = b"y" * 65536
            try:
                for _ in range(65536):
                    conn.sendall(block)
            except OSError:
                pass
        elif scenario == "trickle":
            # One byte every 10 s, never silent for 60 s: only an overall
            # deadline ends it (the server gives up after 200 s).
            send(head("HTTP/1.0 200 OK"))
            send_slowly(conn, 20, 10)
        elif scenario == "tricklefast":
            # Twelve bytes over three seconds, then the end of the reply.
            send(head("HTTP/1.0 200 OK"))
            send_slowly(conn, 12, 0.25)
        elif scenario == "hang":
            # Head and a little body, then nothing until the client gives up.
            send(head("HTTP/1.1 200 OK", "Content-Length: 1000") + b"partial")
            try:
                conn.recv(1)
            except OSError:
                pass
        else:
            send(head("HTTP/1.1 400 Unknown Scenario", "Content-Length: 0"))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def write_port(path: str, port: int) -> None:
    with open(path + ".tmp", "w") as f:
        f.write(str(port))
    os.replace(path + ".tmp", path)


def full_listener():
    """A listener that never accepts, its queue filled by our own connections:
    the kernel drops further connection requests, so a client's connect
    attempt runs into its time-out."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    fillers = []
    for _ in range(4):
        filler = socket.socket()
        filler.setblocking(False)
        try:
            filler.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        fillers.append(filler)
    time.sleep(0.3)
    return listener, fillers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--full-port-file", required=True)
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    full, fillers = full_listener()
    write_port(args.full_port_file, full.getsockname()[1])
    server = Server(("127.0.0.1", 0), Handler)
    write_port(args.port_file, server.server_address[1])
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()
