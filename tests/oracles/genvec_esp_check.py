#!/usr/bin/python3
"""Generated IPsec test vectors proven by scapy.

Usage: genvec_esp_check.py <genvec_oracle program> <generator input .zqx>

The program writes the generated file of the input twice with one seed; the
two files must be byte-identical. Then, for every IPsec stream of the file,
scapy's ESP algorithms, keyed with the keys the stream's record carries,
decrypt and authenticate every packet: a sending packet's expected output must
open to the packet's input, a receiving packet's input to its expected output.

What the ESP engine changes on purpose is checked as such: a bare UDP or TCP
segment in a tunnel travels with its checksum over the outer addresses (the
payload carries the checksum over the segment alone), and transport mode keeps
the IP header of the payload with ESP as its protocol.
"""
import struct
import sys

from genvec_common import check, prove
from record_lengths import lengths_agree

try:
    from scapy.layers.inet import IP
    from scapy.layers.inet6 import IPv6, in6_chksum
    from scapy.layers.inet import in4_chksum
    from scapy.layers.ipsec import ESP, SecurityAssociation
except ImportError as error:  # pragma: no cover
    print("scapy not available:", error)
    sys.exit(77)

CRYPT = {"AES_GCM": "AES-GCM", "AES_CCM": "AES-CCM", "CHACHA20_POLY1305": "CHACHA20-POLY1305",
         "AES_CBC": "AES-CBC", "AES_CTR": "AES-CTR", "TDES_CBC": "3DES", "DES_CBC": "DES"}
AUTH = {"NONE_AUTH": "NULL", "NULL_AUTH": "NULL", "HMAC_SHA1": "HMAC-SHA1-96",
        "HMAC_SHA2_256": "SHA2-256-128", "HMAC_SHA2_384": "SHA2-384-192", "HMAC_SHA2_512": "SHA2-512-256",
        "HMAC_MD5": "HMAC-MD5-96"}
AEAD = {"AES_GCM", "AES_CCM", "CHACHA20_POLY1305"}
SENDING = {"ENCAP", "ENC", "UPLINK"}


def transport_checksum_offset(proto):
    return {17: 6, 6: 16}.get(proto)


def esp_offset(packet):
    """Offset of the ESP header behind the outer IP header (and IPv6 extension headers)."""
    if packet[0] >> 4 == 4:
        check(packet[9] == 50, "outer IPv4 protocol is ESP")
        return (packet[0] & 0x0F) * 4
    nh, offset = packet[6], 40
    while nh != 50:
        check(nh in (0, 43, 60), "IPv6 header chain leads to ESP")
        nh, offset = packet[offset], offset + (packet[offset + 1] + 1) * 8
    return offset


def open_packet(sa, record, packet, esn_high):
    """scapy decrypts and authenticates one ESP packet; returns its plain part."""
    offset = esp_offset(packet)
    esp = ESP(packet[offset:])
    check(esp.spi == int(record["spi"]), "SPI")
    icv_size = int(record["icvlen"])
    usext = record["usext"] == "true"
    if record["cipher"] in AEAD:
        plain = sa.crypt_algo.decrypt(sa, esp, sa.crypt_key, icv_size, esn_en=usext, esn=esn_high)
    else:
        if usext:
            # The high half of the sequence number is authenticated behind the packet (RFC 4303 2.2.1).
            mac = sa.auth_algo.new_mac(sa.auth_key)
            mac.update(bytes(esp)[:len(bytes(esp)) - icv_size] + struct.pack("!L", esn_high))
            check(mac.finalize()[:icv_size] == bytes(esp)[-icv_size:], "ICV with the extended sequence number")
        else:
            sa.auth_algo.verify(esp, sa.auth_key)
        plain = sa.crypt_algo.decrypt(sa, esp, sa.crypt_key, icv_size)
    return offset, esp, plain


