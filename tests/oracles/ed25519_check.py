#!/usr/bin/python3
"""Ed25519 both ways against python3-cryptography (OpenSSL): signatures that the
ed25519_oracle (argument 1) makes through qecdsaed verify under cryptography with
the public key read from the tool's X.509 DER text, the tool's PKCS #8 DER text
loads and derives that public key, and qecdsaed::verify accepts cryptography's
signatures. One flipped byte of message or signature is refused by both."""
import os
import random
import subprocess
import sys

from oracle_common import fail, summary

try:
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives import serialization as ser
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
except ImportError:
    print("python3-cryptography not installed")
    sys.exit(77)

COUNT = 200


def unhex(text):
    return b"" if text == "-" else bytes.fromhex(text)


def flip(data, rng):
    i = rng.randrange(len(data))
    return data[:i] + bytes([data[i] ^ (1 << rng.randrange(8))]) + data[i + 1:]


def python_verifies(pub, msg, sig):
    try:
        pub.verify(sig, msg)
        return True
    except InvalidSignature:
        return False


def main():
    tool = sys.argv[1]
    rng = random.Random(8032)
    checked = 0

    out = subprocess.run([tool, "sign", str(COUNT)], capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        print(out.stderr)
        fail("sign", f"exit status {out.returncode}")
        return summary(checked, "signatures")
    lines = out.stdout.split("\n")
    prv = ser.load_der_private_key(bytes.fromhex(lines[0].split()[1]), None)
    pub = ser.load_der_public_key(bytes.fromhex(lines[1].split()[1]))
    raw = lambda k: k.public_bytes(ser.Encoding.Raw, ser.PublicFormat.Raw)
    if raw(prv.public_key()) != raw(pub):
        fail("keys", "the private-key text does not derive the public-key text")
    for n, line in enumerate(l for l in lines[2:] if l):
        msg_hex, sig_hex = line.split()
        msg, sig = unhex(msg_hex), bytes.fromhex(sig_hex)
        checked += 1
        if not python_verifies(pub, msg, sig):
            fail(f"engine signature {n}", "refused by cryptography")
        if prv.sign(msg) != sig:
            fail(f"engine signature {n}", "differs from cryptography's for the same key")
        if msg and python_verifies(pub, flip(msg, rng), sig):
            fail(f"engine signature {n}", "accepted for a flipped message byte")
        if python_verifies(pub, msg, flip(sig, rng)):
            fail(f"engine signature {n}", "accepted with a flipped signature byte")
    if checked != COUNT:
        fail("sign", f"{checked} signatures read, {COUNT} asked")

    key = Ed25519PrivateKey.generate()
    key_hex = raw(key.public_key()).hex()
    cases = []
    for _ in range(COUNT):
        msg = os.urandom(rng.randrange(300))
        sig = key.sign(msg)
        cases.append((msg, sig, True))
        cases.append((msg, flip(sig, rng), False))
        if msg:
            cases.append((flip(msg, rng), sig, False))
    text = "".join(f"{key_hex} {m.hex() or '-'} {s.hex()}\n" for m, s, _ in cases)
    out = subprocess.run([tool, "verify"], input=text, capture_output=True, text=True, timeout=120)
    statuses = out.stdout.split()
    if out.returncode != 0 or len(statuses) != len(cases):
        fail("verify", f"exit status {out.returncode}, {len(statuses)} answers for {len(cases)} cases")
    for n, ((msg, sig, good), status) in enumerate(zip(cases, statuses)):
        checked += 1
        if (int(status, 16) == 0) != good:
            fail(f"cryptography case {n}", f"status {status}, expected {'0' if good else 'an error'}")
    return summary(checked, "signatures")


if __name__ == "__main__":
    sys.exit(main())
