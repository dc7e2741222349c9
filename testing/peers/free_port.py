#!/usr/bin/env python3
"""A port on 127.0.0.1 that nothing holds, for a server started a moment later.

The port is taken below the system's ephemeral range when there is room:
the connections every test makes take their local ports from that range, so
a port picked there could be taken by one of them before the server binds it.
Run as a script, it prints the port."""
import random
import socket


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


if __name__ == "__main__":
    print(free_port())
