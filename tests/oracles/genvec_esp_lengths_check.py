#!/usr/bin/python3
"""Given lengths, keys, salts and IVs of IPsec streams, judged from the written record alone.

Usage: genvec_esp_lengths_check.py <genvec_oracle program>

Every length attribute of the IPsec record (ckeylen, akeylen, ivlen, saltlen,
icvlen) and every array it measures (cipherkey, authkey, iv, salt) is given its
edge values for every cipher and authentication: the values the cipher takes,
one below and one above, and the other ciphers' lengths; the sequence number
is given at the edge where the extended number moves on. Each given value must
be either

- used as given: every packet has status 0 (or is a dummy packet), the record
  says the value, its lengths agree with its arrays (record_lengths.py, in
  check_stream), and an implementation of
  our own over python3-cryptography and Botan, keyed only with what the record
  says, opens every packet (sending and receiving, tunnel and transport);
- refused at generation (exit 1) with a line naming the attribute and value;
- or, for a key length the cipher cannot take that another cipher takes, a
  sending stream whose every packet carries the engine's error and a receiving
  stream refused naming it (a length no cipher takes is refused both ways).
"""
import concurrent.futures
import hashlib
import hmac
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from genvec_common import ZQX_HEAD, check, packets_of
from record_lengths import lengths_agree

try:
    import botan2
    from cryptography.hazmat.primitives import cmac
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    from cryptography.hazmat.primitives.ciphers.aead import AESCCM, AESGCM, ChaCha20Poly1305
    from genvec_esp_check import check_stream
except ImportError as error:  # pragma: no cover
    print("an independent implementation is not available:", error)
    sys.exit(77)

SEEDS = (3, 8)
CBC = ("DES_CBC", "TDES_CBC", "AES_CBC", "CAMELLIA_CBC")
CTR = ("AES_CTR", "CAMELLIA_CTR")
AEAD = ("AES_GCM", "AES_CCM", "CAMELLIA_GCM", "CAMELLIA_CCM", "CHACHA20_POLY1305")
CIPHERS = CBC + CTR + AEAD
KEYS = {"DES_CBC": (8,), "TDES_CBC": (24,), "CHACHA20_POLY1305": (32,)}
IVLEN = {"AES_CBC": 16, "CAMELLIA_CBC": 16, "NULL_CIPHER": 0}
SALT = {"AES_CCM": 3, "CAMELLIA_CCM": 3}
HMACS = {"HMAC_MD5": ("md5", 16), "HMAC_SHA1": ("sha1", 20), "HMAC_SHA2_224": ("sha224", 28),
         "HMAC_SHA2_256": ("sha256", 32), "HMAC_SHA2_384": ("sha384", 48), "HMAC_SHA2_512": ("sha512", 64),
         "HMAC_SHA3_224": ("sha3_224", 28), "HMAC_SHA3_256": ("sha3_256", 32),
         "HMAC_SHA3_384": ("sha3_384", 48), "HMAC_SHA3_512": ("sha3_512", 64)}
DUMMY = 0x0E14  # IPSEC, dummy packet (next header 59)
FRAMINGS = (("TUNNEL", "IPV4"), ("TRANSPORT", "IPV6"), ("TUNNEL", "IPV6"), ("TRANSPORT", "IPV4"))
TUNNEL_NH = ("IPV4", "UDP", "IPV6", "TCP")


def keys_of(cipher):
    return KEYS.get(cipher, (16, 24, 32))


def ivlen_of(cipher):
    return IVLEN.get(cipher, 8)


def salt_of(cipher):
    return SALT.get(cipher, 4) if cipher in CTR + AEAD else 0


def hexbytes(n, start=0):
    return bytes((start + i) & 0xFF for i in range(n)).hex().upper()


# ---- the independent implementation -------------------------------------------------------------

