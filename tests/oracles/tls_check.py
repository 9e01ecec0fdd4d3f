#!/usr/bin/python3
"""An independent model of this system's SSL 3.0, TLS 1.0-1.2 and DTLS records,
on python3-cryptography (AES-CBC, AES-GCM, AES-CCM, ChaCha20-Poly1305, HMAC) and
Cryptodome (ARC4). The construction departs from RFC 5246/6347 on purpose:

  header       type, version (DTLS: FF FE, epoch, 48-bit number), length
  length       payload + padding + ICV (the explicit IV is not counted)
  MAC header   8-byte sequence number || type, version, length
               (DTLS: epoch, 48-bit number, type, version, length)
  MAC-then-encrypt  E(payload || HMAC(MAC header || payload) || p bytes of value p)
  encrypt-then-MAC  E(payload || p bytes of value p) || HMAC(MAC header || ciphertext)
  AEAD         additional data = MAC header; GCM nonce salt(4) || IV(8), CCM nonce
               salt(3) || IV(8) with a 16-byte tag cut to ICVLEN, ChaCha20-Poly1305
               nonce IV XOR (4 zero bytes || first 8 bytes of the MAC header)
  SSL 3.0      the TLS HMAC

Records of the qtls tool (argument 1) must equal the model's byte for byte; the
model must open them; the tool must open the model's records and refuse them
with one flipped bit."""
import hashlib
import hmac
import random
import subprocess
import sys

from Cryptodome.Cipher import ARC4
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESCCM, AESGCM, ChaCha20Poly1305

VERSIONS = {"SSL30": 0x0300, "TLS10": 0x0301, "TLS11": 0x0302, "TLS12": 0x0303, "DTLS": 0xFFFE}
APPLICATION = 23
M48 = (1 << 48) - 1

# suite: (family, key length, IV length, salt length, ICV length, hash)
SUITES = {
    "TLS_RSA_WITH_AES_128_CBC_SHA": ("cbc", 16, 16, 0, 20, hashlib.sha1),
    "TLS_RSA_WITH_AES_256_CBC_SHA256": ("cbc", 32, 16, 0, 16, hashlib.sha256),
    "TLS_RSA_WITH_AES_128_GCM_SHA256": ("gcm", 16, 8, 4, 16, None),
    "TLS_RSA_WITH_AES_256_GCM_SHA384": ("gcm", 32, 8, 4, 16, None),
    "TLS_RSA_WITH_AES_128_CCM_8": ("ccm", 16, 8, 3, 8, None),
    "TLS_RSA_WITH_AES_256_CCM": ("ccm", 32, 8, 3, 16, None),
    "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256": ("chacha", 32, 12, 0, 16, None),
    "TLS_RSA_WITH_RC4_128_MD5": ("rc4", 16, 0, 0, 16, hashlib.md5),
    "TLS_RSA_WITH_NULL_SHA256": ("null", 0, 0, 0, 32, hashlib.sha256),
}
# (suite, versions, orders): the cases the list asks for and a few more.
CASES = [
    ("TLS_RSA_WITH_AES_128_CBC_SHA", ["SSL30", "TLS10", "TLS12", "DTLS"], [False, True]),
    ("TLS_RSA_WITH_AES_256_CBC_SHA256", ["TLS12"], [False, True]),
    ("TLS_RSA_WITH_AES_128_GCM_SHA256", ["TLS12", "DTLS"], [False]),
    ("TLS_RSA_WITH_AES_256_GCM_SHA384", ["TLS12"], [False]),
    ("TLS_RSA_WITH_AES_128_CCM_8", ["TLS12", "DTLS"], [False]),
    ("TLS_RSA_WITH_AES_256_CCM", ["TLS12"], [False]),
    ("TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", ["TLS12", "DTLS"], [False]),
    ("TLS_RSA_WITH_RC4_128_MD5", ["SSL30", "TLS11"], [False, True]),
    ("TLS_RSA_WITH_NULL_SHA256", ["TLS12", "DTLS"], [False, True]),
]
ERROR_ICV = 6


