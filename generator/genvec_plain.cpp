// Drawing cases of the kinds without a packet header: stand-alone integrity
// (hash, MAC, CRC), stand-alone confidentiality (one cipher) and the memory
// blob. The length rules per algorithm are data tables; every value that an
// element leaves open is drawn from the generator's source in a fixed order.
//
// INTEGRITY and CONFIDENT start every length at an unset marker: a rule that
// keeps a length up to some bound draws a new one for anything larger, the
// marker included. A rule that sets a length sets it whatever was given.
#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "genvec.h"
#include "genvec_lists.h"
#include "genvec_takes.h"
#include "qconfidentsa.h"
#include "qintegritysa.h"
#include "qmemblobsa.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using genvec_lists::one_of;

// A length the element did not give.
constexpr uint32_t kUnset = 10000;

// How one length is settled after the attribute loop.
struct length_rule {
    enum kind_t { SET, AT_MOST, ONE_OF, AS_READ, LISTED_OR } kind;
    uint32_t value;    // SET and LISTED_OR: the length; AT_MOST: the largest length kept
    const char* list;  // AT_MOST and ONE_OF: what is drawn otherwise; LISTED_OR: what is kept
};
constexpr length_rule set(uint32_t n) { return {length_rule::SET, n, nullptr}; }
constexpr length_rule at_most(uint32_t n, const char* list) { return {length_rule::AT_MOST, n, list}; }
constexpr length_rule one_of_list(const char* list) { return {length_rule::ONE_OF, 0, list}; }
constexpr length_rule as_read{length_rule::AS_READ, 0, nullptr};
// Kept when the list holds it, else set (no draw).
constexpr length_rule listed_or(const char* list, uint32_t n) { return {length_rule::LISTED_OR, n, list}; }

bool listed(uint32_t value, const char* list) { return genvec_lists::in_list(list, std::to_string(value)); }

// Applies the rule to `length`, drawing from `r` when the rule says so.
void settle(qrand& r, const length_rule& rule, uint32_t& length) {
    switch (rule.kind) {
        case length_rule::SET:
            length = rule.value;
            return;
        case length_rule::AT_MOST:
            if (length > rule.value) length = r.get_uint(rule.list);
            return;
        case length_rule::ONE_OF:
            if (!listed(length, rule.list)) length = r.get_uint(rule.list);
            return;
        case length_rule::AS_READ:
            return;
        case length_rule::LISTED_OR:
            if (!listed(length, rule.list)) length = rule.value;
            return;
    }
}

// The byte counts a length rule takes of a key given whole.
std::vector<uint32_t> counts_of(const length_rule& rule) {
    std::vector<uint32_t> out;
    switch (rule.kind) {
        case length_rule::SET:
            out.push_back(rule.value);
            break;
        case length_rule::AT_MOST:
            for (uint32_t n = 0; n <= rule.value; ++n) out.push_back(n);
            break;
        case length_rule::ONE_OF:
        case length_rule::LISTED_OR:
            for (const std::string& item : qrand::tokenizer(rule.list, ":")) out.push_back(std::stoul(item));
            break;
        case length_rule::AS_READ:
            break;
    }
    return out;
}

// "no key", "a key of 16 bytes", "an IV of 12 or 16 bytes", "an IV of 7 to 13 bytes".
std::string described(const std::string& what, const std::vector<uint32_t>& counts) {
    if (counts.size() == 1 && counts[0] == 0) return "no " + what;
    std::string out = (what[0] == 'I' ? "an " : "a ") + what + " of ";
    const bool run = counts.size() > 2 && counts.back() - counts.front() + 1 == counts.size();
    if (run && counts.front() == 0) return out + "up to " + std::to_string(counts.back()) + " bytes";
    if (run) return out + std::to_string(counts.front()) + " to " + std::to_string(counts.back()) + " bytes";
    return out + genvec_lists::in_words(counts) + " bytes";
}

// What a refused key names: the length attribute's value when the element
// gives it, the algorithm takes several and that one stands, else every count
// it takes (never a length the drawing put in place of the one given).
std::string key_taken(const std::string& algorithm, const tinyxml2::XMLElement* sec,
                      const char* length_attribute, uint32_t length, const std::vector<uint32_t>& counts) {
    uint32_t given = 0;
    if (counts.size() > 1 && sec->QueryUnsignedAttribute(length_attribute, &given) == tinyxml2::XML_SUCCESS &&
        given == length)
        return algorithm + " takes a key of " + length_attribute + "=" + std::to_string(length) + " bytes";
    return algorithm + " takes " + described("key", counts);
}

// The byte count a key or IV is drawn and queried at: the one the rules
// decided, or, when the element gives the array whole but not its length,
// the array's own count if the algorithm takes it.
uint32_t count_to_query(const tinyxml2::XMLElement* sec, const char* array, const char* length_attribute,
                        uint32_t decided, const std::vector<uint32_t>& takes) {
    const char* text = sec->Attribute(array);
    if (!text || !XMLUtil::IsArray(text) || (length_attribute && sec->FindAttribute(length_attribute)))
        return decided;
    bytes given;
    QueryArrayAttribute(sec, array, &given);
    const uint32_t n = given.get_size();
    return n != 0 && std::find(takes.begin(), takes.end(), n) != takes.end() ? n : decided;
}

