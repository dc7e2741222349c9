#!/usr/bin/env python3
"""Throw-away certificates and a TLS server for the failure cases.

  tls_peers.py certs DIR
      writes root.pem (the test root), server.pem/server.key (localhost and
      127.0.0.1, signed by the root), wrongname.*, expired.*, untrusted.*
      (the same names, signed by a root nobody trusts) and trusted.pem (the
      system's bundle followed by the test root).

  tls_peers.py serve DIR --port-file F --lifetime S
      listens on 127.0.0.1 with one port per scenario and a control port; the
      port file holds "name port" lines. Before it writes that file it adds
      revoked.* (named in the root's revocation list root.crl, served at its
      "crl" port, the address in the certificate's CRL distribution point) and
      crlsilent.* (its distribution point the "silent" port, which accepts
      and never answers). Scenarios:
        untrusted, wrongname, expired  a certificate the client must refuse
        notls                          a server that answers in plain HTTP
        cut                            a reply, then a close without close_notify
        clean                          the same reply, then close_notify
        emptycut                       TLS 1.3 only: the reply, an empty
                                       application record, then a close
                                       without close_notify
        reneg                          TLS 1.2: after the request, a request to
                                       renegotiate (HelloRequest), then the
                                       reply and close_notify (OpenSSL's libssl
                                       through ctypes: Python's ssl cannot ask)
        askcert                        the reply (clean) after asking for a
                                       client certificate, which it need not get
        revoked                        the reply (clean) with a revoked certificate
        crlsilent                      the reply (clean) with a certificate whose
                                       revocation list never comes
      and, at the "crl" and "silent" ports, the list over HTTP and the silent port
      (it holds each connection 120 s, then closes it).
      For each scenario the server counts the request bytes it received; a
      connection to the control port answers "name count" lines, one to the
      crlcontrol port the same for the fetches of the two revocation
      addresses.
"""
import argparse
import datetime
import os
import socket
import ssl
import struct
import sys
import threading
import time

REPLY = b"HTTP/1.0 200 OK\r\n\r\nabc"
# What the control port reports: the request bytes of these scenarios. The
# revocation control port reports how often each revocation address was asked.
REPORTED = ["untrusted", "wrongname", "expired", "notls", "cut", "clean"]
REVOCATION_REPORTED = ["crlfetch", "crlsilentfetch"]
# How long a connection may stay silent before the server gives up on it: a
# bound against hangs only, generous because a client on a busy test machine
# can take seconds between two messages of a handshake.
PATIENCE = 60


def make_certs(folder, revocation_ports=None):
    """Without revocation_ports: the root and every certificate but the two
    that name a revocation address. With (crl_port, silent_port): those two
    and the root's revocation list, signed by the root made before."""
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

    def leaf(issuer_key, issuer, names, addresses, start, end, crl_url=None):
        k = key()
        alt = [x509.DNSName(n) for n in names] + [x509.IPAddress(ipaddress.ip_address(a)) for a in addresses]
        builder = (x509.CertificateBuilder().subject_name(name(names[0])).issuer_name(issuer.subject)
                   .public_key(k.public_key()).serial_number(x509.random_serial_number())
                   .not_valid_before(start).not_valid_after(end)
                   .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
                   .add_extension(x509.KeyUsage(True, False, True, False, False, False, False, False, False),
                                  critical=True)
                   .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
                   .add_extension(x509.SubjectAlternativeName(alt), critical=False)
                   .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()),
                                  critical=False))
        if crl_url:
            point = x509.DistributionPoint([x509.UniformResourceIdentifier(crl_url)], None, None, None)
            builder = builder.add_extension(x509.CRLDistributionPoints([point]), critical=False)
        return k, builder.sign(issuer_key, hashes.SHA256())

    def write(stem, k, cert):
        with open(os.path.join(folder, stem + ".key"), "wb") as f:
            f.write(k.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                    serialization.NoEncryption()))
        with open(os.path.join(folder, stem + ".pem"), "wb") as f:
            f.write(cert.public_bytes(serialization.Encoding.PEM))

    valid = (now - datetime.timedelta(days=1), now + datetime.timedelta(days=7))
    local = (["localhost"], ["127.0.0.1"])
    if revocation_ports is not None:
        with open(os.path.join(folder, "root.key"), "rb") as f:
            root_key = serialization.load_pem_private_key(f.read(), None)
        with open(os.path.join(folder, "root.pem"), "rb") as f:
            root_cert = x509.load_pem_x509_certificate(f.read())
        crl_port, silent_port = revocation_ports
        revoked_key, revoked_cert = leaf(root_key, root_cert, *local, *valid,
                                         crl_url="http://127.0.0.1:%d/root.crl" % crl_port)
        write("revoked", revoked_key, revoked_cert)
        write("crlsilent", *leaf(root_key, root_cert, *local, *valid,
                                 crl_url="http://127.0.0.1:%d/root.crl" % silent_port))
        crl = (x509.CertificateRevocationListBuilder().issuer_name(root_cert.subject)
               .last_update(now - datetime.timedelta(hours=1)).next_update(now + datetime.timedelta(days=7))
               .add_revoked_certificate(x509.RevokedCertificateBuilder().serial_number(revoked_cert.serial_number)
                                        .revocation_date(now - datetime.timedelta(hours=1)).build())
               .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(root_key.public_key()), critical=False)
               .add_extension(x509.CRLNumber(1), critical=False)
               .sign(root_key, hashes.SHA256()))
        with open(os.path.join(folder, "root.crl"), "wb") as f:
            f.write(crl.public_bytes(serialization.Encoding.DER))
        return
    root_key, root_cert = root("Vellamont test root")
    other_key, other_cert = root("Vellamont untrusted root")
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