def block_cipher(cipher, key):
    if cipher.startswith("CAMELLIA"):
        return algorithms.Camellia(key)
    if cipher in ("DES_CBC", "TDES_CBC"):
        return algorithms.TripleDES(key)  # an 8-byte key is single DES
    return algorithms.AES(key)


def botan_aead(cipher, key, icvlen, nonce):
    bits = len(key) * 8
    if cipher == "CAMELLIA_GCM":
        return "Camellia-%d/GCM(16)" % bits
    return "Camellia-%d/CCM(%d,%d)" % (bits, icvlen, 15 - len(nonce))


def aead_seal(cipher, key, nonce, plain, aad, icvlen):
    """Ciphertext and tag (16 bytes, CCM: icvlen) of the standard construction."""
    if cipher == "AES_GCM":
        return AESGCM(key).encrypt(nonce, plain, aad)
    if cipher == "AES_CCM":
        return AESCCM(key, tag_length=icvlen).encrypt(nonce, plain, aad)
    if cipher == "CHACHA20_POLY1305":
        return ChaCha20Poly1305(key).encrypt(nonce, plain, aad)
    engine = botan2.SymmetricCipher(botan_aead(cipher, key, icvlen, nonce), encrypt=True)
    engine.set_key(key)
    engine.set_assoc_data(aad)
    engine.start(nonce)
    return engine.finish(plain)


def aead_open(cipher, key, nonce, sealed, aad, tag):
    """The plain text of an AEAD packet whose tag is the first bytes of the
    standard tag: the key stream (the seal of zeros) opens it, and sealing the
    plain text again must give the packet's bytes."""
    stream = aead_seal(cipher, key, nonce, bytes(len(sealed)), aad, len(tag))[:len(sealed)]
    plain = bytes(a ^ b for a, b in zip(sealed, stream))
    again = aead_seal(cipher, key, nonce, plain, aad, len(tag))
    check(again[:len(sealed)] == sealed, "the cipher text under the record's key, salt and IV")
    check(again[len(sealed):len(sealed) + len(tag)] == tag, "the AEAD tag under the record's values")
    return plain


def xcbc_mac(key, data):
    """AES-XCBC-MAC-96's MAC before truncation (RFC 3566)."""
    def aes(k, block):
        encryptor = Cipher(algorithms.AES(k), modes.ECB()).encryptor()
        return encryptor.update(block) + encryptor.finalize()
    k1, k2, k3 = (aes(key, bytes([n]) * 16) for n in (1, 2, 3))
    blocks = [data[i:i + 16] for i in range(0, len(data), 16)] or [b""]
    last = blocks.pop()
    if len(last) == 16:
        last = bytes(a ^ b for a, b in zip(last, k2))
    else:
        last = bytes(a ^ b for a, b in zip(last + b"\x80" + bytes(15 - len(last)), k3))
    state = bytes(16)
    for block in blocks + [last]:
        state = aes(k1, bytes(a ^ b for a, b in zip(state, block)))
    return state


def mac(auth, key, data):
    if auth in HMACS:
        return hmac.new(key, data, getattr(hashlib, HMACS[auth][0])).digest()
    if auth == "AES_XCBC_MAC":
        return xcbc_mac(key, data)
    check(auth == "AES_CMAC", "an authentication the record can name: " + auth)
    c = cmac.CMAC(algorithms.AES(key))
    c.update(data)
    return c.finalize()


