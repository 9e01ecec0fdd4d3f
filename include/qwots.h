// WOTS+ one-time signatures (RFC 8391, section 3) as the XMSS engine uses them,
// with this system's keyed chain hash: KEY = H(SEED || ADRS) with keyAndMask 0,
// BM = H(SEED || ADRS) with keyAndMask 1, next = H(KEY || (value XOR BM)) (for
// n = 64 the first 32 bytes of KEY), no domain prefixes.
//
//   qwots ots(rand, WOTSP_SHA2_256, 16);
//   qarray<uint8_t> sk = ots.gensk();                 // len·n random bytes
//   adrs: type OTS_ADDR, word 4 = the leaf (set by the caller)
//   qarray<uint8_t> pk = ots.genpk(adrs, sk, seed);
//   qarray<uint8_t> sig = ots.sign(adrs, digest, sk, seed);
//   ots.pkFromSig(adrs, digest, sig, seed) == pk
//
// The caller's address gets the chain address (word 5), the hash address
// (word 6) and keyAndMask of the last step.
#pragma once

#include <cstdint>
#include <memory>

#include "qarray.h"
#include "qrand.h"
#include "qxmssaddr.h"

namespace Quorvex {

namespace xmss_hash {
class hasher;
}

enum ots_algorithm_t : uint32_t {
    WOTSP_SHA2_256 = 1,   // n 32, SHA-256
    WOTSP_SHA2_512 = 2,   // n 64, SHA-512
    WOTSP_SHAKE_256 = 3,  // n 32, SHAKE256 (64 bytes of output, cut)
    WOTSP_SHAKE_512 = 4,  // n 64, SHAKE256
};

class qwots {
public:
    explicit qwots(std::shared_ptr<qrand>& rand);
    // n and len from the set: values other than 1 and 3 are n 64, len 131;
    // values other than 1 and 2 hash with SHAKE256.
    qwots(std::shared_ptr<qrand>& rand, ots_algorithm_t algorithm, uint32_t w);

    // out_len base-w digits of x, one per byte (x must hold enough bytes).
    qarray<uint8_t> base_w(qarray<uint8_t>& x, uint32_t out_len);
    // len·n bytes from the random source.
    qarray<uint8_t> gensk();
    // s chain steps from position i starting at x; empty when i + s > w - 1.
    qarray<uint8_t> chain(uint32_t i, uint32_t s, qxmssaddr& adrs, qarray<uint8_t>& x, qarray<uint8_t>& seed);
    qarray<uint8_t> genpk(qxmssaddr& adrs, qarray<uint8_t>& sk, qarray<uint8_t>& seed);
    // Signature of the n-byte digest m.
    qarray<uint8_t> sign(qxmssaddr& adrs, qarray<uint8_t>& m, qarray<uint8_t>& sk, qarray<uint8_t>& seed);
    // The public key that sig yields for m.
    qarray<uint8_t> pkFromSig(qxmssaddr& adrs, qarray<uint8_t>& m, qarray<uint8_t>& sig,
                              qarray<uint8_t>& seed);

    uint32_t get_n() const { return n; }
    uint32_t get_len() const { return len; }
    // Digits of a message (len1 + len2 of them) for this n and w.
    qarray<uint8_t> digits(qarray<uint8_t>& m);

private:
    // One chain step in place on an n-byte value at hash address `at`.
    void step(qxmssaddr& adrs, uint32_t at, qarray<uint8_t>& tmp, const qarray<uint8_t>& seed);

    std::shared_ptr<qrand> rand;
    ots_algorithm_t algorithm;
    uint32_t n;
    uint32_t len;
    uint32_t w;
    uint32_t lgw;
    std::shared_ptr<xmss_hash::hasher> hash;
};

}  // namespace Quorvex
