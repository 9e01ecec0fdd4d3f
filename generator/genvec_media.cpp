// Drawing cases of the media and radio-bearer kinds (SRTP; LTE and RLC join
// here). Each default is drawn whether or not an attribute replaces it, so the
// draws that follow never shift with the input.
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "genvec.h"
#include "genvec_lists.h"
#include "genvec_shown.h"
#include "genvec_takes.h"
#include "qlte.h"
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

// A length attribute and the array it measures, as the user gave them: the
// length itself, else the byte count of the array given whole (a given array
// sets its length).
struct array_length {
    const char* length;
    const char* array;
    bool given = false;
    bool from_array = false;
    uint32_t value = 0;

    // Read from the element: the length attribute when it parses, else the
    // array's byte count (`count`, 0 when no array is given whole).
    array_length(const tinyxml2::XMLElement* sec, const char* length_name, const char* array_name,
                 uint32_t count)
        : length(length_name), array(array_name) {
        if (genvec_takes::queried_number(sec, length, &value)) {
            given = true;
        } else if (count != 0) {
            given = from_array = true;
            value = count;
        }
    }
    bool nonzero() const { return given && value != 0; }
    // As a message names it: "ckeylen=24", or "cipherkey of 24 bytes".
    std::string shown() const {
        return from_array ? std::string(array) + " of " + std::to_string(value) + " bytes"
                          : std::string(length) + "=" + std::to_string(value);
    }
};

// "for KIND the attribute X is refused: why".
[[noreturn]] void refuse(const std::string& kind, const std::string& shown, const std::string& why) {
    throw std::runtime_error("for " + kind + " the attribute " + shown + " is refused: " + why);
}

// The list a name attribute draws from: its own known items when it gives a
// colon list, else the kind's list (an absent or unknown name keeps the drawn
// one); and whether it gave one name, which nothing redraws.
struct choice {
    std::string list;
    bool given = false;  // one name
    bool user = false;   // the attribute's own names
};
template <class E>
choice choice_of(const std::string& upper_value, bool present, const char* kind_list) {
    if (!present) return {kind_list, false, false};
    std::string known;
    for (const std::string& item : qrand::tokenizer(upper_value.c_str(), ":")) {
        E value;
        if (!item.empty() && EnumString<E>::To(value, item)) known += (known.empty() ? "" : ":") + item;
    }
    if (known.empty()) return {kind_list, false, false};
    E one{};
    return {known, genvec_takes::one_name<E>(upper_value, one), true};
}

// A number an attribute gave that sizes a draw or a header: refused, naming
// the attribute, when no choice can use it.
void check_number(const char* kind, const std::string& shown, bool fits, const std::string& what) {
    if (!fits)
        throw std::runtime_error(std::string("for ") + kind + " the attribute " + shown + " is no " + what);
}

// The attributes of a redraw that found no choice taking them all: refused
// together when each alone is taken by some choice, naming them (`after`
// closes the reason).
[[noreturn]] void refuse_together(const std::string& kind, const std::vector<std::string>& shown,
                                  const std::string& choices, const std::string& after = "") {
    throw std::runtime_error("for " + kind + " the attributes " + genvec_lists::in_words(shown, " and ") +
                             " are refused together: no " + choices + " takes them all" + after);
}

// ---- SRTP profiles ----

// What an SRTP profile takes of the values a user may give. A name that
// gives a key size takes that size only (AES_CTR_SHA1 takes any AES key);
// the counter-mode profiles carry an HMAC-SHA1 key, a 14-byte salt and may
// carry an MKI, the AEAD ones a 12-byte salt; NULL_SRTP uses no key and no
// salt (its record writes their lengths 0).
struct srtp_profile {
    std::string name;
    bool null() const { return name == "NULL_SRTP"; }
    bool hmac() const { return contains(name, "CTR"); }
    uint32_t key_size() const {
        return contains(name, "256") ? 32 : contains(name, "192") ? 24 : contains(name, "128") ? 16 : 0;
    }
    bool carries_key(uint32_t n) const {
        if (null()) return n == 0;
        return key_size() ? n == key_size() : n == 16 || n == 24 || n == 32;
    }
    std::string key_text() const {
        return key_size() ? "a key of " + std::to_string(key_size()) + " bytes"
                          : "a key of 16, 24 or 32 bytes";
    }
    uint32_t salt() const { return null() ? 0 : hmac() ? 14 : 12; }
    // The tag its packets carry: none under NULL_SRTP, else as the name gives it.
    uint32_t tag() const {
        srtpcipher_t c = NULL_SRTP;
        EnumString<srtpcipher_t>::To(c, name);
        return null() ? 0 : qsrtp::tag_length(c);
    }
};

// A value given that only some profiles take as the file would carry it.
struct srtp_need {
    std::string shown;                                      // the attribute as given
    std::function<bool(const srtp_profile&)> carries;       // the profile takes it as given
    std::function<bool(const srtp_profile&)> uses;          // the profile uses the attribute at all
    std::function<std::string(const srtp_profile&)> takes;  // what the profile takes instead
    std::string none;                                       // what no profile takes
};

// ---- LTE ciphering and integrity ----

// Key lengths (bytes) each LTE algorithm takes; false for an algorithm the
// engine does not have. NULL_CIPHER and NULL_AUTH use no key, AES_CMAC none of
// its own (it is keyed with the ciphering key): up to 32 bytes are drawn and
// written for them.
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
        case AES_CMAC:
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
// What a message says an algorithm takes.
std::string cipher_key_text(cipher_t cipher) {
    switch (cipher) {
        case NULL_CIPHER:
            return "a key of up to 32 bytes, which it does not use";
        case AES_CTR:
            return "a key of 16, 24 or 32 bytes";
        case SNOWV:
        case SNOWV_GCM:
            return "a key of 32 bytes";
        default:
            return "a key of 16 bytes";
    }
}
std::string auth_key_text(auth_t auth) {
    switch (auth) {
        case NULL_AUTH:
            return "a key of up to 32 bytes, which it does not use";
        case AES_CMAC:
            return "a key of up to 32 bytes";
        case SNOWVA:
            return "a key of 32 bytes";
        default:
            return "a key of 16 bytes";
    }
}
// Whether a record of these algorithms carries a key of n bytes as given (a
// record without the algorithm writes its key length 0).
bool carries_cipher_key(cipher_t cipher, uint32_t n) {
    return cipher == NULL_CIPHER ? n == 0 : cipher_key_fits(cipher, n);
}
bool carries_auth_key(cipher_t cipher, auth_t auth, uint32_t n) {
    return auth == NULL_AUTH || cipher == SNOWV_GCM ? n == 0 : auth_key_fits(auth, n);
}

// Whether control PDUs of this type are empty at this sequence-number length
// (a status report of a length without one), as the engine's layouts build them.
bool empty_control(protocol_t kind, int snlen, uint8_t pdutype) {
    qltesa::params p;
    p.type = kind;
    p.snlen = snlen;
    p.datactrl = false;
    p.pdutype = pdutype;
    p.cipher = NULL_CIPHER;
    p.auth = NULL_AUTH;
    p.icvlen = 0;
    qltesa probe(std::move(p));
    return lte_pdu::empty_control_pdu(probe);
}

// ---- what LTE and RLC PDUs carry ----

