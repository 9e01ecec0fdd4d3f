#!/usr/bin/python3
"""MACsec frames of qmacsec against scapy's MACsecSA (scapy.contrib.macsec).

Usage: macsec_check.py <macsec_oracle program>

For GCM-AES-128/256 and the XPN suites, SecTAGs with and without SCI, with ES
or SCB set, confidentiality and integrity only, and several frame lengths:
scapy decrypts and verifies every frame the engine makes, back to the
Ethernet frame it came from; and every frame scapy makes (ES and SCB set by
hand: scapy's encap never sets them) decapsulates in qmacsec to its user data
with status 0. A frame with a changed byte is refused by both.
"""
import subprocess
import sys

try:
    from cryptography.exceptions import InvalidTag
    from scapy.compat import raw
    from scapy.contrib.macsec import MACsec, MACsecSA
    from scapy.layers.l2 import Ether
except ImportError as error:  # pragma: no cover
    print("scapy not available:", error)
    sys.exit(77)

MODES = {"AES_GCM_128": (16, False), "AES_GCM_256": (32, False), "AES_GCM_XPN_128": (16, True),
         "AES_GCM_XPN_256": (32, True)}
TCIANS = [0x0C, 0x2C, 0x2D, 0x4E, 0x1F, 0x00, 0x20, 0x43]
SIZES = [2, 30, 46, 300]
PN, XPN, SSCI = 0x76D457ED, 0xB0DF459C, 0x7A30C118
SALT = bytes.fromhex("e630e81a48de86a21c66fa6d")
SCI = 0xF0761E8DCD3D0001

failures = []


def plain_frame(size):
    body = bytes((7 * i + 3) & 0xFF for i in range(size))
    return bytes.fromhex("e20106d7cd0df0761e8dcd3d0800") + body


def main():
    program = sys.argv[1]
    cases, requests = [], []
    for mode, (keylen, xpn) in MODES.items():
        key = bytes((i * 29 + keylen) & 0xFF for i in range(keylen))
        for tci in TCIANS:
            for size in SIZES:
                frame = plain_frame(size)
                cases.append((mode, key, xpn, tci, frame))
                requests.append("E %s %d 16 %s %d %d %s %d %d %s" % (
                    mode, tci, key.hex(), SCI, SSCI if xpn else 0, SALT.hex() if xpn else "-", PN,
                    XPN if xpn else 0, frame.hex()))
    engine_frames = run(program, requests)

    # Frames of the engine opened by scapy; frames of scapy for the engine.
    back, expected = [], []
    for (mode, key, xpn, tci, frame), (status, made) in zip(cases, engine_frames):
        what = "%s tci=%#x %d bytes" % (mode, tci, len(frame))
        if status != 0 or made is None:
            failures.append("%s: engine status %#x" % (what, status))
            continue
        encrypt, sc = bool(tci & 0x08) and bool(tci & 0x04), bool(tci & 0x20)
        sa = MACsecSA(sci=SCI, an=tci & 3, pn=(XPN << 32 | PN) if xpn else PN, key=key, icvlen=16,
                      encrypt=encrypt, send_sci=sc, xpn_en=xpn, ssci=SSCI if xpn else None,
                      salt=SALT if xpn else None)
        try:
            opened = sa.decap(sa.decrypt(Ether(made)))
            if raw(opened) != frame:
                failures.append("%s: scapy opens the engine's frame to other bytes" % what)
        except InvalidTag:
            failures.append("%s: scapy refuses the engine's ICV" % what)
        forged = bytearray(made)
        forged[-1] ^= 0x10
        try:
            sa.decrypt(Ether(bytes(forged)))
            failures.append("%s: scapy takes a forged frame" % what)
        except InvalidTag:
            pass
        # scapy's own frame: encap sets SC, E, C and AN; ES and SCB by hand.
        tagged = sa.encap(Ether(frame))
        tagged[MACsec].ES = (tci >> 6) & 1
        tagged[MACsec].SCB = (tci >> 4) & 1
        tagged[MACsec].Ver = (tci >> 7) & 1
        if not encrypt:
            tagged[MACsec].C = 0
        theirs = raw(sa.encrypt(tagged))
        if theirs[14] != tci:
            failures.append("%s: scapy's TCI/AN %#x" % (what, theirs[14]))
        for received, want in ((theirs, frame[12:]), (theirs[:-1] + bytes([theirs[-1] ^ 1]), None)):
            back.append("D %s %d 16 %s %d %d %s %d %d %s" % (
                mode, tci, key.hex(), SCI, SSCI if xpn else 0, SALT.hex() if xpn else "-", PN,
                XPN if xpn else 0, received.hex()))
            expected.append((what, want))
    for (what, want), (status, out) in zip(expected, run(program, back)):
        if want is None:
            if status >> 16 & 0xFF != 6 or out is not None:
                failures.append("%s: a forged scapy frame gave status %#x" % (what, status))
        elif status != 0 or out != want:
            failures.append("%s: scapy's frame decapsulates to status %#x, %s" % (what, status, out and out.hex()))

    for f in failures:
        print("FAIL", f)
    print("%d engine frames, %d scapy frames, %d failures" % (len(cases), len(back), len(failures)))
    return 1 if failures or not cases else 0


def run(program, requests):
    out = subprocess.run([program], input="\n".join(requests) + "\n", capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        print(out.stderr)
        failures.append("helper exit status %d" % out.returncode)
    answers = []
    for line in out.stdout.splitlines():
        status, data = line.split()
        answers.append((int(status, 16), None if data == "-" else bytes.fromhex(data)))
    if len(answers) != len(requests):
        failures.append("%d answers to %d requests" % (len(answers), len(requests)))
    return answers


if __name__ == "__main__":
    sys.exit(main())
