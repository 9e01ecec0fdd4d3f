#!/usr/bin/python3
"""Generated files of an earlier version (tests/stored/) replay PASSED: each is
read in run mode on platform GENVEC, served by one responder, two and three,
every packet of every stream answered and no error. Each record number wider
than the field its bytes use (and each ICMPP `ver` naming an IP version) gets
exactly one line on standard error naming it and what the packets carry;
nothing else is said. The expected lines are worked out here from the
records, by the fields the protocols give those numbers, and where the
earlier engine wrote a number whole beside the field above it in one octet
(the LTE sidelink PGK index, the ICMP fragment offset), by that octet rebuilt.

Usage: stored_replay.py <quorvex> <stored folder>"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# Fixed fields: kind -> attribute -> bits its bytes carry.
FIELDS = {
    "WIFI": {"addr1": 48, "addr2": 48, "addr3": 48, "addr4": 48, "pn": 48, "keyid": 2},
    "WIMAX": {"type": 6, "eks": 2, "fid": 4},
    "SRTP": {"type": 7},
    "LTE": {"pgkindex": 5, "bearer": 5, "pdutype": 3, "sdutype": 3},
    "IP": {"fragoff": 13},
    "ICMPP": {"fragoff": 13},
}
NOUN = {"WIFI": "frames", "WIMAX": "PDUs", "LTE": "PDUs", "RLC": "PDUs"}


def wider(kind, name, value, field, carried):
    return "In genvec, for %s the attribute %s=%s is wider than %s: %s" % (kind, name, value, field, carried)


def octet_carried(record, kind):
    """Where the earlier engine wrote a number whole beside the field above it in
    one octet: what that octet carries, named ("PDU type 1 and PGK index 0"), for
    the two numbers' attributes; None elsewhere or when the low one fits its field."""
    if kind == "LTE" and record.get("datctrl") in ("1", "true") and record.get("snlen") == "16" and \
            record.get("cipher") != "SNOWV_GCM" and record.get("auth") == "NULL_AUTH":
        # The sidelink header's first octet: PDU type << 5 | PGK index.
        pdutype, pgk = int(record["pdutype"]), int(record["pgkindex"])
        if pgk < 32:
            return None
        b0 = ((pdutype << 5) | pgk) & 0xFF
        return ("pdutype", "pgkindex"), "PDU type %d and PGK index %d" % (b0 >> 5, b0 & 0x1F)
    if kind == "ICMPP" and record.get("ver") == "ICMP":
        # The IPv4 header's octets 6 and 7: flags << 5 | offset >> 8, then the offset's low octet.
        flags, fragoff = int(record["flags"]), int(record["fragoff"])
        if fragoff < 1 << 13:
            return None
        o6, o7 = ((flags << 5) | (fragoff >> 8)) & 0xFF, fragoff & 0xFF
        return ("flags", "fragoff"), "flags %d and offset %d" % (o6 >> 5, (o6 & 0x1F) << 8 | o7)
    return None


def expected_lines(record, kind):
    """The lines reading `record` (a security element's attributes) must give."""
    lines = []
    pair = octet_carried(record, kind)
    fields = dict(FIELDS.get("LTE" if kind == "RLC" else kind, {}))
    version = record.get("ver")
    if kind in ("IP", "ICMPP"):
        v4 = version in ("IPV4", "ICMP")
        if v4:
            fields["flags"] = 3
        elif version in ("IPV6", "ICMPV6"):
            fields["label"] = 20
        if kind == "ICMPP" and version not in ("ICMP", "ICMPV6"):
            lines.append("In genvec, for ICMPP the attribute ver=%s is no version ICMPP runs (ICMP or ICMPV6): "
                         "its packets carry the error status the engine gives it" % version)
    for name, bits in fields.items():
        if name not in record:
            continue
        value = int(record[name])
        if value >> bits:
            carried = value & ((1 << bits) - 1)
            note = ""
            if kind == "IP" and name == "flags":
                # The IP engine sends the header's reserved flag clear.
                carried &= 3
                note = ", the reserved flag clear"
            what = pair[1] if pair and name in pair[0] else "%d%s" % (carried, note)
            lines.append(wider(kind, name, value, "its %d-bit field" % bits,
                               "the %s carry %s" % (NOUN.get(kind, "packets"), what)))
    if kind in ("LTE", "RLC"):
        snlen = int(record["snlen"])
        for name in ("hfni", "fms", "nmp", "hrw"):
            value = int(record[name])
            room = 32 - snlen if name == "hfni" else snlen
            if value >> room == 0:
                continue
            carried = value & ((1 << room) - 1)
            if name == "hfni":
                lines.append(wider(kind, name, value, "the %d bits COUNT keeps of it with snlen=%d" % (room, snlen),
                                   "COUNT carries %d" % carried))
            else:
                lines.append(wider(kind, name, value, "a sequence number of %d bits with snlen=%d" % (room, snlen),
                                   "the PDUs carry %d" % carried))
    if kind == "INTEGRITY" and record.get("auth") == "ZUCA" and int(record["fresh"]) > 31:
        value = int(record["fresh"])
        lines.append(wider(kind, "fresh", value, "the 5-bit bearer ZUCA takes it as",
                           "the MACs are made with bearer %d" % (value & 31)))
    return lines


