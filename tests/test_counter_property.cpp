// No packet number twice under one key: for every kind of the kind table
// whose packets carry a number, streams started at the last number, one
// before it and the wrap points of extended counters (and 2^32 and 2^40
// inside the 48-bit ones), with the stream's other attributes drawn from
// docs/generator-input.md, never carry one number twice among their packets
// of status 0, nor one below the stream's first. As they inject no condition
// a receiver refuses, their numbers strictly increase, and a receiving stream
// expects status 0 of every packet. The
// numbers are read from the generated file's bytes by each kind's own header
// layout, with small readers of this file, not by the engines that wrote them.
// Sending streams show the sender without a window; receiving streams with
// `arlen` show it with one (their sending copy keeps the window).
#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "genvec.h"
#include "genvec_input.h"
#include "input_sweep.h"
#include "qkinds.h"
#include "stderr_capture.h"
#include "text_files.h"

namespace {

using Quorvex::protocol_t;
using bytes = std::vector<uint8_t>;
using attrs = std::map<std::string, std::string>;  // the record's attributes as its generated file writes them

uint64_t number(const attrs& r, const std::string& name, uint64_t otherwise = 0) {
    auto it = r.find(name);
    if (it == r.end() || it->second.empty()) return otherwise;
    try {
        return std::stoull(it->second);
    } catch (const std::exception&) {
        return otherwise;
    }
}
bool flag(const attrs& r, const std::string& name) {
    auto it = r.find(name);
    return it != r.end() && (it->second == "true" || it->second == "1");
}
std::string text(const attrs& r, const std::string& name) {
    auto it = r.find(name);
    return it == r.end() ? "" : it->second;
}
bytes from_hex(const std::string& s) {
    bytes out;
    int half = -1;
    for (char c : s) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0) continue;
        if (half < 0) {
            half = v;
        } else {
            out.push_back(static_cast<uint8_t>(half << 4 | v));
            half = -1;
        }
    }
    return out;
}
// Big-endian and little-endian numbers of n bytes at `at`; nothing past the end.
std::optional<uint64_t> be(const bytes& b, size_t at, size_t n) {
    if (at + n > b.size()) return std::nullopt;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | b[at + i];
    return v;
}
std::optional<uint64_t> le(const bytes& b, size_t at, size_t n) {
    if (at + n > b.size()) return std::nullopt;
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;) v = v << 8 | b[at + i];
    return v;
}

// How a kind's number is carried: `low_bits` of it on the wire, the
// `high_bits` above them implied by the stream (an ESN's upper half, the
// MACsec XPN, the SRTP roll-over counter, the LTE hyperframe number): the
// record gives them at the start and they move on by one where the low part
// wraps, as a receiver that saw every packet would count.
struct layout {
    unsigned low_bits = 32, high_bits = 0;
    uint64_t high = 0;      // the record's high part
    uint64_t last_low = 0;  // the record's low part, against which the first packet's wrap is told
    bool rollover = false;  // the record lets the whole number wrap and count on
};

// The low part one packet carries, or why it cannot be read.
struct reading {
    std::optional<uint64_t> low;
    std::string why;
};

struct reader {
    std::function<layout(const attrs&)> shape;
    std::function<reading(const bytes&, const attrs&)> read;
};

reading got(std::optional<uint64_t> v, const char* what) {
    return v ? reading{v, ""} : reading{std::nullopt, std::string("too short for ") + what};
}

// ESP: the header the packet starts with (its own length: IPv4 IHL, IPv6 40),
// the record's IPv6 extension header, the UDP header of NAT traversal, then
// SPI and sequence number; the SPI must be the record's.
reading esp_number(const bytes& b, const attrs& r) {
    const unsigned version = b[0] >> 4;
    size_t at = version == 4 ? size_t(b[0] & 15) * 4 : version == 6 ? 40 : 0;
    if (!at) return {std::nullopt, "no IP header"};
    if (text(r, "ver") == "IPV6") at += from_hex(text(r, "exthdr")).size();
    if (flag(r, "nat")) at += 8;
    const auto spi = be(b, at, 4);
    if (!spi || *spi != number(r, "spi")) return {std::nullopt, "no ESP header of the record's SPI at " + std::to_string(at)};
    return got(be(b, at + 4, 4), "the ESP sequence number");
}

