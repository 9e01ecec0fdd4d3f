#!/usr/bin/python3
"""RSA both ways against python3-cryptography (OpenSSL), on keys of the engine
and one of cryptography: PKCS #1 v1.5 SHA-1 signatures are equal to
cryptography's for the same key and message and verify both ways; PSS
signatures (the library's PSSR with SHA-256, nothing recovered, 32-byte salt)
verify both ways as RSASSA-PSS;
PKCS #1 v1.5 and OAEP-SHA1 ciphertexts decrypt byte for byte both ways (00 00 41
gives three bytes, 41 one); a tampered OAEP ciphertext gives 152f00d5 and an
empty plaintext; openssl checks the engine's DER keys."""
import os
import random
import sys

from oracle_common import fail, summary
from pk_common import engine_keys, flip, h, run_tool, unhex

try:
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives import serialization as ser
    from cryptography.hazmat.primitives.asymmetric import padding, rsa
except ImportError:
    print("python3-cryptography not installed")
    sys.exit(77)

PKCS15 = padding.PKCS1v15()
OAEP = padding.OAEP(mgf=padding.MGF1(hashes.SHA1()), algorithm=hashes.SHA1(), label=None)


def verifies(pub, sig, msg):
    try:
        pub.verify(sig, msg, PKCS15, hashes.SHA1())
        return True
    except InvalidSignature:
        return False


def main():
    tool = sys.argv[1]
    rng = random.Random(8017)
    checked = 0
    keys = engine_keys(tool, "rsa", ser.load_der_private_key, ser.load_der_public_key)
    checked += len(keys)
    keys.append(rsa.generate_private_key(public_exponent=65537, key_size=2048))

    messages = [b"", b"\x00\x00\x41", b"A"] + [os.urandom(rng.randrange(1, 200)) for _ in range(5)]
    plaintexts = [b"\x00\x00\x41", b"\x41", b"", b"\x00", b"\xab\xcd"] + [os.urandom(rng.randrange(1, 60))
                                                                         for _ in range(5)]
    for k, prv in enumerate(keys):
        pub = prv.public_key()
        der = prv.private_bytes(ser.Encoding.DER, ser.PrivateFormat.PKCS8, ser.NoEncryption())
        commands, checks = [f"key {der.hex()}"], [None]

        def ask(command, check):
            commands.append(command)
            checks.append(check)

        for m in messages:
            def pkcs15_sig(ans, m=m):
                sig = unhex(ans)
                if sig != prv.sign(m, PKCS15, hashes.SHA1()):
                    fail(f"key {k} PKCS15 {m.hex()}", "signature differs from cryptography's")
                if not verifies(pub, sig, m):
                    fail(f"key {k} PKCS15 {m.hex()}", "refused by cryptography")
            ask(f"sign PKCS15 {h(m)}", pkcs15_sig)
            theirs = prv.sign(m, PKCS15, hashes.SHA1())
            ask(f"verify PKCS15 {h(m)} {h(theirs)}", lambda a, m=m: a == "0" or fail(f"key {k} {m.hex()}",
                                                                                      f"their signature: {a}"))
            ask(f"verify PKCS15 {h(m)} {h(flip(theirs, rng))}",
                lambda a: a == "15310144" or fail(f"key {k}", f"flipped signature: {a}"))
        for p in plaintexts:
            for enc, pad in (("PKCS", PKCS15), ("OAEP_SHA", OAEP)):
                def ours(ans, p=p, pad=pad, enc=enc):
                    if prv.decrypt(unhex(ans), pad) != p:
                        fail(f"key {k} {enc} {p.hex()}", "our ciphertext decrypts otherwise in cryptography")
                ask(f"encrypt {enc} {h(p)}", ours)
                ask(f"decrypt {enc} {h(pub.encrypt(p, pad))}",
                    lambda a, p=p, enc=enc: a.lower() == f"0 {h(p)}" or fail(f"key {k} {enc} {p.hex()}",
                                                                     f"their ciphertext gives {a}"))
        bad = flip(pub.encrypt(b"\x00\x00\x41", OAEP), rng)
        ask(f"decrypt OAEP_SHA {h(bad)}", lambda a: a == "152f00d5 -" or fail(f"key {k}", f"tampered OAEP: {a}"))
        # PSS is the library's PSSR with nothing recovered and a salt of the digest's length: standard
        # RSASSA-PSS with SHA-256, MGF1 and a 32-byte salt, both ways.
        pss = padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=32)
        for m in messages:
            def pss_sig(ans, m=m):
                try:
                    pub.verify(unhex(ans), m, pss, hashes.SHA256())
                except InvalidSignature:
                    fail(f"key {k} PSS {m.hex()}", "refused by cryptography")
            ask(f"sign PSS {h(m)}", pss_sig)
            theirs = prv.sign(m, pss, hashes.SHA256())
            ask(f"verify PSS {h(m)} {h(theirs)}", lambda a, m=m: a == "0" or fail(f"key {k} PSS {m.hex()}",
                                                                                   f"their signature: {a}"))
            ask(f"verify PSS {h(m)} {h(flip(theirs, rng))}",
                lambda a: a == "15310158" or fail(f"key {k}", f"flipped PSS signature: {a}"))
        answers = run_tool(tool, "rsa", commands)
        for ans, check in zip(answers, checks):
            if check:
                checked += 1
                check(ans)
    return summary(checked, "RSA operations")


if __name__ == "__main__":
    sys.exit(main())
