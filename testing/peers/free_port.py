#!/usr/bin/env python3
"""A port on 127.0.0.1 that nothing holds, for a server started a moment later,
and the wait for a server to take its port.

The port is taken below the system's ephemeral range when there is room:
the connections every test makes take their local ports from that range, so
a port picked there could be taken by one of them before the server binds it.
Run as a script, it prints the port; with `--wait PORT NAME` it waits up to
15 seconds for something to listen on PORT and fails naming NAME otherwise;
with `--wait-file FILE NAME SECONDS` it waits for a server to write its port
into FILE and prints it."""
import random
import socket
import sys
import time


def ephemeral_range():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(x) for x in f.read().split())
            return low, high
    except (OSError, ValueError):
        return 49152, 65535


def bindable(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def free_port():
    low, _ = ephemeral_range()
    if low - 1 > 10000:
        for _ in range(50):
            port = random.randint(10000, low - 1)
            if bindable(port):
                return port
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    """Whether something accepts connections on the port of 127.0.0.1."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def wait_for_port(port, timeout=15):
    """Whether something listens on the port within timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        if port_open(port):
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.1)


def wait_for_file(path, timeout):
    """The text a server wrote into the file, once it is not empty within
    timeout seconds; None otherwise."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open(path) as f:
                text = f.read().strip()
            if text:
                return text
        except OSError:
            pass
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.1)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--wait-file":
        written = wait_for_file(sys.argv[2], float(sys.argv[4]))
        if written is None:
            sys.exit("%s did not start" % sys.argv[3])
        print(written)
    elif len(sys.argv) == 4 and sys.argv[1] == "--wait":
        if not wait_for_port(int(sys.argv[2])):
            sys.exit("%s did not start on port %s" % (sys.argv[3], sys.argv[2]))
    else:
        print(free_port())