// MACsec: addresses, the VLAN tags the record gives, then EtherType, TCI/AN,
// SL and the 32-bit PN; the EtherType must be the record's.
reading macsec_number(const bytes& b, const attrs& r) {
    const size_t at = 12 + 4 * ((number(r, "vlantag1") != 0) + (number(r, "vlantag2") != 0));
    const auto type = be(b, at, 2);
    if (!type || *type != number(r, "ethtype")) return {std::nullopt, "no SecTAG of the record's EtherType"};
    return got(be(b, at + 4, 4), "the PN");
}

// 802.11: the MAC header's length from the frame's own frame control (four
// addresses, QoS control, HT control), then the PN header PN0 PN1 - keyid
// PN2 PN3 PN4 PN5, the PN octets least significant first.
reading wifi_number(const bytes& b, const attrs&) {
    const auto fc = be(b, 0, 2);
    if (!fc) return {std::nullopt, "too short for a frame control"};
    const size_t a4 = (*fc & 0x30C0) == 0x10C0 ? 6 : 0, q = (*fc & 0x3100) == 0x1100 ? 2 : 0;
    const size_t h = (*fc & 0x3101) == 0x1101 || (*fc & 0x3001) == 0x0001 ? 4 : 0;
    const size_t p = 24 + a4 + q + h;
    const auto lo = le(b, p, 2), hi = le(b, p + 4, 4);
    if (!lo || !hi) return {std::nullopt, "too short for the PN header"};
    return {*hi << 16 | *lo, ""};
}

// LTE PDCP and RLC data PDUs: the sequence number by the record's length.
reading lte_number(const bytes& b, const attrs& r) {
    const bool rlc = text(r, "type") == "RLC";
    const auto b0 = be(b, 0, 1), b1 = be(b, 1, 1), b2 = be(b, 2, 1);
    switch (number(r, "snlen")) {
        case 5: return got(b0 ? std::optional<uint64_t>(*b0 & 0x1F) : std::nullopt, "the SN");
        case 7: return got(b0 ? std::optional<uint64_t>(rlc ? *b0 >> 1 : *b0 & 0x7F) : std::nullopt, "the SN");
        case 12:
            if (!b0 || !b1) return {std::nullopt, "too short for the SN"};
            return {rlc ? (*b0 & 0x7F) << 5 | *b1 >> 3 : (*b0 & 0x0F) << 8 | *b1, ""};
        case 15:
            if (!b0 || !b1) return {std::nullopt, "too short for the SN"};
            return {(*b0 & 0x7F) << 8 | *b1, ""};
        case 16: return got(be(b, 3, 2), "the SN");
        case 18:
            if (!b0 || !b1 || !b2) return {std::nullopt, "too short for the SN"};
            return {(*b0 & 3) << 16 | *b1 << 8 | *b2, ""};
        default: return {std::nullopt, "no data PDU format for snlen " + text(r, "snlen")};
    }
}

// DTLS: type, version FF FE, epoch, 48-bit sequence number, length.
reading dtls_number(const bytes& b, const attrs&) {
    const auto version = be(b, 1, 2);
    if (!version || *version != 0xFFFE) return {std::nullopt, "no DTLS record header"};
    return got(be(b, 3, 8), "epoch and sequence number");
}

const reader kEsp{[](const attrs& r) {
                      const bool esn = flag(r, "usext");
                      return layout{32, esn ? 32u : 0u, esn ? number(r, "extseqnum") : 0, number(r, "seqnum"),
                                    flag(r, "seqnumovrflw")};
                  },
                  esp_number};
