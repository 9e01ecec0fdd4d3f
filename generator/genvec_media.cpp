// Drawing cases of the media and radio-bearer kinds (SRTP; LTE and RLC join
// here). Each default is drawn whether or not an attribute replaces it, so the
// draws that follow never shift with the input.
#include <algorithm>
#include <cstring>
#include <string>

#include "genvec.h"
#include "genvec_lists.h"
#include "qltepdu.h"
#include "qltesa.h"
#include "qsrtp.h"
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

// A value an attribute gave that sizes a draw, a range or the PDUs: refused,
// naming the attribute, when the bearer cannot use it.
void check_bearer(protocol_t kind, const char* attribute, const std::string& value, bool fits,
                  const std::string& what) {
    if (!fits)
        throw std::runtime_error("for " + EnumString<protocol_t>::From(kind) + " the attribute " + attribute +
                                 "=" + value + " is no " + what);
}

// Key lengths (bytes) each LTE ciphering and integrity algorithm takes; false
// for an algorithm the engine does not have.
bool cipher_key_fits(cipher_t cipher, uint32_t n) {
    switch (cipher) {
        case NULL_CIPHER:
            return n <= 32;
        case AES_CTR:
            return n == 16 || n == 24 || n == 32;
        case SNOWE:
        case ZUCE:
            return n == 16;
        case SNOWV:
        case SNOWV_GCM:
            return n == 32;
        default:
            return false;
    }
}
bool auth_key_fits(auth_t auth, uint32_t n) {
    switch (auth) {
        case NULL_AUTH:
        case AES_CMAC:  // keyed with the ciphering key: its own key is drawn, not used
            return n <= 32;
        case SNOWA:
        case ZUCA:
            return n == 16;
        case SNOWVA:
            return n == 32;
        default:
            return false;
    }
}

