#!/usr/bin/python3
"""Given keys, IVs, salts, lengths and names of IPsec, integrity, confidentiality
and RSA streams, each at 16 seeds, sending and receiving, with what the element
leaves open drawn.

Usage: genvec_given_values_check.py <genvec_oracle program>

Each case is generated in one direction from one input that holds it once per
seed (a `general` element seeds the draws of the stream after it), and says what
every seed must give:

  taken    generated (exit 0) at every seed; the record writes the given value
           (a key, salt or IV byte for byte, a length as given, a name) and the
           lengths that follow from it; no line says the value is not used.
  line     generated at every seed, the given value not used or replaced: one
           line on standard error names the attribute, and the record writes
           what the line says the file carries.
  either   generated at every seed, taken as above or, where the drawn
           algorithm has no use for the value, with its line.
  refused  ended at every seed (exit 1) with the words given.
  drawn    at each seed taken, or ended with words naming the attribute and an
           algorithm followed by " (drawn)".

Every generated record's lengths agree with their arrays (record_lengths.py),
and every packet of status 0 is opened by an implementation of our own:
ESP by the model of genvec_esp_lengths_check.py (python3-cryptography and
Botan, keyed only with what the record says), integrity and confidentiality
packets by the models of genvec_plain_check.py.
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from genvec_common import ZQX_HEAD, check, packets_of
from record_lengths import lengths_agree

try:
    import genvec_plain_check as plain
    from genvec_esp_check import check_stream
    from genvec_esp_lengths_check import model_opener
except SystemExit as end:  # pragma: no cover
    # A missing python3-crcmod ends the plain model with a failure, saying so:
    # its CRCs are part of the judgement, so this check fails with it.
    if end.code != 77:
        raise
    print("an independent implementation is not available")
    sys.exit(77)

SEEDS = range(1, 17)
DIRECTIONS = {"IPSEC": ("ENCAP", "DECAP"), "INTEGRITY": ("ENC", "DEC"), "CONFIDENT": ("ENC", "DEC"),
              "RSA": ("ENCAP", "DECAP")}
RECORDS = {"IPSEC": "ipsecsa", "INTEGRITY": "integritysa", "CONFIDENT": "confidentsa", "RSA": "rsasa"}
# ESP packets opened byte for byte: a sending stream checked by decapsulation
# (random IVs, TFC padding) expects its payload back, and UDP encapsulation
# moves ESP; neither is what these cases are about.
ESP_FRAME = 'tfclen="0" nat="false" '
DUMMY = 0x0E14  # IPSEC, dummy packet (a transport payload whose own protocol is 59)


def hexbytes(n, start=0):
    return bytes((start + i) & 0xFF for i in range(n)).hex().upper()


K8, K16, K20, K24, K32 = (hexbytes(n) for n in (8, 16, 20, 24, 32))
IV5, IV8, IV12, IV16 = hexbytes(5, 0xA0), hexbytes(8, 0xA0), hexbytes(12, 0xA0), hexbytes(16, 0xA0)
S3, S4 = hexbytes(3, 0x50), hexbytes(4, 0x50)

# (kind, attributes, what every seed gives, the record's values or the words).
# A record value "K..." is a prefix.
CASES = [
    # IPsec: a key, IV or salt given alone sets its length and steers a drawn cipher.
    ("IPSEC", 'ckeylen="16" randiv="false"', "taken", {"ckeylen": "16"}),
    ("IPSEC", 'ckeylen="8" randiv="false"', "taken", {"ckeylen": "8", "cipher": "DES_CBC"}),
    ("IPSEC", 'cipherkey="%s" randiv="false"' % K8, "taken", {"ckeylen": "8", "cipherkey": K8}),
    ("IPSEC", 'cipherkey="%s" randiv="false"' % K16, "taken", {"ckeylen": "16", "cipherkey": K16}),
    ("IPSEC", 'iv="%s" randiv="false"' % IV8, "taken", {"ivlen": "8", "iv": IV8}),
    ("IPSEC", 'iv="%s" randiv="false"' % IV16, "taken", {"ivlen": "16", "iv": IV16}),
    ("IPSEC", 'cipher="DES_CBC:AES_CBC" ckeylen="16" randiv="false"', "taken", {"cipher": "AES_CBC"}),
    # A given authentication is never replaced by a drawn combined-mode cipher.
    ("IPSEC", 'auth="HMAC_SHA1" randiv="false"', "taken", {"auth": "HMAC_SHA1"}),
    ("IPSEC", 'auth="AES_XCBC_MAC:AES_CMAC" cipher="AES_CBC" authkey="%s" randiv="false"' % K24, "taken",
     {"auth": "AES_CMAC", "akeylen": "24", "authkey": K24}),
    # Taken where the drawn cipher or authentication uses them, else said.
    ("IPSEC", 'salt="%s" randiv="false"' % S3, "either", {"saltlen": "3", "salt": S3}),
    ("IPSEC", 'salt="%s" randiv="false"' % S4, "either", {"saltlen": "4", "salt": S4}),
    ("IPSEC", 'cipher="AES_CBC" authkey="%s" randiv="false"' % K24, "either", {"akeylen": "24", "authkey": K24}),
    # Not used, whatever the seed: a line, and the file says what it carries.
    ("IPSEC", 'cipher="NULL_CIPHER" iv="00" randiv="false"', "line", {"iv": "", "ivlen": "0"}),
    ("IPSEC", 'cipher="AES_GCM" auth="HMAC_SHA1" randiv="false"', "line", {"auth": "NONE_AUTH"}),
    ("IPSEC", 'cipher="AES_CBC" salt="%s" saltlen="4" randiv="false"' % S4, "line", {"salt": "", "saltlen": "0"}),
    ("IPSEC", 'cipher="AES_CBC" auth="NULL_AUTH" icvlen="65" randiv="false"', "line", {"icvlen": "0"}),
    ("IPSEC", 'cipher="AES_CTR" auth="AES_CMAC" icvlen="16" randiv="false"', "line", {"icvlen": "12"}),
    ("IPSEC", 'cipher="AES_GCM" randiv="true" iv="%s"' % IV8, "line", {"iv": ""}),
    # What no cipher takes, and names IPsec does not run.
    ("IPSEC", 'iv="%s" randiv="false"' % IV5, "refused",
     "iv of 5 bytes is no IV length of the ciphers it is drawn from (8 or 16 bytes)"),
    ("IPSEC", 'auth="AES_GMAC" cipher="AES_CBC"', "refused", "auth=AES_GMAC is refused: AES_GMAC is no authentication"),
    ("IPSEC", 'cipher="AES_ECB"', "refused", "cipher=AES_ECB is refused: AES_ECB is no cipher IPsec runs"),
    ("IPSEC", 'ckeylen="20"', "refused",
     "ckeylen=20 is refused: the ciphers it is drawn from take keys of 8, 16, 24 or 32 bytes"),
    ("IPSEC", 'cipherkey="%s"' % K20, "refused",
     "cipherkey of 20 bytes is refused: the ciphers it is drawn from take keys of 8, 16, 24 or 32 bytes"),
    # A header length given alone is that of the version drawn.
    ("IPSEC", 'hdrlen="40" randiv="false"', "taken", {"hdrlen": "40", "ver": "IPV6"}),
    # Lengths valid for some of the ciphers drawn from.
    ("IPSEC", 'ivlen="8" randiv="false"', "drawn", "ivlen=8"),
    ("IPSEC", 'saltlen="4" randiv="false"', "drawn", "saltlen=4"),
    ("IPSEC", 'icvlen="20" randiv="false"', "drawn", "icvlen=20"),
    # Integrity: a key or IV given alone steers a drawn algorithm, a key
    # length kept where the algorithm takes it.
    ("INTEGRITY", 'akeylen="20" authkey="%s"' % K20, "either", {"akeylen": "20", "authkey": K20}),
    ("INTEGRITY", 'authkey="%s"' % K24, "either", {"akeylen": "24", "authkey": K24}),
    ("INTEGRITY", 'iv="%s"' % IV12, "either", {"ivlen": "12", "iv": IV12}),
    ("INTEGRITY", 'auth="AES_CMAC" akeylen="24"', "taken", {"akeylen": "24"}),
    ("INTEGRITY", 'auth="AES_CMAC" authkey="%s"' % K24, "taken", {"akeylen": "24", "authkey": K24}),
    ("INTEGRITY", 'auth="AES_GMAC" akeylen="32" iv="%s"' % IV16, "taken", {"akeylen": "32", "iv": IV16}),
    ("INTEGRITY", 'auth="HMAC_MD5" akeylen="20" authkey="%s"' % K20, "refused",
     "authkey of 20 bytes is refused: HMAC_MD5 takes a key of up to 16 bytes"),
    ("INTEGRITY", 'auth="HMAC_MD5" akeylen="20"', "line", {}),
    ("INTEGRITY", 'auth="CRC32_IEEE" iv="%s" polynomial="5"' % IV12, "line", {"iv": "", "polynomial": "79764919"}),
    ("INTEGRITY", 'auth="SHA224" icvlen="28"', "line", {}),
    ("INTEGRITY", 'auth="NULL_AUTH"', "refused", "auth=NULL_AUTH is refused: NULL_AUTH is no algorithm INTEGRITY runs"),
    # Numbers whose range is the algorithm's steer a drawn one alike: ZUCA's
    # 5-bit bearer, CRC_POLY's polynomial and width.
    ("INTEGRITY", 'auth="ZUCA:SNOWA" fresh="40"', "taken", {"auth": "SNOWA", "fresh": "40"}),
    ("INTEGRITY", 'fresh="40"', "either", {"fresh": "40"}),
    ("INTEGRITY", 'auth="ZUCA" fresh="40"', "refused", "fresh=40 is out of range: ZUCA takes a bearer of 0..31"),
    ("INTEGRITY", 'auth="CRC_POLY:CRC16"', "taken", {"auth": "CRC16"}),
    ("INTEGRITY", 'auth="CRC_POLY:HMAC_SHA2_512" polynomial="4129" akeylen="40"', "taken",
     {"auth": "HMAC_SHA2_512", "akeylen": "40"}),
    # Confidentiality alike.
    ("CONFIDENT", 'cipherkey="%s"' % K16, "taken", {"ckeylen": "16", "cipherkey": K16}),
    ("CONFIDENT", 'cipherkey="%s"' % K32, "taken", {"ckeylen": "32", "cipherkey": K32}),
    ("CONFIDENT", 'ckeylen="32"', "taken", {"ckeylen": "32"}),
    ("CONFIDENT", 'ckeylen="8"', "taken", {"ckeylen": "8"}),
    ("CONFIDENT", 'iv="%s"' % IV12, "taken", {"iv": IV12, "ivlen": "12"}),
    ("CONFIDENT", 'iv="%s"' % IV8, "taken", {"iv": IV8, "ivlen": "8"}),
    ("CONFIDENT", 'cipher="AES_GCM" icvlen="16"', "line", {}),
    ("CONFIDENT", 'cipher="AES_CBC" aadlen="16" count="3"', "line", {"aadlen": "0", "count": "0"}),
    ("CONFIDENT", 'cipher="NULL_CIPHER"', "refused",
     "cipher=NULL_CIPHER is refused: NULL_CIPHER is no cipher CONFIDENT runs"),
    # RSA key sizes no pair is made with, whatever the key mode.
    ("RSA", 'bitsize="1"', "refused", "bitsize=1 gives a modulus of 1 bits, which no key pair is made with"),
    ("RSA", 'bitsize="1" mode="GENKEYPAIR"', "refused", "bitsize=1 gives a modulus of 1 bits"),
]


def generate(program, work, tag, kind, direction, attributes):
    """One generator input holding the case once per seed (each `general`
    element seeds the draws of the stream after it): exit status, standard
    error, the generated file's root."""
    frame = ESP_FRAME if kind == "IPSEC" else ""
    body = "".join(' <general seed="%d"/>\n <stream number="1" packets="3" datalen="1..120">\n'
                   '  <protocol prot="%s" dir="%s" replay="NORMAL"><security name="%s" %s%s/></protocol>\n'
                   ' </stream>\n' % (seed, kind, direction, RECORDS[kind], frame, attributes) for seed in SEEDS)
    zqx = os.path.join(work, tag + ".zqx")
    with open(zqx, "w") as out:
        out.write(ZQX_HEAD + body + "</quorvex>\n")
    quorx = os.path.join(work, tag + ".quorx")
    run = subprocess.run([program, zqx, quorx, "1"], capture_output=True, text=True, timeout=300, cwd=work)
    root = ET.parse(quorx).getroot() if os.path.exists(quorx) and os.path.getsize(quorx) else None
    return run.returncode, run.stderr, root


