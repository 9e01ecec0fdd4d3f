/*
 * Builds an IPv4 or IPv6 header template from a shared qipsa record and uses it to wrap and unwrap
 * packets, reporting each problem through update_status with an IP error and one of the site
 * numbers below. The constructors fill `hdr` once from the record. Encapsulation copies that
 * template, fills in lengths or a jumbo hop-by-hop header, sets the transport checksum under a
 * pseudo-header and the IPv4 header checksum, then writes header, the record's extension headers
 * and payload in that order. Decapsulation checks the header, walks IPv6 extension headers,
 * verifies the transport checksum and hands on the segment. The version always comes from the
 * record, read anew on every call, not from the packet.
 */
#include "qip.h"

#include "qiphdr.h"

namespace Quorvex {

namespace {

// Site numbers of the reports made by this engine.
enum : uint32_t {
    SITE_TEMPLATE = 201,
    SITE_GET_RECORD = 202,
    SITE_GET_PACKET = 203,
    SITE_GET_SHORT = 204,
    SITE_SET_TEMPLATE = 205,
    SITE_SET_LENGTH = 206,
    SITE_SET_SHORT = 207,
    SITE_FORMAT_EXTHDR = 208,
    SITE_ENCAP_DIRECTION = 209,
    SITE_ENCAP_TEMPLATE = 210,
    SITE_ENCAP_TOO_LONG = 211,
    SITE_ENCAP_TTL = 212,
    SITE_ENCAP_DUMMY = 213,
    SITE_DECAP_DIRECTION = 214,
    SITE_DECAP_TTL = 215,
    SITE_V4_SHORT = 216,
    SITE_V4_IHL = 217,
    SITE_V4_HEADER_SUM = 218,
    SITE_V4_TRANSPORT_SUM = 219,
    SITE_V6_SHORT = 220,
    // decap_v6 reports its five jumbogram checks as SITE_V6_JUMBO plus the check's index 0 to 4,
    // so 222 to 225 are taken as well.
    SITE_V6_JUMBO = 221,  // .. 225, one per check
    SITE_V6_DUMMY = 226,
    SITE_V6_EXT_LENGTH = 227,
    SITE_V6_TRANSPORT_SUM = 228,
    SITE_ENCAP_V4_TOO_LONG = 229,
    // The gap up to 260 lets SITE_ROUTE plus a routing error number of up to 29 stay clear of the
    // next site.
    SITE_ROUTE = 230,  // + the routing error number
    SITE_ENCAP_NO_JUMBO = 260,
};

// A header field as a run of bits, numbered from the most significant bit of
// byte 0; width 0 marks a field the version does not have.
struct bits {
    // A uint8_t offset reaches bit 255; every field in the tables below lies within the first 12
    // bytes (bit 95).
    uint8_t off;
    uint8_t width;
};
// One field's place in each version; the tables are searched by field.
struct header_field {
    field_t field;
    bits v4;
    bits v6;
};

// Fields read from a received header.
const header_field packet_fields[] = {
    {DSECN, {8, 8}, {4, 8}}, {TTLHOP, {64, 8}, {56, 8}},   {FLAGS, {49, 2}, {0, 0}},
    {ID, {32, 16}, {0, 0}},  {LABEL, {0, 0}, {12, 20}},    {FRAGOFFSET, {51, 13}, {0, 0}},
    {NH, {72, 8}, {48, 8}},  {CHECKSUM, {80, 16}, {0, 0}}, {LENGTH, {16, 16}, {32, 16}},
};
// Fields written into the template. FLAGS writes its two bits together with a
// cleared reserved bit 7, as a 3-bit run.
const header_field template_fields[] = {
    {VERSION, {0, 4}, {0, 4}},      {DSECN, {8, 8}, {4, 8}}, {TTLHOP, {64, 8}, {56, 8}},
    {FLAGS, {48, 3}, {0, 0}},       {ID, {32, 16}, {0, 0}},  {LABEL, {0, 0}, {12, 20}},
    {FRAGOFFSET, {51, 13}, {0, 0}}, {NH, {72, 8}, {48, 8}},  {CHECKSUM, {80, 16}, {0, 0}},
    {LENGTH, {16, 16}, {32, 16}},
};

// Linear search that returns the first entry for the field, or nullptr when the table lacks it;
// callers report a null result as ERR_PROGRAMMING.
template <size_t N>
const header_field* find_field(const header_field (&table)[N], field_t f) {
    for (const auto& e : table)
        if (e.field == f) return &e;
    return nullptr;
}

// Bytes needed to hold the run, rounded up: the IPv4 CHECKSUM run {80,16} needs (80+16+7)/8 = 12
// bytes.
bool fits(const qarray<uint8_t>& b, bits r) { return (r.off + r.width + 7u) / 8u <= b.get_size(); }

// Reads the run most significant bit first: FLAGS {49,2} takes the 0x40 and 0x20 bits of byte 6,
// giving (b[6] >> 5) & 3.
uint64_t read_bits(const qarray<uint8_t>& b, bits r) {
    uint64_t v = 0;
    for (uint32_t i = r.off; i < uint32_t(r.off) + r.width; ++i)
        v = v << 1 | ((b[i / 8] >> (7 - i % 8)) & 1u);
    return v;
}

// Writes the low `width` bits of value most significant first and leaves every other bit of the
// touched bytes unchanged; template FLAGS {48,3} with value 2 clears 0x80, sets 0x40 and clears
// 0x20 in byte 6.
void write_bits(qarray<uint8_t>& b, bits r, uint64_t value) {
    for (uint32_t k = 0; k < r.width; ++k) {
        const uint32_t i = r.off + k;
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (i % 8));
        if ((value >> (r.width - 1 - k)) & 1u)
            b[i / 8] |= mask;
        else
            b[i / 8] &= static_cast<uint8_t>(~mask);
    }
}

// Big-endian store of the low 16 bits of v; bytes at and at+1 must already exist.
void put16(qarray<uint8_t>& b, uint32_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// An empty array counts as all zero; a DECAP checksum result of all zero bytes is what passes
// verification below.
bool all_zero(const qarray<uint8_t>& b) {
    for (uint8_t x : b)
        if (x) return false;
    return true;
}

// The base class is built before `record`, so the direction has to come from here; a null record
// is replaced by a default one, and because r is the caller's pointer the caller sees it too.
direction_t record_direction(std::shared_ptr<qipsa>& r) {
    if (!r) r = std::make_shared<qipsa>();
    return r->get_field<direction_t>(DIRECTION);
}

}  // namespace

// Template errors are saved in built_status and re-reported on each encap_packet. The set_field
// calls rewrite each field inside its own bit run, masked to its width; for IPv4 the FLAGS write
// covers bits 48-50 and so clears anything a fragment offset above 13 bits spilled into them in
// build_template. Status is taken again so set_field errors are included.
qip::qip(std::shared_ptr<qipsa>& r) : qprotocol(record_direction(r)), record(r) {
    build_template();
    built_status = get_status();
    // An empty template means the record's version is neither IPv4 nor IPv6; set_field would only
    // report errors.
    if (hdr.empty()) return;
    set_field(DSECN, record->get_field<uint8_t>(DSECN));
    set_field(TTLHOP, record->get_field<uint8_t>(TTLHOP));
    if (is_v4()) {
        set_field(ID, record->get_field<uint16_t>(ID));
        set_field(FRAGOFFSET, record->get_field<uint16_t>(FRAGOFFSET));
        set_field(FLAGS, record->get_field<uint8_t>(FLAGS));
    } else {
        set_field(LABEL, record->get_field<uint32_t>(LABEL));
    }
    built_status = get_status();
}

// Unlike the other constructor, record fields are not written again through set_field here.
qip::qip(std::shared_ptr<qipsa>& r, std::string& file) : qprotocol(record_direction(r), file), record(r) {
    build_template();
    built_status = get_status();
}

qip::~qip() = default;

// Both read the record's VERSION each time; when neither holds, the template and most field calls
// report ERR_PROGRAMMING.
bool qip::is_v4() const { return record->get_field<iana_t>(VERSION) == IPV4; }
bool qip::is_v6() const { return record->get_field<iana_t>(VERSION) == IPV6; }

// Length and checksum bytes are left for encap_into to fill per packet. IPv6 splits the traffic
// class across bytes 0-1 and the 20-bit label across bytes 1-3: DSECN 0xB8 and label 0x12345 give
// bytes 0x6B, 0x81, 0x23, 0x45.
void qip::build_template() {
    const uint8_t dsecn = record->get_field<uint8_t>(DSECN);
    const uint8_t ttl = record->get_field<uint8_t>(TTLHOP);
    const uint8_t nh = static_cast<uint8_t>(record->get_field<iana_t>(NH));
    const qarray<uint8_t> src = record->get_field<qarray<uint8_t>>(SOURCE);
    const qarray<uint8_t> dst = record->get_field<qarray<uint8_t>>(DESTINATION);
    hdr = qarray<uint8_t>();
    if (is_v4()) {
        const uint16_t frag = record->get_field<uint16_t>(FRAGOFFSET);
        hdr.resize(iphdr::ipv4_header);
        // Version 4 in the high nibble and a 5-word header (20 bytes, no options), the same
        // nibbles decap_v4 reads back.
        hdr[0] = 0x45;
        hdr[1] = dsecn;
        put16(hdr, 4, record->get_field<uint16_t>(ID));
        // Flags go into the top three bits of byte 6, the fragment offset's high five bits below
        // them: flags 2 and offset 0 give 0x40.
        hdr[6] = static_cast<uint8_t>((frag >> 8) | (record->get_field<uint8_t>(FLAGS) << 5));
        hdr[7] = static_cast<uint8_t>(frag);
        hdr[8] = ttl;
        hdr[9] = nh;
        hdr.update(12, src);
        hdr.update(16, dst);
    } else if (is_v6()) {
        const uint32_t label = record->get_field<uint32_t>(LABEL);
        hdr.resize(iphdr::ipv6_header);
        hdr[0] = static_cast<uint8_t>(0x60 | (dsecn >> 4));
        hdr[1] = static_cast<uint8_t>((dsecn << 4) | ((label >> 16) & 0x0F));
        put16(hdr, 2, label & 0xFFFF);
        hdr[6] = nh;
        hdr[7] = ttl;
        hdr.update(8, src);
        hdr.update(24, dst);
    } else {
        // hdr stays empty here, which the first constructor tests before writing any fields.
        update_status(make_status(IP, ERR_PROGRAMMING, SITE_TEMPLATE));
    }
}

qarray<uint8_t> qip::get_hdr() { return hdr; }

// No size check here; encap_into refuses a template shorter than the version's fixed header.
void qip::set_hdr(qarray<uint8_t>& header) { hdr = header; }

// Answers from the record, not the template; a field the version lacks reports SITE_GET_RECORD and
// returns 0, which only the status tells apart from a real 0.
uint64_t qip::get_field(field_t field) {
    const bool v4 = is_v4(), v6 = is_v6();
    switch (field) {
        case VERSION:
            return static_cast<uint64_t>(record->get_field<iana_t>(VERSION));
        case DSECN:
        case TTLHOP:
            return record->get_field<uint8_t>(field);
        case FRAGOFFSET:
            return record->get_field<uint16_t>(FRAGOFFSET);
        case NH:
            return static_cast<uint64_t>(record->get_field<iana_t>(NH));
        case FLAGS:
            if (v4) return record->get_field<uint8_t>(FLAGS);
            break;
        case ID:
            if (v4) return record->get_field<uint16_t>(ID);
            break;
        case LABEL:
            if (v6) return record->get_field<uint32_t>(LABEL);
            break;
        default:
            break;
    }
    update_status(make_status(IP, ERR_PROGRAMMING, SITE_GET_RECORD));
    return 0;
}

// Reads from received bytes using the record's version, not the packet's version nibble. A width-0
// run (ID on IPv6, LABEL on IPv4) is a programming error; a packet too short for the run is
// ERR_MALFORMED and returns 0.
uint64_t qip::get_field(field_t field, qarray<uint8_t>& packet) {
    const bool v4 = is_v4(), v6 = is_v6();
    if (field == VERSION) return v4 ? 4 : v6 ? 6 : 0;
    const header_field* f = find_field(packet_fields, field);
    if (!v4 && !v6) {
        // With neither version the four fields common to both read as 0 without a report; any
        // other field is reported.
        if (f && (field == DSECN || field == TTLHOP || field == NH || field == LENGTH)) return 0;
        update_status(make_status(IP, ERR_PROGRAMMING, SITE_GET_PACKET));
        return 0;
    }
    const bits* r = f ? (v4 ? &f->v4 : &f->v6) : nullptr;
    if (!r || r->width == 0) {
        update_status(make_status(IP, ERR_PROGRAMMING, SITE_GET_PACKET));
        return 0;
    }
    if (!fits(packet, *r)) {
        update_status(make_status(IP, ERR_MALFORMED, SITE_GET_SHORT));
        return 0;
    }
    return read_bits(packet, *r);
}

// Writes into the template only, never into the record. With neither version the IPv4 layout is
// picked and only VERSION passes, yet it still needs a template long enough, which build_template
// does not make in that case.
void qip::set_field(field_t field, uint64_t value) {
    const bool v4 = is_v4(), v6 = is_v6();
    if (!v4 && !v6 && (field == DSECN || field == TTLHOP || field == NH)) return;
    const header_field* f = find_field(template_fields, field);
    const bits* r = f ? (v4 || !v6 ? &f->v4 : &f->v6) : nullptr;
    if (!r || r->width == 0 || (!v4 && !v6 && field != VERSION)) {
        update_status(make_status(IP, ERR_PROGRAMMING, SITE_SET_TEMPLATE));
        return;
    }
    // LENGTH is refused above 16 bits rather than truncated; every other field is silently masked
    // to its width below.
    if (field == LENGTH && value > 0xFFFF) {
        update_status(make_status(IP, ERR_PROGRAMMING, SITE_SET_LENGTH));
        return;
    }
    if (!fits(hdr, *r)) {
        update_status(make_status(IP, ERR_PROGRAMMING, SITE_SET_SHORT));
        return;
    }
    // Keeping two bits makes the 3-bit run's top bit, the reserved one, zero: value 7 becomes 3
    // and sets 0x40 and 0x20 of byte 6.
    if (field == FLAGS) value &= 3;
    // Widths here are at most 20, so the shift stays within 64 bits.
    write_bits(hdr, *r, value & ((uint64_t(1) << r->width) - 1));
}

void qip::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) { record->to_xml(printer, dir); }