// The status PDU element an RLC SUFI holds when none is given: kind 0..8,
// sized by its own draws, multi-byte values most significant byte first.
bytes drawn_sufi(qrand& r, uint32_t seqnum) {
    auto be = [](uint32_t v, uint32_t n) {
        bytes out(n);
        for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
        return out;
    };
    const int32_t k = r.get_int("0..8");
    bytes out;
    switch (k) {
        case 0:
            return be(0x00, 1);
        case 1:
            return be(0x2FFF, 2);
        case 2:
            return be((seqnum & 0xFFFF) + 0x1000, 2);
        case 3: {
            const uint32_t n = static_cast<uint32_t>(r.get_int("0..15"));
            out = be(0x30 + n, 1);
            const qarray<uint16_t> words = r.getu16(n);
            for (uint32_t i = 0; i < n; ++i) out.append(be(words[i], 2));
            return out;
        }
        case 4:
        case 6: {
            const uint32_t n = static_cast<uint32_t>(r.get_int("0..15"));
            out = be((k == 4 ? 0x040000u : 0x070000u) + (n << 12) + seqnum, 3);
            out.append(r.getbyte(n));
            return out;
        }
        case 5: {
            const uint32_t n = static_cast<uint32_t>(r.get_int("2..15"));
            out = be(0x50 + n, 1);
            out.append(r.getbyte(n));
            return out;
        }
        default:
            out = r.getbyte(2);
            out[0] = static_cast<uint8_t>((k == 7 ? 0x60 : 0x80) + (out[0] & 0x0F));
            return out;
    }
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
            name_lookup(mode, value);
        } else if (std::strcmp(name, "cipher") == 0) {
            const std::string drawn_text = cipher_text;
            cipher_text =
                value.find(':') == std::string::npos ? value : upper(rand->getstr(value.c_str()).c_str());
            name_lookup(cipher, cipher_text);
            // An unknown profile keeps the drawn one, text and all: the length
            // and MKI rules read the text.
            srtpcipher_t known;
            if (!EnumString<srtpcipher_t>::To(known, cipher_text)) cipher_text = drawn_text;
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
    // The engine takes the tag length from the profile's name: another
    // would be written back replaced by it (the null profile carries no tag).
    const uint32_t profile_tag = qsrtp::tag_length(cipher);
    uint32_t icvlen = profile_tag;
    query(sec, "icvlen", icvlen);
    check_length("icvlen", icvlen, icvlen == profile_tag || cipher == NULL_SRTP,
                 "tag length of " + cipher_text + " (" + std::to_string(profile_tag) + " bytes)");
    uint32_t blksize = 0;
    query(sec, "blksize", blksize);
    check_length("blksize", blksize, blksize <= 255, "RTP padding block size (up to 255 bytes)");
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
    // The sender pads whenever the first header octet has the padding bit,
    // but writes an extension only with `ext`: in a receiving stream, `ver`
    // may set the extension bit only with it, or no packet could be read.
    if ((version & 0x10) != 0 && !ext && !is_sending(f.dir))
        throw std::runtime_error(
            "on line 3309 for SRTP a receiving stream with ver=" + std::string(sec->Attribute("ver")) +
            " is refused: its first header octet sets the extension bit 0x10 without ext=true");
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
    query_sized_array(sec, "SRTP", "cipherkey", *cipherkey,
                      cipher_text + " takes a key of ckeylen=" + std::to_string(ckeylen) + " bytes");

    uint32_t akeylen = 0, saltlen = 12;
    auto authkey = std::make_shared<bytes>();
    if (hmac) {
        akeylen = 20;
        saltlen = 14;
        query(sec, "akeylen", akeylen);
        check_length("akeylen", akeylen, akeylen <= 64,
                     "HMAC-SHA1 key length of this system (up to 64 bytes)");
        *authkey = rand->getbyte(akeylen);
        query_sized_array(sec, "SRTP", "authkey", *authkey,
                          "its HMAC-SHA1 key has akeylen=" + std::to_string(akeylen) + " bytes");
    }
    query(sec, "saltlen", saltlen);
    const uint32_t fitting_salt = hmac ? 14 : 12;
    check_length("saltlen", saltlen, cipher == NULL_SRTP ? saltlen <= 14 : saltlen == fitting_salt,
                 cipher == NULL_SRTP
                     ? "salt length up to 14 bytes"
                     : "salt length of " + cipher_text + " (" + std::to_string(fitting_salt) + " bytes)");
    auto salt = std::make_shared<bytes>(rand->getbyte(saltlen));
    query_sized_array(sec, "SRTP", "salt", *salt,
                      cipher_text + " takes a salt of saltlen=" + std::to_string(saltlen) + " bytes");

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
        query_sized_array(sec, "SRTP", "mkidata", *mkidata,
                          "its packets carry an MKI of mkilen=" + std::to_string(mkilen) + " bytes");
    }

    // A receiver splits the header by its CSRC count and the extension's
    // length field; a sender writes the record's lists whatever they say.
    if (!is_sending(f.dir)) {
        auto given = [sec](const char* name) {
            const char* value = sec->Attribute(name);
            return std::string(value ? value : "");
        };
        if (ext && !qsrtp::extension_whole(*exthdr))
            throw std::runtime_error("on line 3307 for SRTP a receiving stream with exthdr=" +
                                     given("exthdr") + " is refused: its length field does not count the " +
                                     std::to_string(exthdr->get_size() - std::min(exthdr->get_size(), 4u)) +
                                     " bytes after its first four in 32-bit words");
        if (csrc->get_size() > qsrtp::max_csrc)
            throw std::runtime_error("on line 3308 for SRTP a receiving stream with csrc=" + given("csrc") +
                                     " is refused: its " + std::to_string(csrc->get_size()) +
                                     " CSRC words are more than the " + std::to_string(qsrtp::max_csrc) +
                                     " a header's count announces");
    }

    bytes arwin;
    window_rule(f, "SRTP", arlen, arwin);

    // Received packets find their flow by the SSRC.
    claim_identifier(f, "SRTP", {part(sec, "ssrc", ssrc, [this] { return rand->get_u32(); })});

    qsrtpsa::params p;
    p.direction = f.dir;
    p.mode = mode;
    p.cipher = cipher;
    p.icvlen = icvlen;
    p.blksize = blksize;
    p.seqnum = seqnum;
    p.roc = roc;
    p.ssrc = ssrc;
    p.version = version;
    p.type = type;
    p.padding = pad;
    p.extension = ext;
    p.exthdr = *exthdr;
    p.marker = marker;
    p.mki = mki;
    p.ckeylen = ckeylen;
    p.cipherkey = *cipherkey;
    p.akeylen = akeylen;
    p.authkey = *authkey;
    p.saltlen = saltlen;
    p.salt = *salt;
    p.mkilen = mkilen;
    p.mkidata = *mkidata;
    p.cc = cc;
    p.csrc = *csrc;
    p.arlen = arlen;
    p.arwin = arwin;
    auto record = std::make_shared<qsrtpsa>(std::move(p));
    cipherkey->serase();
    authkey->serase();
    salt->serase();
    register_stream(f, record, [&] {
        auto copy = std::make_shared<qsrtpsa>(record);
        copy->set_field<direction_t>(DIRECTION, ENCAP);
        return copy;
    });
}

