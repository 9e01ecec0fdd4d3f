// The confidentiality engine: cipher selection and checks, encapsulation and
// decapsulation with the AAD and tag framing of the tagged modes, IV advance.
#include "qconfident.h"

#include <cstdint>
#include <vector>

#include "ciphers.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

enum : uint32_t {
    SITE_ICV = 615,
    SITE_NO_RECORD_BUILD = 620,
    SITE_NO_RECORD_ENCAP = 621,
    SITE_NO_RECORD_DECAP = 622,
    SITE_TOO_LONG_ENCAP = 623,
    SITE_TOO_LONG_DECAP = 624,
    SITE_REFUSED_ENCAP = 625,
    SITE_REFUSED_DECAP = 626,
};

// Byte counts a key or IV may have: counts 0..63 as a bit set, or any count.
struct sizes {
    uint64_t allowed;
    bool any;
    bool ok(uint32_t n) const { return any || (n < 64 && (allowed >> n & 1)); }
};
constexpr sizes any_size{0, true};
constexpr sizes of(std::initializer_list<uint32_t> counts) {
    uint64_t m = 0;
    for (uint32_t n : counts) m |= uint64_t(1) << n;
    return {m, false};
}
constexpr sizes at_most(uint32_t n) { return {(uint64_t(2) << n) - 1, false}; }

// The mode-layer cipher and mode of a cipher_t, with the byte counts it takes
// and the sites that report a refused IV and key.
struct selection {
    qmodes::cipher_t cipher;
    qmodes::mode_t mode;
    sizes iv;
    uint32_t iv_site;
    sizes key;
    uint32_t key_site;
};

constexpr sizes aes_keys = of({16, 24, 32});

// The six block-cipher families run ECB, CBC, CTR, CCM, GCM in consecutive values.
const selection block_modes[5] = {
    {qmodes::AES, qmodes::ECB, of({0}), 122, aes_keys, 138},
    {qmodes::AES, qmodes::CBC, of({16}), 190, aes_keys, 206},
    {qmodes::AES, qmodes::CTR, of({8, 12, 16}), 243, aes_keys, 252},
    {qmodes::AES, qmodes::CCM, of({8, 12, 16}), 289, aes_keys, 298},
    {qmodes::AES, qmodes::GCM, of({8, 12, 16}), 335, aes_keys, 344},
};
const std::pair<cipher_t, qmodes::cipher_t> block_families[] = {
    {AES_ECB, qmodes::AES},   {SERPENT_ECB, qmodes::SERPENT}, {CAMELLIA_ECB, qmodes::CAMELLIA},
    {ARIA_ECB, qmodes::ARIA}, {SEED_ECB, qmodes::SEED},       {SM4_ECB, qmodes::SM4},
};
const std::pair<cipher_t, selection> other_ciphers[] = {
    {DES_ECB, {qmodes::DES, qmodes::ECB, of({0}), 115, of({8}), 131}},
    {TDES_ECB, {qmodes::TDES, qmodes::ECB, of({0}), 115, of({24}), 131}},
    {DES_CBC, {qmodes::DES, qmodes::CBC, of({8}), 183, of({8}), 199}},
    {TDES_CBC, {qmodes::TDES, qmodes::CBC, of({8}), 183, of({24}), 199}},
    {CHACHA20, {qmodes::CHACHA20, qmodes::STREAM, of({12}), 414, of({32}), 423}},
    {CHACHA20_POLY1305, {qmodes::CHACHA20, qmodes::AEAD, of({12}), 439, of({32}), 448}},
    {ARC4, {qmodes::ARC4, qmodes::STREAM, any_size, 0, at_most(16), 365}},
    {SNOWE, {qmodes::SNOW3G, qmodes::STREAM, any_size, 0, of({16}), 395}},
    {SNOWV, {qmodes::SNOWV, qmodes::STREAM, any_size, 0, of({32}), 402}},
    {SNOWV_GCM, {qmodes::SNOWV_GCM, qmodes::AEAD, any_size, 0, of({32}), 402}},
    {ZUCE, {qmodes::ZUC, qmodes::STREAM, any_size, 0, of({16, 32}), 377}},
};
// NULL_CIPHER, DES40_CBC, NONE_ENC and unknown values: AES-CBC, unchecked.
const selection unchecked = {qmodes::AES, qmodes::CBC, any_size, 0, any_size, 0};

selection select(cipher_t c) {
    for (const auto& [first, family] : block_families)
        if (c >= first && c < first + 5) {
            selection s = block_modes[c - first];
            s.cipher = family;
            return s;
        }
    for (const auto& [value, s] : other_ciphers)
        if (value == c) return s;
    return unchecked;
}