def model_opener(record):
    """Opens a packet from the record's values alone: (ESP offset, next header, data)."""
    from genvec_esp_check import esp_offset
    cipher, auth = record["cipher"], record["auth"]
    key = bytes.fromhex(record["cipherkey"])
    salt = bytes.fromhex(record["salt"])
    authkey = bytes.fromhex(record["authkey"])
    ivlen, icvlen, tfclen = int(record["ivlen"]), int(record["icvlen"]), int(record["tfclen"])
    usext = record["usext"] == "true"
    check(len(salt) == salt_of(cipher) or cipher == "NULL_CIPHER", "the salt the cipher takes")
    with_icv = cipher in AEAD or auth not in ("NULL_AUTH", "NONE_AUTH")
    check(with_icv or icvlen == 0, "no ICV length without an ICV")

    def opener(packet, esn_high):
        offset = esp_offset(packet)
        esp = packet[offset:]
        check(struct.unpack("!L", esp[:4])[0] == int(record["spi"]), "SPI")
        tail = icvlen if with_icv else 0
        check(len(esp) >= 8 + ivlen + tail + 2, "a packet long enough for its IV and ICV")
        iv, body = esp[8:8 + ivlen], esp[8 + ivlen:len(esp) - tail]
        icv = esp[len(esp) - tail:]
        high = struct.pack("!L", esn_high) if usext else b""
        if cipher in AEAD:
            plain = aead_open(cipher, key, salt + iv, body, esp[:4] + high + esp[4:8], icv)
        else:
            if tail:
                check(mac(auth, authkey, esp[:len(esp) - tail] + high)[:tail] == icv, "the ICV of " + auth)
            if cipher == "NULL_CIPHER":
                plain = body
            else:
                mode = modes.CBC(iv) if cipher in CBC else modes.CTR(salt + iv + b"\0\0\0\1")
                decryptor = Cipher(block_cipher(cipher, key), mode).decryptor()
                plain = decryptor.update(body) + decryptor.finalize()
        padlen = plain[-2]
        check(plain[len(plain) - 2 - padlen:-2] == bytes(range(1, padlen + 1)), "the padding 1, 2, 3, ...")
        return offset, plain[-1], plain[:len(plain) - 2 - padlen - tfclen]
    return opener


# ---- the cases ---------------------------------------------------------------------------------

def accepted_cases():
    """(cipher, attributes, record values expected) of the given values used as given."""
    cases = []
    for c in CIPHERS:
        auth = ' auth="HMAC_SHA1"' if c not in AEAD else ""
        for k in keys_of(c):
            cases.append((c, 'ckeylen="%d"%s' % (k, auth), {"ckeylen": str(k)}))
        k = keys_of(c)[-1]
        cases.append((c, 'cipherkey="%s"%s' % (hexbytes(k), auth), {"ckeylen": str(k), "cipherkey": hexbytes(k)}))
        n = ivlen_of(c)
        cases.append((c, 'ivlen="%d"%s' % (n, auth), {"ivlen": str(n)}))
        cases.append((c, 'iv="%s"%s' % (hexbytes(n, 0xA0), auth), {"ivlen": str(n)}))
        if c in CTR + AEAD:
            s = salt_of(c)
            cases.append((c, 'saltlen="%d"%s' % (s, auth), {"saltlen": str(s)}))
            cases.append((c, 'salt="%s"%s' % (hexbytes(s, 0x50), auth), {"saltlen": str(s), "salt": hexbytes(s, 0x50)}))
        if c in AEAD:
            tags = (4, 6, 16) if c.endswith("CCM") else (1, 8, 12, 16)
            for t in tags:
                cases.append((c, 'icvlen="%d"' % t, {"icvlen": str(t), "auth": "NONE_AUTH"}))
        # The extended sequence number moves on inside the stream.
        cases.append((c, 'seqnum="4294967294" extseqnum="7" usext="true" seqnumovrflw="true"%s' % auth, {}))
    # Every authentication over the non-AEAD ciphers, NULL_CIPHER included.
    carriers = ("AES_CBC", "AES_CTR", "TDES_CBC", "CAMELLIA_CTR", "NULL_CIPHER", "DES_CBC", "CAMELLIA_CBC")
    for index, (auth, (_, digest)) in enumerate(sorted(HMACS.items())):
        c = carriers[index % len(carriers)]
        for t in (1, 12, digest):
            cases.append((c, 'auth="%s" icvlen="%d"' % (auth, t), {"icvlen": str(t)}))
        for k in (1, 20, digest, 129):
            cases.append((c, 'auth="%s" akeylen="%d"' % (auth, k), {"akeylen": str(k)}))
        cases.append((c, 'auth="%s" authkey="%s"' % (auth, hexbytes(digest, 0x30)), {"akeylen": str(digest)}))
    for c in carriers:
        cases.append((c, 'auth="AES_XCBC_MAC" icvlen="1"', {"icvlen": "1"}))
        cases.append((c, 'auth="AES_XCBC_MAC" icvlen="16" akeylen="16"', {"icvlen": "16", "akeylen": "16"}))
        for k in (16, 24, 32):
            # A given icvlen gives way to AES-CMAC-96's 12.
            cases.append((c, 'auth="AES_CMAC" akeylen="%d" icvlen="16"' % k, {"icvlen": "12", "akeylen": str(k)}))
        cases.append((c, 'auth="NULL_AUTH" icvlen="12"', {"icvlen": "0"}))
    return cases


