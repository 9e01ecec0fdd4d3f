#!/usr/bin/python3
"""The generator page's section on the generated file, judged against files
the quorvex program writes in generate mode.

Usage: genvec_file_doc_check.py <quorvex program> <part>

Parts (each a test of its own):

  elements  the section's element table names every element of generated
            files of every kind (tests/golden/every_kind.zqx and the examples'
            inputs) with every attribute they carry, under the parent it
            gives, and each attribute holds the value form the table says:
            data's text decodes to `len` bytes, names end in __last on the
            last packet only, prev chains the inputs from begin, write and read
            name the packet's output, the file attribute is empty where it is
            written; every security attribute is a row of its kind's section.
            The section's example input generates the section's example file.
  holds     the table of which element holds the packet, row by row, against
            independent readers: a sending stream's input is the payload and
            its expect the packet (scapy reads the UDP, IP and ESP headers
            around the payload, the AEAD of TLS 1.3 and SRTP opens it), a
            receiving stream the other way round, a post-processed one expects
            the payload, the signature and key rows their lengths; output's
            len is the length of the packet the device writes.
  readback  a generation that fails writes its streams so far and a second
            general element whose failed attribute is the generator's error
            code, as the section says; a run of that file counts an error
            naming the code. The example file with + and spaces between its
            digits replays PASSED; with a len other than its bytes it is
            refused.
  counters  the table of the first packet's numbers, row by row: the number a
            packet carries (read from its header, or for a number that is not
            carried, the one python3-cryptography opens it with, or the 3GPP
            known answers reproduce) is the row's rule applied to the record,
            for sending streams, receiving streams with a window and without;
            each packet after the first carries the next number; the carries
            into ROC and HFN the table's notes give.
  unwritten the attributes of each kind's section that no generated file's
            security element writes, and those written in some streams only,
            found from files of every kind in every direction (the public-key
            kinds in every key mode), are the ones the section names below the
            element table, under the conditions it gives; a row saying a
            generated file writes its attribute is written, one saying it is
            not is named there.
  directions the protocol row's directions: CONFIDENT and INTEGRITY streams of
            the 3GPP algorithms it names are written as it says, the others as
            given, and the holding table's sending and receiving rows name
            what a CONFIDENT stream is written.

Exit status 0 when all pass, 1 on any failure, 77 when scapy or
python3-cryptography is missing.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from genvec_common import TESTVX, ZQX_HEAD, Failure, check, packets_of

try:
    from cryptography.hazmat.primitives import hashes, hmac as chmac, serialization
    from cryptography.hazmat.primitives.asymmetric import padding
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    from scapy.layers.inet import IP, UDP
    from scapy.layers.ipsec import ESP
    import tls_suite_model
    from genvec_tls_records_check import opened as tls13_opened
except ImportError as error:  # pragma: no cover
    print("scapy or python3-cryptography not available:", error)
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
PAGE = os.path.join(TOP, "docs", "generator-input.md")
SECTION = "## The generated file (`.quorx`)"
SENDING = {"ENCAP", "ENC", "UPLINK"}


# ---- the page ----

def section_text():
    """The section's lines, up to the next section of its level."""
    lines, inside = [], False
    for line in open(PAGE).read().split("\n"):
        if line.startswith("## "):
            inside = line == SECTION
            continue
        if inside:
            lines.append(line)
    check(lines, "the page has no section '%s'" % SECTION)
    return lines


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def code_words(text):
    return re.findall(r"`([^`]*)`", text)


def table_after(lines, heading):
    """The rows (lists of cells) of the first table under the heading."""
    rows, seen, started = [], False, False
    for line in lines:
        if line.startswith("### "):
            if seen:
                break
            seen = line == heading
            continue
        if not seen:
            continue
        if line.startswith("|"):
            started = True
            if not re.match(r"^\|[-| ]+\|$", line):
                rows.append(cells(line))
        elif started:
            break
    check(len(rows) > 1, "no table under '%s'" % heading)
    return rows[1:]


def fences(lines, heading):
    """The ```xml blocks under the heading, in order."""
    blocks, seen, block = [], False, None
    for line in lines:
        if line.startswith("### "):
            if seen and block is None:
                break
            seen = line == heading
            continue
        if not seen:
            continue
        if block is None and line == "```xml":
            block = []
        elif block is not None and line == "```":
            blocks.append("\n".join(block))
            block = None
        elif block is not None:
            block.append(line)
    return blocks


def outside_parentheses(text):
    """The text without what stands in parentheses: an attribute's values and notes."""
    out, depth = [], 0
    for c in text:
        depth += c == "("
        if depth == 0:
            out.append(c)
        depth -= c == ")" and depth > 0
    return "".join(out)


def element_table(lines):
    """{(element, parent): (attributes named, the row's text)} of the
    element table: the element in code font first, its parents in the second
    column, its attributes in the third."""
    table = {}
    for row in table_after(lines, "### Elements"):
        check(len(row) >= 4, "an element row of four columns: %s" % row)
        element = code_words(row[0])
        check(len(element) == 1, "one element per row: %s" % row[0])
        parents = code_words(row[1]) or ["(none)"]
        attributes = [w for w in code_words(outside_parentheses(row[2])) if re.match(r"^[a-z][a-zA-Z:_]*$", w)]
        for parent in parents:
            table[(element[0], parent)] = (set(attributes), " | ".join(row))
    return table


# ---- generating ----

def generate_file(quorvex, work, tag, zqx_text, seed=None):
    """Generate mode on the input text: (exit status, standard error, the
    generated file's text or None)."""
    zqx = os.path.join(work, tag + ".zqx")
    with open(zqx, "w") as out:
        out.write(zqx_text)
    cfg = os.path.join(work, tag + ".testvx")
    with open(cfg, "w") as out:
        out.write(TESTVX % zqx)
    outdir = os.path.join(work, tag + "_out")
    command = [quorvex, "--cfg", cfg, "--out", outdir, "--log", os.path.join(work, tag + ".log")]
    if seed is not None:
        command += ["--seed", str(seed)]
    run = subprocess.run(command, capture_output=True, text=True, timeout=600, cwd=work)
    files = glob.glob(os.path.join(outdir, "*.quorx"))
    return run.returncode, run.stderr, open(files[0]).read() if len(files) == 1 else None


def one_protocol(prot, direction, record, attributes, seed, packets="3", datalen="40..80", replay="NORMAL"):
    return (ZQX_HEAD + ' <general seed="%d"/>\n <stream name="s" number="1" packets="%s" datalen="%s">'
            '<protocol prot="%s" dir="%s" replay="%s"><security name="%s" %s/></protocol></stream>\n</quorvex>\n'
            % (seed, packets, datalen, prot, direction, replay, record, attributes))


def one_stream(quorvex, work, tag, text):
    rc, err, out = generate_file(quorvex, work, tag, text)
    check(rc == 0 and out, "generated (exit %d): %s" % (rc, err.strip()[-300:]))
    streams = ET.fromstring(out).findall("stream")
    check(len(streams) == 1, "one stream")
    return streams[0]


# ---- the first packet's numbers ----

