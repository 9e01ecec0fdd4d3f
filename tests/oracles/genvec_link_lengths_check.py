#!/usr/bin/python3
"""Given key and length values of MACsec, 802.11 and WiMAX streams, held to
what the records written into their generated files say.

Usage: genvec_link_lengths_check.py <quorvex program>

Each case gives one length or key attribute (MACsec keylen, sakey, salt,
icvlen, pn, xpn, ssci; 802.11 ckeylen, cipherkey, icvlen, pn; WiMAX ckeylen,
cipherkey, pn) an edge value: the page's values, one below and one above,
the other ciphers' lengths. The quorvex program generates it in generate mode.

An accepted case generates (exit 0) one stream, judged from nothing but the
record written into the file: its length attributes agree with their arrays
(record_lengths.py), its key has the length its suite or cipher takes, and
every packet of status 0 is rebuilt and opened by an independent
implementation: MACsec frames by the 802.1AE reader of
genvec_macsec_tags_check.py (python3-cryptography's AES-GCM), WiMAX PDUs by
the CCM/CRC-32 model of wimax_check.py, 802.11 frames by the model of
wifi_check.py (this system's construction: bit order, nonce, AAD). Packet
numbers count from the record's. Once a packet carries an error status (a
sender at its last number, a key its cipher cannot take), no later packet has
status 0. A refused case ends generate mode with exit 1 and the words that
name the attribute, its value and what the cipher or suite takes.
"""
import sys
import tempfile
import zlib

import genvec_macsec_tags_check as macsec  # exits 77 without scapy or python3-cryptography
import genvec_wimax_check as wimax
import wifi_check as wifi
from genvec_common import check, key, packets_of, program_generated
from record_lengths import lengths_agree

SENDING = {"ENCAP", "ENC", "UPLINK"}
SEEDS = (3, 802)
M48 = (1 << 48) - 1


def body_of(prot, record, dir_, attrs, seed):
    return (' <general seed="%d"/>\n <stream name="s" number="1" packets="4" datalen="1..90">\n'
            '  <protocol prot="%s" dir="%s" replay="NORMAL"><security name="%s" %s/></protocol>\n'
            ' </stream>' % (seed, prot, dir_, record, attrs))


def walk(packets, direction, judge_one):
    """judge_one(index, user, wire) for every packet of status 0; none after an error."""
    judged, stopped = 0, None
    for index, (given, expected, status) in enumerate(packets):
        if status:
            stopped = index if stopped is None else stopped
            continue
        check(stopped is None, "packet %d has status 0 after packet %d's error" % (index, stopped or 0))
        user, wire = (given, expected) if direction in SENDING else (expected, given)
        judge_one(index, user, wire)
        judged += 1
    return judged


# ---- MACsec ----

SUITE_KEY = {"AES_GCM_128": 16, "AES_GCM_XPN_128": 16, "AES_GCM_256": 32, "AES_GCM_XPN_256": 32}


def judge_macsec(sec, direction, packets):
    sakey = bytes.fromhex(sec["sakey"])
    check(len(sakey) == SUITE_KEY.get(sec["mode"], len(sakey)) and len(sakey) in (16, 32),
          "a key of %d bytes under %s" % (len(sakey), sec["mode"]))
    start = int(sec.get("xpn", "0")) << 32 | int(sec["pn"])

    def one(index, user, frame):
        macsec.check_frame(frame, user, sec, start + index + 1, "packet %d" % index)

    return walk(packets, direction, one)


C = lambda attrs: ("ENCAP", attrs)  # noqa: E731
D = lambda attrs: ("DECAP", attrs)  # noqa: E731

