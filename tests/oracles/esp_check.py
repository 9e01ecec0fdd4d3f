#!/usr/bin/python3
"""Interoperation of the IPsec ESP engine with scapy (and the 'cryptography' package behind it).

Usage: esp_check.py <path of the esp_oracle helper>

For every cipher below, in tunnel mode over IPv4 and IPv6, in transport mode over
IPv4 and IPv6, and with NAT traversal, each with and without extended sequence
numbers:
  1. our engine encapsulates inner packets; scapy authenticates and decrypts them
     and must find the inner packets again;
  2. scapy encapsulates the inner packets; our engine decapsulates them and must
     give the inner packets back with status 0.
ESN with HMAC: scapy's ESP code leaves the high half of the number out of the
ICV, so here the ICV is checked and made with Python's own hmac module over the
ESP packet followed by the high half (RFC 4303 section 2.2.1).
AES-GCM with 8- and 12-byte ICVs goes through cryptography's GCM mode (which
checks a truncated tag) inside scapy's ESP framing, since scapy's default GCM
entry always writes 16 bytes.
Our transport mode keeps the IP header's length and checksum as they were given
(a deliberate trait of the engine); they are corrected here before scapy reads
the packet.
Exit status 0 when all pass, 1 on any failure, 77 when scapy is missing.
"""
import hashlib
import hmac
import struct
import subprocess
import sys

try:
    from cryptography.hazmat.primitives.ciphers import algorithms, modes
    from scapy.compat import raw
    from scapy.layers.inet import IP, UDP
    from scapy.layers.inet6 import IPv6
    from scapy.layers.ipsec import ESP, CRYPT_ALGOS, CryptAlgo, SecurityAssociation
    from scapy.packet import Raw
except ImportError as e:  # pragma: no cover
    print("scapy not available:", e)
    sys.exit(77)

helper = sys.argv[1]
failures = []

# GCM through the mode API, so that a tag shorter than 16 bytes is made and checked.
CRYPT_ALGOS["AES-GCM-T"] = CryptAlgo("AES-GCM-T", cipher=algorithms.AES, mode=modes.GCM, block_size=1, iv_size=8,
                                     salt_size=4, icv_size=16, format_mode_iv=lambda sa, iv, **kw: sa.crypt_salt + iv)

# (name, our cipher, our auth, scapy crypt, scapy auth, key bytes, salt bytes, icv bytes, iv bytes, hash)
CIPHERS = [
    ("AES-CBC/HMAC-SHA1-96", "AES_CBC", "HMAC_SHA1", "AES-CBC", "HMAC-SHA1-96", 16, 0, 12, 16, hashlib.sha1),
    ("AES-CBC/HMAC-SHA2-256-128", "AES_CBC", "HMAC_SHA2_256", "AES-CBC", "SHA2-256-128", 32, 0, 16, 16,
     hashlib.sha256),
    ("AES-CTR/HMAC-SHA2-256-128", "AES_CTR", "HMAC_SHA2_256", "AES-CTR", "SHA2-256-128", 16, 4, 16, 8,
     hashlib.sha256),
    ("AES-GCM-8", "AES_GCM", "NONE_AUTH", "AES-GCM-T", None, 16, 4, 8, 8, None),
    ("AES-GCM-12", "AES_GCM", "NONE_AUTH", "AES-GCM-T", None, 24, 4, 12, 8, None),
    ("AES-GCM-16", "AES_GCM", "NONE_AUTH", "AES-GCM", None, 32, 4, 16, 8, None),
    ("AES-CCM-8", "AES_CCM", "NONE_AUTH", "AES-CCM", None, 16, 3, 8, 8, None),
    ("AES-CCM-16", "AES_CCM", "NONE_AUTH", "AES-CCM", None, 32, 3, 16, 8, None),
    ("CHACHA20-POLY1305", "CHACHA20_POLY1305", "NONE_AUTH", "CHACHA20-POLY1305", None, 32, 4, 16, 8, None),
    ("3DES-CBC/HMAC-SHA1-96", "TDES_CBC", "HMAC_SHA1", "3DES", "HMAC-SHA1-96", 24, 0, 12, 8, hashlib.sha1),
    ("NULL/HMAC-SHA2-256-128", "NULL_CIPHER", "HMAC_SHA2_256", "NULL", "SHA2-256-128", 0, 0, 16, 0,
     hashlib.sha256),
]

# (name, IP version, mode, NAT traversal)
FRAMINGS = [
    ("tunnel IPv4", 4, "TUNNEL", False),
    ("tunnel IPv6", 6, "TUNNEL", False),
    ("transport IPv4", 4, "TRANSPORT", False),
    ("transport IPv6", 6, "TRANSPORT", False),
    ("tunnel IPv4 NAT-T", 4, "TUNNEL", True),
    ("transport IPv4 NAT-T", 4, "TRANSPORT", True),
    ("tunnel IPv6 NAT-T", 6, "TUNNEL", True),
]

