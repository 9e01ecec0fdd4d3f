// Drawing cases of the plain transport and network-layer kinds: UDP, TCP,
// ICMP and IP. Each default is drawn whether or not an attribute replaces it,
// so adding or removing an attribute never shifts the draws that follow.
#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "genvec.h"
#include "genvec_lists.h"
#include "genvec_takes.h"
#include "qicmpsa.h"
#include "qipsa.h"
#include "qtcp.h"
#include "qtcpsa.h"
#include "qudpsa.h"

namespace Quorvex {

namespace {

using genvec_lists::one_of;

// Next headers that an IP record may not carry: extension headers and IPsec.
bool refused_next_header(iana_t nh) {
    return nh == HOPOPT || nh == IPV6_ROUTE || nh == IPV6_FRAG || nh == ESP || nh == AH || nh == IPV6_OPTS;
}

// The byte count of a version's addresses, as the drawing gives them.
uint32_t address_length(iana_t version) { return version == IPV4 || version == ICMP ? 4 : 16; }

// The attribute that names the version ("ver=IPV4"), or "" when the seed drew
// it: absent, a list, or a name the table does not hold. Of ICMP's `ver` and
// `version`, the one read last.
std::string version_named(const tinyxml2::XMLElement* sec) {
    std::string named;
    for (const tinyxml2::XMLAttribute* a = sec->FirstAttribute(); a; a = a->Next()) {
        const std::string name = a->Name(), value = genvec_takes::upper_text(a->Value());
        iana_t v = IPV4;
        if ((name == "ver" || name == "version") && value.find(':') == std::string::npos &&
            EnumString<iana_t>::To(v, value))
            named = name + "=" + value;
    }
    return named;
}

// A test on a version as one on its name.
std::function<bool(const std::string&)> by_name(const std::function<bool(iana_t)>& test) {
    return [test](const std::string& name) {
        iana_t v = IPV4;
        return EnumString<iana_t>::To(v, name) && test(v);
    };
}

}  // namespace

void genvec::steer_version(const tinyxml2::XMLElement* sec, const std::string& list, iana_t& version,
                           const std::vector<std::function<bool(iana_t)>>& wishes) {
    if (!version_named(sec).empty()) return;
    // Two addresses of different lengths steer nothing: they are refused.
    const uint32_t src = given_count(sec, "src"), dst = given_count(sec, "dst");
    const uint32_t n = src == 0 ? dst : dst == 0 || dst == src ? src : 0;
    // Whether v has the addresses' length and takes the first `k` wishes.
    auto takes_first = [&](size_t k) {
        return [n, k, &wishes](iana_t v) {
            if (n != 0 && address_length(v) != n) return false;
            for (size_t i = 0; i < k; ++i)
                if (wishes[i] && !wishes[i](v)) return false;
            return true;
        };
    };
    if (takes_first(wishes.size())(version)) return;
    // Every wish first, then fewer of them, the address always.
    std::vector<genvec_takes::name_test> ranks;
    for (size_t k = wishes.size() + 1; k-- > 0;)
        ranks.push_back(k != 0 || n != 0 ? by_name(takes_first(k)) : nullptr);
    const std::string again = genvec_takes::draw_ranked(list, ranks, drawer());
    if (!again.empty()) EnumString<iana_t>::To(version, again);
}

void genvec::check_addresses(const tinyxml2::XMLElement* sec, const char* kind, const char* versions,
                             iana_t version) const {
    // Another kind's version (ver="ICMP" for IP) would make packets that all
    // fail; refused whichever item a list would draw. A generated file
    // carries the packets it made, each with the error status it got.
    const std::function<bool(iana_t)> runs = [versions](iana_t v) {
        return genvec_lists::in_list(versions, EnumString<iana_t>::From(v));
    };
    const std::string what =
        std::string("version ") + kind + " runs (" + genvec_lists::names_text(versions) + ")";
    for (const char* attribute : {"ver", "version"}) {
        iana_t v = IPV4;
        if (mode == 2 && sec->Attribute(attribute) &&
            EnumString<iana_t>::To(v, genvec_takes::upper_text(sec->Attribute(attribute))) && !runs(v))
            say_read_as_written(sec, attribute,
                                "is no " + what + ": its packets carry the error status the engine gives it");
        else if (mode != 2)
            genvec_takes::refuse_not_run<iana_t>(sec, kind, attribute, runs, what);
    }
    const uint32_t src = given_count(sec, "src"), dst = given_count(sec, "dst");
    std::string lengths;
    bool listed = false;
    std::vector<uint32_t> counts;
    for (const std::string& name : qrand::tokenizer(versions, ":")) {
        iana_t v = IPV4;
        EnumString<iana_t>::To(v, name);
        lengths += (lengths.empty() ? "" : ":") + std::to_string(address_length(v)) + " bytes (" + name + ")";
        listed |= v == version;
        counts.push_back(address_length(v));
    }
    for (const auto& [name, n] : {std::make_pair("src", src), std::make_pair("dst", dst)})
        if (n != 0 && std::find(counts.begin(), counts.end(), n) == counts.end())
            throw std::runtime_error("for " + std::string(kind) + " the attribute " + name + " of " +
                                     std::to_string(n) + " bytes is refused: an address has " +
                                     genvec_lists::names_text(lengths));
    if (src != 0 && dst != 0 && src != dst)
        throw std::runtime_error("for " + std::string(kind) + " the attributes src of " +
                                 std::to_string(src) + " bytes and dst of " + std::to_string(dst) +
                                 " bytes are refused together: a packet's two addresses are of one version");
    // A version outside the kind's own makes no packet, whatever its addresses.
    const uint32_t n = src != 0 ? src : dst;
    if (n == 0 || !listed || address_length(version) == n) return;
    const std::string named = version_named(sec);
    throw std::runtime_error(
        "for " + std::string(kind) + " the attribute " + (src != 0 ? "src" : "dst") + " of " +
        std::to_string(n) + " bytes is refused: " +
        (named.empty() ? genvec_takes::named(EnumString<iana_t>::From(version), true) : named) +
        " takes addresses of " + std::to_string(address_length(version)) + " bytes");
}

void genvec::draw_addressing(const tinyxml2::XMLElement* sec, uint32_t addrlen, uint8_t& dsecn, uint8_t& ttl,
                             qarray<uint8_t>& src, qarray<uint8_t>& dst) {
    dsecn = rand->get_u8();
    query(sec, "dsecn", dsecn);
    ttl = static_cast<uint8_t>(rand->get_uint("200..255"));
    query(sec, "ttl", ttl);
    src = rand->getbyte(addrlen);
    query_array(sec, "src", src);
    dst = rand->getbyte(addrlen);
    query_array(sec, "dst", dst);
}

void genvec::draw_identification(const tinyxml2::XMLElement* sec, const char* kind, bool v4, uint8_t& flags,
                                 uint16_t& id, uint32_t& label) {
    if (v4) {
        flags = rand->get_u8() & 7;  // the header's 3 bits
        query(sec, "flags", flags);
        id = rand->get_u16();
        query(sec, "id", id);
    } else {
        label = rand->get_u32() & 0xFFFFF;
        query(sec, "label", label);
    }
    if (mode == 2) return;
    auto say = [&](const char* name, const char* why, uint64_t carried, unsigned bits) {
        if (genvec_takes::differs(sec, name, carried, bits))
            say_not_used(kind, sec, name, why, std::string(name) + "=" + std::to_string(carried));
    };
    if (v4) {
        say("label", "an IPv4 header has no flow label", label, 32);
    } else {
        say("flags", "an IPv6 header has no flags", flags, 8);
        say("id", "an IPv6 header has no identification", id, 16);
    }
}

void genvec::draw_udp(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;
    each_attribute(sec, [](const char* name, const std::string& value) {
        if (std::strcmp(name, "name") == 0)
            check_record_name(1568, "UDP", "UDPSA", name, value);
        else if (!one_of(name, {"dir", "src", "dst", "mtu"}))
            unknown_attribute(1585, "UDP", name, value);
    });
    uint16_t src = rand->get_u16();
    query(sec, "src", src);
    uint16_t dst = rand->get_u16();
    query(sec, "dst", dst);
    const uint32_t mtu = 1500;

    register_stream(f, std::make_shared<qudpsa>(f.dir, src, dst, mtu), [&] {
        auto copy = std::make_shared<qudpsa>(ENCAP, src, dst, mtu);
        return copy;
    });
}

void genvec::draw_tcp(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;
    each_attribute(sec, [](const char* name, const std::string& value) {
        if (std::strcmp(name, "name") == 0)
            check_record_name(1682, "TCP", "TCPSA", name, value);
        else if (!one_of(name, {"dir", "src", "dst", "seqnum", "acknum", "doffset", "flags", "window",
                                "urgpointer", "label", "timeout", "mtu"}))
            unknown_attribute(1707, "TCP", name, value);
    });
    uint32_t mtu = rand->get_u32();
    query(sec, "mtu", mtu);
    uint16_t src = rand->get_u16();
    query(sec, "src", src);
    uint16_t dst = rand->get_u16();
    query(sec, "dst", dst);
    uint32_t seqnum = rand->get_u32();
    query(sec, "seqnum", seqnum);
    uint32_t acknum = seqnum + 1;
    query(sec, "acknum", acknum);
    // Data offset, flags, window and urgent pointer start at 0; the timeout is fixed.
    const uint32_t timeout = 0xFFFFF;

    auto make = [&](direction_t dir) {
        qtcpsa::params p;
        p.direction = dir;
        p.mtu = mtu;
        p.source = src;
        p.destination = dst;
        p.seqnum = seqnum;
        p.acknum = acknum;
        p.doffset = 0;
        p.flags = 0;
        p.window = 0;
        p.urgpointer = 0;
        p.timeout = timeout;
        return std::make_shared<qtcpsa>(std::move(p));
    };
    register_stream(f, make(f.dir), [&] { return make(ENCAP); });
}

void genvec::draw_icmp(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;
    iana_t version = f.ipver;
    uint8_t dsecn = 0, ttl = 255, flags = 0;
    uint16_t fragoff = 0, id = 65535;
    uint32_t label = 0xFFFFFFFF;

    // Message and code come from the lists of the frame's pick, or of the
    // version a given address fixes; a `ver` attribute read below does not
    // draw them again.
    steer_version(sec, "ICMP:ICMPV6", version);
    icmpmsg_t message = TIMEXCEED;
    icmpcode_t code = TTLEXPIRE;
    const bool v6 = version == ICMPV6;
    EnumString<icmpmsg_t>::To(message, rand->getstr(genvec_lists::icmp_messages(v6)));
    EnumString<icmpcode_t>::To(code, rand->getstr(genvec_lists::icmp_codes(v6)));

    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "name") == 0)
            check_record_name(2138, "ICMP", "ICMPSA", name, value);
        else if (std::strcmp(name, "msg") == 0)
            name_lookup(message, value);
        else if (std::strcmp(name, "code") == 0)
            name_lookup(code, value);
        else if (one_of(name, {"ver", "version"}))
            name_lookup(version, value);
        else if (!one_of(name, {"dir", "dsecn", "ttl", "flags", "fragoff", "id", "label", "src", "dst"}))
            unknown_attribute(2160, "IMCP", name, value);
    });
    check_addresses(sec, "ICMPP", "ICMP:ICMPV6", version);

    qarray<uint8_t> src, dst;
    draw_addressing(sec, version == ICMP ? 4 : 16, dsecn, ttl, src, dst);
    // The IPv4 header's offset sits beside the flags: a stored offset past its
    // 13 bits went into them.
    if (version == ICMP) carry_from(sec, "fragoff", "offset", "flags", "flags");
    draw_identification(sec, "ICMPP", version == ICMP, flags, id, label);
    query(sec, "fragoff", fragoff);
    carry_into(fragoff, flags);

    qicmpsa::params p;
    p.direction = f.dir;
    p.version = version;
    p.message = message;
    p.code = code;
    p.dsecn = dsecn;
    p.ttl = ttl;
    p.flags = flags;
    p.fragoff = fragoff;
    p.id = id;
    p.label = label;
    p.source = src;
    p.destination = dst;
    auto record = std::make_shared<qicmpsa>(std::move(p));
    register_stream(f, record, [&] {
        auto copy = std::make_shared<qicmpsa>(record);
        copy->set_field<direction_t>(DIRECTION, ENCAP);
        return copy;
    });
}

