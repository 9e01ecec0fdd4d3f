"""qsrtp against libsrtp (python3-pylibsrtp) on the GCM profiles. libsrtp takes
master keys and runs the RFC 3711 key derivation; the engine takes session keys.
The derivation is done here (AES counter mode, checked first against RFC 3711
B.3 and libsrtp's own AES_CM_128_HMAC_SHA1_80 reference packet; the GCM
profiles' 12-byte master salt as in RFC 7714), the engine protects under the
session keys and libsrtp unprotects with the master key, libsrtp protects and
the engine decapsulates, and a flipped byte is refused by both; padded packets
both ways, and libsrtp's packets across the sequence-number wrap placed by a
receiver without a window."""
import os
import random
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from oracle_common import fail, summary
from srtp_common import Engine, error_of, rtp_header

try:
    import pylibsrtp
except ImportError:
    print("python3-pylibsrtp not installed: skipped")
    sys.exit(77)

VECTORS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vectors", "srtp-rfc3711.txt")


def blocks(path):
    out, block = [], {}
    for line in open(path):
        line = line.strip()
        if not line:
            if block:
                out.append(block)
            block = {}
        elif not line.startswith("#"):
            k, _, v = line.partition("=")
            block[k.strip()] = v.strip()
    if block:
        out.append(block)
    return out


def kdf(master_key, master_salt, label, length):
    """RFC 3711 4.3.1 with key derivation rate 0: AES counter mode under the
    master key from (master salt, right-padded to 14 bytes, XOR label at byte 7) || 0000."""
    x = bytearray(master_salt.ljust(14, b"\0") + b"\0\0")
    x[7] ^= label
    e = Cipher(algorithms.AES(master_key), modes.CTR(bytes(x))).encryptor()
    return e.update(b"\0" * length)


def session(profile, master, outbound=False):
    kind = pylibsrtp.Policy.SSRC_ANY_OUTBOUND if outbound else pylibsrtp.Policy.SSRC_ANY_INBOUND
    policy = pylibsrtp.Policy(key=master, ssrc_type=kind, srtp_profile=profile)
    return pylibsrtp.Session(policy)


