#!/usr/bin/python3
"""What protocol 1 carries in IP and IPsec streams, judged from the files the
quorvex program writes in generate mode.

Usage: genvec_icmp_check.py <quorvex program> <part> [stored folder]

Parts:

  packets   IP streams with nh ICMP (IPv4 and IPv6, extension headers and
            jumbograms among them) and IPsec tunnels with nh ICMP, both
            directions: behind the IP header (and the IPv6 extension headers;
            inside ESP, opened by scapy) comes an ICMP message whose checksum
            over the message verifies, never a second IP header; the other
            side of the packet carries the same message. Tunnels (IP in IP,
            IPsec tunnels of IPv4 and IPv6) and IPsec transport mode, whose
            inner header draws its protocol per packet: where it draws ICMP,
            an echo request (type 8, code 0) with a valid checksum follows it.
  stored    the generator input of tests/stored/icmp.zqx generated today
            against the file an earlier version wrote from it (icmp.quorx):
            records, statuses and every packet not of protocol 1 as they were;
            an ICMP packet's message is the one it carried behind its IPv4
            header, an ICMPv6 packet's is the ICMP message and code at the
            same positions of the ICMP lists, with the same payload; a
            tunnel's inner ICMP payload is the same payload inside an echo
            request.
"""
import os
import struct
import sys
import tempfile
import xml.etree.ElementTree as ET

from genvec_common import Failure, check, data_of, packets_of, program_generated

try:
    from scapy.compat import raw
    from scapy.layers.inet import ICMP, IP
    from scapy.utils import checksum
    from genvec_esp_check import scapy_opener
    from genvec_readme_check import RECORD, wire_and_payload
except ImportError as error:  # pragma: no cover
    print("scapy not available:", error)
    sys.exit(77)

IPV6_EXTENSIONS = {0, 43, 44, 60}

# RFC 792 and its successors: the type of each ICMP message name and the code
# of each code name, in the order of the generator's ICMP lists.
ICMP_TYPES = [0, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 30]
ICMP_CODES = [0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 0, 1, 0, 1, 2]
# RFC 4443 and 4884: the ICMPv6 lists in the generator's order.
ICMPV6_TYPES = [1, 2, 3, 4, 100, 101, 128, 129, 200, 201]
ICMPV6_CODES = [0, 1, 2, 3, 4, 5, 6, 0, 1, 0, 1, 2, 255]


def upper_layer(packet):
    """(offset, protocol) of what follows an IPv4 header or an IPv6 header and
    its extension headers."""
    if packet[0] >> 4 == 4:
        return (packet[0] & 0x0F) * 4, packet[9]
    check(packet[0] >> 4 == 6, "an IPv4 or IPv6 header, not %s" % packet[:4].hex())
    nh, offset = packet[6], 40
    while nh in IPV6_EXTENSIONS:
        nh, offset = packet[offset], offset + (8 if nh == 44 else (packet[offset + 1] + 1) * 8)
    return offset, nh


def icmp_message(message, where):
    """scapy reads the ICMP message and its checksum verifies; its (type, code)."""
    check(len(message) >= 4, where + ": an ICMP header of 4 bytes, not %d" % len(message))
    check(message[0] >> 4 not in (4, 6) or message[0] in ICMP_TYPES,
          where + ": an ICMP message, not an IP header (%s)" % message[:4].hex())
    try:
        parsed = ICMP(message)
        kind, code = parsed.type, parsed.code
    except struct.error:  # shorter than the fields of its type (a timestamp's): scapy reads no header
        kind, code = message[0], message[1]
    check(kind in ICMP_TYPES, where + ": ICMP type %d is an ICMP message type" % kind)
    check(checksum(message) == 0, where + ": the ICMP checksum over the message verifies (%s)" % message[2:4].hex())
    return kind, code


# ---- packets ----

