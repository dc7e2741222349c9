#!/usr/bin/env python3
"""The PHP stand-in reminder service (php/ beside this file, or another of the
stand-ins here) under PHP's built-in server on 127.0.0.1: started on a free
port or a given one (a service stopped and started again keeps its address),
its port waited for, stopped with its whole process group, and ended by
`timeout` after a bounded lifetime even when the script that started it is
killed.

Scripts import PhpService. Shell scripts run it as a program, which starts the
server, writes its port to --port-file once it answers and stays until the
server ends or it is told to stop:
    php_service.py [--root DIR] [--port PORT] --port-file FILE [--log FILE] [--stall SECONDS]
                   [--lifetime SECONDS]
A lifetime of 0 leaves the server running until it is stopped (the demo).
"""
import argparse
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from free_port import free_port, wait_for_port  # noqa: E402

PEERS = Path(__file__).resolve().parent
SERVICE_ROOT = PEERS / "php"
# The second stand-in: the operator's account as it would be with an empty
# password (its backup address only).
NO_PASSWORD_ROOT = PEERS / "php-no-password"


class PhpService:
    def __init__(self, root=SERVICE_ROOT, port=None, stall_seconds=None, lifetime=600, log=None):
        """stall_seconds: how long the stand-in's stalling addresses hold a
        reply (VELLAMONT_STALL_SECONDS); log: a file for the server's output."""
        self.root = Path(root)
        self.port = port or free_port()
        self.stall_seconds = stall_seconds
        self.lifetime = lifetime
        self.log = log
        self.process = None

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def start(self, timeout=15):
        """Starts the server; whether it answers within timeout seconds."""
        env = dict(os.environ, PHP_CLI_SERVER_WORKERS="4")
        if self.stall_seconds is not None:
            env["VELLAMONT_STALL_SECONDS"] = str(self.stall_seconds)
        output = open(self.log, "ab") if self.log else subprocess.DEVNULL
        try:
            self.process = subprocess.Popen(
                ["timeout", str(int(self.lifetime)), "php", "-S", f"127.0.0.1:{self.port}", "-t", str(self.root)],
                env=env, stdout=output, stderr=subprocess.STDOUT, start_new_session=True)
        finally:
            if self.log:
                output.close()
        return wait_for_port(self.port, timeout)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        """Stops the server and its workers; a worker that does not end on
        SIGTERM within 5 seconds (one held by an open connection) is killed."""
        if self.running():
            self.signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.signal(signal.SIGKILL)
                self.process.wait(timeout=10)
        self.process = None

    def signal(self, number):
        try:
            os.killpg(self.process.pid, number)
        except ProcessLookupError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=str(SERVICE_ROOT))
    parser.add_argument("--port", type=int)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log")
    parser.add_argument("--stall", type=int)
    parser.add_argument("--lifetime", type=int, default=600)
    args = parser.parse_args()
    service = PhpService(args.root, port=args.port, stall_seconds=args.stall, lifetime=args.lifetime, log=args.log)

    # Told to stop, it passes the signal on and leaves the waiting to the
    # loop below: a handler that waited itself would wait inside that wait.
    stopping = []

    def stop(signum, frame):
        stopping.append(time.monotonic())
        if service.running():
            service.signal(signal.SIGTERM)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if not service.start():
        service.stop()
        sys.exit(f"php_service: php did not start on port {service.port}")
    Path(args.port_file + ".tmp").write_text(f"{service.port}\n")
    os.replace(args.port_file + ".tmp", args.port_file)
    while True:
        try:
            service.process.wait(timeout=0.5)
            break
        except subprocess.TimeoutExpired:
            if stopping and time.monotonic() - stopping[0] > 5:
                service.signal(signal.SIGKILL)
    sys.exit(0 if stopping else service.process.returncode)


if __name__ == "__main__":
    main()
