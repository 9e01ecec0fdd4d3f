"""Whether a generated record's length attributes agree with the arrays they
measure: one table for every kind, one function that reads it.

A record written into a generated file is ground truth: a device configured
from it takes `keylen="16"` to mean the key has 16 bytes. A row names a
record element (its `name` attribute), a length attribute and the array
attribute whose bytes that length counts.
"""

# (record name, length attribute, array attribute)
ROWS = [
    # MACsec: the SAK.
    ("macsecsa", "keylen", "sakey"),
    # 802.11 (WiFi and WiGig): the temporal or BIP key.
    ("wifisa", "ckeylen", "cipherkey"),
    # WiMAX: the CCM key.
    ("wimaxsa", "ckeylen", "cipherkey"),
]


def _attributes(record):
    return record.attrib if hasattr(record, "attrib") else record


def lengths_agree(record):
    """The disagreements of one record (a `security` element, or its
    attributes as a mapping), as lines; empty when every length the table
    names for it equals its array's byte count."""
    attrs = _attributes(record)
    out = []
    for name, length, array in ROWS:
        if attrs.get("name") != name or length not in attrs or array not in attrs:
            continue
        text = "".join(attrs[array].split()).replace("_", "")
        try:
            count = len(bytes.fromhex(text))
        except ValueError:
            out.append("%s: %s is no hexadecimal text" % (name, array))
            continue
        if int(attrs[length]) != count:
            out.append("%s: %s=%s, but %s has %d bytes" % (name, length, attrs[length], array, count))
    return out
