/*
 * Makes and uses LM-OTS one-time keys as flat big-endian byte arrays. gensk lays out type, I, q
 * and p secret elements; genpk runs every chain to its end and hashes the ends into K; sign runs
 * each chain only as far as a digest coefficient says; verify finishes those chains to recompute a
 * candidate K for the caller to compare. Chain lengths and the checksum come from the type's (w,
 * p, ls) triple, fixed at construction. Values set beforehand with set_field (I, seed, C, q)
 * replace the random bytes that gensk and sign would otherwise draw.
 */
#include "qlmots.h"

#include <cryptopp/sha.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "qlms_hash.h"
#include "qtypes.h"

namespace Quorvex {

namespace {

// w is the bits per digest coefficient, p the number of chains, and ls the left shift that aligns
// the checksum in its two bytes.
struct params {
    uint32_t w, p, ls;
};

// Any type outside the first three, W8 included, gets w=8, p=34, ls=0.
params params_of(lmots_algorithm_t type) {
    switch (type) {
        case LMOTS_SHA256_N32_W1:
            return {1, 265, 7};
        case LMOTS_SHA256_N32_W2:
            return {2, 133, 6};
        case LMOTS_SHA256_N32_W4:
            return {4, 67, 4};
        default:
            return {8, 34, 0};
    }
}

constexpr uint16_t D_PBLC = 0x8080;
constexpr uint16_t D_MESG = 0x8181;

// Bytes [offset, offset + len) of the size bytes at a, or nothing when they are fewer.
const uint8_t* piece(const uint8_t* a, uint32_t size, uint32_t offset, uint32_t len) {
    // size - offset is taken only after size >= offset holds, so it cannot wrap; offset 24, len 32
    // and size 40 give null.
    return size >= offset && size - offset >= len ? a + offset : nullptr;
}

// The first len bytes of src into dst; a shorter src leaves the rest as it is.
void copy_prefix(const qarray<uint8_t>& src, uint8_t* dst, uint32_t len) {
    std::copy(src.begin(), src.begin() + std::min(len, src.get_size()), dst);
}

}  // namespace

// Leaf 0 of a W4 key.
qlmots::qlmots(std::shared_ptr<qrand>& r, bool s) : qlmots(r, 0, s, LMOTS_SHA256_N32_W4) {}

qlmots::qlmots(std::shared_ptr<qrand>& r, unsigned int leaf, bool s, lmots_algorithm_t t)
    : rand(r), type(t), q(leaf), seeded(s) {
    const params k = params_of(t);
    w = k.w, p = k.p, ls = k.ls;
}

uint32_t qlmots::chains(lmots_algorithm_t type) { return params_of(type).p; }

// Reads coefficient i as the w-bit group at bit i*w from the top of v. For w=4, i=2 reads the high
// nibble of v[1] (shift 4) and i=3 its low nibble (shift 0). Indices past the n-byte hash reach
// the checksum that digest stores at v[n] and v[n+1], so v needs n+2 bytes.
unsigned qlmots::coef(const uint8_t* v, uint32_t i) const {
    const uint32_t mask = (1u << w) - 1;
    return (v[i * w / 8] >> (8 - (w * (i % (8 / w)) + w))) & mask;
}

void qlmots::chain(const uint8_t* iq, uint16_t i, unsigned from, unsigned to, uint8_t* tmp) const {
    lms_hash::chain(iq, i, from, to, tmp);
}

// Hashes I||q, the message tag, C and the message into the first n bytes of v, then appends a
// big-endian 16-bit checksum. The checksum sums (2^w - 1 - coefficient) over the 8n/w hash
// coefficients and shifts the sum left by ls. With w=4 and an all-zero hash every term is 15; ls=4
// left-aligns the sum so that the coefficients after the hash read it from v[n] onward.
void qlmots::digest(const uint8_t* iq, const uint8_t* cc, const qarray<uint8_t>& message, uint8_t* v) const {
    CryptoPP::SHA256 h;
    const uint8_t d[2] = {D_MESG >> 8, D_MESG & 0xFF};
    h.Update(iq, 20);
    h.Update(d, 2);
    h.Update(cc, n);
    h.Update(message.begin(), message.get_size());
    h.Final(v);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 8 * n / w; ++i) sum += ((1u << w) - 1) - coef(v, i);
    sum <<= ls;
    v[n] = static_cast<uint8_t>(sum >> 8);
    v[n + 1] = static_cast<uint8_t>(sum);
}