// The IV counts a cipher takes where its engine and a standard layout agree:
// counter modes a nonce (the counter is appended) or a whole counter block,
// CCM a nonce of 8 or 12 bytes, GCM the standard 96 bits or a block; the
// others the one count their rule sets.
std::vector<uint32_t> iv_counts(cipher_t c, uint32_t drawn) {
    switch (c) {
        case AES_CTR:
        case SERPENT_CTR:
        case CAMELLIA_CTR:
        case ARIA_CTR:
        case SEED_CTR:
        case SM4_CTR:
        case AES_GCM:
        case SERPENT_GCM:
        case CAMELLIA_GCM:
        case ARIA_GCM:
        case SEED_GCM:
        case SM4_GCM:
            return {12, 16};
        case AES_CCM:
        case SERPENT_CCM:
        case CAMELLIA_CCM:
        case ARIA_CCM:
        case SEED_CCM:
        case SM4_CCM:
            return {8, 12};
        default:
            return {drawn};
    }
}

// A length attribute: drawn in the loop when it is a list or range, read
// after the loop when it is a plain number.
struct length_attr {
    const char* name;
    uint32_t value;
    bool drawn;
};
template <size_t N>
length_attr* find_length(length_attr (&lengths)[N], const char* name) {
    for (length_attr& l : lengths)
        if (std::strcmp(l.name, name) == 0) return &l;
    return nullptr;
}

// ---- INTEGRITY ----

const char* const kIntegrityAlgorithms =
    "MD5:SHA1:SHA224:SHA256:SHA384:SHA512:SHA3_224:SHA3_256:SHA3_384:SHA3_512:SHAKE128:SHAKE256:HMAC_MD5:"
    "HMAC_SHA1:HMAC_SHA2_224:HMAC_SHA2_256:HMAC_SHA2_384:HMAC_SHA2_512:HMAC_SHA3_224:HMAC_SHA3_256:"
    "HMAC_SHA3_384:HMAC_SHA3_512:AES_XCBC_MAC:AES_CMAC:AES_GMAC:SM3:SNOWA:ZUCA:CRC32_IEEE";

// ICV lengths of the digests, by digest size.
constexpr length_rule icv16 = at_most(16, "8:12:16");
constexpr length_rule icv20 = at_most(20, "8:12:16:20");
constexpr length_rule icv24 = at_most(24, "8:12:16:20:24");
constexpr length_rule icv32 = at_most(32, "8:12:16:20:24:32");
constexpr length_rule icv48 = at_most(48, "8:12:16:20:24:32:48");
constexpr length_rule icv64 = at_most(64, "8:12:16:20:24:32:48:64");

struct integrity_row {
    std::vector<auth_t> algorithms;
    length_rule key, icv;
    uint32_t ivlen;
};

const integrity_row integrity_rows[] = {
    {{MD5}, set(0), icv16, 0},
    {{SHA1}, set(0), icv20, 0},
    {{SHA224, SHA3_224}, set(0), icv24, 0},
    {{SHA256, SHA3_256}, set(0), icv32, 0},
    {{SHA384, SHA3_384}, set(0), icv48, 0},
    {{SHA512, SHA3_512}, set(0), icv64, 0},
    {{HMAC_MD5}, at_most(16, "1..16"), icv16, 0},
    {{HMAC_SHA1}, at_most(20, "1..20"), icv20, 0},
    {{HMAC_SHA2_224, HMAC_SHA3_224}, at_most(32, "1..32"), icv24, 0},
    {{HMAC_SHA2_256, HMAC_SHA3_256}, at_most(32, "1..32"), icv32, 0},
    {{HMAC_SHA2_384, HMAC_SHA3_384}, at_most(64, "1..64"), icv48, 0},
    {{HMAC_SHA2_512, HMAC_SHA3_512}, at_most(64, "1..64"), icv64, 0},
    {{SHAKE128}, set(0), icv16, 0},
    {{SHAKE256}, set(0), at_most(32, "8:12:16:24:32"), 0},
    // XCBC-MAC keys AES-128 only (RFC 3566); CMAC and GMAC take every AES
    // key, 16 bytes unless a key length is given.
    {{AES_XCBC_MAC}, set(16), icv16, 0},
    {{AES_CMAC}, listed_or("16:24:32", 16), icv16, 0},
    {{AES_GMAC}, listed_or("16:24:32", 16), icv16, 12},
    {{POLY1305}, set(32), set(16), 0},
    {{SM3}, set(0), icv16, 0},
    {{SNOWA, ZUCA}, set(16), set(4), 0},
    {{CRC5, CRC7, CRC8}, set(0), set(1), 0},
    {{CRC11, CRC12, CRC16, CRC16_CCITT}, set(0), set(2), 0},
    {{CRC24}, set(0), set(3), 0},
    {{CRC32_IETF, CRC32_IEEE}, set(0), set(4), 0},
    {{CRC_POLY}, as_read, as_read, 0},
};

const integrity_row* integrity_row_of(auth_t a) {
    for (const integrity_row& row : integrity_rows)
        for (auth_t x : row.algorithms)
            if (x == a) return &row;
    return nullptr;
}

bool is_named_crc(auth_t a) { return a >= CRC5 && a <= CRC32_IEEE; }

// ZUCA reads FRESH as its bearer, of 5 bits.
constexpr uint32_t kLargestZucBearer = 0x1F;
// The widths CRC_POLY computes with (akeylen stands for it).
constexpr uint32_t kWidestCrc = 32;

// ---- CONFIDENT ----

const char* const kConfidentCiphers =
    "DES_ECB:TDES_ECB:AES_ECB:SERPENT_ECB:ARIA_ECB:CAMELLIA_ECB:SEED_ECB:SM4_ECB:DES_CBC:TDES_CBC:AES_CBC:"
    "AES_CTR:AES_CCM:AES_GCM:SERPENT_CBC:SERPENT_CTR:SERPENT_CCM:SERPENT_GCM:CHACHA20:CHACHA20_POLY1305:"
    "ARIA_CBC:ARIA_CTR:ARIA_CCM:ARIA_GCM:CAMELLIA_CBC:CAMELLIA_CTR:CAMELLIA_CCM:CAMELLIA_GCM:SEED_CBC:"
    "SEED_CTR:SEED_CCM:SEED_GCM:SM4_CBC:SM4_CTR:SM4_CCM:SM4_GCM:SNOWE:SNOWV:SNOWV_GCM:ZUCE:ARC4";