# Known answers of 128-EEA3 (3GPP TS 35.223 test sets 5 and 2): DIRECTION 0 and 1.
VECTORS = os.path.join(TOP, "tests", "vectors", "zuc-eea3.txt")


def eea3_set(number):
    """(key, count, bearer, direction, key stream) of one 128-EEA3 test set."""
    text = open(VECTORS).read()
    block = re.search(r"^test_set = %d\n(.*?)(?:\n\n|\Z)" % number, text, re.S | re.M).group(1)
    v = dict(re.findall(r"^(\w+) = (\S*)$", block, re.M))
    bits = int(v["length_bits"])
    stream = bytes(a ^ b for a, b in zip(bytes.fromhex(v["pt"]), bytes.fromhex(v["ct"])))[:bits // 8]
    return bytes.fromhex(v["key"]), int(v["count"], 0), int(v["bearer"], 0), int(v["direction"]), stream


def eia3_mac(stream, message):
    """128-EIA3 over a whole-byte message from its key stream: T is the XOR
    of the 32-bit words at the message's set bits, then the word at LENGTH,
    then the word at 32 (L - 1), L = ceil((LENGTH + 64) / 32)."""
    bits = 8 * len(message)
    words = -(-(bits + 64) // 32)
    check(len(stream) * 8 >= 32 * words, "key stream long enough")
    z = int.from_bytes(stream, "big")
    total = len(stream) * 8

    def word(i):
        return (z >> (total - i - 32)) & 0xFFFFFFFF

    t = 0
    m = int.from_bytes(message, "big")
    for i in range(bits):
        if m >> (bits - 1 - i) & 1:
            t ^= word(i)
    t ^= word(bits)
    return (t ^ word(32 * (words - 1))).to_bytes(4, "big")


def eea2(key, count, bearer, downlink, data):
    """128-EEA2: AES-CTR from COUNT || BEARER || DIRECTION || 0."""
    iv = count.to_bytes(4, "big") + bytes([bearer << 3 | (4 if downlink else 0)]) + bytes(11)
    e = Cipher(algorithms.AES(key), modes.CTR(iv)).encryptor()
    return e.update(data) + e.finalize()


def hexa(record, name):
    return bytes.fromhex(record.get(name, ""))


def near(value, width):
    """Candidates for a number a packet does not carry: the record's value and its neighbours."""
    return [(value + d) % (1 << width) for d in (-1, 0, 1, 2)]


def opens_under(candidates, opens):
    """The one candidate under which the packet opens; None when none or several do."""
    good = [c for c in candidates if opens(c)]
    return good[0] if len(good) == 1 else None


def macsec_numbers(record, packet, payload):
    # Untagged: the SecTAG (EtherType 0x88E5, TCI/AN, SL, PN) behind the addresses.
    check(packet[12:14] == b"\x88\xe5", "the MACsec EtherType")
    return {"pn": int.from_bytes(packet[16:20], "big")}


def wimax_numbers(record, packet, payload):
    # The generic MAC header's 6 bytes, then the PN, least significant byte first.
    return {"pn": int.from_bytes(packet[6:10], "little")}


def ipsec_numbers(record, packet, payload):
    esp = IP(packet)[ESP]
    return {"seqnum": esp.seq}


def wifi_numbers(record, packet, payload):
    # framectl 4354: a QoS data frame of 26 header bytes, then PN0 PN1 - key ID PN2 .. PN5.
    h = packet[26:34]
    return {"pn": int.from_bytes(h[0:2] + h[4:8], "little")}


def srtp_numbers(record, packet, payload):
    """The sequence number of the RTP header; the ROC of RFC 7714's IV
    (salt XOR 00 00 SSRC ROC SEQ) under which AEAD_AES_128_GCM opens it."""
    cc, x = packet[0] & 0x0F, packet[0] & 0x10
    hl = 12 + 4 * cc
    if x:
        hl += 4 + 4 * int.from_bytes(packet[hl + 2:hl + 4], "big")
    seq, ssrc = int.from_bytes(packet[2:4], "big"), packet[8:12]
    key, salt = hexa(record, "cipherkey"), hexa(record, "salt")

    def opens(roc):
        iv = bytes(a ^ b for a, b in zip(b"\0\0" + ssrc + roc.to_bytes(4, "big") + seq.to_bytes(2, "big"), salt))
        try:
            return AESGCM(key).decrypt(iv, packet[hl:], packet[:hl]) == payload
        except Exception:
            return False

    return {"seqnum": seq, "roc": opens_under(near(int(record["roc"]), 32), opens)}


def lte_numbers(record, packet, payload):
    """The sequence number of the PDU header (LTE: 12-bit PDCP data header;
    RLC: 12-bit AM data header); the HFN of the COUNT under which 128-EEA2
    (AES-CTR) reproduces the ciphered payload behind the header."""
    if record["type"] == "LTE":
        sn = (packet[0] & 0x0F) << 8 | packet[1]
        starts = (2,)
    else:
        sn = (packet[0] & 0x7F) << 5 | packet[1] >> 3
        starts = (2, 3, 4)
    n, bearer = int(record["snlen"]), int(record["bearer"])
    key, downlink = hexa(record, "cipherkey"), record["dir"] == "DOWNLINK"

    def opens(hfn):
        stream = eea2(key, (hfn << n | sn) & 0xFFFFFFFF, bearer, downlink, bytes(len(payload)))
        want = bytes(a ^ b for a, b in zip(payload, stream))
        return any(packet[s:s + len(want)] == want for s in starts)

    return {"seqnum": sn, "hfni": opens_under(near(int(record["hfni"]), 32 - n), opens)}


def tls_numbers(record, packet, payload):
    """DTLS: the 48-bit sequence number of the header; TLS 1.0-1.2: the
    sequence number under which the suite's construction (tls_suite_model.py)
    opens the record."""
    if record["ver"] == "DTLS":
        return {"seqnum": int.from_bytes(packet[5:11], "big")}

    def opens(seq):
        try:
            return tls_suite_model.open_record(record, packet, seq) == payload
        except tls_suite_model.Refused:
            return False

    return {"seqnum": opens_under(near(int(record["seqnum"]), 64), opens)}


def tls13_numbers(record, packet, payload):
    def opens(seq):
        try:
            return tls13_opened(record, packet, seq) == payload
        except Exception:
            return False

    return {"seqnum": opens_under(near(int(record["seqnum"]), 64), opens)}


def confident_numbers(record, packet, payload):
    """The COUNT of the 128-EEA3 known answer whose key stream the packet's
    ciphering is (the stream set up with that answer's key, COUNT and bearer)."""
    for number in (5, 2):
        key, count, bearer, _, stream = eea3_set(number)
        if hexa(record, "cipherkey") == key:
            n = min(len(payload), len(stream))
            same = bytes(a ^ b for a, b in zip(payload[:n], packet[:n])) == stream[:n]
            return {"count": count if same else None}
    raise Failure("a CONFIDENT record without a known answer's key")


def integrity_numbers(record, packet, payload):
    """The COUNT of the known answer from whose key stream (DIRECTION 0: 128-EIA3
    and 128-EEA3 initialise ZUC alike) 128-EIA3 gives the packet's MAC."""
    key, count, bearer, _, stream = eea3_set(5)
    check(hexa(record, "authkey") == key, "the known answer's key")
    return {"count": count if eia3_mac(stream, payload) == packet else None}


def given_eea3(number, cipher):
    key, count, bearer, _, _ = eea3_set(number)
    if cipher == "ZUCE":
        return 'cipher="ZUCE" ckeylen="16" cipherkey="%s" count="%d" bearer="%d"' % (key.hex().upper(), count, bearer)
    return 'auth="ZUCA" authkey="%s" count="%d" fresh="%d"' % (key.hex().upper(), count, bearer)


# Per kind of the table: (record name, attributes fixing what the reader
# parses, the reader of the first packet's numbers).
KINDS = {
    "MACSEC": ("macsecsa", 'mode="AES_GCM_128" ethtype="35045" tcian="44" vlantag1="0" vlantag2="0"',
               macsec_numbers),
    "WIMAX": ("wimaxsa", 'mode="OFDMA"', wimax_numbers),
    "IPSEC": ("ipsecsa", 'ver="IPV4" mode="TRANSPORT" nh="UDP" nat="false" usext="false" randiv="false" tfclen="0"',
              ipsec_numbers),
    "WIFI": ("wifisa", 'cipher="AES_CCM" framectl="4354"', wifi_numbers),
    "WIGIG": ("wifisa", 'cipher="AES_GCM" framectl="4354"', wifi_numbers),
    "SRTP": ("srtpsa", 'cipher="AEAD_AES_128_GCM" mki="false"', srtp_numbers),
    "LTE": ("ltesa", 'datctrl="true" snlen="12" cipher="AES_CTR" auth="NULL_AUTH"', lte_numbers),
    "RLC": ("ltesa", 'datctrl="true" snlen="12" cipher="AES_CTR" auth="NULL_AUTH" hdrext="1"', lte_numbers),
    "TLS": ("tlsa", 'ver="TLS12" type="APPLICATION" ciphersuite="TLS_RSA_WITH_AES_128_GCM_SHA256" randiv="false"',
            tls_numbers),
    "DTLS": ("tlsa", 'ver="DTLS" type="APPLICATION" ciphersuite="TLS_RSA_WITH_AES_128_GCM_SHA256" randiv="false"',
             tls_numbers),
    "TLS13": ("tlsa13", 'type="APPLICATION" ciphersuite="TLS_AES_128_GCM_SHA256"', tls13_numbers),
    "CONFIDENT": ("confidentsa", None, confident_numbers),
    "INTEGRITY": ("integritysa", given_eea3(5, "ZUCA"), integrity_numbers),
}
WINDOWED = {"MACSEC", "WIMAX", "IPSEC", "WIFI", "WIGIG", "SRTP", "DTLS"}


def stream_of(quorvex, work, tag, kind, direction, window, seed, extra="", packets="3"):
    """One stream of the kind: (record, [(payload, packet, status)])."""
    record_name, attributes, _ = KINDS[kind]
    prot = "TLS" if kind == "DTLS" else kind
    if kind == "CONFIDENT":  # DEC streams cipher with DIRECTION 0, ENC with 1
        attributes = given_eea3(5 if direction == "DEC" else 2, "ZUCE")
    if window is not None and kind in WINDOWED:
        attributes += ' arlen="%d"' % window
    datalen = "16..96" if kind in ("CONFIDENT", "INTEGRITY") else "40..80"
    stream = one_stream(quorvex, work, tag, one_protocol(prot, direction, record_name, attributes + " " + extra,
                                                         seed, packets, datalen))
    record = stream.find("protocol").find("security").attrib
    sending = direction in SENDING or kind == "INTEGRITY"
    out = []
    for given, expected, status in packets_of(stream):
        payload, packet = (given, expected) if sending else (expected, given)
        if kind == "INTEGRITY" and not direction in SENDING:  # the message followed by its MAC
            payload, packet = given[:-len(expected)], expected
        out.append((payload, packet, status))
    return record, out


def rule_value(rule, record):
    """A rule of the table (`pn + 1`, `seqnum`) applied to the record."""
    m = re.match(r"^([a-z]+)( \+ 1)?$", rule)
    check(m, "a rule of the form `name` or `name + 1`: %s" % rule)
    return int(record[m.group(1)]) + (1 if m.group(2) else 0), m.group(1)


def counter_rows(lines):
    """(kinds, carried, {column: rule}) of the counters table; a cell without a
    rule in code font says the column does not apply."""
    columns = ("sent", "window", "nowindow")
    rows = []
    for row in table_after(lines, "### The first packet's number"):
        check(len(row) == 5, "a counters row of five columns: %s" % row)
        words = code_words(row[0])
        kinds = ["DTLS"] if 'ver="DTLS"' in words else [k for k in words if k in KINDS]
        carried = code_words(row[1])
        check(kinds and carried, "a row naming its kinds and the record's number: %s" % row)
        rules = {}
        for column, cell in zip(columns, row[2:]):
            words = code_words(cell)
            if words:
                rules[column] = words[0]
        rows.append((kinds, carried[0], rules))
    return rows


def part_counters(quorvex, work, failures):
    rows = counter_rows(section_text())
    covered = set()
    items = 0
    for kinds, carried, rules in rows:
        for kind in kinds:
            check(kind in KINDS, "a kind the check reads: %s" % kind)
            covered.add((kind, carried))
            if kind in ("CONFIDENT", "INTEGRITY"):
                # INTEGRITY's DEC streams take DIRECTION 1, whose 128-EIA3 key stream no known answer gives.
                directions = {"sent": ("ENC", None), "nowindow": ("DECAP" if kind == "INTEGRITY" else "DEC", None)}
            else:
                send, receive = ("UPLINK", "DOWNLINK") if kind in ("LTE", "RLC") else ("ENCAP", "DECAP")
                directions = {"sent": (send, None), "nowindow": (receive, 0)}
                if kind in WINDOWED:
                    directions["window"] = (receive, 64)
            check(set(rules) == set(directions), "%s %s: a rule for %s, the page gives %s"
                  % (kind, carried, sorted(directions), sorted(rules)))
            for column, (direction, window) in sorted(directions.items()):
                for seed in (3, 11, 29):
                    what = "%s %s %s window %s seed %d" % (kind, carried, direction, window, seed)
                    try:
                        record, packets = stream_of(quorvex, work, "c%d" % items, kind, direction, window, seed)
                        want, name = rule_value(rules[column], record)
                        check(name == carried, "the rule names the record's %s" % carried)
                        numbers = []
                        for index, (payload, packet, status) in enumerate(packets):
                            check(status == 0, "packet %d: status %#x" % (index, status))
                            numbers.append(KINDS[kind][2](record, packet, payload)[carried])
                        check(numbers[0] == want, "the first packet carries %s, the page's %s gives %d (record %s=%s)"
                              % (numbers[0], rules[column], want, carried, record[carried]))
                        # Each packet after it the next number; COUNT stays.
                        step = 0 if carried in ("count", "roc", "hfni") else 1
                        check(numbers == [want + step * i for i in range(len(numbers))],
                              "the packets carry %s" % numbers)
                        items += 1
                    except Exception as error:  # the readers' own errors included
                        failures.append("%s: %s %s" % (what, type(error).__name__, error))
    for kind, carried in (("SRTP", "seqnum"), ("SRTP", "roc"), ("LTE", "seqnum"), ("LTE", "hfni"),
                          ("RLC", "seqnum"), ("RLC", "hfni"), ("MACSEC", "pn"), ("WIMAX", "pn"), ("IPSEC", "seqnum"),
                          ("WIFI", "pn"), ("WIGIG", "pn"), ("TLS", "seqnum"), ("DTLS", "seqnum"),
                          ("TLS13", "seqnum"), ("CONFIDENT", "count"), ("INTEGRITY", "count")):
        if (kind, carried) not in covered:
            failures.append("the counters table has no row for %s %s" % (kind, carried))
    items += carries(quorvex, work, failures)
    return items, "first numbers judged"


def carries(quorvex, work, failures):
    """The notes' carries: a sender at the last sequence number of its field
    sends 0 next, the ROC (SRTP) or HFN (LTE) one higher."""
    text = "\n".join(section_text())
    items = 0
    for kind, last, carried, direction in (("SRTP", 65535, "roc", "ENCAP"), ("LTE", 4095, "hfni", "UPLINK"),
                                           ("SRTP", 65535, "roc", "DECAP"), ("LTE", 4095, "hfni", "DOWNLINK")):
        try:
            check(re.search(r"`seqnum`\s+%d\s+sends\s+0\s+first,\s+under\s+`%s`\s+\+\s+1" % (last, carried), text),
                  "the notes say where %s carries into %s" % (kind, carried))
            record, packets = stream_of(quorvex, work, "carry%d" % items, kind, direction, None, 5,
                                        'seqnum="%d"' % last, packets="2")
            first = KINDS[kind][2](record, packets[0][1], packets[0][0])
            check(first["seqnum"] == 0 and first[carried] == int(record[carried]) + 1,
                  "%s seqnum=%d: the first packet carries %s" % (kind, last, first))
            items += 1
        except Exception as error:
            failures.append("%s carry %s: %s %s" % (kind, direction, type(error).__name__, error))
    return items

# ---- the elements ----

XSI = "{http://www.w3.org/2001/XMLSchema-instance}"
NAME = re.compile(r"^[A-Za-z0-9]{11}$")
# Inputs of every kind: the golden input, the examples that make no large key or tree, an input whose
# general gives pointer sizes, and a generation that fails.
CORPUS = ["tests/golden/every_kind.zqx", "examples/all_link.zqx", "examples/all_media.zqx",
          "examples/all_network.zqx", "examples/all_tls.zqx", "examples/all_plain.zqx"]
POINTERS = ZQX_HEAD + (' <general seed="3" ptrsize="8" sgtsize="16"/>\n <stream number="1" packets="1" datalen="4">'
                       '<protocol prot="UDPP" dir="ENCAP"/></stream>\n</quorvex>\n')
FAILING = ZQX_HEAD + (' <general seed="5"/>\n <stream number="1" packets="2" datalen="8"><protocol prot="UDPP" '
                      'dir="ENCAP"/><protocol prot="UDPP" dir="ENCAP" file="%s"/></stream>\n</quorvex>\n')


def kind_rows():
    """{kind: set of attribute rows} of the page's kind sections."""
    return {kind: {a for a, _ in rows} for kind, rows in kind_row_cells().items()}


def kind_row_cells():
    """{kind: [(attribute, its row's values and default cells)]} of the kind sections."""
    rows, current = {}, None
    for line in open(PAGE).read().split("\n"):
        m = re.match(r'^### ([A-Z0-9, ]+): `<security name="[a-z0-9]+">`$', line)
        if m:
            current = [k.strip() for k in m.group(1).split(",")]
            continue
        if line.startswith("## ") or line.startswith("### "):
            current = None
        elif current and line.startswith("| `"):
            a = re.match(r"^\| `([a-z0-9]+)` \|(.*)$", line)
            if a:
                for k in current:
                    rows.setdefault(k, []).append((a.group(1), a.group(2)))
    return rows


def attribute_names(element):
    return {XSI + "noNamespaceSchemaLocation" == a and "xsi:noNamespaceSchemaLocation" or a for a in element.attrib}


def data_text(element, where):
    """The data element's bytes, its text checked against the section's form."""
    check(element.get("width") == "1", where + ": width 1")
    n = int(element.get("len"))
    text = element.text or ""
    lines = [line.strip() for line in text.split("\n") if line.strip()]
    if n == 0:
        check(not lines, where + ": no text for len 0")
        return b""
    for i, line in enumerate(lines):
        check(re.match(r"^[0-9A-F]{2,8}(_[0-9A-F]{8})*$|^([0-9A-F]{8}_)*[0-9A-F]{2,8}$", line), where + ": line " + line)
        groups = line.split("_")
        check(all(len(g) == 8 for g in groups[:-1]) and len(groups[-1]) % 2 == 0, where + ": groups of 4 bytes")
        size = len(line.replace("_", "")) // 2
        check(size == 16 if i < len(lines) - 1 else 0 < size <= 16, where + ": 16 bytes a line")
    value = bytes.fromhex("".join(lines).replace("_", ""))
    check(len(value) == n, where + ": len %d, %d bytes" % (n, len(value)))
    return value


def judge_file(text, path, table, kinds, seen, where):
    """Every element and attribute of one generated file against the table."""
    root = ET.fromstring(text)
    check(re.search(r'<quorvex [^>]*xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"', text),
          where + ": the root declares xmlns:xsi")
    seen.add(("quorvex", "xmlns:xsi"))

    def walk(element, parent):
        key = (element.tag, parent)
        check(key in table, where + ": <%s> under <%s> is not in the element table" % key)
        names = attribute_names(element)
        # A record's attributes are its kind section's rows (judged with its stream).
        if element.tag != "security" and not names <= table[key][0]:
            raise Failure(where + ": <%s> carries %s, the table names %s" % (element.tag, sorted(names - table[key][0]),
                                                                           sorted(table[key][0])))
        for a in names:
            seen.add((element.tag, a))
        for child in element:
            walk(child, element.tag)

    walk(root, "(none)")
    row = table[("quorvex", "(none)")][1]
    for a, v in (("ver", root.get("ver")), ("format", root.get("format")),
                 ("xsi:noNamespaceSchemaLocation", root.get(XSI + "noNamespaceSchemaLocation"))):
        check("`%s`" % v in row, where + ": the root's %s=%s is what the table says" % (a, v))
    generals = root.findall("general")
    check(list(root)[0].tag == "general", where + ": general first")
    first = generals[0]
    check(first.get("endian") == "BIG" and "`BIG`" in table[("general", "quorvex")][1], where + ": endian BIG")
    seed = re.search(r"output_\d+_(\d+)\.quorx$", path)
    check(seed and first.get("seed") == seed.group(1), where + ": the file's name carries the seed")
    for extra in generals[1:]:
        check(set(extra.attrib) == {"failed"} and re.match(r"^0x[0-9A-F]{8}$", extra.get("failed")),
              where + ": a second general carries failed alone")
        check(list(root)[-1] is extra, where + ": the failed general after the streams")
    file_kinds = set(re.findall(r"[A-Z]+", re.search(r"`file` \(([A-Z, and]+) streams only",
                                                      table[("protocol", "stream")][1]).group(1))) - {"and"}
    for stream in root.findall("stream"):
        name = stream.get("name")
        check(NAME.match(name), where + ": stream name " + name)
        protocol = stream.find("protocol")
        children = list(stream)
        check(children[0] is protocol and len(stream.findall("protocol")) == 1, where + ": protocol first")
        prot, direction = protocol.get("prot"), protocol.get("dir")
        security = protocol.find("security")
        check(len(protocol) == 1 and security is not None, where + ": one security")
        check(prot != "WIGIG" and (prot != "WIFI" or security.get("mode") in ("WIFI", "WIGIG")),
              where + ": a WIGIG stream is written WIFI")
        check(direction in ("ENCAP", "ENC", "UPLINK", "DECAP", "DEC", "DOWNLINK"), where + ": dir " + direction)
        check(("file" in protocol.attrib) == (prot in file_kinds) and protocol.get("file", "") == "",
              where + ": %s file attribute" % prot)
        listed = kinds.get(security.get("mode") if prot == "WIFI" else prot, set())
        unlisted = set(security.attrib) - listed - {"name"}
        check(not unlisted, where + ": %s security attributes %s are in no row of its section" % (prot, sorted(unlisted)))
        seen.add(("security", "name"))
        if "dir" in security.attrib:
            seen.add(("security", "dir"))
        packets = children[1:]
        check(len(packets) % 3 == 0, where + ": packets of three elements")
        previous = "begin"
        for i in range(0, len(packets), 3):
            last = i == len(packets) - 3
            inp, out, exp = packets[i:i + 3]
            check((inp.tag, out.tag, exp.tag) == ("input", "output", "expect"), where + ": input, output, expect")
            for e in (inp, out, exp):
                check(e.get("stream") == name, where + ": the stream's name")
                n = e.get("name")
                check(NAME.match(n[:-6] if last else n) and n.endswith("__last") == last,
                      where + ": %s name %s (%s packet)" % (e.tag, n, "last" if last else "not the last"))
            check(inp.get("prev") == previous, where + ": prev " + inp.get("prev"))
            check(inp.get("write") == out.get("name") == exp.get("read"), where + ": write and read name the output")
            check(re.match(r"^\d+$", out.get("len")) and re.match(r"^\d+$", exp.get("status")), where + ": decimal")
            check(len(out) == 0 and len(inp) == 1 and len(exp) == 1, where + ": one data each, output empty")
            data_text(inp.find("data"), where + " input")
            data_text(exp.find("data"), where + " expect")
            previous = inp.get("name")
    return len(root.findall("stream"))


def part_elements(quorvex, work, failures):
    lines = section_text()
    table = element_table(lines)
    kinds = kind_rows()
    seen, streams, count = set(), 0, 0
    inputs = [(p, open(os.path.join(TOP, p)).read()) for p in CORPUS]
    inputs += [("pointer sizes", POINTERS), ("a failed generation", FAILING % os.path.join(work, "none", "x"))]
    for what, text in inputs:
        count += 1
        rc, err, out = generate_file(quorvex, work, "e%d" % count, text)
        try:
            check(out, "%s: a generated file (exit %d) %s" % (what, rc, err.strip()[-200:]))
            path = glob.glob(os.path.join(work, "e%d_out" % count, "*.quorx"))[0]
            check((rc == 0) == ("failed" not in out), "%s: exit %d" % (what, rc))
            streams += judge_file(out, path, table, kinds, seen, what)
        except Failure as error:
            failures.append(str(error))
    # The value forms the rows give, which judge_file holds every file to.
    text = "\n".join(lines)
    for key, phrase in ((("data", "input"), "`width` (always `1`"), (("input", "stream"), "`prev` (`begin`"),
                        (("expect", "stream"), "`read` (the `name` of this packet's `output`)"),
                        (("input", "stream"), "`write` (the `name` of this packet's `output`)"),
                        (("data", "input"), "in groups of 4 bytes joined by `_`, 16 bytes a line")):
        if key not in table or phrase not in table[key][1]:
            failures.append("the <%s> row does not say %s" % (key[0], phrase))
    if not re.search(r"names of its `input`, `output` and `expect` end in `__last`[^.]*; no other name does", text):
        failures.append("the section does not say which names end in __last")
    for (element, parent), (attributes, row) in sorted(table.items()):
        for a in attributes:
            if (element, a) not in seen:
                failures.append("the table names %s on <%s>, which no generated file carries" % (a, element))
    # The section's example: its input generates its file.
    blocks = fences(lines, "### Example")
    check(len(blocks) == 2, "the example's input and file")
    rc, err, out = generate_file(quorvex, work, "example", blocks[0] + "\n")
    if out is None or [l.rstrip() for l in out.strip().split("\n")] != [l.rstrip() for l in blocks[1].strip().split("\n")]:
        failures.append("the example input does not generate the example file:\n%s" % out)
    return streams, "streams of generated files judged element by element"


# ---- what a security element writes ----

# Every kind in both directions (the public-key kinds in each key mode), and
# the records whose writing depends on what they use: MACsec with and without
# XPN, SRTP with and without padding, ICMP and ICMPv6.
def every_direction():
    pairs = {"LTE": ("UPLINK", "DOWNLINK"), "RLC": ("UPLINK", "DOWNLINK"), "INTEGRITY": ("ENC", "DEC"),
             "CONFIDENT": ("ENC", "DEC")}
    records = {"UDPP": "udpsa", "TCPP": "tcpsa", "ICMPP": "icmpsa", "IP": "ipsa", "IPSEC": "ipsecsa", "TLS": "tlsa",
               "TLS13": "tlsa13", "MACSEC": "macsecsa", "SRTP": "srtpsa", "WIFI": "wifisa", "WIGIG": "wifisa",
               "WIMAX": "wimaxsa", "LTE": "ltesa", "RLC": "ltesa", "INTEGRITY": "integritysa",
               "CONFIDENT": "confidentsa", "BLOB": "memblobsa"}
    variants = {"ICMPP": ['ver="ICMP"', 'ver="ICMPV6"'], "IP": ['ver="IPV4"', 'ver="IPV6"'],
                "MACSEC": ['usext="true"', 'usext="false"'], "SRTP": ['pad="true"', 'pad="false" ver="128"'],
                "WIMAX": ['mode="OFDM"', 'mode="AGMH_OFDM"']}
    elements = []
    for kind, record in records.items():
        for direction in pairs.get(kind, ("ENCAP", "DECAP")):
            for extra in variants.get(kind, [""]):
                if direction == "DECAP" and "AGMH" in extra:
                    continue
                elements.append('<protocol prot="%s" dir="%s"><security name="%s" %s/></protocol>'
                                % (kind, direction, record, extra))
    keyed = {"RSA": ("rsasa", 'bitsize="1024"', ("GENKEYPAIR", "PKISIGN", "RSAENCRYPT", "PKIVERIFY", "RSADECRYPT")),
             "DSA": ("dsasa", 'bitsize="1024"', ("GENKEYPAIR", "PKISIGN", "PKIVERIFY")),
             "ECDSAFP": ("ecdsafpsa", 'curve="secp256r1"', ("GENKEYPAIR", "PKISIGN", "PKIVERIFY")),
             "ECDSAF2M": ("ecdsaf2msa", 'curve="sect233k1"', ("GENKEYPAIR", "PKISIGN", "PKIVERIFY")),
             "ECDSAED": ("ecdsaedsa", "", ("GENKEYPAIR", "PKISIGN", "PKIVERIFY")),
             "XMSS": ("xmssa", 'auth="XMSS_SHA2_10_256"', ("GENKEYPAIR", "PKISIGN", "PKIVERIFY")),
             "LMS": ("lmsa", 'auth="LMS_SHA256_M32_H5"', ("GENKEYPAIR", "PKISIGN", "PKIVERIFY"))}
    for kind, (record, extra, modes) in keyed.items():
        for mode in modes:
            direction = "DECAP" if mode in ("PKIVERIFY", "RSADECRYPT") else "ENCAP"
            elements.append('<protocol prot="%s" dir="%s"><security name="%s" mode="%s" %s/></protocol>'
                            % (kind, direction, record, mode, extra))
    return ZQX_HEAD + (' <general seed="%%d"/>\n <stream name="s" number="1" packets="1" datalen="16..40">%s'
                       '</stream>\n</quorvex>\n' % "".join(elements))


def written_attributes(quorvex, work):
    """{kind: [the attribute names of each stream's security element]} of
    generated files of the corpus and of every kind in every direction, at a
    few seeds."""
    inputs = [("%s seed %s" % (p, seed), open(os.path.join(TOP, p)).read(), seed) for p in CORPUS for seed in (None, 3)]
    inputs += [("every direction seed %d" % seed, every_direction() % seed, None) for seed in (3, 11, 17)]
    written = {}
    for index, (what, text, seed) in enumerate(inputs):
        rc, err, out = generate_file(quorvex, work, "w%d" % index, text, seed)
        check(rc == 0 and out, "%s: generated (exit %d) %s" % (what, rc, err.strip()[-300:]))
        for stream in ET.fromstring(out).findall("stream"):
            protocol = stream.find("protocol")
            security = protocol.find("security")
            kind = security.get("mode") if protocol.get("prot") == "WIFI" else protocol.get("prot")
            written.setdefault(kind, []).append(dict(security.attrib))
    return written


def unwritten_paragraph(lines):
    """(never written, written only where used: {(kind, attribute): the
    condition's text}) of the paragraph below the element table."""
    text = " ".join(lines)
    m = re.search(r"A `security` element does not write every attribute its kind's section lists\. Never written, "
                  r"though generator input may give them: (.*?)\. Written only where the record uses them: (.*?)\.(?: |$)",
                  text)
    check(m, "the section does not say which attributes a security element does not write")
    kinds = set(kind_rows())

    def pairs(group):
        outside = outside_parentheses(group)
        named = [k for k in re.findall(r"\b[A-Z][A-Z0-9]+\b", outside) if k in kinds]
        attributes = code_words(outside)
        check(named and attributes, "a group naming kinds and attributes: %s" % group)
        return [(k, a) for k in named for a in attributes]

    never = set()
    for group in m.group(1).split(";"):
        never.update(pairs(group))
    where = {}
    for group in m.group(2).split(";"):
        what, condition = re.split(r" (?:with|where) ", group, maxsplit=1)
        for pair in pairs(what):
            where[pair] = condition
    return never, where


# Where a record writes an attribute only when it uses it: the attributes the
# condition reads, and the condition on the written record.
CONDITIONS = {
    ("MACSEC", "ssci"): ("usext", lambda r: r["usext"] == "true"),
    ("MACSEC", "xpn"): ("usext", lambda r: r["usext"] == "true"),
    ("MACSEC", "salt"): ("usext", lambda r: r["usext"] == "true"),
    ("SRTP", "blksize"): ("pad", lambda r: r["pad"] == "true" or int(r["ver"]) & 0x20 != 0),
}


def part_unwritten(quorvex, work, failures):
    """The attributes of each kind's section that generated files never write,
    and those they write only sometimes, computed from generated files of every
    kind in every direction, are the ones the section names, under the
    conditions it gives; every row that says a generated file writes its
    attribute is written, every one that says it is not written is not."""
    lines = section_text()
    check("but for those named below the table" in element_table(lines)[("security", "protocol")][1],
          "the security row does not send the reader to the attributes not written")
    accepted = re.findall(r"^- \*\*accepted\*\*: (.*?)(?=\n\n|\n- )", open(PAGE).read(), re.M | re.S)
    check(len(accepted) == 1 and "never written" in accepted[0],
          "the page's 'accepted' does not say that a few accepted attributes are never written")
    never, where = unwritten_paragraph(lines)
    listed = kind_rows()
    written = written_attributes(quorvex, work)
    items = 0
    for kind in sorted(listed):
        if kind not in written:
            failures.append("no generated stream of %s" % kind)
            continue
        records = written[kind]
        ever = set().union(*(set(r) for r in records))
        always = set.intersection(*(set(r) for r in records))
        for a in sorted(listed[kind] - ever):
            if (kind, a) not in never:
                failures.append("%s %s is never written, and the section does not say so" % (kind, a))
        for a in sorted(ever - always):
            if (kind, a) not in where:
                failures.append("%s %s is written in some streams only, and the section does not say so" % (kind, a))
        items += len(records)
    for kind, a in sorted(never):
        if kind in written and a in set().union(*(set(r) for r in written[kind])):
            failures.append("the section says %s %s is never written; a generated file writes it" % (kind, a))
        if a not in listed.get(kind, set()):
            failures.append("the section says %s %s is never written; its section has no such row" % (kind, a))
    for (kind, a), condition in sorted(where.items()):
        if (kind, a) not in CONDITIONS:
            failures.append("the section says %s %s is written only %s: no check knows that condition"
                            % (kind, a, condition))
            continue
        reads, holds = CONDITIONS[(kind, a)]
        if "`%s`" % reads not in condition:
            failures.append("%s %s: the condition '%s' does not name %s" % (kind, a, condition, reads))
        both = {holds(r) for r in written.get(kind, [])}
        if both != {True, False}:
            failures.append("%s %s: streams with and without %s not both generated" % (kind, a, reads))
        for r in written.get(kind, []):
            if (a in r) != holds(r):
                failures.append("%s %s is %swritten where %s=%s" % (kind, a, "" if a in r else "not ", reads,
                                                                     r.get(reads)))
                break
    # The rows' own words on writing.
    for kind, rows in sorted(kind_row_cells().items()):
        ever = set().union(*(set(r) for r in written.get(kind, [{}])))
        for a, cell in rows:
            if ("which a generated file writes" in cell or "a generated file writes it" in cell) and a not in ever:
                failures.append("%s's %s row says a generated file writes it; none does" % (kind, a))
            if "not written" in cell and (kind, a) not in never:
                failures.append("%s's %s row says it is not written; the section's list does not name it" % (kind, a))
    return items, "security elements compared with their kind's section"


# ---- the direction a file writes ----

def part_directions(quorvex, work, failures):
    """The protocol row's directions: a CONFIDENT stream of the two 3GPP
    ciphers it names is written DOWNLINK when it sends and UPLINK when it
    receives, an INTEGRITY stream of the two 3GPP MACs it names UPLINK and
    DOWNLINK, every other stream as its input gave it, in the protocol and the
    security element alike; the holding table's sending and receiving rows name
    what a CONFIDENT stream is written."""
    lines = section_text()
    row = element_table(lines)[("protocol", "stream")][1]
    check("`ENCAP`, `ENC`, `UPLINK` send; `DECAP`, `DEC`, `DOWNLINK` receive" in row,
          "the protocol row names the directions that send and receive")
    confident = re.search(r"a CONFIDENT stream of (\w+) or (\w+) is written `(\w+)` when it sends \(`ENC`\) and "
                          r"`(\w+)` when it receives \(`DEC`\)", row)
    integrity = re.search(r"an INTEGRITY stream of (\w+) or (\w+) `(\w+)` for `ENC`, `(\w+)` for `DEC`", row)
    check(confident and integrity, "the protocol row does not say how CONFIDENT and INTEGRITY streams of the 3GPP "
          "algorithms are written")
    holds = holds_rows(lines)
    sending = [code_words(k) for k in holds if k.startswith("sending (")]
    receiving = [code_words(k) for k in holds if k.startswith("receiving (")]
    check(len(sending) == 1 and len(receiving) == 1, "one sending and one receiving row of the holding table")
    items = 0
    for kind, record, attribute, said, others in (
            ("CONFIDENT", "confidentsa", "cipher", confident, ("AES_CBC", "SNOWV")),
            ("INTEGRITY", "integritysa", "auth", integrity, ("HMAC_SHA1", "AES_CMAC"))):
        for algorithm in said.group(1, 2) + others:
            for given, written in (("ENC", said.group(3)), ("DEC", said.group(4))):
                what = "%s %s=%s dir=%s" % (kind, attribute, algorithm, given)
                rc, err, out = generate_file(quorvex, work, "d%d" % items, one_protocol(
                    kind, given, record, '%s="%s"' % (attribute, algorithm), 5, packets="1", datalen="16"))
                streams = ET.fromstring(out).findall("stream") if out else []
                check(len(streams) == 1, "%s: generated (exit %d) %s" % (what, rc, err[-200:]))
                protocol = streams[0].find("protocol")
                want = written if algorithm in said.group(1, 2) else given
                check(protocol.get("dir") == want and protocol.find("security").get("dir") == want,
                      "%s: written %s (security %s), the protocol row says %s"
                      % (what, protocol.get("dir"), protocol.find("security").get("dir"), want))
                if kind == "CONFIDENT":
                    check(want in (sending if given == "ENC" else receiving)[0],
                          "%s: the holding table's %s row does not name %s" % (
                              what, "sending" if given == "ENC" else "receiving", want))
                items += 1
    return items, "directions written"


# ---- which element holds the packet ----

def holds_rows(lines):
    rows = {}
    for row in table_after(lines, "### Which element holds the packet"):
        check(len(row) == 4, "a row of four columns: %s" % row)
        rows[row[0]] = row[1:]
    return rows


def says(cell, word):
    return re.search(r"\b%s\b" % re.escape(word), cell) is not None


def holds_case(quorvex, work, tag, prot, direction, record, attributes, datalen="20..60"):
    stream = one_stream(quorvex, work, tag, one_protocol(prot, direction, record, attributes, 9, "3", datalen))
    sec = stream.find("protocol").find("security").attrib
    outputs = [int(o.get("len")) for o in stream.findall("output")]
    return sec, [(g, e, s, n) for (g, e, s), n in zip(packets_of(stream), outputs)]


def udp_holds(quorvex, work, direction):
    """A UDPP stream: scapy reads the datagram around the payload; output's len is the expected length."""
    sec, packets = holds_case(quorvex, work, "udp" + direction, "UDPP", direction, "udpsa", "")
    for given, expected, status, n in packets:
        datagram, payload = (expected, given) if direction in SENDING else (given, expected)
        check(bytes(UDP(datagram).payload) == payload and n == len(expected),
              "UDPP %s: the datagram and its payload" % direction)


def judge_holds(quorvex, work, key, cells):
    """What each element holds for the row, by independent readers: the
    words the row's cells must say of input, expect and output's len."""
    if key.startswith("sending ("):
        udp_holds(quorvex, work, "ENCAP")
        sec, packets = holds_case(quorvex, work, "h2", "TLS13", "ENCAP", "tlsa13",
                                  'type="APPLICATION" ciphersuite="TLS_AES_128_GCM_SHA256"')
        for i, (given, expected, status, n) in enumerate(packets):
            check(tls13_opened(sec, expected, int(sec["seqnum"]) + i) == given and n == len(expected),
                  "TLS13 ENCAP: expect the record")
        want = ("payload", "packet", "packet")
    elif key.startswith("receiving ("):
        udp_holds(quorvex, work, "DECAP")
        sec, packets = holds_case(quorvex, work, "h4", "IPSEC", "DECAP", "ipsecsa",
                                  'ver="IPV4" mode="TRANSPORT" nh="UDP" nat="false"')
        for given, expected, status, n in packets:
            check(IP(given).haslayer(ESP) and n == len(expected) and bytes(UDP(expected).payload),
                  "IPSEC DECAP: input the ESP packet, expect the payload")
        want = ("packet", "payload", "payload")
    elif "post-processed" in key:
        for tag, prot, record, attributes, grows in (
                ("h5", "IPSEC", "ipsecsa", 'ver="IPV4" mode="TRANSPORT" randiv="true"', None),
                ("h6", "IPSEC", "ipsecsa", 'ver="IPV4" mode="TRANSPORT" randiv="false" tfclen="16"', None),
                ("h7", "TLS", "tlsa", 'ver="TLS12" type="APPLICATION" ciphersuite="TLS_RSA_WITH_AES_128_GCM_SHA256" '
                 'randiv="true"', 5 + 8 + 16),
                ("h8", "BLOB", "memblobsa", "", None)):
            check(says(key, prot), "the row names %s" % prot)
            sec, packets = holds_case(quorvex, work, tag, prot, "ENCAP", record, attributes)
            for given, expected, status, n in packets:
                check(expected == given and n > len(given) and (grows is None or n == len(given) + grows),
                      "%s %s: expect the payload, output the packet's length (%d for %d)"
                      % (prot, attributes, n, len(given)))
        want = ("payload", "payload", "packet")
    elif key.startswith("INTEGRITY"):
        authkey = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
        for direction in ("ENC", "DEC"):
            sec, packets = holds_case(quorvex, work, "h9" + direction, "INTEGRITY", direction, "integritysa",
                                      'auth="HMAC_SHA2_256" akeylen="32" icvlen="32" authkey="%s"' % authkey)
            for given, expected, status, n in packets:
                message = given if direction == "ENC" else given[:-32]
                h = chmac.HMAC(bytes.fromhex(authkey), hashes.SHA256())
                h.update(message)
                check(expected == h.finalize() and n == 32 and (direction == "ENC" or given[-32:] == expected),
                      "INTEGRITY %s: the message (and its value), the integrity value" % direction)
        want = ("message", "integrity value", "length")
    elif key.startswith("PKISIGN"):
        sec, packets = holds_case(quorvex, work, "h10", "ECDSAED", "ENCAP", "ecdsaedsa", 'mode="PKISIGN"')
        for given, expected, status, n in packets:
            check(expected == bytes(len(given) + 64) and n == len(given) + 64, "PKISIGN: zero bytes, message and signature")
        want = ("message", "zero bytes", "signature")
    elif key.startswith("PKIVERIFY"):
        sec, packets = holds_case(quorvex, work, "h11", "ECDSAED", "DECAP", "ecdsaedsa", "")
        public = serialization.load_der_public_key(bytes.fromhex(sec["pubkey"]))
        for given, expected, status, n in packets:
            public.verify(given[-64:], given[:-64])
            check(expected == b"" and n == 0, "PKIVERIFY: nothing expected")
        want = ("message", "empty", "0")
    elif key.startswith("RSAENCRYPT"):
        sec, packets = holds_case(quorvex, work, "h12", "RSA", "ENCAP", "rsasa", 'mode="RSAENCRYPT" bitsize="1024"')
        for given, expected, status, n in packets:
            check(expected == given and n == 128, "RSAENCRYPT: the message, the ciphertext's length")
        want = ("message", "message", "ciphertext")
    elif key.startswith("RSADECRYPT"):
        sec, packets = holds_case(quorvex, work, "h13", "RSA", "DECAP", "rsasa", 'mode="RSADECRYPT" bitsize="1024"')
        private = serialization.load_der_private_key(bytes.fromhex(sec["prvkey"]), None)
        for given, expected, status, n in packets:
            opened = []
            for pad in (padding.PKCS1v15(), padding.OAEP(padding.MGF1(hashes.SHA1()), hashes.SHA1(), None),
                        padding.OAEP(padding.MGF1(hashes.SHA256()), hashes.SHA256(), None)):
                try:
                    opened.append(private.decrypt(given, pad))
                except Exception:
                    pass
            check(len(given) == 128 and expected in opened and n == len(expected),
                  "RSADECRYPT: the ciphertext, the message")
        want = ("ciphertext", "message", "message")
    elif key.startswith("GENKEYPAIR"):
        sec, packets = holds_case(quorvex, work, "h14", "RSA", "ENCAP", "rsasa", 'mode="GENKEYPAIR" bitsize="1024"')
        for given, expected, status, n in packets:
            check(given == b"" and expected == b"" and n == 0, "GENKEYPAIR: nothing")
        want = ("empty", "empty", "0")
    else:
        raise Failure("a row the check does not know: " + key)
    for cell, word, column in zip(cells, want, ("input", "expect", "output's len")):
        check(says(cell, word), "%s: the %s cell says %s, the file holds the %s" % (key, column, cell, word))
    return len(packets)


def part_holds(quorvex, work, failures):
    rows = holds_rows(section_text())
    items = 0
    for key in ("sending (", "receiving (", "post-processed", "INTEGRITY", "PKISIGN", "PKIVERIFY", "RSAENCRYPT",
                "RSADECRYPT", "GENKEYPAIR"):
        if not any(k.startswith(key) or (key == "post-processed" and key in k) for k in rows):
            failures.append("no row for " + key)
    for key, cells in rows.items():
        try:
            items += judge_holds(quorvex, work, key, cells)
        except Exception as error:
            failures.append("%s: %s %s" % (key, type(error).__name__, error))
    return items, "packets judged against the holding table"


# ---- a failed generation, and reading back ----

def replay(quorvex, work, tag, path):
    """A run of one generated file: (exit status, ERRORS of its log, the log)."""
    cfg = os.path.join(work, tag + ".testvx")
    with open(cfg, "w") as out:
        out.write(TESTVX % path)
    log = os.path.join(work, tag + ".log")
    run = subprocess.run([quorvex, "--cfg", cfg, "--log", log], capture_output=True, text=True, timeout=300, cwd=work)
    text = open(log, errors="replace").read() if os.path.exists(log) else ""
    errors = re.search(r"^ ERRORS +: (\d+)$", text, re.M)
    return run.returncode, int(errors.group(1)) if errors else None, text + run.stderr


def part_readback(quorvex, work, failures):
    text = "\n".join(section_text())
    rc, err, out = generate_file(quorvex, work, "failed", FAILING % os.path.join(work, "none", "x"))
    check(rc == 1 and out, "a failed generation writes its file and ends with status 1 (exit %d)" % rc)
    root = ET.fromstring(out)
    generals = root.findall("general")
    check(len(generals) == 2 and list(root)[-1] is generals[1], "a second general after the streams")
    code = generals[1].get("failed")
    check(re.match(r"^0x[0-9A-F]{8}$", code) and "`%s`" % code in text, "failed is the generator's error code")
    check(any(len(s.findall("input")) == 2 for s in root.findall("stream")), "the streams made before the failure")
    check(re.search(r"`failed`[^.]*hexadecimal", text), "the section says failed holds the code in hexadecimal")
    path = glob.glob(os.path.join(work, "failed_out", "*.quorx"))[0]
    rc, errors, log = replay(quorvex, work, "failed_run", path)
    check(errors == 1 and code in log, "a run of the failed file counts one error naming %s (errors %s)" % (code, errors))
    # The example file read back: separators skipped, a len other than the bytes refused.
    example = fences(section_text(), "### Example")[1]
    items = 2
    for tag, change, want in (("plus", lambda t: t.replace("_", "+").replace("11941195+", "11 94 11 95 +"), 0),
                              ("len", lambda t: t.replace('len="13"', 'len="12"'), None)):
        path = os.path.join(work, tag + ".quorx")
        with open(path, "w") as out:
            out.write(change(example) + "\n")
        rc, errors, log = replay(quorvex, work, tag, path)
        if want == 0:
            check(errors == 0, "the example with + and spaces between its digits replays PASSED (errors %s)" % errors)
        else:
            check(errors, "the example with a len other than its bytes is refused (errors %s)" % errors)
        items += 1
    return items, "read-back cases"


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in PARTS:
        print(__doc__)
        return 2
    quorvex = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        try:
            items, what = PARTS[sys.argv[2]](quorvex, work, failures)
        except Failure as error:
            failures.append(str(error))
            items, what = 0, "items"
    for line in failures:
        print("FAIL:", line)
    print("%d %s" % (items, what))
    return 1 if failures or items == 0 else 0


PARTS = {"elements": part_elements, "holds": part_holds, "readback": part_readback, "counters": part_counters,
         "unwritten": part_unwritten, "directions": part_directions}

if __name__ == "__main__":
    sys.exit(main())
