// IKEv2 SK payload protection over the mode layer: CBC, CTR, CCM, GCM and
// ChaCha20-Poly1305 encryption, HMAC, AES-XCBC and AES-CMAC integrity.
#include "qikencrypt.h"

#include <cstring>
#include <exception>
#include <string>

#include "ciphers.h"
#include "qmodes.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using qlogger = InterfaceVx::qlogger;

// IKE header (28 bytes) and the SK payload's generic header (4 bytes): the
// additional data of the combined modes.
constexpr uint32_t aad_len = 32;

// What an encryption transform is made of. align is the block to which ENCAP
// pads (0: only the pad-length byte); salt the salt length that completes the
// nonce or counter block (0: no salt is used).
struct encr_spec {
    // Algorithm identifier that find_encr matches.
    encr_id_t id;
    qmodes::mode_t mode;
    qmodes::cipher_t cipher;
    // Bytes of IV carried in the payload; ENCAP draws this many, DECAP requires exactly this many.
    uint32_t ivlen;
    uint32_t align;
    // Length of the tag the mode produces; nonzero marks a combined mode.
    uint32_t icvlen;
    uint32_t salt;
};

// CTR: RFC 3686 and RFC 5528 (4-byte nonce); CCM: RFC 5282 and RFC 7143 (3-byte
// salt); GCM: RFC 5282 (4); ChaCha20-Poly1305: RFC 7634 (4).
const encr_spec encr_table[] = {
    {ENCR_DES_IV64, qmodes::CBC, qmodes::DES, 8, 8, 0, 0},
    {ENCR_DES, qmodes::CBC, qmodes::DES, 8, 8, 0, 0},
    {ENCR_3DES, qmodes::CBC, qmodes::TDES, 8, 8, 0, 0},
    {ENCR_DES_IV32, qmodes::CBC, qmodes::DES, 8, 8, 0, 0},
    {ENCR_AES_CBC, qmodes::CBC, qmodes::AES, 16, 16, 0, 0},
    {ENCR_AES_CTR, qmodes::CTR, qmodes::AES, 8, 4, 0, 4},
    {ENCR_AES_CCM_8, qmodes::CCM, qmodes::AES, 8, 0, 8, 3},
    {ENCR_AES_CCM_12, qmodes::CCM, qmodes::AES, 8, 0, 12, 3},
    {ENCR_AES_CCM_16, qmodes::CCM, qmodes::AES, 8, 0, 16, 3},
    {ENCR_AES_GCM_8, qmodes::GCM, qmodes::AES, 8, 0, 8, 4},
    {ENCR_AES_GCM_12, qmodes::GCM, qmodes::AES, 8, 0, 12, 4},
    {ENCR_AES_GCM_16, qmodes::GCM, qmodes::AES, 8, 0, 16, 4},
    {ENCR_CAMELLIA_CBC, qmodes::CBC, qmodes::CAMELLIA, 16, 16, 0, 0},
    {ENCR_CAMELLIA_CTR, qmodes::CTR, qmodes::CAMELLIA, 8, 4, 0, 4},
    {ENCR_CAMELLIA_CCM_8, qmodes::CCM, qmodes::CAMELLIA, 8, 0, 8, 3},
    {ENCR_CAMELLIA_CCM_12, qmodes::CCM, qmodes::CAMELLIA, 8, 0, 12, 3},
    {ENCR_CAMELLIA_CCM_16, qmodes::CCM, qmodes::CAMELLIA, 8, 0, 16, 3},
    {ENCR_CHACHA20_POLY1305, qmodes::AEAD, qmodes::CHACHA20, 8, 0, 16, 4},
};

// Linear search over encr_table; nullptr for an id not listed, which encrypt refuses.
const encr_spec* find_encr(encr_id_t id) {
    for (const encr_spec& s : encr_table)
        if (s.id == id) return &s;
    return nullptr;
}

// True for the CCM, GCM and ChaCha20-Poly1305 rows and false for CBC and CTR; it decides the 32
// bytes of additional data and all ICV handling in encrypt.
bool combined(const encr_spec& s) { return s.icvlen != 0; }

// What an integrity transform is made of: an HMAC, or AES in XCBC_MAC or CMAC
// mode; the ICV is the leading icvlen bytes of the MAC.
struct integ_spec {
    integ_id_t id;
    auth_t hmac;  // NULL_AUTH for the AES MACs
    // Consulted only when hmac is NULL_AUTH, to choose XCBC_MAC or CMAC.
    qmodes::mode_t aes_mode;
    // Bytes of the MAC kept as ICV, for example 16 of the 32 that HMAC-SHA2-256 yields.
    uint32_t icvlen;
};

