#!/usr/bin/python3
"""Checks IPv4/IPv6 packets built by the IP and UDP engines with independent tools.

The helper program given as argument writes one packet a line:
    <name> <UDP|TCP> <transport segment as handed to the IP engine, hex> <packet hex>
Every packet must pass:
  - scapy: the IPv4 header checksum and the UDP/TCP checksum recomputed by scapy
    (pseudo-header, extension headers, routing-header final destination,
    jumbo payload length) equal the ones in the packet; the length fields match
    the packet; the carried segment is the one handed in, but for its checksum.
    As a control, a changed payload byte must change scapy's checksum.
  - tshark (when installed): IPv4, UDP and TCP checksum validation reports
    "good" for every packet and no malformed packet.
Exit status 0 when all pass, 1 on any failure, 77 when scapy is missing.
"""
import sys

from oracle_common import fail, helper_output, recomputed, summary, tshark_rows

try:
    from scapy.layers.inet import IP, TCP, UDP
    from scapy.layers.inet6 import IPv6, IPv6ExtHdrHopByHop, Jumbo
    from scapy.compat import raw
except ImportError as e:  # pragma: no cover
    print("scapy not available:", e)
    sys.exit(77)


def dissect(b):
    return IP(b) if b[0] >> 4 == 4 else IPv6(b)


def check_scapy(name, transport, segment, b):
    pkt = dissect(b)
    layer = UDP if transport == "UDP" else TCP
    if layer not in pkt:
        fail(name, f"scapy finds no {transport} layer: {pkt.summary()}")
        return
    if IP in pkt:
        ip = pkt[IP]
        if ip.len != len(b):
            fail(name, f"IPv4 total length {ip.len}, packet {len(b)}")
        if recomputed(pkt, IP, dissect) != ip.chksum:
            fail(name, "IPv4 header checksum")
    else:
        ip6 = pkt[IPv6]
        if ip6.plen == 0 and IPv6ExtHdrHopByHop in pkt and Jumbo in pkt:
            if pkt[Jumbo].jumboplen != len(b) - 40:
                fail(name, f"jumbo payload length {pkt[Jumbo].jumboplen}, packet {len(b) - 40}")
        elif ip6.plen != len(b) - 40:
            fail(name, f"IPv6 payload length {ip6.plen}, packet {len(b) - 40}")
    got = pkt[layer].chksum
    want = recomputed(pkt, layer, dissect)
    if got != want:
        fail(name, f"{transport} checksum {got:#06x}, scapy computes {want:#06x}")
    # The segment carried is the one handed in, checksum field aside.
    at = 6 if transport == "UDP" else 16
    carried = raw(pkt[layer])
    if len(carried) != len(segment) or carried[:at] + carried[at + 2:] != segment[:at] + segment[at + 2:]:
        fail(name, "carried segment differs from the one handed in")
    # Control: scapy's computation covers the pseudo-header (a changed source
    # address byte changes it).
    changed = bytearray(b)
    changed[12 if b[0] >> 4 == 4 else 8] ^= 0x5A
    if recomputed(dissect(bytes(changed)), layer, dissect) == got:
        fail(name, "control: a changed address left the checksum unchanged")


def check_tshark(packets):
    rows = tshark_rows(
        [b for _, _, _, b in packets],
        ["ip.check_checksum:TRUE", "udp.check_checksum:TRUE", "tcp.check_checksum:TRUE"],
        ["ip.checksum.status", "udp.checksum.status", "tcp.checksum.status", "_ws.malformed"])
    for (name, transport, _, b), (ip_sum, udp_sum, tcp_sum, malformed) in zip(packets, rows or []):
        if b[0] >> 4 == 4 and ip_sum != "1":
            fail(name, f"tshark IPv4 checksum status {ip_sum!r}")
        status = udp_sum if transport == "UDP" else tcp_sum
        if status != "1":
            fail(name, f"tshark {transport} checksum status {status!r}")
        if malformed:
            fail(name, "tshark: malformed packet")


def main():
    packets = []
    for line in helper_output("ip_check.py <packet-writing program>").splitlines():
        name, transport, segment, packet = line.split()
        packets.append((name, transport, bytes.fromhex(segment), bytes.fromhex(packet)))
    if len(packets) < 20:
        fail("helper", f"only {len(packets)} packets")
    for p in packets:
        check_scapy(*p)
    check_tshark(packets)
    return summary(len(packets), "packets")


if __name__ == "__main__":
    sys.exit(main())