def renegotiating_server(conn, folder):
    """Answers one request after asking the client to renegotiate, with
    libssl driven directly: Python's ssl module has no call for it."""
    import ctypes
    import ctypes.util

    lib = ctypes.CDLL(ctypes.util.find_library("ssl"))
    p, s, i = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int
    for name, result, arguments in (("TLS_server_method", p, []), ("SSL_CTX_new", p, [p]), ("SSL_new", p, [p]),
                                    ("SSL_CTX_ctrl", ctypes.c_long, [p, i, ctypes.c_long, p]),
                                    ("SSL_CTX_use_certificate_chain_file", i, [p, s]),
                                    ("SSL_CTX_use_PrivateKey_file", i, [p, s, i]), ("SSL_set_fd", i, [p, i]),
                                    ("SSL_accept", i, [p]), ("SSL_read", i, [p, s, i]), ("SSL_write", i, [p, s, i]),
                                    ("SSL_renegotiate", i, [p]), ("SSL_do_handshake", i, [p]),
                                    ("SSL_shutdown", i, [p]), ("SSL_free", None, [p]), ("SSL_CTX_free", None, [p])):
        function = getattr(lib, name)
        function.restype, function.argtypes = result, arguments
    context = lib.SSL_CTX_new(lib.TLS_server_method())
    ssl_session = None
    try:
        lib.SSL_CTX_ctrl(context, 124, 0x0303, None)  # SSL_CTRL_SET_MAX_PROTO_VERSION: TLS 1.2
        if (lib.SSL_CTX_use_certificate_chain_file(context, os.path.join(folder, "server.pem").encode()) != 1 or
                lib.SSL_CTX_use_PrivateKey_file(context, os.path.join(folder, "server.key").encode(), 1) != 1):
            return
        # libssl reads the socket itself: a blocking one (Python's time-outs
        # make it non-blocking) with the system's receive time-out.
        conn.setblocking(True)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVTIMEO, struct.pack("ll", PATIENCE, 0))
        ssl_session = lib.SSL_new(context)
        lib.SSL_set_fd(ssl_session, conn.fileno())
        if lib.SSL_accept(ssl_session) != 1:
            return
        buffer = ctypes.create_string_buffer(65536)
        if lib.SSL_read(ssl_session, buffer, len(buffer)) <= 0:
            return
        lib.SSL_renegotiate(ssl_session)
        lib.SSL_do_handshake(ssl_session)
        if lib.SSL_write(ssl_session, REPLY, len(REPLY)) > 0:
            lib.SSL_shutdown(ssl_session)
            # Whatever the client still sends (its alert declining the
            # renegotiation) is read before the close: unread bytes at a
            # close make it a reset, which could overtake the reply.
            conn.shutdown(socket.SHUT_WR)
            conn.settimeout(5)
            try:
                while conn.recv(4096):
                    pass
            except OSError:
                pass
    finally:
        if ssl_session:
            lib.SSL_free(ssl_session)
        lib.SSL_CTX_free(context)


