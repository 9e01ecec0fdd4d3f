#!/usr/bin/python3
"""Models the memory blob independently with python3-cryptography and compares
it with qmemblob through the blob_oracle helper (argument 1):

  AES-ECB_BKEK( blob key | AES-CCM_blobkey(nonce 8 bytes, tag 16 bytes)(data)
                | padding 1..n | nonce )

The blob format is this system's own (no public standard). The nonce is the
engine's first two 32-bit draws of a std::mt19937 seeded with the seed, most
significant byte first, so a blob is reproduced byte for byte from the seed.
Blobs made here open in the engine and the engine's blobs open here."""
import random
import subprocess
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESCCM


class MT19937:
    """std::mt19937 with its one-word seeding."""

    def __init__(self, seed):
        self.mt = [seed & 0xFFFFFFFF]
        for i in range(1, 624):
            prev = self.mt[-1]
            self.mt.append((1812433253 * (prev ^ (prev >> 30)) + i) & 0xFFFFFFFF)
        self.index = 624

    def next(self):
        if self.index >= 624:
            for i in range(624):
                y = (self.mt[i] & 0x80000000) | (self.mt[(i + 1) % 624] & 0x7FFFFFFF)
                self.mt[i] = self.mt[(i + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            self.index = 0
        y = self.mt[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        return y ^ (y >> 18)


def ecb(key, data, encrypt):
    c = Cipher(algorithms.AES(key), modes.ECB())
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def seal(bkek, blobkey, data, nonce):
    body = blobkey + AESCCM(blobkey, tag_length=16).encrypt(nonce, data, None)
    n = 16 - (len(body) + 8) % 16
    return ecb(bkek, body + bytes(range(1, n + 1)) + nonce, True)


def open_blob(bkek, keylen, blob):
    plain = ecb(bkek, blob, False)
    nonce, n = plain[-8:], plain[-9]
    key, rest = plain[:keylen], plain[keylen:-8 - n]
    return AESCCM(key, tag_length=16).decrypt(nonce, rest, None)


def tool(requests):
    run = subprocess.run([sys.argv[1]], input="".join(r + "\n" for r in requests), capture_output=True,
                         text=True, timeout=120)
    if run.returncode != 0:
        print(run.stderr)
        sys.exit(1)
    return run.stdout.lower().split("\n")


def main():
    rng = random.Random(5111)
    cases = []
    for keklen in (16, 24, 32):
        for keylen in (16, 24, 32):
            for n in (0, 1, 8, 9, 16, 100, 1000):
                seed = rng.getrandbits(32)
                bkek = rng.randbytes(keklen)
                blobkey = rng.randbytes(keylen)
                data = rng.randbytes(n)
                mt = MT19937(seed)
                nonce = mt.next().to_bytes(4, "big") + mt.next().to_bytes(4, "big")
                cases.append((seed, bkek, blobkey, data, nonce))
    seals = tool([f"seal {s} {k.hex()} {b.hex()} {d.hex() or '-'}" for s, k, b, d, _ in cases])
    failures = 0
    for (seed, bkek, blobkey, data, nonce), got in zip(cases, seals):
        want = seal(bkek, blobkey, data, nonce)
        if got != want.hex():
            failures += 1
            print(f"SEAL MISMATCH keys {len(bkek)}/{len(blobkey)} data {len(data)}")
            continue
        if open_blob(bkek, len(blobkey), bytes.fromhex(got)) != data:
            failures += 1
            print(f"engine blob does not open here: keys {len(bkek)}/{len(blobkey)} data {len(data)}")

    # Blobs sealed here with other nonces open in the engine; a changed byte is refused.
    opens, expected = [], []
    for seed, bkek, blobkey, data, _ in cases:
        blob = seal(bkek, blobkey, data, rng.randbytes(8))
        opens.append(f"open {bkek.hex()} {len(blobkey)} {blob.hex()}")
        expected.append(data.hex())
        changed = bytearray(blob)
        changed[rng.randrange(len(blob))] ^= 0x80
        opens.append(f"open {bkek.hex()} {len(blobkey)} {bytes(changed).hex()}")
        expected.append("status 1d06")  # BLOB, ICV check failure, any site
    for request, want, got in zip(opens, expected, tool(opens)):
        ok = got.startswith(want) if want.startswith("status") else got == want
        if not ok:
            failures += 1
            print(f"OPEN MISMATCH {request[:60]}...: {got[:40]}")
    print(f"{len(cases)} sealed and {len(opens)} opened blobs, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