constexpr length_rule key_rule = one_of_list("16:24:32");
constexpr length_rule aad_rule = at_most(4096, "0..4096");
constexpr length_rule ccm_icv = one_of_list("8:9:10:11:12:13");
constexpr length_rule gcm_icv = one_of_list("8:9:10:11:12");

struct confident_row {
    std::vector<cipher_t> ciphers;
    length_rule key, aad, icv;
    uint32_t ivlen;
};

// The four families with every AES key size, and the two with 16-byte keys.
const confident_row confident_rows[] = {
    {{DES_ECB}, set(8), set(0), set(0), 0},
    {{TDES_ECB}, set(24), set(0), set(0), 0},
    {{DES_CBC}, set(8), set(0), set(0), 8},
    {{TDES_CBC}, set(24), set(0), set(0), 8},
    {{AES_ECB, SERPENT_ECB, CAMELLIA_ECB, ARIA_ECB}, key_rule, set(0), set(0), 0},
    {{SEED_ECB, SM4_ECB}, set(16), set(0), set(0), 0},
    {{AES_CBC, SERPENT_CBC, CAMELLIA_CBC, ARIA_CBC}, key_rule, set(0), set(0), 16},
    {{SEED_CBC, SM4_CBC}, set(16), set(0), set(0), 16},
    {{AES_CTR, SERPENT_CTR, CAMELLIA_CTR, ARIA_CTR}, key_rule, set(0), set(0), 12},
    {{SEED_CTR, SM4_CTR}, set(16), set(0), set(0), 12},
    // A CCM nonce has 7 to 13 bytes: a 12-byte IV, not a whole block.
    {{AES_CCM, SERPENT_CCM, CAMELLIA_CCM, ARIA_CCM}, key_rule, aad_rule, ccm_icv, 12},
    {{SEED_CCM, SM4_CCM}, set(16), aad_rule, ccm_icv, 12},
    {{AES_GCM, SERPENT_GCM, CAMELLIA_GCM, ARIA_GCM}, key_rule, aad_rule, gcm_icv, 16},
    {{SEED_GCM, SM4_GCM}, set(16), aad_rule, gcm_icv, 16},
    {{CHACHA20}, set(32), set(0), set(0), 12},
    {{CHACHA20_POLY1305}, set(32), aad_rule, set(16), 12},
    {{ARC4}, set(16), set(0), set(0), 0},
    {{SNOWE}, set(16), set(0), set(0), 0},
    {{SNOWV}, set(32), set(0), set(0), 16},
    {{SNOWV_GCM}, set(32), aad_rule, set(16), 16},
    // The IV and the COUNT/BEARER draws follow the key length (see draw_confident).
    {{ZUCE}, one_of_list("16:32"), set(0), set(0), 0},
};

const confident_row* confident_row_of(cipher_t c) {
    for (const confident_row& row : confident_rows)
        for (cipher_t x : row.ciphers)
            if (x == c) return &row;
    return nullptr;
}

// The names a kind runs, as a colon list: those it draws from, then the
// others of its table (used only when named).
template <class E, class Row, size_t N>
std::string names_run(const char* drawn, const Row (&rows)[N], std::vector<E> Row::*members) {
    std::string out = drawn;
    for (const Row& row : rows)
        for (E x : row.*members) {
            const std::string name = EnumString<E>::From(x);
            if (!genvec_lists::in_list(drawn, name)) out += ":" + name;
        }
    return out;
}

bool is_counter_mode(cipher_t c) {
    return c == AES_CTR || c == SERPENT_CTR || c == CAMELLIA_CTR || c == ARIA_CTR || c == SEED_CTR ||
           c == SM4_CTR;
}

// ---- what a drawn algorithm takes, and what a record carries instead ----

// The key lengths an integrity algorithm takes; none for those without a key.
std::vector<uint32_t> integrity_keys(const integrity_row& row) {
    if (row.key.kind == length_rule::AS_READ || (row.key.kind == length_rule::SET && row.key.value == 0))
        return {};
    return counts_of(row.key);
}
std::vector<uint32_t> integrity_ivs(auth_t a, const integrity_row& row) {
    if (a == AES_GMAC) return iv_counts(AES_GCM, row.ivlen);
    return row.ivlen ? std::vector<uint32_t>{row.ivlen} : std::vector<uint32_t>{};
}

// A key given whole (or its length alone) and an IV given whole, as an
// algorithm of the list would meet them; for INTEGRITY also the numbers whose
// range is the algorithm's: a FRESH given, and whether CRC_POLY finds its
// polynomial and a width it computes with.
struct given_key_iv {
    std::optional<uint32_t> key;
    bool key_whole = false;
    std::optional<uint32_t> iv;
    std::optional<uint32_t> fresh;
    std::optional<bool> crc_poly_computes;
    bool any() const { return key || iv || fresh || crc_poly_computes; }
};

genvec_takes::verdict key_verdict(const std::vector<uint32_t>& keys, const given_key_iv& g) {
    using genvec_takes::verdict;
    if (std::find(keys.begin(), keys.end(), *g.key) != keys.end()) return verdict::takes;
    if (g.key_whole) return verdict::refuses;
    return keys.empty() ? verdict::unused : verdict::replaces;
}