def main():
    count = 0
    for b in blocks(VECTORS):
        if "master_key" not in b:
            continue
        mk, ms = bytes.fromhex(b["master_key"]), bytes.fromhex(b["master_salt"])
        if "cipher_key" in b:
            count += 1
            if kdf(mk, ms, 0, 16) != bytes.fromhex(b["cipher_key"]) or kdf(mk, ms, 2, 14) != bytes.fromhex(
                    b["cipher_salt"]) or kdf(mk, ms, 1, 94) != bytes.fromhex(b["auth_key_94B"]):
                fail("RFC 3711 B.3", "key derivation differs")
        if "srtp_packet" in b:
            count += 1
            rx = session(pylibsrtp.Policy.SRTP_PROFILE_AES128_CM_SHA1_80, mk + ms)
            if rx.unprotect(bytes.fromhex(b["srtp_packet"])) != bytes.fromhex(b["rtp_packet"]):
                fail("libsrtp reference packet", "not unprotected to its RTP packet")
    if summary(count, "key derivation checks") != 0:
        return 1

    engine = Engine()
    rng = random.Random(7714)
    for profile, name, keylen in ((pylibsrtp.Policy.SRTP_PROFILE_AEAD_AES_128_GCM, "AEAD_AES_128_GCM", 16),
                                  (pylibsrtp.Policy.SRTP_PROFILE_AEAD_AES_256_GCM, "AEAD_AES_256_GCM", 32)):
        for case in range(8):
            mk, ms = rng.randbytes(keylen), rng.randbytes(12)
            key, salt = kdf(mk, ms, 0, keylen), kdf(mk, ms, 2, 12)
            ssrc, seq = rng.randrange(1 << 32), rng.randrange(1, 0x8000)
            csrc = rng.randbytes(4 * (case % 3))
            ext = b"" if case % 2 == 0 else b"\xBE\xDE\x00\x01" + rng.randbytes(4)
            payload = rng.randbytes(rng.choice([0, 1, 16, 17, 160]))
            args = (name, seq, 0, ssrc, key, b"", salt, b"", ext, csrc)
            label = f"{name} case {case}"
            count += 1
            # The engine protects, libsrtp unprotects.
            packet = engine.run("encap", *args, payload)
            if isinstance(packet, int):
                fail(label, f"engine status {packet:x}")
                continue
            rtp = rtp_header(seq, ssrc, csrc, ext) + payload
            try:
                if session(profile, mk + ms).unprotect(packet) != rtp:
                    fail(label, "libsrtp unprotected other bytes")
            except pylibsrtp.Error as e:
                fail(label, f"libsrtp refused the engine's packet: {e}")
            forged = bytearray(packet)
            forged[-1] ^= 0x01
            try:
                session(profile, mk + ms).unprotect(bytes(forged))
                fail(label, "libsrtp took a flipped byte")
            except pylibsrtp.Error:
                pass
            # libsrtp protects, the engine decapsulates.
            theirs = session(profile, mk + ms, True).protect(rtp)
            if engine.run("decap", *args, theirs) != payload:
                fail(label, "the engine did not decapsulate libsrtp's packet")
            forged = bytearray(theirs)
            forged[len(theirs) // 2 + 6] ^= 0x40
            refused = engine.run("decap", *args, bytes(forged))
            if not isinstance(refused, int) or error_of(refused) != 6:
                fail(label, f"flipped byte gave {refused}")
            # Padding travels inside the protected payload, the P flag in the
            # header: libsrtp leaves both to the RTP packet it returns.
            blksize = (16, 0, 7)[case % 3]
            n = len(payload) % max(blksize, 1)
            n = max(blksize, 1) - n if n else max(blksize, 1)
            padded = rtp_header(seq, ssrc, csrc, ext, padded=True) + payload + bytes(n - 1) + bytes([n])
            count += 1
            packet = engine.run("encap", *args, payload, pad=blksize)
            try:
                if isinstance(packet, int) or session(profile, mk + ms).unprotect(packet) != padded:
                    fail(label, f"padded to {blksize}: libsrtp unprotected other bytes")
            except pylibsrtp.Error as e:
                fail(label, f"padded to {blksize}: libsrtp refused the engine's packet: {e}")
            if engine.run("decap", *args, session(profile, mk + ms, True).protect(padded)) != payload:
                fail(label, f"padded to {blksize}: the engine did not strip libsrtp's padding")

        # Across the wrap of the sequence number: libsrtp's sender moves to ROC 1,
        # the engine's receiver without a window places every packet, in order
        # and late, from the last number it verified.
        mk, ms = rng.randbytes(keylen), rng.randbytes(12)
        key, salt = kdf(mk, ms, 0, keylen), kdf(mk, ms, 2, 12)
        ssrc = rng.randrange(1 << 32)
        sender = session(profile, mk + ms, True)
        sent = []
        for i in range(10):
            seq, roc = (65530 + i) % 65536, (65530 + i) // 65536
            payload = rng.randbytes(20)
            sent.append((seq, roc, payload, sender.protect(rtp_header(seq, ssrc) + payload)))
        last, last_roc = 65529, 0
        for seq, roc, payload, packet in sent:
            count += 1
            args = (name, seq, last_roc, ssrc, key, b"", salt, b"", b"", b"")
            if engine.run("decap", *args, packet, last=last) != payload:
                fail(f"{name} across the wrap", f"SEQ {seq} after {last} under ROC {last_roc} not placed")
            last, last_roc = seq, roc
        count += 1
        seq, roc, payload, packet = sent[4]
        if engine.run("decap", name, seq, last_roc, ssrc, key, b"", salt, b"", b"", b"", packet, last=last) != payload:
            fail(f"{name} across the wrap", f"late SEQ {seq} after {last} under ROC {last_roc} not placed")
    engine.close()
    return summary(count, "SRTP checks against libsrtp")


sys.exit(main())
