// Drawing cases of the TLS kinds. SSL, TLS and DTLS keys come from the TLS
// PRF of the suite, TLS 1.3 keys and IVs from HKDF, over random secrets; each default is drawn whether or not
// an attribute replaces it, so adding or removing an attribute never shifts the draws that follow.
#include "genvec_tls.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "genvec.h"
#include "genvec_lists.h"
#include "genvec_takes.h"
#include "qmodes.h"
#include "qtls.h"
#include "qtlsa.h"
#include "qtlsa13.h"

namespace Quorvex {

namespace {

using genvec_lists::one_of;
using bytes = qarray<uint8_t>;

// Whether `token` occurs anywhere in `text` (a part of a suite name, or a
// name inside a list: a name inside a longer one counts, as it always has).
bool contains(const std::string& text, const char* token) { return text.find(token) != std::string::npos; }

// The suite list of a version and the line of its error.
struct suite_list {
    const char* names;
    int line;
};
suite_list suites_of(tlsver_t ver) {
    switch (ver) {
        case SSL30:
            return {genvec_lists::ssl30_suites, 3936};
        case TLS10:
            return {genvec_lists::tls10_suites, 3961};
        case TLS11:
            return {genvec_lists::tls11_suites, 3986};
        default:
            return {genvec_lists::tls12_suites, 4011};
    }
}

constexpr const char* kVersions = "SSL30:TLS10:TLS11:TLS12:DTLS";

// The widest key or MAC key a record may ask for (a hash block): it sizes the
// key block and the engine's arrays. An HMAC takes a key of any length.
constexpr uint32_t kLongestKey = 128;
std::string holds_at_most(const char* what) {
    return std::string("the key block holds ") + what + " of at most " + std::to_string(kLongestKey) +
           " bytes";
}

// A heartbeat record is never sent: a receiving stream would be handed nothing.
// A list's HEARTBEAT is the seed's pick, and said so.
void refuse_unsent(int line, const char* kind, const tinyxml2::XMLElement* sec, tlstype_t type,
                   direction_t dir) {
    if (type != HEARTBEAT || is_sending(dir)) return;
    const char* given = sec->Attribute("type");
    const std::string picked = given && std::strchr(given, ':')
                                   ? ": " + genvec_takes::named("HEARTBEAT", true) + " of type=" +
                                         genvec_takes::upper_text(given)
                                   : "";
    throw std::runtime_error("on line " + std::to_string(line) + " for " + kind +
                             " the attribute type=HEARTBEAT makes no record to receive, with direction " +
                             EnumString<direction_t>::From(dir) + picked);
}

// The sizes one suite's records have, by its name. The same row gives the
// drawn defaults, judges given lengths and arrays, and words the messages.
struct suite_row {
    std::string name;
    bool drawn = false;      // chosen by the seed, not named alone by the input
    uint32_t key = 0;        // the bulk cipher's key; 0 for a NULL cipher
    uint32_t iv = 0;         // the explicit IV: a CBC block, 8 bytes of a GCM or CCM nonce, ChaCha20's 12
    uint32_t salt = 0;       // the nonce's salt: GCM 4, CCM 3
    uint32_t tag = 0;        // an AEAD tag (CCM_8 8); 0 without AEAD
    auth_t mac = NULL_AUTH;  // an HMAC, NONE_AUTH under AEAD, NULL_AUTH without a MAC
    uint32_t digest() const { return qmodes::hmac_digest_size(mac); }
    bool hmac() const { return digest() != 0; }
    std::string shown() const { return genvec_takes::named(name, drawn); }
};

suite_row make_tls_row(tls_ciphersuite_t suite, const std::string& name) {
    suite_row r;
    r.name = name;
    const bool gcm = contains(name, "_GCM"), ccm = contains(name, "_CCM"),
               chacha = contains(name, "CHACHA20_POLY1305");
    r.key = qtls::key_length(suite);
    r.iv = contains(name, "WITH_NULL_") || contains(name, "RC4") ? 0
           : chacha                                              ? 12
           : gcm || ccm || contains(name, "DES")                 ? 8
                                                                 : 16;
    r.salt = gcm ? 4 : ccm ? 3 : 0;
    r.tag = ccm ? (contains(name, "CCM_8") ? 8 : 16) : gcm || chacha ? 16 : 0;
    r.mac = qtls::mac_of(suite);
    return r;
}

// TLS 1.3: a 12-byte IV mixed with the sequence number, no salt, no MAC key.
suite_row make_tls13_row(tls_ciphersuite_t suite, const std::string& name) {
    suite_row r;
    r.name = name;
    r.key = qtls::key_length(suite);
    r.iv = 12;
    r.tag = contains(name, "CCM_8") ? 8 : 16;
    r.mac = NONE_AUTH;
    return r;
}

// The row of a suite by its name, TLS 1.3's or the earlier versions'; false
// for a name of no suite. The rows follow from the names alone: built once.
bool row_named(const std::string& name, bool tls13, bool drawn, suite_row& out) {
    using table = std::map<std::string, suite_row>;
    static const std::pair<table, table> rows = [] {
        std::pair<table, table> t;
        for (const auto& entry : EnumString<tls_ciphersuite_t>::GetMap()) {
            if (entry.second == TLS_NO_CIPHERSUITE) continue;
            t.first.emplace(entry.first, make_tls_row(entry.second, entry.first));
            t.second.emplace(entry.first, make_tls13_row(entry.second, entry.first));
        }
        return t;
    }();
    const table& of = tls13 ? rows.second : rows.first;
    const auto it = of.find(name);
    if (it == of.end()) return false;
    out = it->second;
    out.drawn = drawn;
    return true;
}

// The parts a suite's records may have, each given whole by an array whose
// byte count a given length attribute also says.
enum part_t { CIPHERKEY_PART, AUTHKEY_PART, SALT_PART, IV_PART, PARTS };
struct array_part {
    const char* attribute;
    const char* length;
    const char* what;  // "a key", as a message says it
};
const array_part kParts[PARTS] = {{"cipherkey", "ckeylen", "a key"},
                                  {"authkey", "akeylen", "an HMAC key"},
                                  {"salt", "saltlen", "a salt"},
                                  {"iv", "ivlen", "an IV"}};

// The byte counts of the parts given whole (0: not given, or not read: a key
// under a given suite and ckeylen follows that length's rule, an IV under
// randiv="true" is never read). A MAC key, salt or IV given with its length
// too is required: a suite without it would refuse the length.
struct given_arrays {
    uint32_t count[PARTS] = {};
    bool required[PARTS] = {};
    bool any() const {
        for (uint32_t n : count)
            if (n) return true;
        return false;
    }
};

// The count the suite has of a part (0: none): an HMAC takes a key of any count.
uint32_t size_of(const suite_row& r, int part, uint32_t given) {
    switch (part) {
        case CIPHERKEY_PART:
            return r.key;
        case AUTHKEY_PART:
            return r.hmac() ? given : 0;
        case SALT_PART:
            return r.salt;
        default:
            return r.iv;
    }
}

std::string of_bytes(const char* what, uint32_t n) {
    return std::string(what) + " of " + std::to_string(n) + " bytes";
}

// The first given part the suite has at another count, or lacks though it is
// required; PARTS when none: a suite without a part takes it unused.
int conflict(const suite_row& r, const given_arrays& g) {
    for (int p = 0; p < PARTS; ++p) {
        const uint32_t size = size_of(r, p, g.count[p]);
        if (g.count[p] && (size ? size != g.count[p] : g.required[p])) return p;
    }
    return PARTS;
}

// How well a suite takes what was given: 1 it uses every given part, 2 it uses
// some and has none of the others, 3 it has none of them, 0 it has one at
// another count. A drawn suite of 1 to 3 stays; one of 0 is drawn again among
// the suites of 1, else of 2, so that a given part is used where any suite
// can use it.
int fit(const suite_row& r, const given_arrays& g) {
    if (conflict(r, g) != PARTS) return 0;
    bool all = true, some = false;
    for (int p = 0; p < PARTS; ++p) {
        if (!g.count[p]) continue;
        const bool used = size_of(r, p, g.count[p]) != 0;
        all = all && used;
        some = some || used;
    }
    return all ? 1 : some ? 2 : 3;
}

// "a key of 32 bytes with a salt of 4 bytes": what was given, in words.
std::string given_in_words(const given_arrays& g) {
    std::string words;
    for (int p = 0; p < PARTS; ++p)
        if (g.count[p]) words += (words.empty() ? "" : " with ") + of_bytes(kParts[p].what, g.count[p]);
    return words;
}

// The ranks of a redraw by fit: those of fit 1, else those of fit 2.
std::vector<genvec_takes::name_test> by_fit(const std::function<int(const std::string&)>& fit_of) {
    return {[fit_of](const std::string& n) { return fit_of(n) == 1; },
            [fit_of](const std::string& n) { return fit_of(n) == 2; }};
}

[[noreturn]] void refuse_array(const char* kind, const char* attribute, uint32_t count,
                               const std::string& why) {
    throw std::runtime_error("for " + std::string(kind) + " the attribute " + attribute + " of " +
                             std::to_string(count) + " bytes is refused: " + why);
}

// What a given length says of its array: "ckeylen=16 asks for 16 bytes".
std::string asks_for(const char* length, uint32_t value) {
    return std::string(length) + "=" + std::to_string(value) + " asks for " + std::to_string(value) +
           " bytes";
}

// The parts given whole, with what each given length says of them: a length
// given with its array at another count is refused whatever suite is drawn.
// TLS 1.3 records take no MAC key or salt (mac_and_salt false): those two are
// left to the lines of what is not used.
template <class Count>
given_arrays given_parts(const char* kind, const tinyxml2::XMLElement* sec, bool suite_fixed, bool fresh_ivs,
                         bool mac_and_salt, Count count_of) {
    given_arrays g;
    for (int p = 0; p < PARTS; ++p) {
        const array_part& part = kParts[p];
        if ((p == IV_PART && fresh_ivs) || (!mac_and_salt && (p == AUTHKEY_PART || p == SALT_PART))) continue;
        const uint32_t count = count_of(part.attribute);
        uint32_t length = 0;
        const bool length_given = genvec_takes::queried_number(sec, part.length, &length);
        if (count && length_given && length != count)
            refuse_array(kind, part.attribute, count, asks_for(part.length, length));
        // A given suite's key under a given ckeylen keeps that length's rule.
        if (p == CIPHERKEY_PART && suite_fixed && length_given) continue;
        g.count[p] = count;
        // A NULL cipher takes any ckeylen (it only places the MAC key): the key is then not used.
        g.required[p] = count && length_given && !suite_fixed && p != CIPHERKEY_PART;
    }
    return g;
}

// A given suite that has a given part at another count: refused, naming both.
void refuse_conflict(const char* kind, const suite_row& r, const given_arrays& g) {
    const int p = conflict(r, g);
    if (p != PARTS)
        refuse_array(kind, kParts[p].attribute, g.count[p],
                     r.shown() + " takes " + of_bytes(kParts[p].what, size_of(r, p, g.count[p])));
}

// Before a suite is drawn from the rows the input leaves open: a part given at
// a count no row has, or parts no row takes together, are refused whatever
// the seed draws, naming what the rows take.
void refuse_what_no_suite_takes(const char* kind, const given_arrays& g, const std::string& scope,
                                const std::vector<suite_row>& rows) {
    for (int p = 0; p < PARTS; ++p) {
        if (!g.count[p] || p == AUTHKEY_PART) continue;
        std::vector<uint32_t> sizes;
        for (const suite_row& r : rows) {
            const uint32_t size = size_of(r, p, g.count[p]);
            if (size && std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
        }
        if (std::find(sizes.begin(), sizes.end(), g.count[p]) != sizes.end()) continue;
        std::sort(sizes.begin(), sizes.end());
        const std::string listed = genvec_lists::in_words(sizes);
        refuse_array(
            kind, kParts[p].attribute, g.count[p],
            "no suite of " + scope + " takes " + of_bytes(kParts[p].what, g.count[p]) +
                (sizes.empty() ? std::string(" (none has one)") : " (theirs: " + listed + " bytes)"));
    }
    if (!g.any() || std::any_of(rows.begin(), rows.end(), [&](const suite_row& r) {
            const int f = fit(r, g);
            return f == 1 || f == 2;
        }))
        return;
    for (int p = 0; p < PARTS; ++p)
        if (g.count[p])
            refuse_array(kind, kParts[p].attribute, g.count[p],
                         "no suite of " + scope + " takes " + given_in_words(g));
}

// A given value the suite's records do not have: each is said on one line,
// and the file carries none.
struct unused_part {
    const char* attribute;
    std::string why;
    std::string carried;
};
std::vector<unused_part> parts_not_used(const tinyxml2::XMLElement* sec, const suite_row& r,
                                        uint32_t cipherkey, uint32_t authkey, uint32_t salt, uint32_t iv) {
    std::vector<unused_part> out;
    unsigned ckeylen = 0;
    if (!r.key && sec->QueryUnsignedAttribute("ckeylen", &ckeylen) == tinyxml2::XML_SUCCESS && ckeylen)
        out.push_back({"ckeylen",
                       r.shown() + " has no cipher key" +
                           (r.hmac() ? ": the length only places the MAC key in the key block" : ""),
                       "ckeylen 0"});
    if (cipherkey && !r.key) out.push_back({"cipherkey", r.shown() + " has no cipher key", "none"});
    if (authkey && !r.hmac()) out.push_back({"authkey", r.shown() + " has no HMAC key", "none"});
    if (salt && !r.salt) out.push_back({"salt", r.shown() + " has no salt", "none"});
    if (iv && !r.iv) out.push_back({"iv", r.shown() + " has no IV", "none"});
    return out;
}

// A given key length the suite's cipher does not take stays as given, said on
// one line: the engine refuses the key, so every protected record of a
// sending stream carries its key-size error. A receiving stream is refused
// here, naming the suite: its sender would make no record to receive.
void keep_key_length(const tinyxml2::XMLElement* sec, const char* kind, const suite_row& r, uint32_t ckeylen,
                     direction_t dir) {
    if (!sec->Attribute("ckeylen") || ckeylen == r.key) return;
    const std::string what = std::string("for ") + kind +
                             " the attribute ckeylen=" + std::to_string(ckeylen) + " is no key length of " +
                             r.shown() + " (" + std::to_string(r.key) + " bytes)";
    if (!is_sending(dir))
        throw std::runtime_error(what +
                                 ": a receiving stream is refused, its sender making no record with it");
    std::cerr << "In genvec, " << what << ": kept, and its records carry the engine's key-size error"
              << std::endl;
}

// What the suite's records take of a length the engine would otherwise not
// judge, in words, or nothing when it takes the value: lengths of parts a
// record of the suite does not have (an IV of a stream cipher, a salt outside
// GCM and CCM, a MAC key or MAC under AEAD), IVs, salts and tags of another
// size than the suite's (a GCM nonce of salt and IV is 12 bytes), an HMAC cut
// longer than its digest.
struct untaken {
    const char* attribute;
    const char* what;
    std::string takes;
};
std::vector<untaken> untaken_lengths(const suite_row& r, uint32_t icvlen, uint32_t akeylen, uint32_t ivlen,
                                     uint32_t saltlen) {
    std::vector<untaken> out;
    // The MAC: AEAD tags of the suite, none without a MAC, else an HMAC cut
    // to 1 byte up to its digest.
    if (r.tag) {
        if (icvlen != r.tag) out.push_back({"icvlen", "tag", std::to_string(r.tag) + " bytes"});
    } else if (!r.hmac()) {
        if (icvlen != 0) out.push_back({"icvlen", "MAC", "0: its records carry no MAC"});
    } else if (icvlen == 0 || icvlen > r.digest()) {
        out.push_back({"icvlen", "MAC",
                       EnumString<auth_t>::From(r.mac) + ": 1 to " + std::to_string(r.digest()) + " bytes"});
    }
    if (!r.hmac() && akeylen != 0) out.push_back({"akeylen", "MAC key", "0: its records carry no HMAC"});
    if (ivlen != r.iv)
        out.push_back(
            {"ivlen", "IV", r.iv == 0 ? "0: its cipher takes no IV" : std::to_string(r.iv) + " bytes"});
    if (saltlen != r.salt)
        out.push_back({"saltlen", "salt",
                       r.salt == 0 ? "0: its nonce has no salt" : std::to_string(r.salt) + " bytes"});
    return out;
}

// Given lengths only: the defaults are the suite's.
void refuse_untaken(const char* kind, const tinyxml2::XMLElement* sec, const suite_row& r, uint32_t icvlen,
                    uint32_t akeylen, uint32_t ivlen, uint32_t saltlen) {
    for (const untaken& u : untaken_lengths(r, icvlen, akeylen, ivlen, saltlen))
        if (sec->Attribute(u.attribute))
            throw std::runtime_error(std::string("for ") + kind + " the attribute " + u.attribute + "=" +
                                     sec->Attribute(u.attribute) + " is no " + u.what + " length of " +
                                     r.shown() + " (" + u.takes + ")");
}

[[noreturn]] void refuse_out_of_range(const char* kind, const char* attribute, uint64_t value,
                                      const std::string& range) {
    throw std::runtime_error("for " + std::string(kind) + " the attribute " + attribute + "=" +
                             std::to_string(value) + " is out of range: " + range);
}

// What fixes an array's byte count: its given length, or else the suite.
std::string asks(const tinyxml2::XMLElement* sec, const char* length, uint32_t value, const suite_row& r,
                 const char* what) {
    return sec->Attribute(length) ? asks_for(length, value) : r.shown() + " takes " + of_bytes(what, value);
}

// The suites a list names (names of no suite keep the draw, with their line).
std::vector<tls_ciphersuite_t> listed_suites(const tinyxml2::XMLElement* sec) {
    std::vector<tls_ciphersuite_t> out;
    for (const std::string& n : genvec_takes::names_given(sec, "ciphersuite")) {
        tls_ciphersuite_t s = TLS_NO_CIPHERSUITE;
        if (EnumString<tls_ciphersuite_t>::To(s, n)) out.push_back(s);
    }
    return out;
}

// Whether a list text takes every one of the suites (a name inside a longer
// one of the list is taken, as the records have always taken it).
bool takes_listed(const char* list, const std::vector<tls_ciphersuite_t>& suites) {
    return std::all_of(suites.begin(), suites.end(), [&](tls_ciphersuite_t s) {
        return s != TLS_NO_CIPHERSUITE && contains(list, EnumString<tls_ciphersuite_t>::From(s).c_str());
    });
}
// The same for a version's list, by the version's name.
bool version_takes(const std::string& version, const std::vector<tls_ciphersuite_t>& suites) {
    tlsver_t v;
    return EnumString<tlsver_t>::To(v, version) && takes_listed(suites_of(v).names, suites);
}

}  // namespace

genvec_tls::key_material genvec_tls::cut_key_block(const std::shared_ptr<bytes>& block,
                                                   const key_lengths& lengths, const std::string& suite) {
    const uint64_t length = uint64_t{lengths.cipherkey} + lengths.authkey + lengths.salt + lengths.iv;
    // A PRF that computed nothing, or fewer bytes, leaves nothing to cut.
    if (!block || block->get_size() != length)
        throw std::runtime_error("for TLS no key block of " + std::to_string(length) +
                                 " bytes for ciphersuite : " + suite);
    key_material keys;
    keys.cipherkey = block->extract(0, lengths.cipherkey);
    keys.authkey = block->extract(lengths.cipherkey, lengths.authkey);
    keys.salt = block->extract(lengths.cipherkey + lengths.authkey, lengths.salt);
    keys.iv = block->extract(lengths.cipherkey + lengths.authkey + lengths.salt, lengths.iv);
    return keys;
}

void genvec::draw_tls(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;
    tlstype_t type = APPLICATION;
    EnumString<tlstype_t>::To(type, rand->getstr("HANDSHAKE:APPLICATION"));
    tlsver_t ver = TLS12;
    EnumString<tlsver_t>::To(ver, rand->getstr(kVersions));
    tls_ciphersuite_t suite = TLS_NO_CIPHERSUITE;
    uint32_t arlen = 0;
    bool arlen_drawn = false;
    std::string ver_given, suite_given;  // the attributes' upper-cased values
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "ciphersuite") == 0) {
            suite_given = value;
            pick(suite, value);
        } else if (std::strcmp(name, "ver") == 0) {
            ver_given = value;
            pick(ver, value);
        } else if (std::strcmp(name, "type") == 0) {
            pick(type, value);
        } else if (std::strcmp(name, "name") == 0) {
            check_record_name(3866, "TLS", "TLSA", name, value);
        } else if (std::strcmp(name, "arlen") == 0) {
            arlen_drawn = number_draw(value, arlen);
        } else if (!one_of(name, {"epoch", "seqnum", "dir", "icvlen", "ivex", "encthenmac", "ckeylen",
                                  "cipherkey", "akeylen", "authkey", "randiv", "saltlen", "salt", "ivlen",
                                  "iv", "arwin", "mtu"})) {
            unknown_attribute(3908, "TLS", name, value);
        }
    });
    if (!arlen_drawn) query(sec, "arlen", arlen);
    refuse_unsent(3909, "TLS", sec, type, f.dir);

    tlsver_t given_ver = ver;
    tls_ciphersuite_t given_suite = TLS_NO_CIPHERSUITE;
    const bool ver_fixed = genvec_takes::one_name(ver_given, given_ver);
    const bool suite_fixed =
        genvec_takes::one_name(suite_given, given_suite) && given_suite != TLS_NO_CIPHERSUITE;
    const bool suite_list_given = suite_given.find(':') != std::string::npos;
    const std::string versions = ver_fixed                                  ? ver_given
                                 : ver_given.find(':') != std::string::npos ? ver_given
                                                                            : std::string(kVersions);
    const std::string scope = (suite_list_given ? "ciphersuite=" + suite_given + " in " : std::string()) +
                              (ver_fixed                                  ? ver_given
                               : ver_given.find(':') != std::string::npos ? "ver=" + ver_given
                                                                          : std::string("any version"));
    // The suites a version may draw: its list, or the given list's names its list takes.
    auto candidates = [&](tlsver_t v) {
        return suite_list_given ? suite_given : std::string(suites_of(v).names);
    };
    // The row of a suite a version's list takes (its name occurs in the list).
    auto row_in = [&](tlsver_t v, const std::string& name, suite_row& r) {
        return !name.empty() && contains(suites_of(v).names, name.c_str()) &&
               row_named(name, false, !suite_fixed, r);
    };

    // A list naming a suite no version left open takes (the given one's, when
    // given) is refused whatever the seed draws from it. A list is a choice: a
    // drawn version stays when it takes every listed suite, or, where no
    // version does, some of them; else it is drawn again among those that do,
    // and the suite among the listed ones it takes (below).
    if (suite_list_given) {
        const std::string open_text = genvec_lists::names_text(versions);
        genvec_takes::refuse_not_run<tls_ciphersuite_t>(
            sec, "TLS", "ciphersuite",
            [&](tls_ciphersuite_t s) {
                const std::vector<std::string> open = qrand::tokenizer(versions.c_str(), ":");
                return std::any_of(open.begin(), open.end(),
                                   [&](const std::string& vn) { return version_takes(vn, {s}); });
            },
            [&](const std::string& n) { return n + " is no suite of " + open_text; });
        if (!ver_fixed) {
            const std::vector<tls_ciphersuite_t> listed = listed_suites(sec);
            const genvec_takes::name_test takes_all = [&](const std::string& vn) {
                return version_takes(vn, listed);
            };
            const genvec_takes::name_test takes_some = [&](const std::string& vn) {
                return std::any_of(listed.begin(), listed.end(),
                                   [&](tls_ciphersuite_t s) { return version_takes(vn, {s}); });
            };
            const std::string drawn = EnumString<tlsver_t>::From(ver);
            const std::string vn =
                genvec_takes::kept_or_ranked(drawn, versions, {takes_all, takes_some}, drawer());
            EnumString<tlsver_t>::To(ver, vn);
        }
    }

    // A key, MAC key, salt or IV given whole: the suite must have it at its
    // count, or not have it (then it is not used, unless its length was given
    // too: a suite without it would refuse that length).
    bool fresh_ivs_given = false;
    sec->QueryBoolAttribute("randiv", &fresh_ivs_given);
    const uint32_t cipherkey_count = given_count(sec, "cipherkey"),
                   authkey_count = given_count(sec, "authkey");
    const given_arrays g = given_parts("TLS", sec, suite_fixed, fresh_ivs_given, true,
                                       [&](const char* name) { return given_count(sec, name); });
    // Whatever the seed draws: what no suite the input leaves open takes.
    std::vector<suite_row> open_rows;  // a given suite's once, when a version of the input takes it
    if (g.any())
        for (const std::string& vn : qrand::tokenizer(versions.c_str(), ":")) {
            tlsver_t v;
            suite_row r;
            if (!EnumString<tlsver_t>::To(v, vn)) continue;
            if (suite_fixed) {
                if (open_rows.empty() && row_in(v, suite_given, r)) open_rows.push_back(r);
                continue;
            }
            for (const std::string& n : qrand::tokenizer(candidates(v).c_str(), ":"))
                if (row_in(v, n, r)) open_rows.push_back(r);
        }
    if (suite_fixed && !open_rows.empty()) {
        refuse_conflict("TLS", open_rows.front(), g);
    } else if (!suite_fixed) {
        refuse_what_no_suite_takes("TLS", g, scope, open_rows);
    }
    if (authkey_count > kLongestKey &&
        std::any_of(open_rows.begin(), open_rows.end(), [](const suite_row& r) { return r.hmac(); }))
        refuse_array("TLS", "authkey", authkey_count, holds_at_most("an HMAC key"));

    // The version chooses the list the suite must come from. Drawn as always;
    // only a draw that cannot take what was given is drawn again, among the
    // suites, then the versions, that can.
    if (suite == TLS_NO_CIPHERSUITE)
        EnumString<tls_ciphersuite_t>::To(suite, rand->getstr(suites_of(ver).names));
    std::string name = EnumString<tls_ciphersuite_t>::From(suite);
    auto fit_in = [&](tlsver_t v, const std::string& n) {
        suite_row r;
        return row_in(v, n, r) ? fit(r, g) : 0;
    };
    auto draw_suite = [&](tlsver_t v) {
        return genvec_takes::draw_ranked(
            candidates(v), by_fit([&](const std::string& n) { return fit_in(v, n); }), drawer());
    };
    if (fit_in(ver, name) == 0) {
        if (!suite_fixed) {
            const std::string s = draw_suite(ver);
            if (!s.empty()) name = s;
        }
        if (fit_in(ver, name) == 0 && !ver_fixed) {
            // A version fits by the best suite it can keep (the given one, fixed).
            const auto version_fit = [&](const std::string& item) {
                tlsver_t v;
                if (!EnumString<tlsver_t>::To(v, item)) return 0;
                if (suite_fixed) return fit_in(v, name) != 0 ? 1 : 0;
                int best = 0;
                for (const std::string& n : qrand::tokenizer(candidates(v).c_str(), ":")) {
                    const int f = fit_in(v, n);
                    if (f == 1) return 1;
                    if (f == 2) best = 2;
                }
                return best;
            };
            const std::string vn = genvec_takes::draw_ranked(versions, by_fit(version_fit), drawer());
            if (!vn.empty()) {
                EnumString<tlsver_t>::To(ver, vn);
                if (!suite_fixed) {
                    const std::string s = draw_suite(ver);
                    if (!s.empty()) name = s;
                }
            }
        }
        EnumString<tls_ciphersuite_t>::To(suite, name);
    }
    const std::string ver_shown = genvec_takes::named(EnumString<tlsver_t>::From(ver), !ver_fixed);
    if (name.empty() || suite == TLS_NO_CIPHERSUITE || !contains(suites_of(ver).names, name.c_str()))
        throw std::runtime_error(
            "on line " + std::to_string(suites_of(ver).line) + " for TLS incorrect ciphersuite requested : " +
            genvec_takes::named(name, !suite_fixed) + ", for version requested : " + ver_shown);
    suite_row row;
    row_named(name, false, !suite_fixed, row);
    if (conflict(row, g) != PARTS) refuse_what_no_suite_takes("TLS", g, scope, {row});

    uint16_t epoch = rand->get_u16();
    query(sec, "epoch", epoch);
    if (ver != DTLS) {
        if (mode != 2 && genvec_takes::queried_number(sec, "epoch") && epoch != 0)
            say_not_used("TLS", sec, "epoch", ver_shown + " records carry no epoch", "epoch 0");
        epoch = 0;
    }
    constexpr uint64_t kLastDtlsNumber = 0xFFFFFFFFFFFFull;  // a DTLS record carries 48 bits
    uint64_t seqnum = rand->get_u64();
    if (ver == DTLS) seqnum &= kLastDtlsNumber;
    query(sec, "seqnum", seqnum);
    if (ver == DTLS && seqnum > kLastDtlsNumber)
        throw std::runtime_error("on line 3911 for TLS the attribute seqnum=" + std::to_string(seqnum) +
                                 " is beyond the 48 bits a " + ver_shown + " record carries (at most " +
                                 std::to_string(kLastDtlsNumber) + ")");

    // The MAC: the AEAD tag, none, or an HMAC cut drawn 8, 12 or 16 bytes long.
    uint32_t icvlen = row.tag;
    bool encthenmac = false;
    if (!row.tag && row.hmac()) {
        icvlen = rand->get_uint("8:12:16");
        const bool stream = contains(name, "RC4") || contains(name, "CTR") || contains(name, "NULL_CIPHER");
        encthenmac = stream || ver == SSL30 ? false : rand->getbool();
    }
    query(sec, "icvlen", icvlen);
    query(sec, "encthenmac", encthenmac);

    // The bulk cipher's key. A NULL cipher has none (the record says 0): its
    // length only places the MAC key in the key block, where it always was.
    uint32_t ckeylen = row.key ? row.key : contains(name, "256") ? 32 : 16;
    query(sec, "ckeylen", ckeylen);
    // The MAC key: 16 bytes unless a MAC key given whole (without akeylen)
    // says how long.
    uint32_t akeylen = row.hmac() ? 16 : 0;
    query(sec, "akeylen", akeylen);
    if (authkey_count && row.hmac() && !genvec_takes::queried_number(sec, "akeylen")) akeylen = authkey_count;
    bool randiv = rand->getbool();
    query(sec, "randiv", randiv);
    uint32_t ivlen = row.iv;
    query(sec, "ivlen", ivlen);
    uint32_t saltlen = row.salt;
    query(sec, "saltlen", saltlen);
    // The lengths size the key block and the record's arrays: checked before
    // anything is derived.
    if (ckeylen > kLongestKey) refuse_out_of_range("TLS", "ckeylen", ckeylen, holds_at_most("a key"));
    if (akeylen > kLongestKey) refuse_out_of_range("TLS", "akeylen", akeylen, holds_at_most("an HMAC key"));
    refuse_untaken("TLS", sec, row, icvlen, akeylen, ivlen, saltlen);
    if (row.key) keep_key_length(sec, "TLS", row, ckeylen, f.dir);

    bytes secret = rand->getbyte(32), label = rand->getbyte(32), seed = rand->getbyte(32);
    std::shared_ptr<bytes> block;
    qtls::get_prf(suite, secret, label, seed, block, ckeylen + ivlen + saltlen + akeylen);
    genvec_tls::key_material keys =
        genvec_tls::cut_key_block(block, {ckeylen, akeylen, saltlen, ivlen}, name);
    if (block) block->serase();
    // A key, salt or IV given whole has the byte count its length says.
    auto cipherkey = std::make_shared<bytes>(keys.cipherkey);
    if (ckeylen > 0 && row.key)
        query_sized_array(sec, "TLS", "cipherkey", *cipherkey, asks(sec, "ckeylen", ckeylen, row, "a key"));
    auto authkey = std::make_shared<bytes>(keys.authkey);
    if (akeylen > 0 && row.hmac())
        query_sized_array(sec, "TLS", "authkey", *authkey, asks(sec, "akeylen", akeylen, row, "an HMAC key"));
    auto salt = std::make_shared<bytes>(keys.salt);
    if (saltlen > 0)
        query_sized_array(sec, "TLS", "salt", *salt, asks(sec, "saltlen", saltlen, row, "a salt"));
    auto iv = std::make_shared<bytes>();
    if (!randiv) {
        *iv = keys.iv;
        if (ivlen > 0) query_sized_array(sec, "TLS", "iv", *iv, asks(sec, "ivlen", ivlen, row, "an IV"));
    }
    for (bytes* part : {&keys.cipherkey, &keys.authkey, &keys.salt, &keys.iv})
        if (!part->empty()) part->serase();

    bytes arwin;
    const uint32_t arlen_given = arlen;
    const bool windowed = ver == DTLS && f.dir == DECAP;
    if (windowed)
        window_rule(f, "TLS", arlen, arwin);
    else
        arlen = 0;
    uint32_t mtu = rand->get_uint("1..1500");
    query(sec, "mtu", mtu);
    const bool ivex = true;

    // Given values the stream's records do not use: one line each.
    if (mode != 2) {
        const uint32_t iv_count = given_count(sec, "iv");
        for (const unused_part& u :
             parts_not_used(sec, row, cipherkey_count, authkey_count, g.count[SALT_PART], iv_count))
            say_not_used("TLS", sec, u.attribute, u.why, u.carried);
        if (iv_count && row.iv && randiv)
            say_not_used(
                "TLS", sec, "iv",
                genvec_takes::named("randiv=true", !fresh_ivs_given) + " draws a fresh IV for every record",
                "none");
        if (encthenmac && !row.hmac())
            say_not_used("TLS", sec, "encthenmac", row.shown() + " has no HMAC", "encthenmac true");
        const std::string no_window = "a window is kept by receiving DTLS streams only; this one " +
                                      (ver != DTLS ? "is " + ver_shown : std::string("sends"));
        if (!windowed && arlen_given) say_not_used("TLS", sec, "arlen", no_window, "arlen 0");
        if (!windowed && given_count(sec, "arwin")) say_not_used("TLS", sec, "arwin", no_window, "none");
        bool ivex_given = true;
        if (sec->QueryBoolAttribute("ivex", &ivex_given) == tinyxml2::XML_SUCCESS && !ivex_given)
            say_not_used("TLS", sec, "ivex", "every record carries an explicit IV", "ivex true");
    }
    qtlsa::params p;
    p.direction = f.dir;
    p.suite = suite;
    p.version = ver;
    p.type = type;
    p.epoch = epoch;
    p.seqnum = seqnum;
    p.icvlen = icvlen;
    p.ivlen = ivlen;
    p.iv = *iv;
    p.ckeylen = ckeylen;
    p.cipherkey = *cipherkey;
    p.akeylen = akeylen;
    p.authkey = *authkey;
    p.saltlen = saltlen;
    p.salt = *salt;
    p.arlen = arlen;
    p.arwin = arwin;
    p.mtu = mtu;
    p.randiv = randiv;
    p.ivex = ivex;
    p.encthenmac = encthenmac;
    auto record = std::make_shared<qtlsa>(std::move(p));
    for (auto* secret_part : {cipherkey.get(), authkey.get(), salt.get(), iv.get()})
        if (!secret_part->empty()) secret_part->serase();

    // Records with a fresh IV each cannot be compared byte for byte: the
    // testbench opens the device's records first.
    const bool postprocess = is_sending(f.dir) && randiv;
    register_stream(
        f, record,
        [&] {
            auto copy = std::make_shared<qtlsa>(record);
            copy->set_field<direction_t>(DIRECTION, ENCAP);
            // A payload file is read by the generator itself: the engine has none.
            return copy;
        },
        postprocess);
}