MACSEC_ACCEPTED = [
    C('mode="AES_GCM_128" keylen="16"'), D('mode="AES_GCM_256" keylen="32"'),
    C('mode="AES_GCM_XPN_128" keylen="16" icvlen="12"'), D('mode="AES_GCM_XPN_256" keylen="32" arlen="64"'),
    # A drawn suite follows the key length given.
    C('keylen="32"'), D('keylen="16"'), C('keylen="16" usext="true"'),
    C('mode="NULL_MACSEC" keylen="32"'), D('mode="NULL_MACSEC" keylen="16"'),
    # keylen 0 draws no key: sakey gives it whole.
    C('mode="AES_GCM_256" keylen="0" sakey="%s"' % key(32)), D('keylen="0" sakey="%s"' % key(16)),
    C('keylen="0" sakey="%s"' % key(32)),
    C('mode="AES_GCM_128" sakey="%s"' % key(16)), D('mode="AES_GCM_XPN_256" sakey="%s"' % key(32)),
    # A key given alone gives its length: a drawn suite follows it, as it follows keylen.
    C('sakey="%s"' % key(32)), D('sakey="%s"' % key(32)), C('sakey="%s"' % key(16)), D('sakey="%s"' % key(16)),
    D('mode="NULL_MACSEC" sakey="%s"' % key(32)),
    C('mode="AES_GCM_XPN_128" salt="%s"' % key(12)),
    D('mode="AES_GCM_256" usext="true" salt="%s" ssci="4294967295"' % key(12)),
    C('icvlen="0"'), D('icvlen="7"'), C('icvlen="9"'), D('icvlen="15"'), C('icvlen="16"'),
    # Packet numbers at their ends: into the XPN, and a sender that stops.
    C('mode="AES_GCM_XPN_128" pn="4294967294" xpn="7"'), D('mode="AES_GCM_XPN_256" pn="4294967295" xpn="0" ssci="0"'),
    C('mode="AES_GCM_128" usext="false" pn="4294967293"'), D('mode="AES_GCM_256" usext="false" pn="0"'),
]
# A sender whose key its suite cannot take expects the engine's error on every packet.
MACSEC_ERRORS = [C('mode="AES_GCM_128" keylen="0"')]
MACSEC_REFUSED = [
    C('mode="AES_GCM_XPN_256" keylen="16"'), "for MACSEC the attribute keylen=16 is refused: AES_GCM_XPN_256 takes a key of 32 bytes",
    D('mode="AES_GCM_128" keylen="32"'), "for MACSEC the attribute keylen=32 is refused: AES_GCM_128 takes a key of 16 bytes",
    C('keylen="24"'), "for MACSEC the attribute keylen=24 is no AES-GCM key length (16 or 32 bytes)",
    C('keylen="15"'), "for MACSEC the attribute keylen=15 is no AES-GCM key length",
    D('keylen="17"'), "for MACSEC the attribute keylen=17 is no AES-GCM key length",
    C('keylen="33"'), "for MACSEC the attribute keylen=33 is no AES-GCM key length",
    C('mode="AES_GCM_256" sakey="%s"' % key(16)),
    "for MACSEC the attribute sakey of 16 bytes is refused: AES_GCM_256 takes a key of 32 bytes",
    C('mode="AES_GCM_128" sakey="%s"' % key(24)),
    "for MACSEC the attribute sakey of 24 bytes is refused: AES_GCM_128 takes a key of 16 bytes",
    D('mode="AES_GCM_XPN_128" keylen="16" sakey="%s"' % key(17)),
    "for MACSEC the attribute sakey of 17 bytes is refused: AES_GCM_XPN_128 takes a key of 16 bytes",
    C('mode="NULL_MACSEC" keylen="32" sakey="%s"' % key(16)),
    "for MACSEC the attribute sakey of 16 bytes is refused: NULL_MACSEC with keylen=32 takes a key of 32 bytes",
    C('mode="AES_GCM_256" keylen="0" sakey="%s"' % key(16)),
    "for MACSEC the attribute sakey of 16 bytes is refused: AES_GCM_256 takes a key of 32 bytes",
    C('keylen="0" sakey="%s"' % key(24)), "for MACSEC the attribute sakey of 24 bytes is refused: AES-GCM keys have 16 or 32 bytes",
    D('sakey="%s"' % key(24)), "for MACSEC the attribute sakey of 24 bytes is refused: AES-GCM keys have 16 or 32 bytes",
    # A salt no configuration takes, whether or not usext is drawn.
    C('mode="AES_GCM_128" salt="%s"' % key(11)), "for MACSEC the attribute salt of 11 bytes is refused: the XPN salt has 12 bytes",
    C('mode="AES_GCM_XPN_128" salt="%s"' % key(11)),
    "for MACSEC the attribute salt of 11 bytes is refused: the XPN salt has 12 bytes",
    D('mode="AES_GCM_128" usext="true" salt="%s"' % key(13)),
    "for MACSEC the attribute salt of 13 bytes is refused: the XPN salt has 12 bytes",
    C('icvlen="17"'), "for MACSEC the attribute icvlen=17 is no ICV length (at most the 16 bytes of the GCM tag)",
    D('icvlen="4294967295"'), "for MACSEC the attribute icvlen=4294967295 is no ICV length",
]