const reader kMacsec{[](const attrs& r) {
                         const bool xpn = flag(r, "usext");
                         return layout{32, xpn ? 32u : 0u, xpn ? number(r, "xpn") : 0, number(r, "pn"), false};
                     },
                     macsec_number};
// SRTP: the RTP sequence number at bytes 2-3, the roll-over counter implied.
const reader kSrtp{[](const attrs& r) { return layout{16, 32, number(r, "roc"), number(r, "seqnum"), false}; },
                   [](const bytes& b, const attrs&) { return got(be(b, 2, 2), "the RTP sequence number"); }};
// WiMAX: the generic MAC header (6 bytes, 2 for the advanced header), then the PN least significant byte first.
const reader kWimax{[](const attrs& r) { return layout{32, 0, 0, number(r, "pn"), false}; },
                    [](const bytes& b, const attrs& r) {
                        return got(le(b, text(r, "mode").rfind("AGMH", 0) == 0 ? 2 : 6, 4), "the PN");
                    }};
const reader kWifi{[](const attrs& r) { return layout{48, 0, 0, number(r, "pn") & 0xFFFFFFFFFFFFull, false}; },
                   wifi_number};
const reader kLte{[](const attrs& r) {
                      const unsigned sn = static_cast<unsigned>(number(r, "snlen"));
                      const uint64_t mask = sn && sn < 32 ? (1ull << sn) - 1 : 0xFFFFFFFFull;
                      return layout{sn, 32 - sn, number(r, "hfni"), number(r, "seqnum") & mask, false};
                  },
                  lte_number};
const reader kDtls{[](const attrs& r) {
                       return layout{64, 0, 0, number(r, "epoch") << 48 | (number(r, "seqnum") & 0xFFFFFFFFFFFFull), false};
                   },
                   dtls_number};

// One starting point of a stream: the attributes that put its counter there.
struct start {
    std::string what;
    std::vector<std::pair<std::string, std::string>> security;
    // The whole number the first packet carries, where the start says it
    // (every step of one): it shows the reader reads the right bytes.
    std::optional<uint64_t> first = std::nullopt;
};

// A kind as this test drives it. TLS 1.0-1.2 and TLS 1.3 records carry no
// number on the wire: `modelled` counts their records of status 0 from the
// record's `seqnum` on (the number the first record takes), which must stay
// within 64 bits. A packet of status 0 without bytes made no record.
struct counted {
    protocol_t kind;
    const char* prot;      // the `prot` the streams are drawn under
    const char* drawn_as;  // the page section the other attributes come from
    std::vector<std::pair<std::string, std::string>> fixed;  // every stream: what keeps its bytes readable
    std::vector<start> starts;
    const reader* counter;  // null: modelled
    // Null: a receiving stream that injects no condition expects status 0 of
    // every packet. Else why its receiver may refuse one: the 32-bit kinds'
    // window takes their number wrapping at 2^32 for a rollover, extension or not.
    const char* receiver_refuses = nullptr;
};

constexpr uint64_t kLast32 = 0xFFFFFFFFull, kLast48 = 0xFFFFFFFFFFFFull, kLast64 = ~0ull, kLast40 = (1ull << 40) - 1;
const std::string kU32 = "4294967295", kU32m1 = "4294967294", kU48 = "281474976710655",
                  kU48m1 = "281474976710654", kU64 = "18446744073709551615", kU64m1 = "18446744073709551614",
                  kU40m1 = "1099511627774";

const char* const kWraps32 = "a 32-bit number wrapping at 2^32 is a rollover for its window";

// 802.11 PNs of 48 bits pass 2^32 and 2^40 as any other number.
std::vector<start> wifi_inner_boundaries() {
    return {{"2^32 inside the PN", {{"pn", kU32m1}}, kLast32},
            {"2^40 inside the PN", {{"pn", kU40m1}}, kLast40}};
}