// Builds type (4 bytes) || I (16) || q (4) || p elements of n bytes. In seeded mode every element
// is a hash of I, q, its index and one seed; that seed is the set one, or n fresh random bytes
// drawn on each call. Otherwise every element is drawn at random. A set id is reused; if none is
// set, 16 random bytes are drawn per call.
qarray<uint8_t> qlmots::gensk() {
    const qarray<uint8_t> s = seeded ? (seed.empty() ? rand->getbyte(n) : seed) : qarray<uint8_t>();
    const qarray<uint8_t> ident = id.empty() ? rand->getbyte(16) : id;
    qarray<uint8_t> sk(24 + n * p, BIG);
    lms_hash::put_u32(sk.begin(), static_cast<uint32_t>(type));
    copy_prefix(ident, sk.begin() + 4, 16);
    lms_hash::put_u32(sk.begin() + 20, q);
    for (uint32_t i = 0; i < p; ++i) {
        uint8_t* x = sk.begin() + 24 + n * i;
        if (seeded) {
            // RFC 8554 appendix A: x[i] = H(I || u32str(q) || u16str(i) || u8str(0xff) || SEED)
            CryptoPP::SHA256 h;
            const uint8_t tail[3] = {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0xFF};
            h.Update(sk.begin() + 4, 20);
            h.Update(tail, 3);
            h.Update(s.begin(), s.get_size());
            h.Final(x);
        } else {
            const qarray<uint8_t> r = rand->getbyte(n);
            std::copy(r.begin(), r.end(), x);
        }
    }
    return sk;
}

qarray<uint8_t> qlmots::genpk(qarray<uint8_t>& sk) { return genpk(sk.begin(), sk.get_size()); }

// The public key is type || I || q || K, where K hashes, under the public-key tag, the ends of all
// p chains after 2^w - 1 steps from each element. The type written is this engine's, not the one
// stored in sk. A key shorter than 24 bytes returns after only the type is written; a missing
// element starts its chain from the zero bytes of y.
qarray<uint8_t> qlmots::genpk(const uint8_t* sk, uint32_t sk_size) {
    qarray<uint8_t> pk(24 + n, BIG);
    lms_hash::put_u32(pk.begin(), static_cast<uint32_t>(type));
    const uint8_t* iq = piece(sk, sk_size, 4, 20);
    if (iq == nullptr) return pk;
    std::copy(iq, iq + 20, pk.begin() + 4);
    std::vector<uint8_t> y(static_cast<size_t>(n) * p);
    for (uint32_t i = 0; i < p; ++i) {
        const uint8_t* x = piece(sk, sk_size, 24 + n * i, n);
        if (x != nullptr) std::copy(x, x + n, y.data() + n * i);
        chain(iq, static_cast<uint16_t>(i), 0, (1u << w) - 1, y.data() + n * i);
    }
    lms_hash::tagged(iq, D_PBLC, y.data(), y.size(), pk.begin() + 24);
    return pk;
}

qarray<uint8_t> qlmots::sign(qarray<uint8_t>& message, qarray<uint8_t>& sk) {
    return sign(message, sk.begin(), sk.get_size());
}

// The signature is type || C || p chain values, with element i advanced coef(i) steps.
// Verification's remaining 2^w - 1 - coef(i) steps then reach the same ends that genpk hashed. C
// is the set value or n random bytes. A key too short to hold I||q signs under 20 zero bytes.
qarray<uint8_t> qlmots::sign(const qarray<uint8_t>& message, const uint8_t* sk, uint32_t sk_size) {
    const qarray<uint8_t> cc = c.empty() ? rand->getbyte(n) : c;
    qarray<uint8_t> sig(4 + n * (p + 1), BIG);
    lms_hash::put_u32(sig.begin(), static_cast<uint32_t>(type));
    copy_prefix(cc, sig.begin() + 4, n);
    const uint8_t* iq = piece(sk, sk_size, 4, 20);
    uint8_t zero[20] = {};
    if (iq == nullptr) iq = zero;
    std::vector<uint8_t> v(n + 2);
    // C is read back from the signature, so the hashed C and the signed C are the same bytes even
    // when a set c was shorter than n.
    digest(iq, sig.begin() + 4, message, v.data());
    for (uint32_t i = 0; i < p; ++i) {
        uint8_t* y = sig.begin() + 4 + n * (i + 1);
        const uint8_t* x = piece(sk, sk_size, 24 + n * i, n);
        if (x != nullptr) std::copy(x, x + n, y);
        chain(iq, static_cast<uint16_t>(i), 0, coef(v.data(), i), y);
    }
    return sig;
}

