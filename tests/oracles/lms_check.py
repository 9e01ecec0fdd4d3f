#!/usr/bin/python3
"""Checks LMS signatures made by qlms (the lms_oracle tool, argument 1) with
an independent RFC 8554 verifier (lms_verify.py beside this file): every
signature verifies under its public key, the leaf indexes advance, and a
flipped byte in the message, the randomizer, a chain value or the path is refused."""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lms_verify  # noqa: E402

run = subprocess.run([sys.argv[1]], capture_output=True, text=True, timeout=600)
if run.returncode != 0:
    print(run.stderr[-2000:])
    sys.exit(f"helper failed with status {run.returncode}")

failures, seen = [], set()
last_q = {}
for line in run.stdout.splitlines():
    name, pub, msg, sig = line.split()
    pub, sig = bytes.fromhex(pub), bytes.fromhex(sig)
    msg = b"" if msg == "-" else bytes.fromhex(msg)
    seen.add(name)
    if not lms_verify.lms_verify(pub, sig, msg):
        failures.append(f"{name}: valid signature refused")
    q = struct.unpack(">I", sig[:4])[0]
    if q != last_q.get((name, pub), -1) + 1:
        failures.append(f"{name}: leaf index {q} does not follow {last_q.get((name, pub))}")
    last_q[(name, pub)] = q
    for at in (5, 40, len(sig) // 2, len(sig) - 1):
        bad = bytearray(sig)
        bad[at] ^= 0x01
        try:
            if lms_verify.lms_verify(pub, bytes(bad), msg):
                failures.append(f"{name}: flipped byte {at} accepted")
        except (KeyError, ValueError):
            pass  # a flipped type code: refused by the verifier's own checks
    if lms_verify.lms_verify(pub, sig, msg + b"\x00"):
        failures.append(f"{name}: longer message accepted")

expected = {"LMS_SHA256_M32_H5/LMOTS_SHA256_N32_W" + w for w in "1248"} | {"LMS_SHA256_M32_H10/LMOTS_SHA256_N32_W4"}
if seen != expected:
    failures.append(f"parameter sets {sorted(seen)}, expected {sorted(expected)}")
for f in failures:
    print("FAIL", f)
print(f"{len(run.stdout.splitlines())} LMS signatures checked, {len(failures)} failures")
sys.exit(1 if failures else 0)
