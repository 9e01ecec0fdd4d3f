// ICMP over IPv4 and ICMPv6 over IPv6: header templates, checksums and the
// type and code tables.
#include "qicmp.h"

#include <utility>

namespace Quorvex {

namespace {

// The type, the code and the two checksum octets. Every template ends with them, and decapsulation
// strips them from the delivered payload.
constexpr uint32_t icmp_octets = 4;  // type, code, checksum
// The IPv4 protocol number and the IPv6 next-header value for ICMP and ICMPv6.
constexpr uint8_t ipv4_proto_icmp = 1;
constexpr uint8_t ipv6_next_icmpv6 = 58;

using bytes = qarray<uint8_t>;

// Message kind -> ICMP type, by icmpmsg_t value; -1 for the kinds without one.
constexpr int msg_type[32] = {0,  -1, -1, 3,  4, 5, 6, -1, 8,   9,   10,  11,  12,  13,  14,  15,
                              16, 17, 18, 30, 1, 2, 3, 4,  100, 101, 127, 128, 129, 200, 201, 255};

// Code value -> ICMP code, by icmpcode_t value.
constexpr uint8_t code_octet[39] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1,  2,
                                    3, 0, 1, 0, 1, 2, 0, 1, 2, 3, 4, 5,  6,  0,  1,  0,  1,  2, 255};

// Big-endian octets of the low `width` bytes of value.
bytes octets(uint64_t value, uint32_t width) {
    // Only the low width octets are kept. For example, octets(0x12345, 2) gives {0x23, 0x45}.
    bytes a(width);
    for (uint32_t i = 0; i < width; ++i) a[width - 1 - i] = uint8_t(value >> (8 * i));
    return a;
}

// The inverse of octets. The caller must keep at + width within the array; get_field checks this
// before calling.
uint64_t read_be(const bytes& a, uint32_t at, uint32_t width) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v = v << 8 | a[at + i];
    return v;
}

// The ICMPv6 checksum input: source, destination, upper-layer length (4 octets),
// three zero octets, next header, then the ICMPv6 message.
bytes pseudo_header(const bytes& src, const bytes& dst, uint8_t next, const bytes& message) {
    // The input is 16 + 16 + 4 + 3 + 1 = 40 octets followed by the message. The length field
    // counts only the message, so an 8-octet message writes {0, 0, 0, 8}.
    bytes p(src);
    p.append(dst);
    p.append(octets(message.get_size(), 4));
    p.append(bytes(3));
    p.append(bytes(&next, 1));
    p.append(message);
    return p;
}

}  // namespace

// Without a record, the base takes ENCAP as the direction, and no template is built.
qicmp::qicmp(std::shared_ptr<qicmpsa>& r)
    : qprotocol(r ? r->get_field<direction_t>(DIRECTION) : ENCAP), record(r) {
    if (record)
        build_template();
    else
        update_status(make_status(ICMPP, ERR_PROGRAMMING, SITE_UNUSABLE));
}

qicmp::~qicmp() = default;

// The table is indexed by the enum value. An out-of-range value, or a kind marked -1, reports and
// yields type 0. Value 8 gives type 8, and value 20 gives type 1.
uint8_t qicmp::convmsg(icmpmsg_t message) {
    const int v = int(message);
    if (v < 0 || v > 31 || msg_type[v] < 0) {
        update_status(make_status(ICMPP, ERR_PROGRAMMING, SITE_CONVMSG));
        return 0;
    }
    return uint8_t(msg_type[v]);
}

// A value outside 0..38 reports and yields code 0. Value 38 gives 255.
uint8_t qicmp::convcode(icmpcode_t code) {
    const int v = int(code);
    if (v < 0 || v > 38) {
        update_status(make_status(ICMPP, ERR_PROGRAMMING, SITE_CONVCODE));
        return 0;
    }
    return code_octet[v];
}

