#!/usr/bin/python3
"""IKEv2 SK payload protection (RFC 7296 section 3.14) checked against an
independent model on python3-cryptography. Usage: ikev2_sk_check.py <path of
the ikev2_sk_oracle helper>.

For every encryption transform qikencrypt has:
  1. our ENCAP output is opened here: CBC (DES as single-key TripleDES, 3DES, AES,
     Camellia), CTR with the RFC 3686 counter block salt | IV | 00000001, AES-GCM
     and AES/Camellia-CCM with nonce salt | IV and the 32 header bytes as
     additional data (RFC 5282), ChaCha20-Poly1305 likewise (RFC 7634). The
     plaintext must be the payload, the padding our input was left with and the
     pad-length byte, padded to the transform's alignment (one byte 0 in the
     combined modes);
  2. SK payloads made here, with padding of any allowed length, are opened by
     our DECAP, which must give the payload back; with one ICV byte flipped it
     must answer FALSE with an empty output.
Camellia-CCM is RFC 3610 CCM written out here over Camellia-ECB; the same code
is checked against cryptography's AESCCM first.
For every integrity transform, the ICV of random keys and messages is the
truncated HMAC (Python's hmac), AES-XCBC-MAC (RFC 3566, written out over AES-ECB)
or AES-CMAC (cryptography), and DECAP accepts it and refuses it flipped.
Exit status 0 when all agree, 1 on any failure, 77 when cryptography is missing.
"""
import hashlib
import hmac
import random
import subprocess
import sys
import warnings

try:
    from cryptography.exceptions import InvalidTag
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    from cryptography.hazmat.primitives.ciphers.aead import AESCCM, ChaCha20Poly1305
except ImportError:
    print("python3-cryptography not installed: skipped")
    sys.exit(77)

from ikev2_prfplus_check import cmac, xcbc
from oracle_common import fail, summary

warnings.simplefilter("ignore")  # TripleDES is deprecated in newer cryptography; it is what DES needs here


def ecb(algorithm, key, block):
    enc = Cipher(algorithm(key), modes.ECB()).encryptor()
    return enc.update(block) + enc.finalize()