class Record:
    def __init__(self, suite, ver, seq, epoch, etm, key, authkey, iv, salt):
        self.family, _, _, _, self.icvlen, self.hash = SUITES[suite]
        self.dtls = ver == "DTLS"
        self.ver, self.seq, self.epoch = VERSIONS[ver], seq, epoch
        self.etm = etm and self.hash is not None
        self.key, self.authkey, self.iv, self.salt = key, authkey, iv, salt

    def header(self, length):
        h = bytes([APPLICATION]) + self.ver.to_bytes(2, "big")
        if self.dtls:
            h += self.epoch.to_bytes(2, "big") + (self.seq & M48).to_bytes(6, "big")
        return h + length.to_bytes(2, "big")

    def mac_header(self, h):
        if self.dtls:
            return h[3:11] + h[0:3] + h[11:13]
        return self.seq.to_bytes(8, "big") + h[0:5]

    def icv(self, data):
        return hmac.new(self.authkey, data, self.hash).digest()[:self.icvlen]

    def padding(self, n):
        p = 16 - n % 16
        return bytes([p]) * p

    def cbc(self, data, encrypt):
        c = Cipher(algorithms.AES(self.key), modes.CBC(self.iv))
        op = c.encryptor() if encrypt else c.decryptor()
        return op.update(data) + op.finalize()

    def aead(self, mh):
        if self.family == "gcm":
            return AESGCM(self.key), self.salt + self.iv
        if self.family == "ccm":
            return AESCCM(self.key, tag_length=16), self.salt + self.iv
        nonce = bytes(a ^ b for a, b in zip(bytes(4) + mh[:8], self.iv))
        return ChaCha20Poly1305(self.key), nonce

    def seal(self, payload):
        f, n = self.family, len(payload)
        if f in ("gcm", "ccm", "chacha"):
            h = self.header(n + self.icvlen)
            mh = self.mac_header(h)
            cipher, nonce = self.aead(mh)
            out = cipher.encrypt(nonce, payload, mh)
            return h + self.iv + out[:n] + out[n:n + self.icvlen]
        if self.etm:
            pad = self.padding(n) if f == "cbc" else b""
            h = self.header(n + len(pad) + self.icvlen)
            body = self.cbc(payload + pad, True) if f == "cbc" else self.stream(payload)
            return h + self.iv + body + self.icv(self.mac_header(h) + body)
        pad = self.padding(n + self.icvlen) if f == "cbc" else b""
        h = self.header(n + len(pad) + self.icvlen)
        icv = self.icv(self.mac_header(h) + payload)
        body = self.cbc(payload + icv + pad, True) if f == "cbc" else self.stream(payload + icv)
        return h + self.iv + body

    def stream(self, data):
        return ARC4.new(self.key).encrypt(data) if self.family == "rc4" else data

    def open(self, record):
        """The payload, or None when the record does not authenticate."""
        hl = 13 if self.dtls else 5
        h, rest = record[:hl], record[hl + len(self.iv):]
        mh = self.mac_header(h)
        f = self.family
        if f in ("gcm", "ccm", "chacha"):
            cipher, nonce = self.aead(mh)
            ct, tag = rest[:-self.icvlen], rest[-self.icvlen:]
            # The keystream does not depend on the plaintext: recover it, then seal
            # it again to compare the (possibly cut) tag.
            stream = cipher.encrypt(nonce, bytes(len(ct)), mh)[:len(ct)]
            payload = bytes(a ^ b for a, b in zip(ct, stream))
            return payload if cipher.encrypt(nonce, payload, mh)[len(ct):len(ct) + self.icvlen] == tag else None
        if self.etm:
            body, icv = rest[:-self.icvlen], rest[-self.icvlen:]
            if not hmac.compare_digest(self.icv(mh + body), icv):
                return None
            plain = self.cbc(body, False) if f == "cbc" else self.stream(body)
            return plain[:len(plain) - plain[-1]] if f == "cbc" else plain
        plain = self.cbc(rest, False) if f == "cbc" else self.stream(rest)
        if f == "cbc":
            plain = plain[:len(plain) - plain[-1]]
        payload, icv = plain[:-self.icvlen], plain[-self.icvlen:]
        return payload if hmac.compare_digest(self.icv(mh + payload), icv) else None


def main():
    rng = random.Random(5246)
    rb = lambda n: bytes(rng.getrandbits(8) for _ in range(n))
    requests, checks = [], []
    for suite, versions, orders in CASES:
        _, keylen, ivlen, saltlen, icvlen, _ = SUITES[suite]
        for ver in versions:
            for etm in orders:
                for length in (0, 1, 15, 16, 17, 100, 1000):
                    seq = rng.getrandbits(48 if ver == "DTLS" else 64)
                    epoch = rng.getrandbits(16) if ver == "DTLS" else 0
                    key, authkey, iv, salt = rb(keylen), rb(20), rb(ivlen), rb(saltlen)
                    rec = Record(suite, ver, seq, epoch, etm, key, authkey, iv, salt)
                    payload = rb(length)
                    expected = rec.seal(payload)
                    if rec.open(expected) != payload:
                        print(f"FAIL model does not open its own record {suite} {ver} {length}")
                        return 1
                    args = (f"{suite} {ver} {seq} {epoch} {int(etm)} 1 {icvlen} {key.hex() or '-'} "
                            f"{authkey.hex()} {iv.hex() or '-'} {salt.hex() or '-'}")
                    tag = f"{suite} {ver} {'EtM' if etm else 'MtE'} payload {length}"
                    requests.append(f"encap {args} {payload.hex() or '-'}")
                    checks.append(("engine record equals the model's", tag, expected.hex().upper(), 0))
                    requests.append(f"decap {args} {expected.hex()}")
                    checks.append(("engine opens the model's record", tag, payload.hex().upper() or "-", 0))
                    bad = bytearray(expected)
                    bad[rng.randrange(len(bad) - max(icvlen, 1), len(bad))] ^= 1 << rng.randrange(8)
                    if rec.open(bytes(bad)) is not None:
                        print(f"FAIL model opened a flipped record {tag}")
                        return 1
                    requests.append(f"decap {args} {bytes(bad).hex()}")
                    checks.append(("engine refuses a flipped bit", tag, "-", ERROR_ICV))
    run = subprocess.run([sys.argv[1]], input="\n".join(requests) + "\n", capture_output=True, text=True,
                         check=True)
    answers = run.stdout.splitlines()
    failures = 0
    for (what, tag, want, error), answer in zip(checks, answers):
        status, out = answer.split(" ")
        if out != want or (int(status, 16) >> 16) & 0xFF != error:
            failures += 1
            print(f"FAIL {what}: {tag}, status {status}")
    print(f"{len(checks) - failures}/{len(checks)} TLS record checks agree with the model")
    return 1 if failures or len(answers) != len(checks) else 0


if __name__ == "__main__":
    sys.exit(main())
