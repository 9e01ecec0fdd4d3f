#!/usr/bin/python3
"""MACsec frames of generated files with VLAN tags and given EtherTypes,
judged by a reader written from IEEE 802.1AE and by scapy.

Usage: genvec_macsec_tags_check.py <quorvex program>

Each case of the table is a generator input of one MACsec stream, generated
by the quorvex program in generate mode. Every frame of the file (a sending
packet's expected output, a receiving packet's input) is read from its
first byte: destination and source address of the record, then the VLAN tags
(TPID 0x8100 802.1Q, 0x88A8 802.1ad, 0x8E87 this system's 802.1ah), which must
be the record's in order (a tag given alone in vlantag2 is the frame's only
tag), then the SecTAG (the record's EtherType, TCI/AN, short length, packet
number counting up from the record's, the SCI when SC is set), the secure
data and the ICV. The ICV is recomputed with python3-cryptography's AES-GCM
over what 802.1AE authenticates (addresses, SecTAG, and the data when it is
not encrypted; the tags stand outside), with the 802.1AE nonce (SCI and PN,
or SSCI and the 64-bit PN XOR the salt under XPN); encrypted data must
decrypt to the payload. The short length is the frame's own data length
below 48 bytes, else 0, whatever `sl` gives: a given one is written in the
record as given and named once on standard error. Where the TPIDs and EtherType are scapy's, scapy
must read the same layers and SecTAG fields. A receiving stream given a tag
or EtherType a receiver cannot tell apart is refused at generation.
"""
import re
import struct
import sys

from genvec_common import check, judge_table, one_stream

try:
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    from scapy.contrib.macsec import MACsec
    from scapy.layers.l2 import Dot1AD, Dot1Q, Ether
except ImportError as error:  # pragma: no cover
    print("scapy or python3-cryptography not available:", error)
    sys.exit(77)

TPIDS = {0x8100: Dot1Q, 0x88A8: Dot1AD, 0x8E87: None}
MACSEC_TYPE = 0x88E5


def tag(tpid, pcp, vid):
    return tpid << 16 | pcp << 13 | vid


# (dir, security attributes): every case keeps the anti-replay condition NORMAL.
ACCEPTED = [
    ("ENCAP", 'mode="AES_GCM_128" tcian="44" ethtype="35045" vlantag1="%d" vlantag2="0"' % tag(0x8100, 0, 100)),
    ("DECAP", 'mode="AES_GCM_256" tcian="12" ethtype="35045" vlantag1="%d" vlantag2="%d"'
     % (tag(0x88A8, 3, 200), tag(0x8100, 0, 300))),
    ("ENCAP", 'mode="AES_GCM_XPN_128" tcian="12" ethtype="2048" vlantag1="%d" vlantag2="%d"'
     % (tag(0x8E87, 0, 1), tag(0x8100, 7, 2))),
    ("DECAP", 'mode="AES_GCM_XPN_256" tcian="44" ethtype="35045" vlantag1="0" vlantag2="%d"' % tag(0x8100, 5, 400)),
    ("DECAP", 'mode="AES_GCM_128" tcian="32" icvlen="8" ethtype="34525" vlantag1="%d" vlantag2="0"'
     % tag(0x88A8, 0, 4095)),
    ("ENCAP", 'mode="AES_GCM_256" tcian="0" icvlen="12" ethtype="35045" vlantag1="%d" vlantag2="%d"'
     % (tag(0x88A8, 1, 10), tag(0x8100, 2, 20))),
    ("DECAP", 'mode="AES_GCM_XPN_128" tcian="44" ethtype="35045" vlantag1="%d" vlantag2="%d" arlen="64"'
     % (tag(0x8E87, 0, 7), tag(0x88A8, 0, 8))),
    ("ENCAP", 'ethtype="35045"'),
    ("DECAP", 'ethtype="35045"'),
    ("DECAP", ''),
    # A given SL is written in the record; every frame carries the short length of its own payload.
    ("ENCAP", 'mode="AES_GCM_128" tcian="44" ethtype="35045" vlantag1="0" vlantag2="0" sl="5"'),
    ("DECAP", 'mode="AES_GCM_256" tcian="44" ethtype="35045" vlantag1="0" vlantag2="0" sl="0"'),
    ("ENCAP", 'tcian="12" ethtype="35045" sl="47"'),
]
SL_LINE = ("In genvec, for MACSEC the attribute sl=%s is not used (each frame carries the short length of its own "
           "payload: its length below 48 bytes, else 0): the file carries frames whose SL follows each payload's "
           "length")
# (security attributes of a receiving stream, the refusal's words)
REFUSED = [
    ('vlantag1="305419896"', "on line 2990 for MACSEC a receiving stream with vlantag1=305419896 is refused"),
    ('vlantag1="%d" vlantag2="134217729"' % tag(0x8100, 0, 1),
     "on line 2990 for MACSEC a receiving stream with vlantag2=134217729 is refused"),
    ('ethtype="33024" vlantag1="0" vlantag2="0"',
     "on line 2991 for MACSEC a receiving stream with ethtype=33024 is refused"),
    ('ethtype="34984"', "on line 2991 for MACSEC a receiving stream with ethtype=34984 is refused"),
]
SEEDS = (3, 1, 802)


def body_of(dir_, attrs, seed):
    return (' <general seed="%d"/>\n <stream name="s" number="1" packets="3..6" datalen="1..120">\n'
            '  <protocol prot="MACSEC" dir="%s" replay="NORMAL"><security name="macsecsa" %s/></protocol>\n'
            ' </stream>' % (seed, dir_, attrs))


