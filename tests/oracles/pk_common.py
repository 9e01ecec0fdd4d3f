"""What the RSA and DSA oracles share: running pk_oracle over a batch of
commands (one answer line each), hex with "-" for empty, openssl's check of a
DER key, one flipped bit."""
import shutil
import subprocess

from oracle_common import fail


def run_tool(tool, kind, commands, timeout=600):
    out = subprocess.run([tool, kind], input="".join(c + "\n" for c in commands), capture_output=True,
                         text=True, timeout=timeout)
    answers = out.stdout.split("\n")[:-1]
    if out.returncode != 0 or len(answers) != len(commands):
        print(out.stderr)
        fail(kind, f"exit status {out.returncode}, {len(answers)} answers for {len(commands)} commands")
        return [""] * len(commands)
    return answers


def h(data):
    return data.hex() or "-"


def unhex(text):
    return b"" if text == "-" else bytes.fromhex(text)


def flip(data, rng):
    i = rng.randrange(len(data))
    return data[:i] + bytes([data[i] ^ (1 << rng.randrange(8))]) + data[i + 1:]


def openssl_accepts(der, private, name):
    """openssl pkey reads (and for a private key checks) the DER key."""
    openssl = shutil.which("openssl")
    if not openssl:
        return
    command = [openssl, "pkey", "-inform", "DER", "-noout"] + (["-check"] if private else ["-pubin"])
    out = subprocess.run(command, input=der, capture_output=True, timeout=300)
    if out.returncode != 0:
        fail(name, "openssl refuses the key: " + out.stderr.decode(errors="replace").strip())


def engine_keys(tool, kind, load_private, load_public):
    """The engine's key pairs of 1024 and 2048 bits, read back by cryptography
    and checked by openssl; each pair's texts must match."""
    keys = []
    for n, line in enumerate(run_tool(tool, kind, ["gen 1024", "gen 2048"])):
        if not line:
            continue
        prv_der, pub_der = (bytes.fromhex(t) for t in line.split())
        openssl_accepts(prv_der, True, f"engine key {n}")
        openssl_accepts(pub_der, False, f"engine public key {n}")
        prv = load_private(prv_der, None)
        if prv.public_key().public_numbers() != load_public(pub_der).public_numbers():
            fail(f"engine key {n}", "private and public texts do not match")
        keys.append(prv)
    return keys