std::vector<genvec_takes::verdict> integrity_verdicts(const std::string& name, const given_key_iv& g) {
    using genvec_takes::verdict;
    auth_t a = NULL_AUTH;
    const integrity_row* row = EnumString<auth_t>::To(a, name) ? integrity_row_of(a) : nullptr;
    if (!row) return {};
    // A CRC computes with neither: a given key or IV is not used.
    const bool crc = is_named_crc(a) || a == CRC_POLY;
    std::vector<verdict> v;
    if (g.key) v.push_back(crc ? verdict::unused : key_verdict(integrity_keys(*row), g));
    if (g.iv) {
        const std::vector<uint32_t> ivs = integrity_ivs(a, *row);
        v.push_back(crc                                                     ? verdict::unused
                    : std::find(ivs.begin(), ivs.end(), *g.iv) != ivs.end() ? verdict::takes
                                                                            : verdict::refuses);
    }
    // FRESH is read by SNOWA whole and by ZUCA as its 5-bit bearer.
    if (g.fresh)
        v.push_back(a == SNOWA                      ? verdict::takes
                    : a != ZUCA                     ? verdict::unused
                    : *g.fresh <= kLargestZucBearer ? verdict::takes
                                                    : verdict::refuses);
    if (g.crc_poly_computes)
        v.push_back(a != CRC_POLY          ? verdict::unused
                    : *g.crc_poly_computes ? verdict::takes
                                           : verdict::refuses);
    return v;
}

// The key (its length, or the byte count of a key given alone) and the IV an
// element gives, from the lengths it read.
given_key_iv given_of(const std::map<std::string, uint32_t>& read, const char* length, uint32_t key_count,
                      uint32_t iv_count) {
    given_key_iv g;
    if (const auto l = read.find(length); l != read.end()) g.key = l->second;
    if (key_count) {
        if (!g.key) g.key = key_count;
        g.key_whole = true;
    }
    if (iv_count) g.iv = iv_count;
    return g;
}

// A drawn algorithm that cannot take the given key or IV, drawn again among
// those of the list that can.
template <class E>
void steer(E& value, const std::string& list, const given_key_iv& g,
           std::vector<genvec_takes::verdict> (*verdicts)(const std::string&, const given_key_iv&),
           const genvec_takes::draw_among_fn& among) {
    if (!g.any()) return;
    const auto of = [&](const std::string& name) { return verdicts(name, g); };
    EnumString<E>::To(value, genvec_takes::steered(list, EnumString<E>::From(value), of, among));
}

// A given number or flag of the element (or the value a list or range in it
// drew) that the record carries otherwise.
struct carried_otherwise {
    const char* attribute;
    std::string carried;  // "attribute=value" as the file writes it
};
std::vector<carried_otherwise> carried_numbers(const tinyxml2::XMLElement* sec,
                                               const std::function<uint64_t(field_t)>& carried_of,
                                               std::initializer_list<std::pair<const char*, field_t>> numbers,
                                               const std::map<std::string, uint32_t>& drawn = {}) {
    std::vector<carried_otherwise> out;
    for (const auto& n : numbers) {
        // A number read only in part has had its line: it gets no second one.
        const char* text = sec->Attribute(n.first);
        if (!text || !(whole_number(text, 64) || genvec_takes::number_draw_text(text))) continue;
        uint64_t given = 0;
        const auto d = drawn.find(n.first);
        if (d != drawn.end())
            given = d->second;
        else if (sec->QueryUnsigned64Attribute(n.first, &given) != tinyxml2::XML_SUCCESS)
            continue;
        const uint64_t carried = carried_of(n.second);
        if (given != carried) out.push_back({n.first, std::string(n.first) + "=" + std::to_string(carried)});
    }
    return out;
}
template <class Rec>
std::vector<carried_otherwise> carried_flags(const tinyxml2::XMLElement* sec, Rec& record,
                                             std::initializer_list<std::pair<const char*, field_t>> flags) {
    std::vector<carried_otherwise> out;
    for (const auto& n : flags) {
        bool given = false;
        if (!whole_flag(sec->Attribute(n.first)) ||
            sec->QueryBoolAttribute(n.first, &given) != tinyxml2::XML_SUCCESS)
            continue;
        const bool carried = record.template get_field<bool>(n.second);
        if (given != carried)
            out.push_back({n.first, std::string(n.first) + "=" + (carried ? "true" : "false")});
    }
    return out;
}

std::vector<genvec_takes::verdict> confident_verdicts(const std::string& name, const given_key_iv& g) {
    using genvec_takes::verdict;
    cipher_t c = NONE_ENC;
    const confident_row* row = EnumString<cipher_t>::To(c, name) ? confident_row_of(c) : nullptr;
    if (!row) return {};
    std::vector<verdict> v;
    if (g.key) v.push_back(key_verdict(counts_of(row->key), g));
    if (g.iv) {
        // ZUC-256 takes its 25-byte IV with a 32-byte key only.
        const std::vector<uint32_t> ivs =
            c == ZUCE ? std::vector<uint32_t>{g.key && *g.key == 32 ? 25u : 0u} : iv_counts(c, row->ivlen);
        // A counter mode makes a 12-byte IV its nonce: the record carries the
        // counter block.
        v.push_back(std::find(ivs.begin(), ivs.end(), *g.iv) == ivs.end() ? verdict::refuses
                    : is_counter_mode(c) && *g.iv == 12                   ? verdict::replaces
                                                                          : verdict::takes);
    }
    return v;
}

// ---- BLOB ----

// The key counts a blob's keys take: the key-encryption key encrypts the blob
// with AES-ECB and the blob key seals its data with AES-CCM, so each is an AES
// key; a blob under another one is sealed by nothing and opened by nothing.
const std::vector<uint32_t> kBlobKeyCounts = {16, 24, 32};

}  // namespace