def refused_cases():
    """(cipher, attributes, the words the refusal holds)."""
    cases = []
    # A key length no cipher takes makes no packet at all.
    for c in CIPHERS:
        for k in off_keys(c):
            if k not in EVERY_KEY:
                cases.append((c, 'ckeylen="%d"' % k, "ckeylen=%d is refused: %s takes a key of " % (k, c)))
    # Inputs that once made records contradicting their own bytes, in each framing.
    for case in (("AES_CBC", 'ivlen="8"', "ivlen=8 is no AES_CBC IV length (16 bytes)"),
                 ("AES_GCM", 'ivlen="12"', "ivlen=12 is no AES_GCM IV length (8 bytes)"),
                 ("AES_CTR", 'ivlen="16"', "ivlen=16 is no AES_CTR IV length (8 bytes)"),
                 ("AES_CTR", 'saltlen="0"', "saltlen=0 is no AES_CTR salt length (4 bytes)")):
        cases += [case] * len(FRAMINGS)  # case i takes framing i modulo their count
    for c in CIPHERS + ("NULL_CIPHER",):
        n = ivlen_of(c)
        for other in sorted({n - 1, n + 1, 0, 8, 12, 16} - {n, -1}):
            cases.append((c, 'ivlen="%d"' % other, "ivlen=%d is no %s IV length (%d bytes)" % (other, c, n)))
        if c != "NULL_CIPHER":
            cases.append((c, 'iv="%s"' % hexbytes(n + 4), "iv of %d bytes is no %s IV length" % (n + 4, c)))
        k = keys_of(c)[0]
        cases.append((c, 'ckeylen="%d" cipherkey="%s"' % (k, hexbytes(k + 8)),
                      "cipherkey of %d bytes is refused: ckeylen=%d asks for %d bytes" % (k + 8, k, k)))
        if c in CTR + AEAD:
            s = salt_of(c)
            for other in sorted({s - 1, s + 1, 0, 3, 4} - {s}):
                cases.append((c, 'saltlen="%d"' % other, "saltlen=%d is no %s salt length (%d bytes)" % (other, c, s)))
            cases.append((c, 'salt="%s"' % hexbytes(s + 1), "salt of %d bytes is no %s salt length" % (s + 1, c)))
            cases.append((c, 'saltlen="%d" salt="%s"' % (s, hexbytes(s + 2)),
                          "salt of %d bytes is refused: saltlen=%d asks for %d bytes" % (s + 2, s, s)))
        if c in AEAD:
            for t in ((0, 3, 5, 17, 18) if c.endswith("CCM") else (0, 17, 32)):
                cases.append((c, 'icvlen="%d"' % t, "icvlen=%d is no %s tag length" % (t, c)))
    for auth, (_, digest) in sorted(HMACS.items()):
        for t in (0, digest + 1):
            cases.append(("AES_CBC", 'auth="%s" icvlen="%d"' % (auth, t),
                          "icvlen=%d is no %s ICV length (1 to %d bytes)" % (t, auth, digest)))
    cases.append(("AES_CTR", 'auth="AES_XCBC_MAC" icvlen="17"', "icvlen=17 is no AES_XCBC_MAC ICV length"))
    for k in (0, 15, 17, 24, 32):
        cases.append(("AES_CBC", 'auth="AES_XCBC_MAC" akeylen="%d"' % k,
                      "akeylen=%d is no AES_XCBC_MAC key length (16 bytes)" % k))
    cases.append(("DES_CBC", 'auth="AES_XCBC_MAC" authkey="%s"' % hexbytes(20),
                  "authkey of 20 bytes is no AES_XCBC_MAC key length"))
    for k in (0, 15, 20, 33):
        cases.append(("CAMELLIA_CBC", 'auth="AES_CMAC" akeylen="%d"' % k,
                      "akeylen=%d is no AES_CMAC key length (16, 24 or 32 bytes)" % k))
    return cases


