// Drawing case of IPsec ESP streams: every open parameter of the security
// association is drawn, the keys, salt and IV come out of one IKEv2 prf+ run
// over a drawn seed, and attributes replace what they name. Each default is
// drawn whether or not an attribute replaces it, so the draws that follow never
// shift with the input.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "genvec.h"
#include "genvec_lists.h"
#include "genvec_takes.h"
#include "qikeprf.h"
#include "qipsec.h"
#include "qipsecsa.h"
#include "qmodes.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using genvec_lists::names_text;
using genvec_lists::one_of;
using genvec_takes::choice_list;
using genvec_takes::differs;
using genvec_takes::differs_flag;
using genvec_takes::drawn_choice;
using genvec_takes::given_array;
using genvec_takes::names_given;
using genvec_takes::upper_text;

// The ciphers IPsec runs, with the key, IV and salt lengths each takes (RFC
// 4303 and the RFC of each cipher): the drawing, its redraws and its messages
// read this one table.
struct cipher_row {
    cipher_t cipher;
    std::vector<uint32_t> keys;
    uint32_t ivlen, saltlen;
    bool combined;  // carries its own tag: no authentication beside it
};
const cipher_row kCipherRows[] = {
    {DES_CBC, {8}, 8, 0, false},
    {TDES_CBC, {24}, 8, 0, false},
    {AES_CBC, {16, 24, 32}, 16, 0, false},
    {AES_CTR, {16, 24, 32}, 8, 4, false},
    {AES_CCM, {16, 24, 32}, 8, 3, true},
    {AES_GCM, {16, 24, 32}, 8, 4, true},
    {CAMELLIA_CBC, {16, 24, 32}, 16, 0, false},
    {CAMELLIA_CTR, {16, 24, 32}, 8, 4, false},
    {CAMELLIA_CCM, {16, 24, 32}, 8, 3, true},
    {CAMELLIA_GCM, {16, 24, 32}, 8, 4, true},
    {CHACHA20_POLY1305, {32}, 8, 4, true},
    {NULL_CIPHER, {}, 0, 0, false},
};
// The ciphers drawn when none is given: all but NULL_CIPHER, in this order.
const char* const kCipherDraw =
    "DES_CBC:TDES_CBC:AES_CBC:AES_CTR:AES_CCM:AES_GCM:CAMELLIA_CBC:CAMELLIA_CTR:CAMELLIA_CCM:CAMELLIA_GCM:"
    "CHACHA20_POLY1305";

const cipher_row* cipher_row_of(cipher_t c) {
    for (const cipher_row& row : kCipherRows)
        if (row.cipher == c) return &row;
    return nullptr;
}
bool is_combined(cipher_t c) { return cipher_row_of(c) && cipher_row_of(c)->combined; }
bool is_ccm(cipher_t c) { return c == AES_CCM || c == CAMELLIA_CCM; }
bool is_counter(cipher_t c) { return cipher_row_of(c) && cipher_row_of(c)->saltlen > 0 && !is_combined(c); }
bool takes_key(cipher_t c, uint32_t n) {
    const cipher_row* row = cipher_row_of(c);
    return row && std::find(row->keys.begin(), row->keys.end(), n) != row->keys.end();
}

// The authentications IPsec runs, drawn in this order; NONE_AUTH is what a
// record of a combined-mode cipher names, and reads back alike.
const char* const kAuthDraw =
    "NULL_AUTH:HMAC_MD5:HMAC_SHA1:HMAC_SHA2_224:HMAC_SHA2_256:HMAC_SHA2_384:HMAC_SHA2_512:HMAC_SHA3_224:"
    "HMAC_SHA3_256:HMAC_SHA3_384:HMAC_SHA3_512:AES_XCBC_MAC:AES_CMAC";
bool runs_auth(auth_t a) {
    return a == NONE_AUTH || a == NULL_AUTH || a == AES_XCBC_MAC || a == AES_CMAC ||
           qmodes::hmac_digest_size(a);
}
bool keyless_auth(auth_t a) { return a == NULL_AUTH || a == NONE_AUTH; }
// The MAC key lengths an authentication takes: an HMAC any (RFC 2104),
// XCBC-MAC an AES-128 key (RFC 3566), CMAC any AES key.
genvec_takes::verdict auth_key_verdict(auth_t a, uint32_t n) {
    using genvec_takes::verdict;
    if (keyless_auth(a)) return verdict::unused;
    if (a == AES_XCBC_MAC) return n == 16 ? verdict::takes : verdict::refuses;
    if (a == AES_CMAC) return n == 16 || n == 24 || n == 32 ? verdict::takes : verdict::refuses;
    return verdict::takes;
}

// "8, 16, 24 or 32", each count once.
std::string counts_text(std::vector<uint32_t> counts) {
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    std::string list;
    for (uint32_t n : counts) list += (list.empty() ? "" : ":") + std::to_string(n);
    return names_text(list);
}

// Whether some name of the attribute's value is one of the table's that `which` accepts.
template <class E>
bool given_names(const tinyxml2::XMLElement* sec, const char* attribute,
                 const std::function<bool(E)>& which) {
    for (const std::string& name : names_given(sec, attribute)) {
        E value{};
        if (EnumString<E>::To(value, name) && which(value)) return true;
    }
    return false;
}

