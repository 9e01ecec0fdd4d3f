#!/usr/bin/python3
"""Generated SRTP and LTE test vectors of given lengths and keys, judged from
their records alone.

Usage: genvec_media_check.py <genvec_oracle program> <generator input .zqx>

The program writes the generated file of the input twice with one seed; the two
files must be byte-identical. The input gives SRTP and LTE streams the edge
values of their length and key attributes (key lengths of every AES size under
the profiles and ciphers that take it, with and without the key given whole,
HMAC keys from 0 to 64 bytes, salts, MKIs of 1 and 512 bytes, the profiles' tag
lengths, sequence numbers at the top of their width, every PDCP sequence-number
length), and keys, salts, HMAC keys and MKIs given alone, whose count sets
their length under a drawn profile or algorithm. Every stream's record must
carry lengths that count its arrays (record_lengths.py), an SRTP profile whose
name gives a key size (RFC 7714, RFC 8269) a key of that size, an LTE record
without integrity a MAC-I length of 0, and every packet must have status 0 and
equal, byte for byte, what an independent model makes of nothing but the
record and the packet's payload:

  SRTP  the RTP header from the record (version octet, CSRCs, extension,
        marker, type, SSRC, the engine's fixed timestamp), the packet index
        SEQNUM + 1, + 2, ... with ROC moving on at the wrap, then the payload
        sealed by srtp_model_check.py's model (AES counter mode with this
        system's counter block and HMAC-SHA1, AES-GCM, AES-CCM, the tag cut to
        the record's icvlen, the MKI of the record's mkilen).
  LTE   the PDCP data PDU of lte_check.py's model: header of the record's
        snlen, COUNT = HFNI << SNLEN | SN numbered from SEQNUM + 1, AES-CTR
        under the record's key (of 16, 24 or 32 bytes), the MAC-I of AES-CMAC
        under the ciphering key for AES_CMAC records. SNOW 3G, ZUC and SNOW-V
        PDUs, which no implementation here computes, must carry the header
        of their number, the payload's length and a MAC-I of icvlen bytes.

A sending packet's expected output is the model's packet of its input; a
receiving packet's input is the model's packet of its expected output. Given
values no packet can carry as the record would say (keys, salts and MKIs of
another count than their length or than any profile or cipher takes, a key
length the profile's name does not give, another tag length than the
profile's, a sequence number wider than snlen, a CSRC list that is no whole
4-byte words, of more than 15 words or of another count than a given cc) must
end generation with exit 1 and a line naming them.

CSRC lists given alone (and one given with its cc) are generated at 16 seeds,
sending and receiving: scapy's RTP layer reads every packet's header, whose
CSRC count and list must be the given words, and the record must write them
with their count."""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import lte_check as lte  # exits 77 without python3-cryptography
import srtp_model_check as srtp
from genvec_common import ZQX_HEAD, check, packets_of, prove, refusals
from record_lengths import lengths_agree

SENDING = {"ENCAP", "UPLINK"}
TIMESTAMP = bytes.fromhex("AABBCCFF")


def flag(record, name):
    return record.get(name) in ("1", "true")


def arr(record, name):
    return bytes.fromhex(record.get(name, ""))


def lengths_of(record):
    wrong = lengths_agree(record)
    check(not wrong, "; ".join(wrong))


