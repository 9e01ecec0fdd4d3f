#!/usr/bin/python3
"""802.11 frames and KDF outputs of qwifi against an independent model of the construction.

Usage: wifi_check.py <wifi_oracle program>

The model writes the MAC header from the record's values (octets as stored,
multi-octet fields most significant octet first), the PN header (PN0, PN1, 0,
key id | ExtIV, PN2..PN5), the nonces (CCM: flags from the first QoS-control
octet and the management bit, Address 2, PN0..PN5; GCM: Address 2, PN0..PN5)
and the AAD with its masks, and protects the body with a 16-octet tag cut to
ICVLEN: AES-CCM and AES-GCM of python3-cryptography, SM4-CCM and SM4-GCM written
out here over python3-cryptography's SM4-ECB (both first checked against AESCCM
and AESGCM over AES-ECB), BIP with python3-cryptography's CMAC and with AESGCM
over an empty text; FCS = zlib.crc32, least significant octet first. For QoS,
four-address, HT-control, plain data and management frames, every protection
row, FCS and SPP capability on and off and several payload sizes, the engine's
frames equal the model's byte for byte, the model opens them, the engine opens
the model's frames and refuses them with one changed octet (7 with FCS, else 6).
The KDF equals an hmac/hashlib model (HMAC over i || label || context || L, i
and L big-endian) for all four hashes, several lengths and key sizes.
"""
import hashlib
import hmac
import sys
import zlib

from oracle_common import ccm_model, ecb_encryptor, fail, helper_rows, summary

try:
    from cryptography.hazmat.primitives import cmac
    from cryptography.hazmat.primitives.ciphers import algorithms
    from cryptography.hazmat.primitives.ciphers.aead import AESCCM, AESGCM
except ImportError as error:  # pragma: no cover
    print("python3-cryptography not available:", error)
    sys.exit(77)

TAG = 16
M48 = (1 << 48) - 1


def xor(a, b):
    return bytes(u ^ v for u, v in zip(a, b))


def ecb(algorithm, key):
    return ecb_encryptor(algorithm, key)


def ccm(block, nonce, data, aad, decrypt=False):
    """CCM with a 16-octet tag: (output, tag)."""
    return ccm_model(block, nonce, data, aad, TAG, decrypt)


def gf_mult(x, y):
    r, z, v = 0xE1 << 120, 0, y
    for i in range(127, -1, -1):
        if x >> i & 1:
            z ^= v
        v = (v >> 1) ^ r if v & 1 else v >> 1
    return z