// Extension headers live in the record; encap_into reads them again for every packet.
qarray<uint8_t> qip::get_exthdr() { return record->get_field<qarray<uint8_t>>(EXTHDR); }

void qip::set_exthdr(qarray<uint8_t>& exthdr) { record->set_field<qarray<uint8_t>>(EXTHDR, exthdr); }

// Exchanges records: the caller receives this engine's record and the engine keeps the one passed
// in.
void qip::get_security(std::shared_ptr<qipsa>& r) { std::swap(record, r); }

// Builds an IPv6 extension header whose 8-byte base starts with nh; any other version or type
// reports SITE_FORMAT_EXTHDR and returns the base unfilled.
qarray<uint8_t> qip::format_exthdr(iana_t type, iana_t nh, qarray<uint8_t>& data, uint16_t value,
                                   uint8_t flag) {
    qarray<uint8_t> out(8, BIG);
    if (!is_v6() || (type != JUMBOGRAM && type != IPV6_ROUTE && type != IPV6_FRAG && type != IPV6_OPTS)) {
        update_status(make_status(IP, ERR_PROGRAMMING, SITE_FORMAT_EXTHDR));
        return out;
    }
    out[0] = static_cast<uint8_t>(nh);
    // The first four data bytes (jumbo payload length, fragment identification).
    auto word = [&] {
        // Copies at most four bytes; data shorter than four leaves the rest of the base as it was
        // created.
        for (uint32_t i = 0; i < 4 && i < data.get_size(); ++i) out[4 + i] = data[i];
    };
    // Routing and option data follow the first 8 bytes; the length byte counts
    // 8-byte units after the first 8 (RFC 8200), so the data is completed with
    // zero bytes (Pad1 options, reserved bits) to a multiple of 8.
    auto body = [&] {
        // Data of 10 bytes grows to 16, out[1] becomes 2 and the header is 24 bytes long.
        qarray<uint8_t> d(data, BIG);
        d.resize(static_cast<uint32_t>((uint64_t(d.get_size()) + 7) / 8 * 8));
        out[1] = static_cast<uint8_t>(d.get_size() / 8);
        out.append(d);
    };
    switch (type) {
        case JUMBOGRAM:
            // The jumbo option: type 0xC2 and a 4-byte value, the same bytes decap_v6 looks for at
            // offsets 42 and 43.
            out[2] = 0xC2;
            out[3] = 4;
            word();
            break;
        case IPV6_ROUTE:
            out[2] = static_cast<uint8_t>(value);
            out[3] = flag;
            body();
            break;
        case IPV6_FRAG:
            // A 13-bit offset is split into its high 8 bits and its low 5 bits above the flag bit:
            // 0x105 with flag 1 gives bytes 0x08 and 0x29.
            out[2] = static_cast<uint8_t>(value >> 5);
            out[3] = static_cast<uint8_t>((value << 3) | (flag & 1));
            word();
            break;
        default:  // IPV6_OPTS
            body();
            break;
    }
    return out;
}

