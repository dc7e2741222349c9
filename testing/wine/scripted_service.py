#!/usr/bin/env python3
"""The service's stand-ins that wine test scripts run themselves: a server on
127.0.0.1 whose replies the script chooses as it goes (a day count, a reply
held back, a broken one), and the framed poll reply they send.

Scripts import it from this folder (sys.path), as they do wine_session.
"""
import socket
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "peers"))
from scripted_server import FIRST, SECOND, content_length, frame  # noqa: E402
from scripted_server import read_request as read_whole_request  # noqa: E402


def poll_frame(days, first_text=b"", second_text=b""):
    """The service's framed poll reply: the day count, then the reminder
    texts that are given."""
    payload = str(days).encode()
    if first_text:
        payload += FIRST + first_text
    if second_text:
        payload += SECOND + second_text
    return frame(payload)


def send_reply(conn, body, content_type=None):
    """A whole HTTP/1.0 200 reply with its length."""
    head = b"HTTP/1.0 200 OK\r\n"
    if content_type:
        head += b"Content-Type: " + content_type + b"\r\n"
    conn.sendall(head + b"Content-Length: %d\r\n\r\n" % len(body) + body)


def read_request(conn):
    """A request's head and its body (as long as Content-Length says), or
    None when the peer closed before the end."""
    head, found, body = read_whole_request(conn).partition(b"\r\n\r\n")
    if not found or len(body) < content_length(head):
        return None
    return head, body


class ScriptedService:
    """A server on 127.0.0.1 that reads each request whole on a thread of
    its own and hands it to reply(conn, head, body), which a script's
    subclass writes; the connection is closed after it. Counts the
    connections it accepts (the program opens one per request). Stops with
    close(), and by itself after `lifetime` seconds.

    A subclass sets its own state before calling __init__, which starts
    listening."""

    def __init__(self, lifetime=600):
        self.requests = 0
        # Open unless a test closes it to hold the polls (answer_poll).
        self.gate = threading.Event()
        self.gate.set()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.listener.settimeout(1)
        self.port = self.listener.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self.until = time.monotonic() + lifetime
        threading.Thread(target=self._serve, daemon=True).start()

    def reply(self, conn, head, body):
        raise NotImplementedError

    def answer_poll(self, conn, frame):
        """Sends a poll's reply once the gate is open (60 s at most): a test
        holds the first poll of a start until it is ready for it."""
        self.gate.wait(60)
        send_reply(conn, frame)

    def close(self):
        self.until = 0
        self.listener.close()

    def _serve(self):
        while time.monotonic() < self.until:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.requests += 1
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        try:
            conn.settimeout(30)
            request = read_request(conn)
            if request:
                self.reply(conn, *request)
        except OSError:
            pass
        finally:
            conn.close()