// The engine's typed accessors: fields passed on to the record, the sites that
// report another field, and the getter's result for it.
template <class T>
using passing = passed_fields<T, uint32_t>;
template <class T>
const passing<T>& passed();
template <>
const passing<cipher_t>& passed() {
    static const passing<cipher_t> p{{CIPHER}, 661, {CIPHER}, 730, AES_CBC};
    return p;
}
template <>
const passing<direction_t>& passed() {
    static const passing<direction_t> p{{DIRECTION}, 676, {DIRECTION}, 746, DEC};
    return p;
}
template <>
const passing<uint32_t>& passed() {
    static const passing<uint32_t> p{
        {AADLEN, ICVLEN, COUNT, BLOCKSIZE}, 700, {CKEYLEN, IVLEN, AADLEN, ICVLEN, COUNT, BLOCKSIZE}, 777, 0};
    return p;
}
template <>
const passing<uint8_t>& passed() {
    static const passing<uint8_t> p{{BEARER}, 715, {BEARER}, 793, 0};
    return p;
}

}  // namespace

qconfident::qconfident(std::shared_ptr<qconfidentsa>& record) : qrecord_engine(record) {
    if (!have_record(CONFIDENT, SITE_NO_RECORD_BUILD)) return;
    const selection s = select(sa->get_field<cipher_t>(CIPHER));
    qcipher = s.cipher;
    qmode = s.mode;
    // The IV is checked first; the first refusal is the one reported.
    if (!s.iv.ok(sa->get_field<uint32_t>(IVLEN)))
        refusal = make_status(CONFIDENT, ERR_IV_SIZE, s.iv_site);
    else if (!s.key.ok(sa->get_field<uint32_t>(CKEYLEN)))
        refusal = make_status(CONFIDENT, ERR_CIPHER_KEY_SIZE, s.key_site);
    update_status(refusal);
}

bool qconfident::refused(const std::shared_ptr<qmodes>& c, bytes_ptr& output, uint32_t site) {
    if (refusal == 0 && c && c->has_engine()) return false;
    update_status(refusal != 0 ? refusal : make_status(CONFIDENT, ERR_CIPHER_KEY_SIZE, site));
    if (!output) output = std::make_shared<bytes>();
    output->clear();
    return true;
}

qmodes::dir_t qconfident::get_qdir() const {
    // SNOW 3G and ZUC take the link's DIRECTION bit (ciphering and deciphering
    // are one operation). Every other cipher encrypts for the directions the
    // generator and the testbench treat as sending, and decrypts for the rest.
    if (qcipher == qmodes::SNOW3G || qcipher == qmodes::ZUC)
        return direction == ENC || direction == DOWNLINK ? qmodes::ENCRYPT : qmodes::DECRYPT;
    return is_sending(direction) ? qmodes::ENCRYPT : qmodes::DECRYPT;
}

std::shared_ptr<qmodes> qconfident::packet_cipher(qmodes::dir_t dir) {
    bytes key = sa->get_field<bytes>(CIPHERKEY), iv = sa->get_field<bytes>(IV);
    auto c = ciphers::get_cipher(qcipher, dir, qmode, key.get_ptr(), key.get_size(), iv.get_ptr(),
                                 iv.get_size(), sa->get_field<uint32_t>(ICVLEN),
                                 sa->get_field<uint32_t>(COUNT), sa->get_field<uint8_t>(BEARER));
    key.serase();  // the object holds its own copy
    iv.serase();
    return c;
}

// Only the last byte moves, modulo 256, without carry.
void qconfident::advance_iv() {
    bytes iv = sa->get_field<bytes>(IV);
    bytes one(iv.get_size());
    one[one.get_size() - 1] = 1;
    iv += one;
    sa->set_field<bytes>(IV, iv);
}

namespace {

bool all_ff(const bytes& a) {
    if (a.empty()) return false;
    for (uint8_t b : a)
        if (b != 0xFF) return false;
    return true;
}

// SNOW 3G and ZUC take their lengths in bits. False when the bit count does not
// fit the mode layer's 32-bit length.
bool process_length(qmodes::cipher_t c, uint32_t n, uint32_t& len) {
    const bool bits = c == qmodes::SNOW3G || c == qmodes::ZUC;
    if (bits && n > UINT32_MAX / 8) return false;
    len = bits ? n * 8 : n;
    return true;
}

}  // namespace

