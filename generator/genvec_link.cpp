// Drawing cases of the link-layer kinds (MACsec, WiMAX, WiFi and WiGig),
// and the window rule they share with the other windowed kinds. Each default is
// drawn whether or not an attribute replaces it, so the draws that follow never
// shift with the input.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "genvec.h"
#include "genvec_lists.h"
#include "genvec_shown.h"
#include "genvec_takes.h"
#include "qmacsec.h"
#include "qmacsecsa.h"
#include "qreplay.h"
#include "qwifi.h"
#include "qwifisa.h"
#include "qwimaxsa.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using genvec_lists::in_list;
using genvec_lists::one_of;
using genvec_takes::only;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The attributes among `names` that the element gives, for a refusal to
// name what made the refused value: " (a=1 b=2)"; `drawn` in their place
// when it gives none of them.
std::string given_of(const tinyxml2::XMLElement* e, std::initializer_list<const char*> names,
                     const std::string& drawn) {
    const std::string given = given_attributes(e, names);
    return " (" + (given.empty() ? drawn : given) + ")";
}

// What a given key is held to where `ckeylen` sized the key drawn.
std::string key_of_ckeylen(uint32_t ckeylen) {
    return "the key of ckeylen=" + std::to_string(ckeylen) + " has " + std::to_string(ckeylen) + " bytes";
}

// The key a MACsec cipher suite takes, in bytes (0 for NULL_MACSEC, which
// takes either AES key), and the suite of the same numbering for a key.
uint32_t suite_key_bytes(macsecmode_t mode) {
    switch (mode) {
        case AES_GCM_128:
        case AES_GCM_XPN_128:
            return 16;
        case AES_GCM_256:
        case AES_GCM_XPN_256:
            return 32;
        default:
            return 0;
    }
}

macsecmode_t suite_for_key(macsecmode_t mode, uint32_t keybytes) {
    const bool xpn = mode == AES_GCM_XPN_128 || mode == AES_GCM_XPN_256;
    if (keybytes == 32) return xpn ? AES_GCM_XPN_256 : AES_GCM_256;
    return xpn ? AES_GCM_XPN_128 : AES_GCM_128;
}

// A cipher a kind draws from and the key lengths it takes: one table answers
// the draw list, the redraw among the ciphers that take a given length, and
// the refusals' words.
struct keyed_cipher {
    const char* name;
    std::vector<uint32_t> keys;
};
using cipher_table = std::vector<keyed_cipher>;

// BIP (NULL_CIPHER) keys AES-CMAC or AES-GMAC, which take the AES lengths.
const cipher_table wifi_ciphers = {{"NULL_CIPHER", {16, 24, 32}},
                                   {"AES_CCM", {16, 24, 32}},
                                   {"SM4_CCM", {16}},
                                   {"AES_GCM", {16, 24, 32}},
                                   {"SM4_GCM", {16}}};
// The engine encrypts AES_CCM with AES-CCM and any other name with SM4-CCM.
const cipher_table wimax_ciphers = {{"AES_CCM", {16, 24, 32}}, {"SM4_CCM", {16}}};

std::string draw_list(const cipher_table& table) {
    std::string list;
    for (const keyed_cipher& c : table) list += (list.empty() ? "" : ":") + std::string(c.name);
    return list;
}

const keyed_cipher* row_of(const cipher_table& table, const std::string& name) {
    for (const keyed_cipher& c : table)
        if (name == c.name) return &c;
    return nullptr;
}

bool takes_key(const cipher_table& table, const std::string& name, uint32_t bytes) {
    const keyed_cipher* c = row_of(table, name);
    return c && std::find(c->keys.begin(), c->keys.end(), bytes) != c->keys.end();
}

// What the ciphers of `among` (a colon list, in the table's order) take:
// "SM4_CCM takes a key of 16 bytes", "AES_CCM and AES_GCM take a key of 16,
// 24 or 32 bytes, SM4_CCM of 16 bytes".
std::string what_takes(const cipher_table& table, const std::string& among) {
    std::vector<std::pair<std::vector<std::string>, const std::vector<uint32_t>*>> groups;
    for (const keyed_cipher& c : table) {
        if (!in_list(among, c.name)) continue;
        auto same =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return *g.second == c.keys; });
        if (same == groups.end())
            groups.push_back({{c.name}, &c.keys});
        else
            same->first.push_back(c.name);
    }
    std::string text;
    for (const auto& g : groups) {
        const std::string names = genvec_lists::in_words(g.first, " and ");
        text += text.empty() ? names + (g.first.size() == 1 ? " takes" : " take") + " a key of "
                             : ", " + names + " of ";
        text += genvec_lists::in_words(*g.second) + " bytes";
    }
    return text;
}

// What a refusal of a key of `bytes` says the ciphers take: those the cipher
// was drawn among (`among`: the names given, or the table's). A list naming
// something the table does not hold keeps the seed's draw when the seed picks
// that name, so the candidates follow the seed: then the table's ciphers are
// named when none of them takes the key, else the cipher drawn (`drawn`).
std::string what_takes_key(const cipher_table& table, const std::string& among, uint32_t bytes,
                           const std::string& drawn) {
    const auto in_table = [&table](const std::string& name) { return row_of(table, name) != nullptr; };
    if (!genvec_takes::keeps_a_draw(among, in_table)) return what_takes(table, among);
    const bool some = std::any_of(table.begin(), table.end(),
                                  [&](const keyed_cipher& c) { return takes_key(table, c.name, bytes); });
    const keyed_cipher* row = row_of(table, drawn);
    if (!some || !row) return what_takes(table, draw_list(table));
    return genvec_takes::named(drawn, true) + " takes a key of " + genvec_lists::in_words(row->keys) +
           " bytes";
}

// Whether a kind runs a cipher: a row of its table.
std::function<bool(cipher_t)> runs(const cipher_table& table) {
    return [&table](cipher_t c) { return row_of(table, EnumString<cipher_t>::From(c)) != nullptr; };
}