std::vector<start> lte_starts(const std::vector<unsigned>& lengths) {
    std::vector<start> out;
    for (unsigned n : lengths) {
        const std::string sn = std::to_string(n), last = std::to_string((1ull << n) - 1),
                          before = std::to_string((1ull << n) - 2), hfn = std::to_string((1ull << (32 - n)) - 1);
        out.push_back({"snlen " + sn + ", last COUNT", {{"snlen", sn}, {"hfni", hfn}, {"seqnum", last}}});
        out.push_back(
            {"snlen " + sn + ", one before the last COUNT", {{"snlen", sn}, {"hfni", hfn}, {"seqnum", before}}, kLast32});
        out.push_back({"snlen " + sn + ", HFN boundary", {{"snlen", sn}, {"hfni", "5"}, {"seqnum", before}},
                       5ull << n | ((1ull << n) - 1)});
    }
    return out;
}

const std::vector<counted>& counting_kinds() {
    static const std::vector<counted> all = {
        {Quorvex::IPSEC, "IPSEC", "IPSEC", {{"tfclen", "0"}, {"randiv", "false"}},
         {{"no ESN, last number", {{"usext", "false"}, {"seqnumovrflw", "false"}, {"seqnum", kU32}}},
          {"no ESN, one before the last", {{"usext", "false"}, {"seqnumovrflw", "false"}, {"seqnum", kU32m1}}, kLast32},
          {"no ESN, roll-over allowed at the last", {{"usext", "false"}, {"seqnumovrflw", "true"}, {"seqnum", kU32}}},
          {"ESN, last number", {{"usext", "true"}, {"seqnumovrflw", "false"}, {"extseqnum", kU32}, {"seqnum", kU32}}},
          {"ESN, one before the last",
           {{"usext", "true"}, {"seqnumovrflw", "false"}, {"extseqnum", kU32}, {"seqnum", kU32m1}},
           kLast64},
          {"ESN, low half wraps", {{"usext", "true"}, {"extseqnum", "17"}, {"seqnum", kU32m1}}, 17ull << 32 | kLast32},
          {"ESN, roll-over allowed at the last",
           {{"usext", "true"}, {"seqnumovrflw", "true"}, {"extseqnum", kU32}, {"seqnum", kU32}}}},
         &kEsp, kWraps32},
        {Quorvex::MACSEC, "MACSEC", "MACSEC", {},
         {{"PN, last number", {{"mode", "AES_GCM_128:AES_GCM_256"}, {"usext", "false"}, {"pn", kU32}}},
          {"PN, one before the last", {{"mode", "AES_GCM_128:AES_GCM_256"}, {"usext", "false"}, {"pn", kU32m1}}, kLast32},
          {"XPN, last number", {{"mode", "AES_GCM_XPN_128:AES_GCM_XPN_256"}, {"xpn", kU32}, {"pn", kU32}}},
          {"XPN, one before the last", {{"mode", "AES_GCM_XPN_128:AES_GCM_XPN_256"}, {"xpn", kU32}, {"pn", kU32m1}}, kLast64},
          {"XPN, low half wraps", {{"mode", "AES_GCM_128"}, {"usext", "true"}, {"xpn", "9"}, {"pn", kU32m1}}, 9ull << 32 | kLast32}},
         &kMacsec, kWraps32},
        {Quorvex::SRTP, "SRTP", "SRTP", {},
         {{"last index", {{"roc", kU32}, {"seqnum", "65535"}}},
          {"one before the last index", {{"roc", kU32}, {"seqnum", "65534"}}, 0xFFFFFFFFFFFFull},
          {"ROC boundary", {{"roc", "3"}, {"seqnum", "65534"}}, 0x3FFFFull}},
         &kSrtp},
        {Quorvex::WIMAX, "WIMAX", "WIMAX", {},
         {{"last PN", {{"pn", kU32}}},
          {"one before the last PN", {{"pn", kU32m1}}, kLast32 - 1},
          {"four before the last PN", {{"pn", "4294967291"}}, kLast32 - 4}},
         &kWimax, kWraps32},
        {Quorvex::WIFI, "WIFI", "WIFI", {},
         {{"last PN", {{"pn", kU48}}},
          {"one before the last PN", {{"pn", kU48m1}}, kLast48},
          {"four before the last PN", {{"pn", "281474976710651"}}, kLast48 - 3},
          {"low 48 bits the last PN", {{"pn", kU64}}},
          wifi_inner_boundaries()[0], wifi_inner_boundaries()[1]},
         &kWifi},
        {Quorvex::WIGIG, "WIGIG", "WIGIG", {},
         {{"last PN", {{"pn", kU48}}},
          {"one before the last PN", {{"pn", kU48m1}}, kLast48},
          {"four before the last PN", {{"pn", "281474976710651"}}, kLast48 - 3},
          wifi_inner_boundaries()[0], wifi_inner_boundaries()[1]},
         &kWifi},
        {Quorvex::LTE, "LTE", "LTE", {{"datctrl", "true"}}, lte_starts({5, 7, 12, 15, 16, 18}), &kLte},
        {Quorvex::RLC, "RLC", "RLC", {{"datctrl", "true"}}, lte_starts({7, 12}), &kLte},
        {Quorvex::TLS, "TLS", "TLS", {{"ver", "DTLS"}, {"randiv", "false"}},
         {{"DTLS, last number of the last epoch", {{"epoch", "65535"}, {"seqnum", kU48}}},
          {"DTLS, one before the last", {{"epoch", "65535"}, {"seqnum", kU48m1}}, kLast64 - 1},
          {"DTLS, epoch boundary", {{"epoch", "7"}, {"seqnum", kU48}}},
          {"DTLS, a seqnum above 48 bits", {{"seqnum", kU64}}},
          // 2^32 and 2^40 inside the 48-bit sequence number are ordinary steps.
          {"DTLS, 2^32 inside the sequence number", {{"epoch", "7"}, {"seqnum", kU32m1}}, 7ull << 48 | (kLast32 - 1)},
          {"DTLS, 2^40 inside the sequence number", {{"epoch", "7"}, {"seqnum", kU40m1}}, 7ull << 48 | (kLast40 - 1)}},
         &kDtls},
        {Quorvex::TLS, "TLS", "TLS", {{"ver", "SSL30:TLS10:TLS11:TLS12"}},
         {{"TLS, last number (modelled)", {{"seqnum", kU64}}},
          {"TLS, one before the last (modelled)", {{"seqnum", kU64m1}}}},
         nullptr},
        {Quorvex::TLS13, "TLS13", "TLS13", {},
         {{"last number (modelled)", {{"seqnum", kU64}}},
          {"one before the last (modelled)", {{"seqnum", kU64m1}}},
          {"four before the last (modelled)", {{"seqnum", "18446744073709551611"}}}},
         nullptr},
    };
    return all;
}