def attribute_names(attributes):
    return re.findall(r'(\w+)="', attributes)


def lines_naming(err, attributes):
    """The not-used lines of standard error naming the case's value: its last
    attribute (randiv, where given, only sets the scene)."""
    name = [n for n in attribute_names(attributes) if n != "randiv"][-1]
    return [line for line in err.splitlines() if " is not used (" in line and "the attribute %s=" % name in line]


def judge_packets(kind, stream, record, direction):
    if kind == "IPSEC":
        packets = packets_of(stream)
        for index, (_, _, status) in enumerate(packets):
            check(status == 0 or status >> 16 == DUMMY, "packet %d: status 0x%08X" % (index, status))
        # A sending stream with random IVs is checked by decapsulation: it expects its payload back.
        if record.get("randiv") == "true" and direction == "ENCAP":
            return 0
        packets = [p for p in packets if p[2] == 0]
        return check_stream(stream.get("name"), record, direction, packets, model_opener) if packets else 0
    proven = 0
    for index, (given, expected, outlen, status) in enumerate(plain.stream_packets(stream)):
        check(status == 0, "packet %d: status 0x%08X" % (index, status))
        try:
            plain.check_packet(kind, record, direction, index, given, expected, outlen, status)
            proven += 1
        except plain.Skip:
            pass
    return proven


