/*
 * WOTS+ one-time signatures for the XMSS code, with n of 32 or 64 bytes, len of 67 or 131 chains,
 * and chain length w, 16 by default. Secret keys are random bytes from the qrand source. Each
 * chain step derives a key and a bitmask from SEED and the address, masks the value and hashes it
 * with the key. genpk runs every chain to w - 1, sign runs chain i up to the message's digit i,
 * and pkFromSig finishes each chain from that digit to w - 1, so a valid signature yields the same
 * public key. The caller's address gets CHAINHEIGHT set to the chain index before each chain.
 */
#include "qwots.h"

#include <algorithm>
#include <cmath>

#include "qxmss_hash.h"

namespace Quorvex {

namespace {

xmss_hash::kind hash_of(ots_algorithm_t a) {
    if (a == WOTSP_SHA2_256) return xmss_hash::kind::SHA256;
    if (a == WOTSP_SHA2_512) return xmss_hash::kind::SHA512;
    return xmss_hash::kind::SHAKE256;
}

// Gives floor(log2 w) for w of at least 1: w = 16 stops with l = 4, since 2 << 4 = 32 exceeds 16.
uint32_t log2_of(uint32_t w) {
    uint32_t l = 0;
    while ((2u << l) <= w) ++l;
    return l;
}

}  // namespace

qwots::qwots(std::shared_ptr<qrand>& r) : qwots(r, WOTSP_SHA2_256, 16) {}

qwots::qwots(std::shared_ptr<qrand>& r, ots_algorithm_t a, uint32_t w_)
    : rand(r),
      algorithm(a),
      n(a == WOTSP_SHA2_256 || a == WOTSP_SHAKE_256 ? 32 : 64),
      len(n == 32 ? 67 : 131),
      w(w_),
      lgw(log2_of(w_)),
      hash(std::make_shared<xmss_hash::hasher>(hash_of(a))) {}

qarray<uint8_t> qwots::base_w(qarray<uint8_t>& x, uint32_t out_len) {
    qarray<uint8_t> out(out_len, BIG);
    uint32_t in = 0, bits = 0, total = 0;
    for (uint32_t i = 0; i < out_len; ++i) {
        if (bits == 0) {
            // Bytes past the end of x read as zero. With w = 16 each byte gives two digits, high
            // nibble first: 0xA7 gives 10 and 7.
            total = in < x.get_size() ? x[in] : 0;
            ++in;
            bits = 8;
        }
        bits -= lgw;
        out[i] = static_cast<uint8_t>((total >> bits) & (w - 1));
    }
    return out;
}

qarray<uint8_t> qwots::gensk() { return rand->getbyte(len * n); }

void qwots::step(qxmssaddr& adrs, uint32_t at, qarray<uint8_t>& tmp, const qarray<uint8_t>& seed) {
    xmss_hash::hasher& h = *hash;
    uint8_t a[32], key[64], bm[64];
    adrs.set_field<uint32_t>(HASHORIDX, at);
    adrs.set_field<uint32_t>(KEYNMASK, 0);
    adrs.to_bytes(a);
    // KEYNMASK 0 gives the key and 1 the bitmask, each hashed from SEED followed by the 32-byte
    // address.
    h({{seed.begin(), seed.get_size()}, {a, 32}}, key, n);
    adrs.set_field<uint32_t>(KEYNMASK, 1);
    adrs.to_bytes(a);
    h({{seed.begin(), seed.get_size()}, {a, 32}}, bm, n);
    // When the value and SEED are n bytes long, the key's first 32 bytes and the masked value are
    // hashed directly into tmp.
    if (tmp.get_size() == n && seed.get_size() == n && n >= 32) {
        for (uint32_t k = 0; k < n; ++k) tmp[k] ^= bm[k];
        // the block seed || ADRS with KEY over its start and the value from byte 32 on
        h({{key, 32}, {tmp.begin(), n}}, tmp.begin(), n);
        return;
    }
    tmp ^= qarray<uint8_t>(bm, n);  // a value of another length is reported and kept
    qarray<uint8_t> block(seed);
    block.append(qarray<uint8_t>(a, 32));
    const uint32_t size = block.get_size();
    block.update(0, qarray<uint8_t>(key, n));
    block.update(32, tmp);
    block.resize(size);
    tmp = qarray<uint8_t>(n, BIG);
    h({{block.begin(), block.get_size()}}, tmp.begin(), n);
}

qarray<uint8_t> qwots::chain(uint32_t i, uint32_t s, qxmssaddr& adrs, qarray<uint8_t>& x,
                             qarray<uint8_t>& seed) {
    if (s == 0) return x;
    // A chain that would pass w - 1 gives an empty array.
    if (uint64_t{i} + s > w - 1) return qarray<uint8_t>(0, BIG);
    qarray<uint8_t> tmp(x, BIG);
    for (uint32_t k = i; k < i + s; ++k) step(adrs, k, tmp, seed);
    return tmp;
}

qarray<uint8_t> qwots::genpk(qxmssaddr& adrs, qarray<uint8_t>& sk, qarray<uint8_t>& seed) {
    qarray<uint8_t> pk(0, BIG);
    for (uint32_t i = 0; i < len; ++i) {
        adrs.set_field<uint32_t>(CHAINHEIGHT, i);
        qarray<uint8_t> x = sk.extract(i * n, n);
        pk.append(chain(0, w - 1, adrs, x, seed));
    }
    return pk;
}

qarray<uint8_t> qwots::digits(qarray<uint8_t>& m) {
    // With n = 32 and w = 16, len1 = 64 digits and len2 = floor(log2(960) / 4) + 1 = 3, for 67 in
    // all; n = 64 gives 128 + 3 = 131.
    const uint32_t len1 = (8 * n + lgw - 1) / lgw;
    const uint32_t len2 = static_cast<uint32_t>(std::floor(std::log2(double(len1) * (w - 1)) / lgw)) + 1;
    qarray<uint8_t> msg = base_w(m, len1);
    uint32_t csum = 0;
    for (uint32_t i = 0; i < len1; ++i) csum += w - 1 - msg[i];
    // The checksum is at most 64 × 15 = 960 for n = 32. It is shifted so its len2 digits fill the
    // top bits of the bytes read back: 12 bits sit in 2 bytes after a 4-bit shift.
    csum <<= 8 - ((len2 * lgw) % 8);
    const uint32_t bytes = (len2 * lgw + 7) / 8;
    qarray<uint8_t> c(bytes, BIG);
    for (uint32_t i = 0; i < bytes; ++i) c[i] = static_cast<uint8_t>(csum >> (8 * (bytes - 1 - i)));
    msg.append(base_w(c, len2));
    return msg;
}

qarray<uint8_t> qwots::sign(qxmssaddr& adrs, qarray<uint8_t>& m, qarray<uint8_t>& sk, qarray<uint8_t>& seed) {
    const qarray<uint8_t> msg = digits(m);
    qarray<uint8_t> sig(0, BIG);
    for (uint32_t i = 0; i < msg.get_size(); ++i) {
        adrs.set_field<uint32_t>(CHAINHEIGHT, i);
        qarray<uint8_t> x = sk.extract(i * n, n);
        sig.append(chain(0, msg[i], adrs, x, seed));
    }
    return sig;
}

qarray<uint8_t> qwots::pkFromSig(qxmssaddr& adrs, qarray<uint8_t>& m, qarray<uint8_t>& sig,
                                 qarray<uint8_t>& seed) {
    const qarray<uint8_t> msg = digits(m);
    qarray<uint8_t> pk(0, BIG);
    for (uint32_t i = 0; i < msg.get_size(); ++i) {
        adrs.set_field<uint32_t>(CHAINHEIGHT, i);
        qarray<uint8_t> x = sig.extract(i * n, n);
        pk.append(chain(msg[i], w - 1 - msg[i], adrs, x, seed));
    }
    return pk;
}

}  // namespace Quorvex
