#!/usr/bin/python3
"""An independent model of this system's TLS 1.3 records, on python3-cryptography:
additional data = 8-byte sequence number || 5-byte header, nonce = IV XOR
(00000000 || sequence number), inner plaintext = payload || type byte (zero
padding accepted on receive), CCM always computed with a 16-byte tag and CCM_8
sending its first 8 bytes. Records of the qtls13 tool (argument 1) must equal
the model's and open in the model; the model's records, padded or not, must
open in the tool; a flipped byte must be refused by both."""
import random
import subprocess
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESCCM, AESGCM, ChaCha20Poly1305

SUITES = {
    "TLS_AES_128_GCM_SHA256": (lambda k: AESGCM(k), 16, 16),
    "TLS_AES_256_GCM_SHA384": (lambda k: AESGCM(k), 32, 16),
    "TLS_AES_128_CCM_SHA256": (lambda k: AESCCM(k, tag_length=16), 16, 16),
    "TLS_AES_128_CCM_8_SHA256": (lambda k: AESCCM(k, tag_length=16), 16, 8),
    "TLS_CHACHA20_POLY1305_SHA256": (lambda k: ChaCha20Poly1305(k), 32, 16),
}
TYPES = {"HANDSHAKE": 22, "APPLICATION": 23}
ERROR_ICV = 6


def nonce(iv, seq):
    return bytes(a ^ b for a, b in zip(iv, bytes(4) + seq.to_bytes(8, "big")))


def seal(suite, key, iv, seq, ctype, inner):
    make, _, icv = SUITES[suite]
    header = bytes([ctype, 3, 3]) + (len(inner) + icv).to_bytes(2, "big")
    out = make(key).encrypt(nonce(iv, seq), inner, seq.to_bytes(8, "big") + header)
    return header + out[:len(inner)] + out[len(inner):len(inner) + icv]


def inner_of(suite, key, iv, seq, record):
    """The inner plaintext as the record carries it (padding and type byte
    included), or None when the tag does not verify. The keystream is
    independent of the plaintext, so the cut CCM_8 tag is checked by sealing
    the recovered plaintext again."""
    make, _, icv = SUITES[suite]
    header, body = record[:5], record[5:]
    if len(body) < icv + 1:
        return None
    ct, tag = body[:-icv], body[-icv:]
    aad, n = seq.to_bytes(8, "big") + header, nonce(iv, seq)
    stream = make(key).encrypt(n, bytes(len(ct)), aad)[:len(ct)]
    inner = bytes(a ^ b for a, b in zip(ct, stream))
    if make(key).encrypt(n, inner, aad)[len(ct):len(ct) + icv] != tag:
        return None
    return inner


def model_open(suite, key, iv, seq, record):
    """The payload, or None when the tag does not verify or the inner plaintext
    has no content type."""
    inner = inner_of(suite, key, iv, seq, record)
    if inner is None:
        return None
    stripped = inner.rstrip(b"\0")
    if not stripped or stripped[-1] not in range(20, 25):
        return None
    return stripped[:-1]


def main():
    rng = random.Random(8446)
    rb = lambda n: bytes(rng.getrandbits(8) for _ in range(n))
    requests, checks = [], []
    for suite, (_, keylen, _) in SUITES.items():
        for tname, ctype in TYPES.items():
            for length in (0, 1, 15, 16, 17, 100, 1500):
                key, iv, seq, payload = rb(keylen), rb(12), rng.getrandbits(64) % (2**64 - 1), rb(length)
                args = f"{suite} {tname} {seq} {key.hex()} {iv.hex()}"
                expected = seal(suite, key, iv, seq, ctype, payload + bytes([ctype]))
                requests.append(f"encap {args} {payload.hex() or '-'}")
                checks.append(("engine record equals the model's", suite, length, expected.hex().upper(), 0))
                if model_open(suite, key, iv, seq, expected) != payload:
                    print(f"FAIL model does not open its own record {suite} {length}")
                    return 1
                padded = seal(suite, key, iv, seq, ctype, payload + bytes([ctype]) + bytes(rng.choice([1, 7])))
                for rec in (expected, padded):
                    requests.append(f"decap {args} {rec.hex()}")
                    checks.append(("engine opens the model's record", suite, length, payload.hex().upper() or "-", 0))
                bad = bytearray(expected)
                bad[rng.randrange(5, len(bad))] ^= 1 << rng.randrange(8)
                if model_open(suite, key, iv, seq, bytes(bad)) is not None:
                    print(f"FAIL model opened a flipped record {suite} {length}")
                    return 1
                requests.append(f"decap {args} {bytes(bad).hex()}")
                checks.append(("engine refuses a flipped byte", suite, length, "-", ERROR_ICV))
    run = subprocess.run([sys.argv[1]], input="\n".join(requests) + "\n", capture_output=True, text=True,
                         check=True)
    answers = run.stdout.splitlines()
    failures = 0
    for (what, suite, length, want, error), answer in zip(checks, answers):
        status, out = answer.split(" ")
        if out != want or (int(status, 16) >> 16) & 0xFF != error:
            failures += 1
            print(f"FAIL {what}: {suite} payload {length} bytes, status {status}")
    print(f"{len(checks) - failures}/{len(checks)} TLS 1.3 record checks agree with the model")
    return 1 if failures or len(answers) != len(checks) else 0


if __name__ == "__main__":
    sys.exit(main())