IPSEC = ' cipher="%s" icvlen="16" usext="false" nat="false" randiv="false" tfclen="0"'
# (prot, security attributes, datalen): the IPv6 extension headers are a
# jumbogram's hop-by-hop header and one given before ESP.
OUTER = [
    ("IP", 'ver="IPV4" nh="ICMP"', "0..200"),
    ("IP", 'ver="IPV6" nh="ICMP" jumbogram="false"', "0..200"),
    ("IP", 'ver="IPV6" nh="ICMP" jumbogram="true"', "65528..70000"),
    ("IPSEC", 'ver="IPV4" mode="TUNNEL" nh="ICMP"' + IPSEC % "AES_GCM", "0..200"),
    ("IPSEC", 'ver="IPV6" mode="TUNNEL" nh="ICMP"' + IPSEC % "AES_GCM", "0..200"),
    ("IPSEC", 'ver="IPV6" mode="TUNNEL" nh="ICMP" exthdr="3C00000000000000"' + IPSEC % "AES_CBC" +
     ' auth="HMAC_SHA2_256"', "0..200"),
]
INNER = [
    ("IP", 'ver="IPV4" nh="IPV4"'),
    ("IP", 'ver="IPV6" nh="IPV4"'),
    ("IP", 'ver="IPV4" nh="IPV6"'),
    ("IPSEC", 'ver="IPV4" mode="TUNNEL" nh="IPV6"' + IPSEC % "AES_GCM"),
    ("IPSEC", 'ver="IPV6" mode="TUNNEL" nh="IPV4"' + IPSEC % "AES_GCM"),
    ("IPSEC", 'ver="IPV4" mode="TRANSPORT"' + IPSEC % "AES_GCM"),
    ("IPSEC", 'ver="IPV6" mode="TRANSPORT"' + IPSEC % "AES_CBC" + ' auth="HMAC_SHA2_256"'),
]


def stream_body(seed, prot, direction, attributes, packets, datalen):
    return (' <general seed="%d"/>\n <stream name="s" number="1" packets="%d" datalen="%s"><protocol prot="%s" '
            'dir="%s" replay="NORMAL"><security name="%s" %s/></protocol></stream>'
            % (seed, packets, datalen, prot, direction, RECORD[prot], attributes))


def opened(prot, record, wire):
    """(protocol, what follows the header that names it) of a wire packet:
    the IP header's for IP, ESP's next header and plain text for IPsec."""
    if prot == "IP":
        offset, proto = upper_layer(wire)
        return proto, wire[offset:]
    _, nh, data = scapy_opener(record)(wire, int(record["extseqnum"]))
    return nh, data


def judge_outer(quorvex, work, seed, prot, attributes, datalen, direction):
    """Every packet carries the ICMP message right behind protocol 1."""
    tag = "outer%d_%s_%d" % (seed, direction, judge_outer.count)
    judge_outer.count += 1
    record, packets = generated_stream(quorvex, work, tag, stream_body(seed, prot, direction, attributes,
                                                                       2 if "65" in datalen else 4, datalen))
    for index, (given, expected, status) in enumerate(packets):
        where = "seed %d %s %s %s packet %d" % (seed, prot, attributes, direction, index)
        check(status == 0, where + ": status 0, not %08X" % status)
        wire, payload = wire_and_payload(direction, given, expected)
        proto, message = opened(prot, record, wire)
        check(proto == 1, where + ": protocol 1, not %d" % proto)
        if prot == "IP" and wire[0] >> 4 == 4:
            # scapy's own reading of the packet finds the same message.
            check(raw(IP(wire)[ICMP]) == message, where + ": scapy's ICMP layer is the message")
        icmp_message(message, where)
        check(message == payload, where + ": the other side carries the same message")
    return len(packets)


judge_outer.count = 0


