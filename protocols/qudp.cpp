/*
 * Carries UDP datagrams: an 8-octet header template is built from the record's source and
 * destination ports, with length and checksum left as zero octets. Each encapsulation copies the
 * template, appends the payload and fills in the length, then the checksum. Decapsulation checks
 * the checksum over the whole datagram and strips the header. The shared qudpsa record holds the
 * ports and the MTU, and set_field writes ports into both the template and the record so the two
 * agree. Failures are reported through update_status with a distinct site number and give 0 or
 * false rather than throwing.
 */
#include "qudp.h"

#include "qiphdr.h"

namespace Quorvex {

namespace {

constexpr uint32_t header_size = 8;

// Site numbers of the reports made by this engine.
enum : uint32_t {
    SITE_SET_HDR = 301,
    SITE_GET_RECORD = 302,
    SITE_GET_DATAGRAM = 303,
    SITE_GET_SHORT = 304,
    SITE_SET_FIELD = 305,
    SITE_DECAP_SHORT = 306,
    SITE_DECAP_SUM = 307,
};

// Creates a default record when none is given and writes it back through the reference. This is
// needed because the base is built before the record member, and both read r.
direction_t record_direction(std::shared_ptr<qudpsa>& r) {
    if (!r) r = std::make_shared<qudpsa>();
    return r->get_field<direction_t>(DIRECTION);
}

// Byte offset of each header field.
int field_offset(field_t field) {
    // Offsets within the 8-octet header, each field two octets wide; -1 marks a field with no
    // header place, such as MTU.
    switch (field) {
        case SOURCE:
            return 0;
        case DESTINATION:
            return 2;
        case LENGTH:
            return 4;
        case CHECKSUM:
            return 6;
        default:
            return -1;
    }
}

}  // namespace

qudp::qudp(std::shared_ptr<qudpsa>& r) : qprotocol(record_direction(r)), record(r) { build_template(); }

qudp::qudp(std::shared_ptr<qudpsa>& r, std::string& file) : qprotocol(record_direction(r), file), record(r) {
    build_template();
}

qudp::~qudp() = default;

void qudp::build_template() {
    // Both ports go in big-endian order, followed by four zero octets that encap_packet overwrites
    // for each datagram.
    hdr = to_array(record->get_field<uint16_t>(SOURCE));
    hdr.append(to_array(record->get_field<uint16_t>(DESTINATION)));
    hdr.append(qarray<uint8_t>(4, BIG));
}

qarray<uint8_t> qudp::get_hdr() { return hdr; }

void qudp::set_hdr(qarray<uint8_t>& header) {
    // Anything but 8 octets is refused and the old template kept; the record's ports are not
    // updated from a new header.
    if (header.get_size() != header_size) {
        update_status(make_status(UDPP, ERR_PROGRAMMING, SITE_SET_HDR));
        return;
    }
    hdr = header;
}

uint64_t qudp::get_field(field_t field) {
    // Only MTU and the two ports are held by the record. LENGTH and CHECKSUM exist only per
    // datagram, so asking for them here reports an error and returns 0, which callers tell from a
    // real zero port only by the status.
    switch (field) {
        case MTU:
            return record->get_field<uint32_t>(MTU);
        case SOURCE:
        case DESTINATION:
            return record->get_field<uint16_t>(field);
        default:
            update_status(make_status(UDPP, ERR_PROGRAMMING, SITE_GET_RECORD));
            return 0;
    }
}

uint64_t qudp::get_field(field_t field, qarray<uint8_t>& datagram) {
    const int at = field_offset(field);
    if (at < 0) {
        update_status(make_status(UDPP, ERR_PROGRAMMING, SITE_GET_DATAGRAM));
        return 0;
    }
    // A field needs both of its octets: a 3-octet datagram asked for DESTINATION at offset 2 is
    // refused as malformed.
    if (datagram.get_size() < uint32_t(at) + 2) {
        update_status(make_status(UDPP, ERR_MALFORMED, SITE_GET_SHORT));
        return 0;
    }
    // Big-endian read; for example, octets 0x00 0x35 at offset 2 give 53.
    return static_cast<uint64_t>(datagram[at]) << 8 | datagram[at + 1];
}

void qudp::set_field(field_t field, uint64_t value) {
    // MTU goes to the record only. Other values are cut to 16 bits (0x12345 becomes 0x2345) and
    // written into the template; LENGTH and CHECKSUM written this way are replaced on the next
    // encapsulation.
    if (field == MTU) {
        record->set_field<uint32_t>(MTU, static_cast<uint32_t>(value));
        return;
    }
    const int at = field_offset(field);
    if (at < 0) {
        update_status(make_status(UDPP, ERR_PROGRAMMING, SITE_SET_FIELD));
        return;
    }
    const uint16_t v = static_cast<uint16_t>(value);
    hdr.update(at, to_array(v));
    if (field == SOURCE || field == DESTINATION) record->set_field<uint16_t>(field, v);
}

void qudp::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) { record->to_xml(printer, dir); }

void qudp::get_security(std::shared_ptr<qudpsa>& r) { std::swap(record, r); }

void qudp::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    qarray<uint8_t> datagram = hdr;
    if (input) datagram.append(*input);
    // A datagram its 16-bit length field cannot count travels only in an IPv6
    // jumbogram, whose UDP header says 0 there.
    datagram.update(4, to_array(iphdr::udp_length_field(datagram.get_size())));
    // The length goes in first because the checksum covers it; for example, a 100-octet payload
    // gives a length field of 108 before the sum is taken.
    datagram.update(6, checksum(UDP, ENCAP, datagram, 0));
    if (!output) output = std::make_shared<qarray<uint8_t>>();
    output->update(0, datagram);
}

// Shared by both decapsulation forms; output is touched only when the checksum passes.
bool qudp::decap_into(const qarray<uint8_t>& input, qarray<uint8_t>& output) {
    // Shorter than its own header: nothing to verify it by.
    if (input.get_size() < header_size) {
        update_status(make_status(UDPP, ERR_MALFORMED, SITE_DECAP_SHORT));
        return false;
    }
    qarray<uint8_t> datagram = input;
    qarray<uint8_t> sum = checksum(UDP, DECAP, datagram, 0);
    // The DECAP checksum is taken over the datagram as received, stored checksum included; any
    // nonzero octet in the two-octet result means a damaged datagram.
    if (sum[0] != 0 || sum[1] != 0) {
        update_status(make_status(UDPP, ERR_CHECKSUM, SITE_DECAP_SUM));
        return false;
    }
    output.update(0, datagram.extract(header_size, datagram.get_size() - header_size));
    return true;
}

void qudp::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    // A null input is treated as empty and so fails the length check; output is created if absent
    // either way.
    if (!output) output = std::make_shared<qarray<uint8_t>>();
    decap_into(input ? *input : qarray<uint8_t>(), *output);
}

void qudp::encap_packet(bytes_ptr& packet) { encap_from_file(packet, packet ? packet->get_size() : 0); }

void qudp::decap_packet(bytes_ptr& packet) {
    // The payload is handed on through put_data only after a successful check, so a failed
    // datagram yields nothing.
    bytes_ptr payload = std::make_shared<qarray<uint8_t>>();
    if (decap_into(packet ? *packet : qarray<uint8_t>(), *payload)) put_data(payload);
}

}  // namespace Quorvex
