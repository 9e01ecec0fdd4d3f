#!/usr/bin/env python3
"""Independent verifier of this system's XMSS variant, written from its description (not RFC 8391, which
Botan and other libraries implement; the differences are deliberate and listed in the README):
- WOTS+ chain step: KEY = H(SEED || ADRS[keyAndMask=0]), BM = H(SEED || ADRS[keyAndMask=1]),
  value = H(KEY[:32] || (value XOR BM)); no toByte(0, n) / toByte(3, n) prefixes.
- node hash: KEY, BM0, BM1 = H(0x00*32 || SEED || ADRS[keyAndMask=0,1,2]),
  node = H(0x03*32 || KEY || (left XOR BM0) || (right XOR BM1)).
- r = H(0x03*n || SK_PRF || toByte(idx, n)); M' = H(0x02*n || r || root || toByte(idx, n) || M).
Every hash is cut to n bytes. hashlib only.
usage as a program: xmss_verify.py PUBKEY_HEX HEIGHT SIG_HEX MESSAGE_HEX   (exit 0 = valid)"""
import hashlib
import math
import struct
import sys

W, LGW = 16, 4


def params(oid):
    """(n, hash function) of a parameter set number."""
    n = 32 if oid in (1, 2, 3, 16, 17, 18) else 24 if oid in (13, 14, 15, 19, 20, 21) else 64
    if oid in (1, 2, 3):
        return n, lambda data: hashlib.sha256(data).digest()[:n]
    if oid in (4, 5, 6):
        return n, lambda data: hashlib.sha512(data).digest()[:n]
    return n, lambda data: hashlib.shake_256(data).digest(64)[:n]


def adrs(layer=0, tree=0, typ=0, w4=0, w5=0, w6=0, km=0):
    return struct.pack(">IQIIIII", layer, tree, typ, w4, w5, w6, km)


def to_byte(x, k):
    return x.to_bytes(k, "big")


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def lengths(n):
    len1 = math.ceil(8 * n / LGW)
    len2 = math.floor(math.log2(len1 * (W - 1)) / LGW) + 1
    return len1, len2


def base_w(x, out_len):
    out, total, bits, i = [], 0, 0, 0
    for _ in range(out_len):
        if bits == 0:
            total, bits, i = x[i], 8, i + 1
        bits -= LGW
        out.append((total >> bits) & (W - 1))
    return out


def digits(m, n):
    len1, len2 = lengths(n)
    msg = base_w(m, len1)
    csum = sum(W - 1 - d for d in msg) << (8 - (len2 * LGW) % 8)
    return msg + base_w(to_byte(csum, math.ceil(len2 * LGW / 8)), len2)


def chain(H, n, x, start, steps, seed, layer, tree, ots, chain_addr):
    """steps chain steps from position start; the address is of type 0 (OTS)."""
    tmp = x
    for k in range(start, start + steps):
        key = H(seed + adrs(layer, tree, 0, ots, chain_addr, k, 0))
        bm = H(seed + adrs(layer, tree, 0, ots, chain_addr, k, 1))
        tmp = H(key[:32] + xor(tmp, bm))
    return tmp


def node_hash(H, left, right, seed, typ, w4, height, index):
    a = lambda km: adrs(0, 0, typ, w4, height, index, km)
    key, bm0, bm1 = (H(bytes(32) + seed + a(km)) for km in (0, 1, 2))
    return H(b"\x03" * 32 + key + xor(left, bm0) + xor(right, bm1))


def ltree(H, n, values, seed, leaf):
    values, height = list(values), 0
    while len(values) > 1:
        nxt = [node_hash(H, values[2 * i], values[2 * i + 1], seed, 1, leaf, height, i) for i in range(len(values) // 2)]
        if len(values) % 2:
            nxt.append(values[-1])
        values, height = nxt, height + 1
    return values[0]


def prf_r(H, n, sk_prf, idx):
    return H(b"\x03" * n + sk_prf + to_byte(idx, n))


def message_digest(H, n, r, root, idx, msg):
    return H(b"\x02" * n + r + root + to_byte(idx, n) + msg)


def root_from_sig(H, n, h, idx, sig_ots, auth, m, seed):
    ds = digits(m, n)
    pk = [chain(H, n, sig_ots[i * n:(i + 1) * n], d, W - 1 - d, seed, 0, 0, idx, i) for i, d in enumerate(ds)]
    node = ltree(H, n, pk, seed, idx)
    index = idx
    for k in range(h):
        sibling = auth[k * n:(k + 1) * n]
        index //= 2
        if (idx >> k) & 1 == 0:
            node = node_hash(H, node, sibling, seed, 2, 0, k, index)
        else:
            node = node_hash(H, sibling, node, seed, 2, 0, k, index)
    return node


def sig_len(n, h):
    len1, len2 = lengths(n)
    return 4 + n + (len1 + len2) * n + h * n


def verify(pk, h, sig, msg):
    oid = struct.unpack(">I", pk[:4])[0]
    n, H = params(oid)
    if len(pk) != 4 + 2 * n or len(sig) != sig_len(n, h):
        return False
    root, seed = pk[4:4 + n], pk[4 + n:]
    idx = struct.unpack(">I", sig[:4])[0]
    if idx >= 1 << h:
        return False
    r = sig[4:4 + n]
    len1, len2 = lengths(n)
    sig_ots = sig[4 + n:4 + n + (len1 + len2) * n]
    auth = sig[4 + n + (len1 + len2) * n:]
    m = message_digest(H, n, r, root, idx, msg)
    return root_from_sig(H, n, h, idx, sig_ots, auth, m, seed) == root


if __name__ == "__main__":
    pub, height, sig, msg = sys.argv[1:5]
    sys.exit(0 if verify(bytes.fromhex(pub), int(height), bytes.fromhex(sig), bytes.fromhex(msg)) else 1)
