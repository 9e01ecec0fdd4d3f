#!/usr/bin/python3
"""Checks TCP segments built by the TCP engine with independent dissectors.

The helper program given as argument writes one segment a line (key=value
tokens): the engine's segment and the IPv4 packet the helper wrapped it in, with
the TCP checksum recomputed over the IPv4 pseudo-header. Every line must pass:
  - the engine's own checksum verifies over the segment alone (its rule: no
    pseudo-header);
  - scapy: the IPv4 and TCP checksums it computes from scratch equal the ones in
    the packet; ports, sequence and acknowledgement numbers, control bits, window,
    header length, MSS and window-scale options and the payload are as written;
    as a control, a changed address byte changes scapy's TCP checksum;
  - tshark (when installed): IPv4 and TCP checksum status good, no malformed
    packet, and the same options.
Exit status 0 when all pass, 1 on any failure, 77 when scapy is missing.
"""
import sys

from oracle_common import fail, helper_output, recomputed, summary, tshark_rows

try:
    from scapy.compat import raw
    from scapy.layers.inet import IP, TCP
except ImportError as e:  # pragma: no cover
    print("scapy not available:", e)
    sys.exit(77)

def ones_complement_sum(b):
    if len(b) % 2:
        b += b"\0"
    s = sum(int.from_bytes(b[i:i + 2], "big") for i in range(0, len(b), 2))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return s


def check_scapy(e):
    name, seg, b = e["name"], bytes.fromhex(e["segment"]), bytes.fromhex(e["packet"])
    if ones_complement_sum(seg) != 0xFFFF:
        fail(name, "the engine's checksum does not verify over the segment alone")
    pkt = IP(b)
    if TCP not in pkt:
        fail(name, f"scapy finds no TCP layer: {pkt.summary()}")
        return
    tcp = pkt[TCP]
    if recomputed(pkt, IP, IP) != pkt[IP].chksum:
        fail(name, "IPv4 header checksum")
    if recomputed(pkt, TCP, IP) != tcp.chksum:
        fail(name, f"TCP checksum {tcp.chksum:#06x}, scapy computes {recomputed(pkt, TCP, IP):#06x}")
    want = {"sport": tcp.sport, "dport": tcp.dport, "seq": tcp.seq, "ack": tcp.ack,
            "flags": int(tcp.flags), "window": tcp.window, "hdrlen": tcp.dataofs * 4}
    for key, got in want.items():
        if int(e[key]) != got:
            fail(name, f"{key}: scapy reads {got}, written {e[key]}")
    opts = dict((k, v) for k, v in tcp.options if isinstance(k, str))
    for key, opt in (("mss", "MSS"), ("wscale", "WScale")):
        if key in e and opts.get(opt) != int(e[key]):
            fail(name, f"option {opt}: scapy reads {opts.get(opt)}, written {e[key]}")
    hdrlen = int(e["hdrlen"])
    if raw(tcp.payload) != seg[hdrlen:]:
        fail(name, "payload differs")
    if raw(tcp)[:16] != seg[:16] or raw(tcp)[18:] != seg[18:]:
        fail(name, "carried segment differs from the engine's, checksum aside")
    changed = bytearray(b)
    changed[12] ^= 0x5A
    if recomputed(IP(bytes(changed)), TCP, IP) == tcp.chksum:
        fail(name, "control: a changed source address left scapy's checksum unchanged")


def check_tshark(entries):
    rows = tshark_rows(
        [bytes.fromhex(e["packet"]) for e in entries],
        ["ip.check_checksum:TRUE", "tcp.check_checksum:TRUE", "tcp.relative_sequence_numbers:FALSE"],
        ["ip.checksum.status", "tcp.checksum.status", "tcp.seq", "tcp.options.mss_val",
         "tcp.options.wscale.shift", "_ws.malformed"])
    for e, (ip_sum, tcp_sum, seq, mss, wscale, malformed) in zip(entries, rows or []):
        if ip_sum != "1" or tcp_sum != "1":
            fail(e["name"], f"tshark checksum status IPv4 {ip_sum!r}, TCP {tcp_sum!r}")
        if seq != e["seq"]:
            fail(e["name"], f"tshark sequence number {seq!r}")
        if mss != e.get("mss", "") or wscale != e.get("wscale", ""):
            fail(e["name"], f"tshark options MSS {mss!r}, window scale {wscale!r}")
        if malformed:
            fail(e["name"], "tshark: malformed packet")


def main():
    output = helper_output("tcp_check.py <segment-writing program>")
    entries = [dict(tok.split("=", 1) for tok in line.split()) for line in output.splitlines()]
    if len(entries) < 8:
        fail("helper", f"only {len(entries)} segments")
    for e in entries:
        check_scapy(e)
    check_tshark(entries)
    return summary(len(entries), "segments")


if __name__ == "__main__":
    sys.exit(main())