// ---- encapsulation ----

void qip::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    // Any sending direction sends (ENC and UPLINK as ENCAP); a receiving one does not.
    if (!is_sending(direction)) {
        update_status(make_status(IP, ERR_PROGRAMMING, SITE_ENCAP_DIRECTION));
        return;
    }
    // Re-reports the template status so each packet's status includes any construction error.
    update_status(built_status);
    // A null input is sent as an empty payload; a null output gets a new array.
    qarray<uint8_t> payload = input ? *input : qarray<uint8_t>();
    if (!output) output = std::make_shared<qarray<uint8_t>>();
    encap_into(payload, *output);
}

void qip::encap_into(qarray<uint8_t>& p, qarray<uint8_t>& output) {
    const bool v4 = is_v4(), v6 = is_v6();
    const qarray<uint8_t> ext = record->get_field<qarray<uint8_t>>(EXTHDR);
    const uint8_t nh = static_cast<uint8_t>(record->get_field<iana_t>(NH));
    qarray<uint8_t> h = hdr;
    // The addresses and length fields must be there to be filled in.
    if ((v4 && h.get_size() < iphdr::ipv4_header) || (v6 && h.get_size() < iphdr::ipv6_header)) {
        update_status(make_status(IP, ERR_PROGRAMMING, SITE_ENCAP_TEMPLATE));
        return;
    }
    // A length its field cannot hold is no packet: a receiver would read
    // another length (IPv4), or refuse a jumbogram its record does not allow.
    if (v4) {
        // Everything counts, extension bytes included: 20 + 8 + 65508 = 65536 does not fit and is
        // refused.
        const uint64_t total = uint64_t(h.get_size()) + ext.get_size() + p.get_size();
        if (total > 0xFFFF) {
            update_status(make_status(IP, ERR_PROGRAMMING, SITE_ENCAP_V4_TOO_LONG));
            return;
        }
        put16(h, 2, static_cast<uint32_t>(total));
    } else if (v6) {
        // The payload length is everything after the 40 fixed bytes, including template bytes past
        // 40; 70000 bytes of payload give m = 70000, which needs a jumbogram.
        const uint64_t m = uint64_t(p.get_size()) + ext.get_size() + h.get_size() - iphdr::ipv6_header;
        if (m <= 0xFFFF) {
            put16(h, 4, static_cast<uint32_t>(m));
        } else if (!record->get_field<bool>(NODEJUMBO)) {
            update_status(make_status(IP, ERR_JUMBOGRAM, SITE_ENCAP_NO_JUMBO));
            return;
        } else if (m + 8 > 0xFFFFFFFFu) {
            update_status(make_status(IP, ERR_PROGRAMMING, SITE_ENCAP_TOO_LONG));
            return;
        } else {
            // RFC 2675: the jumbo payload length counts the hop-by-hop header too.
            qarray<uint8_t> len = to_array(static_cast<uint32_t>(m + 8));
            // m = 70000 gives a jumbo length of 70008. The record's NH becomes the jumbo header's
            // next header, bytes 4-6 of the fixed header are zeroed, and the jumbo header goes
            // right after the template, in front of the record's extension headers.
            qarray<uint8_t> jumbo = format_exthdr(JUMBOGRAM, static_cast<iana_t>(nh), len, 0, 0);
            h[4] = h[5] = h[6] = 0;
            h.append(jumbo);
        }
    }

    // Transport checksum under the pseudo-header. For IPv6 the segment's
    // protocol is the one the record's extension headers lead to.
    uint8_t proto = 0;
    // The address pointers point into h, whose size does not change after this point; the IPv4
    // checksum update below happens after the pseudo-header buffer has been built.
    const uint8_t *src = nullptr, *dst = nullptr;
    uint32_t addr_len = 0;
    if (v4) {
        proto = nh;
        src = h.get_ptr() + 12;
        dst = h.get_ptr() + 16;
        addr_len = 4;
    } else if (v6) {
        const iphdr::chain c = iphdr::walk_chain(nh, ext);
        // An incomplete chain gives proto 0; final_dst, when set, replaces the destination address
        // in the pseudo-header.
        proto = c.complete ? c.upper : 0;
        src = h.get_ptr() + 8;
        dst = c.final_dst ? c.final_dst : h.get_ptr() + 24;
        addr_len = 16;
    }
    const uint32_t need = iphdr::transport_min(proto);
    // A payload shorter than the transport's minimum gets no checksum; every protocol other than
    // UDP is summed as TCP.
    if (need && p.get_size() >= need) {
        qarray<uint8_t> buf = iphdr::pseudo_buffer(proto, src, dst, addr_len, p, p.get_size());
        const iana_t type = proto == iphdr::proto_udp ? UDP : TCP;
        p.update(iphdr::transport_sum_at(proto), checksum(type, ENCAP, buf, buf.get_size() - p.get_size()));
    }
    // Done after the total length is written, so the header checksum covers it.
    if (v4) h.update(10, checksum(IPV4, ENCAP, h, 0));

    output.update(0, h);
    output.update(h.get_size(), ext);
    output.update(h.get_size() + ext.get_size(), p);

    // The packet is already in output when these are reported; a zero TTL is reported instead of,
    // not with, a dummy next header.
    if (record->get_field<uint8_t>(TTLHOP) == 0)
        update_status(make_status(IP, ERR_TTL_ZERO, SITE_ENCAP_TTL));
    else if (v6 && nh == IPV6_NONXT)
        update_status(make_status(IP, ERR_DUMMY, SITE_ENCAP_DUMMY));
}