// The PDUs a stream's record makes, for telling which of its header values
// reach them: a value they do not carry moves no byte of the stream.
struct lte_pdus {
    protocol_t kind;
    bool data;
    int snlen;
    uint8_t pdutype;
    cipher_t cipher;
    auth_t auth;
    bool ext, poll;
    uint8_t hdrext;
    bool sufi_numbered;   // a drawn STATUS element holds the sequence number
    bool long_payload;    // a payload may reach 125 bytes: a two-byte RLC AM length indicator
    bool empty_payloads;  // every payload is empty: a stream cipher has no byte to cipher
    bool wraps;           // the sequence number wraps before the stream's last PDU, moving the HFN on
    bool count_ends;      // COUNT reaches its last value within the stream, which ends it there
    bool snlen_given;     // else datctrl chose the lengths snlen was drawn from

    bool lte() const { return kind == LTE; }
    // Some byte of a PDU is ciphered: a payload, a SUFI behind it, or the SNOW-V-GCM tag.
    bool ciphered() const {
        return cipher != NULL_CIPHER && (!empty_payloads || cipher == SNOWV_GCM || sufi_sent());
    }
    bool checked() const { return auth != NULL_AUTH && cipher != SNOWV_GCM; }
    // COUNT enters ciphering and the integrity algorithms but AES_CMAC, which
    // takes the PDU alone.
    bool counted() const { return ciphered() || (checked() && auth != AES_CMAC); }
    // PDCP status reports exist at these lengths only; elsewhere they are empty.
    bool reports() const {
        return !data && lte() && (pdutype == 0 || pdutype == 2) &&
               (snlen == 12 || snlen == 15 || snlen == 18);
    }
    bool rlc_reset() const { return !data && !lte() && (pdutype == 1 || pdutype == 2); }
    bool rlc_status() const { return !data && !lte() && pdutype == 0; }
    bool rlc_am() const { return data && !lte() && snlen == 12; }
    bool rlc_um() const { return data && !lte() && snlen != 12; }
    bool sidelink_plain() const {
        return data && lte() && snlen == 16 && cipher != SNOWV_GCM && auth == NULL_AUTH;
    }
    bool length_indicator() const { return (rlc_um() && ext) || (rlc_am() && hdrext != 2); }
    bool sufi_sent() const { return rlc_status() || (rlc_am() && poll && hdrext != 2); }
    // As a line names them.
    std::string words() const {
        if (data)
            return lte() ? (snlen == 16 ? "LTE sidelink data PDUs" : "LTE data PDUs")
                         : (snlen == 12 ? "RLC AM data PDUs" : "RLC UM data PDUs");
        if (pdutype == 3) return "end markers";
        if (!lte())
            return pdutype == 0 ? "RLC STATUS PDUs" : pdutype == 1 ? "RLC RESET PDUs" : "RLC RESET ACK PDUs";
        if (pdutype == 1) return "PDCP interspersed feedback PDUs";
        const std::string report = pdutype == 0 ? "PDCP status reports" : "WLAN status reports";
        return reports() ? report : "empty " + report;
    }
};

// The header values a stream's PDUs do not carry, each with why and what the
// file carries instead (`first_sn`: the first PDU's sequence number).
std::vector<genvec_takes::not_used> lte_not_carried(const lte_pdus& s, uint32_t first_sn) {
    const std::string pdus = s.words(), without = pdus + " without it";
    std::vector<genvec_takes::not_used> out;
    auto unless = [&](bool carried, const char* name, const std::string& why, const std::string& instead) {
        if (!carried) out.push_back({name, why, instead});
    };
    // An RLC RESET carries the HFN, which a wrap of the sequence number moves on.
    const bool numbered = s.data || s.pdutype == 3 || s.reports() || (s.rlc_status() && s.sufi_numbered) ||
                          (s.rlc_reset() && s.wraps);
    const std::string uncounted =
        s.checked() ? "ciphered nor integrity-protected with COUNT (AES_CMAC takes the PDU alone)"
                    : "ciphered nor integrity-protected";
    unless(numbered || s.counted() || s.count_ends, "seqnum",
           pdus + " carry no sequence number and are neither " + uncounted, without);
    unless(s.counted() || s.rlc_reset() || s.count_ends, "hfni",
           "the HFN enters only ciphering, integrity other than AES_CMAC and RLC RESET headers, and " + pdus +
               " have none of them",
           without);
    // The engine puts each status report's own sequence number in its FMS.
    if (s.reports())
        unless(false, "fms", "each status report carries its own sequence number as FMS",
               "status reports whose FMS is their own sequence number, " + std::to_string(first_sn) +
                   " in the first");
    else
        unless(false, "fms",
               s.lte() ? "only PDCP status reports carry an FMS, each its own sequence number"
                       : "RLC PDUs carry no FMS",
               without);
    for (const char* name : {"nmp", "hrw"})
        unless(s.reports() && s.pdutype == 2, name,
               "only WLAN status reports, control PDUs of PDU type 2 with sequence numbers of 12, 15 or 18 "
               "bits, "
               "carry it",
               without);
    unless(!s.data || s.sidelink_plain(), "pdutype",
           s.lte() ? "data PDUs carry no PDU type, but for sidelink ones of 16-bit sequence numbers without "
                     "integrity"
                   : "RLC data PDUs carry no PDU type",
           without);
    // A 5-bit sequence number fills the octet: an end marker is a data PDU's bytes.
    unless(!(s.lte() && s.snlen == 5 && s.pdutype == 3 && s.snlen_given), "datctrl",
           "PDUs of 5-bit sequence numbers carry no D/C bit, and an end marker has the bytes of a data PDU",
           "PDUs alike either way");
    unless(s.rlc_am(), "poll", "only RLC AM data PDUs, of 12-bit sequence numbers, carry a poll bit",
           without);
    unless(s.rlc_um(), "ext", "only RLC UM data PDUs, of 7-bit sequence numbers, carry an extension bit",
           without);
    if (!s.rlc_am())
        unless(false, "hdrext", "only RLC AM data PDUs, of 12-bit sequence numbers, carry a header extension",
               without);
    else
        unless(
            s.hdrext == 2 || s.long_payload, "hdrext",
            "an RLC AM data header carries it only before a length indicator of 125 or more, and no payload "
            "of the stream reaches 125 bytes",
            "PDUs with header extension 1");
    // RLC data headers write the length of their own payload.
    unless(false, "lenind",
           s.length_indicator() ? "each RLC data PDU carries the length of its own payload"
                                : pdus + " carry no length indicator",
           s.length_indicator() ? "PDUs whose length indicator is their payload's length" : without);
    unless(!s.lte() && s.sufi_sent(), "sufi",
           s.lte() ? "LTE PDUs carry no SUFI"
                   : "only RLC STATUS PDUs, and AM data PDUs that poll with a header extension other than 2, "
                     "carry a SUFI",
           without);
    unless(s.ciphered() || (s.checked() && s.auth == ZUCA), "bearer",
           "the bearer enters only ciphering and ZUCA integrity", without);
    unless(s.checked() && (s.auth == SNOWA || s.auth == SNOWVA), "fresh",
           "FRESH enters only SNOWA and SNOWVA integrity", without);
    // The record's RSN is never read from the element.
    unless(false, "rsn",
           s.lte() ? "LTE PDUs carry no RSN" : "it is not read: RLC RESET and RESET ACK PDUs carry RSN 0",
           s.rlc_reset() ? pdus + " with RSN 0" : without);
    return out;
}

