#!/usr/bin/python3
"""ECDSA both ways against python3-cryptography (OpenSSL) on the 16 named curves
of the engines. Through ecdsa_oracle (argument 1), which drives qecdsafp and
qecdsaf2m: signatures the engines make (r || s) verify under cryptography as
DER with the public key read from the tool's X.509 text, and a flipped bit is
refused; the tool's PKCS #8 text loads in cryptography and derives that public
key; `openssl ec -check` accepts the tool's private key; cryptography's
signatures verify in the engines and a flipped bit gives the engine's
verification failure; keys made by cryptography load into the records through
their DER and the public key the record derives equals cryptography's.
cryptography lacks brainpoolP224r1: there `openssl` signs, verifies and
derives on PEM keys instead."""
import os
import random
import subprocess
import sys
import tempfile

from oracle_common import fail, summary

try:
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives import serialization as ser
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature, encode_dss_signature
except ImportError:
    print("python3-cryptography not installed")
    sys.exit(77)

# name, cryptography curve (None: through the openssl command), hash, status byte of the engine
CURVES = [
    ("brainpoolP224r1", None, "sha256", 0x17),
    ("brainpoolP256r1", ec.BrainpoolP256R1, "sha256", 0x17),
    ("brainpoolP384r1", ec.BrainpoolP384R1, "sha384", 0x17),
    ("brainpoolP512r1", ec.BrainpoolP512R1, "sha512", 0x17),
    ("secp224r1", ec.SECP224R1, "sha256", 0x17),
    ("secp256r1", ec.SECP256R1, "sha256", 0x17),
    ("secp384r1", ec.SECP384R1, "sha384", 0x17),
    ("secp521r1", ec.SECP521R1, "sha512", 0x17),
    ("sect233k1", ec.SECT233K1, "sha256", 0x18),
    ("sect283k1", ec.SECT283K1, "sha256", 0x18),
    ("sect409k1", ec.SECT409K1, "sha384", 0x18),
    ("sect571k1", ec.SECT571K1, "sha512", 0x18),
    ("sect233r1", ec.SECT233R1, "sha256", 0x18),
    ("sect283r1", ec.SECT283R1, "sha256", 0x18),
    ("sect409r1", ec.SECT409R1, "sha384", 0x18),
    ("sect571r1", ec.SECT571R1, "sha512", 0x18),
]
HASHES = {"sha256": hashes.SHA256, "sha384": hashes.SHA384, "sha512": hashes.SHA512}
COUNT = 2  # messages each way per curve


class Tool:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def close(self):
        self.proc.stdin.close()
        return self.proc.wait(timeout=60)


def flip(data, rng):
    i = rng.randrange(len(data))
    return data[:i] + bytes([data[i] ^ (1 << rng.randrange(8))]) + data[i + 1:]


def openssl(args, data=None):
    return subprocess.run(["openssl"] + args, input=data, capture_output=True, timeout=60)


def order_bytes(name, tmp):
    """Byte length of the curve's subgroup order (from `openssl ecparam -text`)."""
    out = openssl(["ecparam", "-name", name, "-param_enc", "explicit", "-text", "-noout"]).stdout.decode()
    hexdigits = "".join(out.split("Order:")[1].split("Cofactor")[0].split()).replace(":", "")
    return (int(hexdigits, 16).bit_length() + 7) // 8


def to_der_sig(raw):
    n = len(raw) // 2
    return encode_dss_signature(int.from_bytes(raw[:n], "big"), int.from_bytes(raw[n:], "big"))


def to_raw_sig(der, n):
    r, s = decode_dss_signature(der)
    return r.to_bytes(n, "big") + s.to_bytes(n, "big")


class PythonSide:
    """cryptography on the curves it supports."""

    def __init__(self, curve, hash_name):
        self.curve, self.hash = curve, HASHES[hash_name]

    def load_pub(self, der):
        return ser.load_der_public_key(der)

    def verifies(self, pub, msg, raw):
        try:
            pub.verify(to_der_sig(raw), msg, ec.ECDSA(self.hash()))
            return True
        except InvalidSignature:
            return False

    def public_of_private(self, der):
        prv = ser.load_der_private_key(der, None)
        return prv.public_key().public_numbers()

    def public_numbers(self, der):
        return ser.load_der_public_key(der).public_numbers()

    def new_key(self):
        prv = ec.generate_private_key(self.curve())
        return prv, prv.private_bytes(ser.Encoding.DER, ser.PrivateFormat.PKCS8, ser.NoEncryption()), \
            prv.public_key().public_bytes(ser.Encoding.DER, ser.PublicFormat.SubjectPublicKeyInfo)

    def sign(self, prv, msg):
        return prv.sign(msg, ec.ECDSA(self.hash()))


