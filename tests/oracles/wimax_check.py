#!/usr/bin/python3
"""WiMAX MAC PDUs of qwimax against an independent model of the construction.

Usage: wimax_check.py <wimax_oracle program>

The model builds the 6-byte generic MAC header, the little-endian PN, the CCM
nonce (header bytes 0..4, four zero bytes, the PN bytes) and additional data
(header and PN, and the payload when EC is clear), an 8-byte CCM tag and the
CRC-32 of zlib. AES-CCM is python3-cryptography's AESCCM(tag_length=8); SM4-CCM
is CCM written out here over python3-cryptography's SM4-ECB, the same CCM first
checked against AESCCM over AES-ECB. For AES and SM4, EC set and clear, CI set
and clear and several payload sizes, the engine's PDUs equal the model's byte
for byte, the model opens them, the engine opens the model's PDUs, and a PDU
with one changed byte is refused (error 7 with CI, else 6).
"""
import sys
import zlib

from oracle_common import ccm_model, ecb_encryptor, fail, helper_rows, summary

try:
    from cryptography.exceptions import InvalidTag
    from cryptography.hazmat.primitives.ciphers import algorithms
    from cryptography.hazmat.primitives.ciphers.aead import AESCCM
except ImportError as error:  # pragma: no cover
    print("python3-cryptography not available:", error)
    sys.exit(77)

TAG = 8


def ecb(algorithm, key):
    return ecb_encryptor(algorithm, key)


def ccm(block, nonce, data, aad, decrypt=False):
    """CCM with an 8-byte tag: (output, tag)."""
    return ccm_model(block, nonce, data, aad, TAG, decrypt)


def seal(cipher, key, nonce, data, aad):
    if cipher == "AES_CCM":
        sealed = AESCCM(key, tag_length=TAG).encrypt(nonce, data, aad)
        return sealed[:-TAG], sealed[-TAG:]
    return ccm(ecb(algorithms.SM4, key), nonce, data, aad)


def open_(cipher, key, nonce, data, tag, aad):
    """The plaintext, or None for a tag that does not verify."""
    if cipher == "AES_CCM":
        try:
            return AESCCM(key, tag_length=TAG).decrypt(nonce, data + tag, aad)
        except InvalidTag:
            return None
    plain, expected = ccm(ecb(algorithms.SM4, key), nonce, data, aad, decrypt=True)
    return plain if expected == tag else None


def header(ec, ci, typ, eks, cid):
    return bytes([(0x40 if ec else 0) | typ & 0x3F, (0x40 if ci else 0) | (eks & 3) << 4, 0,
                  cid >> 8, cid & 0xFF, 0])


def model_pdu(cipher, ec, ci, typ, eks, cid, key, pn, payload):
    hdr, pnb = header(ec, ci, typ, eks, cid), pn.to_bytes(4, "little")
    nonce = hdr[:5] + bytes(4) + pnb
    if ec:
        body, tag = seal(cipher, key, nonce, payload, hdr + pnb)
    else:
        body, (_, tag) = payload, seal(cipher, key, nonce, b"", hdr + pnb + payload)
    pdu = hdr + pnb + body + tag
    return pdu + zlib.crc32(pdu).to_bytes(4, "little") if ci else pdu


def model_open(cipher, key, pdu):
    """The model's reading of a PDU: (error type, payload)."""
    ci = pdu[1] & 0x40
    if ci:
        if zlib.crc32(pdu[:-4]).to_bytes(4, "little") != pdu[-4:]:
            return 7, None
        pdu = pdu[:-4]
    hdr, pnb, body, tag = pdu[:6], pdu[6:10], pdu[10:-TAG], pdu[-TAG:]
    nonce = hdr[:5] + bytes(4) + pnb
    if hdr[0] & 0x40:
        plain = open_(cipher, key, nonce, body, tag, hdr + pnb)
    else:
        plain = body if open_(cipher, key, nonce, b"", tag, hdr + pnb + body) is not None else None
    return (0, plain) if plain is not None else (6, None)


run = helper_rows


def self_check():
    """The written-out CCM equals AESCCM over AES-ECB."""
    key = bytes(range(16))
    for n in (0, 1, 15, 16, 17, 40):
        for aad in (b"", bytes(range(10)), bytes(range(30))):
            nonce, data = bytes(range(3, 16)), bytes(range(7, 7 + n))
            sealed = AESCCM(key, tag_length=TAG).encrypt(nonce, data, aad)
            if ccm(ecb(algorithms.AES, key), nonce, data, aad) != (sealed[:-TAG], sealed[-TAG:]):
                fail("self-check", "CCM model differs from AESCCM (%d bytes, %d aad)" % (n, len(aad)))


def main():
    if len(sys.argv) != 2:
        print("usage: wimax_check.py <wimax_oracle program>")
        return 2
    self_check()
    program = sys.argv[1]
    cases = []
    for cipher in ("AES_CCM", "SM4_CCM"):
        for ec in (1, 0):
            for ci in (1, 0):
                for size in (0, 1, 16, 33, 200):
                    key = bytes((i * 37 + size + ec) & 0xFF for i in range(16))
                    payload = bytes((i * 11 + 5) & 0xFF for i in range(size))
                    pn = 0x80000001 + size * 0x01020304 & 0xFFFFFFFE
                    cases.append((cipher, ec, ci, 0x2A - size % 3, size % 4, 0x1234 + size, key, pn, payload))

    def request(op, c, data):
        cipher, ec, ci, typ, eks, cid, key, pn, _ = c
        return "%s %s %d %d %d %d %d %s %d %s" % (op, cipher, ec, ci, typ, eks, cid, key.hex(), pn,
                                                  data.hex() if data else "-")

    made = run(program, [request("E", c, c[8]) for c in cases])
    models = [model_pdu(*c) for c in cases]
    opens, forged = [], []
    for c, model in zip(cases, models):
        opens.append(request("D", c, model))
        bad = bytearray(model)
        bad[len(bad) // 2] ^= 0x04
        forged.append(request("D", c, bytes(bad)))
    opened = run(program, opens + forged)
    if len(made) != len(cases) or len(opened) != 2 * len(cases):
        fail("helper", "%d and %d answers for %d cases" % (len(made), len(opened), len(cases)))
        return summary(len(cases), "PDUs")
    for i, (c, model) in enumerate(zip(cases, models)):
        what = "%s ec=%d ci=%d %d bytes" % (c[0], c[1], c[2], len(c[8]))
        status, pdu = made[i]
        if status != 0 or pdu != model:
            fail(what, "engine %x %s, model %s" % (status, pdu.hex(), model.hex()))
        error, plain = model_open(c[0], c[6], pdu)
        if error or plain != c[8]:
            fail(what, "the model does not open the engine's PDU (error %d)" % error)
        status, plain = opened[i]
        if status != 0 or plain != c[8]:
            fail(what, "the engine does not open the model's PDU (status %x)" % status)
        status, plain = opened[len(cases) + i]
        expected = 7 if c[2] else 6
        if (status >> 16) & 0xFF != expected or plain or model_open(c[0], c[6], bytes.fromhex(
                forged[i].split()[-1]))[0] != expected:
            fail(what, "a changed byte gives status %x, not error %d" % (status, expected))
    return summary(len(cases), "PDUs")


if __name__ == "__main__":
    sys.exit(main())