def srtp_stream(name, record, direction, packets):
    lengths_of(record)
    profile = record["cipher"]
    size = 32 if "256" in profile else 24 if "192" in profile else 16 if "128" in profile else None
    check(size is None or int(record["ckeylen"]) == size, "%s with a key of %s bytes" % (profile, record["ckeylen"]))
    modelled = "ARIA" not in profile or srtp.botan2 is not None
    seq, roc, ssrc = int(record["seqnum"]), int(record["roc"]), int(record["ssrc"])
    csrc, ext = arr(record, "csrc"), arr(record, "exthdr") if flag(record, "ext") else b""
    mki = arr(record, "mkidata") if flag(record, "mki") and int(record["mkilen"]) else b""
    check(len(mki) == int(record.get("mkilen", "0")) or not mki, "MKI of mkilen bytes")
    first = int(record["ver"]) | (0x10 if ext else 0) | (len(csrc) // 4 & 0x0F)
    second = (0x80 if flag(record, "marker") else 0) | int(record["type"]) & 0x7F
    for index, (given, expected, status) in enumerate(packets):
        check(status == 0, "packet %d: status %#x" % (index, status))
        seq = (seq + 1) & 0xFFFF
        roc += 1 if seq == 0 else 0
        header = bytes([first, second]) + seq.to_bytes(2, "big") + TIMESTAMP + ssrc.to_bytes(4, "big") + csrc + ext
        payload, packet = (given, expected) if direction in SENDING else (expected, given)
        if not modelled:  # without python3-botan: the header, the payload's length, MKI and tag
            check(packet.startswith(header) and len(packet) == len(header) + len(payload) + len(mki) +
                  int(record["icvlen"]), "packet %d: %d bytes" % (index, len(packet)))
            continue
        want = srtp.seal(profile, header, seq, roc, ssrc, arr(record, "cipherkey"), arr(record, "authkey"),
                         arr(record, "salt"), mki, payload, int(record["icvlen"]))
        check(packet == want, "packet %d: %s, the model %s" % (index, packet.hex()[:64], want.hex()[:64]))
    return len(packets)


class Pdu:
    """What lte_check's header model reads, from a record."""

    def __init__(self, record):
        self.layer, self.data = record["type"], flag(record, "datctrl")
        self.snlen, self.auth = int(record["snlen"]), record["auth"]
        self.ptype, self.pgk, self.ptk = int(record["pdutype"]), int(record["pgkindex"]), int(record["ptkident"])
        self.sdutype, self.kdid = int(record["sdutype"]), int(record["kdid"])


def lte_stream(name, record, direction, packets):
    lengths_of(record)
    check(record["type"] == "LTE" and flag(record, "datctrl"), "LTE data PDUs")
    tagged = record["cipher"] == "SNOWV_GCM" or record["auth"] != "NULL_AUTH"
    check(tagged or record["icvlen"] == "0", "no MAC-I, but icvlen=%s" % record["icvlen"])
    c = Pdu(record)
    if record["cipher"] != "AES_CTR" or record["auth"] not in ("AES_CMAC", "NULL_AUTH"):
        return lte_lengths(c, record, direction, packets)
    key, bearer, downlink = arr(record, "cipherkey"), int(record["bearer"]), direction == "DOWNLINK"
    sn, hfn = int(record["seqnum"]), int(record["hfni"])
    for index, (given, expected, status) in enumerate(packets):
        check(status == 0, "packet %d: status %#x" % (index, status))
        sn += 1
        if sn >> c.snlen:
            sn, hfn = 0, hfn + 1
        payload, pdu = (given, expected) if direction in SENDING else (expected, given)
        header, body = lte.header(c, sn, payload)
        want = header + lte.ctr(key, (hfn << c.snlen | sn) & 0xFFFFFFFF, bearer, downlink, body)
        if c.auth == "AES_CMAC":
            want += lte.cmac(key, want)
        check(pdu == want, "PDU %d: %s, the model %s" % (index, pdu.hex()[:64], want.hex()[:64]))
    return len(packets)


K16 = "000102030405060708090A0B0C0D0E0F"
K24 = K16 + "1011121314151617"

# Given values the records could not carry as the packets are made: refused, naming them.
REFUSED = [
    ("SRTP", "ENCAP", 'name="srtpsa" cipher="AEAD_AES_128_GCM" cipherkey="%s"' % K24,
     "the attribute cipherkey of 24 bytes is refused"),
    ("SRTP", "DECAP", 'name="srtpsa" cipher="AEAD_AES_256_GCM" cipherkey="%s"' % K16,
     "the attribute cipherkey of 16 bytes is refused"),
    ("SRTP", "ENCAP", 'name="srtpsa" cipher="AES_CTR_SHA1" akeylen="20" authkey="0001020304"',
     "the attribute authkey of 5 bytes is refused"),
    ("SRTP", "DECAP", 'name="srtpsa" cipher="AES_CTR_SHA1" salt="%s"' % K16,
     "the attribute salt of 16 bytes is refused"),
    ("SRTP", "ENCAP", 'name="srtpsa" cipher="AES_CTR_SHA1" mki="true" mkilen="3" mkidata="0102030405"',
     "the attribute mkidata of 5 bytes is refused"),
    ("SRTP", "ENCAP", 'name="srtpsa" cipher="AEAD_AES_128_GCM" icvlen="20"', "the attribute icvlen=20"),
    ("SRTP", "DECAP", 'name="srtpsa" cipher="AES_CTR_SHA1" icvlen="4"', "the attribute icvlen=4"),
    # CSRC lists no header can count as given.
    ("SRTP", "ENCAP", 'name="srtpsa" csrc="000000010002"', "the attribute csrc of 6 bytes is refused"),
    ("SRTP", "ENCAP", 'name="srtpsa" csrc="%s"' % ("00000001" * 16), "the attribute csrc of 64 bytes is refused"),
    ("SRTP", "DECAP", 'name="srtpsa" cc="3" csrc="0000000100000002"', "the attribute csrc of 8 bytes is refused"),
    ("LTE", "UPLINK", 'name="ltesa" cipher="SNOWE" auth="AES_CMAC" cipherkey="%s"' % K24,
     "the attribute cipherkey of 24 bytes is refused"),
    ("LTE", "DOWNLINK", 'name="ltesa" cipher="SNOWE" auth="SNOWA" authkey="0001"',
     "the attribute authkey of 2 bytes is refused"),
    ("LTE", "UPLINK", 'name="ltesa" cipher="AES_CTR" auth="AES_CMAC" datctrl="1" snlen="7" seqnum="128"',
     "the attribute seqnum=128"),
    ("RLC", "DOWNLINK", 'name="ltesa" datctrl="0" seqnum="4096"', "the attribute seqnum=4096"),
    # Key lengths a profile's name or no profile or cipher gives.
    ("SRTP", "ENCAP", 'name="srtpsa" cipher="AEAD_AES_256_GCM" ckeylen="16"', "the attribute ckeylen=16 is refused"),
    ("SRTP", "DECAP", 'name="srtpsa" cipher="AEAD_AES_128_GCM" ckeylen="24"', "the attribute ckeylen=24 is refused"),
    ("SRTP", "ENCAP", 'name="srtpsa" cipher="ARIA_128_CTR_HMAC_SHA1_80" cipherkey="%s"' % K24,
     "the attribute cipherkey of 24 bytes is refused"),
    ("SRTP", "DECAP", 'name="srtpsa" cipherkey="%s0102" ' % K16, "the attribute cipherkey of 18 bytes is refused"),
    ("LTE", "UPLINK", 'name="ltesa" cipherkey="%s0102"' % K16, "the attribute cipherkey of 18 bytes is refused"),
]


def lte_lengths(c, record, direction, packets):
    """SNOW 3G, ZUC and SNOW-V have no implementation here: each PDU carries the
    header of its number, the payload's length and a MAC-I of the record's icvlen."""
    tagged = record["cipher"] == "SNOWV_GCM" or record["auth"] != "NULL_AUTH"
    sn = int(record["seqnum"])
    for index, (given, expected, status) in enumerate(packets):
        check(status == 0, "packet %d: status %#x" % (index, status))
        sn = (sn + 1) & ((1 << c.snlen) - 1)
        payload, pdu = (given, expected) if direction in SENDING else (expected, given)
        header, body = lte.header(c, sn, payload)
        want = len(header) + len(body) + (int(record["icvlen"]) if tagged else 0)
        check(len(pdu) == want and pdu.startswith(header), "PDU %d: %d bytes, %d by the record" % (
            index, len(pdu), want))
    return len(packets)


CSRC_SEEDS = range(1, 17)
# CSRC lists given alone (and one with its count): the header of every packet
# counts exactly the given words and carries them in order, at every seed.
CSRC_LISTS = ["00000001", "DEADBEEF00000002", "".join("%08X" % (0x10203040 + i) for i in range(15)),
              "CAFEF00D" + "00000000" * 3]
CSRC_WITH_COUNT = [('cc="4" ', CSRC_LISTS[3])]


def csrc_streams(program, work, direction, given, csrc):
    """The streams of one input holding the case once per seed (a `general`
    element seeds the stream after it)."""
    body = "".join(' <general seed="%d"/>\n <stream number="1" packets="3" datalen="1..60"><protocol prot="SRTP" '
                   'dir="%s" replay="NORMAL"><security name="srtpsa" %scsrc="%s"/></protocol></stream>\n'
                   % (seed, direction, given, csrc) for seed in CSRC_SEEDS)
    zqx = os.path.join(work, "csrc.zqx")
    with open(zqx, "w") as out:
        out.write(ZQX_HEAD + body + "</quorvex>\n")
    quorx = os.path.join(work, "csrc.quorx")
    run = subprocess.run([program, zqx, quorx, "1"], capture_output=True, text=True, timeout=300, cwd=work)
    check(run.returncode == 0, "generated (exit %d): %s" % (run.returncode, run.stderr.strip()[-300:]))
    return ET.parse(quorx).getroot().findall("stream")


def csrc_headers(program):
    """Every packet's RTP header, read by scapy, counts and carries the given
    CSRC words; the record writes them with their count. The failures and the
    packets read."""
    from scapy.layers.rtp import RTP
    failures, read = [], 0
    with tempfile.TemporaryDirectory() as work:
        for given, csrc in [("", c) for c in CSRC_LISTS] + CSRC_WITH_COUNT:
            words = [int(csrc[i:i + 8], 16) for i in range(0, len(csrc), 8)]
            for direction in ("ENCAP", "DECAP"):
                where = "%s %scsrc=%s" % (direction, given, csrc)
                try:
                    streams = csrc_streams(program, work, direction, given, csrc)
                    check(len(streams) == len(CSRC_SEEDS), "a stream per seed: %d" % len(streams))
                    for seed, stream in zip(CSRC_SEEDS, streams):
                        record = stream.find("protocol").find("security").attrib
                        check(record["csrc"] == csrc and record["cc"] == str(len(words)),
                              "seed %d: the record writes cc=%s csrc=%s" % (seed, record["cc"], record["csrc"]))
                        for index, (given_data, expected, status) in enumerate(packets_of(stream)):
                            check(status == 0, "seed %d packet %d: status %#x" % (seed, index, status))
                            header = RTP(expected if direction in SENDING else given_data)
                            check(header.version == 2 and header.numsync == len(words) and
                                  list(header.sync) == words,
                                  "seed %d packet %d: CC %d, CSRCs %s" % (seed, index, header.numsync,
                                                                         [hex(w) for w in header.sync]))
                            read += 1
                except Exception as error:  # scapy's own errors included
                    failures.append("%s: %s %s" % (where, type(error).__name__, error))
    return failures, read


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, source = sys.argv[1], sys.argv[2]
    seeds = (3, 19)
    failed, read = csrc_headers(program)
    for line in failed:
        print("FAIL:", line)
    print("%d RTP headers read by scapy carry the CSRCs given" % read)
    refused = refusals(program, REFUSED)
    for line in refused:
        print("FAIL:", line)
    print("%d given values refused by name" % (len(REFUSED) - len(refused)))
    status = 1 if refused or failed or not read else 0
    status = prove(program, source, seeds, "SRTP", srtp_stream,
                   lambda r, d: (r["cipher"], r["ckeylen"], r["akeylen"], r["mkilen"], d),
                   "the SRTP model from the records (ARIA by length without python3-botan)") or status
    return prove(program, source, seeds, "LTE", lte_stream,
                 lambda r, d: (r["auth"], r["snlen"], r["ckeylen"], d), "the PDCP model from the records") or status


if __name__ == "__main__":
    sys.exit(main())