// The ciphers IPsec runs among the names of a list.
std::vector<cipher_t> ciphers_of(const std::string& list) {
    std::vector<cipher_t> out;
    for (const std::string& name : qrand::tokenizer(list.c_str(), ":")) {
        cipher_t c = NONE_ENC;
        if (EnumString<cipher_t>::To(c, name) && cipher_row_of(c)) out.push_back(c);
    }
    return out;
}

// The key, IV and salt lengths an element gives, which a drawn cipher or
// authentication must take: a key length attribute or the byte count of a key
// given alone, the byte count of a given IV or salt.
struct given_lengths {
    std::optional<uint32_t> ckeylen, ivcount, saltcount, akeylen;
};

std::vector<genvec_takes::verdict> cipher_verdicts(const std::string& name, const given_lengths& g,
                                                   bool auth_given) {
    using genvec_takes::verdict;
    cipher_t c = NONE_ENC;
    const cipher_row* row = EnumString<cipher_t>::To(c, name) ? cipher_row_of(c) : nullptr;
    if (!row) return {};
    std::vector<verdict> v;
    const bool keyless = c == NULL_CIPHER;
    if (g.ckeylen)
        v.push_back(keyless ? verdict::unused : takes_key(c, *g.ckeylen) ? verdict::takes : verdict::refuses);
    if (g.ivcount)
        v.push_back(keyless ? verdict::unused : *g.ivcount == row->ivlen ? verdict::takes : verdict::refuses);
    if (g.saltcount)
        v.push_back(row->saltlen == 0              ? verdict::unused
                    : *g.saltcount == row->saltlen ? verdict::takes
                                                   : verdict::refuses);
    // A combined-mode cipher puts its own tag in place of a given authentication.
    if (auth_given) v.push_back(row->combined ? verdict::replaces : verdict::takes);
    if (g.akeylen) v.push_back(row->combined ? verdict::unused : verdict::takes);
    return v;
}

// Next headers a tunnel does not carry: the IPv6 extension headers and AH.
bool refused_tunnel_nh(iana_t nh) {
    return nh == HOPOPT || nh == IPV6_ROUTE || nh == IPV6_FRAG || nh == AH || nh == IPV6_OPTS;
}

// Bytes of the prf+ output taken in order.
class key_material {
public:
    explicit key_material(const bytes& all) : all(all) {}
    bytes next(uint32_t n) {
        bytes part = all.extract(at, n);
        at += n;
        return part;
    }

private:
    const bytes& all;
    uint32_t at = 0;
};

struct fixed_length {
    uint32_t value, takes;
};
using length_sources = std::vector<std::pair<const char*, const char*>>;

// A length that leaves the packet's bytes without the layout a device of the
// record's cipher and authentication follows (RFC 4303 and the RFCs of each
// algorithm), or beyond what the algorithm makes, is refused naming the
// attribute it came from: an IV or salt of another length than the cipher
// carries, an ICV longer than the MAC or AEAD tag, an AES MAC key that is no
// AES key; the cipher and authentication are named with " (drawn)" when the
// seed drew them. (A key length the cipher cannot take is the engine's to
// refuse packet by packet in a sending stream; a receiving one is refused
// where the length is read.)
void refuse_unexplained_lengths(cipher_t cipher, auth_t auth, uint32_t icvlen, fixed_length iv,
                                fixed_length salt, uint32_t akeylen, const length_sources& sources,
                                bool cipher_drawn, bool auth_drawn, const std::vector<cipher_t>& drawn_from) {
    const std::string cipher_name = genvec_takes::named(EnumString<cipher_t>::From(cipher), cipher_drawn),
                      auth_name = genvec_takes::named(EnumString<auth_t>::From(auth), auth_drawn);
    auto refuse = [&](const char* length, uint32_t value, const std::string& what) {
        std::string named = std::string("the attribute ") + length + "=" + std::to_string(value);
        for (const auto& source : sources)
            if (std::strcmp(source.first, length) == 0 && std::strcmp(source.second, length) != 0)
                named =
                    std::string("the attribute ") + source.second + " of " + std::to_string(value) + " bytes";
        throw std::runtime_error("for IPSEC " + named + " is no " + what);
    };
    auto bytes_text = [](uint32_t n) { return "(" + std::to_string(n) + " bytes)"; };
    if (iv.value != iv.takes) {
        // An IV length none of the ciphers drawn from carries is refused whichever is drawn
        // (`drawn_from` is empty where the list alone does not decide them).
        std::vector<uint32_t> ivs;
        for (cipher_t c : drawn_from) ivs.push_back(cipher_row_of(c)->ivlen);
        if (cipher_drawn && !ivs.empty() && std::find(ivs.begin(), ivs.end(), iv.value) == ivs.end())
            refuse("ivlen", iv.value,
                   "IV length of the ciphers it is drawn from (" + counts_text(ivs) + " bytes)");
        refuse("ivlen", iv.value, cipher_name + " IV length " + bytes_text(iv.takes));
    }
    if (salt.value != salt.takes)
        refuse("saltlen", salt.value, cipher_name + " salt length " + bytes_text(salt.takes));
    if (is_combined(cipher)) {
        if (is_ccm(cipher) && (icvlen < 4 || icvlen > 16 || icvlen % 2 != 0))
            refuse("icvlen", icvlen, cipher_name + " tag length (4, 6, 8, 10, 12, 14 or 16 bytes)");
        if (!is_ccm(cipher) && (icvlen < 1 || icvlen > 16))
            refuse("icvlen", icvlen, cipher_name + " tag length (1 to 16 bytes)");
        return;
    }
    if (const uint32_t digest = qmodes::hmac_digest_size(auth); digest && (icvlen < 1 || icvlen > digest))
        refuse("icvlen", icvlen, auth_name + " ICV length (1 to " + std::to_string(digest) + " bytes)");
    if (auth == AES_XCBC_MAC && (icvlen < 1 || icvlen > 16))
        refuse("icvlen", icvlen, auth_name + " ICV length (1 to 16 bytes)");
    // XCBC-MAC derives its keys with AES-128 (RFC 3566); CMAC runs on any AES key.
    if (auth == AES_XCBC_MAC && akeylen != 16)
        refuse("akeylen", akeylen, auth_name + " key length (16 bytes)");
    if (auth == AES_CMAC && akeylen != 16 && akeylen != 24 && akeylen != 32)
        refuse("akeylen", akeylen, auth_name + " key length (16, 24 or 32 bytes)");
}