class OpensslSide:
    """The openssl command on PEM keys, for the curve cryptography lacks."""

    def __init__(self, name, hash_name, tmp):
        self.name, self.hash, self.tmp = name, hash_name, tmp

    def _file(self, label, data):
        path = os.path.join(self.tmp, label)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def load_pub(self, der):
        return self._file("pub.pem", openssl(["pkey", "-pubin", "-inform", "DER", "-outform", "PEM"], der).stdout)

    def verifies(self, pub, msg, raw):
        sig = self._file("sig.der", to_der_sig(raw))
        msgf = self._file("msg.bin", msg)
        return openssl(["dgst", "-" + self.hash, "-verify", pub, "-signature", sig, msgf]).returncode == 0

    def public_of_private(self, der):
        return openssl(["pkey", "-inform", "DER", "-pubout", "-outform", "DER"], der).stdout

    def public_numbers(self, der):
        return openssl(["pkey", "-pubin", "-inform", "DER", "-outform", "DER"], der).stdout

    def new_key(self):
        pem = openssl(["genpkey", "-algorithm", "EC", "-pkeyopt", f"ec_paramgen_curve:{self.name}",
                       "-pkeyopt", "ec_param_enc:named_curve"]).stdout
        prv = self._file("prv.pem", pem)
        der = openssl(["pkcs8", "-topk8", "-nocrypt", "-in", prv, "-outform", "DER"]).stdout
        pub = openssl(["pkey", "-in", prv, "-pubout", "-outform", "DER"]).stdout
        return prv, der, pub

    def sign(self, prv, msg):
        return openssl(["dgst", "-" + self.hash, "-sign", prv, self._file("msg.bin", msg)]).stdout


def main():
    if len(sys.argv) != 2:
        print("usage: ecdsa_check.py ECDSA_TOOL")
        return 2
    tool = Tool(sys.argv[1])
    rng = random.Random(6979)
    checked = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, curve, hash_name, proto in CURVES:
            side = PythonSide(curve, hash_name) if curve else OpensslSide(name, hash_name, tmp)
            n = order_bytes(name, tmp)
            failure = f"{proto:02x}310195"

            # Engine keys and signatures under cryptography / openssl.
            prv_hex, pub_hex = tool.ask(f"gen {name}").split()
            prv_der, pub_der = bytes.fromhex(prv_hex), bytes.fromhex(pub_hex)
            pub = side.load_pub(pub_der)
            if side.public_of_private(prv_der) != side.public_numbers(pub_der):
                fail(name, "the engine's private key does not derive its public key")
            check = openssl(["ec", "-inform", "DER", "-check", "-noout"], prv_der)
            if check.returncode != 0 or b"EC Key valid" not in check.stderr + check.stdout:
                fail(name, f"openssl ec -check refuses the record's key: {check.stderr.decode().strip()}")
            for i in range(COUNT):
                msg = os.urandom(rng.randrange(1, 200))
                raw = bytes.fromhex(tool.ask(f"sign {msg.hex()}"))
                checked += 1
                if len(raw) != 2 * n:
                    fail(name, f"signature of {len(raw)} bytes, expected {2 * n}")
                if not side.verifies(pub, msg, raw):
                    fail(name, f"engine signature {i} refused")
                if side.verifies(pub, flip(msg, rng), raw) or side.verifies(pub, msg, flip(raw, rng)):
                    fail(name, f"engine signature {i} accepted with a flipped bit")

            # Their keys load into our records; their signatures verify in the engine.
            prv, prv_der, pub_der = side.new_key()
            derived = bytes.fromhex(tool.ask(f"key {name} {prv_der.hex()}"))
            if side.public_numbers(derived) != side.public_numbers(pub_der):
                fail(name, "the public key derived in the record differs from cryptography's")
            if tool.ask(f"pub {name} {pub_der.hex()}") != "ok":
                fail(name, "public key not taken")
            for i in range(COUNT):
                msg = os.urandom(rng.randrange(0, 200))
                raw = to_raw_sig(side.sign(prv, msg), n)
                checked += 1
                status = tool.ask(f"verify {msg.hex() or '-'} {raw.hex()}")
                if status != "0":
                    fail(name, f"their signature {i}: status {status}")
                status = tool.ask(f"verify {msg.hex() or '-'} {flip(raw, rng).hex()}")
                if status != failure:
                    fail(name, f"their signature {i} with a flipped bit: status {status}, expected {failure}")
    if tool.close() != 0:
        fail("ecdsa_oracle", "exit status not 0")
    return summary(checked, "signatures")


if __name__ == "__main__":
    sys.exit(main())
