"""Every record's length attribute against the byte count of its array, in one
table: a record written into a generated file whose `ckeylen` says 16 over a
24-byte `cipherkey` tells a device one thing and was built with another.

lengths_agree(record_element) returns the disagreements of one `security`
element (or its attribute dictionary) as readable lines; none is the answer
for every record a generator writes."""

# (record name, length attribute, array attribute): the length counts the
# array's bytes whenever both are written.
ROWS = [
    ("srtpsa", "ckeylen", "cipherkey"),
    ("srtpsa", "akeylen", "authkey"),
    ("srtpsa", "saltlen", "salt"),
    ("srtpsa", "mkilen", "mkidata"),
    ("ltesa", "ckeylen", "cipherkey"),
    ("ltesa", "akeylen", "authkey"),
    ("confidentsa", "ckeylen", "cipherkey"),
    ("confidentsa", "ivlen", "iv"),
    ("integritysa", "akeylen", "authkey"),
    ("integritysa", "ivlen", "iv"),
    ("memblobsa", "bkeklen", "bkek"),
    ("memblobsa", "blobkeylen", "blobkey"),
]

# Rows whose length attribute counts something else in some records: the
# CRC_POLY record's akeylen is its CRC width.
NOT_A_BYTE_COUNT = {
    ("integritysa", "akeylen"): lambda record: record.get("auth") == "CRC_POLY",
}


def byte_count(text):
    digits = "".join(text.split()).replace("_", "").replace("+", "")
    return len(digits) // 2


def lengths_agree(record_element):
    record = record_element if isinstance(record_element, dict) else record_element.attrib
    name = record.get("name", "").lower()
    wrong = []
    for row_name, length, array in ROWS:
        if row_name != name or length not in record or array not in record:
            continue
        exempt = NOT_A_BYTE_COUNT.get((name, length))
        if exempt is not None and exempt(record):
            continue
        if int(record[length]) != byte_count(record[array]):
            wrong.append("%s %s=%s, but %s has %d bytes" % (name, length, record[length], array,
                                                           byte_count(record[array])))
    return wrong