const integ_spec integ_table[] = {
    {AUTH_HMAC_MD5_96, HMAC_MD5, qmodes::AUTH, 12},
    {AUTH_HMAC_SHA1_96, HMAC_SHA1, qmodes::AUTH, 12},
    {AUTH_AES_XCBC_96, NULL_AUTH, qmodes::XCBC_MAC, 12},
    {AUTH_HMAC_MD5_128, HMAC_MD5, qmodes::AUTH, 16},
    {AUTH_HMAC_SHA1_160, HMAC_SHA1, qmodes::AUTH, 20},
    {AUTH_AES_CMAC_96, NULL_AUTH, qmodes::CMAC, 12},
    {AUTH_HMAC_SHA2_256_128, HMAC_SHA2_256, qmodes::AUTH, 16},
    {AUTH_HMAC_SHA2_384_192, HMAC_SHA2_384, qmodes::AUTH, 24},
    {AUTH_HMAC_SHA2_512_256, HMAC_SHA2_512, qmodes::AUTH, 32},
};

// Linear search over integ_table; nullptr for an id not listed.
const integ_spec* find_integ(integ_id_t id) {
    for (const integ_spec& s : integ_table)
        if (s.id == id) return &s;
    return nullptr;
}

// Empty arrays go to the mode layer as a null pointer, together with their length of 0.
uint8_t* ptr(bytes& a) { return a.empty() ? nullptr : a.get_ptr(); }

// An array as the log writes it.
std::string text(const bytes& a) { return a.to_string(true, 10, false); }
// Keys, salts and nonces reach the log by their length only.
std::string length_of(const bytes& a) { return std::to_string(a.get_size()) + " bytes"; }

