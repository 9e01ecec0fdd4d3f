"""What a device of an SSL 3.0, TLS 1.0-1.2 or DTLS suite computes, from the
suite's name alone, and the opening of one record of such a stream with
python3-cryptography under only the values its written record carries.

The sizes come from the suite's name: the bulk cipher's key (AES_128 16,
CAMELLIA_256 32, 3DES 24, DES 8, RC4 and SEED 16, ChaCha20 32), its IV (the CBC
block, the 8 explicit bytes of a GCM or CCM nonce, the 12 ChaCha20-Poly1305
mixes), the salt of the nonce (GCM 4, CCM 3) and the tag (16, CCM_8 8) or the
HMAC's digest. The record construction is this system's (see tls_check.py):
the MAC header is the sequence number (DTLS: epoch and 48-bit number) and the
header as sent, CBC padding is p bytes of value p, the length field counts
neither the explicit IV, CCM_8 carries the first 8 bytes of the 16-byte tag,
and RC4 starts its key stream afresh with every record.

A record whose lengths are not the suite's is no record of the suite: opening
it fails, whatever its bytes."""
import hashlib
import hmac
import warnings
from dataclasses import dataclass
from typing import Optional

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    from cryptography.hazmat.primitives.ciphers.aead import AESCCM, AESGCM, ChaCha20Poly1305


class Refused(Exception):
    pass


def need(condition, message):
    if not condition:
        raise Refused(message)


HASHES = [("MD5", hashlib.md5), ("SHA224", hashlib.sha224), ("SHA256", hashlib.sha256),
          ("SHA384", hashlib.sha384), ("SHA512", hashlib.sha512), ("SHA", hashlib.sha1)]
# (token, family, cipher, key bytes, IV bytes, salt bytes, tag bytes); the first token the name holds
CIPHERS = [
    ("3DES_EDE_CBC", "cbc", "3des", 24, 8, 0, 0), ("DES40_CBC", "cbc", "des", 8, 8, 0, 0),
    ("DES_CBC", "cbc", "des", 8, 8, 0, 0),
    ("AES_128_CBC", "cbc", "aes", 16, 16, 0, 0), ("AES_256_CBC", "cbc", "aes", 32, 16, 0, 0),
    ("CAMELLIA_128_CBC", "cbc", "camellia", 16, 16, 0, 0), ("CAMELLIA_256_CBC", "cbc", "camellia", 32, 16, 0, 0),
    ("SEED_CBC", "cbc", "seed", 16, 16, 0, 0),
    ("ARIA_128_CBC", "cbc", "aria", 16, 16, 0, 0), ("ARIA_256_CBC", "cbc", "aria", 32, 16, 0, 0),
    ("RC4", "rc4", "rc4", 16, 0, 0, 0),
    ("CAMELLIA_128_GCM", "gcm", "camellia", 16, 8, 4, 16), ("CAMELLIA_256_GCM", "gcm", "camellia", 32, 8, 4, 16),
    ("ARIA_128_GCM", "gcm", "aria", 16, 8, 4, 16), ("ARIA_256_GCM", "gcm", "aria", 32, 8, 4, 16),
    ("AES_128_GCM", "gcm", "aes", 16, 8, 4, 16), ("AES_256_GCM", "gcm", "aes", 32, 8, 4, 16),
    ("AES_128_CCM_8", "ccm", "aes", 16, 8, 3, 8), ("AES_256_CCM_8", "ccm", "aes", 32, 8, 3, 8),
    ("AES_128_CCM", "ccm", "aes", 16, 8, 3, 16), ("AES_256_CCM", "ccm", "aes", 32, 8, 3, 16),
    ("CHACHA20_POLY1305", "chacha", "chacha20", 32, 12, 0, 16),
    ("WITH_NULL_", "null", None, 0, 0, 0, 0),
]

# Ciphers python3-cryptography has: the others' records are judged by their lengths alone.
def _quietly(make):
    def made(key):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return make(key)
    return made


CBC_ALGORITHMS = {"aes": algorithms.AES, "camellia": algorithms.Camellia, "seed": _quietly(lambda key: algorithms.SEED(key)),
                  "3des": _quietly(lambda key: algorithms.TripleDES(key)), "des": _quietly(lambda key: algorithms.TripleDES(key * 3))}


@dataclass
class Suite:
    name: str
    family: str
    cipher: Optional[str]
    key: int
    iv: int
    salt: int
    tag: int
    hash: object  # the HMAC's hash, None for AEAD and NULL_NULL

    @property
    def aead(self):
        return self.family in ("gcm", "ccm", "chacha")

    @property
    def digest(self):
        return self.hash().digest_size if self.hash else 0

    @property
    def opened(self):
        """Whether python3-cryptography opens its records (else lengths alone)."""
        return self.cipher != "aria" and not (self.family == "gcm" and self.cipher != "aes")


def suite_of(name):
    family = next(row for row in CIPHERS if row[0] in name)
    _, fam, cipher, key, iv, salt, tag = family
    mac = None
    if fam not in ("gcm", "ccm", "chacha") and "WITH_NULL_NULL" not in name:
        mac = next(h for token, h in HASHES if token in name)
    return Suite(name, fam, cipher, key, iv, salt, tag, mac)


