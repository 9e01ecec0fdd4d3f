// Mode layer: the authentication and CRC constructors, the two-argument
// ProcessData and result for every kind of object.
#include <crypto++/aes.h>
#include <crypto++/crc.h>
#include <crypto++/hmac.h>
#include <crypto++/poly1305.h>
#include <crypto++/sha.h>
#include <crypto++/sha3.h>
#include <crypto++/shake.h>
#include <crypto++/sm3.h>

#include <algorithm>
#include <cstring>

#include "EnumString"
#include "qmodes.h"
#include "qmodes_internal.h"

namespace Quorvex {

using modes_detail::report;

namespace {

// Falls back to the enum's integer value when EnumString has no name for it, so a report still
// identifies the kind; an unnamed value 42 prints as "42".
std::string auth_name(auth_t auth) {
    const std::string& name = EnumString<auth_t>::From(auth);
    return name.empty() ? std::to_string(static_cast<int>(auth)) : name;
}

// One factory for every Crypto++ HMAC the engine builder makes; the key goes straight to the HMAC
// constructor, which keys the instance at once.
template <class H>
std::unique_ptr<CryptoPP::HashTransformation> hmac(const unsigned char* key, unsigned int keylen) {
    return std::make_unique<CryptoPP::HMAC<H>>(key, keylen);
}

// Copies at most len bytes of a result of n bytes.
void give(unsigned char* out, unsigned int len, const unsigned char* result, size_t n) {
    // Copies the shorter of the two lengths: a 4-byte MAC asked for with len 16 writes 4 bytes and
    // leaves the rest of out as it was, while len 2 writes only 2.
    std::memcpy(out, result, std::min<size_t>(len, n));
}

}  // namespace

// Only the kinds with a fixed key size are checked; the plain hashes and the HMACs accept any
// keylen here. A refused key returns before any engine is built.
qmodes::qmodes(auth_t auth, unsigned char* key, unsigned int keylen, dir_t dir, unsigned int count,
               unsigned int fresh)
    : m_cipher(NO_CIPHER), m_auth(auth), m_dir(dir), m_mode(AUTH), m_keylen(keylen) {
    // SNOW 3G and ZUC integrity take exactly a 16-byte key; the engines would
    // read 16 bytes whatever the length.
    bool bad_key = (auth == POLY1305 && keylen != 32) ||
                   ((auth == SM3 || auth == CRC32_IEEE) && keylen != 0) ||
                   ((auth == SNOWA || auth == ZUCA) && keylen != 16);
    // A non-zero length with a null key is refused, but a zero length with a null key passes, as
    // SM3 and CRC32_IEEE require.
    if (bad_key || (keylen && !key)) {
        report("In qmodes::qmodes, for auth " + auth_name(auth) +
               " invalid key length : " + std::to_string(keylen));
        return;
    }
    // The engines keep their own key schedule: no copy of the key stays here.
    try {
        // count and fresh reach only the SNOW 3G and ZUC integrity engines; every other kind
        // ignores them.
        build_auth_engine(key, count, fresh);
    } catch (const std::exception& e) {
        drop_engines();
        // m_tag is cleared along with the engines because a non-empty m_tag is what sends
        // ProcessData and result down the digest-at-once path.
        m_tag.clear();
        report(std::string("In qmodes::qmodes() exception thrown : ") + e.what());
    }
}

// The first switch builds the kinds that digest each ProcessData call on its own, and sizes m_tag
// for that digest. The second builds the incremental kinds, which keep m_tag empty and finalize
// only in result(). SNOWA and ZUCA return early with a 4-byte tag and no m_hash.
void qmodes::build_auth_engine(const unsigned char* key, unsigned int count, unsigned int fresh) {
    const unsigned int n = m_keylen;
    // Any non-zero direction becomes 1, the one-bit DIRECTION the 3GPP engines take.
    const unsigned int bit = m_dir != 0;
    bool at_once = true;  // MD5, SHA-1, SHA-2 and the HMACs digest each call on its own
    switch (m_auth) {
        case MD5:
            m_hash = modes_detail::make_md5();
            break;
        case SHA1:
            m_hash = std::make_unique<CryptoPP::SHA1>();
            break;
        case SHA224:
            m_hash = std::make_unique<CryptoPP::SHA224>();
            break;
        case SHA256:
            m_hash = std::make_unique<CryptoPP::SHA256>();
            break;
        case SHA384:
            m_hash = std::make_unique<CryptoPP::SHA384>();
            break;
        case SHA512:
            m_hash = std::make_unique<CryptoPP::SHA512>();
            break;
        case HMAC_MD5:
            m_hash = modes_detail::make_hmac_md5(key, n);
            break;
        case HMAC_SHA1:
            m_hash = hmac<CryptoPP::SHA1>(key, n);
            break;
        case HMAC_SHA2_224:
            m_hash = hmac<CryptoPP::SHA224>(key, n);
            break;
        case HMAC_SHA2_256:
            m_hash = hmac<CryptoPP::SHA256>(key, n);
            break;
        case HMAC_SHA2_384:
            m_hash = hmac<CryptoPP::SHA384>(key, n);
            break;
        case HMAC_SHA2_512:
            m_hash = hmac<CryptoPP::SHA512>(key, n);
            break;
        case HMAC_SHA3_224:
            m_hash = hmac<CryptoPP::SHA3_224>(key, n);
            break;
        case HMAC_SHA3_256:
            m_hash = hmac<CryptoPP::SHA3_256>(key, n);
            break;
        case HMAC_SHA3_384:
            m_hash = hmac<CryptoPP::SHA3_384>(key, n);
            break;
        case HMAC_SHA3_512:
            m_hash = hmac<CryptoPP::SHA3_512>(key, n);
            break;
        default:
            // Not an at-once kind; the second switch decides whether it is a known incremental
            // one.
            at_once = false;
            break;
    }
    if (!at_once) {
        switch (m_auth) {
            case SHA3_224:
                m_hash = std::make_unique<CryptoPP::SHA3_224>();
                break;
            case SHA3_256:
                m_hash = std::make_unique<CryptoPP::SHA3_256>();
                break;
            case SHA3_384:
                m_hash = std::make_unique<CryptoPP::SHA3_384>();
                break;
            case SHA3_512:
                m_hash = std::make_unique<CryptoPP::SHA3_512>();
                break;
            case SHAKE128:
                // SHAKE128 is built with a 32-byte output, so DigestSize and m_taglen become 32;
                // SHAKE256 below gets 64.
                m_hash = std::make_unique<CryptoPP::SHAKE128>(32);
                break;
            case SHAKE256:
                m_hash = std::make_unique<CryptoPP::SHAKE256>(64);
                break;
            case SM3:
                m_hash = std::make_unique<CryptoPP::SM3>();
                break;
            case CRC32_IEEE:
                m_hash = std::make_unique<CryptoPP::CRC32>();
                break;
            case POLY1305: {
                // Poly1305-AES needs a nonce and the system supplies none: a fixed
                // all-zero one keeps the tag defined and reproducible.
                static const unsigned char zero_nonce[16] = {0};
                m_hash = std::make_unique<CryptoPP::Poly1305<CryptoPP::AES>>(key, n, zero_nonce, 16);
                break;
            }
            case SNOWA:
                m_snow3g = std::make_unique<qsnow3g>(bit, key, n, count, fresh);
                m_taglen = 4;
                return;
            case ZUCA:
                // Only the low five bits of fresh reach ZUC, so 0x25 becomes 0x05; SNOW 3G above
                // receives the full value.
                m_zuc = std::make_unique<qzuc>(bit, key, n, count, fresh & 0x1Fu);
                m_taglen = 4;
                return;
            default:
                // An unknown kind leaves m_hash null and m_taglen untouched; returning here keeps
                // the DigestSize call below from running.
                report("In ciphers::get_auth(), unknown authentication requested: " + auth_name(m_auth));
                return;
        }
    }
    m_taglen = m_hash->DigestSize();
    // Only the first switch's kinds get a non-empty m_tag, the marker ProcessData and result test
    // for.
    if (at_once) m_tag.assign(m_taglen, 0);
}

// Fixed digest sizes in bytes, needing no engine. The SHA-2 and SHA-3 HMACs of the same width
// share a size, and every non-HMAC kind gives 0.
unsigned int qmodes::hmac_digest_size(auth_t auth) {
    switch (auth) {
        case HMAC_MD5:
            return 16;
        case HMAC_SHA1:
            return 20;
        case HMAC_SHA2_224:
        case HMAC_SHA3_224:
            return 28;
        case HMAC_SHA2_256:
        case HMAC_SHA3_256:
            return 32;
        case HMAC_SHA2_384:
        case HMAC_SHA3_384:
            return 48;
        case HMAC_SHA2_512:
        case HMAC_SHA3_512:
            return 64;
        default:
            return 0;
    }
}

// The CRC width is kept in m_keylen, and the four flags are stored as given until the named-kind
// and crc_flags_used steps below replace them.
qmodes::qmodes(auth_t auth, unsigned int polynomial, unsigned int width, bool zeroinit, bool swapin,
               bool swapout, bool compout)
    : m_cipher(NO_CIPHER),
      m_auth(auth),
      m_dir(ENCRYPT),
      m_mode(AUTH),
      m_polynomial(polynomial),
      m_keylen(width),
      m_zeroinit(zeroinit),
      m_swapin(swapin),
      m_swapout(swapout),
      m_compout(compout) {
    const std::string name = auth_name(auth);
    const crc_kind* own = named_crc(auth);
    crc_flags flags = {zeroinit, swapin, swapout, compout};
    // A named kind with width 0 takes its own polynomial, width and flags, discarding the flags
    // passed in.
    if (own && width == 0) {
        // A named kind called without parameters is its own CRC, flags included.
        polynomial = m_polynomial = own->polynomial;
        width = m_keylen = own->width;
        flags = own->flags;
    }
    // Named kinds and CRC_POLY pass only with widths 1 to 32; the other kinds skip this check.
    if ((own || auth == CRC_POLY) && (width == 0 || width > 32)) {
        report("In qmodes::qmodes, for CRC: " + name + " invalid key length : " + std::to_string(width));
        return;
    }
    // crc_flags_used may change flags per kind, so the members are written from its answer rather
    // than from the arguments.
    flags = crc_flags_used(auth, flags);
    m_zeroinit = flags.zeroinit;
    m_swapin = flags.swapin;
    m_swapout = flags.swapout;
    m_compout = flags.compout;
    // The tag length is the named kind's byte count, the width itself for CRC_POLY, and 1
    // otherwise.
    m_taglen = own ? own->bytes : auth == CRC_POLY ? width : 1;
    try {
        // The standard CRC-32 is the dependency's; any other parameters are qcrc's.
        if (auth == CRC32_IEEE && polynomial == own->polynomial && width == own->width && !m_zeroinit &&
            m_swapin && m_swapout && m_compout) {
            // Only this exact parameter set goes to Crypto++'s CRC32; any other, for example one
            // with m_zeroinit true, goes to qcrc below.
            m_hash = std::make_unique<CryptoPP::CRC32>();
            return;
        }
        m_crc = std::make_unique<qcrc>(auth, polynomial, width, m_zeroinit, m_swapin, m_swapout, m_compout);
        // A CRC qcrc refuses (and says so) gives no output rather than an unset register.
        if (m_crc->result_size() == 0) m_crc.reset();
    } catch (const std::exception& e) {
        drop_engines();
        report(std::string("In qmodes::qmodes() exception thrown : ") + e.what());
    }
}

// Data goes to the single engine built, tested in the order hash, SNOW 3G, ZUC, CRC. Non-AUTH
// objects and a null pointer with a non-zero len are ignored. For the at-once kinds each call
// overwrites m_tag with the digest of that call's data alone, so only the last call's digest
// remains.
void qmodes::ProcessData(const unsigned char* data, unsigned int len) {
    if (m_mode != AUTH || (!data && len)) return;
    try {
        if (m_hash) {
            if (!m_tag.empty())
                m_hash->CalculateDigest(m_tag.data(), data, len);
            else
                m_hash->Update(data, len);
        } else if (m_snow3g) {
            m_snow3g->ProcessData(data, static_cast<unsigned long long>(len));
        } else if (m_zuc) {
            m_zuc->ProcessData(data, len);
        } else if (m_crc) {
            m_crc->ProcessData(data, len);
        }
    } catch (const std::exception& e) {
        // Engine exceptions are reported here, not rethrown, so the caller sees nothing but the
        // error line.
        report(std::string("In qmodes::ProcessData() exception caught : ") + e.what());
    }
}

void qmodes::result(unsigned char* out, unsigned int len) {
    // A null out writes nothing; len 0 is turned away only for cipher objects, so for AUTH objects
    // it still reaches the engines.
    if (!out || (len == 0 && m_mode != AUTH)) return;
    if (!has_engine()) {
        report("In qmodes::result(), no engine for " +
               (m_mode == AUTH ? auth_name(m_auth) : cipher_name(m_cipher) + " " + mode_name(m_mode)) +
               ": nothing written");
        return;
    }
    try {
        // Cipher objects and the at-once kinds read m_tag; the branches below finalize the
        // incremental engines.
        if (m_mode != AUTH || !m_tag.empty()) {
            // Cipher objects and the digest-at-once kinds: the tag buffer.
            if (m_tag.empty()) {
                report("In qmodes::result(), mode " + mode_name(m_mode) + " has no tag: nothing written");
                return;
            }
            give(out, len, m_tag.data(), m_tag.size());
        } else if (m_hash) {
            // Poly1305 goes through a 16-byte local, so any len gets at most 16 bytes instead of
            // the throw the other hashes give for a len beyond the digest.
            if (m_auth == POLY1305) {
                unsigned char tag[16];
                m_hash->TruncatedFinal(tag, sizeof tag);
                give(out, len, tag, sizeof tag);
            } else {
                m_hash->TruncatedFinal(out, len);  // a len beyond the digest throws, out untouched
            }
        } else if (m_snow3g) {
            unsigned char mac[4];
            m_snow3g->result(mac);
            // The 4-byte MAC goes through a local so len may be shorter or longer than the tag.
            give(out, len, mac, sizeof mac);
        } else if (m_zuc) {
            unsigned char mac[16];
            m_zuc->result(mac);
            // The copy is also capped at the 16-byte local, whatever size ZUC reports.
            give(out, len, mac, std::min<size_t>(m_zuc->result_size(), sizeof mac));
        } else if (m_crc) {
            unsigned char crc[4];
            m_crc->result(crc);
            // At most 4 bytes are copied, the smaller of qcrc's result size and the local
            // register.
            give(out, len, crc, std::min<size_t>(m_crc->result_size(), sizeof crc));
        }
    } catch (const std::exception& e) {
        report(std::string("In qmodes::result() exception caught : ") + e.what());
    }
}

}  // namespace Quorvex
