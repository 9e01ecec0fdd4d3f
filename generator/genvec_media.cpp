// Drawing cases of the media and radio-bearer kinds (SRTP; LTE and RLC join
// here). Each default is drawn whether or not an attribute replaces it, so the
// draws that follow never shift with the input.
#include <cstring>
#include <string>

#include "genvec.h"
#include "genvec_lists.h"
#include "qquorvex.h"
#include "qsrtpsa.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using genvec_lists::one_of;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A length an attribute gave that sizes a draw: refused, naming the attribute,
// when the profile cannot use it.
void check_length(const char* attribute, uint32_t value, bool fits, const std::string& what) {
    if (!fits)
        throw std::runtime_error(std::string("for SRTP the attribute ") + attribute + "=" +
                                 std::to_string(value) + " is no " + what);
}

}  // namespace

void genvec::draw_srtp(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;

    // The profile is kept as text too: the length and MKI rules read the text.
    std::string cipher_text = rand->getstr(
        "NULL_SRTP:AES_CTR_SHA1:AEAD_AES_128_GCM:AEAD_AES_256_GCM:AEAD_AES_128_GCM_8:AEAD_AES_256_GCM_8:"
        "AEAD_AES_128_GCM_12:AEAD_AES_256_GCM_12:AEAD_AES_128_CCM:AEAD_AES_256_CCM:AEAD_AES_128_CCM_8:"
        "AEAD_AES_256_CCM_8:AEAD_AES_128_CCM_12:AEAD_AES_256_CCM_12:ARIA_128_CTR_HMAC_SHA1_80:"
        "ARIA_128_CTR_HMAC_SHA1_32:ARIA_192_CTR_HMAC_SHA1_80:ARIA_192_CTR_HMAC_SHA1_32:ARIA_256_CTR_HMAC_"
        "SHA1_80:"
        "ARIA_256_CTR_HMAC_SHA1_32:AEAD_ARIA_128_GCM:AEAD_ARIA_256_GCM");
    srtpcipher_t cipher = AES_CTR_SHA1;
    EnumString<srtpcipher_t>::To(cipher, cipher_text);
    protocol_t mode = SRTP;

    uint32_t arlen = 0;
    bool arlen_drawn = false;
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "name") == 0) {
            check_record_name(3257, "SRTP", "SRTPSA", name, value);
        } else if (std::strcmp(name, "mode") == 0) {
            EnumString<protocol_t>::To(mode, value);
        } else if (std::strcmp(name, "cipher") == 0) {
            cipher_text =
                value.find(':') == std::string::npos ? value : upper(rand->getstr(value.c_str()).c_str());
            EnumString<srtpcipher_t>::To(cipher, cipher_text);
        } else if (std::strcmp(name, "arlen") == 0) {
            arlen_drawn = number_draw(value, arlen);
        } else if (!one_of(name, {"dir",  "icvlen",  "seqnum",    "roc",     "ssrc",    "blksize",
                                  "ver",  "type",    "pad",       "ext",     "exthdr",  "marker",
                                  "mki",  "ckeylen", "cipherkey", "akeylen", "authkey", "saltlen",
                                  "salt", "mkilen",  "mkidata",   "cc",      "csrc",    "arwin"})) {
            unknown_attribute(3306, "SRTP", name, value);
        }
    });
    if (!arlen_drawn) query(sec, "arlen", arlen);

    const bool hmac = contains(cipher_text, "CTR");
    uint32_t icvlen = contains(cipher_text, "GCM_8") || contains(cipher_text, "CCM_8")     ? 8
                      : contains(cipher_text, "GCM_12") || contains(cipher_text, "CCM_12") ? 12
                      : contains(cipher_text, "SHA1_32")                                   ? 4
                      : contains(cipher_text, "SHA1_80") || cipher_text == "AES_CTR_SHA1"  ? 10
                                                                                           : 16;
    query(sec, "icvlen", icvlen);
    uint32_t blksize = 0;
    query(sec, "blksize", blksize);
    uint16_t seqnum = rand->get_u16();
    query(sec, "seqnum", seqnum);
    uint32_t roc = rand->get_u32();
    query(sec, "roc", roc);
    uint32_t ssrc = rand->get_u32();
    query(sec, "ssrc", ssrc);
    uint8_t version = 0x80;
    query(sec, "ver", version);
    if (version == 2) version = 0x80;  // the version number rather than its header bits
    uint8_t type = rand->get_u8();
    query(sec, "type", type);
    bool pad = false;
    query(sec, "pad", pad);

    bool ext = rand->getbool();
    query(sec, "ext", ext);
    auto exthdr = std::make_shared<bytes>();
    if (ext) {
        *exthdr = bytes(std::string("FCFC0000"));
        query_array(sec, "exthdr", *exthdr);
        // An empty attribute (which the array query leaves unread) asks for a
        // random extension of whole words.
        const char* given = sec ? sec->Attribute("exthdr") : nullptr;
        if (exthdr->empty() || (given && *given == '\0')) {
            const uint32_t words = rand->get_uint("0..30");
            const bytes data = rand->getbyte(4 * words);
            *exthdr = bytes(4);
            (*exthdr)[0] = 0xAA;
            (*exthdr)[1] = 0xAA;
            (*exthdr)[2] = static_cast<uint8_t>(words >> 8);
            (*exthdr)[3] = static_cast<uint8_t>(words & 0xFF);
            exthdr->append(data);
        }
    }
    bool marker = rand->getbool();
    query(sec, "marker", marker);
    bool mki = false;
    if (hmac) {
        mki = rand->getbool();
        query(sec, "mki", mki);
    }

    uint32_t ckeylen = contains(cipher_text, "256") ? 32 : contains(cipher_text, "192") ? 24 : 16;
    query(sec, "ckeylen", ckeylen);
    check_length(
        "ckeylen", ckeylen,
        cipher == NULL_SRTP ? ckeylen <= 32 : ckeylen == 16 || ckeylen == 24 || ckeylen == 32,
        cipher == NULL_SRTP ? "key length up to 32 bytes" : "AES or ARIA key length (16, 24 or 32 bytes)");
    auto cipherkey = std::make_shared<bytes>(rand->getbyte(ckeylen));
    query_array(sec, "cipherkey", *cipherkey);

    uint32_t akeylen = 0, saltlen = 12;
    auto authkey = std::make_shared<bytes>();
    if (hmac) {
        akeylen = 20;
        saltlen = 14;
        query(sec, "akeylen", akeylen);
        check_length("akeylen", akeylen, akeylen <= 64,
                     "HMAC-SHA1 key length of this system (up to 64 bytes)");
        *authkey = rand->getbyte(akeylen);
        query_array(sec, "authkey", *authkey);
    }
    query(sec, "saltlen", saltlen);
    const uint32_t fitting_salt = hmac ? 14 : 12;
    check_length("saltlen", saltlen, cipher == NULL_SRTP ? saltlen <= 14 : saltlen == fitting_salt,
                 cipher == NULL_SRTP
                     ? "salt length up to 14 bytes"
                     : "salt length of " + cipher_text + " (" + std::to_string(fitting_salt) + " bytes)");
    auto salt = std::make_shared<bytes>(rand->getbyte(saltlen));
    query_array(sec, "salt", *salt);

    uint32_t cc = rand->get_uint("1..5");
    query(sec, "cc", cc);
    check_length("cc", cc, cc <= 15, "CSRC count (up to 15)");
    bytes csrc_bytes = rand->getbyte(4 * cc);
    query_array(sec, "csrc", csrc_bytes);
    auto csrc = std::make_shared<qarray<uint32_t>>(csrc_bytes, BIG);

    uint32_t mkilen = 0;
    auto mkidata = std::make_shared<bytes>();
    if (mki) {
        mkilen = rand->get_uint("1..512");
        query(sec, "mkilen", mkilen);
        check_length("mkilen", mkilen, mkilen <= 512, "MKI length (up to 512 bytes)");
        *mkidata = rand->getbyte(mkilen);
        query_array(sec, "mkidata", *mkidata);
    }

    bytes arwin;
    window_rule(f, "SRTP", arlen, arwin);

    auto record = std::make_shared<qsrtpsa>(f.dir, mode, cipher, icvlen, blksize, seqnum, roc, ssrc, version,
                                            type, pad, ext, exthdr, marker, mki, ckeylen, cipherkey, akeylen,
                                            authkey, saltlen, salt, mkilen, mkidata, cc, csrc, arlen, arwin);
    cipherkey->serase();
    authkey->serase();
    salt->serase();
    register_stream(f, record, [&] {
        auto copy = std::make_shared<qsrtpsa>(record);
        copy->set_field<direction_t>(DIRECTION, ENCAP);
        return qquorvex::get_srtp(rand, copy, f.replay);
    });
}

}  // namespace Quorvex