// Returns a candidate K, not a verdict: the caller must compare it with a known K or tree node. An
// empty result means one of three things: the key is not n+24 bytes, the signature's type differs
// from the key's, or the signature's length is not 4 + n(p+1).
qarray<uint8_t> qlmots::verify(qarray<uint8_t>& message, qarray<uint8_t>& sig, qarray<uint8_t>& pk) {
    if (pk.get_size() < 4 || pk.get_size() != n + 24) {
        std::cerr << "In lmots::verify(), public key length is incorrect: " << pk.get_size() << std::endl;
        return {};
    }
    if (sig.get_size() < 4) {
        std::cerr << "In lmots::verify(), signature length is incorrect: " << sig.get_size() << std::endl;
        return {};
    }
    if (!std::equal(pk.begin(), pk.begin() + 4, sig.begin()) || sig.get_size() != 4 + n * (p + 1)) {
        std::cerr << "In lmots::verify(), signature of incorrect type" << std::endl;
        return {};
    }
    // I||q comes from the key, which binds the chain steps to that leaf.
    const uint8_t* iq = pk.begin() + 4;
    std::vector<uint8_t> v(n + 2);
    digest(iq, sig.begin() + 4, message, v.data());
    std::vector<uint8_t> z(static_cast<size_t>(n) * p);
    for (uint32_t i = 0; i < p; ++i) {
        std::copy(sig.begin() + 4 + n * (i + 1), sig.begin() + 4 + n * (i + 2), z.data() + n * i);
        chain(iq, static_cast<uint16_t>(i), coef(v.data(), i), (1u << w) - 1, z.data() + n * i);
    }
    qarray<uint8_t> kc(n, BIG);
    lms_hash::tagged(iq, D_PBLC, z.data(), z.size(), kc.begin());
    return kc;
}

template <>
void qlmots::set_field<unsigned int>(field_t field, unsigned int value) {
    // Only q is settable as a number; any other field is reported and ignored.
    if (field == LMOTSQ)
        q = value;
    else
        std::cerr << "In qlmots::set_field(), unknown field requested for uint32_t : " << field_name(field)
                  << std::endl;
}

template <>
void qlmots::set_field<qarray<uint8_t>>(field_t field, qarray<uint8_t> value) {
    // A set value is used on every later gensk or sign call until replaced; while a value is
    // empty, those calls draw random bytes.
    switch (field) {
        case LMOTSI:
            id = value;
            break;
        case LMOTSEED:
            seed = value;
            break;
        case LMOTSC:
            c = value;
            break;
        default:
            std::cerr << "In qlmots::set_field(), unknown field requested for qarray<uint8_t> : "
                      << field_name(field) << std::endl;
    }
}

template <>
lmots_algorithm_t qlmots::get_field<lmots_algorithm_t>(field_t field) {
    // An unknown field is reported and answers W1.
    if (field == AUTH) return type;
    std::cerr << "In qlmots::get_field(), unknown field requested for lmots_algorithm_t : "
              << field_name(field) << std::endl;
    return LMOTS_SHA256_N32_W1;
}

template <>
unsigned int qlmots::get_field<unsigned int>(field_t field) {
    switch (field) {
        case LMOTSQ:
            return q;
        case LMOTSN:
            return n;
        case LMOTSP:
            return p;
        case LMOTSW:
            return w;
        case LMOTSLS:
            return ls;
        case LMOTSIGLEN:
            // Matches sign's layout: the 4-byte type, C, and p chain values.
            return 4 + n * (p + 1);
        default:
            std::cerr << "In qlmots::get_field(), unknown field requested for uint32_t : "
                      << field_name(field) << std::endl;
            return 0;
    }
}

}  // namespace Quorvex