# ---- 802.11 ----

CTLEXT = {name: value for value, name in enumerate(
    "WCTRL0 SSW GRANT WCTRL3 POLL SSWACK DMGDTS WCTRL7 WCTRL8 SSWFDBCK DMGCTS WCTRL11 SPR WCTRL13 GRANTACK".split())}
WIFI_KEYS = {"SM4_CCM": (16,), "SM4_GCM": (16,)}


def wifi_frame(sec, pn, payload):
    """The frame of payload at packet number pn, under the record alone."""
    c = {"cipher": sec["cipher"], "auth": sec["auth"], "fc": int(sec["framectl"]), "id": int(sec["id"]),
         "a1": int(sec["addr1"]), "a2": int(sec["addr2"]), "a3": int(sec["addr3"]), "a4": int(sec["addr4"]),
         "seq": int(sec["seqctl"]), "qos": int(sec["qosctl"]), "htc": int(sec["htctl"]),
         "key": bytes.fromhex(sec["cipherkey"])}
    fc = c["fc"]
    h = bytearray(wifi.mac_header(c))
    if sec["mode"] == "WIGIG" and fc & 0x3F00 == 0x2600:
        h[1] = CTLEXT[sec["ctlext"]] << 4 | fc & 0x0D | 0x02
    h = bytes(h)
    p = (pn & M48).to_bytes(6, "little")
    keyid = int(sec["keyid"]) & 3 | (4 if sec["extiv"] == "true" else 0)
    spp = sec["sppcap"] == "true"
    body, tag = wifi.protect(c, wifi.nonce(c["cipher"], fc, h, pn), wifi.aad(c["cipher"], fc, h, spp), payload)
    frame = h + p[:2] + b"\x00" + bytes([keyid]) + p[2:] + body + tag[:int(sec["icvlen"])]
    return frame + zlib.crc32(frame).to_bytes(4, "little") if sec["fcs"] == "true" else frame


def judge_wifi(sec, direction, packets):
    cipherkey = bytes.fromhex(sec["cipherkey"])
    check(len(cipherkey) in WIFI_KEYS.get(sec["cipher"], (16, 24, 32)),
          "a key of %d bytes under %s" % (len(cipherkey), sec["cipher"]))
    check(1 <= int(sec["icvlen"]) <= 16, "an integrity value cut from a 16-byte tag")
    pn = int(sec["pn"])
    check(pn <= M48, "a packet number of 48 bits, not pn=%d" % pn)

    def one(index, user, frame):
        check(pn + 1 + index <= M48, "packet %d numbered past 2^48 - 1" % index)
        check(frame == wifi_frame(sec, pn + 1 + index, user), "packet %d: the model's frame" % index)

    return walk(packets, direction, one)


