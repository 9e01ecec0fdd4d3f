#!/usr/bin/python3
"""LTE hyperframe numbers past 20 bits: COUNT keeps 32 - snlen bits of HFNI, so
with a 7-bit sequence number `hfni="2000000"` (21 bits) is taken, and with a
5-bit one the top of its 27 bits. quorvex generates such streams, sending
(UPLINK) and receiving (DOWNLINK), each from a sequence number near its wrap;
every PDU of the generated file must equal an independent 128-EEA2 model:
COUNT = (HFNI << snlen | SEQNUM) + 1 + i for the i-th PDU, its low snlen bits
the header's sequence number, and the payload ciphered by AES-CTR
(pycryptodome) under the counter block COUNT || BEARER << 3 | DIR << 2 || 0
(DIR 1 on the downlink). The model is checked first on the 128-EEA2 known
answer of TS 33.401. A receiving stream's input is the PDU, its expected
output the payload.

Usage: lte_hfni_check.py <quorvex>"""
import glob
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from Cryptodome.Cipher import AES

STREAMS = [
    # (direction, attributes, snlen, header of a sequence number)
    ("UPLINK", 'datctrl="true" snlen="7" hfni="2000000" seqnum="125" bearer="9"', 7, lambda sn: bytes([0x80 | sn])),
    ("DOWNLINK", 'datctrl="true" snlen="7" hfni="2000000" seqnum="125" bearer="9"', 7,
     lambda sn: bytes([0x80 | sn])),
    ("UPLINK", 'snlen="5" hfni="134217727" seqnum="20" bearer="30"', 5, lambda sn: bytes([sn])),
    ("DOWNLINK", 'snlen="5" hfni="134217727" seqnum="20" bearer="30"', 5, lambda sn: bytes([sn])),
]


def eea2(key, count, bearer, downlink, data):
    iv = count.to_bytes(4, "big") + bytes([bearer << 3 | (4 if downlink else 0)]) + bytes(11)
    return AES.new(key, AES.MODE_CTR, nonce=b"", initial_value=iv).encrypt(data)


def self_check():
    """128-EEA2 test set 1 of TS 33.401 through the model's counter block."""
    key = bytes.fromhex("d3c5d592327fb11c4035c6680af8c6d1")
    pt = bytes.fromhex("981ba6824c1bfb1ab485472029b71d808ce33e2cc3c0b5fc1f3de8a6dc66b1f0")
    ct = bytes.fromhex("e9fed8a63d155304d71df20bf3e82214b20ed7dad2f233dc3c22d7bdeeed8e78")
    return eea2(key, 0x398A59B4, 0x15, True, pt)[:31] == ct[:31]


def data_of(element):
    return bytes.fromhex("".join(element.find("data").text.split()).replace("_", "")) \
        if element.find("data") is not None and element.find("data").text else b""


def main():
    quorvex = os.path.abspath(sys.argv[1])
    if not self_check():
        print("the model's AES-CTR differs from 128-EEA2 test set 1")
        return 1
    rows = "".join('  <protocol prot="LTE" dir="%s"><security name="ltesa" cipher="AES_CTR" auth="NULL_AUTH" %s/>'
                   '</protocol>\n' % (d, a) for d, a, _, _ in STREAMS)
    failures, checked = [], 0
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "hfni.zqx"), "w") as f:
            f.write('<?xml version="1.0"?>\n<quorvex ver="5.2.2" format="zqx" '
                    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
                    'xsi:noNamespaceSchemaLocation="../schema/quorvex.xsd">\n'
                    ' <stream name="s" number="1" packets="4" datalen="16..48">\n%s </stream>\n</quorvex>\n' % rows)
        with open(os.path.join(work, "hfni.testvx"), "w") as f:
            f.write('<?xml version="1.0"?>\n<testvx ver="5.2.2" format="testvx" '
                    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
                    'xsi:noNamespaceSchemaLocation="../schema/testvx.xsd">\n'
                    ' <general loglvl="4" stdout="false" platform="GENVEC"/>\n'
                    ' <flowring name="f" index="1" size="32" addr="0">\n'
                    '  <inring name="i" index="1" flow="f" size="8" addr="0" input="hfni.zqx"/>\n'
                    '  <responder name="r" index="1" threads="1" flow="f" units="us"/>\n'
                    '  <outring name="o" index="1" flow="f" size="8" addr="0"/>\n'
                    ' </flowring>\n</testvx>\n')
        for seed in ("1", "7", "33"):
            out = os.path.join(work, "out" + seed)
            p = subprocess.run([quorvex, "--cfg", "hfni.testvx", "--seed", seed, "--out", out, "--log", out + ".log"],
                               capture_output=True, text=True, timeout=120, cwd=work)
            said = [line for line in p.stderr.splitlines() if line.startswith("In genvec")]
            files = glob.glob(os.path.join(out, "*.quorx"))
            if p.returncode != 0 or said or len(files) != 1:
                failures.append("seed %s: exit %d, %d files; %s" % (seed, p.returncode, len(files), "; ".join(said)))
                continue
            streams = ET.parse(files[0]).getroot().findall("stream")
            if len(streams) != len(STREAMS):
                failures.append("seed %s: %d streams of %d" % (seed, len(streams), len(STREAMS)))
            for stream in streams:
                sec = stream.find("protocol/security").attrib
                snlen, hfni, seqnum = int(sec["snlen"]), int(sec["hfni"]), int(sec["seqnum"])
                downlink = sec["dir"] == "DOWNLINK"
                row = [s for s in STREAMS if s[0] == sec["dir"] and s[2] == snlen]
                where = "seed %s %s snlen %d" % (seed, sec["dir"], snlen)
                if len(row) != 1 or 'hfni="%d"' % hfni not in row[0][1]:
                    failures.append("%s: the record carries hfni=%d, not the one given" % (where, hfni))
                    continue
                key, bearer = bytes.fromhex(sec["cipherkey"]), int(sec["bearer"])
                count = (hfni << snlen | seqnum) & 0xFFFFFFFF
                inputs, expects = stream.findall("input"), stream.findall("expect")
                for i, (inp, exp) in enumerate(zip(inputs, expects)):
                    count += 1
                    if exp.get("status") != "0":
                        failures.append("%s PDU %d: status %s" % (where, i, exp.get("status")))
                        continue
                    payload, pdu = (data_of(exp), data_of(inp)) if downlink else (data_of(inp), data_of(exp))
                    want = row[0][3](count & ((1 << snlen) - 1)) + eea2(key, count, bearer, downlink, payload)
                    if pdu != want:
                        failures.append("%s PDU %d (COUNT %08X): %s, the model %s" % (where, i, count, pdu.hex(),
                                                                                     want.hex()))
                    else:
                        checked += 1
    for f in failures:
        print(f)
    print("%d passed, %d failed" % (checked, len(failures)))
    return 1 if failures or not checked else 0


if __name__ == "__main__":
    sys.exit(main())