def writes(record, values):
    """Whether the record writes every value (a value "x..." is a prefix)."""
    for name, value in values.items():
        got = record.get(name)
        if value.endswith("...") and (got is None or not got.startswith(value[:-3])):
            return False
        if not value.endswith("...") and got != value:
            return False
    return True


def judge(program, work, case_index, direction):
    """The case at every seed in one direction: (failure or None, packets opened, seeds taken)."""
    kind, attributes, expect, want = CASES[case_index]
    if expect == "drawn":  # taken: the record writes the length given
        words, want = want, {n: v for n, v in re.findall(r'(\w+)="([^"]*)"', attributes) if n != "randiv"}
    rc, err, root = generate(program, work, "c%d_%s" % (case_index, direction), kind, direction, attributes)
    where = "%s %s %s" % (direction, kind, attributes)
    refusals = [line for line in err.splitlines() if line.startswith("In genvec::engine, ")]
    said = lines_naming(err, attributes)
    streams = root.findall("stream") if root is not None else []
    seeds = len(SEEDS)
    try:
        if expect == "refused":
            check(rc == 1 and not streams and len(refusals) == seeds and all(want in r for r in refusals),
                  "refused at every seed with '%s'; exit %d, %d streams, %s" % (want, rc, len(streams), err.strip()[-300:]))
            return None, 0, 0
        for line in refusals:
            check(expect == "drawn" and words in line and "(drawn)" in line,
                  "refused only naming %s and a drawn algorithm: %s" % (words if expect == "drawn" else "nothing", line))
        check(len(streams) + len(refusals) == seeds, "a stream or a refusal per seed; %d and %d" % (len(streams), len(refusals)))
        check(expect != "drawn" or streams, "taken at some seed")
        records = [stream.find("protocol").find("security").attrib for stream in streams]
        for record in records:
            disagreements = lengths_agree(record)
            check(not disagreements, "; ".join(disagreements))
        if expect == "taken":
            check(not said, "no line on a value taken: %s" % " | ".join(said[:2]))
            for record in records:
                check(writes(record, want), "the record writes %s, not %s" % (want, {k: record.get(k) for k in want}))
        elif expect == "line":
            check(len(said) == seeds, "a line naming the value at every seed: %d lines" % len(said))
            for record in records:
                check(writes(record, want), "the record writes %s, not %s" % (want, {k: record.get(k) for k in want}))
            # The records carry what the lines say they carry, seed for seed.
            carried = [m.groups() for m in (re.search(r"the file carries (\w+)=(\S+)$", l) for l in said) if m]
            for name in {n for n, _ in carried if n in records[0]}:
                check(sorted(v for n, v in carried if n == name) == sorted(r[name] for r in records),
                      "the file carries the %s the lines say" % name)
        else:  # either, drawn: taken, or said not used
            without = sum(1 for record in records if not writes(record, want))
            check(without == len(said), "%d records without the value, %d lines saying so" % (without, len(said)))
        proven = sum(judge_packets(kind, stream, record, direction) if kind != "RSA" else 0
                     for stream, record in zip(streams, records))
        return None, proven, len(streams)
    except Exception as error:  # the models' own errors included
        return "%s: %s %s" % (where, type(error).__name__, error), 0, 0


def main():
    program = sys.argv[1]
    failures, proven = [], 0
    jobs = [(i, direction) for i, case in enumerate(CASES) for direction in DIRECTIONS[case[0]]]
    with tempfile.TemporaryDirectory() as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            for failure, n, _ in pool.map(lambda j: judge(program, work, *j), jobs):
                if failure:
                    failures.append(failure)
                proven += n
    for line in failures:
        print("FAIL:", line)
    print("%d cases at %d seeds both ways; %d packets opened from their records; %d failures"
          % (len(CASES), len(SEEDS), proven, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main())