void genvec::draw_tls13(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;
    tlstype_t type = APPLICATION;
    EnumString<tlstype_t>::To(type, rand->getstr("HANDSHAKE:APPLICATION"));
    tls_ciphersuite_t suite = TLS_NO_CIPHERSUITE;
    uint32_t arlen = 0;
    bool arlen_drawn = false;
    std::string suite_given;
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "ciphersuite") == 0) {
            suite_given = value;
            pick(suite, value);
        } else if (std::strcmp(name, "type") == 0) {
            pick(type, value);
        } else if (std::strcmp(name, "name") == 0) {
            check_record_name(3566, "TLS13", "TLSA13", name, value);
        } else if (std::strcmp(name, "arlen") == 0) {
            arlen_drawn = number_draw(value, arlen);
        } else if (!one_of(name, {"seqnum", "dir", "icvlen", "ckeylen", "cipherkey", "saltlen", "salt",
                                  "ivlen", "iv", "arwin", "mtu",
                                  // A generated file carries these too: accepted, so that it reads back.
                                  "akeylen", "authkey"})) {
            unknown_attribute(3602, "TLS13", name, value);
        }
    });
    if (!arlen_drawn) query(sec, "arlen", arlen);
    refuse_unsent(3603, "TLS13", sec, type, f.dir);

    // A key or IV given whole: drawn as always, and drawn again among the
    // suites that take it only when the drawn one cannot.
    tls_ciphersuite_t given_suite = TLS_NO_CIPHERSUITE;
    const bool suite_fixed =
        genvec_takes::one_name(suite_given, given_suite) && given_suite != TLS_NO_CIPHERSUITE;
    const bool suite_list_given = suite_given.find(':') != std::string::npos;
    const std::string candidates = suite_list_given ? suite_given : genvec_lists::tls13_suites;
    // A list naming a suite TLS 1.3 does not run is refused whatever the seed draws from it.
    if (suite_list_given)
        genvec_takes::refuse_not_run<tls_ciphersuite_t>(
            sec, "TLS13", "ciphersuite",
            [](tls_ciphersuite_t s) { return takes_listed(genvec_lists::tls13_suites, {s}); },
            [](const std::string& n) {
                return n + " is no TLS 1.3 suite (" + genvec_lists::names_text(genvec_lists::tls13_suites) +
                       ")";
            });
    auto row_of = [&](const std::string& name, suite_row& r) {
        return !name.empty() && contains(genvec_lists::tls13_suites, name.c_str()) &&
               row_named(name, true, !suite_fixed, r);
    };
    const given_arrays g = given_parts("TLS13", sec, suite_fixed, false, false,
                                       [&](const char* name) { return given_count(sec, name); });
    std::vector<suite_row> open_rows;
    if (g.any())
        for (const std::string& n : qrand::tokenizer(candidates.c_str(), ":")) {
            suite_row r;
            if (row_of(n, r)) open_rows.push_back(r);
        }
    if (!suite_fixed)
        refuse_what_no_suite_takes("TLS13", g, suite_list_given ? "ciphersuite=" + suite_given : "TLS 1.3",
                                   open_rows);

    if (suite == TLS_NO_CIPHERSUITE)
        EnumString<tls_ciphersuite_t>::To(suite, rand->getstr(genvec_lists::tls13_suites));
    std::string name = EnumString<tls_ciphersuite_t>::From(suite);
    auto fit_of = [&](const std::string& n) {
        suite_row r;
        return row_of(n, r) ? fit(r, g) : 0;
    };
    if (!suite_fixed && fit_of(name) == 0) {
        const std::string s = genvec_takes::draw_ranked(candidates, by_fit(fit_of), drawer());
        if (!s.empty()) {
            name = s;
            EnumString<tls_ciphersuite_t>::To(suite, name);
        }
    }
    if (name.empty() || !contains(genvec_lists::tls13_suites, name.c_str()))
        throw std::runtime_error("on line 3631 for TLS13 incorrect ciphersuite requested : " + name);
    suite_row row;
    row_named(name, true, !suite_fixed, row);
    refuse_conflict("TLS13", row, g);

    uint64_t seqnum = rand->get_u64();
    query(sec, "seqnum", seqnum);
    uint32_t icvlen = row.tag;
    query(sec, "icvlen", icvlen);
    uint32_t ckeylen = row.key;
    query(sec, "ckeylen", ckeylen);
    uint32_t ivlen = row.iv;
    query(sec, "ivlen", ivlen);
    // A tag or IV of another length than the suite's makes no record.
    refuse_untaken("TLS13", sec, row, icvlen, 0, ivlen, 0);
    // The key block is HKDF output, at most 255 hash blocks (SHA-256 for all
    // but one suite).
    const uint64_t longest = 255 * (contains(name, "_SHA384") ? 48 : 32) - ivlen;
    if (ckeylen > longest)
        refuse_out_of_range("TLS13", "ckeylen", ckeylen,
                            row.shown() + " derives at most " + std::to_string(longest) + " bytes of key");
    keep_key_length(sec, "TLS13", row, ckeylen, f.dir);

    bytes salt = rand->getbyte(32), ikm = rand->getbyte(32);
    rand->getbyte(32);  // a third secret, drawn and not used
    auto info = std::make_shared<bytes>(rand->getbyte("64..1024", 0));
    std::shared_ptr<bytes> prk, block;
    qtls::hkdf_extract(suite, salt, ikm, prk);
    qtls::hkdf_expand(suite, ckeylen + ivlen, prk, info, block);
    if (!block || block->get_size() != ckeylen + ivlen)
        throw std::runtime_error("for TLS13 no key block for ciphersuite : " + name);

    auto cipherkey = std::make_shared<bytes>(block->split(ckeylen));
    if (ckeylen > 0)
        query_sized_array(sec, "TLS13", "cipherkey", *cipherkey, asks(sec, "ckeylen", ckeylen, row, "a key"));
    auto iv = std::make_shared<bytes>(block->split(ivlen));
    if (ivlen > 0) query_sized_array(sec, "TLS13", "iv", *iv, asks(sec, "ivlen", ivlen, row, "an IV"));
    uint32_t mtu = rand->get_uint("1..1500");
    query(sec, "mtu", mtu);

    // What a TLS 1.3 record has none of: a salt, a MAC key, a window.
    if (mode != 2) {
        const char* none = "TLS 1.3 records have none";
        if (given_count(sec, "salt")) say_not_used("TLS13", sec, "salt", none, "none");
        if (genvec_takes::queried_number(sec, "saltlen") && sec->UnsignedAttribute("saltlen") != 0)
            say_not_used("TLS13", sec, "saltlen", none, "none");
        if (given_count(sec, "authkey"))
            say_not_used("TLS13", sec, "authkey", none, "akeylen 0 and no authkey");
        if (genvec_takes::queried_number(sec, "akeylen") && sec->UnsignedAttribute("akeylen") != 0)
            say_not_used("TLS13", sec, "akeylen", none, "akeylen 0");
        const char* no_window = "TLS 1.3 records keep no window";
        if (arlen) say_not_used("TLS13", sec, "arlen", no_window, "arlen 0");
        if (given_count(sec, "arwin")) say_not_used("TLS13", sec, "arwin", no_window, "none");
    }
    arlen = 0;  // TLS 1.3 records keep no window
    qtlsa13::params p;
    p.direction = f.dir;
    p.suite = suite;
    p.type = type;
    p.seqnum = seqnum;
    p.icvlen = icvlen;
    p.ivlen = ivlen;
    p.iv = *iv;
    p.ckeylen = ckeylen;
    p.cipherkey = *cipherkey;
    p.arlen = arlen;
    p.arwin = bytes();
    p.mtu = mtu;
    auto record = std::make_shared<qtlsa13>(std::move(p));
    register_stream(f, record, [&] {
        auto copy = std::make_shared<qtlsa13>(record);
        copy->set_field<direction_t>(DIRECTION, ENCAP);
        // A payload file is read by the generator itself: the engine has none.
        return copy;
    });
}

}  // namespace Quorvex