void genvec::draw_integrity(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;
    auth_t auth = SHA1;
    EnumString<auth_t>::To(auth, rand->getstr(kIntegrityAlgorithms));
    takes_names("auth", names_run(kIntegrityAlgorithms, integrity_rows, &integrity_row::algorithms));

    length_attr lengths[] = {{"akeylen", kUnset, false}, {"icvlen", kUnset, false}, {"ivlen", kUnset, false}};
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (length_attr* l = find_length(lengths, name))
            l->drawn = number_draw(value, l->value);
        else if (std::strcmp(name, "dir") == 0)
            pick(f.dir, value);
        else if (std::strcmp(name, "auth") == 0)
            pick(auth, value);
        else if (std::strcmp(name, "name") == 0)
            check_record_name(5332, "INTEGRITY", "INTEGRITYSA", name, value);
        else if (!one_of(name, {"count", "fresh", "polynomial", "zeroinit", "swapin", "swapout", "compout",
                                "authkey", "iv"}))
            unknown_attribute(5354, "INTEGRITY", name, value);
    });
    for (length_attr& l : lengths)
        if (!l.drawn) query(sec, l.name, l.value);
    uint32_t& akeylen = lengths[0].value;
    uint32_t& icvlen = lengths[1].value;
    uint32_t& ivlen = lengths[2].value;
    // The lengths as the element gave them (or a list or range in it drew them).
    std::map<std::string, uint32_t> read;
    for (const length_attr& l : lengths)
        if (l.value != kUnset) read[l.name] = l.value;

    genvec_takes::refuse_not_run<auth_t>(
        sec, "INTEGRITY", "auth", [](auth_t a) { return integrity_row_of(a) != nullptr; },
        "algorithm INTEGRITY runs (" +
            genvec_lists::names_text(
                names_run(kIntegrityAlgorithms, integrity_rows, &integrity_row::algorithms)) +
            ")");
    // An algorithm the seed drew that cannot take a given key (or key length)
    // or IV is drawn again among those that can.
    // So is one that cannot take a given FRESH, or CRC_POLY without its
    // polynomial or a width it computes with.
    const bool auth_drawn = mode != 2 && genvec_takes::drawn_choice<auth_t>(sec, "auth");
    if (auth_drawn) {
        given_key_iv g = given_of(read, "akeylen", given_count(sec, "authkey"), given_count(sec, "iv"));
        uint32_t fresh_given = 0;
        if (genvec_takes::queried_number(sec, "fresh", &fresh_given)) g.fresh = fresh_given;
        const std::string list = genvec_takes::choice_list(sec, "auth", kIntegrityAlgorithms);
        if (genvec_lists::in_list(list, "CRC_POLY"))
            g.crc_poly_computes = sec->FindAttribute("polynomial") && akeylen >= 1 && akeylen <= kWidestCrc;
        steer(auth, list, g, integrity_verdicts, drawer());
    }

    const integrity_row* row = integrity_row_of(auth);
    if (!row) {
        std::cerr << "In genvec::gen(), invalid INTEGRITY algorithm: " << EnumString<auth_t>::From(auth)
                  << std::endl;
        errcode = ERR_DRAW;  // a stream left out is a failed generation
        return;
    }
    const std::string name = genvec_takes::named(EnumString<auth_t>::From(auth), auth_drawn);

    uint32_t count = 0, fresh = 0, polynomial = 0;
    bool zeroinit = false, swapin = true, swapout = true, compout = true;
    if (auth == SNOWA || auth == ZUCA) {
        count = rand->get_u32();
        // ZUCA reads FRESH as its bearer, of 5 bits.
        fresh = auth == SNOWA ? rand->get_u32() : rand->get_u8() & kLargestZucBearer;
        query(sec, "fresh", fresh);
        if (auth == ZUCA && fresh > kLargestZucBearer) {
            // A generated file's MACs were made with the low 5 bits.
            if (mode != 2)
                throw std::runtime_error(
                    "for INTEGRITY the attribute fresh=" + std::string(sec->Attribute("fresh")) +
                    " is out of range: " + name + " takes a bearer of 0..31 (the 5 bits of its field)");
            say_wider(sec, "fresh", "the 5-bit bearer ZUCA takes it as",
                      "the MACs are made with bearer " + std::to_string(fresh & kLargestZucBearer));
        }
        query(sec, "count", count);
        // The 3GPP MACs protect the uplink.
        if (f.dir == ENC)
            f.dir = UPLINK;
        else if (f.dir == DEC)
            f.dir = DOWNLINK;
    }
    if (auth != CRC_POLY) {
        // A flag that is no truth value is named whichever algorithm reads it.
        for (const char* flag : {"zeroinit", "swapin", "swapout", "compout"}) {
            bool unread = false;
            query(sec, flag, unread);
        }
    }
    if (auth == CRC_POLY) {
        query(sec, "zeroinit", zeroinit);
        query(sec, "swapin", swapin);
        query(sec, "swapout", swapout);
        query(sec, "compout", compout);
        if (!sec->FindAttribute("polynomial")) {
            std::cerr << "In genvec::gen(), polynomial must be supplied for CRC_POLY" << std::endl;
            errcode = ERR_DRAW;  // a stream left out is a failed generation
            return;
        }
        query(sec, "polynomial", polynomial);
        // The key length stands for the CRC width here.
        if (akeylen < 1 || akeylen > kWidestCrc) {
            // Named as given: an akeylen left out, or drawn from a range, is
            // said so. (Only a CRC_POLY given comes here without a width: a
            // drawn one is drawn again.)
            const std::string width = name + " width (1 to " + std::to_string(kWidestCrc) + " bits)";
            const char* given = sec->Attribute("akeylen");
            if (!given)
                throw std::runtime_error(
                    "for INTEGRITY the attribute auth=" + genvec_takes::upper_text(sec->Attribute("auth")) +
                    " is refused: its " + width + " is akeylen, which is not given");
            if (lengths[0].drawn)
                throw std::runtime_error(
                    "for INTEGRITY the attribute akeylen=" + genvec_takes::upper_text(given) +
                    " is refused: " + genvec_takes::named(std::to_string(akeylen), true) + " is no " + width);
            throw std::runtime_error("CRC_POLY width (akeylen) " + std::to_string(akeylen) +
                                     " outside 1..32");
        }
    }

    settle(*rand, row->key, akeylen);
    settle(*rand, row->icv, icvlen);
    ivlen = row->ivlen;

    auto key = std::make_shared<bytes>();
    std::shared_ptr<bytes> iv;
    const bool crc = is_named_crc(auth) || auth == CRC_POLY;
    if (crc) {
        if (auth != CRC_POLY) {
            *key = rand->getbyte(akeylen);
            query_array(sec, "authkey", *key);
        }
        iv = std::make_shared<bytes>(rand->getbyte(ivlen));
        query_array(sec, "iv", *iv);
    } else {
        // The record's key and IV are what the algorithm computes with: given
        // ones of a count it does not take are refused, not patched or cut.
        const std::vector<uint32_t> takes = counts_of(row->key);
        *key = rand->getbyte(akeylen);
        key->resize(count_to_query(sec, "authkey", "akeylen", akeylen, takes));
        query_sized_array(sec, "INTEGRITY", "authkey", *key, key_taken(name, sec, "akeylen", akeylen, takes));
        const std::vector<uint32_t> ivs =
            auth == AES_GMAC ? iv_counts(AES_GCM, ivlen) : std::vector<uint32_t>{ivlen};
        iv = std::make_shared<bytes>(rand->getbyte(ivlen));
        iv->resize(count_to_query(sec, "iv", nullptr, ivlen, ivs));
        query_sized_array(sec, "INTEGRITY", "iv", *iv, name + " takes " + described("IV", ivs));
    }

    std::shared_ptr<qintegritysa> record;
    if (is_named_crc(auth))
        record = std::make_shared<qintegritysa>(auth);
    else if (auth == CRC_POLY)
        record =
            std::make_shared<qintegritysa>(auth, polynomial, akeylen, zeroinit, swapin, swapout, compout);
    else
        record = std::make_shared<qintegritysa>(auth, key, iv, f.dir, icvlen, count, fresh);

    // What the record carries of the CRC parameters, lengths and 3GPP inputs,
    // against what the element gives.
    const auto carried_of = [&record](field_t field) -> uint64_t {
        return record->get_field<uint32_t>(field);
    };
    const auto crc_numbers = {std::make_pair("polynomial", POLYNOMIAL), std::make_pair("akeylen", AKEYLEN),
                              std::make_pair("icvlen", ICVLEN)};
    const auto crc_flags = {std::make_pair("zeroinit", ZEROINIT), std::make_pair("swapin", SWAPIN),
                            std::make_pair("swapout", SWAPOUT), std::make_pair("compout", COMPOUT)};
    if (mode == 2 && is_named_crc(auth)) {
        // A named CRC computes with its kind's parameters: a file that says
        // others would replay what it does not describe.
        std::vector<carried_otherwise> other = carried_numbers(sec, carried_of, crc_numbers);
        for (const carried_otherwise& c : carried_flags(sec, *record, crc_flags)) other.push_back(c);
        if (!other.empty())
            throw std::runtime_error(std::string("for INTEGRITY the attribute ") + other.front().attribute +
                                     "=" + sec->Attribute(other.front().attribute) + " is refused: " + name +
                                     " computes with " + other.front().carried);
    }
    if (mode != 2) {
        const std::vector<uint32_t> keys = integrity_keys(*row);
        auto why = [&](const std::string& attribute) -> std::string {
            if (attribute == "akeylen")
                return crc ? name + " takes no key (the file writes its CRC width)"
                           : name + " takes " +
                                 described("key", keys.empty() ? std::vector<uint32_t>{0} : keys);
            if (attribute == "icvlen")
                return name + " gives an ICV of " +
                       (row->icv.kind == length_rule::AT_MOST
                            ? "up to " + std::to_string(row->icv.value)
                            : std::to_string(record->get_field<uint32_t>(ICVLEN))) +
                       " bytes";
            if (attribute == "ivlen") return name + " sets it";
            if (attribute == "count" || attribute == "fresh")
                return name + " does not read it (only SNOWA and ZUCA do)";
            return is_named_crc(auth) ? name + " computes with its own parameters"
                                      : name + " does not read it (only CRC_POLY does)";
        };
        std::vector<carried_otherwise> other = carried_numbers(sec, carried_of,
                                                               {{"akeylen", AKEYLEN},
                                                                {"icvlen", ICVLEN},
                                                                {"ivlen", IVLEN},
                                                                {"count", COUNT},
                                                                {"fresh", FRESH},
                                                                {"polynomial", POLYNOMIAL}},
                                                               read);
        for (const carried_otherwise& c : carried_flags(sec, *record, crc_flags)) other.push_back(c);
        for (const carried_otherwise& c : other)
            say_not_used("INTEGRITY", sec, c.attribute, why(c.attribute), c.carried);
        if (crc && given_count(sec, "authkey"))
            say_not_used("INTEGRITY", sec, "authkey", name + " takes no key", "no authkey");
        if (crc && given_count(sec, "iv"))
            say_not_used("INTEGRITY", sec, "iv", name + " takes no IV", "no iv");
    }
    register_stream(f, record, [&] {
        auto copy = std::make_shared<qintegritysa>(record);
        return copy;
    });
}

