#!/usr/bin/python3
"""Generated integrity, confidentiality and memory-blob test vectors recomputed
with python3-cryptography and hashlib.

Usage: genvec_plain_check.py <genvec_oracle program> <generator input .zqx>...

The program writes the generated file of the input twice with one seed; the two
files must be byte-identical. Then every packet of every stream whose
algorithm Python implements is recomputed from the record the stream carries:

  INTEGRITY  the ICV (hash, HMAC, AES-CMAC, AES-XCBC-MAC, AES-GMAC,
             Poly1305-AES: AES key, then r, and a zero nonce; every CRC)
             over the message, cut to ICVLEN; a receiving packet's input
             is the message followed by its ICV. A CRC is the one the record
             describes (polynomial, akeylen as its width, the four flags),
             computed bit by bit here and by python3-crcmod where it has the
             width; CRC-32 by zlib too. Every named CRC must be seen sending
             and receiving.
  CONFIDENT  the ciphertext and tag of the AAD and body (AES, Camellia, SEED,
             SM4 and DES in ECB, CBC, CTR, CCM; AES-GCM; ChaCha20 from block
             counter 0 and ChaCha20-Poly1305) under the record's key and an IV whose last
             byte grows by one per packet, as the engine advances it.
  BLOB       a receiving packet's input opens to its expected output under the
             record's BKEK (AES-ECB, then AES-CCM with the key inside the blob);
             a sending stream expects its payload back (post-processing).

CCM follows NIST SP 800-38C as written, so that the odd tag lengths the
generator draws are modelled too; even lengths are checked once more with
AESCCM. Every record's lengths must count its arrays (record_lengths.py), and
given keys and IVs of a count the algorithm does not take must end generation
with exit 1 and a line naming them. Algorithms Python lacks (Serpent, ARIA, SNOW, ZUC, SM3 without OpenSSL
support) are counted as skipped."""
import hashlib
import hmac
import os
import sys
import tempfile
import warnings
import zlib

from genvec_common import data_of, generated, refusals
from record_lengths import lengths_agree

try:
    import crcmod
except ImportError as error:
    # The cross-check of the bit-by-bit model is part of the judgement, not an extra.
    print("python3-crcmod is missing (%s): the CRCs cannot be cross-checked; "
          "scripts/install-deps.sh installs it" % error)
    sys.exit(1)

try:
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    from cryptography.hazmat.primitives.ciphers.aead import AESCCM, ChaCha20Poly1305
    from cryptography.hazmat.primitives.cmac import CMAC
except ImportError as error:  # pragma: no cover
    print("python3-cryptography not available:", error)
    sys.exit(77)

try:
    from cryptography.hazmat.decrepit.ciphers import algorithms as decrepit
except ImportError:  # older releases keep them with the others
    decrepit = algorithms


warnings.filterwarnings("ignore")  # DES, SEED and ARC4 are deprecated, not wrong


def block_algorithm(family):
    """The cryptography class of a block-cipher family, or None."""
    return {"AES": algorithms.AES, "CAMELLIA": getattr(algorithms, "Camellia", None),
            "SEED": getattr(decrepit, "SEED", None), "SM4": getattr(algorithms, "SM4", None),
            "DES": getattr(decrepit, "TripleDES", None), "TDES": getattr(decrepit, "TripleDES", None)}.get(family)


class Skip(Exception):
    pass