void qip::encap_packet(bytes_ptr& packet) { encap_from_file(packet, record->get_field<uint32_t>(MTU)); }

// ---- decapsulation ----

void qip::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    // Only a receiving direction may decapsulate, the reverse of the check in encap_packet.
    if (is_sending(direction)) {
        update_status(make_status(IP, ERR_PROGRAMMING, SITE_DECAP_DIRECTION));
        return;
    }
    qarray<uint8_t> pkt = input ? *input : qarray<uint8_t>();
    if (!output) output = std::make_shared<qarray<uint8_t>>();
    const uint32_t size = pkt.get_size();
    // TTL or hop limit 0 is looked up by the packet's own version nibble (byte 8 for 4, byte 7 for
    // 6) and reported, yet the packet is still processed.
    if (size > 0) {
        const uint8_t ver = pkt[0] >> 4;
        if ((ver == 4 && size > 8 && pkt[8] == 0) || (ver == 6 && size > 7 && pkt[7] == 0))
            update_status(make_status(IP, ERR_TTL_ZERO, SITE_DECAP_TTL));
    }
    // Dispatch follows the record's version; with neither version the output is left as it was.
    if (is_v4())
        decap_v4(pkt, *output);
    else if (is_v6())
        decap_v6(pkt, *output);
}

