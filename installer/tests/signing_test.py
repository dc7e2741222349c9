#!/usr/bin/env python3
"""Signing of the programs and packages with a throw-away certificate.

Makes a self-signed code-signing certificate with openssl, builds each
package through installer/package.cmake (the script behind the "msi" target)
with it, and has osslsigncode verify the packaged Vellamont.exe and the
package. The certificate is trusted by nobody, so a plain verification
reports the chain as untrusted: expected here; the signature itself must be
found, its digest must match the file, and verification against the
certificate itself must succeed. Also: without a certificate nothing is
signed; a wrong or missing password stops the build with no package written.
Exit status 0 = passed, 1 = failed, 77 = skipped.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

PASSWORD = "throwaway-test-password"  # of a certificate made and deleted by this test


def log(text):
    print(text, flush=True)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)
    log("ok: " + message)


def package(script, arch, exe, work, name, pfx=None, password=None):
    env = dict(os.environ)
    env.pop("VELLAMONT_SIGN_PASSWORD", None)
    if password is not None:
        env["VELLAMONT_SIGN_PASSWORD"] = password
    out = work / name
    command = ["cmake", f"-DARCH={arch}", "-DVERSION=1.0.0", f"-DEXE={exe}", f"-DSTAGE={out / 'stage'}",
               f"-DOUTPUT={out / f'Vellamont-{arch}.msi'}", "-DSIGN_TIMESTAMP_URL="]
    if pfx:
        command.append(f"-DSIGN_PFX={pfx}")
    result = subprocess.run(command + ["-P", script], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=180)
    return result, out / "stage" / "Vellamont.exe", out / f"Vellamont-{arch}.msi"


def verify(path, *extra):
    result = subprocess.run(["osslsigncode", "verify", *extra, "-in", str(path)], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=60)
    return result.returncode, result.stdout.decode(errors="replace")


def digests_match(text):
    """Whether every digest osslsigncode reads from the signature equals the one it computes."""
    found = {}
    for line in text.splitlines():
        label, _, value = line.strip().partition(":")
        for side in ("Current", "Calculated"):
            if label.startswith(side + " "):
                found.setdefault(label[len(side) + 1:].strip(), {})[side] = value.strip()
    pairs = [v for v in found.values() if "Current" in v and "Calculated" in v]
    return bool(pairs) and all(v["Current"] == v["Calculated"] for v in pairs)


def run(args, work):
    key, cert, pfx = work / "key.pem", work / "cert.pem", work / "signer.pfx"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", str(key),
                    "-out", str(cert), "-subj", "/CN=Vellamont throw-away test signer",
                    "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True, timeout=60)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", str(key), "-in", str(cert), "-out", str(pfx),
                    "-passout", "env:VELLAMONT_TEST_PFX_PASSWORD"], check=True, capture_output=True, timeout=60,
                   env=dict(os.environ, VELLAMONT_TEST_PFX_PASSWORD=PASSWORD))

    builds = [("x64", Path(args.exe64))]
    if args.exe32 and Path(args.exe32).is_file():
        builds.append(("x86", Path(args.exe32)))
    else:
        log(f"no 32-bit build at {args.exe32}: only the x64 files are signed here")
    for arch, exe in builds:
        log(f"-- {arch}: signed build")
        result, signed_exe, msi = package(args.package_script, arch, exe, work, f"{arch}-signed", pfx, PASSWORD)
        check(result.returncode == 0, f"the {arch} package builds with the certificate"
              + ("" if result.returncode == 0 else ": " + result.stdout.decode(errors="replace")))
        for path in (signed_exe, msi):
            code, text = verify(path)
            check("Vellamont throw-away test signer" in text and digests_match(text),
                  f"{path.name}: a signature by the test certificate, its digest matching the file")
            log(f"   plain verification of {path.name} {'succeeds' if code == 0 else 'fails'}: the throw-away "
                "certificate is trusted by nobody, so a failing chain is expected")
            code, text = verify(path, "-CAfile", str(cert))
            check(code == 0, f"{path.name}: verifies against the test certificate itself")
        check(exe.read_bytes() != signed_exe.read_bytes() and verify(exe)[0] != 0,
              "the built program itself stays unsigned; the packaged copy is signed")

    arch, exe = builds[0]
    log("-- no certificate")
    result, plain_exe, msi = package(args.package_script, arch, exe, work, "unsigned")
    check(result.returncode == 0, "the package builds without a certificate")
    check(verify(plain_exe)[0] != 0 and verify(msi)[0] != 0, "and neither file carries a signature")

    log("-- wrong and missing password")
    result, _, msi = package(args.package_script, arch, exe, work, "wrong-password", pfx, "not-the-password")
    check(result.returncode != 0 and not msi.exists(), "a wrong password stops the build, no package written")
    result, _, msi = package(args.package_script, arch, exe, work, "no-password", pfx, None)
    output = result.stdout.decode(errors="replace")
    check(result.returncode != 0 and not msi.exists() and "VELLAMONT_SIGN_PASSWORD is not set" in output,
          "a missing password stops the build and says which variable to set")
    check(PASSWORD not in output, "the password shows in no output")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe64", required=True)
    parser.add_argument("--exe32")
    parser.add_argument("--package-script", required=True)
    args = parser.parse_args()
    missing = [t for t in ("openssl", "osslsigncode", "wixl", "msibuild") if not shutil.which(t)]
    if missing:
        log(f"SKIP: missing {missing}")
        return 77
    work = Path(tempfile.mkdtemp(prefix="vellamont-signing-"))
    try:
        run(args, work)
    except Failure as failure:
        log(f"FAILED: {failure}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    log("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