def ecb(family, key, data, encrypt=True):
    algo = block_algorithm(family)
    if algo is None:
        raise Skip(family)
    c = Cipher(algo(key), modes.ECB())
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def ccm(family, key, nonce, aad, data, taglen):
    """NIST SP 800-38C with the flags byte built from (taglen - 2) // 2."""
    E = lambda block: ecb(family, key, block)
    q = 15 - len(nonce)
    b0 = bytes([(64 if aad else 0) + (((taglen - 2) // 2) & 7) * 8 + q - 1]) + nonce + len(data).to_bytes(q, "big")
    x = E(b0)
    if aad:
        prefix = len(aad).to_bytes(2, "big") if len(aad) < 65280 else b"\xff\xfe" + len(aad).to_bytes(4, "big")
        blob = prefix + aad
        blob += bytes(-len(blob) % 16)
        for i in range(0, len(blob), 16):
            x = E(bytes(a ^ b for a, b in zip(x, blob[i:i + 16])))
    padded = data + bytes(-len(data) % 16)
    for i in range(0, len(padded), 16):
        x = E(bytes(a ^ b for a, b in zip(x, padded[i:i + 16])))
    a0 = bytes([q - 1]) + nonce + bytes(q)
    stream = b"".join(E(bytes([q - 1]) + nonce + (i + 1).to_bytes(q, "big")) for i in range(len(padded) // 16))
    out = bytes(a ^ b for a, b in zip(data, stream))
    tag = bytes(a ^ b for a, b in zip(x, E(a0)))[:taglen]
    return out, tag


def gcm(family, key, iv, aad, data, taglen):
    if family != "AES":
        raise Skip(family + " GCM")
    enc = Cipher(algorithms.AES(key), modes.GCM(iv)).encryptor()
    enc.authenticate_additional_data(aad)
    out = enc.update(data) + enc.finalize()
    return out, enc.tag[:taglen]


FAMILIES = ("AES", "SERPENT", "CAMELLIA", "ARIA", "SEED", "SM4")


def encrypt(record, iv, aad, body):
    """The engine's output for one sending packet: ciphertext, then the tag."""
    cipher = record["cipher"]
    key = bytes.fromhex(record["cipherkey"])
    taglen = int(record["icvlen"])
    if cipher in ("DES_ECB", "TDES_ECB", "DES_CBC", "TDES_CBC"):
        family, mode = cipher.split("_")
    elif cipher.split("_")[0] in FAMILIES:
        family, mode = cipher.split("_")
    elif cipher == "CHACHA20":
        # The RFC 8439 stream from block counter 0.
        c = Cipher(algorithms.ChaCha20(key, bytes(4) + iv), None).encryptor()
        return c.update(body)
    elif cipher == "ARC4" and hasattr(decrepit, "ARC4"):
        return Cipher(decrepit.ARC4(key), None).encryptor().update(body)
    elif cipher == "CHACHA20_POLY1305":
        sealed = ChaCha20Poly1305(key).encrypt(iv, body, aad)
        return sealed[:-16] + sealed[-16:][:taglen]
    else:
        raise Skip(cipher)
    if block_algorithm(family) is None:
        raise Skip(family)
    if mode == "ECB":
        return ecb(family, key, body)
    if mode == "CBC":
        c = Cipher(block_algorithm(family)(key), modes.CBC(iv)).encryptor()
        return c.update(body) + c.finalize()
    if mode == "CTR":
        start = int.from_bytes(iv, "big")
        stream = b"".join(ecb(family, key, ((start + i) % (1 << 128)).to_bytes(16, "big"))
                          for i in range((len(body) + 15) // 16))
        return bytes(a ^ b for a, b in zip(body, stream))
    if mode == "CCM":
        out, tag = ccm(family, key, iv, aad, body, taglen)
        if family == "AES" and taglen % 2 == 0:
            again = AESCCM(key, tag_length=taglen).encrypt(iv, body, aad)
            assert again == out + tag, "AESCCM disagrees with the CCM model"
        return out + tag
    if mode == "GCM":
        out, tag = gcm(family, key, iv, aad, body, taglen)
        return out + tag
    raise Skip(cipher)


def xcbc(key, msg):
    """RFC 3566 AES-XCBC-MAC."""
    E = lambda k, b: ecb("AES", k, b)
    k1, k2, k3 = (E(key, bytes([i]) * 16) for i in (1, 2, 3))
    blocks = [msg[i:i + 16] for i in range(0, len(msg), 16)] or [b""]
    e = bytes(16)
    for b in blocks[:-1]:
        e = E(k1, bytes(x ^ y for x, y in zip(e, b)))
    last = blocks[-1]
    last = bytes(x ^ y for x, y in zip(last, k2)) if len(last) == 16 else \
        bytes(x ^ y for x, y in zip(last + b"\x80" + bytes(15 - len(last)), k3))
    return E(k1, bytes(x ^ y for x, y in zip(e, last)))


HASHES = {"MD5": "md5", "SHA1": "sha1", "SHA224": "sha224", "SHA256": "sha256", "SHA384": "sha384",
          "SHA512": "sha512", "SHA3_224": "sha3_224", "SHA3_256": "sha3_256", "SHA3_384": "sha3_384",
          "SHA3_512": "sha3_512", "SM3": "sm3"}
HMACS = {"HMAC_MD5": "md5", "HMAC_SHA1": "sha1", "HMAC_SHA2_224": "sha224", "HMAC_SHA2_256": "sha256",
         "HMAC_SHA2_384": "sha384", "HMAC_SHA2_512": "sha512", "HMAC_SHA3_224": "sha3_224",
         "HMAC_SHA3_256": "sha3_256", "HMAC_SHA3_384": "sha3_384", "HMAC_SHA3_512": "sha3_512"}


def icv(record, msg):
    auth = record["auth"]
    key = bytes.fromhex(record.get("authkey", ""))
    n = int(record["icvlen"])
    if auth in HASHES:
        try:
            h = hashlib.new(HASHES[auth], msg)
        except ValueError:
            raise Skip(auth)
        return h.digest()[:n]
    if auth == "SHAKE128":
        return hashlib.shake_128(msg).digest(n)
    if auth == "SHAKE256":
        return hashlib.shake_256(msg).digest(n)
    if auth in HMACS:
        return hmac.new(key, msg, HMACS[auth]).digest()[:n]
    if auth == "AES_CMAC":
        c = CMAC(algorithms.AES(key))
        c.update(msg)
        return c.finalize()[:n]
    if auth == "AES_XCBC_MAC":
        return xcbc(key, msg)[:n]
    if auth == "AES_GMAC":
        return gcm("AES", key, bytes.fromhex(record["iv"]), msg, b"", n)[1]
    if auth in NAMED_CRCS or auth == "CRC_POLY":
        return crc_of_record(record, msg)[:n]
    if auth == "POLY1305":
        return poly1305_aes(key, msg)[:n]
    raise Skip(auth)


NAMED_CRCS = ("CRC5", "CRC7", "CRC8", "CRC11", "CRC12", "CRC16", "CRC16_CCITT", "CRC24", "CRC32_IETF", "CRC32_IEEE")


def reflected(value, bits):
    return int(format(value, "0%db" % bits)[::-1], 2)


def crc_model(poly, width, zeroinit, swapin, swapout, compout, msg):
    """The CRC bit by bit: each input bit, most significant first (after an
    input reflection), against the register's top bit; a reflected result least
    significant byte first, another most significant first; the complement
    covers whole bytes."""
    mask = (1 << width) - 1
    reg = 0 if zeroinit else mask
    for byte in msg:
        if swapin:
            byte = reflected(byte, 8)
        for bit in range(7, -1, -1):
            top = ((reg >> (width - 1)) ^ (byte >> bit)) & 1
            reg = (reg << 1) & mask
            if top:
                reg ^= poly & mask
    n = (width + 7) // 8
    out = reflected(reg, width).to_bytes(n, "little") if swapout else reg.to_bytes(n, "big")
    return bytes(~b & 0xFF for b in out) if compout else out


def crc_of_record(record, msg):
    width, poly = int(record["akeylen"]), int(record["polynomial"])
    flags = [record[f] == "true" for f in ("zeroinit", "swapin", "swapout", "compout")]
    if not 1 <= width <= 32:
        raise AssertionError("CRC width (akeylen) %d" % width)
    want = crc_model(poly, width, *flags, msg)
    zeroinit, swapin, swapout, compout = flags
    if width in (8, 16, 24, 32) and swapin == swapout:
        mask = (1 << width) - 1
        xorout = mask if compout else 0
        # crcmod takes the initial register already combined with the final XOR.
        fun = crcmod.mkCrcFun((1 << width) | poly, initCrc=(0 if zeroinit else mask) ^ xorout, rev=swapin,
                              xorOut=xorout)
        other = fun(msg).to_bytes(width // 8, "little" if swapout else "big")
        if other != want:
            raise AssertionError("crcmod %s, model %s" % (other.hex(), want.hex()))
    if record["auth"] == "CRC32_IEEE" and (poly, width, flags) == (0x04C11DB7, 32, [False, True, True, True]):
        if zlib.crc32(msg).to_bytes(4, "little") != want:
            raise AssertionError("zlib's CRC-32 disagrees with the model")
    return want


def model_reproduces_catalogue():
    """The model against every check value of the CRC catalogue."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vectors", "crc-catalogue.txt")
    bad, block = [], {}
    for line in list(open(path, encoding="ascii")) + [""]:
        line = line.strip()
        if line.startswith("#"):
            continue
        if line:
            key, _, value = line.partition("=")
            block[key.strip()] = value.strip()
            continue
        if block:
            n = lambda k: int(block[k], 0)
            width, mask = n("width"), (1 << n("width")) - 1
            if n("refin") == n("refout") and n("init") in (0, mask) and n("xorout") in (0, mask):
                got = crc_model(n("poly"), width, n("init") == 0, n("refin") == 1, n("refout") == 1, False,
                                b"123456789")
                value = int.from_bytes(got, "little" if n("refout") else "big") ^ n("xorout")
                if value != n("check"):
                    bad.append(block["name"])
            block = {}
    return bad


def poly1305_aes(key, msg):
    """Poly1305-AES as Bernstein defines it, the 32-byte key being the AES key
    k and then r, with the nonce of 16 zero bytes the engine uses."""
    r = int.from_bytes(key[16:32], "little") & 0x0FFFFFFC0FFFFFFC0FFFFFFC0FFFFFFF
    s = int.from_bytes(ecb("AES", key[:16], bytes(16)), "little")
    p, acc = (1 << 130) - 5, 0
    for i in range(0, len(msg), 16):
        acc = (acc + int.from_bytes(msg[i:i + 16] + b"\x01", "little")) * r % p
    return ((acc + s) % (1 << 128)).to_bytes(16, "little")


def open_blob(record, blob):
    bkek = bytes.fromhex(record["bkek"])[:int(record["bkeklen"])]
    k = int(record["blobkeylen"])
    plain = ecb("AES", bkek, blob, encrypt=False)
    nonce, n = plain[-8:], plain[-9]
    key, sealed = plain[:k], plain[k:-8 - n]
    if key != bytes.fromhex(record["blobkey"])[:k]:
        raise AssertionError("the blob does not carry the record's blob key")
    return AESCCM(key, tag_length=16).decrypt(nonce, sealed, None)


SENDING = {"ENCAP", "ENC", "UPLINK"}


def stream_packets(stream):
    """(input, expected output, output length, expected status) of every packet of a stream."""
    packets, current = [], None
    for element in stream:
        if element.tag == "input":
            current = [data_of(element), None, 0, 0]
        elif element.tag == "output":
            current[2] = int(element.get("len"))
        elif element.tag == "expect":
            current[1] = data_of(element)
            current[3] = int(element.get("status"))
            packets.append(tuple(current))
    return packets


def check_packet(kind, record, direction, index, given, expected, outlen, status):
    if status != 0:
        raise AssertionError("status 0x%08x" % status)
    if kind == "INTEGRITY":
        n = int(record["icvlen"])
        msg = given if direction in ("ENC", "UPLINK") else given[:len(given) - n]
        if direction not in ("ENC", "UPLINK") and given[len(msg):] != expected:
            raise AssertionError("receiving input does not end in its ICV")
        want = icv(record, msg)
        if want != expected:
            raise AssertionError("ICV %s, recomputed %s" % (expected.hex(), want.hex()))
    elif kind == "CONFIDENT":
        aadlen = int(record["aadlen"])
        iv = bytearray(bytes.fromhex(record.get("iv", "")))
        if iv:
            iv[-1] = (iv[-1] + index) & 0xFF
        if direction in SENDING:
            aad, body, sealed = given[:aadlen], given[aadlen:], expected
        else:  # a receiving packet carries its AAD in front of the ciphertext
            aad, sealed, body = given[:aadlen], given[aadlen:], expected
        want = encrypt(record, bytes(iv), aad, body)
        if want != sealed:
            raise AssertionError("ciphertext %s, recomputed %s" % (sealed.hex()[:48], want.hex()[:48]))
    elif kind == "BLOB":
        if direction == "ENCAP":
            if expected != given:
                raise AssertionError("a post-processed blob stream expects its payload back")
            k = int(record["blobkeylen"])
            if outlen != k + len(given) + 16 + (16 - (k + len(given) + 24) % 16) + 8:
                raise AssertionError("blob length %d" % outlen)
        elif open_blob(record, given) != expected:
            raise AssertionError("the blob does not open to the expected data")


K16 = "000102030405060708090A0B0C0D0E0F"
K32 = K16 + "101112131415161718191A1B1C1D1E1F"

# Given keys and IVs the algorithm does not take, or of another count than
# their given length: refused, naming them, rather than patched from the draw.
REFUSED = [
    ("CONFIDENT", "ENC", 'name="confidentsa" cipher="AES_CBC" ckeylen="16" cipherkey="%s"' % K32,
     "the attribute cipherkey of 32 bytes is refused"),
    ("CONFIDENT", "DEC", 'name="confidentsa" cipher="AES_GCM" cipherkey="0001020304"',
     "the attribute cipherkey of 5 bytes is refused"),
    ("CONFIDENT", "ENC", 'name="confidentsa" cipher="AES_CBC" iv="0001020304050607"',
     "the attribute iv of 8 bytes is refused"),
    ("CONFIDENT", "DEC", 'name="confidentsa" cipher="AES_CCM" iv="%s"' % K16, "the attribute iv of 16 bytes is refused"),
    ("INTEGRITY", "ENC", 'name="integritysa" auth="HMAC_SHA2_256" akeylen="16" authkey="%s"' % K32,
     "the attribute authkey of 32 bytes is refused"),
    ("INTEGRITY", "DEC", 'name="integritysa" auth="AES_CMAC" authkey="0001020304"',
     "the attribute authkey of 5 bytes is refused"),
    ("INTEGRITY", "ENC", 'name="integritysa" auth="SHA256" iv="0001020304"', "the attribute iv of 5 bytes is refused"),
]


def main():
    program, sources = sys.argv[1], sys.argv[2:]
    checked, skipped, algorithms_seen, crcs_seen = 0, {}, set(), set()
    failures = ["the CRC model misses the catalogue's %s" % name for name in model_reproduces_catalogue()]
    failures += refusals(program, REFUSED)
    with tempfile.TemporaryDirectory() as work:
        for source, seed in [(source, seed) for source in sources for seed in (3113, 5, 11)]:
            try:
                root = generated(program, source, work, seed)
            except Exception as error:
                failures.append(str(error))
                continue
            for stream in root.findall("stream"):
                protocol = stream.find("protocol")
                kind, direction = protocol.get("prot"), protocol.get("dir")
                record = protocol.find("security").attrib
                name = record.get("auth") or record.get("cipher") or "BLOB"
                for wrong in lengths_agree(record):
                    failures.append("seed %d, %s %s: %s" % (seed, stream.get("name"), name, wrong))
                for index, (given, expected, outlen, status) in enumerate(stream_packets(stream)):
                    try:
                        check_packet(kind, record, direction, index, given, expected, outlen, status)
                        checked += 1
                        algorithms_seen.add(name)
                        if name in NAMED_CRCS:
                            crcs_seen.add((name, direction))
                    except Skip:
                        skipped[name] = skipped.get(name, 0) + 1
                    except Exception as error:
                        failures.append("seed %d, %s %s %s packet %d: %s" % (seed, stream.get("name"), name,
                                                                           direction, index, error))
    for name in NAMED_CRCS:
        for direction in ("ENC", "DEC"):
            if (name, direction) not in crcs_seen:
                failures.append("no %s %s packet recomputed" % (name, direction))
    for line in failures:
        print("FAIL:", line)
    print("%d packets recomputed over %d algorithms; skipped: %s" %
          (checked, len(algorithms_seen), ", ".join("%s %d" % kv for kv in sorted(skipped.items())) or "none"))
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
