"""What the packet oracles share: the failure list, running the helper program
that writes the packets (or answers requests), a CCM model over any block cipher, scapy's checksum recomputed from scratch, tshark over a
raw-IP capture, and the closing summary."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

failures = []


def fail(name, what):
    failures.append(f"{name}: {what}")


def helper_rows(program, requests):
    """Runs a request-per-line helper; its answers "<status hex> <bytes hex or ->" as (status, bytes)."""
    out = subprocess.run([program], input="\n".join(requests) + "\n", capture_output=True, text=True,
                         timeout=300)
    if out.returncode != 0:
        fail("helper", "exit status %d: %s" % (out.returncode, out.stderr))
        return []
    rows = []
    for line in out.stdout.splitlines():
        status, data = line.split()
        rows.append((int(status, 16), b"" if data == "-" else bytes.fromhex(data)))
    return rows


def ecb_encryptor(algorithm, key):
    """One 16-octet block through python3-cryptography's ECB encryptor of algorithm(key)."""
    from cryptography.hazmat.primitives.ciphers import Cipher, modes
    enc = Cipher(algorithm(key), modes.ECB()).encryptor()
    return lambda block: enc.update(block)


def ccm_model(block, nonce, data, aad, tag_len, decrypt=False):
    """CCM (RFC 3610) over a 16-octet block cipher: (output, tag of tag_len octets)."""
    q = 15 - len(nonce)
    b0 = bytes([(0x40 if aad else 0) | ((tag_len - 2) // 2) << 3 | (q - 1)]) + nonce + len(data).to_bytes(q, "big")
    x = block(b0)
    if aad:
        a = len(aad).to_bytes(2, "big") + aad
        a += bytes(-len(a) % 16)
        for i in range(0, len(a), 16):
            x = block(bytes(u ^ v for u, v in zip(x, a[i:i + 16])))

    def counter(i):
        return block(bytes([q - 1]) + nonce + i.to_bytes(q, "big"))

    out = bytearray()
    for i in range(0, len(data), 16):
        out += bytes(u ^ v for u, v in zip(data[i:i + 16], counter(i // 16 + 1)))
    plain = bytes(out) if decrypt else data
    padded = plain + bytes(-len(plain) % 16)
    for i in range(0, len(padded), 16):
        x = block(bytes(u ^ v for u, v in zip(x, padded[i:i + 16])))
    return bytes(out), bytes(u ^ v for u, v in zip(x, counter(0)))[:tag_len]


def helper_output(usage):
    """The standard output of the helper program named by the only argument; a
    helper that fails is a failure, its error output shown."""
    if len(sys.argv) != 2:
        print(f"usage: {usage}")
        sys.exit(2)
    run = subprocess.run([sys.argv[1]], capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        print(run.stderr)
        fail("helper", f"exit status {run.returncode}")
    return run.stdout


def helper_lines(program, requests, timeout=300):
    """The helper program's answer lines to one request a line, each split at
    blanks; a helper that fails is a failure and gives no lines."""
    out = subprocess.run([program], input="\n".join(requests) + "\n", capture_output=True, text=True,
                         timeout=timeout)
    if out.returncode != 0:
        fail("helper", "exit status %d: %s" % (out.returncode, out.stderr))
        return []
    return [line.split() for line in out.stdout.splitlines()]


def recomputed(pkt, layer, dissect):
    """The checksum scapy computes for `layer` of `pkt` from scratch, the packet
    read back by `dissect`."""
    copy = pkt.copy()
    copy[layer].chksum = None
    return dissect(bytes(copy))[layer].chksum


def tshark_rows(packets, options, fields):
    """tshark's `fields` (with `options` set) for raw IP `packets`, one list of
    len(fields) texts a frame; None, with a failure, when tshark is not
    installed or fails."""
    tshark = shutil.which("tshark")
    if not tshark:
        fail("tshark", "not installed (scripts/install-deps.sh installs it): the packets were checked by scapy only")
        return None
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "packets.pcap")
        with open(path, "wb") as f:
            f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 1 << 20, 101))  # raw IP
            for b in packets:
                f.write(struct.pack("<IIII", 0, 0, len(b), len(b)))
                f.write(b)
        command = [tshark, "-n", "-r", path]
        for o in options:
            command += ["-o", o]
        command += ["-T", "fields", "-E", "separator=|"]
        for e in fields:
            command += ["-e", e]
        out = subprocess.run(command, capture_output=True, text=True, timeout=240)
    if out.returncode != 0:
        fail("tshark", f"exit {out.returncode}: {out.stderr.strip()}")
        return None
    rows = [line.split("|") for line in out.stdout.splitlines() if line]
    if len(rows) != len(packets):
        fail("tshark", f"{len(rows)} frames read, {len(packets)} written")
    return [(row + [""] * len(fields))[:len(fields)] for row in rows]


def summary(count, noun):
    """Prints the failures and the count; the exit status."""
    for f in failures:
        print("FAIL", f)
    print(f"{count} {noun}, {len(failures)} failures")
    return 1 if failures else 0
