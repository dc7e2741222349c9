#!/usr/bin/env python3
"""Serves a gzip file as the reminder service's backup reply, for the archive
benchmark: every request (any method, any path) gets the file with its
length, optionally throttled to a rate in bytes per second, over plain HTTP
or, with --tls, over TLS with the given certificate and key (Python's ssl).
Listens on 127.0.0.1 only, prints its port, and stops by itself after
--lifetime seconds.

    dump_server.py FILE [--rate BYTES_PER_SECOND] [--lifetime SECONDS]
                   [--tls CERT KEY]
"""
import argparse
import socket
import socketserver
import ssl
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "testing" / "peers"))
from scripted_server import head, read_request  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--rate", type=float, default=0)
    parser.add_argument("--lifetime", type=float, default=1800)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    with open(args.file, "rb") as f:
        payload = f.read()
    context = None
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)

    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            conn = self.request
            if context:
                conn = context.wrap_socket(conn, server_side=True)
            read_request(conn)
            conn.sendall(head("HTTP/1.0 200 OK", "Content-Type: application/x-gzip",
                              "Content-Length: %d" % len(payload)))
            piece = 256 * 1024
            start = time.time()
            for at in range(0, len(payload), piece):
                if args.rate:
                    ahead = at / args.rate - (time.time() - start)
                    if ahead > 0:
                        time.sleep(ahead)
                conn.sendall(payload[at:at + piece])
            if context:
                # close_notify, without waiting for the client's own.
                conn.setblocking(False)
                try:
                    conn.unwrap()
                except (ssl.SSLWantReadError, ssl.SSLWantWriteError, OSError):
                    pass
                return
            conn.shutdown(socket.SHUT_WR)

    class Server(socketserver.ThreadingTCPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
