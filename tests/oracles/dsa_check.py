#!/usr/bin/python3
"""DSA (SHA-1) both ways against python3-cryptography (OpenSSL) for 1024-,
2048- and 3072-bit keys: the engine's r||s signatures, DER-wrapped, verify in
cryptography; cryptography's signatures, unwrapped to r||s, verify in the
engine; a flipped bit gives 163100fc and the next good verification 0;
openssl checks the DER keys the engine generates."""
import os
import random
import sys

from oracle_common import fail, summary
from pk_common import engine_keys, flip, h, run_tool, unhex

try:
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives import serialization as ser
    from cryptography.hazmat.primitives.asymmetric import dsa
    from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature, encode_dss_signature
except ImportError:
    print("python3-cryptography not installed")
    sys.exit(77)


def main():
    tool = sys.argv[1]
    rng = random.Random(1863)
    checked = 0
    keys = engine_keys(tool, "dsa", ser.load_der_private_key, ser.load_der_public_key)
    checked += len(keys)
    keys += [dsa.generate_private_key(key_size=bits) for bits in (1024, 2048, 3072)]

    for k, prv in enumerate(keys):
        pub = prv.public_key()
        qlen = (prv.parameters().parameter_numbers().q.bit_length() + 7) // 8
        der = prv.private_bytes(ser.Encoding.DER, ser.PrivateFormat.PKCS8, ser.NoEncryption())
        messages = [b"", b"A"] + [os.urandom(rng.randrange(1, 300)) for _ in range(6)]
        commands = [f"key {der.hex()}"]
        expected = [None]
        for m in messages:
            commands.append(f"sign - {h(m)}")
            expected.append(("ours", m))
            r, s = decode_dss_signature(prv.sign(m, hashes.SHA1()))
            theirs = r.to_bytes(qlen, "big") + s.to_bytes(qlen, "big")
            for sig, status in ((theirs, "0"), (flip(theirs, rng), "163100fc"), (theirs, "0")):
                commands.append(f"verify - {h(m)} {h(sig)}")
                expected.append(status)
            if m:
                commands.append(f"verify - {h(flip(m, rng))} {h(theirs)}")
                expected.append("163100fc")
        for ans, want in zip(run_tool(tool, "dsa", commands), expected):
            if want is None:
                continue
            checked += 1
            if isinstance(want, tuple):
                sig = unhex(ans)
                if len(sig) != 2 * qlen:
                    fail(f"key {k} {want[1].hex()}", f"signature of {len(sig)} bytes, {2 * qlen} expected")
                    continue
                wrapped = encode_dss_signature(int.from_bytes(sig[:qlen], "big"), int.from_bytes(sig[qlen:], "big"))
                try:
                    pub.verify(wrapped, want[1], hashes.SHA1())
                except InvalidSignature:
                    fail(f"key {k} {want[1].hex()}", "our signature refused by cryptography")
            elif ans != want:
                fail(f"key {k}", f"status {ans}, {want} expected")
    return summary(checked, "DSA operations")


if __name__ == "__main__":
    sys.exit(main())