def lengths_of(sec):
    """The record's lengths, each of which must agree with its array."""
    out = {}
    for length, array in (("ckeylen", "cipherkey"), ("akeylen", "authkey"), ("saltlen", "salt"), ("ivlen", "iv")):
        n, data = int(sec[length]), bytes.fromhex(sec.get(array, ""))
        # A random IV is drawn per record: the record carries its length, no IV.
        if not (array == "iv" and sec.get("randiv") == "true"):
            need(len(data) == n, "%s=%d with %s of %d bytes" % (length, n, array, len(data)))
        out[length] = n
    out["icvlen"] = int(sec["icvlen"])
    return out


def record_sizes_are_the_suites(sec, suite):
    """A record of the suite carries the suite's key, IV, salt and tag sizes."""
    n = lengths_of(sec)
    need(n["ckeylen"] == suite.key, "ckeylen %d for %s, whose cipher takes %d" % (n["ckeylen"], suite.name, suite.key))
    need(n["ivlen"] == suite.iv, "ivlen %d for %s, which takes %d" % (n["ivlen"], suite.name, suite.iv))
    need(n["saltlen"] == suite.salt, "saltlen %d for %s, which takes %d" % (n["saltlen"], suite.name, suite.salt))
    if suite.aead:
        need(n["icvlen"] == suite.tag, "icvlen %d for %s, whose tag is %d" % (n["icvlen"], suite.name, suite.tag))
        need(n["akeylen"] == 0, "a MAC key for the AEAD suite %s" % suite.name)
    elif suite.hash:
        need(1 <= n["icvlen"] <= suite.digest,
             "icvlen %d for %s, whose HMAC gives %d" % (n["icvlen"], suite.name, suite.digest))
    else:
        need(n["icvlen"] == 0 and n["akeylen"] == 0, "a MAC for %s" % suite.name)
    return n


def _cbc(suite, key, iv, data, encrypt):
    c = Cipher(CBC_ALGORITHMS[suite.cipher](key), modes.CBC(iv))
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def _rc4(key, data):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        op = Cipher(algorithms.ARC4(key), mode=None).encryptor()
    return op.update(data)


def open_record(sec, record, seq):
    """The payload of one protected record of a TLS stream, opened under the
    record's values by the suite's construction; Refused when the record is
    not one of the suite (sizes, length field, padding, tag or MAC)."""
    suite = suite_of(sec["ciphersuite"])
    n = record_sizes_are_the_suites(sec, suite)
    dtls = sec["ver"] == "DTLS"
    hl = 13 if dtls else 5
    need(len(record) >= hl + suite.iv, "a record shorter than its header and IV")
    h, iv, rest = record[:hl], record[hl:hl + suite.iv], record[hl + suite.iv:]
    need(int.from_bytes(h[-2:], "big") == len(rest), "the length field counts the body")
    if sec.get("randiv") != "true" and suite.iv:
        need(iv == bytes.fromhex(sec["iv"]), "the record's IV travels in the record")
    mh = h[3:11] + h[0:3] + h[11:13] if dtls else seq.to_bytes(8, "big") + h[:5]
    key = bytes.fromhex(sec["cipherkey"]) if suite.key else b""
    salt = bytes.fromhex(sec["salt"]) if suite.salt else b""
    icvlen = n["icvlen"]
    if not suite.opened:
        return None
    if suite.aead:
        ct, tag = rest[:-icvlen], rest[-icvlen:]
        if suite.family == "chacha":
            nonce = bytes(a ^ b for a, b in zip(bytes(4) + mh[:8], iv))
            aead = ChaCha20Poly1305(key)
        else:
            nonce = salt + iv
            aead = AESGCM(key) if suite.family == "gcm" else AESCCM(key, tag_length=16)
        # The key stream does not depend on the plaintext; seal again to compare the tag.
        stream = aead.encrypt(nonce, bytes(len(ct)), mh)[:len(ct)]
        payload = bytes(a ^ b for a, b in zip(ct, stream))
        need(aead.encrypt(nonce, payload, mh)[len(ct):len(ct) + icvlen] == tag, "the AEAD tag")
        return payload
    authkey = bytes.fromhex(sec["authkey"]) if n["akeylen"] else b""
    mac = (lambda data: hmac.new(authkey, data, suite.hash).digest()[:icvlen]) if suite.hash else (lambda data: b"")
    etm = sec.get("encthenmac") == "true" and suite.hash is not None

    def decrypt(body):
        if suite.family == "cbc":
            need(len(body) % len(iv) == 0 and body, "whole blocks")
            plain = _cbc(suite, key, iv, body, False)
            p = plain[-1]
            need(1 <= p <= len(iv) and plain[-p:] == bytes([p]) * p, "p bytes of value p")
            return plain[:-p]
        return _rc4(key, body) if suite.family == "rc4" else body

    if etm:
        body, icv = rest[:len(rest) - icvlen], rest[len(rest) - icvlen:]
        need(hmac.compare_digest(mac(mh + body), icv), "the HMAC over the ciphertext")
        return decrypt(body)
    plain = decrypt(rest)
    payload, icv = plain[:len(plain) - icvlen], plain[len(plain) - icvlen:]
    need(hmac.compare_digest(mac(mh + payload), icv), "the HMAC over the payload")
    return payload
