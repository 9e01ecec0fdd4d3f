#!/usr/bin/python3
"""UDP in IPv6 at and beyond 65535 bytes, both ways, judged by scapy's in6_chksum.

Usage: jumbo_udp_check.py <path of the jumbo_udp_oracle helper>

Every path that puts a UDP header into an IPv6 packet: the IP engine carrying
the UDP engine's datagram, the inner datagram of an IPsec tunnel whose next
header is UDP, and the NAT traversal header of such a tunnel. A datagram of more
than 65535 bytes travels in a jumbogram (RFC 2675, section 4): its length field
says 0 and its checksum counts the real length in the pseudo-header, which
scapy's in6_chksum computes (it takes the length of the bytes it is given).

Sending: the engines' packets carry those length fields and checksums, and a
jumbo payload length that counts the packet. Receiving: packets built here from
the RFC alone are taken by the engines with status 0, handing out the datagram
with its checksum over the datagram alone (this system's UDP engine form); the
same packets checksummed under a length cut to 16 bits are refused with a
checksum error. The NAT traversal checksum is this system's own (no
pseudo-header), computed here as the Internet checksum of the datagram.
Exit status 0 when all pass, 1 on any failure, 77 when scapy is missing.
"""
import struct
import sys
from socket import AF_INET6, inet_ntop

from oracle_common import fail, helper_rows, summary

try:
    from scapy.layers.inet import UDP
    from scapy.layers.inet6 import IPv6, in6_chksum
    from scapy.utils import checksum
except ImportError as e:  # pragma: no cover
    print("scapy not available:", e)
    sys.exit(77)

SRC = bytes.fromhex("20010DB8000000000000000000000001")
DST = bytes.fromhex("20010DB80000000000000000000000B2")
SPORT, DPORT = 50000, 4500
NAT_SPORT, NAT_DPORT = 4500, 4501
SPI = 0x1000
IP_CHECKSUM_ERROR, IPSEC_CHECKSUM_ERROR = 0x0D0D, 0x0E0D  # status bits 31..16

# Payload sizes: an ordinary datagram, the largest a length field counts, one
# byte beyond, and far beyond.
SIZES = [100, 65527, 65528, 70000]

checked = 0


def check(ok, name, what):
    global checked
    checked += 1
    if not ok:
        fail(name, what)


def payload(n):
    return bytes((i * 29 + (i >> 8) * 7 + n) & 0xFF for i in range(n))


def length_field(size):
    return 0 if size > 0xFFFF else size


def in6_udp_sum(datagram, cut=False):
    """The UDP checksum over SRC, DST and the datagram (its checksum field taken
    as 0): by scapy's in6_chksum, which puts the datagram's real length into the
    pseudo-header; with cut, from a pseudo-header written here whose length is
    cut to 16 bits, as a sender that ignores RFC 2675 computes it."""
    d = datagram[:6] + b"\0\0" + datagram[8:]
    if cut:
        value = checksum(SRC + DST + struct.pack("!IxxxB", len(d) & 0xFFFF, 17) + d)
    else:
        value = in6_chksum(17, (IPv6(src=inet_ntop(AF_INET6, SRC), dst=inet_ntop(AF_INET6, DST)) / UDP())[UDP], d)
    return value or 0xFFFF


def plain_sum(datagram):
    """The Internet checksum of the datagram alone, its checksum field taken as 0."""
    value = checksum(datagram[:6] + b"\0\0" + datagram[8:])
    return value or 0xFFFF


def rfc_datagram(data, cut=False):
    """A UDP datagram as RFC 2675 has it in IPv6, checksummed under SRC and DST."""
    size = 8 + len(data)
    head = struct.pack("!HHHH", SPORT, DPORT, length_field(size), 0)
    d = head + data
    return d[:6] + struct.pack("!H", in6_udp_sum(d, cut)) + d[8:]


def ipv6(next_header, body):
    """A fixed IPv6 header in front of body; beyond 65535 bytes a jumbogram
    whose hop-by-hop header leads to next_header."""
    if len(body) <= 0xFFFF:
        return struct.pack("!IHBB", 0x60000000, len(body), next_header, 64) + SRC + DST + body
    hbh = struct.pack("!BBBBI", next_header, 0, 0xC2, 4, len(body) + 8)
    return struct.pack("!IHBB", 0x60000000, 0, 0, 64) + SRC + DST + hbh + body


def opened(packet, name, next_header):
    """The bytes after the fixed header and, in a jumbogram, its hop-by-hop
    header, checked against what the packet says of its length."""
    plen, nh = struct.unpack("!HB", packet[4:7])
    if plen:
        check(plen == len(packet) - 40, name, f"payload length {plen}, packet {len(packet) - 40}")
        check(nh == next_header, name, f"next header {nh}")
        check(len(packet) - 40 <= 0xFFFF, name, "a payload beyond 65535 bytes without a jumbo option")
        return packet[40:]
    check(nh == 0, name, f"payload length 0 under next header {nh}")
    hbh_nh, hbh_len, opt, opt_len, jumbo = struct.unpack("!BBBBI", packet[40:48])
    check((hbh_nh, hbh_len, opt, opt_len) == (next_header, 0, 0xC2, 4), name,
          f"hop-by-hop header {packet[40:48].hex()}")
    check(jumbo == len(packet) - 40, name, f"jumbo payload length {jumbo}, packet {len(packet) - 40}")
    check(jumbo > 0xFFFF, name, f"a jumbogram of {jumbo} bytes (RFC 2675: more than 65535)")
    return packet[48:]