// Both checks return before hdr or ip_len is touched, and ip_len is set last. So ip_len only
// becomes 20 or 40 once a full template exists, and encapsulation refuses to work without one.
void qicmp::build_template() {
    const iana_t version = record->get_field<iana_t>(VERSION);
    if (version != ICMP && version != ICMPV6) {
        update_status(make_status(ICMPP, ERR_PROGRAMMING, SITE_VERSION));
        return;
    }
    ipv6 = version == ICMPV6;
    const bytes src = record->get_field<bytes>(SOURCE);
    const bytes dst = record->get_field<bytes>(DESTINATION);
    // The addresses are fixed-size fields: any other length would move the ICMP
    // header away from where every reader looks for it.
    const uint32_t addr_len = ipv6 ? 16 : 4;
    if (src.get_size() != addr_len || dst.get_size() != addr_len) {
        update_status(make_status(ICMPP, ERR_PROGRAMMING, SITE_ADDRESS));
        return;
    }
    const uint8_t dsecn = record->get_field<uint8_t>(DSECN);
    const uint8_t ttl = record->get_field<uint8_t>(TTLHOP);
    bytes h;
    // The first octet 0x45 is version 4 with a five-word header, which is 20 octets: these 12 plus
    // the two 4-octet addresses. The total length and the header checksum stay zero in the
    // template.
    if (!ipv6) {
        const uint8_t flags = record->get_field<uint8_t>(FLAGS);
        const uint16_t fragoff = record->get_field<uint16_t>(FRAGOFFSET);
        const uint16_t id = record->get_field<uint16_t>(ID);
        // The offset's 13 bits beside the flags: none of its upper bits reach them.
        const uint8_t head[12] = {0x45,
                                  dsecn,
                                  0,
                                  0,
                                  uint8_t(id >> 8),
                                  uint8_t(id),
                                  uint8_t((flags << 5) | (fragoff >> 8 & 0x1F)),
                                  uint8_t(fragoff),
                                  ttl,
                                  ipv4_proto_icmp,
                                  0,
                                  0};
        h = bytes(head, 12);
    } else {
        const uint32_t label = record->get_field<uint32_t>(LABEL);
        // Version 6, the traffic class split across two nibbles, and a 20-bit flow label. For
        // example, dsecn 0xAB with label 0x12345 gives 0x6A, 0xB1, 0x23, 0x45. The payload length
        // stays zero, and the 8 octets plus the addresses make 40.
        const uint8_t head[8] = {uint8_t(0x60 | ((dsecn >> 4) & 0x0F)),
                                 uint8_t(((dsecn << 4) & 0xF0) | ((label >> 16) & 0x0F)),
                                 uint8_t(label >> 8),
                                 uint8_t(label),
                                 0,
                                 0,
                                 ipv6_next_icmpv6,
                                 ttl};
        h = bytes(head, 8);
    }
    h.append(src);
    h.append(dst);
    // The checksum octets are zero here. encap_packet fills them in for each message.
    const uint8_t icmp[icmp_octets] = {convmsg(record->get_field<icmpmsg_t>(MESSAGE)),
                                       convcode(record->get_field<icmpcode_t>(ICMPCODE)), 0, 0};
    h.append(bytes(icmp, icmp_octets));
    hdr = std::move(h);
    // The offset of the ICMP header, which locate and both packet methods count from.
    ip_len = ipv6 ? 40 : 20;
}

qarray<uint8_t> qicmp::get_hdr() { return hdr; }

// The header is replaced as it is, without any check. encap_packet refuses a replacement too short
// to hold the IP header and the ICMP octets.
void qicmp::set_hdr(qarray<uint8_t>& header) { hdr = header; }

void qicmp::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) { record->to_xml(printer, dir); }

// The records are exchanged: the caller gets this engine's record, and the engine keeps the
// caller's. The template is not rebuilt from the new record.
void qicmp::get_security(std::shared_ptr<qicmpsa>& r) { std::swap(record, r); }

// ICMP fields lie at their RFC 792 / RFC 4443 places counted from the ICMP
// header, which in these messages follows the IP header.
bool qicmp::locate(field_t field, place& where) const {
    // from_ip rows are counted from the start of the packet, and the others from the ICMP header.
    // A width of 0 means the field does not exist in that version: the timestamps and gateway only
    // in ICMP, the MTU only in ICMPv6.
    struct row {
        field_t field;
        bool from_ip;
        uint32_t offset, v4_width, v6_width;
    };
    static const row rows[] = {
        {MESSAGE, false, 0, 1, 1},       {TYPE, false, 0, 1, 1},         {ICMPCODE, false, 1, 1, 1},
        {CODE, false, 1, 1, 1},          {CHECKSUM, false, 2, 2, 2},     {POINTER, false, 4, 1, 4},
        {IDENTIFIER, false, 4, 2, 2},    {SEQNUM, false, 6, 2, 2},       {GATEWAY, false, 4, 4, 0},
        {ORIGTIMESTAMP, false, 8, 4, 0}, {RXTIMESTAMP, false, 12, 4, 0}, {TXTIMESTAMP, false, 16, 4, 0},
        {MTU, false, 4, 0, 4},           {SOURCE, true, 12, 4, 0},       {DESTINATION, true, 16, 4, 0},
    };
    // Without a template, no field has a place.
    if (ip_len == 0) return false;
    for (const row& r : rows) {
        if (r.field != field) continue;
        const uint32_t width = ipv6 ? r.v6_width : r.v4_width;
        if (width == 0) return false;
        where = {r.from_ip, r.from_ip ? r.offset : ip_len + r.offset, width};
        return true;
    }
    return false;
}