void genvec::draw_confident(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;
    cipher_t cipher = NONE_ENC;
    takes_names("cipher", names_run(kConfidentCiphers, confident_rows, &confident_row::ciphers));
    length_attr lengths[] = {{"ckeylen", kUnset, false},
                             {"icvlen", kUnset, false},
                             {"ivlen", kUnset, false},
                             {"aadlen", kUnset, false}};
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (length_attr* l = find_length(lengths, name))
            l->drawn = number_draw(value, l->value);
        else if (std::strcmp(name, "dir") == 0)
            pick(f.dir, value);
        else if (std::strcmp(name, "cipher") == 0)
            pick(cipher, value);
        else if (std::strcmp(name, "name") == 0)
            check_record_name(5693, "CONFIDENT", "CONFIDENTSA", name, value);
        else if (!one_of(name, {"count", "bearer", "cipherkey", "iv"}))
            unknown_attribute(5710, "CONFIDENT", name, value);
    });
    for (length_attr& l : lengths)
        if (!l.drawn) query(sec, l.name, l.value);
    uint32_t& keylen = lengths[0].value;
    uint32_t& icvlen = lengths[1].value;
    uint32_t& ivlen = lengths[2].value;
    uint32_t& aadlen = lengths[3].value;

    std::map<std::string, uint32_t> read;
    for (const length_attr& l : lengths)
        if (l.value != kUnset) read[l.name] = l.value;

    // (NONE_ENC stands for a cipher not given: it is drawn.)
    genvec_takes::refuse_not_run<cipher_t>(
        sec, "CONFIDENT", "cipher",
        [](cipher_t c) { return c == NONE_ENC || confident_row_of(c) != nullptr; },
        "cipher CONFIDENT runs (" +
            genvec_lists::names_text(names_run(kConfidentCiphers, confident_rows, &confident_row::ciphers)) +
            ")");
    const bool cipher_drawn =
        mode != 2 && (cipher == NONE_ENC || genvec_takes::drawn_choice<cipher_t>(sec, "cipher"));
    if (cipher == NONE_ENC) EnumString<cipher_t>::To(cipher, rand->getstr(kConfidentCiphers));
    // A cipher the seed drew that cannot take a given key (or key length) or
    // IV is drawn again among those that can.
    if (cipher_drawn)
        steer(cipher, genvec_takes::choice_list(sec, "cipher", kConfidentCiphers),
              given_of(read, "ckeylen", given_count(sec, "cipherkey"), given_count(sec, "iv")),
              confident_verdicts, drawer());
    const confident_row* row = confident_row_of(cipher);
    if (!row) {
        std::cerr << "In genvec::gen(), invalid CONFIDENT algorithm: " << EnumString<cipher_t>::From(cipher)
                  << std::endl;
        errcode = ERR_DRAW;  // a stream left out is a failed generation
        return;
    }

    settle(*rand, row->key, keylen);
    settle(*rand, row->aad, aadlen);
    settle(*rand, row->icv, icvlen);
    // A key given whole without ckeylen brings its length (a count the cipher
    // takes); the key bytes are still drawn at the decided length.
    const uint32_t drawn_keylen = keylen;
    const std::vector<uint32_t> key_counts = counts_of(row->key);
    keylen = count_to_query(sec, "cipherkey", "ckeylen", keylen, key_counts);
    ivlen = cipher == ZUCE && keylen == 32 ? 25 : row->ivlen;

    uint32_t count = 0;
    uint8_t bearer = 0;
    if (cipher == SNOWE || cipher == ZUCE) {
        if (cipher == SNOWE || keylen == 16) {
            count = rand->get_u32();
            bearer = static_cast<uint8_t>(rand->get_uint("0..31"));
            query(sec, "bearer", bearer);
            query(sec, "count", count);
        }
        // The 3GPP ciphers protect the downlink.
        if (f.dir == ENC)
            f.dir = DOWNLINK;
        else if (f.dir == DEC)
            f.dir = UPLINK;
    }

    const std::string name = genvec_takes::named(EnumString<cipher_t>::From(cipher), cipher_drawn);
    auto key = std::make_shared<bytes>(rand->getbyte(drawn_keylen));
    key->resize(keylen);
    query_sized_array(sec, "CONFIDENT", "cipherkey", *key,
                      key_taken(name, sec, "ckeylen", keylen, key_counts));
    const std::vector<uint32_t> ivs = iv_counts(cipher, ivlen);
    auto iv = std::make_shared<bytes>(rand->getbyte(ivlen));
    iv->resize(count_to_query(sec, "iv", nullptr, ivlen, ivs));
    // ZUC-256 takes its IV with a 32-byte key only: a key length the seed
    // drew (neither ckeylen nor a key given whole set it) is named.
    const uint32_t key_given = given_count(sec, "cipherkey");
    const bool keylen_drawn =
        read.count("ckeylen") ? lengths[0].drawn : key_given == 0 || key_given != keylen;
    const std::string iv_taker =
        cipher == ZUCE && keylen_drawn
            ? name + " with " + genvec_takes::named("a key of " + std::to_string(keylen) + " bytes", true)
            : name;
    query_sized_array(sec, "CONFIDENT", "iv", *iv, iv_taker + " takes " + described("IV", ivs));
    if (cipher == ZUCE && keylen == 32 && iv->get_size() == 25) {
        // The 25-byte ZUC-256 IV carries 6-bit values in its first eight bytes.
        bytes mask(25);
        for (uint32_t i = 0; i < 25; ++i) mask[i] = i < 8 ? 0x3F : 0xFF;
        *iv &= mask;
    }
    if (is_counter_mode(cipher) && iv->get_size() == 12) {
        iv->append(bytes(std::string("00000001"), BIG, false));
        if (given_count(sec, "iv") == 12)
            say_not_used("CONFIDENT", sec, "iv",
                         name + " appends the block counter 00000001 to a 12-byte nonce",
                         "an iv of 16 bytes");
    }

    auto record = std::make_shared<qconfidentsa>(cipher, f.dir, key, iv, icvlen, aadlen, count, bearer);
    if (mode != 2) {
        auto why = [&](const std::string& attribute) -> std::string {
            if (attribute == "ckeylen") return name + " takes " + described("key", key_counts);
            if (attribute == "icvlen") return name + " takes " + described("tag", counts_of(row->icv));
            if (attribute == "aadlen")
                return row->aad.kind == length_rule::SET
                           ? name + " takes no additional data"
                           : name + " takes up to 4096 bytes of additional data";
            if (attribute == "ivlen") return name + " sets it";
            return name + " does not read it (only SNOWE, and ZUCE with a 16-byte key, do)";
        };
        const auto carried_of = [&record](field_t field) -> uint64_t {
            return field == BEARER ? record->get_field<uint8_t>(field) : record->get_field<uint32_t>(field);
        };
        for (const carried_otherwise& c : carried_numbers(sec, carried_of,
                                                          {{"ckeylen", CKEYLEN},
                                                           {"icvlen", ICVLEN},
                                                           {"ivlen", IVLEN},
                                                           {"aadlen", AADLEN},
                                                           {"count", COUNT},
                                                           {"bearer", BEARER}},
                                                          read))
            say_not_used("CONFIDENT", sec, c.attribute, why(c.attribute), c.carried);
    }
    register_stream(f, record, [&] {
        auto copy = std::make_shared<qconfidentsa>(record);
        // The engine encrypts whatever the stream's direction; SNOW 3G and ZUC
        // take theirs as the 3GPP DIRECTION bit.
        if (cipher != SNOWE && cipher != ZUCE) copy->set_field<direction_t>(DIRECTION, ENC);
        return copy;
    });
}