def gcm_open(key, nonce, aad, data, icv, encrypted):
    """The plain data and whether the first len(icv) bytes of the GCM tag
    match: GCM's keystream does not depend on the data, so a cut ICV is
    checked by sealing the recovered data again."""
    if encrypted:
        stream = AESGCM(key).encrypt(nonce, bytes(len(data)), aad)[:len(data)]
        plain = bytes(a ^ b for a, b in zip(data, stream))
        sealed = AESGCM(key).encrypt(nonce, plain, aad)
    else:
        plain = data
        sealed = AESGCM(key).encrypt(nonce, b"", aad + data)
    return plain, sealed[-16:][:len(icv)] == icv


def check_frame(frame, user, sec, number, where):
    """One frame read from its first byte; the data it carries."""
    tci, icvlen = int(sec["tcian"]), int(sec["icvlen"])
    check(frame[0:6] == int(sec["dst"]).to_bytes(8, "big")[2:], where + ": destination address")
    check(frame[6:12] == int(sec["src"]).to_bytes(8, "big")[2:], where + ": source address")
    tags, at = [], 12
    while struct.unpack("!H", frame[at:at + 2])[0] in TPIDS:
        tags.append(struct.unpack("!I", frame[at:at + 4])[0])
        at += 4
    check(tags == [t for t in (int(sec["vlantag1"]), int(sec["vlantag2"])) if t], where + ": tags %s" % tags)
    ethtype, tcian, sl, pn = struct.unpack("!HBBI", frame[at:at + 8])
    check(ethtype == int(sec["ethtype"]), where + ": EtherType %04X" % ethtype)
    check(tcian == tci, where + ": TCI/AN")
    sc, encrypted = bool(tci & 0x20), tci & 0x0C == 0x0C
    check(not (tci & 0x08) or encrypted, "a case with E set has C set")
    secure_at = at + 8 + (8 if sc else 0)
    sectag = frame[at:secure_at]
    check(pn == number & 0xFFFFFFFF, where + ": packet number %d, not %d" % (pn, number & 0xFFFFFFFF))
    if sc:
        check(sectag[8:] == int(sec["sci"]).to_bytes(8, "big"), where + ": SCI of the record")
    data, icv = frame[secure_at:len(frame) - icvlen], frame[len(frame) - icvlen:]
    check(sl == (len(data) if len(data) < 48 else 0), where + ": short length %d" % sl)
    key = bytes.fromhex(sec["sakey"])
    if sec["usext"] == "true":
        plain_nonce = struct.pack("!IQ", int(sec["ssci"]), number)
        nonce = bytes(a ^ b for a, b in zip(plain_nonce, bytes.fromhex(sec["salt"])))
    else:
        nonce = (sectag[8:16] if sc else int(sec["sci"]).to_bytes(8, "big")) + struct.pack("!I", pn)
    plain, verified = gcm_open(key, nonce, frame[:12] + sectag, data, icv, encrypted)
    check(verified, where + ": the ICV over addresses, SecTAG%s" % ("" if encrypted else " and data"))
    check(plain == user, where + ": the data %s the payload" % ("decrypts to" if encrypted else "is"))
    if all(TPIDS[t >> 16] for t in tags) and ethtype == MACSEC_TYPE:
        layers = Ether(frame)
        for t in tags:
            layer = layers.payload
            check(isinstance(layer, TPIDS[t >> 16]), where + ": scapy reads a %s tag" % TPIDS[t >> 16].__name__)
            check((layer.prio, layer.id, layer.vlan) == (t >> 13 & 7, t >> 12 & 1, t & 0xFFF), where + ": scapy's tag")
            layers = layer
        ms = layers.payload
        check(isinstance(ms, MACsec), where + ": scapy reads the SecTAG")
        check((ms.SC, ms.E, ms.C, ms.an, ms.shortlen, ms.pn) == (int(sc), tci >> 3 & 1, tci >> 2 & 1, tci & 3, sl, pn),
              where + ": scapy's SecTAG fields")
    return plain


def check_case(quorvex, work, case, seed, dir_, attrs):
    said = []
    sec, packets = one_stream(quorvex, work, case, body_of(dir_, attrs, seed), said)
    given_sl = re.search(r'\bsl="([0-9]+)"', attrs)
    if given_sl:
        # The payloads of 1 to 120 bytes fix no one SL: the given one is named, and written as given.
        check(sec["sl"] == given_sl.group(1), "the record writes sl=%s, not %s" % (given_sl.group(1), sec["sl"]))
        check(said[0].count(SL_LINE % given_sl.group(1)) == 1, "one line names sl: %s" % said[0].strip()[-300:])
    number = int(sec.get("xpn", "0")) << 32 | int(sec["pn"])
    for index, (given, expected, _) in enumerate(packets):
        where = "packet %d" % index
        number += 1
        if sec["usext"] != "true" and number > 0xFFFFFFFF:
            break  # no frame beyond the last packet number
        frame, user = (expected, given) if dir_ == "ENCAP" else (given, expected)
        check_frame(frame, user, sec, number, where)
    return len(packets)


def main():
    return judge_table(sys.argv[1], SEEDS, ACCEPTED, check_case, REFUSED, lambda seed, attrs: body_of("DECAP", attrs, seed),
                       "frames read as 802.1AE frames")


if __name__ == "__main__":
    sys.exit(main())