// Kinds of the table whose packets carry no number under a key of their own,
// and why: a new kind of the table must be named in one list or the other.
const std::map<protocol_t, const char*>& uncounted_kinds() {
    static const std::map<protocol_t, const char*> all = {
        {Quorvex::UDPP, "no key"}, {Quorvex::TCPP, "no key"}, {Quorvex::ICMPP, "no key"}, {Quorvex::IP, "no key"},
        {Quorvex::INTEGRITY, "one message per record: COUNT is an attribute, not a packet number"},
        {Quorvex::CONFIDENT, "one message per record: COUNT is an attribute, not a packet number"},
        {Quorvex::BLOB, "no packet number"},
        {Quorvex::RSA, "public key"}, {Quorvex::DSA, "public key"}, {Quorvex::ECDSAFP, "public key"},
        {Quorvex::ECDSAF2M, "public key"}, {Quorvex::ECDSAED, "public key"},
        {Quorvex::XMSS, "signature leaf index, not a packet counter; its key pairs take seconds"},
        {Quorvex::LMS, "signature leaf index, not a packet counter; its key pairs take seconds"},
    };
    return all;
}

// One generated stream: its record as written and, per packet, the bytes on
// the wire (a sending stream's expected output, a receiving stream's input)
// and the status.
struct stream_seen {
    attrs record;
    std::vector<std::pair<bytes, uint32_t>> packets;
    uint32_t errcode = 0;
    bool sending = false;
};