// The SL (802.1AE short length: a payload's length below 48 bytes, else 0)
// every frame of a stream carries, when its payload lengths (`datalen`) fix
// one. A payload file may end in a shorter payload: it fixes none.
std::optional<uint32_t> one_short_length(const std::string& datalen, bool file) {
    if (file) return std::nullopt;
    qrand probe(0);  // reads the numbers as a draw does; draws nothing
    try {
        if (const size_t dots = datalen.find(".."); dots != std::string::npos) {
            const uint32_t low = probe.get_uint(datalen.substr(0, dots).c_str());
            const uint32_t high = probe.get_uint(datalen.substr(dots + 2).c_str());
            if (low > high) return std::nullopt;  // drawn over the span modulo 2^32
            if (low != 0 && qmacsec::short_length(low) == 0) return 0u;  // 48 and more: 0
            return low == high ? std::optional<uint32_t>(low) : std::nullopt;
        }
        std::optional<uint32_t> one;
        for (const std::string& item : qrand::tokenizer(datalen.c_str(), ":")) {
            const uint32_t length = qmacsec::short_length(probe.get_uint(item.c_str()));
            if (one && *one != length) return std::nullopt;
            one = length;
        }
        return one;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The hashes the 802.11 KDF runs, in the order a draw picks from.
constexpr const char* kdf_hashes = "HMAC_SHA1:HMAC_SHA2_256:HMAC_SHA2_384:HMAC_SHA2_512";

}  // namespace

void genvec::window_rule(const frame& f, const char* kind, uint32_t& arlen, bytes& arwin) {
    if (f.dir != DECAP) {
        arlen = 0;
        arwin = bytes();
        return;
    }
    // The width sizes a draw: one a receiver cannot hold is refused before it.
    constexpr uint32_t widest = qreplay<uint32_t, uint32_t>::max_width;
    if (arlen > widest)
        throw std::runtime_error(
            std::string("for ") + kind + " the attribute arlen=" + std::to_string(arlen) +
            " exceeds the widest anti-replay window of " + std::to_string(widest) + " bits");
    arwin = rand->getbyte(arlen / 8 + (arlen % 8 != 0));
    query_array(f.security, "arwin", arwin);
}

void genvec::draw_macsec(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;

    // The mode is kept as text too: the XPN and key-length rules read the text,
    // whether or not it names a mode.
    std::string mode_text = rand->getstr("AES_GCM_128:AES_GCM_256:AES_GCM_XPN_128:AES_GCM_XPN_256");
    macsecmode_t mode = AES_GCM_128;
    EnumString<macsecmode_t>::To(mode, mode_text);

    uint32_t arlen = 0;
    bool arlen_drawn = false;
    bool mode_given = false;   // a name of the list, given or picked from a given list
    bool mode_listed = false;  // picked from a given list: the seed chose it
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "name") == 0) {
            check_record_name(2935, "MACSEC", "MACSECSA", name, value);
        } else if (std::strcmp(name, "mode") == 0) {
            const std::string drawn_text = mode_text;
            mode_text =
                value.find(':') == std::string::npos ? value : upper(rand->getstr(value.c_str()).c_str());
            name_lookup(mode, mode_text);
            // A name outside the list keeps the drawn mode, text and all: the
            // XPN and key-length rules read the text, and must read the mode used.
            macsecmode_t known;
            mode_given = EnumString<macsecmode_t>::To(known, mode_text);
            mode_listed = mode_given && value.find(':') != std::string::npos;
            if (!mode_given) mode_text = drawn_text;
        } else if (std::strcmp(name, "arlen") == 0) {
            arlen_drawn = number_draw(value, arlen);
        } else if (!one_of(name, {"dir",           "src",      "dst",      "sci",       "pn",
                                  "ethtype",       "vlantag1", "vlantag2", "tcian",     "sl",
                                  "icvlen",        "usext",    "inuse",    "enreceive", "entransmit",
                                  "protectframes", "keylen",   "sakey",    "ssci",      "xpn",
                                  "salt",          "arwin"})) {
            unknown_attribute(2982, "MACSEC", name, value);
        }
    });
    if (!arlen_drawn) query(sec, "arlen", arlen);

    uint64_t src = rand->get_u64() & 0xFFFFFFFFFFFFull;
    query(sec, "src", src);
    uint64_t dst = rand->get_u64() & 0xFFFFFFFFFFFFull;
    query(sec, "dst", dst);
    uint32_t pn = rand->get_u32();
    query(sec, "pn", pn);
    uint16_t ethertype = rand->get_u16();
    // A receiver takes a frame whose EtherType is a TPID for a tagged one: a
    // receiving stream draws another (only then; other streams keep the draw).
    while (!is_sending(f.dir) && qmacsec::is_vlan_tag(uint32_t{ethertype} << 16)) ethertype = rand->get_u16();
    query(sec, "ethtype", ethertype);

    // TCI/AN: E and C unless keyless; V and ES kept or cleared together; SC
    // only without ES, SCB only without SC, so no forbidden pair is drawn.
    uint8_t tcian = rand->get_u8() & 0x40;
    if (mode != NULL_MACSEC) tcian |= 0x0C;
    if (!rand->getbool()) tcian &= 0x3F;
    if (rand->getbool() && !(tcian & 0x40)) tcian |= 0x20;
    if (rand->getbool() && !(tcian & 0x20)) tcian |= 0x10;
    query(sec, "tcian", tcian);
    // Frames no station sends: the sender refuses each one, and a receiver
    // handed nothing could not answer as a receiving stream would expect.
    if (!is_sending(f.dir) && qmacsec::forbidden_flags(tcian))
        throw std::runtime_error("for MACSEC a receiving stream with tcian=" + std::to_string(tcian) +
                                 " is refused: ES with SC, or SC with SCB, is sent by no station");
    uint8_t sl = rand->get_u8();
    query(sec, "sl", sl);
    // Each frame carries the short length of its own payload: a given sl is
    // written in the record and drives no frame.
    if (uint32_t asked = 0; this->mode != 2 && genvec_takes::queried_number(sec, "sl", &asked)) {
        const std::optional<uint32_t> carried = one_short_length(datalen, !f.file.empty());
        if (carried != asked)
            say_not_used("MACSEC", sec, "sl",
                         "each frame carries the short length of its own payload: its length below 48 bytes, "
                         "else 0",
                         carried ? "frames with SL " + std::to_string(*carried)
                                 : "frames whose SL follows each payload's length");
    }

    bytes arwin;
    if (this->mode != 2)
        for (const genvec_takes::not_used& u : genvec_takes::window_not_used(sec, f.dir, arlen))
            say_not_used("MACSEC", sec, u.name, u.why, u.carried);
    window_rule(f, "MACSEC", arlen, arwin);

    // Generator input is held to what its record says; a generated file read
    // back carries its records as they were used.
    const bool from_input = this->mode != 2;

    uint32_t icvlen = rand->get_uint("8:12:16");
    query(sec, "icvlen", icvlen);
    // The ICV is cut from the 16-byte GCM tag: a longer one no frame carries.
    if (from_input && icvlen > qmacsec::max_icv)
        throw std::runtime_error("for MACSEC the attribute icvlen=" + std::to_string(icvlen) +
                                 " is no ICV length (at most the 16 bytes of the GCM tag)");
    // A usext given false with no suite given draws a suite without XPN, of
    // the drawn suite's key length (an XPN suite numbers by XPN whatever it says).
    if (bool asked = true; from_input && !mode_given && contains(mode_text, "XPN") &&
                           sec->QueryBoolAttribute("usext", &asked) == tinyxml2::XML_SUCCESS && !asked) {
        mode_text = contains(mode_text, "256") ? "AES_GCM_256" : "AES_GCM_128";
        EnumString<macsecmode_t>::To(mode, mode_text);
    }
    bool usext = true;
    bool usext_given = false;
    if (!contains(mode_text, "XPN")) {
        usext = rand->getbool();
        query(sec, "usext", usext);
        bool asked = true;
        usext_given = sec->QueryBoolAttribute("usext", &asked) == tinyxml2::XML_SUCCESS;
    } else if (bool asked = true;
               from_input && sec->QueryBoolAttribute("usext", &asked) == tinyxml2::XML_SUCCESS && !asked) {
        say_not_used("MACSEC", sec, "usext", genvec_takes::named(mode_text, !mode_given) + " numbers by XPN",
                     "usext true");
    } else if (from_input) {
        // Not read under XPN, but a word that is no bool is named at every seed.
        bool form = true;
        query(sec, "usext", form);
    }
    uint32_t ckeylen = contains(mode_text, "256") ? 32 : 16;
    query(sec, "keylen", ckeylen);
    uint32_t asked = 0;
    const bool keylen_given = genvec_takes::queried_number(sec, "keylen", &asked);
    // A key given without its length gives that length, as keylen would.
    const uint32_t keycount = keylen_given ? 0 : given_count(sec, "sakey");
    if (keycount) ckeylen = keycount;
    const std::string refused = keycount ? "sakey of " + std::to_string(keycount) + " bytes is refused:"
                                         : "keylen=" + std::to_string(ckeylen) + " is refused:";
    // The suite names the key's length: a suite given refuses another length,
    // a drawn one follows the length given (its numbering kept).
    auto suite_takes = [&](uint32_t keybytes, const std::string& refused) {
        const uint32_t takes = suite_key_bytes(mode);
        if (!from_input || keybytes == 0 || takes == 0 || keybytes == takes) return;
        if (mode_given)
            throw std::runtime_error("for MACSEC the attribute " + refused + " " +
                                     genvec_takes::named(EnumString<macsecmode_t>::From(mode), mode_listed) +
                                     " takes a key of " + std::to_string(takes) + " bytes");
        mode = suite_for_key(mode, keybytes);
    };
    if (keycount) suite_takes(keycount, refused);
    // The length sizes a draw: only the AES key lengths (or none) are taken.
    if (ckeylen != 0 && ckeylen != 16 && ckeylen != 32)
        throw std::runtime_error(
            "for MACSEC the attribute " +
            (keycount ? refused + " AES-GCM keys have 16 or 32 bytes"
                      : "keylen=" + std::to_string(ckeylen) + " is no AES-GCM key length (16 or 32 bytes)"));
    suite_takes(ckeylen, refused);
    auto sakey = std::make_shared<bytes>(rand->getbyte(ckeylen));
    if (ckeylen != 0 || !from_input) {
        // Only a keylen given can part from the key given: a suite drawn follows it.
        query_sized_array(sec, "MACSEC", "sakey", *sakey,
                          !mode_given
                              ? "the key of keylen=" + std::to_string(ckeylen) + " has " +
                                    std::to_string(ckeylen) + " bytes"
                              : genvec_takes::named(EnumString<macsecmode_t>::From(mode), mode_listed) +
                                    (suite_key_bytes(mode) ? "" : " with keylen=" + std::to_string(ckeylen)) +
                                    " takes a key of " + std::to_string(ckeylen) + " bytes");
    } else {
        // keylen 0 draws no key: the key is `sakey` whole, and the record says its length.
        query_array(sec, "sakey", *sakey);
        ckeylen = sakey->get_size();
        const std::string whole = "sakey of " + std::to_string(ckeylen) + " bytes is refused:";
        if (ckeylen != 0 && ckeylen != 16 && ckeylen != 32)
            throw std::runtime_error("for MACSEC the attribute " + whole +
                                     " AES-GCM keys have 16 or 32 bytes");
        suite_takes(ckeylen, whole);
    }
    uint64_t sci = rand->get_u64();
    query(sec, "sci", sci);

    uint32_t ssci = 0, xpn = 0;
    auto salt = std::make_shared<bytes>();
    // A salt no configuration takes is refused whether or not this one has a salt.
    const uint32_t saltcount = given_count(sec, "salt");
    if (saltcount && saltcount != 12)
        throw std::runtime_error("for MACSEC the attribute salt of " + std::to_string(saltcount) +
                                 " bytes is refused: the XPN salt has 12 bytes");
    if (!usext && from_input) {
        const std::string why = (usext_given ? "usext=" + std::string(sec->Attribute("usext"))
                                             : genvec_takes::named("usext", true) + " is false");
        if (read_whole(sec, "ssci", 32)) say_not_used("MACSEC", sec, "ssci", why, "no ssci");
        if (read_whole(sec, "xpn", 32)) say_not_used("MACSEC", sec, "xpn", why, "no xpn");
        if (saltcount) say_not_used("MACSEC", sec, "salt", why, "no salt");
    }
    if (usext) {
        ssci = rand->get_u32();
        query(sec, "ssci", ssci);
        xpn = rand->get_u32();
        query(sec, "xpn", xpn);
        *salt = rand->getbyte(12);
        query_sized_array(sec, "MACSEC", "salt", *salt, "the XPN salt has 12 bytes");
    }

    // Every sending direction transmits as ENCAP does, every receiving one receives as DECAP does.
    bool enreceive = !is_sending(f.dir), entransmit = is_sending(f.dir), protectframes = true;
    query(sec, "enreceive", enreceive);
    query(sec, "entransmit", entransmit);
    query(sec, "protectframes", protectframes);
    // A sender not enabled keeps no key (the record's enable rule), so its
    // record says none, and every frame carries the status that says so.
    if (is_sending(f.dir) && !entransmit) {
        if (from_input)
            std::cerr << "In genvec, for MACSEC the attribute entransmit=" << sec->Attribute("entransmit")
                      << " leaves the sender no key, so every frame carries its error status: the file "
                         "carries keylen=0 and no key"
                      << std::endl;
        ckeylen = 0;
    }
    // A receiving stream's record is written as its sender's, which transmits.
    if (bool asked = true; !is_sending(f.dir) && from_input &&
                           sec->QueryBoolAttribute("entransmit", &asked) == tinyxml2::XML_SUCCESS && !asked)
        say_not_used("MACSEC", sec, "entransmit", "a receiving stream's sender transmits", "entransmit=true");
    // A receiver not enabled keeps no key (the record's enable rule), and a
    // sender copied from it has none to make a frame with.
    if (!is_sending(f.dir) && !enreceive)
        throw std::runtime_error(
            "for MACSEC a receiving stream with enreceive=" +
            std::string(sec->Attribute("enreceive") ? sec->Attribute("enreceive") : "false") +
            " is refused: a receiver not enabled keeps no key, so its sender makes no frame");

    // VLAN tags: none, one, or an outer 802.1ad or 802.1ah tag with an inner one.
    uint32_t vlantag1 = 0, vlantag2 = 0;
    ethid_t outer = ETH_P_NONE;
    EnumString<ethid_t>::To(
        outer, rand->getstr("ETH_P_8021AD:ETH_P_NONE:ETH_P_8021Q:ETH_P_NONE:ETH_P_8021I:ETH_P_NONE"));
    auto tag = [&](uint32_t tpid) { return tpid << 16 | rand->get_u16(); };
    if (outer == ETH_P_8021AD || outer == ETH_P_8021I) {
        vlantag1 = tag(outer == ETH_P_8021AD ? 0x88A8 : 0x8E87);
        ethid_t inner = ETH_P_NONE;
        EnumString<ethid_t>::To(inner,
                                rand->getstr(outer == ETH_P_8021AD ? "ETH_P_8021Q:ETH_P_NONE"
                                                                   : "ETH_P_8021AD:ETH_P_NONE:ETH_P_8021Q:"
                                                                     "ETH_P_NONE"));
        if (inner == ETH_P_8021Q) vlantag2 = tag(0x8100);
        if (inner == ETH_P_8021AD) vlantag2 = tag(0x88A8);
    } else if (outer == ETH_P_8021Q) {
        vlantag1 = tag(0x8100);
    }
    query(sec, "vlantag1", vlantag1);
    query(sec, "vlantag2", vlantag2);
    // A receiver strips only what it takes for a VLAN tag: a frame with any
    // other word there reads as untagged and never verifies.
    if (!is_sending(f.dir)) {
        for (auto t : {std::make_pair("vlantag1", vlantag1), std::make_pair("vlantag2", vlantag2)})
            if (t.second != 0 && !qmacsec::is_vlan_tag(t.second))
                throw std::runtime_error("on line 2990 for MACSEC a receiving stream with " +
                                         std::string(t.first) + "=" + std::to_string(t.second) +
                                         " is refused: a receiver takes only TPID 0x8100, 0x88A8 or 0x8E87 "
                                         "for a VLAN tag");
        if (qmacsec::is_vlan_tag(uint32_t{ethertype} << 16))
            throw std::runtime_error(
                "on line 2991 for MACSEC a receiving stream with ethtype=" + std::to_string(ethertype) +
                " is refused: a receiver takes that EtherType for the TPID of a VLAN tag");
    }

    // Received frames find their flow by the source and destination addresses.
    constexpr uint64_t mask = 0xFFFFFFFFFFFFull;
    auto address = [this] { return rand->get_u64() & mask; };
    claim_identifier(f, "MACSEC",
                     {part(sec, "src", src, address, mask), part(sec, "dst", dst, address, mask)});

    qmacsecsa::params p;
    p.direction = f.dir;
    p.mode = mode;
    p.usext = usext;
    p.enreceive = enreceive;
    p.entransmit = entransmit;
    p.protectframes = protectframes;
    p.tcian = tcian;
    p.sl = sl;
    p.ethertype = ethertype;
    p.vlantag1 = vlantag1;
    p.vlantag2 = vlantag2;
    p.pn = pn;
    p.xpn = xpn;
    p.ssci = ssci;
    p.arlen = arlen;
    p.icvlen = icvlen;
    p.ckeylen = ckeylen;
    p.source = src;
    p.destination = dst;
    p.sci = sci;
    p.arwin = arwin;
    p.sakey = *sakey;
    p.salt = *salt;
    auto record = std::make_shared<qmacsecsa>(std::move(p));
    sakey->serase();
    salt->serase();
    // A receiving stream is made of the frames its sender makes: with a key
    // AES does not take, or an XPN salt that is not 12 bytes, there is none.
    if (!is_sending(f.dir)) {
        const uint32_t keybytes = record->get_field<bytes>(SAKEY).get_size();
        const uint32_t saltbytes = record->get_field<bytes>(SALT).get_size();
        if (keybytes != 16 && keybytes != 24 && keybytes != 32)
            throw std::runtime_error("for MACSEC a receiving stream with a key of " +
                                     std::to_string(keybytes) + " bytes" +
                                     given_of(sec, {"keylen", "sakey"}, "keylen=" + std::to_string(ckeylen)) +
                                     " is refused: its sender makes no frame (AES keys have 16, 24 or "
                                     "32 bytes)");
        // The engine numbers by XPN when the mode's name says so, whatever the drawn usext.
        const bool xpn = usext || contains(EnumString<macsecmode_t>::From(mode), "XPN");
        if (xpn && saltbytes != 12)
            throw std::runtime_error("for MACSEC the attribute salt of " + std::to_string(saltbytes) +
                                     " bytes is refused: the XPN salt has 12 bytes");
    }
    register_stream(f, record, [&] {
        auto copy = std::make_shared<qmacsecsa>(record);
        copy->set_field<direction_t>(DIRECTION, ENCAP);
        // A receiving stream's sender transmits; a sending stream's is the stream.
        if (!is_sending(f.dir)) copy->set_field<bool>(ENTRANSMIT, true);
        return copy;
    });
}