def testvx(path, responders):
    rows = "".join('  <responder name="r%d" index="1" threads="%d" flow="f" units="us" readlatency="0..5" '
                   'computelatency="0..5" writelatency="0..5"/>\n' % (i, 1 + i % 2) for i in range(responders))
    return ('<?xml version="1.0"?>\n<testvx ver="5.2.2" format="testvx" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
            'xsi:noNamespaceSchemaLocation="../schema/testvx.xsd">\n'
            ' <general loglvl="4" stdout="false" platform="GENVEC" endian="BIG" ptrsize="8" sgtsize="16"/>\n'
            ' <flowring name="f" index="1" size="32" addr="0">\n'
            '  <inring name="i" index="1" flow="f" size="8" addr="0" input="%s"/>\n%s'
            '  <outring name="o" index="1" flow="f" size="8" addr="0"/>\n'
            ' </flowring>\n</testvx>\n' % (path, rows))


def banner(log, name):
    m = re.search(r"^ %s +: (\d+)$" % name, log, re.M)
    return int(m.group(1)) if m else None


def check(quorvex, path, work):
    failures = []
    root = ET.parse(path).getroot()
    streams = root.findall("stream")
    packets = len(root.findall(".//input"))
    want = []
    for stream in streams:
        protocol = stream.find("protocol")
        want += expected_lines(protocol.find("security").attrib, protocol.get("prot"))
    # Or payloads under protocol 1, which an earlier version wrapped otherwise.
    icmp = any(stream.find("protocol").find("security").get("nh") == "ICMP" for stream in streams)
    if not want and not icmp:
        failures.append("holds no number wider than its field and no stream of protocol 1: "
                        "not a stored file of the kind this test needs")
    name = os.path.basename(path)
    for responders in (1, 2, 3):
        cfg = os.path.join(work, "%s_%d.testvx" % (name, responders))
        log = os.path.join(work, "%s_%d.log" % (name, responders))
        with open(cfg, "w") as f:
            f.write(testvx(path, responders))
        p = subprocess.run([quorvex, "--cfg", cfg, "--log", log], capture_output=True, text=True, timeout=120,
                           cwd=work)
        said = [line for line in p.stderr.splitlines() if line.startswith("In genvec")]
        text = open(log).read() if os.path.exists(log) else ""
        where = "%s, %d responder%s" % (name, responders, "s" if responders > 1 else "")
        if p.returncode != 0:
            failures.append("%s: exit %d\n%s" % (where, p.returncode, p.stderr[-1500:]))
        if banner(text, "ERRORS") != 0 or banner(text, "STREAMS") != len(streams) or \
                banner(text, "PACKETS") != packets:
            failures.append("%s: ERRORS %s, STREAMS %s of %d, PACKETS %s of %d" %
                            (where, banner(text, "ERRORS"), banner(text, "STREAMS"), len(streams),
                             banner(text, "PACKETS"), packets))
        if sorted(said) != sorted(want):
            missing = [line for line in want if line not in said]
            extra = [line for line in said if line not in want]
            failures.append("%s: lines on standard error differ\n  missing: %s\n  not expected: %s" %
                            (where, "\n    ".join(missing) or "-", "\n    ".join(extra) or "-"))
    return failures


def main():
    quorvex, folder = (os.path.abspath(a) for a in sys.argv[1:3])
    files = sorted(glob.glob(os.path.join(folder, "*.quorx")))
    failures = [] if files else ["no stored file in " + folder]
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for path in files:
            found = check(quorvex, path, work)
            failed += bool(found)
            failures += found
    for f in failures:
        print(f)
    print("%d passed, %d failed" % (len(files) - failed, failed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