// What a record holds in place of given values that its cipher,
// authentication, direction, mode or version does not use.
struct settled {
    cipher_t cipher;
    std::string cipher_name;  // with " (drawn)" when the seed drew it
    auth_t auth_chosen;       // before a combined-mode cipher replaces it
    auth_t auth;
    std::string auth_name;
    direction_t dir;
    ipmode_t mode;
    iana_t version;
    bool nat, bypassdf, randiv, randiv_drawn;
    bool mode_drawn, nat_drawn;
};
using say_fn = std::function<void(const char* name, const std::string& why, const std::string& carried)>;

void say_what_is_not_used(const tinyxml2::XMLElement* sec, const settled& c, const say_fn& say) {
    const cipher_row& row = *cipher_row_of(c.cipher);
    if (row.combined && sec->Attribute("auth") && c.auth_chosen != NONE_AUTH)
        say("auth", c.cipher_name + " carries its own tag", "auth=NONE_AUTH");
    if (keyless_auth(c.auth)) {
        const std::string why =
            row.combined ? c.cipher_name + " carries its own tag" : c.auth_name + " computes no ICV";
        if (differs(sec, "akeylen", 0)) say("akeylen", why, "akeylen=0");
        if (given_array(sec, "authkey")) say("authkey", why, "no authkey");
        if (!row.combined && differs(sec, "icvlen", 0)) say("icvlen", why, "icvlen=0");
    }
    if (c.auth == AES_CMAC && differs(sec, "icvlen", 12))
        say("icvlen", c.auth_name + " sends AES-CMAC-96's 12 bytes", "icvlen=12");
    if (row.saltlen == 0) {
        if (differs(sec, "saltlen", 0)) say("saltlen", c.cipher_name + " takes no salt", "saltlen=0");
        if (given_array(sec, "salt")) say("salt", c.cipher_name + " takes no salt", "no salt");
    }
    if (c.cipher == NULL_CIPHER) {
        if (differs(sec, "ckeylen", 0)) say("ckeylen", c.cipher_name + " takes no key", "ckeylen=0");
        if (given_array(sec, "cipherkey")) say("cipherkey", c.cipher_name + " takes no key", "no cipherkey");
        if (given_array(sec, "iv")) say("iv", c.cipher_name + " carries no IV", "ivlen=0 and no iv");
    } else if (c.randiv && given_array(sec, "iv")) {
        say("iv", genvec_takes::named("randiv=true", c.randiv_drawn) + " draws an IV for every packet",
            "an empty iv");
    }
    if (c.dir != DECAP) {
        const char* why = "a sending stream keeps no anti-replay window";
        const char* arlen = sec->Attribute("arlen");
        if (genvec_takes::number_draw_text(arlen) || differs(sec, "arlen", 0)) say("arlen", why, "arlen=0");
        if (given_array(sec, "arwin")) say("arwin", why, "no arwin");
    }
    if (c.dir != ENCAP) {
        const char* why = "only a sending stream reads it";
        if (differs_flag(sec, "seqnumovrflw", false)) say("seqnumovrflw", why, "seqnumovrflw=false");
        if (differs_flag(sec, "statefulfrag", false)) say("statefulfrag", why, "statefulfrag=false");
    }
    const std::string transport = genvec_takes::named("transport mode", c.mode_drawn);
    if (c.mode == TRANSPORT) {
        const std::string why = transport + " keeps the packet's own IP header";
        if (differs_flag(sec, "bypassdf", true)) say("bypassdf", why, "bypassdf=true");
        if (differs_flag(sec, "bypassdscp", true)) say("bypassdscp", why, "bypassdscp=true");
        if (differs_flag(sec, "nat", false)) say("nat", why, "nat=false");
        const char* nh = sec->Attribute("nh");
        const std::string version = EnumString<iana_t>::From(c.version);
        if (nh && upper_text(nh) != version)
            say("nh", why + std::string(", whose version is the next header"), "nh=" + version);
    }
    if (!c.nat) {
        const std::string why =
            (c.mode == TRANSPORT ? transport : genvec_takes::named("nat=false", c.nat_drawn)) +
            " sends no UDP encapsulation";
        if (differs_flag(sec, "nchk", false)) say("nchk", why, "nchk=false");
        if (differs(sec, "natsrc", 0, 16)) say("natsrc", why, "natsrc=0");
        if (differs(sec, "natdst", 0, 16)) say("natdst", why, "natdst=0");
    }
    if (c.version == IPV4 && differs(sec, "label", 0))
        say("label", "an IPv4 header has no flow label", "label=0");
    if (c.version != IPV4 && differs(sec, "id", 1, 16))
        say("id", "an IPv6 header has no identification", "id=1");
    if (!(c.mode == TUNNEL && c.version == IPV6) && given_array(sec, "exthdr"))
        say("exthdr", "only an IPv6 tunnel writes extension headers before ESP", "no exthdr");
    const uint64_t flags = c.bypassdf ? 0 : 2;
    if (differs(sec, "flags", flags))
        say("flags", "the DF flag follows bypassdf", "flags=" + std::to_string(flags));
    if (differs(sec, "fragoff", 0)) say("fragoff", "packets are sent whole", "fragoff=0");
    if (differs_flag(sec, "morefrag", false)) say("morefrag", "packets are sent whole", "no morefrag");
    if (differs(sec, "fragid", 0)) say("fragid", "packets are sent whole", "no fragid");
}

}  // namespace

