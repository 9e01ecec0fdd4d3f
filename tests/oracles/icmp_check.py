#!/usr/bin/python3
"""Checks ICMP (IPv4) and ICMPv6 (IPv6) messages built by the ICMP engine with scapy.

The helper program given as argument writes one message a line:
    <name> <payload hex or -> <message hex>
For each, scapy computes the checksum of the message (ICMPv6: over the IPv6
pseudo-header of the packet's addresses), and dissects the packet (its length field
filled in) and rebuilds it with its own checksums; where the rebuilt message keeps
its length (scapy's class of the message found all its fields), the engine's
bytes must agree. The IP fields the engine fills must match the packet;
the ones it leaves 0 (IPv4 total length and header checksum, IPv6 payload
length) must be 0. As a control, a changed payload byte must change scapy's
checksum. Exit status 0 when all pass, 1 on any failure, 77 when scapy is missing.
"""
import subprocess
import sys

from oracle_common import fail, failures

try:
    from scapy.compat import raw
    from scapy.layers.inet import ICMP, IP
    from scapy.layers.inet6 import IPv6, in6_chksum
    from scapy.utils import checksum
except ImportError as e:  # pragma: no cover
    print("scapy not available:", e)
    sys.exit(77)

rebuilt_count = [0]


def addr6(b):
    return ":".join(b.hex()[i:i + 4] for i in range(0, 32, 4))


def scapy_sum(pkt, message):
    """scapy's checksum of an ICMP/ICMPv6 message whose checksum field is zeroed."""
    zeroed = message[:2] + b"\0\0" + message[4:]
    if pkt[0] >> 4 == 6:
        return in6_chksum(58, IPv6(src=addr6(pkt[8:24]), dst=addr6(pkt[24:40])), zeroed)
    return checksum(zeroed)


def scapy_rebuild(pkt, ip_len):
    """The whole message dissected by scapy with its length field filled in and
    rebuilt with the checksums left to scapy; returns the ICMP part, or None when
    scapy cannot dissect the message as ICMP (too short for its class)."""
    b = bytearray(pkt)
    if ip_len == 40:
        b[4:6] = (len(pkt) - 40).to_bytes(2, "big")
        p = IPv6(bytes(b))
        if "cksum" not in p[IPv6].payload.fields:
            return None
        p[IPv6].payload.cksum = None
    else:
        b[2:4] = len(pkt).to_bytes(2, "big")
        p = IP(bytes(b))
        if ICMP not in p:
            return None
        p[IP].chksum = None
        p[ICMP].chksum = None
    return raw(p)[ip_len:]


def check(name, payload, pkt):
    v6 = pkt[0] >> 4 == 6
    ip_len = 40 if v6 else 20
    if len(pkt) < ip_len + 4 or not pkt[ip_len + 4:].endswith(payload):
        fail(name, "payload not carried behind the ICMP header")
        return
    mine = pkt[ip_len:]
    theirs = scapy_sum(pkt, mine)
    if int.from_bytes(mine[2:4], "big") != theirs:
        fail(name, f"checksum {mine[2:4].hex()} but scapy computes {theirs:04x}")
    # Where scapy's class of the message finds all its fields (a short message gets
    # defaults appended), its rebuilt bytes must be the engine's.
    rebuilt = scapy_rebuild(pkt, ip_len)
    if rebuilt is not None and len(rebuilt) == len(mine):
        rebuilt_count[0] += 1
        if rebuilt != mine:
            fail(name, "scapy rebuilds the message differently")
    if v6:
        if pkt[4:6] != b"\0\0" or pkt[6] != 58:
            fail(name, "IPv6 payload length or next header")
    elif pkt[0] != 0x45 or pkt[9] != 1 or pkt[2:4] != b"\0\0" or pkt[10:12] != b"\0\0":
        fail(name, "IPv4 header fields")
    # Control: a changed byte must move scapy's checksum.
    changed = bytearray(mine)
    changed[0] ^= 0x01
    if scapy_sum(pkt, bytes(changed)) == theirs:
        fail(name, "control: scapy's checksum did not move")


def main():
    out = subprocess.run([sys.argv[1]], capture_output=True, text=True)
    if out.returncode != 0:
        print(out.stderr)
        return 1
    lines = out.stdout.split()
    count = 0
    for i in range(0, len(lines), 3):
        name, payload, pkt = lines[i:i + 3]
        check(name, b"" if payload == "-" else bytes.fromhex(payload), bytes.fromhex(pkt))
        count += 1
    for f in failures:
        print(f)
    print(f"{count - len(failures)}/{count} ICMP messages agree with scapy ({rebuilt_count[0]} also rebuilt whole)")
    return 1 if failures or count < 60 or rebuilt_count[0] < 40 else 0


if __name__ == "__main__":
    sys.exit(main())
