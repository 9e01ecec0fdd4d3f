// Drawing cases of the plain transport and network-layer kinds: UDP, TCP,
// ICMP and IP. Each default is drawn whether or not an attribute replaces it,
// so adding or removing an attribute never shifts the draws that follow.
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "genvec.h"
#include "genvec_lists.h"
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

}  // namespace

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

void genvec::draw_identification(const tinyxml2::XMLElement* sec, bool v4, uint8_t& flags, uint16_t& id,
                                 uint32_t& label) {
    if (v4) {
        flags = rand->get_u8() & 7;  // the header's 3 bits
        query(sec, "flags", flags);
        id = rand->get_u16();
        query(sec, "id", id);
    } else {
        label = rand->get_u32() & 0xFFFFF;
        query(sec, "label", label);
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

    // Message and code come from the lists of the frame's pick; a `ver`
    // attribute read below does not draw them again.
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

    qarray<uint8_t> src, dst;
    draw_addressing(sec, version == ICMP ? 4 : 16, dsecn, ttl, src, dst);
    draw_identification(sec, version == ICMP, flags, id, label);
    query(sec, "fragoff", fragoff);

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

    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "name") == 0)
            check_record_name(1861, "IP", "IPSA", name, value);
        else if (std::strcmp(name, "nh") == 0)
            name_lookup(nh, value);
        else if (std::strcmp(name, "ver") == 0)
            name_lookup(version, value);
        else if (!one_of(name, {"dir", "src", "dst", "exthdr", "dsecn", "ttl", "flags", "fragoff", "id",
                                "label", "jumbogram", "mtu"}))
            unknown_attribute(1886, "IP", name, value);
    });

    // A given next header is redrawn as well when the record cannot carry it.
    while (refused_next_header(nh)) nh = draw_nh();
    if (version == IPV6) {
        query_array(sec, "exthdr", exthdr);
        rand->getstr("NOEXT:NOEXT");  // kept for the draw sequence; the name is not used
        // The fixed header names the next header, never redrawn to an
        // extension header: a receiver reads the bytes after it as the payload.
        if (!exthdr.empty() && !is_sending(f.dir))
            throw std::runtime_error(
                "on line 1890 for IP a receiving stream with exthdr=" +
                std::string(sec->Attribute("exthdr")) +
                " is refused: its packets name nh=" + EnumString<iana_t>::From(nh) +
                " after the fixed header, so a receiver hands the extension headers back as "
                "payload");
    }
    qarray<uint8_t> src, dst;
    const uint32_t addrlen = version == IPV4 ? 4 : 16;
    draw_addressing(sec, addrlen, dsecn, ttl, src, dst);
    // A longer address runs over the bytes after its slot: a sender writes the
    // header (and its checksums) over them, a receiver reads a fixed header.
    if (!is_sending(f.dir))
        for (const auto& [attribute, address] : {std::make_pair("src", &src), std::make_pair("dst", &dst)})
            if (address->get_size() != addrlen)
                throw std::runtime_error("on line 1891 for IP a receiving stream with " +
                                         std::string(attribute) + "=" + sec->Attribute(attribute) +
                                         " is refused: an " + EnumString<iana_t>::From(version) +
                                         " header carries addresses of " + std::to_string(addrlen) +
                                         " bytes, not " + std::to_string(address->get_size()));
    jumbogram = rand->getbool();
    query(sec, "jumbogram", jumbogram);
    query(sec, "mtu", mtu);
    draw_identification(sec, version == IPV4, flags, id, label);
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