// Equal in length and in every byte, without an early exit on the first
// difference, so that the time taken does not tell where the ICVs differ.
bool same_icv(const bytes& a, const bytes& b) {
    if (a.get_size() != b.get_size()) return false;
    uint8_t diff = 0;
    // The OR of the XORs stays 0 only when every byte pair is equal.
    for (uint32_t i = 0; i < a.get_size(); ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

// The last n bytes of a, removed from it.
bytes take_tail(bytes& a, uint32_t n) {
    // n must not exceed the size; encrypt and integrity check the lengths before calling this. For
    // example, 40 bytes with n = 16 give back bytes 24..39 and leave 24.
    bytes tail = a.extract(a.get_size() - n, n);
    a.resize(a.get_size() - n);
    return tail;
}

}  // namespace

// Keeps the shared logger and random source; get_random draws from m_rand.
qikencrypt::qikencrypt(std::shared_ptr<qlogger>& logger, std::shared_ptr<qrand>& rand)
    : m_logger(logger), m_rand(rand) {}

// Encrypts or decrypts the SK payload body held in input. ENCAP expects the 32 bytes of additional
// data for combined modes, then plaintext; it appends padding to input, draws a fresh IV into iv
// and writes the ciphertext (with the ICV for combined modes) to output. DECAP takes iv from the
// caller, removes the ICV from the end of input and writes the plaintext, without padding, to
// output. Returns false on any refusal or on an ICV mismatch.
bool qikencrypt::encrypt(direction_t direction, std::shared_ptr<qikev2sa>& sa, bytes& input,
                         std::shared_ptr<bytes>& output, std::shared_ptr<bytes>& iv) {
    // A null output is allocated, and it is cleared so that every failing path leaves it empty; it
    // is assigned only on success.
    if (!output) output = std::make_shared<bytes>();
    output->clear();
    // Logs the reason and yields false, so each check can read "return refuse(...)".
    auto refuse = [this](const std::string& why) {
        m_logger->print<qlogger::ERROR>("In qikev2::encrypt(), ", why);
        return false;
    };
    if (direction != ENCAP && direction != DECAP)
        return refuse("unsupported direction : " + EnumString<direction_t>::From(direction));
    if (!sa) return refuse("no security association");
    const encr_id_t id = sa->get_field<encr_id_t>(CIPHER);
    const encr_spec* s = find_encr(id);
    if (!s) return refuse("unsupported encryption algorithm : " + EnumString<encr_id_t>::From(id));
    const bool encap = direction == ENCAP;
    // The key and salt depend on the direction: ENCAP uses SKei and SKsi, DECAP uses SKer and
    // SKsr.
    bytes key = sa->get_field<bytes>(encap ? SKei : SKer);
    const bytes salt = sa->get_field<bytes>(encap ? SKsi : SKsr);
    // The salt length is checked only for rows with a nonzero salt; CBC rows never read the salt.
    if (s->salt && salt.get_size() != s->salt)
        return refuse("salt of " + std::to_string(salt.get_size()) + " bytes, " +
                      EnumString<encr_id_t>::From(id) + " needs " + std::to_string(s->salt));
    // Only combined modes carry 32 bytes of additional data; CBC and CTR treat the whole input as
    // payload.
    const uint32_t aad = combined(*s) ? aad_len : 0;

    // Everything DECAP needs is checked before the caller's input is touched:
    // additional data, a pad-length byte and the ICV must be there, CBC
    // ciphertext must fill whole blocks, and the IV has the transform's length.
    if (encap) {
        if (input.get_size() < aad)
            return refuse("input of " + std::to_string(input.get_size()) + " bytes, shorter than the " +
                          std::to_string(aad) + " bytes of additional data");
    } else {
        // The IV must have exactly the row's length, for example 16 bytes for AES-CBC and 8 for
        // the others.
        if (!iv || iv->get_size() != s->ivlen)
            return refuse("IV of " + std::to_string(iv ? iv->get_size() : 0) + " bytes, " +
                          EnumString<encr_id_t>::From(id) + " needs " + std::to_string(s->ivlen));
        // The sum is taken in 64 bits so that it cannot wrap. For example, AES-GCM-16 needs at
        // least 32 + 1 + 16 = 49 bytes.
        if (uint64_t(input.get_size()) < uint64_t(aad) + 1 + s->icvlen)
            return refuse("input of " + std::to_string(input.get_size()) + " bytes, shorter than " +
                          std::to_string(aad + 1 + s->icvlen) + " (additional data, pad length, ICV)");
        // Since aad is 0 for CBC, the whole input must be whole blocks: 40 bytes of AES-CBC input
        // would be refused, 48 accepted.
        if (s->mode == qmodes::CBC && input.get_size() % s->align != 0)
            return refuse("CBC input of " + std::to_string(input.get_size()) +
                          " bytes is not a whole number of " + std::to_string(s->align) + "-byte blocks");
    }

    m_logger->print<qlogger::DEBUG>("In qikev2::encrypt(), Pre-Pad Input : ", text(input));
    bytes received_icv;
    if (encap) {
        iv = std::make_shared<bytes>(s->ivlen);
        get_random(iv->get_ptr(), s->ivlen);
        // The pad brings payload plus pad-length byte to a multiple of align. With AES-CBC and 37
        // payload bytes: 16 - 1 - 5 = 10, so 37 + 10 + 1 = 48. With CTR (align 4) and 10 bytes: 4
        // - 1 - 2 = 1, so the total is 12. Combined modes give 0.
        const uint32_t pad = s->align ? s->align - 1 - (input.get_size() - aad) % s->align : 0;
        bytes padding(pad);
        // Skipped when pad is 0, because get_random refuses a zero length.
        if (pad) get_random(padding.get_ptr(), pad);
        // pad is below align, which is at most 16, so it fits the single pad-length byte.
        const uint8_t pad_length = static_cast<uint8_t>(pad);
        padding.append(bytes(&pad_length, 1));
        input.append(padding);
    } else {
        // For CBC and CTR icvlen is 0, so nothing is removed and received_icv stays empty.
        received_icv = take_tail(input, s->icvlen);
    }
    m_logger->print<qlogger::DEBUG>("In qikev2::encrypt(), KEY : ", length_of(key));
    m_logger->print<qlogger::DEBUG>("In qikev2::encrypt(), IV : ", text(*iv));

    // CBC: the IV itself. CTR: salt, IV, then a 32-bit block counter starting
    // at 1. Combined modes: salt, IV.
    bytes nonce = s->mode == qmodes::CBC ? *iv : salt;
    if (s->mode != qmodes::CBC) nonce.append(*iv);
    if (s->mode == qmodes::CTR) {
        const uint8_t one[4] = {0, 0, 0, 1};
        nonce.append(bytes(one, 4));
    }
    if (s->mode != qmodes::CBC)
        m_logger->print<qlogger::DEBUG>("In qikev2::encrypt(), NONCE : ", length_of(nonce));
    bytes additional = input.split(aad);
    if (aad) m_logger->print<qlogger::DEBUG>("In qikev2::encrypt(), AUTHDAT : ", text(additional));
    m_logger->print<qlogger::DEBUG>("In qikev2::encrypt(), Input : ", text(input));

    const qmodes::dir_t dir = encap ? qmodes::ENCRYPT : qmodes::DECRYPT;
    // CBC is given 16 here; every other mode is given its ICV length, which is 0 for CTR.
    const uint32_t tag_arg = s->mode == qmodes::CBC ? 16 : s->icvlen;
    // Builds a new mode object for each call, so the second ChaCha20-Poly1305 pass starts from the
    // same key and nonce. The output is sized to the input because padding has already been added.
    // A tag is read only for combined modes. Returns false when no engine was created.
    auto run = [&](qmodes::dir_t d, bytes& in, bytes& out, bytes& icv) {
        std::shared_ptr<qmodes> m = ciphers::get_cipher(s->cipher, d, s->mode, ptr(key), key.get_size(),
                                                        ptr(nonce), nonce.get_size(), tag_arg, 0, 0);
        if (!m->has_engine()) return false;
        out.resize(in.get_size());
        // For CBC and CTR the additional data is empty and goes in as a null pointer with length
        // 0.
        m->ProcessData(ptr(in), ptr(out), in.get_size(), ptr(additional), additional.get_size(), nullptr, 0);
        if (combined(*s)) {
            icv = bytes(s->icvlen);
            m->result(icv.get_ptr(), s->icvlen);
        }
        return true;
    };
    bytes result, icv;
    if (!run(dir, input, result, icv))
        return refuse("the cipher refused the key of " + length_of(key) + " or the nonce of " +
                      length_of(nonce));
    if (combined(*s) && s->mode == qmodes::AEAD && !encap) {
        // The decrypting ChaCha20-Poly1305 object reports only whether a tag it
        // is given matches; the tag over the received ciphertext comes from
        // encrypting the recovered plaintext again.
        bytes again;
        // The result of this call is not checked. Encryption with the same key, nonce and
        // additional data gives back the received ciphertext, and therefore the tag it should have
        // carried.
        run(qmodes::ENCRYPT, result, again, icv);
    }
    if (combined(*s) && (encap || s->mode != qmodes::AEAD))
        m_logger->print<qlogger::DEBUG>("In qikev2::encrypt(), ICV : ", text(icv));

    if (encap) {
        // The ICV follows the ciphertext, the layout DECAP takes apart with take_tail.
        if (combined(*s)) result.append(icv);
    } else {
        // A mismatch returns false without a log line, leaving output empty.
        if (combined(*s) && !same_icv(icv, received_icv)) return false;
        // The decrypted data holds at least one byte, since input was at least aad + 1 + icvlen
        // long; the last byte is the pad length.
        const uint8_t pad = result[result.get_size() - 1];
        if (uint32_t(pad) + 1 > result.get_size())
            return refuse("pad length " + std::to_string(pad) + " beyond the " +
                          std::to_string(result.get_size()) + " decrypted bytes");
        // For example, 48 decrypted bytes ending in pad length 10 keep 48 - 1 - 10 = 37.
        result.resize(result.get_size() - 1 - pad);
    }
    *output = result;
    m_logger->print<qlogger::DEBUG>("In qikev2::encrypt(), Output : ", text(*output));
    return true;
}

// Computes the truncated MAC over input. On ENCAP it is stored in icv. On DECAP the trailing
// icvlen bytes are first removed from input and compared with it. A transform of AUTH_NONE returns
// true with icv untouched; every refusal leaves icv as an empty array.
bool qikencrypt::integrity(direction_t direction, std::shared_ptr<qikev2sa>& sa, bytes& input,
                           std::shared_ptr<bytes>& icv) {
    auto refuse = [this, &icv](const std::string& why) {
        m_logger->print<qlogger::ERROR>("In qikev2::integrity(), ", why);
        icv = std::make_shared<bytes>();
        return false;
    };
    if (!sa) return refuse("no security association");
    const integ_id_t id = sa->get_field<integ_id_t>(INTEG);
    // AUTH_NONE succeeds before the direction is even checked.
    if (id == AUTH_NONE) return true;
    if (direction != ENCAP && direction != DECAP)
        return refuse("unsupported direction : " + EnumString<direction_t>::From(direction));
    const std::string name = EnumString<integ_id_t>::From(id);
    const integ_spec* s = find_integ(id);
    if (!s) {
        // An unlisted id is logged according to the range it falls in, and then false is returned;
        // the messages differ, but both end the same way.
        if (id < AUTH_AES_128_GMAC || id > AUTH_AES_256_GMAC) refuse("unsupported algorithm : " + name);
        if (id < AUTH_DES_MAC || id > AUTH_KPDK_MD5)
            refuse("exception caught Invalid authentication type requested : " + name);
        return false;
    }
    const bool encap = direction == ENCAP;
    // DECAP needs at least the ICV itself, for example 12 bytes for HMAC-SHA1-96.
    if (!encap && input.get_size() < s->icvlen)
        return refuse("input of " + std::to_string(input.get_size()) + " bytes, shorter than the " +
                      std::to_string(s->icvlen) + "-byte ICV");
    // ENCAP uses SKai, DECAP uses SKar.
    bytes key = sa->get_field<bytes>(encap ? SKai : SKar);
    try {
        // HMAC transforms come from get_auth; the AES MACs come from get_cipher in XCBC_MAC or
        // CMAC mode, with no nonce and 16 passed in the same position as encrypt's tag argument.
        const std::shared_ptr<qmodes> m =
            s->hmac != NULL_AUTH ? ciphers::get_auth(s->hmac, ptr(key), key.get_size(), qmodes::ENCRYPT, 0, 0)
                                 : ciphers::get_cipher(qmodes::AES, qmodes::ENCRYPT, s->aes_mode, ptr(key),
                                                       key.get_size(), nullptr, 0, 16, 0, 0);
        if (!m->has_engine()) return refuse(name + " refused the key of " + length_of(key));
        bytes received;
        // The received ICV is removed first, so the MAC covers only the data before it.
        if (!encap) received = take_tail(input, s->icvlen);
        m_logger->print<qlogger::DEBUG>("In qikev2::integrity(), KEY : ", length_of(key));
        m_logger->print<qlogger::DEBUG>("In qikev2::integrity(), Input : ", text(input));
        // HMAC objects and AES MAC objects are fed through different ProcessData overloads.
        if (s->hmac != NULL_AUTH)
            m->ProcessData(ptr(input), input.get_size());
        else
            m->ProcessData(ptr(input), nullptr, input.get_size(), nullptr, 0, nullptr, 0);
        // Only the leading icvlen bytes of the MAC are read, for example 12 of the 20 that
        // HMAC-SHA1 yields.
        auto computed = std::make_shared<bytes>(s->icvlen);
        m->result(computed->get_ptr(), s->icvlen);
        icv = computed;
        m_logger->print<qlogger::DEBUG>("In qikev2::integrity(), ICV : ", text(*icv));
        if (encap) return true;
        m_logger->print<qlogger::DEBUG>("In qikev2::integrity(), RICV : ", text(received));
        return same_icv(*icv, received);
    } catch (const std::exception& e) {
        return refuse(std::string("exception caught ") + e.what());
    }
}

// Fills len bytes at dst from getbyte, falling back to get_crypto when getbyte throws or returns
// any length other than len. The return is -22 for a null or empty buffer, or when the fallback
// also throws (dst then stays untouched); len when getbyte supplied everything; 0 when the
// fallback was used.
int qikencrypt::get_random(uint8_t* dst, uint32_t len) {
    if (!dst || len == 0) {
        m_logger->print<qlogger::ERROR>("In qikencrypt::get_random(), No output buffer provided");
        return -22;
    }
    bytes drawn;
    int32_t n = 0;
    try {
        drawn = m_rand->getbyte(len);
        n = static_cast<int32_t>(drawn.get_size());
        if (n > 0)
            m_logger->print<qlogger::DEBUG>("In qikencrypt::get_random(), RNG returned ", n,
                                            " bytes of data");
        else if (n == 0)
            m_logger->print<qlogger::WARN>(
                "In qikencrypt::get_random(), RNG returned no data using secondary...");
        else
            m_logger->print<qlogger::WARN>(
                "In qikencrypt::get_random(), Generation of random numbers failed using secondary...");
    } catch (const std::exception&) {
        m_logger->print<qlogger::WARN>("In qikencrypt::get_random(), exception caught using secondary...");
        n = 0;
        drawn.clear();
    }
    // Short and over-long draws both take the fallback.
    if (drawn.get_size() != len) {
        try {
            drawn = m_rand->get_crypto(len);
        } catch (const std::exception& e) {
            m_logger->print<qlogger::ERROR>("In qikencrypt::get_random(), no source supplies ", len,
                                            " bytes : ", e.what());
            return -22;
        }
        // A positive count from the first source is reset to 0, so the return shows that the
        // fallback supplied the bytes.
        if (n > 0) n = 0;
    }
    std::memcpy(dst, drawn.get_ptr(), len);
    return n;
}

}  // namespace Quorvex