def scapy_opener(record):
    """scapy's SA for the stream's record: opens a packet to (ESP offset, next header, data)."""
    cipher, auth = record["cipher"], record["auth"]
    key = bytes.fromhex(record["cipherkey"]) + bytes.fromhex(record["salt"])
    sa = SecurityAssociation(ESP, spi=int(record["spi"]), crypt_algo=CRYPT[cipher], crypt_key=key,
                             auth_algo=AUTH[auth], auth_key=bytes.fromhex(record["authkey"]) or None)
    if cipher in AEAD:
        check(cipher == "AES_CCM" or int(record["icvlen"]) == 16, "a tag length scapy can check")
    else:
        check(sa.auth_algo.icv_size == int(record["icvlen"]), "ICV length of the authentication")

    def opener(packet, esn_high):
        offset, _, plain = open_packet(sa, record, packet, esn_high)
        return offset, plain.nh, bytes(plain.data)
    return opener


def check_stream(name, record, direction, packets, make_opener=scapy_opener):
    """Every packet of a stream opened by make_opener(record) and compared with
    what the other side of the packet holds; returns the packets proven."""
    sending = direction in SENDING
    disagreements = lengths_agree(record)
    check(not disagreements, "; ".join(disagreements))
    open_esp = make_opener(record)
    tunnel = record["mode"] == "TUNNEL"
    nh = {"UDP": 17, "TCP": 6, "IPV4": 4, "IPV6": 41}.get(record["nh"])
    v6 = record["ver"] == "IPV6"
    previous, high = int(record["seqnum"]), int(record["extseqnum"])
    for index, (payload, packet, status) in enumerate(packets):
        where = "%s packet %d" % (name, index)
        if not sending:
            payload, packet = packet, payload
        # The high half of the extended sequence number moves on when the low half wraps.
        seq = esp_seq(packet)
        if seq <= previous:
            high = (high + 1) & 0xFFFFFFFF
        previous = seq
        offset, next_header, data = open_esp(packet, high)
        if tunnel:
            addresses = bytes.fromhex(record["src"]) + bytes.fromhex(record["dst"])
            check((packet[8:40] if v6 else packet[12:20]) == addresses, where + ": outer addresses")
            check(next_header == (nh if nh is not None else next_header), where + ": next header")
            at = transport_checksum_offset(next_header)
            if at is not None and len(payload) >= at + 2:
                # The segment's checksum covers the outer addresses.
                segment = data[:at] + b"\0\0" + data[at + 2:]
                # Only the addresses: scapy would take the length from a real header's length field.
                header = IPv6(packet[:40]) if v6 else IP(packet[:20])
                outer = IPv6(src=header.src, dst=header.dst) if v6 else IP(src=header.src, dst=header.dst)
                want = in6_chksum(next_header, outer, segment) if v6 else in4_chksum(next_header, outer, segment)
                check(struct.unpack("!H", data[at:at + 2])[0] == want, where + ": checksum under the outer addresses")
                data = data[:at] + payload[at:at + 2] + data[at + 2:]
            check(data == payload, where + ": decrypted payload")
        else:
            header = 20 if not v6 else 40
            check(packet[:offset][:header] == with_protocol(payload[:header], v6), where + ": transport header kept")
            check(next_header == payload[6 if v6 else 9], where + ": next header of the payload's header")
            check(data == payload[header:], where + ": decrypted payload")
    return len(packets)


def esp_seq(packet):
    offset = esp_offset(packet)
    return struct.unpack("!L", packet[offset + 4:offset + 8])[0]


def with_protocol(header, v6):
    header = bytearray(header)
    header[6 if v6 else 9] = 50
    return bytes(header)


def main():
    return prove(sys.argv[1], sys.argv[2], (None, 5, 11, 12), "IPSEC", check_stream,
                 lambda record, direction: (record["cipher"], record["auth"], record["mode"], record["ver"],
                                            direction),
                 "scapy", accept=lambda record: record["cipher"] in CRYPT)


if __name__ == "__main__":
    sys.exit(main())