void qip::decap_packet(bytes_ptr& packet) {
    bytes_ptr out = std::make_shared<qarray<uint8_t>>();
    decap_packet(packet, out);
    // An empty result is not passed on, which covers every failed check and the case where
    // decap_v6 already gave the segment to put_data.
    if (!out->empty()) put_data(out);
}

// Returns true when the protocol has no checksum to verify or the segment is shorter than its
// minimum; otherwise the segment passes only when the DECAP sum is all zero bytes.
bool qip::transport_verifies(uint8_t proto, const uint8_t* src, const uint8_t* dst, uint32_t addr_len,
                             const qarray<uint8_t>& segment, uint32_t site, uint64_t udp_length) {
    const uint32_t need = iphdr::transport_min(proto);
    if (!need || segment.get_size() < need) return true;
    qarray<uint8_t> buf = iphdr::pseudo_buffer(proto, src, dst, addr_len, segment, udp_length);
    const iana_t type = proto == iphdr::proto_udp ? UDP : TCP;
    if (all_zero(checksum(type, DECAP, buf, buf.get_size() - segment.get_size()))) return true;
    update_status(make_status(IP, ERR_CHECKSUM, site));
    return false;
}

// The checksum written here is computed over the segment alone, with offset 0 and no
// pseudo-header, before the segment is copied out.
void qip::deliver(uint8_t proto, qarray<uint8_t>& segment, qarray<uint8_t>& output) {
    const uint32_t need = iphdr::transport_min(proto);
    if (need && segment.get_size() >= need) {
        const iana_t type = proto == iphdr::proto_udp ? UDP : TCP;
        segment.update(iphdr::transport_sum_at(proto), checksum(type, ENCAP, segment, 0));
    }
    output.update(0, segment);
}