def handle(conn, scenario, folder):
    tls = None
    try:
        if scenario == "reneg":
            renegotiating_server(conn, folder)
            return
        if scenario == "notls":
            conn.settimeout(PATIENCE)
            first = conn.recv(65536)
            # The client's hello is no request: only what would follow counts.
            if first and first[:1] != b"\x16":
                note(scenario, first)
            conn.sendall(b"HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            read_some(conn, scenario, 2)
            return
        stem = {"cut": "server", "clean": "server", "emptycut": "server", "askcert": "server"}.get(scenario, scenario)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, stem + ".pem"), os.path.join(folder, stem + ".key"))
        keylog = None
        if scenario == "askcert":
            context.verify_mode = ssl.CERT_OPTIONAL
            context.load_verify_locations(os.path.join(folder, "root.pem"))
        if scenario == "emptycut":
            # TLS 1.3 without tickets, so the reply is the first application
            # record and the empty one the second; the traffic secret comes
            # from the key log of this connection alone.
            context.minimum_version = ssl.TLSVersion.TLSv1_3
            context.num_tickets = 0
            keylog = "%s/keylog-%d-%d" % (folder, os.getpid(), threading.get_ident())
            context.keylog_filename = keylog
        # A client may wait for its revocation check within the handshake.
        conn.settimeout(PATIENCE)
        tls = context.wrap_socket(conn, server_side=True)
        if scenario in ("cut", "clean", "emptycut", "askcert", "revoked", "crlsilent"):
            tls.settimeout(PATIENCE)
            request = b""
            while b"\r\n\r\n" not in request:
                data = tls.recv(65536)
                if not data:
                    return
                request += data
            tls.sendall(REPLY)
            if scenario == "emptycut":
                os.write(tls.fileno(), empty_record(tls, keylog))
                os.remove(keylog)
                return
            if scenario in ("clean", "askcert", "revoked", "crlsilent"):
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
        # wrap_socket takes the connection over, leaving conn empty: the close
        # that ends a reply must be the TLS socket's, at once, not whenever
        # the collector gets to it.
        (tls if tls is not None else conn).close()


def empty_record(tls, keylog):
    """An application record of no data, as the server's second record of
    TLS 1.3 (sequence number 1), sealed with the server's traffic keys."""
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305
    from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand

    secret = None
    with open(keylog) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[0] == "SERVER_TRAFFIC_SECRET_0":
                secret = bytes.fromhex(parts[2])
    suite = tls.cipher()[0]
    digest = hashes.SHA384() if suite.endswith("SHA384") else hashes.SHA256()
    key_size = 16 if "AES_128" in suite else 32

    def expand_label(label, length):
        full = b"tls13 " + label
        info = length.to_bytes(2, "big") + bytes([len(full)]) + full + b"\x00"
        return HKDFExpand(digest, length, info).derive(secret)

    key, iv = expand_label(b"key", key_size), expand_label(b"iv", 12)
    nonce = bytes(a ^ b for a, b in zip(iv, (1).to_bytes(12, "big")))
    inner = b"\x17"  # no data, then the real content type: application data
    header = b"\x17\x03\x03" + (len(inner) + 16).to_bytes(2, "big")
    cipher = ChaCha20Poly1305(key) if "CHACHA20" in suite else AESGCM(key)
    return header + cipher.encrypt(nonce, inner, header)


def serve_crl(conn, folder):
    """The root's revocation list to any GET, over HTTP/1.0."""
    try:
        conn.settimeout(10)
        request = b""
        while b"\r\n\r\n" not in request:
            data = conn.recv(4096)
            if not data:
                return
            request += data
        with open(os.path.join(folder, "root.crl"), "rb") as f:
            body = f.read()
        with lock:
            counts["crlfetch"] = counts.get("crlfetch", 0) + 1
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/pkix-crl\r\nContent-Length: %d\r\n\r\n"
                     % len(body) + body)
    except OSError:
        pass
    finally:
        conn.close()


def hold_silent(conn):
    with lock:
        counts["crlsilentfetch"] = counts.get("crlsilentfetch", 0) + 1
    time.sleep(120)
    conn.close()


def serve(folder, port_file, lifetime):
    scenarios = ["untrusted", "wrongname", "expired", "notls", "cut", "clean", "emptycut", "askcert", "reneg",
                 "revoked", "crlsilent"]
    listeners = {}
    for scenario in scenarios + ["control", "crlcontrol", "crl", "silent"]:
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        s.listen(16)
        listeners[scenario] = s
    # The two certificates that name a revocation address are made only now,
    # with the ports this server holds: a port chosen earlier and bound later
    # could be taken meanwhile by another suite's server.
    make_certs(folder, (listeners["crl"].getsockname()[1], listeners["silent"].getsockname()[1]))

    def accept_loop(scenario, s):
        while True:
            conn, _ = s.accept()
            if scenario == "control":
                with lock:
                    text = "".join("%s %d\n" % (n, counts.get(n, 0)) for n in REPORTED)
                conn.sendall(text.encode())
                conn.close()
                continue
            if scenario == "crlcontrol":
                with lock:
                    text = "".join("%s %d\n" % (n, counts.get(n, 0)) for n in REVOCATION_REPORTED)
                conn.sendall(text.encode())
                conn.close()
                continue
            if scenario == "crl":
                threading.Thread(target=serve_crl, args=(conn, folder), daemon=True).start()
                continue
            if scenario == "silent":
                threading.Thread(target=hold_silent, args=(conn,), daemon=True).start()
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
