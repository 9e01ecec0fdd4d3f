#!/usr/bin/python3
"""LTE PDCP and RLC PDUs of qlte against an independent model of the construction.

Usage: lte_check.py <lte_oracle program>

The model writes the PDCP headers out (data PDUs with 5, 7, 12, 15, 16 and 18
bit sequence numbers, status reports, interspersed feedback, WLAN status
reports, end markers), numbers the PDU (SEQNUM + 1, HFNI moving on when the
number wraps), forms COUNT = HFNI << SNLEN | SN and the 16-byte counter block
COUNT || BEARER << 3 | DIR << 2 || 0, ciphers the payload with AES-CTR of
python3-cryptography (128-EEA2) and appends as MAC-I the first four bytes of
AES-CMAC of python3-cryptography under the ciphering key over header and
ciphertext (this system's integrity construction for AES_CMAC records, which
leaves out the COUNT/BEARER/DIR prefix of 128-EIA2). The model is first checked
on the 128-EEA2 known answer of TS 33.401. For AES_CTR with AES_CMAC and with
NULL_AUTH, every sequence-number length, data and control PDUs of every type,
numbers before and at the wrap, the engine's PDUs and record equal the model's,
the model opens the engine's PDUs, the engine opens them too, and a changed
byte is refused with error 6. RLC PDUs (5-, 7- and 12-bit data headers with
their length indicators, the SUFI appended after the SDU and ciphered with it,
STATUS, RESET and RESET ACK) are modelled the same way for AES_CTR without
integrity, and the engine hands back the SDU alone.
"""
import sys

from oracle_common import fail, helper_lines, summary

try:
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    from cryptography.hazmat.primitives.cmac import CMAC
except ImportError as error:  # pragma: no cover
    print("python3-cryptography not available:", error)
    sys.exit(77)

MACLEN = 4


def ctr(key, count, bearer, downlink, data):
    iv = count.to_bytes(4, "big") + bytes([bearer << 3 | (4 if downlink else 0)]) + bytes(11)
    enc = Cipher(algorithms.AES(key), modes.CTR(iv)).encryptor()
    return enc.update(data) + enc.finalize()


def cmac(key, data):
    c = CMAC(algorithms.AES(key))
    c.update(data)
    return c.finalize()[:MACLEN]


def self_check():
    """128-EEA2 test set 1 of TS 33.401 through the model's counter block."""
    key = bytes.fromhex("d3c5d592327fb11c4035c6680af8c6d1")
    pt = bytes.fromhex("981ba6824c1bfb1ab485472029b71d808ce33e2cc3c0b5fc1f3de8a6dc66b1f0")
    ct = bytes.fromhex("e9fed8a63d155304d71df20bf3e82214b20ed7dad2f233dc3c22d7bdeeed8e78")
    if ctr(key, 0x398A59B4, 0x15, True, pt)[:31] != ct[:31]:
        fail("self-check", "the model's AES-CTR differs from 128-EEA2 test set 1")


class Case:
    def __init__(self, snlen, data, ptype, auth, seqnum, size, downlink, bearer, layer="LTE", ext=0, poll=0,
                 hdrext=0):
        self.layer, self.ext, self.poll, self.hdrext = layer, ext, poll, hdrext
        self.sufi = bytes.fromhex("0A0B0C")
        self.snlen, self.data, self.ptype, self.auth = snlen, data, ptype, auth
        self.seqnum, self.downlink, self.bearer = seqnum, downlink, bearer
        self.hfni = 0x1234 >> (snlen - 5)
        self.hrw, self.nmp = 0x5A5 & ((1 << snlen) - 1), 0x3C3 & ((1 << snlen) - 1)
        self.pgk, self.ptk = 7, 0xBEEF
        self.bitmap = bytes.fromhex("F00F81") if snlen % 3 == 0 else b""
        self.key = bytes((i * 29 + snlen + ptype) & 0xFF for i in range(16))
        self.payload = bytes((i * 13 + size) & 0xFF for i in range(size))

    def name(self):
        return "%s ext %d poll %d hdrext %d snlen %d %s type %d %s seqnum %d, %d bytes" % (
            self.layer, self.ext, self.poll, self.hdrext, self.snlen, "data" if self.data else "control", self.ptype, self.auth, self.seqnum, len(self.payload))

    def request(self, op, data):
        return " ".join(str(x) for x in (
            op, self.layer, "AES_CTR", self.auth, self.snlen, int(self.data), self.ptype,
            "DOWNLINK" if self.downlink else "UPLINK", self.bearer, self.hfni, self.seqnum, self.hrw, self.nmp,
            self.pgk, self.ptk, self.bitmap.hex() or "-", self.sufi.hex(), self.poll, self.ext, self.hdrext,
            self.key.hex(), data.hex() or "-"))