# The key lengths of every IPsec cipher.
EVERY_KEY = {k for c in CIPHERS for k in keys_of(c)}


def off_keys(cipher):
    """Key lengths the cipher cannot take: one below, one above, the other ciphers' lengths."""
    takes = keys_of(cipher)
    return sorted({takes[0] - 1, takes[-1] + 1} | EVERY_KEY - set(takes))


def engine_refused_keys():
    """(cipher, ckeylen) the cipher cannot take that another cipher takes."""
    return [(c, k) for c in CIPHERS for k in off_keys(c) if k in EVERY_KEY]


# ---- running them ------------------------------------------------------------------------------

def spi_of(direction, index):
    """Sending and receiving streams of a case find their flows by SPIs of their own."""
    return 10000 + 2 * index + (direction != "ENCAP")


def protocol(direction, index, cipher, attributes):
    mode, ver = FRAMINGS[index % len(FRAMINGS)]
    nh = ' nh="%s"' % TUNNEL_NH[index // len(FRAMINGS) % len(TUNNEL_NH)] if mode == "TUNNEL" else ""
    return ('  <protocol prot="IPSEC" dir="%s" replay="NORMAL"><security name="ipsecsa" spi="%d" ver="%s" '
            'mode="%s"%s cipher="%s" nat="false" randiv="false" tfclen="0" ttl="64" %s/></protocol>\n'
            % (direction, spi_of(direction, index), ver, mode, nh, cipher, attributes))


def generate(program, work, tag, seed, protocols):
    zqx = os.path.join(work, tag + ".zqx")
    with open(zqx, "w") as out:
        out.write(ZQX_HEAD + ' <general seed="%d"/>\n <stream name="lengths" number="1" packets="3" '
                  'datalen="0..300">\n%s </stream>\n</quorvex>\n' % (seed, "".join(protocols)))
    quorx = os.path.join(work, tag + ".quorx")
    run = subprocess.run([program, zqx, quorx, str(seed)], capture_output=True, text=True, timeout=600,
                         cwd=work)
    root = ET.parse(quorx).getroot() if os.path.exists(quorx) and os.path.getsize(quorx) else None
    return run.returncode, run.stderr, root


def streams_by_spi(root):
    found = {}
    for stream in root.findall("stream") if root is not None else ():
        security = stream.find("protocol").find("security")
        found[(stream.find("protocol").get("dir"), int(security.get("spi")))] = stream
    return found


def judge_accepted(program, work, seed, failures):
    cases = accepted_cases()
    protocols = [protocol(d, i, c, a) for i, (c, a, _) in enumerate(cases) for d in ("ENCAP", "DECAP")]
    rc, err, root = generate(program, work, "accepted%d" % seed, seed, protocols)
    if rc != 0:
        failures.append("seed %d: the accepted values were not all generated (exit %d): %s"
                        % (seed, rc, err.strip()[-2000:]))
    streams, packets = streams_by_spi(root), 0
    for index, (cipher, attributes, expected) in enumerate(cases):
        for direction in ("ENCAP", "DECAP"):
            where = "seed %d, %s %s %s" % (seed, direction, cipher, attributes)
            stream = streams.get((direction, spi_of(direction, index)))
            if stream is None:
                failures.append(where + ": no stream")
                continue
            security = stream.find("protocol").find("security")
            record = security.attrib
            try:
                for name, value in expected.items():
                    check(record[name] == value, "the record says %s=%s, not %s" % (name, value, record[name]))
                items = packets_of(stream)
                check(len(items) == 3, "three packets")
                for number, (_, _, status) in enumerate(items):
                    check(status == 0 or status >> 16 == DUMMY, "packet %d: status 0x%08X" % (number, status))
                # A transport payload whose own protocol is 59 makes a dummy packet.
                items = [item for item in items if item[2] == 0]
                packets += check_stream(stream.get("name"), record, direction, items, model_opener)
            except Exception as error:  # the implementations' own errors included
                failures.append("%s: %s %s" % (where, type(error).__name__, error))
    return packets


def judge_engine_refused(program, work, seed, failures):
    cases = engine_refused_keys()
    protocols = [protocol("ENCAP", i, c, 'ckeylen="%d"' % k) for i, (c, k) in enumerate(cases)]
    _, _, root = generate(program, work, "keys%d" % seed, seed, protocols)
    streams = streams_by_spi(root)
    for index, (cipher, k) in enumerate(cases):
        where = "seed %d, ENCAP %s ckeylen=%d" % (seed, cipher, k)
        stream = streams.get(("ENCAP", spi_of("ENCAP", index)))
        try:
            check(stream is not None, "a sending stream")
            security = stream.find("protocol").find("security")
            check(security.get("ckeylen") == str(k), "the record says the ckeylen given")
            disagreements = lengths_agree(security)
            check(not disagreements, "; ".join(disagreements))
            for number, (_, _, status) in enumerate(packets_of(stream)):
                check(status != 0, "packet %d expects the engine's error" % number)
        except Exception as error:
            failures.append("%s: %s %s" % (where, type(error).__name__, error))
        rc, err, _ = generate(program, work, "key%d_%d" % (seed, index), seed,
                              [protocol("DECAP", index, cipher, 'ckeylen="%d"' % k)])
        if rc != 1 or "ckeylen=%d" % k not in err:
            failures.append("seed %d, DECAP %s ckeylen=%d: refused naming it; exit %d, %s"
                            % (seed, cipher, k, rc, err.strip()[-300:]))
    return len(cases)


def judge_refused(program, work, seed, failures):
    cases = [(index, direction) + case for index, case in enumerate(refused_cases())
             for direction in ("ENCAP", "DECAP")]

    def run(case):
        index, direction, cipher, attributes, words = case
        rc, err, _ = generate(program, work, "refused%d_%d_%s" % (seed, index, direction), seed,
                              [protocol(direction, index, cipher, attributes)])
        if rc != 1 or words not in err:
            return ("seed %d, %s %s %s: refused with '%s'; exit %d, %s"
                    % (seed, direction, cipher, attributes, words, rc, err.strip()[-300:]))
        return None
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        failures.extend(line for line in pool.map(run, cases) if line)
    return len(cases)


def main():
    program = sys.argv[1]
    failures = []
    packets = keys = refused = 0
    with tempfile.TemporaryDirectory() as work:
        for seed in SEEDS:
            packets += judge_accepted(program, work, seed, failures)
            keys += judge_engine_refused(program, work, seed, failures)
            if seed == SEEDS[0]:  # a refusal reads no draw
                refused += judge_refused(program, work, seed, failures)
    for line in failures:
        print("FAIL:", line)
    print("%d packets of given values opened from their records; %d key lengths left to the engine; "
          "%d given values refused" % (packets, keys, refused))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
