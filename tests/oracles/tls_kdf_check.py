#!/usr/bin/python3
"""Recomputes the TLS PRF with `openssl kdf TLS1-PRF` (digests MD5-SHA1, SHA256 and
SHA384), the CMAC-based PRF of the CCM suites with python3-cryptography's CMAC,
and HKDF with python3-cryptography's HKDF, on random inputs, and compares them
with what the tls_kdf_oracle tool (argument 1) computes through qtls."""
import random
import shutil
import subprocess
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers import algorithms
from cryptography.hazmat.primitives.cmac import CMAC
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

# One suite of each family, as the helper chooses by name.
PRF_SUITES = {
    "MD5-SHA1": ["TLS_RSA_WITH_AES_128_CBC_SHA", "TLS_RSA_WITH_RC4_128_MD5"],
    "SHA256": ["TLS_RSA_WITH_AES_128_GCM_SHA256", "TLS_AES_128_CCM_SHA256"],
    "SHA384": ["TLS_RSA_WITH_AES_256_GCM_SHA384"],
}
HKDF_SUITES = {
    "TLS_AES_128_GCM_SHA256": hashes.SHA256(),
    "TLS_CHACHA20_POLY1305_SHA256": hashes.SHA256(),
    "TLS_AES_256_GCM_SHA384": hashes.SHA384(),
    "TLS_RSA_WITH_AES_128_CBC_SHA": hashes.SHA1(),
}


def openssl_prf(digest, secret, label, seed, length):
    if length == 0:
        return b""
    run = subprocess.run(["openssl", "kdf", "-binary", "-keylen", str(length), "-kdfopt", f"digest:{digest}",
                          "-kdfopt", f"hexsecret:{secret.hex()}", "-kdfopt", f"hexseed:{(label + seed).hex()}",
                          "TLS1-PRF"], capture_output=True, check=True)
    return run.stdout


def cmac_prf(secret, label, seed, length):
    def mac(m):
        c = CMAC(algorithms.AES(secret))
        c.update(m)
        return c.finalize()
    out, a = b"", label + seed
    while len(out) < length:
        a = mac(a)
        out += mac(a + label + seed)
    return out[:length]


def hkdf(algorithm, salt, ikm, info, length):
    if length == 0:
        return b""
    return HKDF(algorithm=algorithm, length=length, salt=salt or None, info=info).derive(ikm)


def main():
    if not shutil.which("openssl"):
        print("openssl not installed")
        return 77
    rng = random.Random(5246)
    rb = lambda n: bytes(rng.getrandbits(8) for _ in range(n))
    cases = []
    for digest, suites in PRF_SUITES.items():
        for suite in suites:
            for secret_len in (0, 1, 47, 48, 64, 200):
                for length in (0, 1, 12, 48, 100, 137):
                    s, l, sd = rb(secret_len), rb(rng.choice([1, 13])), rb(rng.choice([0, 32, 64]))
                    cases.append(("prf", suite, s, l, sd, length, openssl_prf(digest, s, l, sd, length)))
    for suite in ("TLS_RSA_WITH_AES_128_CCM", "TLS_PSK_WITH_AES_256_CCM_8"):
        for key_len in (16, 24, 32):
            for length in (0, 16, 40, 104):
                s, l, sd = rb(key_len), rb(13), rb(64)
                cases.append(("prf", suite, s, l, sd, length, cmac_prf(s, l, sd, length)))
    for suite, algorithm in HKDF_SUITES.items():
        n = algorithm.digest_size
        for salt_len in (0, 13, n, 200):
            for length in (0, 1, n, n + 1, 28, 44, 255 * n):
                salt, ikm, info = rb(salt_len), rb(32), rb(rng.choice([0, 64, 1024]))
                cases.append(("hkdf", suite, salt, ikm, info, length, hkdf(algorithm, salt, ikm, info, length)))
    request = "".join(f"{w} {s} {a.hex() or '-'} {b.hex() or '-'} {c.hex() or '-'} {n}\n"
                      for w, s, a, b, c, n, _ in cases)
    run = subprocess.run([sys.argv[1]], input=request, capture_output=True, text=True, check=True)
    got = run.stdout.split("\n")
    failures = 0
    for (what, suite, a, b, c, length, want), line in zip(cases, got):
        if line.lower() != want.hex():
            failures += 1
            print(f"MISMATCH {what} {suite} lengths {len(a)}/{len(b)}/{len(c)} out {length}")
    print(f"{len(cases) - failures}/{len(cases)} TLS PRF and HKDF outputs agree")
    return 1 if failures or len(got) < len(cases) else 0


if __name__ == "__main__":
    sys.exit(main())