void genvec::draw_blob(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;
    length_attr lengths[] = {{"bkeklen", 32, false}, {"blobkeylen", 32, false}};
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (length_attr* l = find_length(lengths, name))
            l->drawn = number_draw(value, l->value);
        else if (std::strcmp(name, "dir") == 0)
            pick(f.dir, value);
        else if (std::strcmp(name, "name") == 0)
            check_record_name(7273, "BLOB", "MEMBLOBSA", name, value);
        else if (!one_of(name, {"bkek", "blobkey"}))
            unknown_attribute(7287, "BLOB", name, value);
    });
    const char* const arrays[] = {"bkek", "blobkey"};
    const char* const takes[] = {"AES-ECB encrypts a blob under ", "AES-CCM seals a blob's data under "};
    for (size_t i = 0; i < 2; ++i) {
        length_attr& l = lengths[i];
        if (!l.drawn) query(sec, l.name, l.value);
        // A key given alone brings its length.
        const uint32_t whole = given_count(sec, arrays[i]);
        const bool from_array = whole != 0 && !sec->Attribute(l.name);
        if (from_array) l.value = whole;
        if (std::find(kBlobKeyCounts.begin(), kBlobKeyCounts.end(), l.value) != kBlobKeyCounts.end())
            continue;
        const std::string named =
            from_array ? std::string(arrays[i]) + " of " + std::to_string(whole) + " bytes"
            : l.drawn  ? std::string(l.name) + "=" + genvec_takes::upper_text(sec->Attribute(l.name)) +
                            " (drawn: " + std::to_string(l.value) + ")"
                      : std::string(l.name) + "=" + std::to_string(l.value);
        throw std::runtime_error("for BLOB the attribute " + named + " is refused: " + takes[i] +
                                 described("key", kBlobKeyCounts));
    }
    const uint32_t bkeklen = lengths[0].value, blobkeylen = lengths[1].value;

    // A key given with its length has that many bytes: a longer one is cut
    // to it (with a line), a shorter one refused.
    auto key_of = [&](const char* attr, const char* length, uint32_t len) {
        const std::string asks =
            std::string(length) + "=" + std::to_string(len) + " asks for " + std::to_string(len) + " bytes";
        bytes key = rand->getbyte(len);
        const uint32_t whole = given_count(sec, attr);
        if (whole > len) key.resize(whole);
        query_sized_array(sec, "BLOB", attr, key, asks);
        // (Read back, a file's key shorter than its length.)
        if (key.get_size() < len)
            throw std::runtime_error(std::string("for BLOB the attribute ") + attr + " of " +
                                     std::to_string(key.get_size()) + " bytes is refused: " + asks);
        if (key.get_size() > len) {
            key.resize(len);
            if (whole)
                say_not_used("BLOB", sec, attr,
                             std::string(length) + "=" + std::to_string(len) + " takes its first " +
                                 std::to_string(len) + " bytes",
                             "its first " + std::to_string(len) + " bytes");
        }
        return key;
    };
    bytes bkek = key_of("bkek", "bkeklen", bkeklen);
    bytes blobkey = key_of("blobkey", "blobkeylen", blobkeylen);

    auto make = [&](direction_t dir) {
        return std::make_shared<qmemblobsa>(dir, bkek.get_ptr(), bkeklen, blobkey.get_ptr(), blobkeylen);
    };
    auto record = make(f.dir);
    const bool sending = is_sending(f.dir);
    register_stream(
        f, record,
        [&] {
            auto copy = make(ENCAP);
            return copy;
        },
        sending);
}

}  // namespace Quorvex