void genvec::draw_wimax(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;
    const std::string all_ciphers = draw_list(wimax_ciphers);

    wimaxmode_t mode = OFDM;
    EnumString<wimaxmode_t>::To(mode, rand->getstr("OFDM:OFDMA"));
    cipher_t cipher = AES_CCM;
    EnumString<cipher_t>::To(cipher, rand->getstr(all_ciphers.c_str()));

    uint32_t arlen = 0;
    bool arlen_drawn = false;
    std::string cipher_list;  // the ciphers the element names, as it names them
    takes_names("cipher", all_ciphers);
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "mode") == 0) {
            name_lookup(mode, value);
        } else if (std::strcmp(name, "cipher") == 0) {
            cipher_list = value;
            pick(cipher, value);
        } else if (std::strcmp(name, "name") == 0) {
            check_record_name(4700, "WiMax", "WIMAXSA", name, value);
        } else if (std::strcmp(name, "arlen") == 0) {
            arlen_drawn = number_draw(value, arlen);
        } else if (!one_of(name, {"dir", "type", "eks", "fid", "cid", "pn", "ckeylen", "cipherkey", "arwin",
                                  "eh", "ht", "ec", "esf", "ci"})) {
            unknown_attribute(4739, "WiMax", name, value);
        }
    });
    if (!arlen_drawn) query(sec, "arlen", arlen);
    // The engine encrypts with AES-CCM for AES_CCM and with SM4-CCM for any
    // other name (NULL_CIPHER too): a record naming another cipher would not
    // say what its PDUs hold.
    genvec_takes::refuse_not_run<cipher_t>(
        sec, "WIMAX", "cipher", runs(wimax_ciphers),
        only("a PDU is encrypted with " + genvec_lists::names_text(all_ciphers) + " only"));
    const std::string cipher_name = EnumString<cipher_t>::From(cipher);
    const bool cipher_given = in_list(cipher_list, cipher_name);
    const std::string ciphers = cipher_given ? cipher_list : all_ciphers;
    // Received advanced-header PDUs are not taken apart (nor found by their
    // CID): a receiving stream of them could not be checked on replay.
    if (!is_sending(f.dir) && (mode == AGMH_OFDM || mode == AGMH_OFDMA))
        throw std::runtime_error("for WIMAX a receiving stream of mode " +
                                 EnumString<wimaxmode_t>::From(mode) +
                                 " is refused: advanced-header PDUs are not taken apart");

    // A key length given, or the count of a key given without one, is taken:
    // a cipher that cannot take it is drawn again among those that can.
    uint32_t asked = 0;
    const bool ckeylen_given = genvec_takes::queried_number(sec, "ckeylen", &asked);
    const uint32_t keycount = given_count(sec, "cipherkey");
    const uint32_t wanted = ckeylen_given && asked != 0 ? asked : keycount;
    auto takes = [&](const std::string& name) { return takes_key(wimax_ciphers, name, wanted); };
    if (wanted && !takes(cipher_name)) {
        const std::string other = draw_among(ciphers, takes);
        if (!other.empty()) EnumString<cipher_t>::To(cipher, other);
    }
    const std::string among = cipher_given ? cipher_list : all_ciphers;

    // Drawn within the header's fields: 6, 2 and 4 bits.
    uint8_t type = rand->get_u8() & 0x3F;
    query(sec, "type", type);
    uint8_t eks = rand->get_u8() & 3;
    query(sec, "eks", eks);
    uint8_t fid = rand->get_u8() & 0x0F;
    query(sec, "fid", fid);
    uint16_t cid = rand->get_u16();
    query(sec, "cid", cid);
    uint32_t pn = rand->get_u32();
    query(sec, "pn", pn);

    uint32_t ckeylen = 16;
    query(sec, "ckeylen", ckeylen);
    if (!ckeylen_given && keycount) ckeylen = keycount;
    const std::string cname = EnumString<cipher_t>::From(cipher);
    // The length sizes a draw: only a key length the cipher takes, or 0, which
    // draws nothing for a key given whole by `cipherkey`.
    if (ckeylen != 0 && !takes_key(wimax_ciphers, cname, ckeylen))
        throw std::runtime_error("for WIMAX the attribute " +
                                 (ckeylen_given ? "ckeylen=" + std::to_string(ckeylen)
                                                : "cipherkey of " + std::to_string(ckeylen) + " bytes") +
                                 " is refused: " + what_takes_key(wimax_ciphers, among, ckeylen, cname) +
                                 (ckeylen_given ? " (or 0, for a key given whole)" : ""));
    auto cipherkey = std::make_shared<bytes>(rand->getbyte(ckeylen));
    if (ckeylen != 0) {
        query_sized_array(sec, "WIMAX", "cipherkey", *cipherkey, key_of_ckeylen(ckeylen));
    } else {
        // ckeylen 0 draws no key: the key is `cipherkey` whole, and the record says its length.
        query_array(sec, "cipherkey", *cipherkey);
        if (this->mode != 2) ckeylen = cipherkey->get_size();
    }
    // A key the cipher does not take fails every PDU, and the PDUs of a
    // receiving stream would then be empty, found by no flow on replay.
    const uint32_t keybytes = cipherkey->get_size();
    if (!takes_key(wimax_ciphers, cname, keybytes))
        throw std::runtime_error("for WIMAX a key of " + std::to_string(keybytes) + " bytes" +
                                 given_of(sec, {"ckeylen", "cipherkey"}, "drawn") +
                                 " is refused: " + what_takes_key(wimax_ciphers, among, keybytes, cname));

    bytes arwin;
    if (this->mode != 2)
        for (const genvec_takes::not_used& u : genvec_takes::window_not_used(sec, f.dir, arlen))
            say_not_used("WIMAX", sec, u.name, u.why, u.carried);
    window_rule(f, "WIMAX", arlen, arwin);

    bool eh = rand->getbool();
    query(sec, "eh", eh);
    bool ht = rand->getbool();
    query(sec, "ht", ht);
    bool ec = true;
    query(sec, "ec", ec);
    bool esf = rand->getbool();
    query(sec, "esf", esf);
    bool ci = rand->getbool();
    query(sec, "ci", ci);
    // The generic header carries no FID or EH bit, the advanced one nothing but
    // them: a field given for the other header is in no PDU.
    if (this->mode != 2) {
        const bool advanced = mode == AGMH_OFDM || mode == AGMH_OFDMA;
        const std::string header =
            genvec_takes::named(EnumString<wimaxmode_t>::From(mode), !sec->Attribute("mode")) +
            (advanced ? " sends an advanced header, without it" : " sends a generic header, without it");
        using field = std::pair<const char*, unsigned>;  // name, bits (0: a bool)
        for (const field& f :
             advanced ? std::vector<field>{{"type", 8}, {"eks", 8}, {"cid", 16}, {"ht", 0}, {"esf", 0}}
                      : std::vector<field>{{"fid", 8}, {"eh", 0}})
            if (read_whole(sec, f.first, f.second))
                say_not_used("WIMAX", sec, f.first, header, "PDUs without it");
    }

    // Received PDUs find their flow by the CID.
    claim_identifier(f, "WIMAX", {part(sec, "cid", cid, [this] { return rand->get_u16(); })});

    qwimaxsa::params p;
    p.direction = f.dir;
    p.mode = mode;
    p.cipher = cipher;
    p.type = type;
    p.eks = eks;
    p.fid = fid;
    p.cid = cid;
    p.pn = pn;
    p.ckeylen = ckeylen;
    p.cipherkey = *cipherkey;
    p.arlen = arlen;
    p.arwin = arwin;
    p.eh = eh;
    p.ht = ht;
    p.ec = ec;
    p.esf = esf;
    p.ci = ci;
    auto record = std::make_shared<qwimaxsa>(std::move(p));
    cipherkey->serase();
    register_stream(f, record, [&] {
        auto copy = std::make_shared<qwimaxsa>(record);
        copy->set_field<direction_t>(DIRECTION, ENCAP);
        return copy;
    });
}

