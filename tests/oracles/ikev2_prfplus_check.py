#!/usr/bin/python3
"""Recomputes IKEv2 prf+ (RFC 7296 section 2.13) with Python's hmac and
python3-cryptography's CMAC, and compares it with what the ikev2_prfplus_oracle tool
(argument 1) computes through qikeprf. Lengths cross block boundaries; the HMAC
keys are as long as the generator draws them, the AES keys 16 and 32 bytes."""
import hashlib
import hmac
import random
import subprocess
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.cmac import CMAC


def aes(key, block):
    enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return enc.update(block) + enc.finalize()


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def xcbc(key, msg):
    """RFC 3566 AES-XCBC-MAC; k1..k3 derived under the given key (any AES size)."""
    k1, k2, k3 = (aes(key, bytes([i]) * 16) for i in (1, 2, 3))
    blocks = [msg[i:i + 16] for i in range(0, len(msg), 16)] or [b""]
    e = bytes(16)
    for b in blocks[:-1]:
        e = aes(k1, xor(e, b))
    last = blocks[-1]
    last = xor(last, k2) if len(last) == 16 else xor(last + b"\x80" + bytes(15 - len(last)), k3)
    return aes(k1, xor(e, last))


def cmac(key, msg):
    c = CMAC(algorithms.AES(key))
    c.update(msg)
    return c.finalize()


PRFS = {
    "PRF_HMAC_MD5": (lambda k, m: hmac.new(k, m, hashlib.md5).digest(), [16]),
    "PRF_HMAC_SHA1": (lambda k, m: hmac.new(k, m, hashlib.sha1).digest(), [20]),
    "PRF_HMAC_SHA2_256": (lambda k, m: hmac.new(k, m, hashlib.sha256).digest(), [32, 64]),
    "PRF_HMAC_SHA2_384": (lambda k, m: hmac.new(k, m, hashlib.sha384).digest(), [48, 128]),
    "PRF_HMAC_SHA2_512": (lambda k, m: hmac.new(k, m, hashlib.sha512).digest(), [64, 7]),
    "PRF_AES128_XCBC": (xcbc, [16, 32]),
    "PRF_AES128_CMAC": (cmac, [16, 32]),
}


def prf_plus(prf, key, seed, length):
    out, t, n = b"", b"", 1
    while len(out) < length:
        t = prf(key, t + seed + bytes([n]))
        out += t
        n += 1
    return out[:length]


def main():
    rng = random.Random(7296)
    cases = []
    for name, (prf, keylens) in PRFS.items():
        outlen = len(prf(bytes(keylens[0]), b""))
        lengths = [0, 1, outlen - 1, outlen, outlen + 1, 2 * outlen + 3, 100, 255 * outlen]
        for keylen in keylens:
            for length in lengths:
                key = bytes(rng.getrandbits(8) for _ in range(keylen))
                seed = bytes(rng.getrandbits(8) for _ in range(rng.choice([0, 1, 32, 77])))
                cases.append((name, key, seed, length, prf_plus(prf, key, seed, length)))
    request = "".join(f"{n} {k.hex() or '-'} {s.hex() or '-'} {l}\n" for n, k, s, l, _ in cases)
    run = subprocess.run([sys.argv[1]], input=request, capture_output=True, text=True, check=True)
    got = run.stdout.split("\n")
    failures = 0
    for (name, key, seed, length, want), line in zip(cases, got):
        if line.lower() != want.hex():
            failures += 1
            print(f"MISMATCH {name} key {len(key)} bytes seed {len(seed)} bytes length {length}")
    print(f"{len(cases) - failures}/{len(cases)} prf+ outputs agree")
    return 1 if failures or len(got) < len(cases) else 0


if __name__ == "__main__":
    sys.exit(main())