void qconfident::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    if (!have_record(CONFIDENT, SITE_NO_RECORD_ENCAP)) return;
    const uint32_t aadlen = sa->get_field<uint32_t>(AADLEN), icvlen = sa->get_field<uint32_t>(ICVLEN);
    bytes data = input ? bytes(*input, BIG) : bytes();
    bytes aad;
    if (tagged() && aadlen != 0) aad = data.split(aadlen);  // a shorter payload keeps it all as data
    uint32_t len;
    if (!process_length(qcipher, data.get_size(), len)) {
        update_status(make_status(CONFIDENT, ERR_PROGRAMMING, SITE_TOO_LONG_ENCAP));
        return;
    }
    auto c = packet_cipher(get_qdir());
    if (refused(c, output, SITE_REFUSED_ENCAP)) return;
    bytes result(data.get_size());
    c->ProcessData(data.get_ptr(), result.get_ptr(), len, aad.get_ptr(), aad.get_size(), nullptr, 0);
    if (tagged()) {
        bytes tag(icvlen);
        c->result(tag.get_ptr(), icvlen);
        result.append(tag);
    }
    update_status(0);
    if (sa->get_field<uint32_t>(IVLEN) != 0) advance_iv();
    if (!output) output = std::make_shared<bytes>();
    output->update(0, result);
}

void qconfident::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    if (!have_record(CONFIDENT, SITE_NO_RECORD_DECAP)) return;
    const uint32_t aadlen = sa->get_field<uint32_t>(AADLEN), icvlen = sa->get_field<uint32_t>(ICVLEN);
    bytes data = input ? bytes(*input, BIG) : bytes();
    bytes aad, tag;
    if (tagged()) {
        if (aadlen != 0) aad = data.split(aadlen);
        const uint32_t n = data.get_size();
        if (n >= icvlen) {
            tag = data.extract(n - icvlen, icvlen);
            data.resize(n - icvlen);
        } else {
            data.clear();  // no room for the tag: nothing to decrypt, and the tag check fails
        }
    }
    uint32_t len;
    if (!process_length(qcipher, data.get_size(), len)) {
        update_status(make_status(CONFIDENT, ERR_PROGRAMMING, SITE_TOO_LONG_DECAP));
        return;
    }
    auto c = packet_cipher(get_qdir());
    if (refused(c, output, SITE_REFUSED_DECAP)) return;
    bytes result(data.get_size());
    const bool aead = qmode == qmodes::AEAD;
    c->ProcessData(data.get_ptr(), result.get_ptr(), len, aad.get_ptr(), aad.get_size(),
                   aead ? tag.get_ptr() : nullptr, aead ? tag.get_size() : 0);
    if (tagged()) {
        bytes computed(icvlen);
        c->result(computed.get_ptr(), icvlen);
        bool match = computed == tag;
        // ChaCha20-Poly1305 shows a failed verification as a tag of FF bytes, which
        // a received tag of FF bytes would match: such a tag is checked once more
        // against the tag that sealing the recovered plaintext again gives.
        if (match && qcipher == qmodes::CHACHA20 && aead && all_ff(tag)) {
            bytes again(result.get_size());
            auto sealer = packet_cipher(qmodes::ENCRYPT);
            sealer->ProcessData(result.get_ptr(), again.get_ptr(), len, aad.get_ptr(), aad.get_size(),
                                nullptr, 0);
            sealer->result(computed.get_ptr(), icvlen);
            match = computed == tag;
        }
        if (!match) update_status(make_status(CONFIDENT, ERR_ICV, SITE_ICV));
    }
    if (sa->get_field<uint32_t>(IVLEN) != 0) advance_iv();
    if (!output) output = std::make_shared<bytes>();
    output->update(0, result);
}

template <typename T>
T qconfident::get_field(field_t field) {
    const passing<T>& p = passed<T>();
    if (sa && p.gets(field)) return sa->get_field<T>(field);
    if (sa) sa->get_field<T>(field);  // the record prints its line
    update_status(make_status(CONFIDENT, ERR_PROGRAMMING, p.get_report));
    return p.fallback;
}

template <typename T>
void qconfident::set_field(field_t field, T value) {
    const passing<T>& p = passed<T>();
    if (sa) sa->set_field<T>(field, value);  // another field: the record prints its line, changes nothing
    if (!sa || !p.sets(field)) update_status(make_status(CONFIDENT, ERR_PROGRAMMING, p.set_report));
}

QV_FIELD_ACCESSORS(qconfident, cipher_t)
QV_FIELD_ACCESSORS(qconfident, direction_t)
QV_FIELD_ACCESSORS(qconfident, uint32_t)
QV_FIELD_ACCESSORS(qconfident, uint8_t)

}  // namespace Quorvex