def gcm(block, nonce, data, aad, decrypt=False):
    """GCM (SP 800-38D) with a 12-octet nonce over a 16-octet block cipher: (output, tag)."""
    h = int.from_bytes(block(bytes(16)), "big")
    j0 = nonce + b"\x00\x00\x00\x01"

    def ctr(i):
        return block(nonce + ((1 + i) & 0xFFFFFFFF).to_bytes(4, "big"))

    out = b"".join(xor(data[i:i + 16], ctr(i // 16 + 1)) for i in range(0, len(data), 16))
    text = data if decrypt else out
    s = 0
    for part in (aad, text):
        padded = part + bytes(-len(part) % 16)
        for i in range(0, len(padded), 16):
            s = gf_mult(s ^ int.from_bytes(padded[i:i + 16], "big"), h)
    s = gf_mult(s ^ (len(aad) * 8 << 64 | len(text) * 8), h)
    return out, xor(s.to_bytes(16, "big"), block(j0))


def management(fc):
    return fc & 0x3000 == 0


def qos_data(fc):
    return fc & 0x3100 == 0x1100


def four_addresses(fc):
    return fc & 0x30C0 == 0x10C0


def ht_control(fc):
    return fc & 0x3101 == 0x1101 or fc & 0x3001 == 0x0001


def mac_header(c):
    fc = c["fc"]
    h = fc.to_bytes(2, "big") + c["id"].to_bytes(2, "big")
    for a in ("a1", "a2", "a3"):
        h += (c[a] & M48).to_bytes(6, "big")
    h += c["seq"].to_bytes(2, "big")
    if four_addresses(fc):
        h += (c["a4"] & M48).to_bytes(6, "big")
    if qos_data(fc):
        h += c["qos"].to_bytes(2, "big")
    if ht_control(fc):
        h += c["htc"].to_bytes(4, "big")
    return h


def header_length(fc):
    return 24 + 6 * four_addresses(fc) + 2 * qos_data(fc) + 4 * ht_control(fc)


def pn_header(pn, keyid):
    p = (pn & M48).to_bytes(6, "little")
    return p[:2] + b"\x00" + bytes([keyid & 3 | 4]) + p[2:]


def nonce(cipher, fc, h, pn):
    tail = h[10:16] + (pn & M48).to_bytes(6, "little")
    if cipher not in ("AES_CCM", "SM4_CCM"):
        return tail
    flags = h[30 if four_addresses(fc) else 24] & 0xF0 if qos_data(fc) else 0
    return bytes([flags + (8 if management(fc) else 0)]) + tail


def aad(cipher, fc, h, spp):
    if cipher == "NULL_CIPHER":
        a = bytearray(h[0:2] + h[4:22])
        a[1] &= 0xE3
        return bytes(a)
    a = bytearray(h[0:2] + h[4:])
    if management(fc):
        a[0] &= 0xF1
        a[1] &= 0xE3
    a[20] &= 0xF0
    a[21] = 0
    if qos_data(fc):
        a[0] &= 0xF1
        a[1] &= 0xE2
        q = 28 if four_addresses(fc) else 22
        a[q] &= 0xF1 if spp else 0xF0
        a[q + 1] = 0
    return bytes(a)


def protect(c, n, a, body, decrypt=False):
    """(body out, 16-octet tag)."""
    cipher, key = c["cipher"], c["key"]
    if cipher == "AES_CCM" and not decrypt:
        sealed = AESCCM(key, tag_length=TAG).encrypt(n, body, a)
        return sealed[:-TAG], sealed[-TAG:]
    if cipher == "AES_GCM" and not decrypt:
        sealed = AESGCM(key).encrypt(n, body, a)
        return sealed[:-TAG], sealed[-TAG:]
    if cipher in ("AES_CCM", "SM4_CCM"):
        return ccm(ecb(algorithms.AES if cipher == "AES_CCM" else algorithms.SM4, key), n, body, a, decrypt)
    if cipher in ("AES_GCM", "SM4_GCM"):
        return gcm(ecb(algorithms.AES if cipher == "AES_GCM" else algorithms.SM4, key), n, body, a, decrypt)
    if c["auth"] == "AES_CMAC":
        m = cmac.CMAC(algorithms.AES(key))
        m.update(a + body)
        return body, m.finalize()
    return body, AESGCM(key).encrypt(n, b"", a + body)


def model_frame(c, payload):
    pn = (c["pn"] + 1) & M48
    h = mac_header(c)
    body, tag = protect(c, nonce(c["cipher"], c["fc"], h, pn), aad(c["cipher"], c["fc"], h, c["spp"]), payload)
    frame = h + pn_header(pn, c["keyid"]) + body + tag[:c["icvlen"]]
    return frame + zlib.crc32(frame).to_bytes(4, "little") if c["fcs"] else frame


def model_open(c, frame):
    """The model's reading of a frame: (error type, payload)."""
    if c["fcs"]:
        if zlib.crc32(frame[:-4]).to_bytes(4, "little") != frame[-4:]:
            return 7, None
        frame = frame[:-4]
    fc = frame[0] << 8 | frame[1]
    hl = header_length(fc)
    h, p = frame[:hl], frame[hl:hl + 8]
    pn = int.from_bytes(p[:2] + p[4:], "little")
    body, icv = frame[hl + 8:len(frame) - c["icvlen"]], frame[len(frame) - c["icvlen"]:]
    plain, tag = protect(c, nonce(c["cipher"], fc, h, pn), aad(c["cipher"], fc, h, c["spp"]), body, True)
    return (0, plain) if tag[:c["icvlen"]] == icv else (6, None)


def kdf(alg, key, label, context, bits):
    h = {"HMAC_SHA1": hashlib.sha1, "HMAC_SHA2_256": hashlib.sha256, "HMAC_SHA2_384": hashlib.sha384,
         "HMAC_SHA2_512": hashlib.sha512}[alg]
    n, out, i = (bits + 7) // 8, b"", 1
    while len(out) < n:
        out += hmac.new(key, i.to_bytes(2, "big") + label + context + (bits & 0xFFFF).to_bytes(2, "big"), h).digest()
        i += 1
    return out[:n]


run = helper_rows


def self_check():
    """The written-out CCM and GCM equal AESCCM and AESGCM over AES-ECB, both ways."""
    key = bytes(range(16))
    for n in (0, 1, 15, 16, 17, 40):
        for a in (b"", bytes(range(10)), bytes(range(30))):
            data = bytes(range(7, 7 + n))
            sealed = AESCCM(key, tag_length=TAG).encrypt(bytes(range(3, 16)), data, a)
            if ccm(ecb(algorithms.AES, key), bytes(range(3, 16)), data, a) != (sealed[:-TAG], sealed[-TAG:]):
                fail("self-check", "CCM model differs from AESCCM (%d octets, %d aad)" % (n, len(a)))
            sealed = AESGCM(key).encrypt(bytes(range(12)), data, a)
            if gcm(ecb(algorithms.AES, key), bytes(range(12)), data, a) != (sealed[:-TAG], sealed[-TAG:]):
                fail("self-check", "GCM model differs from AESGCM (%d octets, %d aad)" % (n, len(a)))
            if gcm(ecb(algorithms.AES, key), bytes(range(12)), sealed[:-TAG], a, True) != (data, sealed[-TAG:]):
                fail("self-check", "GCM model does not open AESGCM (%d octets)" % n)


ROWS = [("AES_CCM", "NULL_AUTH", (16, 24, 32), (8, 16)), ("AES_GCM", "NULL_AUTH", (16, 32), (8, 16)),
        ("SM4_CCM", "NULL_AUTH", (16,), (8, 12)), ("SM4_GCM", "NULL_AUTH", (16,), (8, 16)),
        ("NULL_CIPHER", "AES_CMAC", (16, 32), (8, 16)), ("NULL_CIPHER", "AES_GMAC", (16, 32), (16,))]
# QoS data; QoS with Address 4 and HT control; plain data with ToDS and Order; management; management with HT control.
PROTECTED = (0x1142, 0x11C3, 0x1083, 0x0042, 0x0043, 0x1BC2)
BIP = (0x0000, 0x0001, 0x00D8, 0x0C1C)


def cases():
    out = []
    k = 0
    for cipher, auth, keylens, icvlens in ROWS:
        for fc in (BIP if cipher == "NULL_CIPHER" else PROTECTED):
            for fcs in (1, 0):
                for size in (0, 1, 16, 45):
                    k += 1
                    keylen = keylens[k % len(keylens)]
                    out.append({
                        "cipher": cipher, "auth": auth, "fc": fc, "id": 0x1D00 + k, "a1": 0xA10000000000 + k,
                        "a2": 0xFFFF020304050600 + k, "a3": 0x0A0B0C0D0E00 + k, "seq": 0x5E5E + 17 * k,
                        "a4": 0xA4A4A4A4A400 + k, "qos": (0xB5F1, 0x0F00, 0xFFFF)[k % 3], "htc": 0x48544354 + k,
                        "keyid": k % 4, "icvlen": icvlens[k % len(icvlens)], "fcs": fcs, "spp": k % 2,
                        "key": bytes((i * 29 + k) & 0xFF for i in range(keylen)),
                        "pn": (0x0000FFFFFFFFFFFF - k * 0x10203) & M48,
                        "payload": bytes((i * 11 + k) & 0xFF for i in range(size))})
    return out


def request(op, c, data):
    return "%s %s %s %d %d %d %d %d %d %d %d %d %d %d %d %d %s %d %s" % (
        op, c["cipher"], c["auth"], c["fc"], c["id"], c["a1"], c["a2"], c["a3"], c["seq"], c["a4"], c["qos"],
        c["htc"], c["keyid"], c["icvlen"], c["fcs"], c["spp"], c["key"].hex(), c["pn"], data.hex() if data else "-")


def check_frames(program):
    cs = cases()
    made = run(program, [request("E", c, c["payload"]) for c in cs])
    models = [model_frame(c, c["payload"]) for c in cs]
    forged = []
    for c, model in zip(cs, models):
        # The integrity value's last octet: covered whatever the frame.
        bad = bytearray(model)
        bad[len(bad) - 1 - 4 * c["fcs"]] ^= 0x04
        forged.append(bytes(bad))
    opened = run(program, [request("D", c, m) for c, m in zip(cs, models)] +
                 [request("D", c, f) for c, f in zip(cs, forged)])
    if len(made) != len(cs) or len(opened) != 2 * len(cs):
        fail("helper", "%d and %d answers for %d cases" % (len(made), len(opened), len(cs)))
        return len(cs)
    for i, (c, model) in enumerate(zip(cs, models)):
        what = "%s/%s fc=%04x fcs=%d spp=%d icv=%d %d octets" % (c["cipher"], c["auth"], c["fc"], c["fcs"], c["spp"],
                                                                 c["icvlen"], len(c["payload"]))
        status, frame = made[i]
        if status != 0 or frame != model:
            fail(what, "engine %x %s, model %s" % (status, frame.hex(), model.hex()))
        error, plain = model_open(c, frame)
        if error or plain != c["payload"]:
            fail(what, "the model does not open the engine's frame (error %d)" % error)
        status, plain = opened[i]
        if status != 0 or plain != c["payload"]:
            fail(what, "the engine does not open the model's frame (status %x)" % status)
        status, plain = opened[len(cs) + i]
        expected = 7 if c["fcs"] else 6
        if (status >> 16) & 0xFF != expected or plain or model_open(c, forged[i])[0] != expected:
            fail(what, "a changed octet gives status %x, not error %d" % (status, expected))
    return len(cs)


def check_kdf(program):
    rows = []
    for alg in ("HMAC_SHA1", "HMAC_SHA2_256", "HMAC_SHA2_384", "HMAC_SHA2_512"):
        for keylen in (16, 65, 128, 129):
            for bits in (8, 100, 128, 256, 384, 512, 1000, 70000):
                key = bytes((i * 7 + keylen) & 0xFF for i in range(keylen))
                label, context = b"Quorvex key label", bytes((i * 3 + bits) & 0xFF for i in range(bits % 37 + 1))
                rows.append((alg, key, label, context, bits))
    answers = run(program, ["K %s %s %s %s %d" % (a, k.hex(), l.hex(), c.hex(), b) for a, k, l, c, b in rows])
    if len(answers) != len(rows):
        fail("helper", "%d KDF answers for %d requests" % (len(answers), len(rows)))
        return len(rows)
    for (alg, key, label, context, bits), (status, out) in zip(rows, answers):
        if out != kdf(alg, key, label, context, bits):
            fail("KDF %s key %d bits %d" % (alg, len(key), bits), "engine %s" % out.hex()[:64])
    return len(rows)


def main():
    if len(sys.argv) != 2:
        print("usage: wifi_check.py <wifi_oracle program>")
        return 2
    self_check()
    n = check_frames(sys.argv[1])
    n += check_kdf(sys.argv[1])
    return summary(n, "frames and KDF outputs")


if __name__ == "__main__":
    sys.exit(main())
