"""qsrtp against an independent model of its construction: the counter block of
the HMAC profiles (this system's own, not RFC 3711's) with AES (python3-
cryptography) or ARIA (python3-botan) in counter mode and HMAC-SHA1 cut to the
profile's length; AES-GCM, AES-CCM and ARIA-GCM with the 16-byte tag cut.
Packets of every profile, with and without MKI, extension and CSRCs, must be
equal byte for byte; the engine takes the model's packets back; a flipped byte
is refused with error 6."""
import hmac
import random
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESCCM, AESGCM

from oracle_common import fail, summary
from srtp_common import Engine, error_of, rtp_header

try:
    import botan2
except ImportError:
    botan2 = None

PROFILES = [
    "NULL_SRTP", "AES_CTR_SHA1", "AEAD_AES_128_GCM", "AEAD_AES_256_GCM", "AEAD_AES_128_GCM_8",
    "AEAD_AES_256_GCM_8", "AEAD_AES_128_GCM_12", "AEAD_AES_256_GCM_12", "AEAD_AES_128_CCM", "AEAD_AES_256_CCM",
    "AEAD_AES_128_CCM_8", "AEAD_AES_256_CCM_8", "AEAD_AES_128_CCM_12", "AEAD_AES_256_CCM_12",
    "ARIA_128_CTR_HMAC_SHA1_80", "ARIA_128_CTR_HMAC_SHA1_32", "ARIA_192_CTR_HMAC_SHA1_80",
    "ARIA_192_CTR_HMAC_SHA1_32", "ARIA_256_CTR_HMAC_SHA1_80", "ARIA_256_CTR_HMAC_SHA1_32", "AEAD_ARIA_128_GCM",
    "AEAD_ARIA_256_GCM",
]


def tag_length(p):
    for part, n in (("GCM_8", 8), ("CCM_8", 8), ("GCM_12", 12), ("CCM_12", 12), ("SHA1_32", 4), ("SHA1_80", 10)):
        if part in p:
            return n
    return 10 if p == "AES_CTR_SHA1" else 16


def key_length(p):
    return 32 if "256" in p else 24 if "192" in p else 16


def xor(*parts):
    out = bytearray(len(parts[0]))
    for p in parts:
        for i, b in enumerate(p):
            out[i] ^= b
    return bytes(out)


def block_encrypt(profile, key):
    if "ARIA" in profile:
        c = botan2.BlockCipher(f"ARIA-{len(key) * 8}")
        c.set_key(key)
        return lambda block: bytes(c.encrypt(block))
    e = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return lambda block: e.update(block)


def counter_block(salt, ssrc, roc, seq):
    return xor(b"\0\0" + salt, (0x10000).to_bytes(16, "big"),
               b"\0" * 8 + b"\xff" * 4 + ((~ssrc) & 0xFFFFFFFF).to_bytes(4, "big"),
               b"\0" * 12 + (((roc ^ 0x10000) + seq) & 0xFFFFFFFF).to_bytes(4, "big"))


def ctr(encrypt, block, data):
    """Counter mode stepping the last eight bytes of the block, big-endian, with carry."""
    out = bytearray()
    for i in range(0, len(data), 16):
        out += xor(data[i:i + 16], encrypt(block)[:len(data[i:i + 16])])
        block = block[:8] + ((int.from_bytes(block[8:], "big") + 1) % (1 << 64)).to_bytes(8, "big")
    return bytes(out)


def aead(profile, key, iv, payload, aad):
    if "ARIA" in profile:
        c = botan2.SymmetricCipher(f"ARIA-{len(key) * 8}/GCM(16)", encrypt=True)
        c.set_key(key)
        c.set_assoc_data(aad)
        c.start(iv)
        return bytes(c.finish(payload))
    if "_CCM" in profile:
        return AESCCM(key, tag_length=16).encrypt(iv, payload, aad)
    return AESGCM(key).encrypt(iv, payload, aad)


def model(profile, seq, roc, ssrc, key, authkey, salt, mki, ext, csrc, payload):
    return seal(profile, rtp_header(seq, ssrc, csrc, ext), seq, roc, ssrc, key, authkey, salt, mki, payload,
                tag_length(profile))


def seal(profile, aad, seq, roc, ssrc, key, authkey, salt, mki, payload, n):
    """The packet of payload behind the RTP header aad, its tag cut to n bytes."""
    if profile == "NULL_SRTP":
        return aad + payload + mki
    if "CTR" in profile:
        body = ctr(block_encrypt(profile, key), counter_block(salt, ssrc, roc, seq), payload)
        tag = hmac.new(authkey, aad + body + roc.to_bytes(4, "big"), "sha1").digest()[:n]
        return aad + body + mki + tag
    iv = xor(b"\0\0" + ssrc.to_bytes(4, "big") + roc.to_bytes(4, "big") + seq.to_bytes(2, "big"), salt)
    sealed = aead(profile, key, iv, payload, aad)
    return aad + sealed[:len(payload) + n]


def main():
    engine = Engine()
    rng = random.Random(3711)
    count = 0
    skipped = set()
    for profile in PROFILES:
        if "ARIA" in profile and botan2 is None:
            skipped.add(profile)
            continue
        hmac_family = "CTR" in profile
        for case in range(6):
            seq = rng.choice([0, 1, 0xFFFF, rng.randrange(0x10000)])
            roc = rng.choice([0, 1, 0xFFFF, 0x10000, rng.randrange(1 << 32)])
            if seq == 0 and roc == 0:
                roc = 1
            ssrc = rng.randrange(1 << 32)
            key = rng.randbytes(key_length(profile))
            authkey = rng.randbytes(20) if hmac_family else b""
            salt = rng.randbytes(14 if hmac_family else 12)
            mki = rng.randbytes(rng.choice([1, 4, 7])) if hmac_family and case % 2 else b""
            ext = b""
            if case % 3 == 1:
                words = rng.randrange(3)
                ext = b"\xBE\xDE" + words.to_bytes(2, "big") + rng.randbytes(4 * words)
            csrc = rng.randbytes(4 * rng.randrange(4))
            payload = rng.randbytes(rng.choice([0, 1, 15, 16, 17, 40, 100]))
            args = (profile, seq, roc, ssrc, key, authkey, salt, mki, ext, csrc)
            name = f"{profile} case {case}"
            want = model(*args, payload)
            got = engine.run("encap", *args, payload)
            count += 1
            if got != want:
                fail(name, f"engine {got if isinstance(got, int) else got.hex()} model {want.hex()}")
                continue
            back = engine.run("decap", *args, want)
            if back != payload:
                fail(name, f"decapsulated {back}")
            if profile != "NULL_SRTP":
                # A bit of the payload or the tag (the MKI is not authenticated).
                start, n = len(rtp_header(seq, ssrc, csrc, ext)), tag_length(profile)
                forged = bytearray(want)
                forged[rng.choice(list(range(start, start + len(payload))) + list(range(len(want) - n, len(want))))] ^= (
                    1 << rng.randrange(8))
                refused = engine.run("decap", *args, bytes(forged))
                if not isinstance(refused, int) or error_of(refused) != 6:
                    fail(name, f"flipped byte gave {refused}")
    engine.close()
    for p in sorted(skipped):
        print(f"{p}: python3-botan not installed, not checked")
    return summary(count, "SRTP packets against the model")


if __name__ == "__main__":
    sys.exit(main())