def rlc_header(c, sn, payload):
    """RLC: (header, what is ciphered behind it)."""
    n, size = c.snlen, len(payload)
    if not c.data:
        if c.ptype == 0:
            return bytes([0]) + c.sufi, payload
        h = c.hfni & 0xFFFFF
        return bytes([c.ptype << 4, h >> 12, h >> 4 & 0xFF, (h & 0xF) << 4]), payload
    if n == 5:
        return bytes([1 << 6 | c.ext << 5 | sn]), payload
    if n == 7:
        if not c.ext:
            return bytes([sn << 1]), payload
        if size < 126:
            return bytes([sn << 1 | 1, size << 1 & 0xFF]), payload
        return bytes([sn << 1 | 1, (size >> 6 & 0xFE) | 1, size << 1 & 0xFF]), payload
    b0, b1 = 0x80 | sn >> 5, (sn & 0x1F) << 3 | c.poll << 2
    body = payload + (c.sufi if c.poll and c.hdrext != 2 else b"")
    if c.hdrext == 2:
        return bytes([b0, b1 | 2]), body
    if size < 125:
        return bytes([b0, b1 | 1, size << 1 & 0xFF]), body
    return bytes([b0, b1 | c.hdrext, (size >> 6 | 1) & 0xFF, size << 1 & 0xFF]), body


def header(c, sn, payload):
    """(header, payload left behind it), or None for a refused PDU."""
    if c.layer == "RLC":
        return rlc_header(c, sn, payload)
    n = c.snlen
    if c.data:
        if n == 5:
            return bytes([sn]), payload
        if n == 7:
            return bytes([0x80 | sn]), payload
        if n == 12:
            return bytes([0x80 | sn >> 8, sn & 0xFF]), payload
        if n == 15:
            return bytes([0x80 | sn >> 8, sn & 0xFF]), payload
        if n == 16:
            if c.auth == "NULL_AUTH":
                return bytes([c.ptype << 5 | c.pgk, c.ptk >> 8, c.ptk & 0xFF, sn >> 8, sn & 0xFF]), payload
            # With integrity: SDU type and K_D-sess identity (a Case's are 0).
            sdu, kdid = getattr(c, "sdutype", 0), getattr(c, "kdid", 0)
            return bytes([sdu << 5, kdid >> 8, kdid & 0xFF, sn >> 8, sn & 0xFF]), payload
        return bytes([0x80 | sn >> 16, sn >> 8 & 0xFF, sn & 0xFF]), payload
    fms = sn

    def report(t):
        if n == 12:
            return bytes([t << 4 | fms >> 8, fms & 0xFF])
        if n == 15:
            return bytes([t << 4, fms >> 8, fms & 0xFF])
        if n == 18:
            return bytes([t << 4 | fms >> 16, fms >> 8 & 0xFF, fms & 0xFF])
        return b""

    if c.ptype == 0:
        h = report(0)
        return (h + c.bitmap if h else h), payload
    if c.ptype == 1:
        if c.auth != "NULL_AUTH":
            return None
        return bytes([0x10]) + payload, b""
    if c.ptype == 2:
        h, hrw, nmp = report(2), c.hrw, c.nmp
        if n == 12:
            h += bytes([hrw >> 4, (hrw & 0xF) << 4 | nmp >> 8, nmp & 0xFF])
        elif n == 15:
            h += bytes([hrw >> 8, hrw & 0xFF, nmp >> 8, nmp & 0xFF])
        elif n == 18:
            h += bytes([hrw >> 10, hrw >> 2 & 0xFF, (hrw & 3) << 6 | nmp >> 16, nmp >> 8 & 0xFF, nmp & 0xFF])
        return h, payload
    return bytes([sn & 0xFF]), payload


def model_pdu(c):
    """(status error, PDU, SEQNUM after, HFNI after, header length)."""
    sn, hfn = c.seqnum + 1, c.hfni
    if sn >> c.snlen:
        sn, hfn = 0, hfn + 1
    built = header(c, sn, c.payload)
    if built is None:
        return 5, b"", c.seqnum, c.hfni, 0
    h, body = built
    count = (hfn << c.snlen | sn) & 0xFFFFFFFF
    pdu = h + ctr(c.key, count, c.bearer, c.downlink, body)
    if c.auth == "AES_CMAC":
        pdu += cmac(c.key, pdu)
    return 0, pdu, sn, hfn, len(h)


def model_open(c, pdu, hlen, count):
    """The payload the model reads out of a PDU, or None when the MAC-I fails."""
    if c.auth == "AES_CMAC":
        pdu, mac = pdu[:-MACLEN], pdu[-MACLEN:]
        if cmac(c.key, pdu) != mac:
            return None
    return ctr(c.key, count, c.bearer, c.downlink, pdu[hlen:])


