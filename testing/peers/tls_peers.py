#!/usr/bin/env python3
"""Throw-away certificates and a TLS server for the failure cases.

  tls_peers.py certs DIR
      writes root.pem (the test root), server.pem/server.key (localhost and
      127.0.0.1, signed by the root), wrongname.*, expired.*, untrusted.*
      (the same names, signed by a root nobody trusts) and trusted.pem (the
      system's bundle followed by the test root).

  tls_peers.py serve DIR --port-file F --lifetime S
      listens on 127.0.0.1 with one port per scenario and a control port; the
      port file holds "name port" lines. Scenarios:
        untrusted, wrongname, expired  a certificate the client must refuse
        notls                          a server that answers in plain HTTP
        cut                            a reply, then a close without close_notify
        clean                          the same reply, then close_notify
      For each scenario the server counts the request bytes it received; a
      connection to the control port answers "name count" lines.
"""
import argparse
import datetime
import os
import socket
import ssl
import sys
import threading
import time

REPLY = b"HTTP/1.0 200 OK\r\n\r\nabc"


def make_certs(folder):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import rsa
    from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID
    import ipaddress

    now = datetime.datetime.now(datetime.timezone.utc)

    def key():
        return rsa.generate_private_key(public_exponent=65537, key_size=2048)

    def name(text):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])

    def root(title):
        k = key()
        cert = (x509.CertificateBuilder().subject_name(name(title)).issuer_name(name(title))
                .public_key(k.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=7))
                .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), critical=True)
                .add_extension(x509.SubjectKeyIdentifier.from_public_key(k.public_key()), critical=False)
                .sign(k, hashes.SHA256()))
        return k, cert

    def leaf(issuer_key, issuer, names, addresses, start, end):
        k = key()
        alt = [x509.DNSName(n) for n in names] + [x509.IPAddress(ipaddress.ip_address(a)) for a in addresses]
        cert = (x509.CertificateBuilder().subject_name(name(names[0])).issuer_name(issuer.subject)
                .public_key(k.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(start).not_valid_after(end)
                .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
                .add_extension(x509.KeyUsage(True, False, True, False, False, False, False, False, False), critical=True)
                .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
                .add_extension(x509.SubjectAlternativeName(alt), critical=False)
                .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()),
                               critical=False)
                .sign(issuer_key, hashes.SHA256()))
        return k, cert

    def write(stem, k, cert):
        with open(os.path.join(folder, stem + ".key"), "wb") as f:
            f.write(k.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                    serialization.NoEncryption()))
        with open(os.path.join(folder, stem + ".pem"), "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.PEM))

    root_key, root_cert = root("Vellamont test root")
    other_key, other_cert = root("Vellamont untrusted root")
    valid = (now - datetime.timedelta(days=1), now + datetime.timedelta(days=7))
    local = (["localhost"], ["127.0.0.1"])
    write("root", root_key, root_cert)
    write("server", *leaf(root_key, root_cert, *local, *valid))
    write("wrongname", *leaf(root_key, root_cert, ["upominky.example.cz"], [], *valid))
    write("expired", *leaf(root_key, root_cert, *local, now - datetime.timedelta(days=30),
                           now - datetime.timedelta(days=2)))
    write("untrusted", *leaf(other_key, other_cert, *local, *valid))
    system = b""
    for bundle in ("/etc/ssl/certs/ca-certificates.crt",):
        if os.path.exists(bundle):
            with open(bundle, "rb") as f:
                system = f.read()
    with open(os.path.join(folder, "trusted.pem"), "wb") as f:
        f.write(system + b"\n" + root_cert.public_bytes(serialization.Encoding.PEM))


counts = {}
lock = threading.Lock()


def note(scenario, data):
    with lock:
        counts[scenario] = counts.get(scenario, 0) + len(data)


def read_some(conn, scenario, seconds):
    """Counts what the client sends until it closes or goes quiet."""
    conn.settimeout(seconds)
    try:
        while True:
            data = conn.recv(65536)
            if not data:
                return
            note(scenario, data)
    except (OSError, ssl.SSLError):
        return


def handle(conn, scenario, folder):
    try:
        if scenario == "notls":
            conn.settimeout(5)
            first = conn.recv(65536)
            # The client's hello is no request: only what would follow counts.
            if first and first[:1] != b"\x16":
                note(scenario, first)
            conn.sendall(b"HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            read_some(conn, scenario, 2)
            return
        stem = {"cut": "server", "clean": "server"}.get(scenario, scenario)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, stem + ".pem"), os.path.join(folder, stem + ".key"))
        conn.settimeout(10)
        tls = context.wrap_socket(conn, server_side=True)
        if scenario in ("cut", "clean"):
            tls.settimeout(10)
            request = b""
            while b"\r\n\r\n" not in request:
                data = tls.recv(65536)
                if not data:
                    return
                request += data
            tls.sendall(REPLY)
            if scenario == "clean":
                # close_notify, then the close, as web servers do: without
                # waiting for the client's own close_notify.
                tls.setblocking(False)
                try:
                    tls.unwrap()
                except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                    pass
            return
        read_some(tls, scenario, 5)
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def serve(folder, port_file, lifetime):
    scenarios = ["untrusted", "wrongname", "expired", "notls", "cut", "clean"]
    listeners = {}
    for scenario in scenarios + ["control"]:
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", 0))
        s.listen(16)
        listeners[scenario] = s

    def accept_loop(scenario, s):
        while True:
            conn, _ = s.accept()
            if scenario == "control":
                with lock:
                    text = "".join("%s %d\n" % (n, counts.get(n, 0)) for n in scenarios)
                conn.sendall(text.encode())
                conn.close()
                continue
            threading.Thread(target=handle, args=(conn, scenario, folder), daemon=True).start()

    for scenario, s in listeners.items():
        threading.Thread(target=accept_loop, args=(scenario, s), daemon=True).start()
    with open(port_file + ".tmp", "w") as f:
        for scenario, s in listeners.items():
            f.write("%s %d\n" % (scenario, s.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    time.sleep(lifetime)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["certs", "serve"])
    parser.add_argument("folder")
    parser.add_argument("--port-file")
    parser.add_argument("--lifetime", type=int, default=600)
    args = parser.parse_args()
    if args.command == "certs":
        make_certs(args.folder)
    else:
        serve(args.folder, args.port_file, args.lifetime)


if __name__ == "__main__":
    sys.exit(main())
