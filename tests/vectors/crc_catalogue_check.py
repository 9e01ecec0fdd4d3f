#!/usr/bin/python3
"""Recomputes every check value of crc-catalogue.txt with python3-crccheck."""
import os
import sys

from crccheck.crc import Crc


def blocks(path):
    block = {}
    for line in open(path, encoding="ascii"):
        line = line.strip()
        if line.startswith("#"):
            continue
        if not line:
            if block:
                yield block
            block = {}
            continue
        key, _, value = line.partition("=")
        block[key.strip()] = value.strip()
    if block:
        yield block


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "crc-catalogue.txt")
    bad = 0
    for b in blocks(path):
        n = lambda k: int(b[k], 0)
        crc = Crc(n("width"), n("poly"), n("init"), n("refin") == 1, n("refout") == 1, n("xorout"))
        got = crc.calc(b"123456789")
        ok = got == n("check")
        bad += not ok
        print("%-20s %s %#x" % (b["name"], "ok " if ok else "BAD", got))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