// The status PDU element an RLC SUFI holds when none is given: kind 0..8,
// sized by its own draws, multi-byte values most significant byte first.
// `numbered`: the element holds the sequence number (kinds 2, 4 and 6).
bytes drawn_sufi(qrand& r, uint32_t seqnum, bool& numbered) {
    auto be = [](uint32_t v, uint32_t n) {
        bytes out(n);
        for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
        return out;
    };
    const int32_t k = r.get_int("0..8");
    numbered = k == 2 || k == 4 || k == 6;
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
    static const char* const profiles =
        "NULL_SRTP:AES_CTR_SHA1:AEAD_AES_128_GCM:AEAD_AES_256_GCM:AEAD_AES_128_GCM_8:AEAD_AES_256_GCM_8:"
        "AEAD_AES_128_GCM_12:AEAD_AES_256_GCM_12:AEAD_AES_128_CCM:AEAD_AES_256_CCM:AEAD_AES_128_CCM_8:"
        "AEAD_AES_256_CCM_8:AEAD_AES_128_CCM_12:AEAD_AES_256_CCM_12:ARIA_128_CTR_HMAC_SHA1_80:"
        "ARIA_128_CTR_HMAC_SHA1_32:ARIA_192_CTR_HMAC_SHA1_80:ARIA_192_CTR_HMAC_SHA1_32:ARIA_256_CTR_HMAC_"
        "SHA1_80:"
        "ARIA_256_CTR_HMAC_SHA1_32:AEAD_ARIA_128_GCM:AEAD_ARIA_256_GCM";

    // The profile is kept as text too: the length and MKI rules read the text.
    std::string cipher_text = rand->getstr(profiles);
    srtpcipher_t cipher = AES_CTR_SHA1;
    EnumString<srtpcipher_t>::To(cipher, cipher_text);
    protocol_t mode = SRTP;

    uint32_t arlen = 0;
    bool arlen_drawn = false;
    std::string cipher_value;
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "name") == 0) {
            check_record_name(3257, "SRTP", "SRTPSA", name, value);
        } else if (std::strcmp(name, "mode") == 0) {
            name_lookup(mode, value);
        } else if (std::strcmp(name, "cipher") == 0) {
            cipher_value = value;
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
    // The engine runs SRTP whatever the record's mode says: a record naming
    // another kind would misname its packets. A file written before keeps
    // what it carries.
    const char* mode_text = sec ? sec->Attribute("mode") : nullptr;
    if (get_mode() != 2 && mode_text && !std::strchr(mode_text, ':'))
        genvec_takes::refuse_not_run<protocol_t>(
            sec, "SRTP", "mode", [](protocol_t m) { return m == SRTP; },
            genvec_takes::only("an SRTP record is of mode SRTP"));

    // The keys, salt and MKI given, each array setting its length when the
    // length is not given; a drawn profile that cannot carry them as given is
    // drawn again among those that can.
    auto given = [&](const char* length, const char* array) {
        return array_length(sec, length, array, given_count(sec, array));
    };
    const array_length key = given("ckeylen", "cipherkey"), hmac_key = given("akeylen", "authkey"),
                       salt_length = given("saltlen", "salt"), mki_length = given("mkilen", "mkidata");
    bool mki_flag = false;
    const bool mki_given = sec && sec->QueryBoolAttribute("mki", &mki_flag) == tinyxml2::XML_SUCCESS;
    // An MKI is asked for by mki=true, or by its length or bytes unless mki=false.
    const bool wants_mki = mki_given ? mki_flag : mki_length.nonzero();

    std::vector<srtp_need> needs;
    if (key.given) {
        const uint32_t n = key.value;
        needs.push_back({key.shown(), [n](const srtp_profile& p) { return p.carries_key(n); },
                         [](const srtp_profile& p) { return !p.null(); },
                         [](const srtp_profile& p) { return p.key_text(); },
                         "a key of " + std::to_string(n) + " bytes (AES and ARIA keys have 16, 24 or 32)"});
    }
    if (salt_length.given) {
        const uint32_t n = salt_length.value;
        needs.push_back(
            {salt_length.shown(), [n](const srtp_profile& p) { return p.salt() == n; },
             [](const srtp_profile& p) { return !p.null(); },
             [](const srtp_profile& p) { return "a salt of " + std::to_string(p.salt()) + " bytes"; },
             "a salt of " + std::to_string(n) + " bytes (14 with counter mode, 12 with AEAD)"});
    }
    if (hmac_key.given) {
        const uint32_t n = hmac_key.value;
        needs.push_back(
            {hmac_key.shown(), [n](const srtp_profile& p) { return p.hmac() ? n <= 64 : n == 0; },
             [](const srtp_profile& p) { return p.hmac(); },
             [](const srtp_profile&) { return std::string("an HMAC-SHA1 key of up to 64 bytes"); },
             "an HMAC-SHA1 key of " + std::to_string(n) + " bytes (up to 64)"});
    }
    uint32_t given_icvlen = 0;
    if (sec && sec->QueryUnsignedAttribute("icvlen", &given_icvlen) == tinyxml2::XML_SUCCESS) {
        const uint32_t n = given_icvlen;
        needs.push_back(
            {"icvlen=" + std::to_string(n), [n](const srtp_profile& p) { return p.tag() == n; },
             [](const srtp_profile& p) { return !p.null(); },
             [](const srtp_profile& p) { return "a tag of " + std::to_string(p.tag()) + " bytes"; },
             "a tag of " + std::to_string(n) + " bytes (tags have 4, 8, 10, 12 or 16, NULL_SRTP none)"});
    }
    if (wants_mki) {
        const std::string shown = mki_given ? "mki=true" : mki_length.shown();
        needs.push_back({shown, [](const srtp_profile& p) { return p.hmac(); },
                         [](const srtp_profile& p) { return p.hmac(); },
                         [](const srtp_profile&) { return std::string("an MKI"); }, "an MKI"});
    }
    const choice profile_choice = choice_of<srtpcipher_t>(cipher_value, !cipher_value.empty(), profiles);
    auto carries_all = [&](const std::string& name) {
        return std::all_of(needs.begin(), needs.end(), [&](const srtp_need& n) { return n.carries({name}); });
    };
    if (profile_choice.given) {
        // A profile given takes what it uses only at its own sizes; what it
        // does not use gets its line below, where the value is dropped.
        for (const srtp_need& n : needs)
            if (!n.carries({cipher_text}) && n.uses({cipher_text}))
                refuse("SRTP", n.shown, cipher_text + " takes " + n.takes({cipher_text}));
    } else if (!carries_all(cipher_text)) {
        const std::string again = draw_among(profile_choice.list, carries_all);
        if (again.empty()) {
            const std::string of =
                profile_choice.list == profiles ? "profile" : "profile of cipher=" + profile_choice.list;
            // A name of the list that is no profile keeps the seed's draw when
            // picked: the profile drawn then decided, and is named.
            const std::string nor =
                genvec_takes::keeps_a_draw(cipher_value,
                                           [](const std::string& item) {
                                               srtpcipher_t c;
                                               return EnumString<srtpcipher_t>::To(c, item);
                                           })
                    ? ", nor does " + genvec_takes::named(cipher_text, true)
                    : "";
            std::vector<std::string> shown;
            for (const srtp_need& n : needs) {
                bool some = false;
                for (const std::string& item : qrand::tokenizer(profile_choice.list.c_str(), ":"))
                    some = some || (!item.empty() && n.carries({item}));
                if (!some) refuse("SRTP", n.shown, "no " + of + " takes " + n.none + nor);
                shown.push_back(n.shown);
            }
            refuse_together("SRTP", shown, of, nor);
        }
        cipher_text = again;
        EnumString<srtpcipher_t>::To(cipher, cipher_text);
    }
    const srtp_profile profile{cipher_text};

    const bool hmac = profile.hmac();
    // The engine takes the tag length from the profile's name (a profile
    // given or drawn takes only its own, above); NULL_SRTP carries no tag.
    const uint32_t profile_tag = profile.tag();
    uint32_t icvlen = profile_tag;
    query(sec, "icvlen", icvlen);
    if (icvlen != profile_tag && this->mode != 2)
        say_not_used("SRTP", sec, "icvlen", "NULL_SRTP carries no tag", "icvlen=0");
    // As the engine holds it (a NULL_SRTP record writes 0).
    icvlen = qsrtp::tag_length(cipher);
    uint32_t blksize = 0;
    query(sec, "blksize", blksize);
    check_number("SRTP", "blksize=" + std::to_string(blksize), blksize <= 255,
                 "RTP padding block size (up to 255 bytes)");
    uint16_t seqnum = rand->get_u16();
    query(sec, "seqnum", seqnum);
    uint32_t roc = rand->get_u32();
    query(sec, "roc", roc);
    uint32_t ssrc = rand->get_u32();
    query(sec, "ssrc", ssrc);
    uint8_t version = 0x80;
    query(sec, "ver", version);
    // The version number rather than its header bits: the octet holds version 2 as 128.
    if (version == 2) {
        if (this->mode != 2 && read_whole(sec, "ver", 8))
            say_not_used("SRTP", sec, "ver", "ver is the first header octet, where version 2 stands as 128",
                         "ver=128");
        version = 0x80;
    }
    uint8_t type = rand->get_u8() & 0x7F;  // the header's 7 bits beside the marker
    query(sec, "type", type);
    bool pad = false;
    query(sec, "pad", pad);

    bool ext = rand->getbool();
    query(sec, "ext", ext);
    // A header extension given asks for one (an empty one for a random one).
    bool ext_flag = false;
    if (sec && sec->Attribute("exthdr") && sec->QueryBoolAttribute("ext", &ext_flag) != tinyxml2::XML_SUCCESS)
        ext = true;
    // The sender pads whenever the first header octet has the padding bit,
    // but writes an extension only with `ext`: in a receiving stream, `ver`
    // may set the extension bit only with it, or no packet could be read.
    if ((version & 0x10) != 0 && !ext && !is_sending(f.dir))
        throw std::runtime_error(
            "on line 3309 for SRTP a receiving stream with ver=" + std::string(sec->Attribute("ver")) +
            " is refused: its first header octet sets the extension bit 0x10" +
            (whole_flag(sec->Attribute("ext"))
                 ? " without ext=true"
                 : ", and " + genvec_takes::named("ext=false", true) + " sends no extension"));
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
    } else if (given_count(sec, "exthdr") != 0) {
        say_not_used("SRTP", sec, "exthdr", "ext=false", "no header extension");
    }
    // The block size is read only to pad (0 too: it pads with the count byte alone).
    if (!pad && (version & 0x20) == 0 && read_whole(sec, "blksize", 32))
        say_not_used("SRTP", sec, "blksize",
                     sec->Attribute("pad") ? "without pad=true nothing is padded"
                                           : "nothing is padded: pad is false unless given",
                     "no block size");
    bool marker = rand->getbool();
    query(sec, "marker", marker);
    bool mki = false;
    if (hmac) {
        mki = rand->getbool();
        query(sec, "mki", mki);
        if (!mki_given && wants_mki) mki = true;  // its length or bytes were given
    } else {
        // Not read without counter mode, but a word that is no bool is named at every seed.
        bool form = false;
        query(sec, "mki", form);
    }

    uint32_t ckeylen = key.given ? key.value : profile.key_size() ? profile.key_size() : 16;
    if (profile.null()) {
        // Drawn and dropped: the record writes no key for NULL_SRTP.
        check_number("SRTP", key.shown(), ckeylen <= 32, "key length up to 32 bytes");
        if (key.nonzero())
            for (const char* name : {"ckeylen", "cipherkey"})
                say_not_used("SRTP", sec, name, "NULL_SRTP ciphers nothing", "ckeylen=0 and no key");
    }
    auto cipherkey = std::make_shared<bytes>(rand->getbyte(ckeylen));
    query_sized_array(
        sec, "SRTP", "cipherkey", *cipherkey,
        "the key of ckeylen=" + std::to_string(ckeylen) + " has " + std::to_string(ckeylen) + " bytes");

    uint32_t akeylen = 0, saltlen = 12;
    auto authkey = std::make_shared<bytes>();
    if (hmac) {
        akeylen = hmac_key.given ? hmac_key.value : 20;
        saltlen = 14;
        *authkey = rand->getbyte(akeylen);
        query_sized_array(sec, "SRTP", "authkey", *authkey,
                          "its HMAC-SHA1 key has akeylen=" + std::to_string(akeylen) + " bytes");
    } else if (hmac_key.nonzero()) {
        for (const char* name : {"akeylen", "authkey"})
            say_not_used("SRTP", sec, name, cipher_text + " takes no HMAC key", "akeylen=0 and no HMAC key");
    }
    if (salt_length.given) saltlen = salt_length.value;
    if (profile.null()) {
        check_number("SRTP", salt_length.shown(), saltlen <= 14, "salt length up to 14 bytes");
        if (salt_length.nonzero())
            for (const char* name : {"saltlen", "salt"})
                say_not_used("SRTP", sec, name, "NULL_SRTP ciphers nothing", "saltlen=0 and no salt");
    }
    auto salt = std::make_shared<bytes>(rand->getbyte(saltlen));
    query_sized_array(
        sec, "SRTP", "salt", *salt,
        "the salt of saltlen=" + std::to_string(saltlen) + " has " + std::to_string(saltlen) + " bytes");

    // The header counts its CSRCs: a list given alone sets cc, as a key given
    // alone sets its length; given with cc it has cc words. The count is
    // drawn either way, so the draws after it stay where they were.
    uint32_t cc = rand->get_uint("1..5");
    const bool cc_given = genvec_takes::queried_number(sec, "cc");
    query(sec, "cc", cc);
    check_number("SRTP", "cc=" + std::to_string(cc), cc <= 15, "CSRC count (up to 15)");
    const uint32_t csrc_count = given_count(sec, "csrc");
    if (csrc_count % 4 != 0 || csrc_count > 4 * qsrtp::max_csrc)
        refuse("SRTP", "csrc of " + std::to_string(csrc_count) + " bytes",
               csrc_count % 4 != 0 ? "a CSRC list is whole 4-byte words"
                                   : "a header counts up to " + std::to_string(qsrtp::max_csrc) + " CSRCs (" +
                                         std::to_string(4 * qsrtp::max_csrc) + " bytes)");
    if (csrc_count != 0 && !cc_given) cc = csrc_count / 4;
    bytes csrc_bytes = rand->getbyte(4 * cc);
    query_sized_array(sec, "SRTP", "csrc", csrc_bytes,
                      "cc=" + std::to_string(cc) + " counts " + std::to_string(4 * cc) + " bytes of CSRCs");
    auto csrc = std::make_shared<qarray<uint32_t>>(csrc_bytes, BIG);

    uint32_t mkilen = 0;
    auto mkidata = std::make_shared<bytes>();
    if (mki) {
        mkilen = rand->get_uint("1..512");
        if (mki_length.given) mkilen = mki_length.value;
        check_number("SRTP", mki_length.shown(), mkilen <= 512, "MKI length (up to 512 bytes)");
        *mkidata = rand->getbyte(mkilen);
        query_sized_array(sec, "SRTP", "mkidata", *mkidata,
                          "its packets carry an MKI of mkilen=" + std::to_string(mkilen) + " bytes");
    } else {
        // mki=false given, or a profile given that carries none.
        const std::string why = hmac ? "mki=false" : cipher_text + " carries no MKI";
        if (mki_given && mki_flag) say_not_used("SRTP", sec, "mki", why, "mki=false");
        if (mki_length.nonzero())
            for (const char* name : {"mkilen", "mkidata"}) say_not_used("SRTP", sec, name, why, "no MKI");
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
    if (this->mode != 2)
        for (const genvec_takes::not_used& u : genvec_takes::window_not_used(sec, f.dir, arlen))
            say_not_used("SRTP", sec, u.name, u.why, u.carried);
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
    const std::string kind_name = EnumString<protocol_t>::From(kind);
    static const char* const ciphers = "SNOWE:ZUCE:AES_CTR:SNOWV_GCM:SNOWV";
    static const char* const auths = "SNOWA:ZUCA:AES_CMAC:SNOWVA";

    cipher_t cipher = SNOWE;
    EnumString<cipher_t>::To(cipher, rand->getstr(ciphers));
    auth_t auth = SNOWA;
    EnumString<auth_t>::To(auth, rand->getstr(auths));
    std::string cipher_value, auth_value;
    bool cipher_present = false, auth_present = false;
    takes_names("cipher", std::string(ciphers) + ":NULL_CIPHER");
    takes_names("auth", std::string(auths) + ":NULL_AUTH");
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "auth") == 0) {
            auth_value = value;
            auth_present = true;
            pick(auth, value);
        } else if (std::strcmp(name, "cipher") == 0) {
            cipher_value = value;
            cipher_present = true;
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

    // Names LTE and RLC do not run are refused, whichever item a list would draw.
    if (sec) {
        const std::string cipher_names = std::string(ciphers) + ":NULL_CIPHER";
        const std::string auth_names = std::string(auths) + ":NULL_AUTH";
        genvec_takes::refuse_not_run<cipher_t>(
            sec, kind_name.c_str(), "cipher",
            [&](cipher_t c) { return genvec_lists::in_list(cipher_names, EnumString<cipher_t>::From(c)); },
            "cipher " + kind_name + " runs (" + genvec_lists::names_text(cipher_names) + ")");
        genvec_takes::refuse_not_run<auth_t>(
            sec, kind_name.c_str(), "auth",
            [&](auth_t a) { return genvec_lists::in_list(auth_names, EnumString<auth_t>::From(a)); },
            "integrity algorithm " + kind_name + " runs (" + genvec_lists::names_text(auth_names) + ")");
    }

    // The keys given, each array setting its length when the length is not
    // given. A drawn algorithm that cannot carry them as given is drawn again
    // among those that can; a given one that cannot is refused, naming both.
    const array_length key(sec, "ckeylen", "cipherkey", given_count(sec, "cipherkey")),
        mac_key(sec, "akeylen", "authkey", given_count(sec, "authkey"));
    const choice cipher_choice = choice_of<cipher_t>(cipher_value, cipher_present, ciphers);
    const choice auth_choice = choice_of<auth_t>(auth_value, auth_present, auths);
    const bool auth_given = auth_choice.user;
    // Integrity given: SNOWV_GCM, which carries its own tag, would drop it.
    const bool wants_auth = (auth_given && auth != NULL_AUTH) || mac_key.nonzero();
    // With no integrity given, the cipher alone makes the MAC-I: SNOWV_GCM's
    // tag, or none.
    uint32_t given_icvlen = 0;
    const bool icvlen_given =
        sec && sec->QueryUnsignedAttribute("icvlen", &given_icvlen) == tinyxml2::XML_SUCCESS;
    const bool mac_by_cipher = auth_choice.given && auth == NULL_AUTH && icvlen_given;
    if (!cipher_choice.given) {
        auto takes = [&](const std::string& name) {
            cipher_t c = NULL_CIPHER;
            EnumString<cipher_t>::To(c, name);
            if (key.given && !carries_cipher_key(c, key.value)) return false;
            if (wants_auth && c == SNOWV_GCM) return false;
            if (mac_by_cipher)
                return c == SNOWV_GCM ? given_icvlen == 4 || given_icvlen == 8 || given_icvlen == 16
                                      : given_icvlen == 0;
            return true;
        };
        if (!takes(EnumString<cipher_t>::From(cipher))) {
            const std::string again = draw_among(cipher_choice.list, takes);
            if (again.empty()) {
                const std::string of =
                    cipher_choice.list == ciphers ? "cipher" : "cipher of cipher=" + cipher_choice.list;
                // A name of the list that is no cipher keeps the seed's draw
                // when picked: the cipher drawn then decided, and is named.
                const std::string nor =
                    genvec_takes::keeps_a_draw(cipher_value,
                                               [](const std::string& item) {
                                                   cipher_t c;
                                                   return EnumString<cipher_t>::To(c, item);
                                               })
                        ? ", nor does " + genvec_takes::named(EnumString<cipher_t>::From(cipher), true)
                        : "";
                bool some = false;
                for (const std::string& item : qrand::tokenizer(cipher_choice.list.c_str(), ":")) {
                    cipher_t c = NULL_CIPHER;
                    some = some || (EnumString<cipher_t>::To(c, item) && carries_cipher_key(c, key.value));
                }
                if (key.given && !some)
                    refuse(
                        kind_name, key.shown(),
                        "no " + of + " takes a key of " + std::to_string(key.value) +
                            " bytes (SNOWE and ZUCE take 16, AES_CTR 16, 24 or 32, SNOWV and SNOWV_GCM 32)" +
                            nor);
                std::vector<std::string> shown;
                if (key.given) shown.push_back(key.shown());
                if (auth_given)
                    shown.push_back(
                        genvec_takes::named("auth=" + EnumString<auth_t>::From(auth), !auth_choice.given));
                if (mac_key.nonzero()) shown.push_back(mac_key.shown());
                if (mac_by_cipher) shown.push_back("icvlen=" + std::to_string(given_icvlen));
                refuse_together(kind_name, shown, of, nor);
            }
            EnumString<cipher_t>::To(cipher, again);
        }
    } else if (key.given && !cipher_key_fits(cipher, key.value)) {
        refuse(kind_name, key.shown(),
               EnumString<cipher_t>::From(cipher) + " takes " + cipher_key_text(cipher));
    }
    const bool cipher_drawn = !cipher_choice.given;

    // The SNOW-V AEAD carries its own tag and needs no integrity algorithm.
    if (cipher == SNOWV_GCM) {
        if (auth_given && auth != NULL_AUTH)
            say_not_used(kind_name.c_str(), sec, "auth", "SNOWV_GCM carries its own tag", "auth=NULL_AUTH");
        auth = NULL_AUTH;
    } else if (!auth_choice.given) {
        auto takes = [&](const std::string& name) {
            auth_t a = NULL_AUTH;
            EnumString<auth_t>::To(a, name);
            return !mac_key.given || carries_auth_key(cipher, a, mac_key.value);
        };
        if (!takes(EnumString<auth_t>::From(auth))) {
            const std::string again = draw_among(auth_choice.list, takes);
            // As for the cipher: a name that is no integrity algorithm keeps the draw.
            const bool kept = genvec_takes::keeps_a_draw(auth_value, [](const std::string& item) {
                auth_t a;
                return EnumString<auth_t>::To(a, item);
            });
            if (again.empty())
                refuse(kind_name, mac_key.shown(),
                       "no integrity algorithm" +
                           (auth_choice.list == auths ? "" : " of auth=" + auth_choice.list) +
                           " takes a key of " + std::to_string(mac_key.value) +
                           " bytes (SNOWA and ZUCA take 16, SNOWVA 32, AES_CMAC up to 32)" +
                           (kept ? ", nor does " + genvec_takes::named(EnumString<auth_t>::From(auth), true)
                                 : ""));
            EnumString<auth_t>::To(auth, again);
        }
    } else if (mac_key.given && !auth_key_fits(auth, mac_key.value)) {
        refuse(kind_name, mac_key.shown(), EnumString<auth_t>::From(auth) + " takes " + auth_key_text(auth));
    }
    const bool auth_drawn = !auth_choice.given;

    uint32_t ckeylen = cipher == SNOWV_GCM || cipher == SNOWV ? 32 : 16;
    if (key.given) ckeylen = key.value;
    if (cipher == NULL_CIPHER && key.nonzero())
        for (const char* name : {"ckeylen", "cipherkey"})
            say_not_used(kind_name.c_str(), sec, name, "NULL_CIPHER ciphers nothing", "ckeylen=0 and no key");
    auto cipherkey = std::make_shared<bytes>(rand->getbyte(ckeylen));
    query_sized_array(
        sec, kind_name.c_str(), "cipherkey", *cipherkey,
        "the key of ckeylen=" + std::to_string(ckeylen) + " has " + std::to_string(ckeylen) + " bytes");
    uint32_t akeylen = cipher == SNOWV_GCM ? 0 : auth == SNOWVA ? 32 : 16;
    if (mac_key.given) akeylen = mac_key.value;
    if (mac_key.given && !auth_key_fits(auth, akeylen))  // NULL_AUTH under SNOWV_GCM: sized as for NULL_AUTH
        refuse(kind_name, mac_key.shown(), "SNOWV_GCM takes " + auth_key_text(NULL_AUTH));
    if (mac_key.nonzero() && auth == NULL_AUTH)
        for (const char* name : {"akeylen", "authkey"})
            say_not_used(kind_name.c_str(), sec, name,
                         cipher == SNOWV_GCM ? "SNOWV_GCM carries its own tag" : "NULL_AUTH checks nothing",
                         "akeylen=0 and no integrity key");
    auto authkey = std::make_shared<bytes>(rand->getbyte(akeylen));
    query_sized_array(
        sec, kind_name.c_str(), "authkey", *authkey,
        "the key of akeylen=" + std::to_string(akeylen) + " has " + std::to_string(akeylen) + " bytes");

    // Protection given (an algorithm, a key or a MAC-I length): the drawn
    // PDU kind keeps it, as only data PDUs and end markers carry it.
    const bool protection =
        (cipher != NULL_CIPHER || auth != NULL_AUTH) &&
        ((cipher_choice.user && cipher != NULL_CIPHER) || (auth_given && auth != NULL_AUTH) ||
         key.nonzero() || mac_key.nonzero() || (icvlen_given && given_icvlen != 0));
    uint8_t given_pdutype = 0;
    const bool pdutype_given =
        sec && QueryByteAttribute(sec, "pdutype", &given_pdutype) == tinyxml2::XML_SUCCESS;
    bool given_datctrl = false;
    const bool datctrl_given =
        sec && sec->QueryBoolAttribute("datctrl", &given_datctrl) == tinyxml2::XML_SUCCESS;
    int32_t given_snlen = 0;
    const bool snlen_given = sec && sec->QueryIntAttribute("snlen", &given_snlen) == tinyxml2::XML_SUCCESS;
    const bool receiving = !is_sending(f.dir);
    // A header extension wider than the two bits of the RLC AM data header
    // (snlen 12): the drawn PDU kind and length keep it out of that header.
    uint8_t given_hdrext = 0;
    const bool wide_hdrext = kind == RLC && sec &&
                             QueryByteAttribute(sec, "hdrext", &given_hdrext) == tinyxml2::XML_SUCCESS &&
                             given_hdrext > 3;

    // The room a length leaves: COUNT keeps 32 - snlen bits of HFNI (an RLC
    // RESET, of snlen 12, carries those 20 bits); FMS, NMP and HRW are
    // sequence numbers of snlen bits.
    struct roomed {
        const char* name;
        bool hfn;
        uint32_t value;
    };
    auto room = [](bool hfn, int length) { return hfn ? 32 - length : length; };
    std::vector<roomed> given_roomed;
    for (const char* name : {"hfni", "fms", "nmp", "hrw"}) {
        uint32_t value = 0;
        if (sec && sec->Attribute(name)) query(sec, name, value);
        if (value != 0) given_roomed.push_back({name, std::strcmp(name, "hfni") == 0, value});
    }
    // The lengths the layouts of data or control PDUs take (RLC control PDUs
    // only the 12-bit one, whose first bit tells them from data PDUs).
    auto layout_lengths = [kind](bool data) -> const char* {
        return kind == RLC ? (data ? "7:12" : "12") : data ? "7:12:16:18" : "5:12:15:18";
    };
    // Whether a length of data or control PDUs takes what was given: for a
    // receiver a status report type with a report of that length, an RLC
    // header extension wider than two bits outside the 12-bit AM header, and
    // room for the numbers above.
    auto length_holds = [&](bool data, int length) {
        if (kind == LTE && !data && receiving && pdutype_given && empty_control(kind, length, given_pdutype))
            return false;
        if (kind == RLC && data && wide_hdrext && length == 12) return false;
        for (const roomed& r : given_roomed)
            if (uint64_t{r.value} >> room(r.hfn, length) != 0) return false;
        return true;
    };
    // Some length a drawn snlen may take holds it all (a given one is judged below, naming it).
    auto some_length_holds = [&](bool data) {
        if (snlen_given) return true;
        for (const std::string& item : qrand::tokenizer(layout_lengths(data), ":"))
            if (length_holds(data, std::stoi(item))) return true;
        return false;
    };

    bool poll = rand->getbool();
    query(sec, "poll", poll);
    bool ext = rand->getbool();
    query(sec, "ext", ext);
    bool datctrl = rand->getbool();
    query(sec, "datctrl", datctrl);
    // Drawn control PDUs where only data PDUs take what was given: an RLC
    // sequence number of 7 bits, protection with a control PDU type that
    // carries none, for a receiver a status report of a length without one;
    // and the PDU kind whose lengths have no room for a number given.
    if (!datctrl_given) {
        auto takes = [&](const std::string& item) {
            if (!some_length_holds(item == "1")) return false;
            if (item == "1") return !(wide_hdrext && snlen_given && given_snlen == 12);
            // Only the end marker among control PDU types is above 2; none above 3.
            if (pdutype_given && given_pdutype > 3) return false;
            if (kind == RLC && snlen_given && given_snlen != 12) return false;
            if (receiving && snlen_given && pdutype_given && empty_control(kind, given_snlen, given_pdutype))
                return false;
            return !(protection && pdutype_given && given_pdutype != 3);
        };
        if (!takes(datctrl ? "1" : "0")) {
            const std::string again = draw_among("1:0", takes);
            if (!again.empty()) datctrl = again == "1";
        }
    }

    // The sequence-number length sizes the ranges below: only the layouts' lengths are taken.
    const char* const lengths = layout_lengths(datctrl);
    int32_t snlen = kind == RLC && !datctrl ? 12 : rand->get_int(lengths);
    if (sec) query(sec, "snlen", snlen);
    const bool snlen_drawn = !snlen_given && std::strchr(lengths, ':') != nullptr;
    auto length_takes = [&](const std::string& item) { return length_holds(datctrl, std::stoi(item)); };
    if (snlen_drawn && !length_takes(std::to_string(snlen))) {
        const std::string again = draw_among(lengths, length_takes);
        if (!again.empty()) snlen = std::stoi(again);
    }
    const bool known =
        kind == RLC ? snlen == 12 || (datctrl && snlen == 7)
                    : snlen == 5 || snlen == 7 || snlen == 12 || snlen == 15 || snlen == 16 || snlen == 18;
    check_number(kind_name.c_str(), "snlen=" + std::to_string(snlen), known,
                 "sequence-number length of its PDU layouts");
    // RLC control PDUs have one length: it is the seed's when datctrl is.
    const std::string snlen_named = genvec_takes::named("snlen=" + std::to_string(snlen),
                                                        snlen_drawn || (!snlen_given && !datctrl_given));
    auto room_of = [](const roomed& r, int bits) {
        return r.hfn ? "the " + std::to_string(bits) + " bits COUNT keeps of it"
                     : "a sequence number of " + std::to_string(bits) + " bits";
    };
    auto given_text = [sec](const char* name) { return std::string(name) + "=" + sec->Attribute(name); };
    // With snlen drawn, numbers given that no PDU kind and length the input
    // allows can hold beside the rest given are refused alike at every seed,
    // naming what was given: whatever the seed draws, its PDUs could not
    // carry them.
    if (this->mode != 2 && !snlen_given && !given_roomed.empty()) {
        // The given values that keep each PDU kind and length out (datctrl
        // those of the other kind); none: that one takes them all.
        std::vector<std::vector<std::string>> out_by;
        bool holds = false;
        for (bool data : {true, false})
            for (const std::string& item : qrand::tokenizer(layout_lengths(data), ":")) {
                const int length = std::stoi(item);
                std::vector<std::string> against;
                for (const roomed& r : given_roomed)
                    if (uint64_t{r.value} >> room(r.hfn, length) != 0) against.push_back(r.name);
                if (datctrl_given && data != given_datctrl) against.push_back("datctrl");
                if (!data && pdutype_given &&
                    (given_pdutype > 3 ||
                     (kind == LTE && receiving && empty_control(kind, length, given_pdutype))))
                    against.push_back("pdutype");
                if (kind == RLC && data && wide_hdrext && length == 12) against.push_back("hdrext");
                holds |= against.empty();
                out_by.push_back(against);
            }
        if (!holds) {
            // A number past the most room any allowed length has: refused alone.
            for (const roomed& r : given_roomed) {
                int widest = 0;
                for (bool data : {true, false}) {
                    if (datctrl_given && data != given_datctrl) continue;
                    for (const std::string& item : qrand::tokenizer(layout_lengths(data), ":"))
                        if (!widest || room(r.hfn, std::stoi(item)) > room(r.hfn, widest))
                            widest = std::stoi(item);
                }
                const int most = room(r.hfn, widest);
                if (uint64_t{r.value} >> most != 0)
                    throw std::runtime_error(
                        "for " + kind_name + " the attribute " + given_text(r.name) + " is out of range " +
                        (datctrl_given ? "with " + given_text("datctrl") : "in every " + kind_name + " PDU") +
                        ": it takes 0.." + std::to_string(qlte::low_bits(most)) + " (" + room_of(r, most) +
                        (r.hfn ? " beside a sequence number of " + std::to_string(widest) + " bits" : "") +
                        ")");
            }
            // Each has room alone, none beside the rest: named are those that
            // keep every PDU kind and length out, a value another named one
            // already keeps out of each of its lengths left aside (the PDU
            // type and header extension first, the numbers last).
            std::vector<std::string> named;
            for (const roomed& r : given_roomed) named.push_back(r.name);
            for (const char* name : {"datctrl", "pdutype", "hdrext"}) named.push_back(name);
            auto keeps_all_out = [&out_by](const std::vector<std::string>& names) {
                return std::all_of(out_by.begin(), out_by.end(), [&names](const std::vector<std::string>& a) {
                    return std::any_of(a.begin(), a.end(), [&names](const std::string& n) {
                        return std::find(names.begin(), names.end(), n) != names.end();
                    });
                });
            };
            for (size_t i = named.size(); i-- > 0;) {
                std::vector<std::string> without = named;
                without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
                if (keeps_all_out(without)) named = without;
            }
            std::vector<std::string> shown;
            for (const std::string& name : named) shown.push_back(given_text(name.c_str()));
            refuse_together(kind_name, shown, "sequence-number length of " + kind_name + " PDUs");
        }
    }
    for (const roomed& r : given_roomed) {
        const int bits = room(r.hfn, snlen);
        if (uint64_t{r.value} >> bits == 0) continue;
        const std::string field = room_of(r, bits);
        // A generated file's PDUs were made with the bits the room keeps.
        if (this->mode == 2) {
            const std::string carried = std::to_string(r.value & qlte::low_bits(bits));
            say_wider(sec, r.name, field + " with " + snlen_named,
                      r.hfn ? "COUNT carries " + carried : "the PDUs carry " + carried);
            continue;
        }
        // Some PDUs the input allows hold it, not those the seed drew (a
        // given protection keeps control PDUs of a given type out of the draw).
        const std::string datctrl_named =
            datctrl_given ? given_text("datctrl")
                          : genvec_takes::named("datctrl=" + std::to_string(datctrl), true);
        throw std::runtime_error(
            "for " + kind_name + " the attribute " + given_text(r.name) + " is out of range with " +
            (snlen_given ? snlen_named : datctrl_named + " and " + snlen_named) + ": it takes 0.." +
            std::to_string(qlte::low_bits(bits)) + " (" + field + ")");
    }

    uint8_t pdutype = 3;
    const bool pdutype_drawn = !datctrl && !(kind == LTE && snlen == 5);
    if (pdutype_drawn) {
        pdutype = static_cast<uint8_t>(rand->get_uint("0..2"));
        // Drawn among the types that keep what was given: protection (only an
        // end marker carries it among control PDUs), and for a receiver a
        // status report of the given length.
        auto takes = [&](const std::string& item) {
            const uint8_t type = static_cast<uint8_t>(std::stoi(item));
            if (protection && type != 3) return false;
            return !(receiving && empty_control(kind, snlen, type));
        };
        if (!takes(std::to_string(pdutype))) {
            const std::string again = draw_among(protection ? "3" : "0:1:2", takes);
            if (!again.empty()) pdutype = static_cast<uint8_t>(std::stoi(again));
        }
    }
    // The sidelink data header without integrity puts the PGK index beside
    // the PDU type: a stored index past its 5 bits went into the type.
    if (kind == LTE && datctrl && snlen == 16 && cipher != SNOWV_GCM && auth == NULL_AUTH)
        carry_from(sec, "pgkindex", "PGK index", "pdutype", "PDU type");
    query(sec, "pdutype", pdutype);
    check_number(kind_name.c_str(), "pdutype=" + std::to_string(pdutype), datctrl || pdutype <= 3,
                 "control PDU type (0 to 3)");
    // Control PDUs other than the end marker travel without protection.
    if (!datctrl && pdutype != 3) {
        const std::string why = "control PDUs of pdutype=" + std::to_string(pdutype) + " carry no protection";
        if (cipher_choice.user && cipher != NULL_CIPHER)
            say_not_used(kind_name.c_str(), sec, "cipher", why, "cipher=NULL_CIPHER");
        if (auth_given && auth != NULL_AUTH)
            say_not_used(kind_name.c_str(), sec, "auth", why, "auth=NULL_AUTH");
        if (cipher != NULL_CIPHER && key.nonzero())
            for (const char* name : {"ckeylen", "cipherkey"})
                say_not_used(kind_name.c_str(), sec, name, why, "ckeylen=0 and no key");
        if (auth != NULL_AUTH && cipher != SNOWV_GCM && mac_key.nonzero())
            for (const char* name : {"akeylen", "authkey"})
                say_not_used(kind_name.c_str(), sec, name, why, "akeylen=0 and no integrity key");
        cipher = NULL_CIPHER;
        auth = NULL_AUTH;
        ckeylen = akeylen = 0;
        *cipherkey = bytes();
        *authkey = bytes();
    }

    const uint32_t top = (1u << snlen) - 1;
    const std::string sequence = "0.." + std::to_string(top);
    const std::string hyperframe = "0.." + std::to_string(1048576u - (1u << snlen));

    // The AM data header as a message names it, when the seed drew it.
    std::string am_drawn;
    if (!datctrl_given) am_drawn = " of " + genvec_takes::named("datctrl=1", true);
    if (snlen_drawn)
        am_drawn += (am_drawn.empty() ? " of " : " and ") + genvec_takes::named("snlen=12", true);
    uint8_t hdrext = static_cast<uint8_t>(rand->get_uint("0..2"));
    query(sec, "hdrext", hdrext);
    // The RLC AM data header has two bits for it, beside the poll bit and the sequence number.
    check_number(kind_name.c_str(), "hdrext=" + std::to_string(hdrext),
                 kind != RLC || snlen != 12 || !datctrl || hdrext < 4,
                 "header extension of the two bits an RLC AM data header" + am_drawn + " has for it");
    uint16_t lenind = rand->get_u16();
    query(sec, "lenind", lenind);
    uint32_t seqnum = rand->get_uint(sequence.c_str());
    query(sec, "seqnum", seqnum);
    // Drawn within the room COUNT keeps of it (the same draw).
    uint32_t hfni = rand->get_uint(hyperframe.c_str()) & qlte::low_bits(room(true, snlen));
    query(sec, "hfni", hfni);
    // COUNT is HFN followed by SN: a wider sequence number has no place in it
    // (the engine would number on from 2^snlen - 1, not from the record's value).
    check_number(kind_name.c_str(), "seqnum=" + std::to_string(seqnum), seqnum <= top,
                 "sequence number of " + snlen_named + " bits (at most " + std::to_string(top) + ")");
    bytes sufi;
    query_array(sec, "sufi", sufi);
    const bool sufi_given = !sufi.empty();
    bool sufi_numbered = false;
    if (!sufi_given) sufi = drawn_sufi(*rand, seqnum, sufi_numbered);
    uint32_t fms = rand->get_uint(sequence.c_str());
    query(sec, "fms", fms);
    // Drawn 0..32 as ever, within the 5 bits beside the PDU type (32 is 0).
    uint8_t pgkindex = static_cast<uint8_t>(rand->get_uint("0..32") & 0x1F);
    query(sec, "pgkindex", pgkindex);
    carry_into(pgkindex, pdutype);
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
    // MAC-I: the SNOW-V tags take 4, 8 or 16 bytes, the others 4; a record
    // without integrity (nor the SNOW-V AEAD) carries none and says 0.
    const bool gcm = cipher == SNOWV_GCM, long_tags = gcm || auth == SNOWVA;
    const bool no_mac = auth == NULL_AUTH && !gcm;
    uint32_t icvlen = long_tags ? rand->get_uint("4:8:16") : no_mac ? 0 : 4;
    query(sec, "icvlen", icvlen);
    if (no_mac) {
        // A file written before said 4 here: read back, it is taken as 0 without a word.
        if (icvlen != 0 && this->mode != 2)
            say_not_used(kind_name.c_str(), sec, "icvlen",
                         !datctrl && pdutype != 3
                             ? "control PDUs of pdutype=" + std::to_string(pdutype) + " carry no MAC-I"
                             : std::string("NULL_AUTH adds no MAC-I"),
                         "icvlen=0");
        icvlen = 0;
    } else if (icvlen != 4 && !(long_tags && (icvlen == 8 || icvlen == 16))) {
        refuse(kind_name, "icvlen=" + std::to_string(icvlen),
               (gcm ? genvec_takes::named("SNOWV_GCM", cipher_drawn)
                    : genvec_takes::named(EnumString<auth_t>::From(auth), auth_drawn)) +
                   " takes a MAC-I of " + (long_tags ? "4, 8 or 16 bytes" : "4 bytes"));
    }

    // LTE and RLC keep no anti-replay window: a list of conditions to inject,
    // a window length or a window's bitmap given is in no PDU.
    if (this->mode != 2) {
        const std::string why = kind_name + " keeps no anti-replay window";
        bool conditions = false;
        for (const std::string& c : qrand::tokenizer(f.replay.c_str(), ":"))
            conditions |= !c.empty() && c != "NORMAL";
        if (conditions)
            say_not_used(kind_name.c_str(), f.protocol, "replay", why, "no anti-replay condition");
        uint32_t bits = 0;
        if (sec->Attribute("bitmaplen") &&
            !(read_whole(sec, "bitmaplen", 32) &&
              sec->QueryUnsignedAttribute("bitmaplen", &bits) == tinyxml2::XML_SUCCESS && bits == 0))
            say_not_used(kind_name.c_str(), sec, "bitmaplen", why, "bitmaplen=0");
        if (const char* bitmap = sec->Attribute("bitmap"); bitmap && *bitmap)
            say_not_used(kind_name.c_str(), sec, "bitmap", why, "no bitmap");
    }

    // The sidelink fields are read by LTE data PDUs of snlen 16 only: PGK
    // index and PTK identity without integrity, SDU type and K_D-sess
    // identity with it. Elsewhere a given one is written and in no PDU.
    if (this->mode != 2) {
        const bool sidelink = kind == LTE && datctrl && snlen == 16;
        const bool plain = cipher != SNOWV_GCM && auth == NULL_AUTH;
        for (const auto& [name, without] : {std::pair{"pgkindex", true}, std::pair{"ptkident", true},
                                            std::pair{"sdutype", false}, std::pair{"kdid", false}})
            if (!sidelink || plain != without)
                say_not_used(kind_name.c_str(), sec, name,
                             std::string("only LTE sidelink data PDUs, of 16-bit sequence numbers, ") +
                                 (without ? "without" : "with") + " integrity carry it",
                             "PDUs without it");
    }

    // Header values given that no PDU of the stream carries: each gets its
    // line; the record keeps what it writes.
    if (this->mode != 2) {
        const uint32_t mask = qlte::low_bits(snlen);
        const uint64_t count = qlte::count_of(hfni, std::min(seqnum, mask), snlen);
        const std::optional<uint32_t> most_packets = genvec_takes::largest_drawn(packets),
                                      longest = genvec_takes::largest_drawn(datalen);
        const uint64_t n = most_packets ? *most_packets : UINT32_MAX;
        const bool file = !f.file.empty();
        lte_pdus s{kind,
                   datctrl,
                   snlen,
                   pdutype,
                   cipher,
                   auth,
                   ext,
                   poll,
                   hdrext,
                   sufi_numbered,
                   file || !longest || *longest >= 125,
                   !file && longest && *longest == 0,
                   std::min(seqnum, mask) + n > uint64_t{mask} + 1,
                   count + n > 0xFFFFFFFFu,
                   snlen_given};
        for (const genvec_takes::not_used& u : lte_not_carried(s, static_cast<uint32_t>((count + 1) & mask)))
            if (std::strcmp(u.name, "sufi") != 0 || sufi_given)
                say_not_used(kind_name.c_str(), sec, u.name, u.why, u.carried);
    }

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
                                 " a receiving stream with " + snlen_named +
                                 " is refused: its control PDUs of " +
                                 genvec_takes::named("pdutype=" + std::to_string(pdutype), !pdutype_given) +
                                 " have no status report of that length, so its sender makes empty PDUs");
    register_stream(f, record, [&] {
        auto copy = std::make_shared<qltesa>(record);
        return copy;
    });
}

}  // namespace Quorvex
