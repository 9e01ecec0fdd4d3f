#!/usr/bin/python3
"""Generated WiMAX test vectors proven by an independent model of the PDU.

Usage: genvec_wimax_check.py <genvec_oracle program> <generator input .zqx>

The program writes the generated file of the input twice with one seed; the
two files must be byte-identical. Then, for every WiMAX stream of the file,
the model of wimax_check.py (python3-cryptography's AESCCM with an 8-byte tag,
CCM written out over SM4-ECB, zlib's CRC-32) rebuilds every PDU from nothing
but the record the file carries and the packet's user data: the generic MAC
header from HT, EC, TYPE, ESF, CI, EKS and CID, the packet numbers from PN
(PN, PN + 1, ... without a window; PN + 1, PN + 2, ... with one), the payload
encrypted or left in clear by EC, the ICV under the record's key and the CRC
when CI is set. The model also opens every PDU. A sending packet's expected
output is the PDU of its input; a receiving packet's input is the PDU of its
expected output. Records without encryption must carry their key, as their
ICV needs it.
"""
import sys
import zlib

import oracle_common
import wimax_check as model  # exits 77 without python3-cryptography
from genvec_common import check, prove

SENDING = {"ENCAP"}


def flag(record, name):
    return record[name] == "true"


def pdu_of(record, cipher, key, pn, payload):
    """The PDU of payload under the record, at packet number pn."""
    ec, ci = flag(record, "ec"), flag(record, "ci")
    hdr = bytes([(0x80 if flag(record, "ht") else 0) | (0x40 if ec else 0) | int(record["type"]) & 0x3F,
                 (0x80 if flag(record, "esf") else 0) | (0x40 if ci else 0) | (int(record["eks"]) & 3) << 4,
                 0, int(record["cid"]) >> 8, int(record["cid"]) & 0xFF, 0])
    pnb = pn.to_bytes(4, "little")
    nonce = hdr[:5] + bytes(4) + pnb
    if ec:
        body, tag = model.seal(cipher, key, nonce, payload, hdr + pnb)
    else:
        body, (_, tag) = payload, model.seal(cipher, key, nonce, b"", hdr + pnb + payload)
    pdu = hdr + pnb + body + tag
    return pdu + zlib.crc32(pdu).to_bytes(4, "little") if ci else pdu


def check_stream(name, record, direction, packets):
    check(record["mode"] in ("OFDM", "OFDMA"), "a generic-header mode")
    cipher = "AES_CCM" if record["cipher"] == "AES_CCM" else "SM4_CCM"
    key = bytes.fromhex(record["cipherkey"])
    check(len(key) in ((16, 24, 32) if cipher == "AES_CCM" else (16,)) and int(record["ckeylen"]) == len(key),
          "the record carries its key, of ckeylen bytes and a length %s takes (ec=%s)" % (cipher, record["ec"]))
    pn = int(record["pn"]) + (1 if int(record["arlen"]) else 0)
    for index, (user, pdu, status) in enumerate(packets):
        where = "%s packet %d" % (name, index)
        check(status == 0, where + ": status 0 with replay NORMAL")
        if direction not in SENDING:
            user, pdu = pdu, user
        check(pdu == pdu_of(record, cipher, key, pn + index, user), where + ": the model's PDU")
        error, opened = model.model_open(cipher, key, pdu)
        check(error == 0 and opened == user, where + ": the model opens the PDU (error %d)" % error)
    return len(packets)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    model.self_check()
    return prove(sys.argv[1], sys.argv[2], (16, 5, 11, 12), "WIMAX", check_stream,
                 lambda record, direction: (record["cipher"], direction, record["ec"], record["ci"],
                                            record["arlen"] != "0"),
                 "the model", failures=oracle_common.failures)


if __name__ == "__main__":
    sys.exit(main())