# A key given alone gives its length (a drawn cipher that cannot take it is
# drawn again); NULL_CIPHER or a BIP algorithm given alone is a BIP stream.
WIFI_ALONE = [
    C('cipherkey="%s"' % key(16)), D('cipherkey="%s"' % key(24)), C('cipherkey="%s"' % key(32)),
    D('cipher="AES_CCM" cipherkey="%s"' % key(32)), C('ckeylen="24"'), D('cipher="NULL_CIPHER"'),
    C('auth="AES_GMAC"'),
]
WIFI_ACCEPTED = [
    C('cipher="AES_CCM" ckeylen="16"'), D('cipher="AES_CCM" ckeylen="24"'), C('cipher="AES_GCM" ckeylen="32"'),
    D('cipher="AES_GCM" ckeylen="24" arlen="64"'), C('cipher="SM4_CCM" ckeylen="16"'), D('cipher="SM4_GCM" ckeylen="16"'),
    C('cipher="NULL_CIPHER" auth="AES_CMAC" ckeylen="24"'), D('cipher="NULL_CIPHER" auth="AES_GMAC" ckeylen="32"'),
    C('cipher="NULL_CIPHER" auth="AES_CMAC" ckeylen="16"'),
    C('cipher="AES_GCM" ckeylen="24" cipherkey="%s"' % key(24)), D('cipher="SM4_GCM" cipherkey="%s"' % key(16)),
    C('cipher="NULL_CIPHER" auth="AES_GMAC" ckeylen="16" cipherkey="%s"' % key(16)),
    *WIFI_ALONE,
    C('cipher="AES_CCM" icvlen="1"'), D('cipher="SM4_CCM" icvlen="7"'), C('cipher="AES_GCM" icvlen="9"'),
    D('cipher="NULL_CIPHER" auth="AES_CMAC" icvlen="15"'), C('cipher="SM4_GCM" icvlen="16"'),
    # Packet numbers: 48 bits, the last ones (beyond them: refused below).
    C('pn="281474976710652"'), D('pn="0"'),
]
WIFI_ERRORS = [C('pn="281474976710655"')]
WIFI_REFUSED = [
    C('icvlen="0"'), "for WIFI the attribute icvlen=0 is no integrity-value length (1 to 16 bytes)",
    D('icvlen="17"'), "for WIFI the attribute icvlen=17 is no integrity-value length (1 to 16 bytes)",
    C('pn="281474976710656"'), "for WIFI the attribute pn=281474976710656 is out of range: it takes 0..281474976710655 (the 48 bits of its field)",
    D('pn="18446744073709551614"'), "for WIFI the attribute pn=18446744073709551614 is out of range: it takes 0..281474976710655 (the 48 bits of its field)",
    C('cipher="AES_CCM" ckeylen="15"'), "for WIFI the attribute ckeylen=15 is refused: AES_CCM takes a key of 16, 24 or 32 bytes",
    D('cipher="AES_GCM" ckeylen="33"'), "for WIFI the attribute ckeylen=33 is refused: AES_GCM takes a key of 16, 24 or 32",
    C('cipher="SM4_CCM" ckeylen="24"'), "for WIFI the attribute ckeylen=24 is refused: SM4_CCM takes a key of 16 bytes",
    C('cipher="NULL_CIPHER" auth="AES_CMAC" ckeylen="0"'),
    "for WIFI the attribute ckeylen=0 is refused: NULL_CIPHER takes a key of 16, 24 or 32 bytes",
    D('cipherkey="%s"' % key(20)), "for WIFI the attribute cipherkey of 20 bytes is refused: NULL_CIPHER, AES_CCM and "
    "AES_GCM take a key of 16, 24 or 32 bytes, SM4_CCM and SM4_GCM of 16 bytes",
    C('cipher="SM4_GCM" cipherkey="%s"' % key(32)), "for WIFI the attribute cipherkey of 32 bytes is refused: SM4_GCM takes a key of 16 bytes",
    C('cipher="AES_CCM" ckeylen="16" cipherkey="%s"' % key(17)),
    "for WIFI the attribute cipherkey of 17 bytes is refused: the key of ckeylen=16 has 16 bytes",
    D('cipher="AES_GCM" ckeylen="16" cipherkey="%s"' % key(24)),
    "for WIFI the attribute cipherkey of 24 bytes is refused: the key of ckeylen=16 has 16 bytes",
    C('cipher="NULL_CIPHER" auth="AES_CMAC" ckeylen="32" cipherkey="%s"' % key(16)),
    "for WIFI the attribute cipherkey of 16 bytes is refused: the key of ckeylen=32 has 32 bytes",
]


