// What follows protocol 1 in IP and IPsec streams. The property: inputs drawn
// from docs/generator-input.md's IP and IPSEC rows by the input sweep's drawer,
// their next header made ICMP (IP, IPsec tunnels) or an IP version (IP in IP,
// IPsec tunnels and transport mode, whose inner header draws its protocol per
// packet), both versions, both modes, payload lengths weighted to the largest
// an IPv4 or IPv6 header counts: in every packet of status 0, behind protocol
// 1 comes an ICMP message (an ICMP type, the Internet checksum over the
// message verifying), never a second IP header; a tunnel's inner ICMP is an
// echo request. On the wire of an IP stream the message follows the IP header
// and its extension headers as the other side of the packet carries it. A
// failing input is shrunk to the fewest attributes that still fail.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "generator_input_page.h"
#include "input_sweep.h"
#include "replay_judge.h"
#include "replay_run.h"
#include "text_files.h"

namespace {

using octets = std::vector<uint8_t>;

octets data_of(const tinyxml2::XMLElement* element) {
    const tinyxml2::XMLElement* data = element ? element->FirstChildElement("data") : nullptr;
    const std::string text = data && data->GetText() ? data->GetText() : "";
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    octets out;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// RFC 1071, over the whole message: 0 when the checksum it carries verifies.
uint16_t internet_sum(const octets& m, size_t from) {
    uint32_t sum = 0;
    for (size_t i = from; i < m.size(); i += 2) sum += uint32_t(m[i]) << 8 | (i + 1 < m.size() ? m[i + 1] : 0);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

// Where the upper layer begins behind an IPv4 header or an IPv6 header and its
// extension headers, and its protocol; protocol -1 when it is no IP header.
struct upper {
    size_t at = 0;
    int proto = -1;
};
upper upper_of(const octets& p) {
    if (p.size() >= 20 && p[0] >> 4 == 4) return {size_t(p[0] & 0x0F) * 4, p[9]};
    if (p.size() < 40 || p[0] >> 4 != 6) return {};
    int nh = p[6];
    size_t at = 40;
    while (nh == 0 || nh == 43 || nh == 44 || nh == 60) {
        if (at + 2 > p.size()) return {};
        const size_t len = nh == 44 ? 8 : (size_t(p[at + 1]) + 1) * 8;
        nh = p[at];
        at += len;
    }
    return {at, nh};
}

const std::set<int> kIcmpTypes = {0, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 30};

// What is wrong with an ICMP message, or "".
std::string message_fault(const octets& m, size_t at, bool echo) {
    if (m.size() < at + 4) return "no ICMP header: " + std::to_string(m.size() - std::min(at, m.size())) + " bytes";
    if (!kIcmpTypes.count(m[at]))
        return "type " + std::to_string(m[at]) + " is no ICMP message" +
               (m[at] >> 4 == 4 || m[at] >> 4 == 6 ? " (an IP header)" : "");
    if (internet_sum(m, at) != 0) return "the ICMP checksum does not verify";
    if (echo && (m[at] != 8 || m[at + 1] != 0))
        return "an inner ICMP of type " + std::to_string(m[at]) + " code " + std::to_string(m[at + 1]) +
               ", not an echo request";
    return "";
}

struct judgement {
    std::string fault;   // "" when every packet holds
    size_t messages = 0; // ICMP messages judged
    size_t inner = 0;    // of them echo requests behind an inner header
};

// One input generated through its file and judged packet by packet; an input
// the generator refuses has nothing to judge.
judgement judged(const qvsweep::input& in, uint64_t index) {
    judgement j;
    const std::string path = qvtest::private_path("icmp_" + std::to_string(index) + ".quorx");
    const qvtest::generation_result g = qvtest::written_to_file(in.body(), in.seed, path);
    std::remove(path.c_str());
    if (g.errcode || g.file.empty()) return j;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(g.file.c_str()) != tinyxml2::XML_SUCCESS) return {"the file does not parse", 0, 0};
    for (const tinyxml2::XMLElement* s = doc.RootElement()->FirstChildElement("stream"); s;
         s = s->NextSiblingElement("stream")) {
        const tinyxml2::XMLElement* p = s->FirstChildElement("protocol");
        const tinyxml2::XMLElement* sec = p ? p->FirstChildElement("security") : nullptr;
        if (!sec) continue;
        const std::string prot = p->Attribute("prot") ? p->Attribute("prot") : "";
        const std::string dir = p->Attribute("dir") ? p->Attribute("dir") : "";
        const std::string nh = sec->Attribute("nh") ? sec->Attribute("nh") : "";
        if (prot != "IP" && prot != "IPSEC") continue;
        const bool sending = dir == "ENCAP", bare = nh == "ICMP";
        if (!bare && nh != "IPV4" && nh != "IPV6") continue;
        size_t n = 0;
        for (const tinyxml2::XMLElement* e = s->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (std::string(e->Name()) != "expect") continue;
            const tinyxml2::XMLElement* given = e->PreviousSiblingElement("input");
            const std::string where = prot + " nh=" + nh + " " + dir + " packet " + std::to_string(n++) + ": ";
            if (e->UnsignedAttribute("status") != 0) continue;
            const octets a = data_of(given), b = data_of(e);
            const octets& payload = sending ? a : b;
            const octets& wire = sending ? b : a;
            if (bare) {
                const std::string f = message_fault(payload, 0, false);
                if (!f.empty()) return {where + f, j.messages, j.inner};
                ++j.messages;
                if (prot == "IP") {
                    const upper u = upper_of(wire);
                    if (u.proto != 1 || octets(wire.begin() + std::min(u.at, wire.size()), wire.end()) != payload)
                        return {where + "the wire does not carry the message behind protocol 1", j.messages,
                                j.inner};
                }
                continue;
            }
            const upper u = upper_of(payload);
            if (u.proto != 1) continue;
            const std::string f = message_fault(payload, u.at, true);
            if (!f.empty()) return {where + f, j.messages, j.inner};
            ++j.messages;
            ++j.inner;
        }
    }
    return j;
}

// The input with the next header, version, mode and length this property is
// about, from draws of its own so that the page's other values stay drawn.
qvsweep::input made_icmp(qvsweep::input in, uint64_t index) {
    qvsweep::draws edge(index * 0x9E3779B97F4A7C15ull + 1);
    const bool ip = in.kind == "IP";
    const bool inner = edge.chance(40);
    const bool transport = !ip && edge.chance(30);
    auto set = [&](const std::string& name, const std::string& value) {
        auto it = std::find_if(in.security.begin(), in.security.end(),
                               [&](const qvsweep::attribute& a) { return a.name == name; });
        if (it == in.security.end()) {
            in.security.push_back({name, value, false, true});
        } else {
            *it = {name, value, false, true};
        }
    };
    // Extension headers an IP stream is given are written as given between its
    // header and the payload, whatever the next header says: not this property's.
    if (ip)
        in.security.erase(std::remove_if(in.security.begin(), in.security.end(),
                                         [](const qvsweep::attribute& a) { return a.name == "exthdr"; }),
                          in.security.end());
    set("ver", edge.chance(50) ? "IPV4" : "IPV6");
    if (!ip) set("mode", transport ? "TRANSPORT" : "TUNNEL");
    if (!transport) set("nh", inner ? (edge.chance(50) ? "IPV4" : "IPV6") : "ICMP");
    // An inner header draws ICMP seldom: many packets. Lengths at the largest
    // an IPv4 or IPv6 header around the message counts, and one beyond.
    static const std::vector<std::string> largest = {"65511", "65512", "65531", "65532", "65535", "65491..65536"};
    if (inner || transport) {
        in.packets = "120";
        in.datalen = edge.chance(20) ? "65495" : "0..40";
        if (in.datalen == "65495") in.packets = "3";
    } else if (edge.chance(30)) {
        in.datalen = edge.pick(largest);
        in.packets = "2";
    }
    in.number = "1";
    return in;
}

}  // namespace

TEST(GenvecIcmpProperty, ProtocolOneCarriesAnIcmpMessageInEveryPacketOfDrawnInputs) {
    static const qvsweep::drawer d(qvtest::generator_input_page());
    size_t inputs = 0, messages = 0, inner = 0;
    for (uint64_t seed : {1u, 2u})
        for (uint64_t i = 0; inputs < seed * 100 && i < 8000; ++i) {
            qvsweep::input drawn = d.draw(seed, i);
            if (drawn.kind != "IP" && drawn.kind != "IPSEC") continue;
            const uint64_t index = seed * 10000 + i;
            const qvsweep::input in = made_icmp(drawn, index);
            ++inputs;
            const judgement j = judged(in, index);
            messages += j.messages;
            inner += j.inner;
            if (j.fault.empty()) continue;
            const qvsweep::input small = qvsweep::shrunk(
                in, [&](const qvsweep::input& c) { return !judged(c, index).fault.empty(); }, 60);
            ADD_FAILURE() << j.fault << "\ninput (seed " << in.seed << "): " << in.body()
                          << "\nshrunk: " << small.body() << "\n  " << judged(small, index).fault;
        }
    std::cout << inputs << " inputs, " << messages << " ICMP messages, " << inner << " inner echo requests\n";
    EXPECT_GE(inputs, 200u);
    EXPECT_GT(messages, 150u);
    EXPECT_GT(inner, 5u) << "inner headers that drew ICMP";
}