def run(program, requests):
    """(status, bytes, SEQNUM, HFNI) of each answer."""
    return [(int(status, 16), b"" if data == "-" else bytes.fromhex(data), int(seqnum), int(hfni))
            for status, data, seqnum, hfni in helper_lines(program, requests)]


def main():
    if len(sys.argv) != 2:
        print("usage: lte_check.py <lte_oracle program>")
        return 2
    self_check()
    cases = []
    for snlen in (5, 7, 12, 15, 16, 18):
        mask = (1 << snlen) - 1
        for data in (True, False):
            for ptype in (0, 1, 2, 3):
                for auth in ("AES_CMAC", "NULL_AUTH"):
                    for seqnum in (mask // 3, mask):
                        for size in (0, 1, 17, 40):
                            cases.append(Case(snlen, data, ptype, auth, seqnum, size, (size + ptype) % 2 == 1,
                                              (snlen * 3 + size) & 0x1F))
    for snlen in (5, 7, 12):
        mask = (1 << snlen) - 1
        for kind in (-1, 0, 1, 2) if snlen == 12 else (-1,):  # data, STATUS, RESET, RESET ACK
            for ext in (0, 1):
                for poll in (0, 1):
                    for hdrext in (0, 1, 2):
                        for seqnum in (mask // 3, mask):
                            for size in (0, 1, 124, 126, 200):
                                cases.append(Case(snlen, kind < 0, max(kind, 0), "NULL_AUTH", seqnum, size,
                                                  (size + hdrext) % 2 == 1, (snlen + size) & 0x1F, "RLC", ext,
                                                  poll, hdrext))
    made = run(sys.argv[1], [c.request("E", c.payload) for c in cases])
    if len(made) != len(cases):
        fail("helper", "%d answers for %d cases" % (len(made), len(cases)))
        return summary(len(cases), "PDUs")
    models = [model_pdu(c) for c in cases]
    # Received by the engine: the data PDUs and the control PDUs whose receiver
    # can tell their layout (not the 16-bit sidelink bearer, not a report
    # without a layout for its length).
    opened_cases = []
    for c, m in zip(cases, models):
        if m[0] == 0 and m[1] and (c.data or (c.snlen != 16 and (c.ptype in (1, 3) or c.snlen in (12, 15, 18)))):
            opened_cases.append((c, m))
    requests = [c.request("D", m[1]) for c, m in opened_cases]
    for c, m in opened_cases:
        bad = bytearray(m[1])
        bad[-1] ^= 0x10
        requests.append(c.request("D", bytes(bad)))
    opened = run(sys.argv[1], requests)
    if len(opened) != 2 * len(opened_cases):
        fail("helper", "%d answers for %d PDUs" % (len(opened), 2 * len(opened_cases)))
        return summary(len(cases), "PDUs")

    for c, m, e in zip(cases, models, made):
        error, pdu, seqnum, hfni, hlen = m
        status, got, got_seq, got_hfn = e
        if (status >> 16) & 0xFF != error or got != pdu or (error == 0 and (got_seq, got_hfn) != (seqnum, hfni)):
            fail(c.name(), "engine %x %s %d %d, model error %d %s %d %d" % (
                status, got.hex(), got_seq, got_hfn, error, pdu.hex(), seqnum, hfni))
            continue
        if error:
            continue
        count = (hfni << c.snlen | seqnum) & 0xFFFFFFFF
        inside = header(c, seqnum, c.payload)[1]
        opened_model = model_open(c, got, hlen, count)
        if c.layer == "RLC" and c.data and c.snlen != 5 and opened_model is not None:
            opened_model = opened_model[:len(c.payload)]  # the SDU ahead of its SUFI
            inside = c.payload
        if opened_model != inside:
            fail(c.name(), "the model does not open the engine's PDU")
    for i, (c, m) in enumerate(opened_cases):
        status, plain, seqnum, hfni = opened[i]
        all_header = not c.data and c.ptype in (0, 2)
        want = b"" if all_header else c.payload
        if status != 0 or plain != want or (seqnum, hfni) != (m[2], m[3]):
            fail(c.name(), "the engine opens the PDU as %x %s %d %d" % (status, plain.hex(), seqnum, hfni))
        status, plain, seqnum, hfni = opened[len(opened_cases) + i]
        if c.auth == "AES_CMAC" and ((status >> 16) & 0xFF != 6 or plain or (seqnum, hfni) != (c.seqnum, c.hfni)):
            fail(c.name(), "a changed byte gives %x %s %d %d" % (status, plain.hex(), seqnum, hfni))
    return summary(len(cases), "PDUs")


if __name__ == "__main__":
    sys.exit(main())