# ---- WiMAX ----

def judge_wimax(sec, direction, packets):
    check(sec["mode"] in ("OFDM", "OFDMA"), "a generic-header mode")
    cipher = "AES_CCM" if sec["cipher"] == "AES_CCM" else "SM4_CCM"
    cipherkey = bytes.fromhex(sec["cipherkey"])
    check(len(cipherkey) in ((16, 24, 32) if cipher == "AES_CCM" else (16,)),
          "a key of %d bytes under %s" % (len(cipherkey), sec["cipher"]))
    first = int(sec["pn"]) + (1 if int(sec["arlen"]) else 0)

    def one(index, user, pdu):
        check(pdu == wimax.pdu_of(sec, cipher, cipherkey, first + index, user), "packet %d: the model's PDU" % index)
        error, opened = wimax.model.model_open(cipher, cipherkey, pdu)
        check(error == 0 and opened == user, "packet %d: the model opens the PDU (error %d)" % (index, error))

    return walk(packets, direction, one)


WIMAX_ACCEPTED = [
    C('cipher="AES_CCM" ckeylen="16"'), D('cipher="AES_CCM" ckeylen="24" ec="false"'),
    C('cipher="AES_CCM" ckeylen="32" ci="true"'), D('cipher="SM4_CCM" ckeylen="16" arlen="32"'),
    # ckeylen 0 draws no key: cipherkey gives it whole.
    C('cipher="AES_CCM" ckeylen="0" cipherkey="%s"' % key(24)), D('cipher="SM4_CCM" ckeylen="0" cipherkey="%s"' % key(16)),
    C('cipher="AES_CCM" ckeylen="32" cipherkey="%s"' % key(32)), D('cipher="AES_CCM" cipherkey="%s"' % key(16)),
    # A key given alone gives its length; a drawn SM4_CCM cannot take 24 or 32 bytes, AES_CCM is taken.
    C('cipher="AES_CCM" cipherkey="%s"' % key(24)), D('cipherkey="%s"' % key(32)), C('cipherkey="%s"' % key(24)),
    D('ckeylen="32"'),
    C('pn="4294967292"'), D('pn="0"'),
]
WIMAX_ERRORS = [C('pn="4294967295"')]
WIMAX_REFUSED = [
    C('cipher="AES_CCM" ckeylen="15"'),
    "for WIMAX the attribute ckeylen=15 is refused: AES_CCM takes a key of 16, 24 or 32 bytes (or 0, for a key given whole)",
    D('cipher="AES_CCM" ckeylen="33"'), "for WIMAX the attribute ckeylen=33 is refused: AES_CCM takes a key of 16, 24 or 32",
    C('cipher="SM4_CCM" ckeylen="24"'),
    "for WIMAX the attribute ckeylen=24 is refused: SM4_CCM takes a key of 16 bytes (or 0, for a key given whole)",
    C('cipher="AES_CCM" ckeylen="0"'), "for WIMAX a key of 0 bytes (ckeylen=0) is refused: AES_CCM takes a key of 16, 24 or 32",
    C('cipher="SM4_CCM" cipherkey="%s"' % key(32)),
    "for WIMAX the attribute cipherkey of 32 bytes is refused: SM4_CCM takes a key of 16 bytes",
    D('cipherkey="%s"' % key(20)),
    "for WIMAX the attribute cipherkey of 20 bytes is refused: AES_CCM takes a key of 16, 24 or 32 bytes, SM4_CCM of 16 bytes",
    # The engine would encrypt with SM4-CCM under a record saying NULL_CIPHER.
    C('cipher="NULL_CIPHER"'), "for WIMAX the attribute cipher=NULL_CIPHER is refused: a PDU is encrypted with AES_CCM or SM4_CCM only",
    D('cipher="AES_CCM" ckeylen="24" cipherkey="%s"' % key(16)),
    "for WIMAX the attribute cipherkey of 16 bytes is refused: the key of ckeylen=24 has 24 bytes",
    C('cipher="AES_CCM" ckeylen="0" cipherkey="%s"' % key(18)),
    "for WIMAX a key of 18 bytes (ckeylen=0 cipherkey=<36 characters>) is refused: AES_CCM takes a key of 16, 24 or 32 bytes",
]