std::vector<stream_seen> generated(const qvsweep::input& in) {
    // One name per process: ctest runs the kinds side by side in one directory.
    qvtest::temp_path path("counter_property_" + std::to_string(::getpid()) + ".quorx");
    stream_seen first;
    std::string file;
    qvtest::stderr_of([&] {
        auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", in.body()));
        Quorvex::genvec writer(doc, path.c_str(), in.seed);
        first.errcode = writer.get_errcode();
    });
    file = qvtest::slurp(path.c_str());
    std::vector<stream_seen> out;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(file.c_str()) != tinyxml2::XML_SUCCESS) return out;
    const tinyxml2::XMLElement* root = doc.FirstChildElement("quorvex");
    for (auto* s = root ? root->FirstChildElement("stream") : nullptr; s; s = s->NextSiblingElement("stream")) {
        stream_seen seen;
        seen.errcode = first.errcode;
        const tinyxml2::XMLElement* p = s->FirstChildElement("protocol");
        const std::string dir = p && p->Attribute("dir") ? p->Attribute("dir") : "";
        const bool sending = dir == "ENCAP" || dir == "UPLINK" || dir == "ENC";
        seen.sending = sending;
        if (const auto* sec = p ? p->FirstChildElement("security") : nullptr)
            for (const tinyxml2::XMLAttribute* a = sec->FirstAttribute(); a; a = a->Next()) seen.record[a->Name()] = a->Value();
        const tinyxml2::XMLElement* input = nullptr;
        for (const auto* e = s->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const std::string name = e->Name();
            if (name == "input") input = e;
            if (name != "expect") continue;
            const tinyxml2::XMLElement* carrier = sending ? e : input;
            const auto* data = carrier ? carrier->FirstChildElement("data") : nullptr;
            seen.packets.push_back({from_hex(data && data->GetText() ? data->GetText() : ""),
                                    static_cast<uint32_t>(e->UnsignedAttribute("status"))});
        }
        out.push_back(seen);
    }
    return out;
}

std::string hex64(uint64_t v) {
    std::ostringstream s;
    s << std::hex << std::uppercase << v;
    return s.str();
}

std::string hex32(uint32_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << v;
    return s.str();
}

// The streams here inject no condition that a receiver refuses (NORMAL, or
// NORMAL and SHIFT): a receiving stream, which ends before its sender runs
// out, expects status 0 of every packet, as a correct receiver takes each one.
// (A sending stream expects what its engine returns, drawn attributes its
// engine refuses included.) Empty when that holds.
std::string unasked_error(const counted& k, const stream_seen& s) {
    if (s.sending || k.receiver_refuses) return "";
    for (size_t i = 0; i < s.packets.size(); ++i)
        if (s.packets[i].second != 0)
            return "packet " + std::to_string(i) + " of a receiving stream that injects no condition expects status " +
                   hex32(s.packets[i].second);
    return "";
}