def check_datagram(seg, sent, name):
    """A datagram carried in a packet against the one the UDP engine made."""
    check(len(seg) == len(sent), name, f"{len(seg)} bytes carried, {len(sent)} sent")
    field = struct.unpack("!H", seg[4:6])[0]
    check(field == length_field(len(seg)), name, f"UDP length {field} for {len(seg)} bytes")
    check(seg[:6] == sent[:6] and seg[8:] == sent[8:], name, "carried datagram differs from the one handed in")
    got, want = struct.unpack("!H", seg[6:8])[0], in6_udp_sum(seg)
    check(got == want, name, f"UDP checksum {got:#06x}, in6_chksum {want:#06x}")


def esp(body, nat):
    """ESP with NULL encryption and no ICV around a UDP datagram, padded as this
    system pads (to a multiple of 256), behind the NAT traversal header when nat."""
    padlen = -(len(body) + 2) % 256
    esp_part = struct.pack("!II", SPI, 1) + body + bytes(range(1, padlen + 1)) + bytes([padlen, 17])
    if not nat:
        return ipv6(50, esp_part)
    size = 8 + len(esp_part)
    d = struct.pack("!HHHH", NAT_SPORT, NAT_DPORT, length_field(size), 0) + esp_part
    return ipv6(17, d[:6] + struct.pack("!H", plain_sum(d)) + d[8:])


def sending(helper):
    made = helper_rows(helper, ["udp " + payload(n).hex() for n in SIZES])
    check(len(made) == len(SIZES), "helper", f"{len(made)} datagrams for {len(SIZES)} payloads")
    datagrams = {}
    for n, (status, d) in zip(SIZES, made):
        name = f"udp engine {n}"
        check(status == 0, name, f"status {status:#010x}")
        check(len(d) == n + 8 and d[:4] == struct.pack("!HH", SPORT, DPORT) and d[8:] == payload(n), name,
              "datagram")
        field = struct.unpack("!H", d[4:6])[0]
        check(field == length_field(len(d)), name, f"UDP length {field} for {len(d)} bytes")
        datagrams[n] = d

    requests, names = [], []
    for n in SIZES:
        requests.append("ip encap " + datagrams[n].hex())
        names.append(("ip", 0, n))
        for nat in (0, 1):
            requests.append(f"esp encap {nat} " + datagrams[n].hex())
            names.append(("esp", nat, n))
    rows = helper_rows(helper, requests)
    check(len(rows) == len(requests), "helper", f"{len(rows)} answers to {len(requests)} requests")
    for (path, nat, n), (status, packet) in zip(names, rows):
        name = f"send {path}{' nat' if nat else ''} {n}"
        check(status == 0, name, f"status {status:#010x}")
        if status != 0:
            continue
        sent = datagrams[n]
        if path == "ip":
            check_datagram(opened(packet, name, 17), sent, name)
            continue
        rest = opened(packet, name, 17 if nat else 50)
        if nat:
            field, value = struct.unpack("!HH", rest[4:8])
            check(rest[:4] == struct.pack("!HH", NAT_SPORT, NAT_DPORT), name, "NAT traversal ports")
            check(field == length_field(len(rest)), name, f"NAT traversal UDP length {field} for {len(rest)} bytes")
            check(value == plain_sum(rest), name, f"NAT traversal checksum {value:#06x}")
            rest = rest[8:]
        check(struct.unpack("!I", rest[:4])[0] == SPI, name, "SPI")
        inner = rest[8:8 + len(sent)]
        check_datagram(inner, sent, name + " inner")
        check(rest[-1] == 17 and len(rest) % 256 == 8, name, "ESP trailer")


def receiving(helper):
    requests, cases = [], []
    for n in SIZES:
        data = payload(n)
        good, cut = rfc_datagram(data), rfc_datagram(data, cut=True)
        beyond = len(good) > 0xFFFF
        # The control: the judge tells the real length from the cut one.
        if beyond:
            check(good[6:8] != cut[6:8], f"control {n}", "a cut length gives the same checksum")
        want = good[:6] + struct.pack("!H", plain_sum(good)) + good[8:]
        for datagram, ok in [(good, True)] + ([(cut, False)] if beyond else []):
            label = "rfc" if ok else "cut length"
            requests.append("ip decap " + ipv6(17, datagram).hex())
            cases.append((f"receive ip {label} {n}", ok, IP_CHECKSUM_ERROR, want))
            for nat in (0, 1):
                requests.append(f"esp decap {nat} " + esp(datagram, nat).hex())
                cases.append((f"receive esp{' nat' if nat else ''} {label} {n}", ok, IPSEC_CHECKSUM_ERROR, want))
    rows = helper_rows(helper, requests)
    check(len(rows) == len(requests), "helper", f"{len(rows)} answers to {len(requests)} requests")
    for (name, ok, error, want), (status, out) in zip(cases, rows):
        if ok:
            check(status == 0, name, f"status {status:#010x}")
            check(out == want, name, f"{len(out)} bytes handed out, {len(want)} expected (or other bytes)")
        else:
            check(status >> 16 == error, name, f"status {status:#010x}, a checksum error expected")
            check(not out or out != want, name, "the datagram handed out as verified")


def main():
    if len(sys.argv) != 2:
        print("usage: jumbo_udp_check.py <jumbo_udp_oracle>")
        return 2
    sending(sys.argv[1])
    receiving(sys.argv[1])
    return summary(checked, "checks")


if __name__ == "__main__":
    sys.exit(main())