void genvec::draw_wifi(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;
    const std::string all_ciphers = draw_list(wifi_ciphers);

    protocol_t mode = f.kind;
    uint32_t arlen = 0;
    cipher_t cipher = AES_CCM;
    EnumString<cipher_t>::To(cipher, rand->getstr(all_ciphers.c_str()));
    auth_t auth = NULL_AUTH;
    if (cipher == NULL_CIPHER) EnumString<auth_t>::To(auth, rand->getstr("AES_CMAC:AES_GMAC"));
    auth_t kdfalg = HMAC_SHA2_256;
    EnumString<auth_t>::To(kdfalg, rand->getstr(kdf_hashes));
    // The control-frame extension by its place in name order.
    const auto& extensions = EnumString<wifictlext_t>::GetMap();
    const std::string places = "0.." + std::to_string(extensions.size() - 1);
    auto place = extensions.begin();
    std::advance(place, rand->get_int(places.c_str()));
    wifictlext_t ctlext = place->second;

    bool arlen_drawn = false;
    std::string cipher_list, auth_list;               // the names the element gives, as it gives them
    bool ctlext_given = false, kdfalg_given = false;  // by a name of their tables
    takes_names("cipher", all_ciphers);
    takes_names("auth", "AES_CMAC:AES_GMAC");
    takes_names("kdfalg", kdf_hashes);
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "cipher") == 0) {
            cipher_list = value;
            pick(cipher, value);
        } else if (std::strcmp(name, "auth") == 0) {
            auth_list = value;
            pick(auth, value);
        } else if (std::strcmp(name, "ctlext") == 0) {
            // A name the table does not hold keeps the draw, with its line.
            ctlext_given = EnumString<wifictlext_t>::To(ctlext, value);
            if (!ctlext_given) name_lookup(ctlext, value);
        } else if (std::strcmp(name, "kdfalg") == 0) {
            kdfalg_given = EnumString<auth_t>::To(kdfalg, value);
            if (!kdfalg_given) name_lookup(kdfalg, value);
        } else if (std::strcmp(name, "mode") == 0) {
            name_lookup(mode, value);
        } else if (std::strcmp(name, "name") == 0) {
            check_record_name(4380, "WIFI", "WIFISA", name, value);
        } else if (std::strcmp(name, "arlen") == 0) {
            arlen_drawn = number_draw(value, arlen);
        } else if (!one_of(name, {"dir", "addr1", "addr2", "addr3", "addr4", "pn", "framectl", "id", "seqctl",
                                  "qosctl", "htctl", "keyid", "icvlen", "ckeylen", "cipherkey", "arwin",
                                  "extiv", "fcs", "sppcap"})) {
            unknown_attribute(4426, "Wifi/WiGig", name, value);
        }
    });
    if (!arlen_drawn) query(sec, "arlen", arlen);
    // Names the engine does not run are refused whichever item of a list the
    // seed would draw: it would fail every frame, or write a record that
    // misnames them.
    genvec_takes::refuse_not_run<cipher_t>(
        sec, "WIFI", "cipher", runs(wifi_ciphers),
        only("a frame is protected with " + genvec_lists::names_text(all_ciphers) + " only"));
    genvec_takes::refuse_not_run<auth_t>(
        sec, "WIFI", "auth", [](auth_t a) { return a == NULL_AUTH || a == AES_CMAC || a == AES_GMAC; },
        only("BIP protects a frame with AES_CMAC or AES_GMAC only"));
    // kdfalg and mode take one name: a list is none, and keeps the draw with its line.
    auto one_name = [sec](const char* attribute) {
        const char* text = sec->Attribute(attribute);
        return !text || !std::strchr(text, ':');
    };
    if (one_name("kdfalg"))
        genvec_takes::refuse_not_run<auth_t>(
            sec, "WIFI", "kdfalg", [](auth_t a) { return in_list(kdf_hashes, EnumString<auth_t>::From(a)); },
            only("the 802.11 KDF runs " + genvec_lists::names_text(kdf_hashes)));
    if (one_name("mode"))
        genvec_takes::refuse_not_run<protocol_t>(
            sec, "WIFI", "mode", [](protocol_t m) { return m == WIFI || m == WIGIG; },
            only("an 802.11 record is of mode WIFI or WIGIG"));
    const std::string cipher_name = EnumString<cipher_t>::From(cipher),
                      auth_name = EnumString<auth_t>::From(auth);

    // What the element gives is kept: a drawn cipher that cannot take a given
    // BIP algorithm or key length is drawn again among those that can.
    const bool cipher_given = in_list(cipher_list, cipher_name);
    const bool auth_given = in_list(auth_list, auth_name);
    const bool bip_given = auth_given && auth != NULL_AUTH;
    uint32_t asked = 0;
    const bool ckeylen_given = genvec_takes::queried_number(sec, "ckeylen", &asked);
    const uint32_t keycount = given_count(sec, "cipherkey");
    const bool length_given = ckeylen_given || keycount;
    const uint32_t wanted = ckeylen_given ? asked : keycount;
    auto fits = [&](const std::string& name) {
        return (!length_given || takes_key(wifi_ciphers, name, wanted)) &&
               (cipher_given || !bip_given || name == "NULL_CIPHER");
    };
    if (!fits(cipher_name)) {
        const std::string other = draw_among(cipher_given ? cipher_list : all_ciphers, fits);
        if (!other.empty()) EnumString<cipher_t>::To(cipher, other);
    }
    const std::string among = cipher_given ? cipher_list : all_ciphers;
    // NULL_CIPHER given without its BIP algorithm draws one, as a drawn NULL_CIPHER does.
    if (cipher == NULL_CIPHER && auth == NULL_AUTH && !auth_given)
        EnumString<auth_t>::To(auth, rand->getstr("AES_CMAC:AES_GMAC"));
    // A cipher protects the body and a BIP algorithm only a management frame: never both, never neither.
    if (cipher != NULL_CIPHER && auth != NULL_AUTH) {
        if (auth_given && this->mode != 2)
            say_not_used(
                "WIFI", sec, "auth",
                "cipher=" + EnumString<cipher_t>::From(cipher) + " protects the frame body, without BIP",
                "auth NULL_AUTH");
        auth = NULL_AUTH;
    }
    if (cipher == NULL_CIPHER && auth == NULL_AUTH) {
        if (cipher_given && this->mode != 2)
            say_not_used("WIFI", sec, "cipher", "auth=NULL_AUTH leaves NULL_CIPHER no BIP algorithm",
                         "cipher AES_CCM");
        cipher = AES_CCM;
    }
    const bool bip = cipher == NULL_CIPHER;

    // Frame type and subtype, as the first frame-control octet (type in bits
    // 5..4, subtype in 3..0), the second octet drawn.
    wifitype_t type = WIFIMNG;
    EnumString<wifitype_t>::To(type, rand->getstr(bip ? "WIFIMNG:WIFIDAT:WIFICTL" : "WIFIMNG:WIFIDAT"));
    const char* subtypes =
        !bip              ? (type == WIFIMNG ? "WIFI11" : "WIFI0:WIFI8:WIFI2:WIFI10:WIFI1:WIFI9:WIFI3:WIFI11")
        : type == WIFIMNG ? "WIFI0:WIFI8:WIFI4:WIFI12:WIFI2:WIFI10:WIFI6:WIFI14:WIFI1:WIFI9:WIFI5:"
                            "WIFI13:WIFI3:WIFI7:WIFI15"
        : type == WIFIDAT ? "WIFI4:WIFI12:WIFI6:WIFI14:WIFI5:WIFI7:WIFI15"
                          : "WIFI8:WIFI12:WIFI10:WIFI14:WIFI9:WIFI13:WIFI11:WIFI7:WIFI15";
    wifisub_t subtype = WIFI0;
    EnumString<wifisub_t>::To(subtype, rand->getstr(subtypes));
    const uint16_t r = rand->get_u16();
    uint16_t framectl = static_cast<uint16_t>(type << 12 | subtype << 8 | (r & 0xFF));
    // Protected Frame with a cipher only; Order drawn unless it already adds HT control.
    framectl = static_cast<uint16_t>(bip ? framectl & ~0x0002 : framectl | 0x0002);
    if (!qwifi::ht_control(framectl))
        framectl = static_cast<uint16_t>(rand->getbool() ? framectl | 1 : framectl & ~1);
    query(sec, "framectl", framectl);

    uint64_t addr[4];
    const char* const addr_names[] = {"addr1", "addr2", "addr3", "addr4"};
    for (int i = 0; i < 4; ++i) {
        addr[i] = rand->get_u64() & 0xFFFFFFFFFFFFull;  // the 48 bits a frame carries
        query(sec, addr_names[i], addr[i]);
    }
    uint64_t pn = rand->get_u64() & qwifi::pn_mask;
    query(sec, "pn", pn);
    uint16_t id = rand->get_u16();
    query(sec, "id", id);
    uint16_t seqctl = rand->get_u16();
    query(sec, "seqctl", seqctl);
    uint16_t qosctl = rand->get_u16();
    query(sec, "qosctl", qosctl);
    uint32_t htctl = rand->get_u32();
    query(sec, "htctl", htctl);
    uint8_t keyid = static_cast<uint8_t>(rand->get_uint("0..3"));
    query(sec, "keyid", keyid);

    uint32_t ckeylen = 16, icvlen = 8;
    if (bip) {
        ckeylen = rand->get_uint("16:32");
        icvlen = auth == AES_CMAC && ckeylen == 16 ? 8 : 16;
    } else if (cipher != SM4_CCM && cipher != SM4_GCM) {
        ckeylen = rand->get_uint("16:24:32");
    }
    query(sec, "icvlen", icvlen);
    query(sec, "ckeylen", ckeylen);
    // A key given without its length gives that length.
    if (!ckeylen_given && keycount) ckeylen = keycount;
    // Both lengths are checked before they size a draw: the integrity value is
    // cut from a 16-byte tag, and the key must be one the cipher takes.
    const std::string cname = EnumString<cipher_t>::From(cipher);
    if (icvlen == 0 || icvlen > qwifi::max_icv)
        throw std::runtime_error("for WIFI the attribute icvlen=" + std::to_string(icvlen) +
                                 " is no integrity-value length (1 to 16 bytes)");
    if (!takes_key(wifi_ciphers, cname, ckeylen))
        throw std::runtime_error("for WIFI the attribute " +
                                 (ckeylen_given ? "ckeylen=" + std::to_string(ckeylen)
                                                : "cipherkey of " + std::to_string(ckeylen) + " bytes") +
                                 " is refused: " + what_takes_key(wifi_ciphers, among, ckeylen, cname));

    // The temporal key, derived by the 802.11 KDF from a drawn label, context and key.
    const uint32_t hashlen = kdfalg == HMAC_SHA1       ? 20
                             : kdfalg == HMAC_SHA2_256 ? 32
                             : kdfalg == HMAC_SHA2_384 ? 48
                                                       : 64;
    auto label = std::make_shared<bytes>(rand->getname(16), BIG, true);
    auto context = std::make_shared<bytes>(rand->getbyte(ckeylen));
    auto kdk = std::make_shared<bytes>(rand->getbyte(hashlen));
    auto cipherkey = std::make_shared<bytes>();
    qwifi::kdf(kdfalg, kdk, label, context, cipherkey, ckeylen * 8);
    kdk->serase();
    query_sized_array(sec, "WIFI", "cipherkey", *cipherkey, key_of_ckeylen(ckeylen));
    // A key the cipher does not take fails every frame, and the frames of a
    // receiving stream would then be empty, found by no flow on replay.
    if (!takes_key(wifi_ciphers, cname, cipherkey->get_size()))
        throw std::runtime_error(
            "for WIFI the attribute cipherkey of " + std::to_string(cipherkey->get_size()) +
            " bytes is refused: " + what_takes_key(wifi_ciphers, among, cipherkey->get_size(), cname));
    // The key given whole is not derived: the KDF's hash keys nothing.
    if (this->mode != 2 && keycount && kdfalg_given)
        say_not_used("WIFI", sec, "kdfalg", "cipherkey gives the key whole", "the key given");

    bytes arwin;
    if (this->mode != 2)
        for (const genvec_takes::not_used& u : genvec_takes::window_not_used(sec, f.dir, arlen))
            say_not_used("WIFI", sec, u.name, u.why, u.carried);
    window_rule(f, "WIFI", arlen, arwin);

    bool extiv = true;
    query(sec, "extiv", extiv);
    bool fcs = rand->getbool();
    query(sec, "fcs", fcs);
    bool sppcap = false;
    query(sec, "sppcap", sppcap);
    // Header fields the frame control leaves out are in no frame.
    if (this->mode != 2) {
        const char* given_fc = sec->Attribute("framectl");
        const std::string control =
            given_fc ? std::string("framectl=") + given_fc
                     : genvec_takes::named("the frame control " + std::to_string(framectl), true);
        const struct {
            const char* name;
            bool given;  // and read whole (a value that is not is named already)
            bool used;
            std::string why;
        } fields[] = {
            {"addr4", read_whole(sec, "addr4", 64), qwifi::four_addresses(framectl),
             control + " has no fourth address"},
            {"qosctl", read_whole(sec, "qosctl", 16), qwifi::qos_data(framectl),
             control + " is no QoS data frame"},
            {"htctl", read_whole(sec, "htctl", 32), qwifi::ht_control(framectl),
             control + " adds no HT control"},
            {"sppcap", read_whole(sec, "sppcap", 0), !bip && qwifi::qos_data(framectl),
             bip ? genvec_takes::named("NULL_CIPHER", !cipher_given) + " (BIP) authenticates no QoS control"
                 : control + " is no QoS data frame"},
            {"ctlext", ctlext_given, mode == WIGIG && (framectl & 0x3F00) == 0x2600,
             mode != WIGIG ? "a WIFI frame has no control frame extension"
                           : control + " is no control frame extension"},
        };
        for (const auto& field : fields)
            if (field.given && !field.used)
                say_not_used("WIFI", sec, field.name, field.why, "frames without it");
    }

    // Received frames find their flow by addresses 1 to 3 and the key ID
    // their ExtIV octet carries.
    constexpr uint64_t mask = 0xFFFFFFFFFFFFull;
    auto address = [this] { return rand->get_u64() & mask; };
    std::vector<id_part> finder = {part(sec, "addr1", addr[0], address, mask),
                                   part(sec, "addr2", addr[1], address, mask),
                                   part(sec, "addr3", addr[2], address, mask)};
    if (extiv)
        finder.push_back(part(
            sec, "keyid", keyid, [this] { return rand->get_uint("0..3"); }, 3));
    claim_identifier(f, "WIFI", finder);

    qwifisa::params p;
    p.direction = f.dir;
    p.mode = mode;
    p.cipher = cipher;
    p.auth = auth;
    p.kdfalg = kdfalg;
    p.addr1 = addr[0];
    p.addr2 = addr[1];
    p.addr3 = addr[2];
    p.addr4 = addr[3];
    p.pn = pn;
    p.framectl = framectl;
    p.ctlext = ctlext;
    p.id = id;
    p.seqctl = seqctl;
    p.qosctl = qosctl;
    p.htctl = htctl;
    p.keyid = keyid;
    p.icvlen = icvlen;
    p.ckeylen = ckeylen;
    p.cipherkey = *cipherkey;
    p.arlen = arlen;
    p.arwin = arwin;
    p.extiv = extiv;
    p.fcs = fcs;
    p.sppcap = sppcap;
    auto record = std::make_shared<qwifisa>(std::move(p));
    cipherkey->serase();
    // WiGig streams are WiFi streams whose record says WIGIG.
    f.kind = WIFI;
    register_stream(f, record, [&] {
        auto copy = std::make_shared<qwifisa>(record);
        copy->set_field<direction_t>(DIRECTION, ENCAP);
        return copy;
    });
}

}  // namespace Quorvex