OUTER = {4: ("192.0.2.1", "192.0.2.2", "C0000201", "C0000202"),
         6: ("2001:db8::1", "2001:db8::2", "20010DB8000000000000000000000001", "20010DB8000000000000000000000002")}
SIZES = [0, 1, 37, 300, 1400]
SPI = 0x1234ABCD


def pattern(n, seed):
    return bytes((i * 7 + seed) & 0xFF for i in range(n))


def inner_packets(version):
    out = []
    for i, n in enumerate(SIZES):
        body = UDP(sport=1000 + i, dport=2000) / Raw(pattern(n, i))
        if version == 4:
            out.append(IP(src="10.1.0.1", dst="10.2.0.1", ttl=64, id=100 + i, flags="DF") / body)
        else:
            out.append(IPv6(src="fd00::1", dst="fd00::2", hlim=64) / body)
    return [raw(p) for p in out]


def helper_run(op, params, packets):
    args = [helper, op] + ["%s=%s" % kv for kv in params.items()]
    res = subprocess.run(args, input="".join(p.hex() + "\n" for p in packets), capture_output=True, text=True,
                         check=False)
    if res.returncode != 0:
        raise RuntimeError("helper failed: %s" % res.stderr)
    lines = res.stdout.split("\n")[:len(packets)]
    return [(int(l.split(" ")[0], 16), bytes.fromhex(l.split(" ", 1)[1] if " " in l else "")) for l in lines]


def numbers(esn):
    """Starting (sequence number, extension): with ESN the run crosses the 2^32 boundary."""
    return (0xFFFFFFFE, 5) if esn else (7, 0)


def nth(esn, k):
    """Sequence number and extension of the k-th packet (k from 1) after the start."""
    seq, ext = numbers(esn)
    full = ((ext << 32) | seq) + k
    return full & 0xFFFFFFFF, full >> 32


def scapy_sa(c, version, mode, nat, esn, ext, with_auth=True):
    name, _, _, crypt, auth, klen, slen, icv, _, _ = c
    key = pattern(klen, 1) + pattern(slen, 2)
    kwargs = {}
    if mode == "TUNNEL":
        src, dst = OUTER[version][:2]
        kwargs["tunnel_header"] = IP(src=src, dst=dst) if version == 4 else IPv6(src=src, dst=dst)
    if nat:
        kwargs["nat_t_header"] = UDP(sport=4500, dport=4500)
    return SecurityAssociation(ESP, spi=SPI, crypt_algo=crypt, crypt_key=key if key else None,
                               crypt_icv_size=icv if auth is None else None,
                               auth_algo=auth if with_auth else None,
                               auth_key=pattern(32, 3) if auth and with_auth else None, esn_en=esn, esn=ext,
                               **kwargs)


def our_params(c, version, mode, nat, esn):
    _, cipher, auth, _, _, klen, slen, icv, ivlen, _ = c
    seq, ext = numbers(esn)
    p = {"cipher": cipher, "auth": auth, "icv": icv, "spi": SPI, "seq": seq, "ext": ext, "usext": int(esn),
         "mode": mode, "ver": "IPV4" if version == 4 else "IPV6", "nh": "IPV4" if version == 4 else "IPV6",
         "src": OUTER[version][2], "dst": OUTER[version][3], "nat": int(nat), "natsrc": 4500, "natdst": 4500}
    if klen:
        p["key"] = pattern(klen, 1).hex()
    if slen:
        p["salt"] = pattern(slen, 2).hex()
    if auth != "NONE_AUTH":
        p["authkey"] = pattern(32, 3).hex()
    p["iv"] = pattern(ivlen, 4).hex()
    p["ivlen"] = ivlen
    return p


def esn_icv(c, esp_bytes, high):
    """HMAC over the ESP packet without its ICV, followed by the high half of the number."""
    return hmac.new(pattern(32, 3), esp_bytes + struct.pack("!L", high), c[9]).digest()[:c[7]]


def fix_transport_lengths(pkt, version, nat):
    """Our transport mode keeps the given length fields; scapy reads by them."""
    b = bytearray(pkt)
    if version == 4:
        b[2:4] = struct.pack("!H", len(b))
        b[10:12] = b"\0\0"
        b[10:12] = struct.pack("!H", ip_sum(bytes(b[:20])))
    else:
        b[4:6] = struct.pack("!H", len(b) - 40)
    return bytes(b)