// The header length is the low nibble times four: 0x45 gives 20, 0x4F gives 60. Zero or a packet
// shorter than that is reported as ERR_CHECKSUM at SITE_V4_SHORT.
void qip::decap_v4(qarray<uint8_t>& pkt, qarray<uint8_t>& output) {
    const uint32_t ihl = pkt.empty() ? 0 : (pkt[0] & 0x0Fu) * 4;
    if (ihl == 0 || pkt.get_size() < ihl) {
        update_status(make_status(IP, ERR_CHECKSUM, SITE_V4_SHORT));
        return;
    }
    if (ihl < iphdr::ipv4_header) {
        update_status(make_status(IP, ERR_MALFORMED, SITE_V4_IHL));
        return;
    }
    // After the split, h holds the ihl header bytes and pkt is treated as the segment that follows
    // them.
    qarray<uint8_t> h = pkt.split(ihl);
    if (!all_zero(checksum(IPV4, DECAP, h, 0))) {
        update_status(make_status(IP, ERR_CHECKSUM, SITE_V4_HEADER_SUM));
        return;
    }
    const uint8_t proto = h[9];
    if (!transport_verifies(proto, h.get_ptr() + 12, h.get_ptr() + 16, 4, pkt, SITE_V4_TRANSPORT_SUM)) return;
    deliver(proto, pkt, output);
}

