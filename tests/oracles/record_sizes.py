#!/usr/bin/python3
"""A record's lengths against the sizes its algorithm's name fixes.

record_lengths.py holds a record's length attributes against the arrays they
measure. This holds them against the algorithm the record names, as that
algorithm's standard fixes them: a record that says AEAD_AES_256_GCM beside a
16-byte key, or TLS_AES_128_GCM_SHA256 beside a 12-byte tag, tells a device
to do what no implementation of that algorithm does, however its arrays
agree with its lengths. One table: each row names a record, the algorithm
attribute and a pattern of its value, the length attribute and the sizes the
algorithm takes (and, in a few rows, a second attribute and the pattern its
value must match for the row to hold). Only records that claim to have run are held to it: a record
whose every packet carries an error status says its engine did not do it.

Usage as a program: record_sizes.py <generated file>... prints every
disagreement of this table and of record_lengths.py's, as
"<file>, stream <name>: <line>", and exits 1 when there is one.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import record_lengths  # noqa: E402

AES = (16, 24, 32)

SIZES = (
    # SRTP profiles: the key their name gives (RFC 7714 AEAD_AES_*, RFC 8269
    # ARIA), the tag their name gives, the salt of their kind (RFC 3711 counter
    # mode 14 bytes, RFC 7714 and 8269 AEAD 12).
    ("srtpsa", "cipher", r"^AEAD_AES_128_|^(AEAD_)?ARIA_128_", "ckeylen", (16,)),
    ("srtpsa", "cipher", r"^ARIA_192_", "ckeylen", (24,)),
    ("srtpsa", "cipher", r"^AEAD_AES_256_|^(AEAD_)?ARIA_256_", "ckeylen", (32,)),
    ("srtpsa", "cipher", r"^AEAD_.*_8$", "icvlen", (8,)),
    ("srtpsa", "cipher", r"^AEAD_.*_12$", "icvlen", (12,)),
    ("srtpsa", "cipher", r"^AEAD_.*_(GCM|CCM)$", "icvlen", (16,)),
    ("srtpsa", "cipher", r"^AES_CTR_SHA1$|_SHA1_80$", "icvlen", (10,)),
    ("srtpsa", "cipher", r"_SHA1_32$", "icvlen", (4,)),
    ("srtpsa", "cipher", r"^AEAD_", "saltlen", (12,)),
    ("srtpsa", "cipher", r"^AES_CTR_SHA1$|^ARIA_.*_CTR_", "saltlen", (14,)),
    # TLS 1.3 suites (RFC 8446, 8439, 8996): key, a 12-byte IV, the AEAD tag.
    ("tlsa13", "ciphersuite", r"^TLS_AES_128_", "ckeylen", (16,)),
    ("tlsa13", "ciphersuite", r"^TLS_AES_256_GCM_|^TLS_CHACHA20_POLY1305_", "ckeylen", (32,)),
    ("tlsa13", "ciphersuite", r"^TLS_", "ivlen", (12,)),
    ("tlsa13", "ciphersuite", r"_CCM_8_", "icvlen", (8,)),
    ("tlsa13", "ciphersuite", r"^TLS_(AES_128_GCM|AES_256_GCM|CHACHA20_POLY1305|AES_128_CCM)_SHA", "icvlen", (16,)),
    # TLS 1.0-1.2 and DTLS: the bulk cipher's key as the suite's name gives
    # it, the AEAD tag (RFC 5288, 6655, 7905).
    ("tlsa", "ciphersuite", r"_WITH_(AES|CAMELLIA|ARIA)_128_|_WITH_SEED_|_WITH_RC4_128_", "ckeylen", (16,)),
    ("tlsa", "ciphersuite", r"_WITH_(AES|CAMELLIA|ARIA)_256_|_WITH_CHACHA20_", "ckeylen", (32,)),
    ("tlsa", "ciphersuite", r"_WITH_3DES_EDE_", "ckeylen", (24,)),
    ("tlsa", "ciphersuite", r"_WITH_DES_CBC_", "ckeylen", (8,)),
    ("tlsa", "ciphersuite", r"_GCM_SHA|_CHACHA20_POLY1305_|_CCM$", "icvlen", (16,)),
    ("tlsa", "ciphersuite", r"_CCM_8$", "icvlen", (8,)),
    # MACsec (IEEE 802.1AE, 802.1AEbw): the cipher suite's key.
    ("macsecsa", "mode", r"_128$", "keylen", (16,)),
    ("macsecsa", "mode", r"_256$", "keylen", (32,)),
    # 802.11 and 802.16 with SM4: a 128-bit key.
    ("wifisa", "cipher", r"^SM4_", "ckeylen", (16,)),
    ("wimaxsa", "cipher", r"^SM4_", "ckeylen", (16,)),
    # LTE and RLC (TS 33.401, 35.215, 35.221): 128-bit EEA1/EEA3 and EIA1/EIA3
    # keys, 256-bit SNOW-V; AES-CTR 128-EEA2 with an AES key.
    ("ltesa", "cipher", r"^(SNOWE|ZUCE)$", "ckeylen", (16,)),
    ("ltesa", "cipher", r"^SNOWV", "ckeylen", (32,)),
    ("ltesa", "cipher", r"^AES_CTR$", "ckeylen", AES),
    ("ltesa", "auth", r"^(SNOWA|ZUCA)$", "akeylen", (16,)),
    # Without integrity a PDU carries no MAC-I (SNOWV_GCM's tag is its own).
    ("ltesa", "auth", r"^NULL_AUTH$", "icvlen", (0,), ("cipher", r"^(?!SNOWV_GCM$)")),
    # IPsec ESP (RFC 2405, 2451, 3602, 3686, 4106, 4309, 5529, 7634): keys,
    # the IV each packet carries, the salt of the counter and combined modes;
    # AES-XCBC-MAC (RFC 3566) a 16-byte key, AES-CMAC (RFC 4494) an AES key.
    ("ipsecsa", "cipher", r"^DES_CBC$", "ckeylen", (8,)),
    ("ipsecsa", "cipher", r"^TDES_CBC$", "ckeylen", (24,)),
    ("ipsecsa", "cipher", r"^(AES|CAMELLIA)_", "ckeylen", AES),
    ("ipsecsa", "cipher", r"^CHACHA20_POLY1305$", "ckeylen", (32,)),
    ("ipsecsa", "cipher", r"^(AES|CAMELLIA)_CBC$", "ivlen", (16,)),
    ("ipsecsa", "cipher", r"^(T?DES_CBC|(AES|CAMELLIA)_(CTR|GCM|CCM)|CHACHA20_POLY1305)$", "ivlen", (8,)),
    ("ipsecsa", "cipher", r"_CCM$", "saltlen", (3,)),
    ("ipsecsa", "cipher", r"_(CTR|GCM)$|^CHACHA20_POLY1305$", "saltlen", (4,)),
    ("ipsecsa", "auth", r"^AES_XCBC_MAC$", "akeylen", (16,)),
    ("ipsecsa", "auth", r"^AES_CMAC$", "akeylen", AES),
    # Integrity: AES MACs an AES key (XCBC 16), Poly1305-AES 32, EIA1/EIA3 16.
    ("integritysa", "auth", r"^AES_XCBC_MAC$", "akeylen", (16,)),
    ("integritysa", "auth", r"^AES_(CMAC|GMAC)$", "akeylen", AES),
    ("integritysa", "auth", r"^POLY1305$", "akeylen", (32,)),
    ("integritysa", "auth", r"^(SNOWA|ZUCA)$", "akeylen", (16,)),
    # Confidentiality: each block or stream cipher's key.
    ("confidentsa", "cipher", r"^DES_", "ckeylen", (8,)),
    ("confidentsa", "cipher", r"^TDES_", "ckeylen", (24,)),
    ("confidentsa", "cipher", r"^(SEED|SM4)_|^SNOWE$", "ckeylen", (16,)),
    ("confidentsa", "cipher", r"^CHACHA20|^SNOWV", "ckeylen", (32,)),
    ("confidentsa", "cipher", r"^(AES|SERPENT|ARIA|CAMELLIA)_", "ckeylen", AES),
    ("confidentsa", "cipher", r"^ZUCE$", "ckeylen", (16, 32)),
)


def sizes_agree(record):
    """The disagreements of one record's attributes with its algorithm's sizes."""
    attributes = record.attrib if hasattr(record, "attrib") else record
    name = attributes.get("name", "").lower()
    found = []
    for row in SIZES:
        row_name, algorithm, pattern, length, sizes = row[:5]
        if row_name != name or algorithm not in attributes or length not in attributes:
            continue
        value = attributes[algorithm]
        if not re.search(pattern, value):
            continue
        if len(row) > 5 and not re.search(row[5][1], attributes.get(row[5][0], "")):
            continue
        text = attributes[length].strip()
        if not text.isdigit() or int(text) not in sizes:
            found.append("%s: %s=%s with %s=%s, which takes %s" % (
                name, length, text, algorithm, value, " or ".join(str(s) for s in sizes)))
    return found


def ran(stream):
    """Whether a packet of the stream carries status 0: its record claims to have run."""
    return any(e.get("status", "0").strip() == "0" for e in stream.iter("expect"))


def main(paths):
    failures = 0
    for path in paths:
        for stream in ET.parse(path).getroot().iter("stream"):
            for security in stream.iter("security"):
                lines = record_lengths.lengths_agree(security)
                if ran(stream):
                    lines += sizes_agree(security)
                for line in lines:
                    print("%s, stream %s: %s" % (path, stream.get("name"), line))
                    failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