void genvec::draw_ipsec(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;

    // Steps before the attribute loop.
    cipher_t cipher = AES_CBC;
    EnumString<cipher_t>::To(cipher,
                             rand->getstr("DES_CBC:TDES_CBC:AES_CBC:AES_CTR:AES_CCM:AES_GCM:CAMELLIA_CBC:"
                                          "CAMELLIA_CTR:CAMELLIA_CCM:CAMELLIA_GCM:CHACHA20_POLY1305"));
    auth_t auth = NULL_AUTH;
    EnumString<auth_t>::To(auth, rand->getstr("NULL_AUTH:HMAC_MD5:HMAC_SHA1:HMAC_SHA2_224:HMAC_SHA2_256:"
                                              "HMAC_SHA2_384:HMAC_SHA2_512:HMAC_SHA3_224:HMAC_SHA3_256:"
                                              "HMAC_SHA3_384:HMAC_SHA3_512:AES_XCBC_MAC:AES_CMAC"));
    ipmode_t mode_ = TUNNEL;
    EnumString<ipmode_t>::To(mode_, rand->getstr("TRANSPORT:TUNNEL"));
    iana_t version = f.ipver;

    iana_t nh = version;
    const std::string nh_spec = genvec_lists::next_header_positions();
    auto draw_tunnel_nh = [&] {
        do nh = EnumString<iana_t>::GetIdx(rand->get_int(nh_spec.c_str()));
        while (refused_tunnel_nh(nh));
    };
    bytes exthdr;
    bool exthdr_read = false;
    if (mode_ == TUNNEL) {
        draw_tunnel_nh();
        if (version == IPV6) {
            query_array(sec, "exthdr", exthdr);
            exthdr_read = true;
            rand->getstr("NOEXT:NOEXT");  // kept for the draw sequence; the name is not used
        }
    }
    // A generated file carries the record's extension headers whatever the
    // draws of its reading say.
    if (mode == 2) query_array(sec, "exthdr", exthdr);
    bool jumbogram = rand->getbool();
    query(sec, "jumbogram", jumbogram);
    bool audit = rand->getbool();
    query(sec, "audit", audit);
    const std::string log_suffix = rand->getname(6);
    std::string auditlog = audit ? "./audit/ipsec_audit" + log_suffix + ".log" : "";

    // Attribute loop.
    uint32_t arlen = 0;
    bool arlen_drawn = false;
    bool nh_given = false;  // a name the element gives, or draws from its list
    takes_names("cipher", std::string(kCipherDraw) + ":NULL_CIPHER");
    takes_names("auth", kAuthDraw);
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "name") == 0)
            check_record_name(2387, "IPSEC", "IPSECSA", name, value);
        else if (std::strcmp(name, "ver") == 0)
            pick(version, value);
        else if (std::strcmp(name, "cipher") == 0)
            pick(cipher, value);
        else if (std::strcmp(name, "auth") == 0)
            pick(auth, value);
        else if (std::strcmp(name, "mode") == 0)
            pick(mode_, value);
        else if (std::strcmp(name, "nh") == 0)
            nh_given = pick(nh, value);
        else if (std::strcmp(name, "auditlog") == 0)
            auditlog = sec->Attribute("auditlog");
        else if (std::strcmp(name, "arlen") == 0)
            arlen_drawn = number_draw(value, arlen);
        else if (!one_of(name,
                         {"dir",        "spi",     "seqnum",   "extseqnum",    "arwin",        "ckeylen",
                          "cipherkey",  "akeylen", "authkey",  "ivlen",        "iv",           "saltlen",
                          "salt",       "bytecnt", "lifetime", "seqnumovrflw", "statefulfrag", "bypassdf",
                          "bypassdscp", "nat",     "nchk",     "dsecn",        "ttl",          "flags",
                          "natsrc",     "natdst",  "id",       "label",        "fragoff",      "morefrag",
                          "fragid",     "mtu",     "src",      "dst",          "exthdr",       "icvlen",
                          "hdrlen",     "tfclen",  "usext",    "randiv",       "jumbogram",    "audit"}))
            unknown_attribute(2493, "IPsec", name, value);
    });
    if (!arlen_drawn) query(sec, "arlen", arlen);
    // The log is opened under the working directory by every engine built on
    // this record: a name that would leave it is refused here, before it
    // reaches a generated file.
    if (!auditlog.empty() && !qauditlog::acceptable(auditlog))
        throw std::runtime_error("for IPsec the audit log \"" + auditlog +
                                 "\" is refused: it must be a relative path without \"..\"");

    // A version the seed drew that does not have a given address's length,
    // or whose outer header is not the given hdrlen, is drawn again among
    // those that do (inputs taken before keep their draws); an address
    // outweighs hdrlen, whose other length the packets' status says.
    uint32_t hdrlen_given = 0;
    std::function<bool(iana_t)> header_takes;
    if (mode != 2 && whole_number(sec->Attribute("hdrlen"), 32) &&
        sec->QueryUnsignedAttribute("hdrlen", &hdrlen_given) == tinyxml2::XML_SUCCESS)
        header_takes = [hdrlen_given](iana_t v) {
            return (v == IPV4 ? 20u : v == IPV6 ? 40u : 0u) == hdrlen_given;
        };
    // Only an IPv6 tunnel writes extension headers: given, they steer a drawn
    // version to IPv6 and then a drawn mode to a tunnel, whose next header is
    // drawn as a drawn tunnel's is (an address, hdrlen or mode given that
    // does not take them outweighs them).
    const bool exthdr_given = mode != 2 && given_array(sec, "exthdr");
    const std::string modes = choice_list(sec, "mode", "TRANSPORT:TUNNEL");
    const bool tunnel_possible =
        mode_ == TUNNEL || (drawn_choice<ipmode_t>(sec, "mode") && genvec_lists::in_list(modes, "TUNNEL"));
    std::vector<std::function<bool(iana_t)>> wishes{header_takes};
    if (exthdr_given && tunnel_possible) wishes.push_back([](iana_t v) { return v == IPV6; });
    steer_version(sec, choice_list(sec, "ver", "IPV4:IPV6"), version, wishes);
    if (exthdr_given && tunnel_possible && mode_ == TRANSPORT && version == IPV6) {
        mode_ = TUNNEL;
        if (!nh_given) draw_tunnel_nh();
    }
    check_addresses(sec, "IPSEC", "IPV4:IPV6", version);
    // Extension headers are read among the draws of a drawn IPv6 tunnel; a
    // tunnel that a given mode, version or address makes IPv6 reads them here
    // (no draw), so that they are taken at every seed. Read for a drawn one
    // that the attributes made another, they are not kept: that stream
    // writes none.
    if (mode != 2 && !exthdr_read && mode_ == TUNNEL && version == IPV6) query_array(sec, "exthdr", exthdr);
    if (mode != 2 && !(mode_ == TUNNEL && version == IPV6)) exthdr.clear();

    // Names IPsec does not run are refused, whichever item a list would draw.
    genvec_takes::refuse_not_run<cipher_t>(
        sec, "IPSEC", "cipher", [](cipher_t c) { return cipher_row_of(c) != nullptr; },
        "cipher IPsec runs (" + names_text(std::string(kCipherDraw) + ":NULL_CIPHER") + ")");
    genvec_takes::refuse_not_run<auth_t>(
        sec, "IPSEC", "auth", runs_auth,
        "authentication IPsec runs (" + names_text(kAuthDraw) + "; NONE_AUTH beside a combined-mode cipher)");

    // A cipher or authentication the seed drew that cannot take a given key,
    // salt or IV (or key length, or a given authentication it would replace)
    // is drawn again among those that can.
    const bool cipher_drawn = drawn_choice<cipher_t>(sec, "cipher");
    const bool auth_listed = given_names<auth_t>(sec, "auth", [](auth_t a) { return a != NONE_AUTH; });
    given_lengths given;
    if (mode != 2) {
        auto length_or_count = [&](const char* length, const char* array) -> std::optional<uint32_t> {
            uint32_t n = 0;
            if (length && sec->QueryUnsignedAttribute(length, &n) == tinyxml2::XML_SUCCESS) return n;
            if ((n = given_count(sec, array)) != 0) return n;
            return std::nullopt;
        };
        given = {length_or_count("ckeylen", "cipherkey"), length_or_count(nullptr, "iv"),
                 length_or_count(nullptr, "salt"), length_or_count("akeylen", "authkey")};
    }
    const genvec_takes::draw_among_fn among = drawer();
    if (mode != 2 && cipher_drawn) {
        const std::string list = choice_list(sec, "cipher", kCipherDraw);
        EnumString<cipher_t>::To(
            cipher,
            genvec_takes::steered(
                list, EnumString<cipher_t>::From(cipher),
                [&](const std::string& name) { return cipher_verdicts(name, given, auth_listed); }, among));
    }
    const bool auth_drawn = drawn_choice<auth_t>(sec, "auth");
    if (mode != 2 && auth_drawn && !is_combined(cipher) && given.akeylen) {
        const std::string list = choice_list(sec, "auth", kAuthDraw);
        auto verdicts = [&](const std::string& name) {
            auth_t a = NULL_AUTH;
            if (!EnumString<auth_t>::To(a, name) || !runs_auth(a))
                return std::vector<genvec_takes::verdict>();
            return std::vector<genvec_takes::verdict>{auth_key_verdict(a, *given.akeylen)};
        };
        EnumString<auth_t>::To(auth,
                               genvec_takes::steered(list, EnumString<auth_t>::From(auth), verdicts, among));
    }
    const std::string cipher_name = genvec_takes::named(EnumString<cipher_t>::From(cipher), cipher_drawn);
    const std::string auth_name = genvec_takes::named(EnumString<auth_t>::From(auth), auth_drawn);
    // A list naming no cipher beside ciphers keeps the seed's draw where it
    // picks that name: the ciphers it is drawn from are then not the list's,
    // and a refusal names the cipher drawn instead.
    const std::string cipher_list = choice_list(sec, "cipher", kCipherDraw);
    const bool list_keeps_a_draw = genvec_takes::keeps_a_draw(cipher_list, [](const std::string& name) {
        cipher_t c = NONE_ENC;
        return EnumString<cipher_t>::To(c, name) && cipher_row_of(c) != nullptr;
    });
    const auth_t auth_chosen = auth;

    // Steps after the loop.
    if (is_combined(cipher)) auth = NONE_AUTH;
    uint32_t icvlen = rand->get_uint("8:12:16");
    query(sec, "icvlen", icvlen);
    // Without an ICV (NONE_AUTH takes none either, outside the combined modes)
    // the record says 0 bytes, as the packet carries.
    if (auth == AES_CMAC)
        icvlen = 12;
    else if (auth == NULL_AUTH || (auth == NONE_AUTH && !is_combined(cipher)))
        icvlen = 0;
    if (mode_ == TRANSPORT) nh = version;

    uint32_t spi = rand->get_u32();
    query(sec, "spi", spi);
    uint32_t seqnum = rand->get_u32();
    query(sec, "seqnum", seqnum);
    uint32_t extseqnum = rand->get_u32();
    query(sec, "extseqnum", extseqnum);

    bytes arwin;
    window_rule(f, "IPsec", arlen, arwin);

    // The length attributes read, each as given, for a refusal of the key
    // material they ask for. A length not given is that of its array when the
    // array is given whole, so that a key, salt or IV given alone is used as
    // given; the default is drawn before either, whatever they say.
    std::vector<std::string> lengths_given;
    length_sources length_source;  // length attribute, and the attribute it came from
    auto query_length = [&](const char* name, const char* array, uint32_t& value) {
        query(sec, name, value);
        if (const char* given = sec->Attribute(name)) {
            lengths_given.push_back(std::string(name) + "=" + given);
            length_source.emplace_back(name, name);
        } else if (const char* text = sec->Attribute(array);
                   value != 0 && text && *text && XMLUtil::IsArray(text)) {
            // (A cipher that takes none, NULL_CIPHER, keeps none.)
            bytes whole;
            QueryArrayAttribute(sec, array, &whole);
            value = whole.get_size();
            lengths_given.push_back(std::string(array) + " of " + std::to_string(value) + " bytes");
            length_source.emplace_back(name, array);
        }
    };
    // A length in words for the key material's refusal: one neither given nor
    // set by its array is the cipher's, drawn with it where the seed drew it.
    auto length_words = [&](const char* name, uint32_t value, bool drawn) {
        const bool given =
            std::any_of(length_source.begin(), length_source.end(),
                        [name](const auto& source) { return std::strcmp(source.first, name) == 0; });
        return genvec_takes::named(std::string(name) + " " + std::to_string(value), drawn && !given);
    };
    const cipher_row& row = *cipher_row_of(cipher);
    uint32_t ckeylen = row.keys.empty()       ? 0
                       : row.keys.size() == 1 ? row.keys.front()
                                              : rand->get_uint("16:24:32");
    query_length("ckeylen", "cipherkey", ckeylen);
    const uint32_t cipher_ivlen = row.ivlen;
    uint32_t ivlen = cipher_ivlen;
    query_length("ivlen", "iv", ivlen);
    uint32_t saltlen = 0, akeylen = 0, cipher_saltlen = 0;
    if (row.saltlen > 0) {
        saltlen = cipher_saltlen = row.saltlen;
        query_length("saltlen", "salt", saltlen);
        if (is_counter(cipher)) {
            akeylen = 16;
            query_length("akeylen", "authkey", akeylen);
        }
    } else {
        akeylen = 16;
        query_length("akeylen", "authkey", akeylen);
    }

    // Key material: prf+ over a drawn key seed and nonce.
    const bytes seed_bytes = rand->getbyte(32);
    qarray<uint32_t> nonce_words = rand->getword(2);
    bytes nonce(nonce_words, BIG);
    const std::string prf_name = rand->getstr(
        "PRF_HMAC_MD5:PRF_HMAC_SHA1:PRF_HMAC_SHA2_256:PRF_HMAC_SHA2_384:PRF_HMAC_SHA2_512:PRF_AES128_XCBC:"
        "PRF_AES128_CMAC");
    prf_id_t prf = PRF_HMAC_SHA2_256;
    EnumString<prf_id_t>::To(prf, prf_name);
    bytes prf_key = seed_bytes.extract(0, prf == PRF_HMAC_MD5 ? 16 : prf == PRF_HMAC_SHA1 ? 20 : 32);
    const uint64_t total = uint64_t(ckeylen) + ivlen + saltlen + akeylen;
    if (total > qikeprf::most_bytes(prf)) {
        std::string named;
        for (const std::string& given : lengths_given) named += (named.empty() ? "" : " ") + given;
        const bool several = lengths_given.size() > 1;
        throw std::runtime_error("for IPsec " + std::string(several ? "the attributes " : "the attribute ") +
                                 named + (several ? " ask for " : " asks for ") + std::to_string(total) +
                                 " bytes of key material (" +
                                 length_words("ckeylen", ckeylen, cipher_drawn || row.keys.size() > 1) +
                                 ", " + length_words("ivlen", ivlen, cipher_drawn) + ", " +
                                 length_words("saltlen", saltlen, cipher_drawn) + ", " +
                                 length_words("akeylen", akeylen, cipher_drawn) + "), more than the " +
                                 std::to_string(qikeprf::most_bytes(prf)) + " bytes prf+ derives with " +
                                 genvec_takes::named(prf_name, true));
    }
    // A key its cipher does not take: a receiving stream's sender makes no
    // packet with it, and a length no cipher takes (of those drawn from, the
    // cipher drawn) makes no packet at all. A sending stream with a named
    // cipher beside another cipher's key length expects the engine's error.
    if (mode != 2 && !row.keys.empty() && !takes_key(cipher, ckeylen)) {
        auto keys_of = [](const std::vector<cipher_t>& ciphers) {
            std::vector<uint32_t> all;
            for (cipher_t c : ciphers)
                all.insert(all.end(), cipher_row_of(c)->keys.begin(), cipher_row_of(c)->keys.end());
            return all;
        };
        const std::vector<uint32_t> drawn_from = keys_of(ciphers_of(choice_list(sec, "cipher", kCipherDraw))),
                                    every = keys_of(ciphers_of(kCipherDraw));
        auto none_takes = [&](const std::vector<uint32_t>& keys) {
            return std::find(keys.begin(), keys.end(), ckeylen) == keys.end();
        };
        if (!is_sending(f.dir) || (cipher_drawn ? none_takes(drawn_from) : none_takes(every))) {
            std::string named = "ckeylen=" + std::to_string(ckeylen);
            if (!sec->Attribute("ckeylen")) named = "cipherkey of " + std::to_string(ckeylen) + " bytes";
            throw std::runtime_error(
                "for IPSEC the attribute " + named + " is refused: " +
                (cipher_drawn && none_takes(drawn_from) && !list_keeps_a_draw
                     ? "the ciphers it is drawn from take keys of " + counts_text(drawn_from) + " bytes"
                     : cipher_name + " takes a key of " + counts_text(row.keys) + " bytes"));
        }
    }
    refuse_unexplained_lengths(cipher, auth, icvlen, {ivlen, cipher_ivlen}, {saltlen, cipher_saltlen},
                               akeylen, length_source, cipher_drawn, auth_drawn,
                               list_keeps_a_draw ? std::vector<cipher_t>() : ciphers_of(cipher_list));
    auto material = std::make_shared<bytes>();
    if (total > 0) {
        qikeprf().get_prfplus(prf, prf_key, nonce, material, static_cast<uint32_t>(total));
        if (material->get_size() < total)
            throw std::runtime_error("for IPsec no key material of " + std::to_string(total) +
                                     " bytes could be derived");
    }
    prf_key.serase();

    key_material keys(*material);
    auto cipherkey = std::make_shared<bytes>();
    auto authkey = std::make_shared<bytes>();
    auto salt = std::make_shared<bytes>();
    auto iv = std::make_shared<bytes>();
    // A given array of another byte count than its length says is refused.
    // `read`: why the array is read at all, where the drawn cipher decided it.
    auto take = [&](const char* array, const char* length, uint32_t n, bytes& into, const std::string& read) {
        into = keys.next(n);
        query_sized_array(sec, "IPSEC", array, into,
                          std::string(length) + "=" + std::to_string(n) + " asks for " + std::to_string(n) +
                              " bytes" + read);
    };
    if (ckeylen > 0) take("cipherkey", "ckeylen", ckeylen, *cipherkey, "");
    // A combined-mode cipher reads no MAC key: a drawn one that does is named.
    auto take_authkey = [&] {
        take("authkey", "akeylen", akeylen, *authkey,
             cipher_drawn ? ", and " + cipher_name + " takes a MAC key" : std::string());
    };
    auto take_salt = [&] { take("salt", "saltlen", saltlen, *salt, ""); };
    if (is_counter(cipher)) {
        take_authkey();
        take_salt();
    } else if (is_combined(cipher)) {
        take_salt();
    } else {
        take_authkey();
    }
    if (ivlen > 0) take("iv", "ivlen", ivlen, *iv, "");
    material->serase();

    uint64_t bytecnt = 0, lifetime = UINT64_MAX;
    query(sec, "bytecnt", bytecnt);
    query(sec, "lifetime", lifetime);

    bool seqnumovrflw = false, statefulfrag = false;
    if (f.dir == ENCAP) {
        seqnumovrflw = rand->getbool();
        query(sec, "seqnumovrflw", seqnumovrflw);
        query(sec, "statefulfrag", statefulfrag);
    }

    bool bypassdf = true, bypassdscp = true, nat = false, nchk = false;
    uint16_t natsrc = 0, natdst = 0;
    if (mode_ == TUNNEL) {
        bypassdf = rand->getbool();
        query(sec, "bypassdf", bypassdf);
        bypassdscp = rand->getbool();
        query(sec, "bypassdscp", bypassdscp);
        nat = rand->getbool();
        query(sec, "nat", nat);
        if (nat) {
            nchk = rand->getbool();
            query(sec, "nchk", nchk);
            natsrc = rand->get_u16();
            natdst = rand->get_u16();
            query(sec, "natsrc", natsrc);
            query(sec, "natdst", natdst);
        }
    }

    uint8_t dsecn = rand->get_u8();
    query(sec, "dsecn", dsecn);
    uint8_t ttl = 255;
    query(sec, "ttl", ttl);
    const uint8_t flags = bypassdf ? 0 : 2;

    uint16_t id = 1;
    uint32_t label = 0;
    if (version == IPV4) {
        id = rand->get_u16();
        query(sec, "id", id);
    } else {
        label = rand->get_u32() & 0xFFFFF;
        query(sec, "label", label);
    }
    uint32_t mtu = rand->get_uint("1..1500");
    query(sec, "mtu", mtu);
    const uint32_t addrlen = version == IPV4 ? 4 : 16;
    bytes src = rand->getbyte(addrlen);
    query_array(sec, "src", src);
    bytes dst = rand->getbyte(addrlen);
    query_array(sec, "dst", dst);
    uint32_t hdrlen = rand->get_uint(version == IPV4 ? "20" : "40");
    query(sec, "hdrlen", hdrlen);
    uint32_t tfclen = rand->getbool() ? rand->get_uint("1..512") : 0;
    query(sec, "tfclen", tfclen);
    bool usext = rand->getbool();
    query(sec, "usext", usext);
    bool randiv = rand->getbool();
    query(sec, "randiv", randiv);
    // Extension headers a receiver cannot walk to ESP are sent only where no
    // receiver reads the packets: a drawn TFC padding or random IV, which
    // would have the testbench decapsulate them, is drawn again without (after
    // every other draw, so that inputs taken before keep theirs).
    const bool exthdr_unwalked = version == IPV6 && !qipsec::exthdr_walked(exthdr);
    if (mode != 2 && exthdr_unwalked && is_sending(f.dir)) {
        auto drawn_off = [&](bool drawn) {
            return genvec_takes::kept_or_ranked(
                       drawn ? "TRUE" : "FALSE", "TRUE:FALSE",
                       {[](const std::string& item) { return item == "FALSE"; }}, among) == "TRUE";
        };
        if (!genvec_takes::queried_number(sec, "tfclen") && !drawn_off(tfclen != 0)) tfclen = 0;
        if (!whole_flag(sec->Attribute("randiv"))) randiv = drawn_off(randiv);
    }
    // Streams that send with random IVs or TFC padding cannot be compared byte
    // for byte: the testbench decapsulates the device's output first.
    const bool postprocess = is_sending(f.dir) && (randiv || tfclen != 0);
    // What a receiver reads it by, where one reads the stream's packets.
    if (exthdr_unwalked && (postprocess || !is_sending(f.dir))) {
        std::string stream = "receiving stream";
        if (postprocess) {
            std::string why;
            if (randiv) why = "randiv=true";
            if (tfclen != 0) why += (why.empty() ? "tfclen=" : ", tfclen=") + std::to_string(tfclen);
            stream = "sending stream checked by decapsulation (" + why + ")";
        }
        throw std::runtime_error("on line 2494 for IPSEC a " + stream + " with exthdr=" +
                                 sec->Attribute("exthdr") +
                                 " is refused: a receiver walks no single extension header of " +
                                 std::to_string(exthdr.get_size()) + " bytes from it to ESP");
    }

    if (mode != 2)
        say_what_is_not_used(sec,
                             {cipher, cipher_name, auth_chosen, auth, auth_name, f.dir, mode_, version, nat,
                              bypassdf, randiv, !sec->Attribute("randiv"),
                              drawn_choice<ipmode_t>(sec, "mode"), !whole_flag(sec->Attribute("nat"))},
                             [&](const char* name, const std::string& why, const std::string& carried) {
                                 say_not_used("IPSEC", sec, name, why, carried);
                             });

    // Received packets find their flow by the SPI.
    claim_identifier(f, "IPsec", {part(sec, "spi", spi, [this] { return rand->get_u32(); })});

    qipsecsa::params p;
    p.direction = f.dir;
    p.version = version;
    p.mode = mode_;
    p.spi = spi;
    p.seqnum = seqnum;
    p.extseqnum = extseqnum;
    p.arlen = arlen;
    p.arwin = arwin;
    p.cipher = cipher;
    p.ckeylen = ckeylen;
    p.cipherkey = *cipherkey;
    p.auth = auth;
    p.akeylen = akeylen;
    p.authkey = *authkey;
    p.ivlen = ivlen;
    p.iv = *iv;
    p.saltlen = saltlen;
    p.salt = *salt;
    p.bytecnt = bytecnt;
    p.lifetime = lifetime;
    p.seqnumovrflw = seqnumovrflw;
    p.statefulfrag = statefulfrag;
    p.bypassdf = bypassdf;
    p.bypassdscp = bypassdscp;
    p.nat = nat;
    p.nchk = nchk;
    p.dsecn = dsecn;
    p.ttl = ttl;
    p.flags = flags;
    p.natsrc = natsrc;
    p.natdst = natdst;
    p.id = id;
    p.label = label;
    p.fragoff = 0;
    p.morefrag = false;
    p.fragid = 0;
    p.mtu = mtu;
    p.src = src;
    p.dst = dst;
    p.exthdr = exthdr;
    p.nh = nh;
    p.icvlen = icvlen;
    p.hdrlen = hdrlen;
    p.tfclen = tfclen;
    p.usext = usext;
    p.randiv = randiv;
    p.jumbogram = jumbogram;
    p.audit = audit;
    p.auditlog = auditlog;
    auto record = std::make_shared<qipsecsa>(std::move(p));
    cipherkey->serase();
    authkey->serase();
    salt->serase();

    auto copy_in = [&](direction_t dir) {
        auto copy = std::make_shared<qipsecsa>(record);
        copy->set_field<direction_t>(DIRECTION, dir);
        return copy;
    };
    register_stream(
        f, record, [&] { return copy_in(ENCAP); }, postprocess);
}

}  // namespace Quorvex