void genvec::draw_ip(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;
    iana_t version = f.ipver;
    uint8_t dsecn = 0, ttl = 255, flags = 0;
    uint16_t fragoff = 0, id = 65535;
    uint32_t label = 0xFFFFFFFF, mtu = 0;
    bool jumbogram = true;
    qarray<uint8_t> exthdr;

    // An index into the next-header names, in name order.
    const std::string nh_spec = genvec_lists::next_header_positions();
    auto draw_nh = [&] { return EnumString<iana_t>::GetIdx(rand->get_int(nh_spec.c_str())); };
    iana_t nh = draw_nh();

    std::string carried;  // the next headers a record carries, for a misspelled one's line
    for (const auto& entry : EnumString<iana_t>::GetMap())
        if (!refused_next_header(entry.second)) carried += (carried.empty() ? "" : ":") + entry.first;
    takes_names("nh", carried);
    bool nh_given = false;
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "name") == 0)
            check_record_name(1861, "IP", "IPSA", name, value);
        else if (std::strcmp(name, "nh") == 0)
            nh_given = name_lookup(nh, value);
        else if (std::strcmp(name, "ver") == 0)
            name_lookup(version, value);
        else if (!one_of(name, {"dir", "src", "dst", "exthdr", "dsecn", "ttl", "flags", "fragoff", "id",
                                "label", "jumbogram", "mtu"}))
            unknown_attribute(1886, "IP", name, value);
    });
    // Only IPv6 carries extension headers: given, they steer a drawn version
    // to it (an address of IPv4 outweighs them).
    std::vector<std::function<bool(iana_t)>> wishes;
    if (mode != 2 && genvec_takes::given_array(sec, "exthdr"))
        wishes.push_back([](iana_t v) { return v == IPV6; });
    steer_version(sec, "IPV4:IPV6", version, wishes);
    check_addresses(sec, "IP", "IPV4:IPV6", version);

    // A given next header is redrawn as well when the record cannot carry it.
    const iana_t given_nh = nh;
    while (refused_next_header(nh)) nh = draw_nh();
    const std::string nh_name =
        genvec_takes::named(EnumString<iana_t>::From(nh), !nh_given || nh != given_nh);
    if (mode != 2 && nh_given && nh != given_nh)
        say_not_used("IP", sec, "nh",
                     "an IP stream's payload is no extension header, ESP or AH; another next header is drawn",
                     "nh=" + nh_name);
    if (version == IPV6) {
        query_array(sec, "exthdr", exthdr);
        rand->getstr("NOEXT:NOEXT");  // kept for the draw sequence; the name is not used
        // The fixed header names the next header, never redrawn to an
        // extension header: a receiver reads the bytes after it as the payload.
        if (!exthdr.empty() && !is_sending(f.dir))
            throw std::runtime_error(
                "on line 1890 for IP a receiving stream with exthdr=" +
                std::string(sec->Attribute("exthdr")) + " is refused: its packets name nh=" + nh_name +
                " after the fixed header, so a receiver hands the extension headers back as "
                "payload");
    } else if (mode != 2 && genvec_takes::given_array(sec, "exthdr")) {
        say_not_used("IP", sec, "exthdr", "only an IPv6 header carries extension headers", "no exthdr");
    }
    qarray<uint8_t> src, dst;
    draw_addressing(sec, version == IPV4 ? 4 : 16, dsecn, ttl, src, dst);
    jumbogram = rand->getbool();
    query(sec, "jumbogram", jumbogram);
    query(sec, "mtu", mtu);
    draw_identification(sec, "IP", version == IPV4, flags, id, label);
    query(sec, "fragoff", fragoff);

    auto make = [&](direction_t dir) {
        qipsa::params p;
        p.direction = dir;
        p.version = version;
        p.nh = nh;
        p.source = src;
        p.destination = dst;
        p.exthdr = exthdr;
        p.dsecn = dsecn;
        p.ttlhop = ttl;
        p.flags = flags;
        p.fragoffset = fragoff;
        p.id = id;
        p.label = label;
        p.nodejumbo = jumbogram;
        p.mtu = mtu;
        return std::make_shared<qipsa>(std::move(p));
    };
    register_stream(f, make(f.dir), [&] {
        auto copy = make(ENCAP);
        return copy;
    });
}

}  // namespace Quorvex