def generated_stream(quorvex, work, tag, body):
    rc, err, root = program_generated(quorvex, body, work, tag)
    check(rc == 0 and root is not None, "%s: generated (exit %d): %s" % (tag, rc, err.strip()[-300:]))
    streams = root.findall("stream")
    check(len(streams) == 1, tag + ": one stream")
    return streams[0].find("protocol").find("security").attrib, packets_of(streams[0])


def inner_of(prot, record, payload):
    """(protocol, what follows) of the inner header the payload side begins with."""
    offset, proto = upper_layer(payload)
    return proto, payload[offset:]


def judge_inner(quorvex, work, seed, prot, attributes, direction):
    """Where the inner header draws ICMP, an echo request follows it; the count of those."""
    tag = "inner%d_%s_%d" % (seed, direction, judge_inner.count)
    judge_inner.count += 1
    record, packets = generated_stream(quorvex, work, tag, stream_body(seed, prot, direction, attributes, 400,
                                                                       "0..8"))
    found = 0
    for index, (given, expected, status) in enumerate(packets):
        where = "seed %d %s %s %s packet %d" % (seed, prot, attributes, direction, index)
        if status != 0:
            continue  # a dummy packet (next header 59) or one the engine refused
        wire, payload = wire_and_payload(direction, given, expected)
        proto, message = inner_of(prot, record, payload)
        if proto != 1:
            continue
        check(icmp_message(message, where) == (8, 0), where + ": an echo request")
        # The wire carries the inner packet (IP in IP, tunnel) or what follows the protected header (transport).
        outer, data = opened(prot, record, wire)
        inside = payload if prot == "IPSEC" and record["mode"] == "TUNNEL" else message
        if prot == "IP":
            inside = payload
        check(data == inside and outer in (1, 4, 41), where + ": the wire carries that message")
        found += 1
    return found


judge_inner.count = 0


def part_packets(quorvex, work, folder):
    items = 0
    for seed in (3, 11):
        for prot, attributes, datalen in OUTER:
            for direction in ("ENCAP", "DECAP"):
                items += judge_outer(quorvex, work, seed, prot, attributes, datalen, direction)
    inner = 0
    for prot, attributes in INNER:
        for direction in ("ENCAP", "DECAP"):
            found = sum(judge_inner(quorvex, work, seed, prot, attributes, direction) for seed in (3, 11))
            check(found > 0, "%s %s %s: no packet's inner header drew ICMP" % (prot, attributes, direction))
            inner += found
    return items + inner, "ICMP messages behind protocol 1 read by scapy (%d echo requests inside)" % inner


# ---- stored ----

def stored_streams(path):
    return ET.parse(path).getroot().findall("stream")


def security_text(stream):
    return sorted(stream.find("protocol").find("security").attrib.items())


def without_lengths(header):
    """An IP header with its length fields (and the IPv4 header checksum) taken out."""
    if header[0] >> 4 == 4:
        return header[:2] + header[4:10] + header[12:]
    return header[:4] + header[6:]


def judge_stored_message(old, new, where):
    """An old ICMP or ICMPv6 packet (IP header first) against the message carried now."""
    icmp_message(new, where)
    if old[0] >> 4 == 4:
        check(new == old[20:], where + ": the message the ICMP packet carried behind its IPv4 header")
        return
    position = ICMPV6_TYPES.index(old[40])
    codes = {ICMP_CODES[p] for p, code in enumerate(ICMPV6_CODES) if code == old[41]}
    check(new[0] == ICMP_TYPES[position], where + ": ICMPv6 type %d gives ICMP type %d, not %d"
          % (old[40], ICMP_TYPES[position], new[0]))
    check(new[1] in codes, where + ": ICMPv6 code %d gives an ICMP code of %s, not %d" % (old[41], codes, new[1]))
    check(new[4:] == old[44:], where + ": the same payload")