void qip::decap_v6(qarray<uint8_t>& pkt, qarray<uint8_t>& output) {
    const uint32_t size = pkt.get_size();
    if (size < iphdr::ipv6_header) {
        update_status(make_status(IP, ERR_MALFORMED, SITE_V6_SHORT));
        return;
    }
    const uint8_t nh = pkt[6];
    const uint32_t pl = static_cast<uint32_t>(pkt[4]) << 8 | pkt[5];
    // Byte 42 is the first option of a hop-by-hop header directly after the fixed header, byte 40
    // that header's next header, and -1 marks a byte the packet does not have. Only the first true
    // check is reported, as site 221 to 225, and processing goes on.
    if ((pkt[0] >> 4) == 6) {
        // O: first option of a hop-by-hop header right after the fixed header;
        // F: that header's next header (RFC 2675: no jumbo payload with a
        // fragment header). Bytes that are not there match nothing.
        const int o = size > 42 ? pkt[42] : -1;
        const int f = size > 40 ? pkt[40] : -1;
        const bool x = record->get_field<bool>(NODEJUMBO);
        const bool hbh = nh == HOPOPT, jumbo = o == 0xC2;
        const bool checks[] = {x && pl == 0 && hbh && !jumbo, x && pl != 0 && hbh && jumbo,
                               x && hbh && jumbo && f == IPV6_FRAG, !x && pl == 0 && hbh,
                               !x && pl != 0 && hbh && jumbo};
        for (uint32_t i = 0; i < 5; ++i)
            if (checks[i]) {
                update_status(make_status(IP, ERR_JUMBOGRAM, SITE_V6_JUMBO + i));
                break;
            }
    }

    // Walks from the fixed header. On `upper`, cur is the transport protocol and off is where its
    // segment starts; the other outcomes return the whole packet with a status.
    uint32_t off = iphdr::ipv6_header;
    uint8_t cur = nh;
    for (bool walking = true; walking;) {
        const iphdr::ext_step s = iphdr::ext_header(cur, pkt.get_ptr() + off, size - off);
        switch (s.kind) {
            case iphdr::ext_kind::upper:
                walking = false;
                break;
            case iphdr::ext_kind::header:
                off += s.len;
                cur = s.next;
                break;
            case iphdr::ext_kind::nonext:
                update_status(make_status(IP, ERR_DUMMY, SITE_V6_DUMMY));
                output.update(0, pkt);
                return;
            case iphdr::ext_kind::truncated:
                update_status(make_status(IP, ERR_EXT_LENGTH, SITE_V6_EXT_LENGTH));
                output.update(0, pkt);
                return;
            case iphdr::ext_kind::route:
                // Forwarding: the output is the whole packet, changed as far as
                // the routing step got.
                if (const uint32_t err = iphdr::route0_forward(pkt, off))
                    update_status(make_status(IP, err, SITE_ROUTE + err));
                output.update(0, pkt);
                return;
        }
    }
    qarray<uint8_t> segment = pkt.extract(off, size - off);
    // In a jumbogram the datagram's length is the jumbo payload length less
    // the extension headers in front of it.
    uint64_t jumbo_length = 0;
    // Only a jumbo option in a hop-by-hop header right after the fixed header counts. A jumbo
    // length of 70008 with 8 bytes of extension headers leaves 70000; a value smaller than the
    // extension headers leaves 0.
    if (nh == HOPOPT && size >= 48 && pkt[42] == 0xC2 && pkt[43] == 4) {
        const uint64_t j = uint64_t(pkt[44]) << 24 | uint64_t(pkt[45]) << 16 | uint64_t(pkt[46]) << 8 | pkt[47];
        if (j >= off - iphdr::ipv6_header) jumbo_length = j - (off - iphdr::ipv6_header);
    }
    if (!transport_verifies(cur, pkt.get_ptr() + 8, pkt.get_ptr() + 24, 16, segment, SITE_V6_TRANSPORT_SUM,
                            jumbo_length))
        return;
    // With a file the verified segment goes to put_data without deliver's checksum rewrite, and
    // output stays empty.
    if (hasfile()) {
        bytes_ptr payload = std::make_shared<qarray<uint8_t>>(segment);
        put_data(payload);
        return;
    }
    deliver(cur, segment, output);
}

}  // namespace Quorvex