// The property on one stream; empty when it holds, else what breaks it.
std::string broken(const counted& k, const stream_seen& s, std::optional<uint64_t> first = std::nullopt) {
    // A number as (wraps the record allowed, the whole number).
    using position = std::pair<uint64_t, uint64_t>;
    std::vector<std::pair<size_t, position>> seen;  // packet index, its number
    if (const std::string why = unasked_error(k, s); !why.empty()) return why;
    if (!k.counter) {
        const uint64_t first = number(s.record, "seqnum");
        uint64_t sent = 0;
        for (size_t i = 0; i < s.packets.size(); ++i) {
            if (s.packets[i].second != 0 || s.packets[i].first.empty()) continue;
            if (sent > ~first) return "packet " + std::to_string(i) + " is a record of status 0 after the last sequence number";
            ++sent;
        }
        return "";
    }
    const layout l = k.counter->shape(s.record);
    const uint64_t low_top = l.low_bits >= 64 ? ~0ull : (1ull << l.low_bits) - 1;
    const uint64_t high_top = l.high_bits ? (1ull << l.high_bits) - 1 : 0;
    const uint64_t half = l.low_bits >= 64 ? 1ull << 63 : 1ull << (l.low_bits - 1);
    uint64_t wraps = 0, high = l.high & high_top, last = l.last_low & low_top;
    for (size_t i = 0; i < s.packets.size(); ++i) {
        if (s.packets[i].second != 0 || s.packets[i].first.empty()) continue;  // no record made (a heartbeat)
        const reading r = k.counter->read(s.packets[i].first, s.record);
        if (!r.low) return "packet " + std::to_string(i) + " of status 0: " + r.why;
        const uint64_t low = *r.low & low_top;
        // The low part wrapped where it went from its upper half to its lower one.
        if (low < last && last >= half && low < half) {
            if (high < high_top) {
                ++high;
            } else if (l.rollover) {
                high = 0;
                ++wraps;
            }
        }
        last = low;
        const position at{wraps, l.high_bits ? (high << l.low_bits | low) : low};
        for (const auto& [j, before] : seen) {
            if (at == before)
                return "packets " + std::to_string(j) + " and " + std::to_string(i) + " of status 0 both carry " +
                       hex64(at.second);
        }
        if (seen.empty() && first && at.second != *first)
            return "the first packet of status 0 carries " + hex64(at.second) + ", not " + hex64(*first) +
                   ": the reader does not read this layout";
        if (!seen.empty() && at < seen.front().second)
            return "packet " + std::to_string(i) + " of status 0 carries " + hex64(at.second) + ", below the first " +
                   hex64(seen.front().second.second);
        if (!seen.empty() && !(seen.back().second < at))
            return "packet " + std::to_string(i) + " of status 0 carries " + hex64(at.second) + ", not above packet " +
                   std::to_string(seen.back().first) + "'s " + hex64(seen.back().second.second);
        seen.push_back({i, at});
    }
    return "";
}

// The attributes of `drawn` with the names in `set` taken out, then `set`
// added, kept through shrinking.
void pin(std::vector<qvsweep::attribute>& drawn, const std::vector<std::pair<std::string, std::string>>& set) {
    for (const auto& [name, value] : set) {
        drawn.erase(std::remove_if(drawn.begin() + 1, drawn.end(),
                                   [&](const qvsweep::attribute& a) { return a.name == name; }),
                    drawn.end());
        drawn.push_back({name, value, false, true});
    }
}

const qvsweep::drawer& page_drawer() {
    static const qvsweep::drawer d(qvtest::generator_input_page());
    return d;
}

enum class side { sending, receiving, receiving_with_window };

// A stream of kind `k` started at `s`, the other attributes drawn from the
// page for the same kind (the draw numbered `n`).
qvsweep::input drawn_stream(const counted& k, const start& s, side d, uint64_t n) {
    const qvsweep::drawer& page = page_drawer();
    qvsweep::input in;
    for (uint64_t i = n * 1000;; ++i) {
        in = page.draw(0x67, i);
        if (in.kind == k.drawn_as) break;
    }
    in.number = "1";
    in.packets = "5";
    const bool link = k.kind == Quorvex::LTE || k.kind == Quorvex::RLC;
    const char* dir = d == side::sending ? (link ? "UPLINK" : "ENCAP") : (link ? "DOWNLINK" : "DECAP");
    in.protocol = {{"prot", k.prot, false, true}, {"dir", dir, false, true}};
    // Injected conditions other than NORMAL and SHIFT give their packets an
    // error status; WINDOW may send a number the window never saw, below the first.
    if (d == side::receiving_with_window && n % 2) in.protocol.push_back({"replay", "NORMAL:SHIFT", false, true});
    pin(in.security, k.fixed);
    pin(in.security, s.security);
    if (d == side::receiving_with_window) pin(in.security, {{"arlen", "64"}});
    if (d == side::receiving) pin(in.security, {{"arlen", "0"}});
    return in;
}

