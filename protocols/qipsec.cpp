// IPsec ESP engine: construction, header templates, key checks and field access.
#include "qipsec.h"

#include <iostream>

#include "qiphdr.h"

namespace Quorvex {

namespace {

// The value each failed get_field returns; callers test it against UINT64_MAX.
constexpr uint64_t all_ones = UINT64_MAX;
// Largest outer header template: the IPv4 total length is a 16-bit field.
constexpr uint32_t max_hdrlen = 65535;

// Key and salt lengths each cipher accepts, and the IV length it carries.
struct key_rule {
    cipher_t cipher;
    std::initializer_list<uint32_t> keys;
    int32_t salt;  // -1: not tested
    uint32_t ivlen;
};
// Linear search over the table; it returns null for any cipher not listed, and init then refuses
// the record.
const key_rule* find_key_rule(cipher_t cipher) {
    static const key_rule rules[] = {
        {DES_CBC, {8}, -1, 8},
        {TDES_CBC, {24}, -1, 8},
        {AES_CBC, {16, 24, 32}, -1, 16},
        {CAMELLIA_CBC, {16, 24, 32}, -1, 16},
        {AES_CTR, {16, 24, 32}, 4, 8},
        {AES_GCM, {16, 24, 32}, 4, 8},
        {CAMELLIA_CTR, {16, 24, 32}, 4, 8},
        {CAMELLIA_GCM, {16, 24, 32}, 4, 8},
        {AES_CCM, {16, 24, 32}, 3, 8},
        {CAMELLIA_CCM, {16, 24, 32}, 3, 8},
        {CHACHA20_POLY1305, {32}, 4, 8},
    };
    for (const auto& r : rules)
        if (r.cipher == cipher) return &r;
    return nullptr;
}

// Big-endian read of bytes i and i+1; the caller ensures both exist.
uint16_t be16(const qarray<uint8_t>& a, uint32_t i) { return static_cast<uint16_t>(a[i] << 8 | a[i + 1]); }
void put16(qarray<uint8_t>& a, uint32_t i, uint64_t v) {
    a[i] = static_cast<uint8_t>(v >> 8);
    a[i + 1] = static_cast<uint8_t>(v);
}

}  // namespace

// 0 for a cipher without a rule.
uint32_t qipsec::iv_length(cipher_t cipher) {
    const key_rule* rule = find_key_rule(cipher);
    return rule ? rule->ivlen : 0;
}

bool qipsec::exthdr_walked(const qarray<uint8_t>& exthdr) {
    if (exthdr.empty()) return true;
    // Encapsulation moves the first byte into the header before it and
    // writes ESP there: the header's length alone decides where the walk goes.
    const iphdr::ext_step step = iphdr::ext_header(exthdr[0], exthdr.get_ptr(), exthdr.get_size());
    // Example: exthdr[0] = 60 (options) with exthdr[1] = 1 gives length 16, which is accepted only
    // when the array holds exactly 16 bytes.
    return step.kind == iphdr::ext_kind::header && step.len == exthdr.get_size();
}

// When sa is null, a new record is created and also written back to the caller's pointer, so the
// caller and the engine share the record.
qipsec::qipsec(std::shared_ptr<qrand>& r, std::shared_ptr<qipsecsa>& sa, std::string& rep)
    : qprotocol(sa ? sa->get_field<direction_t>(DIRECTION) : DECAP, r), replay(rep) {
    if (!sa) sa = std::make_shared<qipsecsa>();
    security = sa;
    if (!rand) rand = std::make_shared<qrand>();
    // HDRLEN is capped at 65535, because the IPv4 total length cannot count a longer template.
    header.resize(std::min(security->get_field<uint32_t>(HDRLEN), max_hdrlen));
    esphdr.resize(8);

    init(security->get_field<qarray<uint8_t>>(SOURCE), security->get_field<qarray<uint8_t>>(DESTINATION),
         security->get_field<iana_t>(NH));
    // The replay window is built from the record's sequence, extension and window fields, with or
    // without extended numbers as USEXT says.
    window = qwindow<uint32_t, uint32_t>::on_record(rand, IPSEC, *security, {SEQNUM, EXTSEQNUM, ARLEN, ARWIN},
                                                    security->get_field<bool>(USEXT));
}

qipsec::~qipsec() {
    // Ends the last audit block with a newline.
    if (auditlog) auditlog->write("\n");
}

// 0 means an unsupported version; init and encapsulation both refuse it.
uint32_t qipsec::version_header() const {
    switch (security->get_field<iana_t>(VERSION)) {
        case IPV4:
            return 20;
        case IPV6:
            return 40;
        default:
            return 0;
    }
}

// Order matters: header fields are written first, then the template checks, then the key checks.
// IVLEN changes only when every key check passes.
void qipsec::init(qarray<uint8_t> source, qarray<uint8_t> destination, iana_t /*nh*/) {
    status = 0;
    const iana_t version = security->get_field<iana_t>(VERSION);
    const uint32_t minimum = version_header();
    // Nothing has been written yet; the status is the only effect.
    if (minimum == 0) {
        fail(ERR_PROGRAMMING, SITE_VERSION);
        return;
    }
    // A template shorter than the version's header is enlarged to it, so that
    // every field has its bytes.
    if (header.get_size() < minimum) header.resize(minimum);
    if (version == IPV4) {
        header[0] = 0x45;
        // The fields go through set_field, so the template uses the same byte layout as later
        // changes.
        set_field(DSECN, security->get_field<uint8_t>(DSECN));
        set_field(ID, security->get_field<uint16_t>(ID));
        set_field(FLAGS, security->get_field<uint8_t>(FLAGS));
        set_field(FRAGOFFSET, security->get_field<uint16_t>(FRAGOFFSET));
        set_field(TTLHOP, security->get_field<uint8_t>(TTLHOP));
        // The protocol byte always announces ESP; NAT traversal rewrites it per packet.
        header[9] = ESP;
        header.update(12, source);
        header.update(16, destination);
    } else {
        header[0] = 0x60;
        set_field(DSECN, security->get_field<uint8_t>(DSECN));
        set_field(LABEL, security->get_field<uint32_t>(LABEL));
        set_field(TTLHOP, security->get_field<uint8_t>(TTLHOP));
        header[6] = ESP;
        header.update(8, source);
        header.update(24, destination);
    }
    // The receiver finds ESP behind HDRLEN bytes; the header the packet
    // starts with has the version's length.
    if (security->get_field<uint32_t>(HDRLEN) != minimum) unusable = fail(ERR_PROGRAMMING, SITE_HDRLEN);
    // A tunnel's addresses fill their places in the outer header exactly.
    const uint32_t address = version == IPV4 ? 4 : 16;
    if (!unusable && security->get_field<ipmode_t>(MODE) == TUNNEL &&
        (source.get_size() != address || destination.get_size() != address))
        unusable = fail(ERR_PROGRAMMING, SITE_ADDRESS);

    // ESP header template: SPI in bytes 0 to 3, sequence number in bytes 4 to 7.
    esphdr.update(0, to_array(security->get_field<uint32_t>(SPI)));
    esphdr.update(4, to_array(security->get_field<uint32_t>(SEQNUM)));

    if (security->get_field<bool>(AUDIT))
        auditlog = qauditlog::open(security->get_field<std::string>(AUDITLOG));

    const cipher_t cipher = security->get_field<cipher_t>(CIPHER);
    const key_rule* rule = find_key_rule(cipher);
    if (!rule) {
        fail(ERR_PROGRAMMING, SITE_CIPHER);
        return;
    }
    const uint32_t keylen = security->get_field<qarray<uint8_t>>(CIPHERKEY).get_size();
    const uint32_t saltlen = security->get_field<qarray<uint8_t>>(SALT).get_size();
    bool key_ok = false;
    // The key length must equal one of the lengths allowed for the cipher: a 20-byte AES_CBC key
    // fails.
    for (uint32_t k : rule->keys) key_ok |= k == keylen;
    if (!key_ok) {
        fail(ERR_CIPHER_KEY_SIZE, SITE_KEY);
        return;
    }
    // A salt of -1 skips the salt test, as for the CBC ciphers.
    if (rule->salt >= 0 && saltlen != static_cast<uint32_t>(rule->salt)) {
        fail(ERR_SALT_SIZE, SITE_SALT);
        return;
    }
    // The IV length is forced from the rule, e.g. 16 for AES_CBC, and overrides whatever the
    // record held.
    security->set_field<uint32_t>(IVLEN, rule->ivlen);
}

// Only bytes 4 to 7 of the ESP header change; the record keeps its number.
void qipsec::set_esphdr(uint32_t& seqnum) { esphdr.update(4, to_array(seqnum)); }

qarray<uint8_t> qipsec::get_hdr() {
    // The copy has its byte order set to BIG, and the template itself is not changed.
    qarray<uint8_t> copy(header);
    copy.set_endian(BIG);
    return copy;
}

// The new template may be shorter than a full header; set_field checks its size before each write.
void qipsec::set_hdr(qarray<uint8_t>& h) { header = h; }

// Values come from the record, not the header template. FLAGS, ID and FRAGOFFSET exist only for
// IPv4 and LABEL only for IPv6; any other case fails and returns all ones.
uint64_t qipsec::get_field(field_t field) {
    if (!has_record()) return all_ones;
    const iana_t version = security->get_field<iana_t>(VERSION);
    switch (field) {
        case VERSION:
            return version;
        case SEQNUM:
            return security->get_field<uint32_t>(SEQNUM);
        case EXTSEQNUM:
            return security->get_field<uint32_t>(EXTSEQNUM);
        case DSECN:
            return security->get_field<uint8_t>(DSECN);
        case TTLHOP:
            return security->get_field<uint8_t>(TTLHOP);
        case NH:
            return security->get_field<iana_t>(NH);
        case FLAGS:
            if (version == IPV4) return security->get_field<uint8_t>(FLAGS);
            break;
        case ID:
            if (version == IPV4) return security->get_field<uint16_t>(ID);
            break;
        case FRAGOFFSET:
            if (version == IPV4) return security->get_field<uint16_t>(FRAGOFFSET);
            break;
        case LABEL:
            if (version == IPV6) return security->get_field<uint32_t>(LABEL);
            break;
        default:
            break;
    }
    fail(ERR_PROGRAMMING, SITE_GET);
    return all_ones;
}

// Reads from the packet p rather than the record. Each case first checks that p has the bytes it
// reads.
uint64_t qipsec::get_field(field_t field, qarray<uint8_t>& p) {
    if (!has_record()) return all_ones;
    const iana_t version = security->get_field<iana_t>(VERSION);
    const bool v4 = version == IPV4, v6 = version == IPV6;
    // Reads only bytes the packet has; a short packet is refused like a wrong field.
    auto has = [&p](uint32_t n) { return p.get_size() >= n; };
    switch (field) {
        case VERSION:
            if (has(1)) return p[0] >> 4;
            break;
        case DSECN:
            // An unknown version gives 0 without failing, here and in the cases below.
            if (!v4 && !v6) return 0;
            if (v4 && has(2)) return p[1];
            // Traffic class spans two nibbles: p[0] = 0x6A with p[1] = 0xB0 gives 0xAB.
            if (v6 && has(2)) return (p[0] & 0x0F) << 4 | p[1] >> 4;
            break;
        case SEQNUM:
            if (has(8)) return static_cast<uint32_t>(be16(p, 4)) << 16 | be16(p, 6);
            break;
        case EXTSEQNUM:
            // The high half of an extended number is never carried in the packet, so it comes from
            // the record.
            return security->get_field<uint32_t>(EXTSEQNUM);
        case TTLHOP:
            if (!v4 && !v6) return 0;
            if (v4 && has(9)) return p[8];
            if (v6 && has(8)) return p[7];
            break;
        case FLAGS:
            if (v4 && has(7)) return p[6] >> 5;
            break;
        case ID:
            if (v4 && has(6)) return be16(p, 4);
            break;
        case LABEL:
            // Flow label: the low nibble of p[1] followed by bytes 2 and 3, 20 bits in all.
            if (v6 && has(4)) return static_cast<uint32_t>(p[1] & 0x0F) << 16 | be16(p, 2);
            break;
        case FRAGOFFSET:
            if (v4 && has(8)) return static_cast<uint32_t>(p[6] & 0x1F) << 8 | p[7];
            break;
        case NH:
            if (!v4 && !v6) return 0;
            if (v4 && has(10)) return p[9];
            if (v6 && has(7)) return p[6];
            break;
        case LENGTH:
            if (!v4 && !v6) return 0;
            if (v4 && has(4)) return be16(p, 2);
            if (v6 && has(6)) return be16(p, 4);
            break;
        default:
            break;
    }
    fail(ERR_PROGRAMMING, SITE_GET_PACKET);
    return all_ones;
}

void qipsec::set_field(field_t field, uint64_t value) {
    if (!has_record()) return;
    const iana_t version = security->get_field<iana_t>(VERSION);
    const bool v4 = version == IPV4, v6 = version == IPV6;
    qarray<uint8_t>& h = header;
    // A template replaced by set_hdr may be short: only bytes it has are written.
    const bool fits = h.get_size() >= (v6 ? 40u : 20u);
    switch (field) {
        // The sequence number goes into both the record and the ESP header template.
        case SEQNUM: {
            uint32_t s = static_cast<uint32_t>(value);
            security->set_field<uint32_t>(SEQNUM, s);
            set_esphdr(s);
            return;
        }
        case EXTSEQNUM:
            security->set_field<uint32_t>(EXTSEQNUM, static_cast<uint32_t>(value));
            return;
        case DSECN:
        case TTLHOP:
        case NH:
        case LENGTH:
            // Under an unknown version these fields are ignored without an error.
            if (!v4 && !v6) return;
            if (!fits) break;
            if (field == DSECN && v4) h[1] = static_cast<uint8_t>(value);
            if (field == DSECN && v6) {
                // Example: value 0xAB puts A in the low nibble of h[0] and B in the high nibble of
                // h[1].
                h[0] = static_cast<uint8_t>((h[0] & 0xF0) | ((value >> 4) & 0x0F));
                h[1] = static_cast<uint8_t>((h[1] & 0x0F) | ((value & 0x0F) << 4));
            }
            if (field == TTLHOP) h[v4 ? 8 : 7] = static_cast<uint8_t>(value);
            if (field == NH) h[v4 ? 9 : 6] = static_cast<uint8_t>(value);
            if (field == LENGTH) put16(h, v4 ? 2 : 4, value);
            return;
        case FLAGS:
            if (!v4) return;
            if (!fits) break;
            // Flags are the top three bits of byte 6; the fragment offset keeps the low 5 bits.
            h[6] = static_cast<uint8_t>((h[6] & 0x1F) | ((value & 0x07) << 5));
            return;
        case ID:
            if (!v4 || !fits) break;
            put16(h, 4, value);
            return;
        case FRAGOFFSET:
            if (!v4 || !fits) break;
            h[6] = static_cast<uint8_t>((h[6] & 0xE0) | ((value >> 8) & 0x1F));
            h[7] = static_cast<uint8_t>(value);
            return;
        case LABEL:
            if (!v6 || !fits) break;
            // Example: label 0x12345 puts 1 in the low nibble of h[1] and 0x2345 in bytes 2 and 3.
            h[1] = static_cast<uint8_t>((h[1] & 0xF0) | ((value >> 16) & 0x0F));
            put16(h, 2, value);
            return;
        default:
            break;
    }
    // Reached for a short template, a field the version lacks, or an unknown field.
    fail(ERR_PROGRAMMING, SITE_SET);
}

// Builds one IPv6 extension header of at least 8 bytes; any other version or type fails and
// returns 8 zero bytes.
qarray<uint8_t> qipsec::get_exthdr(iana_t type, iana_t nh, qarray<uint8_t>& data, uint16_t value16,
                                   uint8_t value8) {
    qarray<uint8_t> ext(8);
    if (!has_record()) return ext;
    if (security->get_field<iana_t>(VERSION) != IPV6 ||
        (type != JUMBOGRAM && type != IPV6_ROUTE && type != IPV6_FRAG && type != IPV6_OPTS)) {
        fail(ERR_PROGRAMMING, SITE_EXTHDR);
        return ext;
    }
    auto first4 = [&data, &ext] {
        // Copies at most 4 bytes of data into bytes 4 to 7; shorter data leaves zeros.
        for (uint32_t i = 0; i < 4 && i < data.get_size(); ++i) ext[4 + i] = data[i];
    };
    ext[0] = static_cast<uint8_t>(nh);
    switch (type) {
        case JUMBOGRAM:
            // Hop-by-Hop header holding one option of type 0xC2 with 4 data bytes; with ext[1] = 0
            // the whole header has 8 bytes.
            ext[2] = 0xC2;
            ext[3] = 4;
            first4();
            break;
        case IPV6_ROUTE:
            // Length in 8-byte units of the data that follows: 32 bytes give 4. value16 gives the
            // routing type and value8 the segments left.
            ext[1] = static_cast<uint8_t>(data.get_size() / 8);
            ext[2] = static_cast<uint8_t>(value16);
            ext[3] = value8;
            ext.append(data);
            break;
        case IPV6_FRAG:
            // value16 is the 13-bit offset: 0x123 gives ext[2] = 0x09 and ext[3] = 0x18, with bit
            // 0 taken from value8.
            ext[2] = static_cast<uint8_t>(value16 >> 5);
            ext[3] = static_cast<uint8_t>(((value16 & 0x1F) << 3) | (value8 & 1));
            first4();
            break;
        default:  // IPV6_OPTS: the length counts the 8-byte units after the first, as receivers read it
            ext[1] = static_cast<uint8_t>(data.get_size() / 8);
            ext.append(data);
            break;
    }
    return ext;
}

// Exchanges pointers: the caller receives the engine's record, and the engine keeps the caller's
// old one.
void qipsec::get_security(std::shared_ptr<qipsecsa>& other) { security.swap(other); }

void qipsec::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    // Without a record nothing is written.
    if (has_record()) security->to_xml(printer, dir);
}

}  // namespace Quorvex
