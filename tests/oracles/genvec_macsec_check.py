#!/usr/bin/python3
"""Generated MACsec test vectors proven by scapy.

Usage: genvec_macsec_check.py <genvec_oracle program> <generator input .zqx>

The program writes the generated file of the input twice with one seed; the
two files must be byte-identical. Then, for every MACsec stream of the file,
scapy's MACsecSA (scapy.contrib.macsec), keyed with the SAK, SCI, SSCI, salt
and packet numbers the stream's record carries, rebuilds every protected
frame from its user data and, where the ICV is the whole 16-byte tag, decrypts
and verifies the frame itself: a sending packet's expected output is the
frame of its input, a receiving packet's input the frame of its expected
output. The VLAN tags stand outside the protected region and must be the
record's.
"""
import struct
import sys

from genvec_common import check, prove

try:
    from scapy.compat import raw
    from scapy.contrib.macsec import MACsec, MACsecSA
    from scapy.layers.l2 import Ether
    from scapy.packet import Raw
except ImportError as error:  # pragma: no cover
    print("scapy not available:", error)
    sys.exit(77)

SENDING = {"ENCAP", "ENC", "UPLINK"}


def untagged(frame, record):
    """The frame without its VLAN tags, which must be the record's."""
    tags = b"".join(struct.pack("!I", int(record[t])) for t in ("vlantag1", "vlantag2") if int(record[t]))
    check(frame[12:12 + len(tags)] == tags, "VLAN tags of the record at offset 12")
    return frame[:12] + frame[12 + len(tags):]


def check_stream(name, record, direction, packets):
    sending = direction in SENDING
    tci, icvlen = int(record["tcian"]), int(record["icvlen"])
    sc, e_bit, c_bit = bool(tci & 0x20), bool(tci & 0x08), bool(tci & 0x04)
    xpn = record["usext"] == "true"
    key = bytes.fromhex(record["sakey"])
    suite = {"AES_GCM_128": 16, "AES_GCM_XPN_128": 16, "AES_GCM_256": 32, "AES_GCM_XPN_256": 32}
    check(len(key) == suite.get(record["mode"], len(key)) in (16, 32) and int(record["keylen"]) == len(key),
          "a key of keylen bytes, the length %s takes" % record["mode"])
    pn, high = int(record["pn"]), int(record.get("xpn", "0"))
    for index, (user, frame, status) in enumerate(packets):
        where = "%s packet %d" % (name, index)
        check(status == 0, where + ": status 0 with replay NORMAL")
        if not sending:
            user, frame = frame, user
        frame = untagged(frame, record)
        hdrlen = 28 if sc else 20
        number = struct.unpack("!I", frame[16:20])[0]
        if number <= pn and xpn:
            high = (high + 1) & 0xFFFFFFFF  # the low half wrapped
        pn = number
        check(frame[:6] == int(record["dst"]).to_bytes(8, "big")[2:], where + ": destination address")
        check(frame[6:12] == int(record["src"]).to_bytes(8, "big")[2:], where + ": source address")
        check(struct.unpack("!H", frame[12:14])[0] == int(record["ethtype"]), where + ": EtherType")
        check(frame[14] == tci, where + ": TCI/AN")
        check(frame[15] == (len(user) if len(user) < 48 else 0), where + ": short length")
        if sc:
            check(frame[20:28] == int(record["sci"]).to_bytes(8, "big"), where + ": SCI of the record")
        if e_bit and not c_bit:
            check(frame[hdrlen:] == user, where + ": E without C leaves the data as it is")
            continue
        sa = MACsecSA(sci=int(record["sci"]), an=tci & 3, pn=(high << 32) | number, key=key, icvlen=icvlen,
                      encrypt=e_bit and c_bit, send_sci=sc, xpn_en=xpn,
                      ssci=int(record.get("ssci", "0")), salt=bytes.fromhex(record.get("salt", "")))
        header = Ether(frame[:14]) / MACsec(frame[14:hdrlen])
        header[Ether].type = int(record["ethtype"])
        plain = header / Raw(user)
        check(raw(plain) == frame[:hdrlen] + user, where + ": scapy's frame before protection")
        rebuilt = raw(sa.encrypt(plain))
        check(rebuilt[:-16] + rebuilt[-16:][:icvlen] == frame, where + ": the frame scapy protects")
        if icvlen == 16:
            opened = sa.decrypt(Ether(frame[:14]) / MACsec(frame[14:]))
            data = struct.pack("!H", opened[MACsec].type) + raw(opened[MACsec].payload)
            check(data == user, where + ": scapy decrypts and verifies the frame")
    return len(packets)


def main():
    return prove(sys.argv[1], sys.argv[2], (31, 5, 11, 12), "MACSEC", check_stream,
                 lambda record, direction: (record["mode"], direction, int(record["tcian"]) & 0x2C),
                 "scapy")


if __name__ == "__main__":
    sys.exit(main())