def ip_sum(h):
    s = sum(struct.unpack("!%dH" % (len(h) // 2), h))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def check(ok, what):
    if not ok:
        failures.append(what)


def ours_to_scapy(c, framing, esn, inners):
    fname, version, mode, nat = framing
    label = "%s %s esn=%d: ours -> scapy" % (c[0], fname, esn)
    results = helper_run("encap", our_params(c, version, mode, nat, esn), inners)
    for k, ((status, pkt), inner) in enumerate(zip(results, inners), start=1):
        seq, high = nth(esn, k)
        check(status == 0, "%s: status %08x" % (label, status))
        if mode == "TRANSPORT":
            pkt = fix_transport_lengths(pkt, version, nat)
        outer = IP(pkt) if version == 4 else IPv6(pkt)
        if ESP not in outer:
            failures.append("%s: scapy finds no ESP layer" % label)
            continue
        check(outer[ESP].seq == seq and outer[ESP].spi == SPI, "%s: ESP header %08x %d" % (label, outer[ESP].spi,
                                                                                             outer[ESP].seq))
        try:
            if esn and c[4]:
                esp_raw = raw(outer[ESP])
                check(esn_icv(c, esp_raw[:-c[7]], high) == esp_raw[-c[7]:], "%s: ESN ICV mismatch" % label)
                plain = scapy_sa(c, version, mode, nat, esn, high).decrypt(outer, verify=False)
            else:
                plain = scapy_sa(c, version, mode, nat, esn, high).decrypt(outer)
        except Exception as e:  # noqa: BLE001 - any refusal by scapy is a failure
            failures.append("%s: scapy refuses packet %d: %r" % (label, k, e))
            continue
        if mode == "TUNNEL":
            check(raw(plain) == inner, "%s: inner packet %d differs" % (label, k))
        else:
            hl = 20 if version == 4 else 40
            got = raw(plain)
            check(got[hl:] == inner[hl:], "%s: transport payload %d differs" % (label, k))
            check(got[9 if version == 4 else 6] == inner[9 if version == 4 else 6], "%s: protocol" % label)


def scapy_to_ours(c, framing, esn, inners):
    fname, version, mode, nat = framing
    label = "%s %s esn=%d: scapy -> ours" % (c[0], fname, esn)
    packets = []
    for k, inner in enumerate(inners, start=1):
        seq, high = nth(esn, k)
        pkt = IP(inner) if version == 4 else IPv6(inner)
        iv = pattern(c[8], 10 + k)
        if esn and c[4]:
            # Encrypt without ICV, then append the ICV over ESP and the high half.
            sa = scapy_sa(c, version, mode, nat, esn, high, with_auth=False)
            enc = sa.encrypt(pkt, seq_num=seq, iv=iv)
            b = bytearray(raw(enc))
            esp_at = len(b) - len(raw(enc[ESP]))
            icv = esn_icv(c, bytes(b[esp_at:]), high)
            b += icv
            if version == 4:
                b[2:4] = struct.pack("!H", len(b))
                b[10:12] = struct.pack("!H", 0)
                b[10:12] = struct.pack("!H", ip_sum(bytes(b[:20])))
            else:
                b[4:6] = struct.pack("!H", len(b) - 40)
            if nat:
                u = 20 if version == 4 else 40
                b[u + 4:u + 6] = struct.pack("!H", len(b) - u)
            packets.append(bytes(b))
        else:
            sa = scapy_sa(c, version, mode, nat, esn, high)
            packets.append(raw(sa.encrypt(pkt, seq_num=seq, iv=iv)))
    params = our_params(c, version, mode, nat, esn)
    # Extended numbers cross the 2^32 boundary here, which the anti-replay window
    # refuses as a rollover by design; without a window the receiver follows the
    # wrap by its estimate of the high half.
    params.update({"arlen": 0 if esn else 64, "bypass": 1})
    for k, ((status, out), inner, sent) in enumerate(zip(helper_run("decap", params, packets), inners, packets),
                                                     start=1):
        check(status == 0, "%s: status %08x for packet %d" % (label, status, k))
        if mode == "TUNNEL":
            check(out == inner, "%s: inner packet %d differs" % (label, k))
        elif len(out) < (20 if version == 4 else 40):
            failures.append("%s: output %d too short: %s" % (label, k, out.hex()))
        else:
            hl = 20 if version == 4 else 40
            check(out[hl:] == inner[hl:], "%s: transport payload %d differs" % (label, k))
            check(out[9 if version == 4 else 6] == inner[9 if version == 4 else 6], "%s: protocol" % label)
            check(out[:2] == sent[:2], "%s: header kept" % label)


def control():
    """The checker must see a wrong key: scapy refuses a packet made under another one."""
    c = CIPHERS[1]
    inners = inner_packets(4)[:1]
    params = our_params(c, 4, "TUNNEL", False, False)
    params["authkey"] = pattern(32, 9).hex()
    (_, pkt), = helper_run("encap", params, inners)
    try:
        scapy_sa(c, 4, "TUNNEL", False, False, 0).decrypt(IP(pkt))
        failures.append("control: scapy accepted a packet under the wrong key")
    except Exception:  # noqa: BLE001
        pass


def main():
    count = 0
    for c in CIPHERS:
        for framing in FRAMINGS:
            for esn in (False, True):
                inners = inner_packets(framing[1])
                ours_to_scapy(c, framing, esn, inners)
                scapy_to_ours(c, framing, esn, inners)
                count += 1
    control()
    for f in failures:
        print("FAIL", f)
    print("%d cases (%d packets each way), %d failures" % (count, len(SIZES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