KINDS = [
    ("MACSEC", "macsecsa", judge_macsec, MACSEC_ACCEPTED, MACSEC_ERRORS, MACSEC_REFUSED),
    ("WIFI", "wifisa", judge_wifi, WIFI_ACCEPTED, WIFI_ERRORS, WIFI_REFUSED),
    ("WIGIG", "wifisa", judge_wifi, WIFI_ACCEPTED[:6] + WIFI_ALONE, [], WIFI_REFUSED[:4]),
    ("WIMAX", "wimaxsa", judge_wimax, WIMAX_ACCEPTED, WIMAX_ERRORS, WIMAX_REFUSED),
]


def the_stream(quorvex, work, tag, body):
    rc, err, root = program_generated(quorvex, body, work, tag)
    check(rc == 0 and root is not None, "generated (exit %d): %s" % (rc, err.strip()[-300:]))
    streams = root.findall("stream")
    check(len(streams) == 1, "one stream")
    sec = streams[0].find("protocol").find("security")
    check(not lengths_agree(sec), "; ".join(lengths_agree(sec)))
    return sec.attrib, packets_of(streams[0])


def main():
    quorvex = sys.argv[1]
    failures, judged, cases = [], 0, 0
    with tempfile.TemporaryDirectory() as work:
        for seed in SEEDS:
            for prot, record, judge, accepted, errors, refused in KINDS:
                for index, (dir_, attrs) in enumerate(accepted + errors):
                    cases += 1
                    tag = "%s_%d_%d" % (prot, seed, index)
                    try:
                        sec, packets = the_stream(quorvex, work, tag, body_of(prot, record, dir_, attrs, seed))
                        if index >= len(accepted):
                            check(packets and all(status for _, _, status in packets),
                                  "an error status on every packet")
                        else:
                            n = judge(sec, dir_, packets)
                            check(n > 0, "at least one packet of status 0")
                            judged += n
                    except Exception as error:  # the implementations' own errors included
                        failures.append("seed %d, %s %s %s: %s %s" % (seed, prot, dir_, attrs, type(error).__name__,
                                                                       error))
                for index in range(0, len(refused), 2):
                    cases += 1
                    (dir_, attrs), words = refused[index], refused[index + 1]
                    tag = "%s_%d_refused%d" % (prot, seed, index)
                    rc, err, root = program_generated(quorvex, body_of(prot, record, dir_, attrs, seed), work, tag)
                    made = root is not None and any(s.find("input") is not None for s in root.findall("stream"))
                    if rc != 1 or words not in err or made:
                        failures.append("seed %d, %s %s %s: refused with exit 1 and '%s'; exit %d%s, %s"
                                        % (seed, prot, dir_, attrs, words, rc, ", packets made" if made else "",
                                           err.strip()[-300:]))
    for line in failures:
        print("FAIL:", line)
    print("%d packets of status 0 judged by independent implementations, %d cases, %d failures"
          % (judged, cases, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main())
