"""What the SRTP oracles share: the engine helper driven line by line, and the
RTP header the engine writes (its fixed timestamp AABBCCFF)."""
import subprocess
import sys

from oracle_common import fail

TIMESTAMP = bytes.fromhex("AABBCCFF")


def hexarg(b):
    return b.hex().upper() if b else "-"


class Engine:
    """qsrtp through srtp_oracle, the program named by the only argument."""

    def __init__(self):
        if len(sys.argv) != 2:
            print("usage: check.py <srtp_oracle>")
            sys.exit(2)
        self.proc = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def run(self, op, profile, seq, roc, ssrc, key, authkey, salt, mki, ext, csrc, data, pad=None, last=None):
        """pad: the record pads to that block size; last: decap under the
        record's last number verified (under roc) rather than the one before."""
        fields = [op, profile, str(seq), str(roc), str(ssrc), hexarg(key), hexarg(authkey), hexarg(salt),
                  hexarg(mki), hexarg(ext), hexarg(csrc), hexarg(data)]
        if pad is not None:
            fields.append(f"pad={pad}")
        if last is not None:
            fields.append(f"last={last}")
        line = " ".join(fields)
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().strip()
        if answer == "" and self.proc.poll() is not None:
            fail("helper", f"exit status {self.proc.returncode} on {line}")
            sys.exit(1)
        if answer.startswith("status "):
            return int(answer[7:], 16)
        return bytes.fromhex(answer)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


def rtp_header(seq, ssrc, csrc=b"", ext=b"", pt=96, padded=False):
    first = 0x80 | (0x20 if padded else 0) | (0x10 if ext else 0) | (len(csrc) // 4)
    return bytes([first, pt]) + seq.to_bytes(2, "big") + TIMESTAMP + ssrc.to_bytes(4, "big") + csrc + ext


def error_of(status):
    return (status >> 16) & 0xFF