// What fails, over all streams the input stands for; empty when none.
// `most` learns the largest count of packets of status 0 in one stream.
std::string failure(const counted& k, const qvsweep::input& in, std::optional<uint64_t> first,
                    size_t* most = nullptr) {
    for (const stream_seen& s : generated(in)) {
        const std::string why = broken(k, s, first);
        if (!why.empty()) return why;
        if (most)
            *most = std::max<size_t>(*most, std::count_if(s.packets.begin(), s.packets.end(),
                                                           [](const auto& p) { return p.second == 0; }));
    }
    return "";
}

class CounterProperty : public ::testing::TestWithParam<protocol_t> {};

// Every kind of the table is counted here or named as carrying no packet
// number; every kind with an anti-replay window is counted.
TEST(CounterPropertyTable, EveryKindOfTheTableIsCountedOrNamedUncounted) {
    std::set<protocol_t> counted_kinds;
    for (const counted& k : counting_kinds()) counted_kinds.insert(k.kind);
    for (unsigned i = 0; i < Quorvex::qkinds::count; ++i) {
        const Quorvex::qkinds::row& r = Quorvex::qkinds::rows[i];
        const bool is_counted = counted_kinds.count(r.kind) > 0, named = uncounted_kinds().count(r.kind) > 0;
        EXPECT_TRUE(is_counted != named) << r.name << ": counted here " << is_counted << ", named uncounted " << named;
        EXPECT_TRUE(is_counted || !r.window) << r.name << " keeps a window, so its packets carry a number";
    }
}

TEST_P(CounterProperty, NoNumberTwiceNorBelowTheFirst) {
    std::string failures;
    size_t most = 0;  // packets of status 0 in one stream: at least two, or nothing was compared
    for (const counted& k : counting_kinds()) {
        if (k.kind != GetParam()) continue;
        for (const start& s : k.starts) {
            for (side d : {side::sending, side::receiving, side::receiving_with_window}) {
                for (uint64_t n = 0; n < 3; ++n) {
                    const qvsweep::input in = drawn_stream(k, s, d, n);
                    // A window's SHIFT moves the first number on.
                    const std::optional<uint64_t> first = d == side::receiving_with_window ? std::nullopt : s.first;
                    const std::string why = failure(k, in, first, &most);
                    if (why.empty()) continue;
                    const qvsweep::input small =
                        qvsweep::shrunk(in, [&](const qvsweep::input& c) { return !failure(k, c, first).empty(); }, 60);
                    failures += s.what + ": " + why + "\n  shrunk: " + small.body() + "\n";
                    break;
                }
            }
        }
    }
    EXPECT_GE(most, 2u) << "no stream gave two packets of status 0";
    EXPECT_TRUE(failures.empty()) << failures;
}

INSTANTIATE_TEST_SUITE_P(Kinds, CounterProperty,
                         ::testing::ValuesIn([] {
                             std::vector<protocol_t> kinds;
                             for (const counted& k : counting_kinds())
                                 if (std::find(kinds.begin(), kinds.end(), k.kind) == kinds.end())
                                     kinds.push_back(k.kind);
                             return kinds;
                         }()),
                         [](const ::testing::TestParamInfo<protocol_t>& p) {
                             return Quorvex::qkinds::name(p.param);
                         });

}  // namespace