def part_stored(quorvex, work, folder):
    source = os.path.join(folder, "icmp.zqx")
    root = ET.parse(source).getroot()
    body = "".join(ET.tostring(element, encoding="unicode") for element in root)
    rc, err, today = program_generated(quorvex, body, work, "stored")
    check(rc == 0 and today is not None, "generated (exit %d): %s" % (rc, err.strip()[-300:]))
    old_streams, new_streams = stored_streams(os.path.join(folder, "icmp.quorx")), today.findall("stream")
    check(len(old_streams) == len(new_streams), "%d streams, not %d" % (len(new_streams), len(old_streams)))
    items = moved = 0
    v6_drawn = inner_drawn = 0
    for old_stream, new_stream in zip(old_streams, new_streams):
        check(security_text(old_stream) == security_text(new_stream),
              "%s: the record as written" % old_stream.get("name"))
        record = dict(security_text(new_stream))
        protocol = new_stream.find("protocol")
        prot, direction = protocol.get("prot"), protocol.get("dir")
        old_packets, new_packets = packets_of(old_stream), packets_of(new_stream)
        check(len(old_packets) == len(new_packets), "%s: the packets" % old_stream.get("name"))
        for index, (old, new) in enumerate(zip(old_packets, new_packets)):
            where = "%s %s %s packet %d" % (prot, record.get("nh"), direction, index)
            check(old[2] == new[2], where + ": the status as it was")
            if old[2] != 0:  # a dummy packet (next header 59)
                check(old == new, where + ": every byte as it was")
                items += 1
                continue
            _, old_payload = wire_and_payload(direction, old[0], old[1])
            _, new_payload = wire_and_payload(direction, new[0], new[1])
            if record["nh"] == "ICMP":
                judge_stored_message(old_payload, new_payload, where)
                if prot == "IP":
                    old_wire, new_wire = wire_and_payload(direction, old[0], old[1])[0], \
                        wire_and_payload(direction, new[0], new[1])[0]
                    at = len(old_wire) - len(old_payload)
                    check(at == len(new_wire) - len(new_payload) and
                          without_lengths(new_wire[:at]) == without_lengths(old_wire[:at]),
                          where + ": the IP header as it was but for its length fields")
                v6_drawn += old_payload[0] >> 4 == 6
            elif record["nh"] in ("IPV4", "IPV6") and inner_of(prot, record, old_payload)[0] == 1:
                offset, _ = upper_layer(old_payload)
                check(without_lengths(new_payload[:offset]) == without_lengths(old_payload[:offset]),
                      where + ": the inner header as it was but for its length fields")
                proto, message = inner_of(prot, record, new_payload)
                check(proto == 1 and icmp_message(message, where) == (8, 0), where + ": an echo request")
                check(message[4:] == old_payload[offset:], where + ": the same payload inside it")
                inner_drawn += 1
            else:
                check(old == new, where + ": every byte as it was")
                items += 1
                continue
            moved += 1
    check(v6_drawn > 0 and inner_drawn > 0, "the stored file holds ICMPv6 draws (%d) and inner ICMP (%d)"
          % (v6_drawn, inner_drawn))
    return moved + items, ("packets as the earlier file had them (%d ICMP messages, %d of them drawn ICMPv6, "
                           "%d inner echo requests)" % (moved, v6_drawn, inner_drawn))


PARTS = {"packets": part_packets, "stored": part_stored}


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[2] not in PARTS:
        print(__doc__)
        return 2
    quorvex, part = os.path.abspath(sys.argv[1]), sys.argv[2]
    folder = os.path.abspath(sys.argv[3]) if len(sys.argv) == 4 else ""
    here = os.getcwd()
    with tempfile.TemporaryDirectory() as work:
        os.chdir(work)  # where a drawn audit log is written
        try:
            items, what = PARTS[part](quorvex, work, folder)
        except Failure as error:
            print("FAIL:", error)
            return 1
        finally:
            os.chdir(here)
    print("%s: %d %s" % (part, items, what))
    return 0


if __name__ == "__main__":
    sys.exit(main())