void genvec::draw_lte(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;
    const protocol_t kind = f.kind;

    cipher_t cipher = SNOWE;
    EnumString<cipher_t>::To(cipher, rand->getstr("SNOWE:ZUCE:AES_CTR:SNOWV_GCM:SNOWV"));
    auth_t auth = SNOWA;
    EnumString<auth_t>::To(auth, rand->getstr("SNOWA:ZUCA:AES_CMAC:SNOWVA"));
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "auth") == 0) {
            pick(auth, value);
        } else if (std::strcmp(name, "cipher") == 0) {
            pick(cipher, value);
        } else if (std::strcmp(name, "name") == 0) {
            check_record_name(4910, "LTE/RLC", "LTESA", name, value);
        } else if (!one_of(name, {"dir",    "type",   "snlen",    "datctrl",   "poll",     "ext",
                                  "prot",   "rsn",    "pdutype",  "hdrext",    "pgkindex", "sdutype",
                                  "bearer", "lenind", "ptkident", "kdid",      "seqnum",   "hfni",
                                  "fms",    "nmp",    "hrw",      "fresh",     "icvlen",   "bitmaplen",
                                  "sufi",   "bitmap", "ckeylen",  "cipherkey", "akeylen",  "authkey"})) {
            unknown_attribute(4953, "LTE/RLC", name, value);
        }
    });

    // Keys: the SNOW-V AEAD carries its own tag and needs no integrity key.
    if (cipher == SNOWV_GCM) auth = NULL_AUTH;
    uint32_t ckeylen = cipher == SNOWV_GCM || cipher == SNOWV ? 32 : 16;
    query(sec, "ckeylen", ckeylen);
    check_bearer(kind, "ckeylen", std::to_string(ckeylen), cipher_key_fits(cipher, ckeylen),
                 "key length of " + EnumString<cipher_t>::From(cipher));
    auto cipherkey = std::make_shared<bytes>(rand->getbyte(ckeylen));
    query_sized_array(
        sec, EnumString<protocol_t>::From(kind).c_str(), "cipherkey", *cipherkey,
        EnumString<cipher_t>::From(cipher) + " takes a key of ckeylen=" + std::to_string(ckeylen) + " bytes");
    uint32_t akeylen = cipher == SNOWV_GCM ? 0 : auth == SNOWVA ? 32 : 16;
    query(sec, "akeylen", akeylen);
    check_bearer(kind, "akeylen", std::to_string(akeylen), auth_key_fits(auth, akeylen),
                 "key length of " + EnumString<auth_t>::From(auth));
    auto authkey = std::make_shared<bytes>(rand->getbyte(akeylen));
    query_sized_array(
        sec, EnumString<protocol_t>::From(kind).c_str(), "authkey", *authkey,
        EnumString<auth_t>::From(auth) + " takes a key of akeylen=" + std::to_string(akeylen) + " bytes");

    bool poll = rand->getbool();
    query(sec, "poll", poll);
    bool ext = rand->getbool();
    query(sec, "ext", ext);
    bool datctrl = rand->getbool();
    query(sec, "datctrl", datctrl);

    // The sequence-number length sizes the ranges below: only the layouts' lengths are taken
    // (RLC control PDUs only in the 12-bit layout, whose first bit tells them from data PDUs).
    int32_t snlen = kind == RLC ? (datctrl ? rand->get_int("7:12") : 12)
                                : rand->get_int(datctrl ? "7:12:16:18" : "5:12:15:18");
    if (sec) query(sec, "snlen", snlen);
    const bool known =
        kind == RLC ? snlen == 12 || (datctrl && snlen == 7)
                    : snlen == 5 || snlen == 7 || snlen == 12 || snlen == 15 || snlen == 16 || snlen == 18;
    check_bearer(kind, "snlen", std::to_string(snlen), known, "sequence-number length of its PDU layouts");

    uint8_t pdutype = 3;
    if (!datctrl && !(kind == LTE && snlen == 5)) pdutype = static_cast<uint8_t>(rand->get_uint("0..2"));
    query(sec, "pdutype", pdutype);
    // Control PDUs other than the end marker travel without protection.
    if (!datctrl && pdutype != 3) {
        cipher = NULL_CIPHER;
        auth = NULL_AUTH;
        ckeylen = akeylen = 0;
        *cipherkey = bytes();
        *authkey = bytes();
    }

    const uint32_t top = (1u << snlen) - 1;
    const std::string sequence = "0.." + std::to_string(top);
    const std::string hyperframe = "0.." + std::to_string(1048576u - (1u << snlen));

    uint8_t hdrext = static_cast<uint8_t>(rand->get_uint("0..2"));
    query(sec, "hdrext", hdrext);
    // The RLC AM data header has two bits for it, beside the poll bit and the sequence number.
    check_bearer(kind, "hdrext", std::to_string(hdrext), kind != RLC || snlen != 12 || !datctrl || hdrext < 4,
                 "header extension of the two bits an RLC AM data header has for it");
    uint16_t lenind = rand->get_u16();
    query(sec, "lenind", lenind);
    uint32_t seqnum = rand->get_uint(sequence.c_str());
    query(sec, "seqnum", seqnum);
    uint32_t hfni = rand->get_uint(hyperframe.c_str());
    query(sec, "hfni", hfni);
    // COUNT is HFN followed by SN: a wider sequence number has no place in it
    // (the engine would number on from 2^snlen - 1, not from the record's value).
    check_bearer(
        kind, "seqnum", std::to_string(seqnum), seqnum <= top,
        "sequence number of snlen=" + std::to_string(snlen) + " bits (at most " + std::to_string(top) + ")");
    bytes sufi;
    query_array(sec, "sufi", sufi);
    if (sufi.empty()) sufi = drawn_sufi(*rand, seqnum);
    uint32_t fms = rand->get_uint(sequence.c_str());
    query(sec, "fms", fms);
    uint8_t pgkindex = static_cast<uint8_t>(rand->get_uint("0..32"));
    query(sec, "pgkindex", pgkindex);
    uint16_t ptkident = static_cast<uint16_t>(rand->get_uint("0..65535"));
    query(sec, "ptkident", ptkident);
    uint8_t sdutype = static_cast<uint8_t>(rand->get_uint("0..2"));
    query(sec, "sdutype", sdutype);
    uint16_t kdid = static_cast<uint16_t>(rand->get_uint("0..65535"));
    query(sec, "kdid", kdid);
    uint32_t nmp = rand->get_uint(sequence.c_str());
    query(sec, "nmp", nmp);
    uint32_t hrw = rand->get_uint(sequence.c_str());
    query(sec, "hrw", hrw);
    uint8_t bearer = static_cast<uint8_t>(rand->get_uint("0..31"));
    query(sec, "bearer", bearer);
    uint32_t fresh = rand->get_u32();
    query(sec, "fresh", fresh);
    const bool long_tags = cipher == SNOWV_GCM || auth == SNOWVA;
    uint32_t icvlen = long_tags ? rand->get_uint("4:8:16") : 4;
    query(sec, "icvlen", icvlen);
    check_bearer(kind, "icvlen", std::to_string(icvlen),
                 icvlen == 4 || (long_tags && (icvlen == 8 || icvlen == 16)),
                 "MAC-I length of the algorithms");

    // The record in its constructor's order (fresh, icvlen after hrw).
    qltesa::params p;
    p.direction = f.dir;
    p.type = kind;
    p.cipher = cipher;
    p.auth = auth;
    p.snlen = snlen;
    p.datactrl = datctrl;
    p.pollbit = poll;
    p.extension = ext;
    p.rsn = false;
    p.pdutype = pdutype;
    p.hdrext = hdrext;
    p.pgkindex = pgkindex;
    p.sdutype = sdutype;
    p.bearer = bearer;
    p.lengthind = lenind;
    p.ptkindent = ptkident;
    p.kdid = kdid;
    p.seqnum = seqnum;
    p.hfni = hfni;
    p.fms = fms;
    p.nmp = nmp;
    p.hrw = hrw;
    p.fresh = fresh;
    p.icvlen = icvlen;
    p.ckeylen = ckeylen;
    p.akeylen = akeylen;
    p.bitmaplen = 0u;
    p.sufi = sufi;
    p.bitmap = bytes();
    p.cipherkey = *cipherkey;
    p.authkey = *authkey;
    auto record = std::make_shared<qltesa>(std::move(p));
    cipherkey->serase();
    authkey->serase();
    // A status report of a length without one is no PDU at all: nothing for a receiver.
    if (!is_sending(f.dir) && lte_pdu::empty_control_pdu(*record))
        throw std::runtime_error("on line 4954 for " + EnumString<protocol_t>::From(kind) +
                                 " a receiving stream with snlen=" + std::to_string(snlen) +
                                 " is refused: its control PDUs of pdutype=" + std::to_string(pdutype) +
                                 " have no status report of that length, so its sender makes empty PDUs");
    register_stream(f, record, [&] {
        auto copy = std::make_shared<qltesa>(record);
        return copy;
    });
}

}  // namespace Quorvex
