#!/usr/bin/python3
"""Checks XMSS signatures made by qxmss (the xmss_oracle tool, argument 1) with an independent
verifier of this system's XMSS variant (xmss_verify.py beside this file): every signature verifies
under its public key, the indexes advance from 0, flipped bytes (index, r, a chain value, the path,
the message) are refused; WOTS+ chains, r and M' on chosen inputs agree with the model."""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xmss_verify as xv  # noqa: E402

run = subprocess.run([sys.argv[1]], capture_output=True, text=True, timeout=900)
if run.returncode != 0:
    print(run.stderr[-2000:])
    sys.exit(f"helper failed with status {run.returncode}")

NUM = {"XMSS_SHA2_10_256": 1, "XMSS_SHA2_16_256": 2, "XMSS_SHA2_20_256": 3, "XMSS_SHA2_10_512": 4,
       "XMSS_SHA2_16_512": 5, "XMSS_SHA2_20_512": 6, "XMSS_SHAKE_10_512": 10, "XMSS_SHAKE_16_512": 11,
       "XMSS_SHAKE_20_512": 12, "XMSS_SHAKE_10_256": 16, "XMSS_SHAKE_16_256": 17, "XMSS_SHAKE_20_256": 18}
unhex = lambda t: b"" if t == "-" else bytes.fromhex(t)
failures, counts, last = [], {}, {}
for line in run.stdout.splitlines():
    kind, name, *rest = line.split()
    n, H = xv.params(NUM[name])
    counts[kind] = counts.get(kind, 0) + 1
    if kind == "SIG":
        h, pub, msg, sig = int(rest[0]), unhex(rest[1]), unhex(rest[2]), unhex(rest[3])
        if len(sig) != xv.sig_len(n, h):
            failures.append(f"{name}: signature of {len(sig)} bytes")
            continue
        if not xv.verify(pub, h, sig, msg):
            failures.append(f"{name}: valid signature refused")
        idx = struct.unpack(">I", sig[:4])[0]
        if idx != last.get(pub, -1) + 1 and idx != (1 << h) - 1:
            failures.append(f"{name}: index {idx} after {last.get(pub)}")
        last[pub] = idx
        for at in (3, 4 + n // 2, 4 + n + 5 * n + 1, len(sig) - h * n + 2, len(sig) - 1):
            bad = bytearray(sig)
            bad[at] ^= 0x01
            if xv.verify(pub, h, bytes(bad), msg):
                failures.append(f"{name}: flipped byte {at} accepted")
        if xv.verify(pub, h, sig, msg + b"\x00"):
            failures.append(f"{name}: longer message accepted")
    elif kind == "CHAIN":
        start, steps, leaf, chain_addr = map(int, rest[:4])
        x, seed, out = map(unhex, rest[4:7])
        if xv.chain(H, n, x, start, steps, seed, 0, 0, leaf, chain_addr) != out:
            failures.append(f"{name}: chain from {start} differs")
    elif kind == "R":
        prf, idx, r = unhex(rest[0]), int(rest[1]), unhex(rest[2])
        if xv.prf_r(H, n, prf, idx) != r:
            failures.append(f"{name}: r differs")
    elif kind == "MP":
        r, root, idx, msg, mp = unhex(rest[0]), unhex(rest[1]), int(rest[2]), unhex(rest[3]), unhex(rest[4])
        if xv.message_digest(H, n, r, root, idx, msg) != mp:
            failures.append(f"{name}: M' differs")

if counts.get("SIG", 0) != 2 * 4 + 10 * 3 or counts.get("CHAIN", 0) != 36 or counts.get("R") != 12:
    failures.append(f"unexpected line counts {counts}")
for f in failures:
    print("FAIL", f)
print(f"{counts} XMSS lines checked, {len(failures)} failures")
sys.exit(1 if failures else 0)