def ccm(algorithm, key, nonce, aad, data, taglen, encrypt):
    """RFC 3610 CCM: (output, tag); the tag is over the plaintext."""
    q = 15 - len(nonce)
    e = lambda b: ecb(algorithm, key, b)
    xor = lambda a, b: bytes(x ^ y for x, y in zip(a, b))
    ctr = lambda i: e(bytes([q - 1]) + nonce + i.to_bytes(q, "big"))
    stream = b"".join(ctr(i + 1) for i in range((len(data) + 15) // 16))
    out = xor(data, stream)
    plain = data if encrypt else out
    b0 = bytes([(64 if aad else 0) | ((taglen - 2) // 2) << 3 | (q - 1)]) + nonce + len(plain).to_bytes(q, "big")
    a = (len(aad).to_bytes(2, "big") + aad) if aad else b""
    blocks = b0 + a + bytes(-len(a) % 16) + plain + bytes(-len(plain) % 16)
    x = bytes(16)
    for i in range(0, len(blocks), 16):
        x = e(xor(x, blocks[i:i + 16]))
    return out, xor(x, ctr(0))[:taglen]


# name: (algorithm, mode, key lengths, IV, alignment, ICV, salt)
DES = algorithms.TripleDES
ENCR = {
    "ENCR_DES_IV64": (DES, "CBC", [8], 8, 8, 0, 0),
    "ENCR_DES": (DES, "CBC", [8], 8, 8, 0, 0),
    "ENCR_3DES": (DES, "CBC", [24], 8, 8, 0, 0),
    "ENCR_DES_IV32": (DES, "CBC", [8], 8, 8, 0, 0),
    "ENCR_AES_CBC": (algorithms.AES, "CBC", [16, 24, 32], 16, 16, 0, 0),
    "ENCR_AES_CTR": (algorithms.AES, "CTR", [16, 24, 32], 8, 4, 0, 4),
    "ENCR_AES_CCM_8": (algorithms.AES, "CCM", [16, 24, 32], 8, 0, 8, 3),
    "ENCR_AES_CCM_12": (algorithms.AES, "CCM", [16, 32], 8, 0, 12, 3),
    "ENCR_AES_CCM_16": (algorithms.AES, "CCM", [16, 32], 8, 0, 16, 3),
    "ENCR_AES_GCM_8": (algorithms.AES, "GCM", [16, 24, 32], 8, 0, 8, 4),
    "ENCR_AES_GCM_12": (algorithms.AES, "GCM", [16, 32], 8, 0, 12, 4),
    "ENCR_AES_GCM_16": (algorithms.AES, "GCM", [16, 32], 8, 0, 16, 4),
    "ENCR_CAMELLIA_CBC": (algorithms.Camellia, "CBC", [16, 24, 32], 16, 16, 0, 0),
    "ENCR_CAMELLIA_CTR": (algorithms.Camellia, "CTR", [16, 32], 8, 4, 0, 4),
    "ENCR_CAMELLIA_CCM_8": (algorithms.Camellia, "CCM", [16, 32], 8, 0, 8, 3),
    "ENCR_CAMELLIA_CCM_12": (algorithms.Camellia, "CCM", [16], 8, 0, 12, 3),
    "ENCR_CAMELLIA_CCM_16": (algorithms.Camellia, "CCM", [16, 32], 8, 0, 16, 3),
    "ENCR_CHACHA20_POLY1305": (None, "CHACHA", [32], 8, 0, 16, 4),
}


def unpadded(alg, mode, key, salt, iv, encrypt):
    """A CBC or CTR (counter block salt | IV | 00000001) context."""
    m = modes.CBC(iv) if mode == "CBC" else modes.CTR(salt + iv + b"\0\0\0\1")
    c = Cipher(alg(key), m)
    return c.encryptor() if encrypt else c.decryptor()


def seal(name, key, salt, iv, aad, plain):
    """Ciphertext followed by the ICV, as RFC 7296/5282/7634 make it."""
    alg, mode, _, _, _, icvlen, _ = ENCR[name]
    if mode in ("CBC", "CTR"):
        enc = unpadded(alg, mode, key, salt, iv, True)
        return enc.update(plain) + enc.finalize()
    if mode == "GCM":
        enc = Cipher(alg(key), modes.GCM(salt + iv)).encryptor()
        enc.authenticate_additional_data(aad)
        ct = enc.update(plain) + enc.finalize()
        return ct + enc.tag[:icvlen]
    if mode == "CHACHA":
        return ChaCha20Poly1305(key).encrypt(salt + iv, plain, aad)
    if alg is algorithms.AES:
        return AESCCM(key, icvlen).encrypt(salt + iv, plain, aad)
    ct, tag = ccm(alg, key, salt + iv, aad, plain, icvlen, True)
    return ct + tag


def open_sk(name, key, salt, iv, aad, sealed):
    """The plaintext, or None when the ICV does not match."""
    alg, mode, _, _, _, icvlen, _ = ENCR[name]
    if mode in ("CBC", "CTR"):
        dec = unpadded(alg, mode, key, salt, iv, False)
        return dec.update(sealed) + dec.finalize()
    ct, tag = sealed[:-icvlen], sealed[-icvlen:]
    try:
        if mode == "GCM":
            dec = Cipher(alg(key), modes.GCM(salt + iv, tag, min_tag_length=icvlen)).decryptor()
            dec.authenticate_additional_data(aad)
            return dec.update(ct) + dec.finalize()
        if mode == "CHACHA":
            return ChaCha20Poly1305(key).decrypt(salt + iv, sealed, aad)
        if alg is algorithms.AES:
            return AESCCM(key, icvlen).decrypt(salt + iv, sealed, aad)
    except InvalidTag:
        return None
    plain, want = ccm(alg, key, salt + iv, aad, ct, icvlen, False)
    return plain if hmac.compare_digest(want, tag) else None


INTEG = {
    "AUTH_HMAC_MD5_96": (lambda k, m: hmac.new(k, m, hashlib.md5).digest(), 16, 12),
    "AUTH_HMAC_SHA1_96": (lambda k, m: hmac.new(k, m, hashlib.sha1).digest(), 20, 12),
    "AUTH_AES_XCBC_96": (xcbc, 16, 12),
    "AUTH_HMAC_MD5_128": (lambda k, m: hmac.new(k, m, hashlib.md5).digest(), 16, 16),
    "AUTH_HMAC_SHA1_160": (lambda k, m: hmac.new(k, m, hashlib.sha1).digest(), 20, 20),
    "AUTH_AES_CMAC_96": (cmac, 16, 12),
    "AUTH_HMAC_SHA2_256_128": (lambda k, m: hmac.new(k, m, hashlib.sha256).digest(), 32, 16),
    "AUTH_HMAC_SHA2_384_192": (lambda k, m: hmac.new(k, m, hashlib.sha384).digest(), 48, 24),
    "AUTH_HMAC_SHA2_512_256": (lambda k, m: hmac.new(k, m, hashlib.sha512).digest(), 64, 32),
}


def h(b):
    return b.hex() or "-"


def unhex(t):
    return b"" if t == "-" else bytes.fromhex(t)


def main():
    if len(sys.argv) != 2:
        print("usage: ikev2_sk_check.py <ikev2_sk_oracle helper>")
        return 2
    rng = random.Random(7296)
    rnd = lambda n: bytes(rng.getrandbits(8) for _ in range(n))

    # The CCM written out here is the CCM of cryptography's AESCCM.
    for taglen in (8, 12, 16):
        key, nonce, aad, plain = rnd(16), rnd(11), rnd(32), rnd(rng.randrange(0, 70))
        ct, tag = ccm(algorithms.AES, key, nonce, aad, plain, taglen, True)
        if ct + tag != AESCCM(key, taglen).encrypt(nonce, plain, aad):
            fail("CCM model", f"differs from AESCCM with a {taglen}-byte tag")

    # Requests, each with what checks its answer.
    requests, checks = [], []
    for name, (alg, mode, keylens, ivlen, align, icvlen, saltlen) in ENCR.items():
        combined = icvlen != 0
        for keylen in keylens:
            for n in (0, 1, 3, 7, 8, 15, 16, 17, 31, 32, 47, 100, 257):
                key, salt = rnd(keylen), rnd(saltlen)
                aad = rnd(32) if combined else b""
                payload = rnd(n)
                tag = f"{name} key {keylen} payload {n}"

                # 1. Our ENCAP, opened here.
                def check_encap(line, name=name, key=key, salt=salt, aad=aad, payload=payload, tag=tag,
                                ivlen=ivlen, align=align):
                    if line == "FALSE":
                        return fail(tag, "ENCAP refused")
                    iv, out, left = (unhex(t) for t in line.split())
                    pad = align - 1 - len(payload) % align if align else 0
                    if len(iv) != ivlen:
                        fail(tag, f"IV of {len(iv)} bytes")
                    if len(left) != len(payload) + pad + 1 or left[:len(payload)] != payload or left[-1] != pad:
                        return fail(tag, "input not left as payload, padding and pad length")
                    plain = open_sk(name, key, salt, iv, aad, out)
                    if plain is None:
                        return fail(tag, "our ICV refused by the model")
                    if plain != left:
                        fail(tag, "model decrypts something other than the padded payload")
                requests.append(f"E {name} {h(key)} {h(salt)} {h(aad + payload)}")
                checks.append(check_encap)

                # 2. SK payloads made here, with padding of any allowed length, opened by our DECAP.
                if align:
                    pad = align - 1 - n % align + align * rng.randrange(0, (256 - align) // align)
                else:
                    pad = rng.choice([0, 1, 5, 255])
                iv = rnd(ivlen)
                sealed = seal(name, key, salt, iv, aad, payload + rnd(pad) + bytes([pad]))
                requests.append(f"D {name} {h(key)} {h(salt)} {h(iv)} {h(aad + sealed)}")
                checks.append(lambda line, payload=payload, tag=tag: line == f"TRUE {h(payload)}"
                              or fail(tag, f"our DECAP of the model's payload gave {line[:60]}"))
                if combined:
                    spot = len(sealed) - 1 - rng.randrange(icvlen)
                    flipped = sealed[:spot] + bytes([sealed[spot] ^ 0x01]) + sealed[spot + 1:]
                    requests.append(f"D {name} {h(key)} {h(salt)} {h(iv)} {h(aad + flipped)}")
                    checks.append(lambda line, tag=tag: line == "FALSE -"
                                  or fail(tag, f"a flipped ICV byte gave {line[:60]}"))

    for name, (mac, keylen, icvlen) in INTEG.items():
        for n in (0, 1, 16, 28, 64, 65, 200):
            key, msg = rnd(keylen), rnd(n)
            icv = mac(key, msg)[:icvlen]
            tag = f"{name} message {n}"
            requests.append(f"IE {name} {h(key)} {h(msg)}")
            checks.append(lambda line, icv=icv, tag=tag: line == h(icv) or fail(tag, f"ICV {line}, want {h(icv)}"))
            requests.append(f"ID {name} {h(key)} {h(msg + icv)}")
            checks.append(lambda line, msg=msg, tag=tag: line == f"TRUE {h(msg)}"
                          or fail(tag, f"DECAP of the model's ICV gave {line[:60]}"))
            bad = icv[:-1] + bytes([icv[-1] ^ 0x80])
            requests.append(f"ID {name} {h(key)} {h(msg + bad)}")
            checks.append(lambda line, tag=tag: line.startswith("FALSE") or fail(tag, "a flipped ICV accepted"))

    run = subprocess.run([sys.argv[1]], input="\n".join(requests) + "\n", capture_output=True, text=True,
                         timeout=240)
    if run.returncode != 0:
        print(run.stderr)
        fail("helper", f"exit status {run.returncode}")
    answers = run.stdout.split("\n")
    if len(answers) < len(requests):
        fail("helper", f"{len(answers)} answers to {len(requests)} requests")
    for check, line in zip(checks, answers):
        check(line)
    return summary(len(requests), "requests")


if __name__ == "__main__":
    sys.exit(main())