// Writes into the template, so every later encapsulation carries the value, cut to the field's
// width. Addresses are refused even where locate would place them.
void qicmp::set_field(field_t field, uint64_t value) {
    place where{};
    if (field == SOURCE || field == DESTINATION || !locate(field, where)) {
        update_status(make_status(ICMPP, ERR_PROGRAMMING, SITE_SET_FIELD));
        return;
    }
    hdr.update(where.offset, octets(value, where.width));
}

uint64_t qicmp::get_field(field_t field, qarray<uint8_t>& message) {
    // The version comes from the engine's state, not from the message.
    if (field == VERSION) return ipv6 ? 6 : 4;
    // The IPv6 addresses do not fit the 64-bit result.
    if (ipv6 && ip_len != 0 && (field == SOURCE || field == DESTINATION)) return 0;
    place where{};
    if (!locate(field, where)) {
        update_status(make_status(ICMPP, ERR_PROGRAMMING, SITE_GET_FIELD));
        return 0;
    }
    // The sum is taken in 64 bits so that a large offset cannot wrap past the size check.
    if (uint64_t(where.offset) + where.width > message.get_size()) {
        update_status(make_status(ICMPP, ERR_MALFORMED, SITE_GET_SHORT));
        return 0;
    }
    return read_be(message, where.offset, where.width);
}

// Only the ICMP checksum is filled in. The IP lengths and the IPv4 header checksum go out as the
// template holds them.
void qicmp::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    if (!output) output = std::make_shared<bytes>();
    // A failed construction, a missing record or a replaced template without
    // room for the ICMP octets: nothing sensible to build.
    if (ip_len == 0 || !record || hdr.get_size() < ip_len + icmp_octets) {
        update_status(make_status(ICMPP, ERR_PROGRAMMING, SITE_UNUSABLE));
        output->clear();
        return;
    }
    bytes message = hdr;
    if (input) message.append(*input);
    // The checksum covers the ICMP header and the payload. Over IPv6 it also covers the
    // pseudo-header built from the record's addresses.
    bytes icmp = message.extract(ip_len, message.get_size() - ip_len);
    bytes sum;
    if (!ipv6) {
        sum = checksum(ICMP, ENCAP, icmp, 0);
    } else {
        bytes pseudo = pseudo_header(record->get_field<bytes>(SOURCE), record->get_field<bytes>(DESTINATION),
                                     ipv6_next_icmpv6, icmp);
        sum = checksum(ICMP, ENCAP, pseudo, 40);
    }
    // The checksum's two octets sit at offset 2 of the ICMP header.
    message.update(ip_len + 2, sum);
    output->update(0, message);
}

void qicmp::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    if (!output) output = std::make_shared<bytes>();
    if (ip_len == 0) {
        update_status(make_status(ICMPP, ERR_PROGRAMMING, SITE_UNUSABLE));
        output->clear();
        return;
    }
    // The packet must start with a header of the length the template had. ip_len is not read back
    // from the packet.
    const bytes packet = input ? bytes(*input, BIG) : bytes();
    // Every reader below needs the IP header plus the four ICMP octets. A shorter packet is
    // reported and gives empty output.
    if (packet.get_size() < ip_len + icmp_octets) {
        update_status(make_status(ICMPP, ERR_MALFORMED, SITE_SHORT));
        output->clear();
        return;
    }
    bytes icmp = packet.extract(ip_len, packet.get_size() - ip_len);
    bytes sum;
    if (!ipv6) {
        sum = checksum(ICMP, DECAP, icmp, 0);
    } else {
        // Addresses and next header as received, so that a changed address fails.
        bytes pseudo = pseudo_header(packet.extract(8, 16), packet.extract(24, 16), packet[6], icmp);
        sum = checksum(ICMP, DECAP, pseudo, 40);
    }
    // An intact message, with its checksum included, gives a zero result here.
    if (sum[0] != 0 || sum[1] != 0) {
        update_status(make_status(ICMPP, ERR_CHECKSUM, SITE_CHECKSUM));
        output->clear();
        return;
    }
    // The IP header and the four ICMP octets are dropped. Any identifier, sequence or other octets
    // after them stay in the delivered payload.
    output->update(0, icmp.extract(icmp_octets, icmp.get_size() - icmp_octets));
}

}  // namespace Quorvex
