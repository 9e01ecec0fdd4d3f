#!/usr/bin/python3
"""A record's length attributes against the arrays they measure.

A generated file is read by devices and by people as it is written: a record
that says `ivlen="16"` beside an 8-byte `iv` contradicts itself whatever its
packets hold. One table, one function: each row names a record (the `name` of
its `security` element), a length attribute and the array attribute whose byte
count it must equal, and when the row does not hold (an array written empty on
purpose), or None. A row named "*" holds for every record that writes both
attributes and has no row of its own for that length attribute.

Usage as a program: record_lengths.py <generated file>... prints every
disagreement and exits 1 when there is one.
"""
import sys
import xml.etree.ElementTree as ET


def per_packet_iv(record):
    """A random IV is drawn for every packet: the record writes its IV empty."""
    return record.get("randiv") == "true"


def crc_width(record):
    """A CRC record's akeylen is its CRC width in bits, not a key's length."""
    return record.get("auth", "").startswith("CRC")


ROWS = (
    # SRTP: the MKI the record carries at the length it says.
    ("srtpsa", "mkilen", "mkidata", None),
    # Integrity: a CRC's akeylen counts bits of its width.
    ("integritysa", "akeylen", "authkey", crc_width),
    # IPsec ESP: keys, salt and IV each at the length the record says.
    ("ipsecsa", "ckeylen", "cipherkey", None),
    ("ipsecsa", "akeylen", "authkey", None),
    ("ipsecsa", "saltlen", "salt", None),
    ("ipsecsa", "ivlen", "iv", per_packet_iv),
    # Every record: the names records share for a key, salt or IV and its length.
    ("*", "ckeylen", "cipherkey", None),
    ("*", "akeylen", "authkey", None),
    ("*", "saltlen", "salt", None),
    ("*", "ivlen", "iv", per_packet_iv),
    ("*", "keylen", "sakey", None),
    ("*", "bkeklen", "bkek", None),
    ("*", "blobkeylen", "blobkey", None),
)


def byte_count(text):
    """Bytes of an array attribute in the text form records write (hexadecimal,
    whitespace and underscores allowed between digits)."""
    digits = "".join((text or "").split()).replace("_", "")
    if len(digits) % 2 or any(c not in "0123456789abcdefABCDEF" for c in digits):
        return None
    return len(digits) // 2


def lengths_agree(record):
    """The disagreements of one record (a `security` element or its attributes):
    a list of lines, empty when every row of its name holds."""
    attributes = record.attrib if hasattr(record, "attrib") else record
    name = attributes.get("name", "").lower()
    own = {row[1] for row in ROWS if row[0] == name}
    found = []
    for row_name, length, array, unless in ROWS:
        if row_name != name and (row_name != "*" or length in own):
            continue
        if length not in attributes or array not in attributes:
            continue
        if unless is not None and unless(attributes):
            continue
        count = byte_count(attributes[array])
        if count is None:
            found.append("%s: %s is no whole bytes of hexadecimal" % (name, array))
        elif str(count) != attributes[length].strip():
            found.append("%s: %s=%s but %s has %d bytes" % (name, length, attributes[length], array, count))
    return found


def main(paths):
    failures = 0
    for path in paths:
        for stream in ET.parse(path).getroot().iter("stream"):
            for security in stream.iter("security"):
                for line in lengths_agree(security):
                    print("%s, stream %s: %s" % (path, stream.get("name"), line))
                    failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
