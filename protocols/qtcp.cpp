/*
 * Builds and parses TCP segments and drives a small connection state machine over them. The engine
 * keeps a header template, hdr, next to a shared qtcpsa record. set_field writes a value into
 * both; the send and receive variables go into the record only. encap_packet copies the template,
 * sets control bits by state, adds the payload only in ESTABLISHED, and writes the checksum into
 * bytes 16-17. decap_packet checks length, data offset and checksum, then either moves the state
 * on or, in ESTABLISHED, takes out the payload and updates the sequence variables. Each failure
 * reports an error plus one of the site numbers below.
 */
#include "qtcp.h"

#include <algorithm>
#include <iostream>

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

// Site numbers: one per reporting place.
enum : uint32_t {
    // fail packs each value into the status word, and str_status prints it after " on line ", so
    // every value must stay unique.
    SITE_ENCAP_LISTEN = 1,
    SITE_ENCAP_LAST_ACK = 2,
    SITE_ENCAP_CLOSED = 3,
    SITE_ENCAP_STATE = 4,
    SITE_ENCAP_TEMPLATE = 5,
    SITE_DECAP_SHORT = 6,
    SITE_DECAP_OFFSET = 7,
    SITE_DECAP_CHECKSUM = 8,
    SITE_DECAP_LISTEN = 9,
    SITE_DECAP_STATE = 10,
    SITE_DECAP_UNKNOWN_STATE = 11,
    SITE_DECAP_WINDOW = 12,
    SITE_DECAP_RESERVED = 13,
    SITE_OPTION = 14,
    SITE_OPTION_LENGTH = 15,
    SITE_SET_FIELD = 16,
    SITE_SET_STATE = 17,
    SITE_GET_FIELD = 18,
    SITE_GET_CHECKSUM = 19,
    SITE_GET_SEGMENT_FIELD = 20,
    SITE_GET_SEGMENT_SHORT = 21,
};

// Header fields that sit at a fixed place of the segment.
struct hdr_slot {
    field_t field;
    uint32_t pos;
    uint32_t width;
};
// These are byte positions in the standard header: ports at 0-3, sequence at 4-7, ack at 8-11,
// window at 14-15, checksum at 16-17, urgent at 18-19. Bytes 12 and 13 (offset and flags) hold
// parts of bytes, so they are handled apart from this table.
constexpr hdr_slot hdr_slots[] = {{SOURCE, 0, 2},     {DESTINATION, 2, 2}, {SEQNUM, 4, 4}, {ACKNUM, 8, 4},
                                  {RCVWINDOW, 14, 2}, {CHECKSUM, 16, 2},   {URGENT, 18, 2}};
// A linear search; it returns nullptr for any field that has no fixed place, including OFFSET and
// FLAGS.
const hdr_slot* find_slot(field_t field) {
    for (const hdr_slot& s : hdr_slots)
        if (s.field == field) return &s;
    return nullptr;
}

// The send and receive variables: kept in the record only.
bool sequence_variable(field_t field) {
    switch (field) {
        case SNDUNA:
        case SNDNXT:
        case SNDW1:
        case SNDW2:
        case ISS:
        case RCVNXT:
        case IRS:
        case SNDWND:
        case SNDUP:
        case RCVWND:
        case RCVUP:
            return true;
        default:
            return false;
    }
}

// Fields the engine answers from its record.
bool record_field(field_t field) {
    // CHECKSUM is left out because set_field never stores it in the record; it lives only in the
    // template and in built segments.
    return sequence_variable(field) || (find_slot(field) && field != CHECKSUM) || field == OFFSET ||
           field == FLAGS;
}

// Reads big-endian: bytes 0x12 0x34 with width 2 give 0x1234. The caller must make sure pos +
// width lies within a.
uint32_t read_number(const bytes& a, uint32_t pos, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v = v << 8 | a[pos + i];
    return v;
}

// The base class is built before sa, so the direction has to be read through this helper. It also
// creates the record when the caller passed an empty one. The caller's pointer is a reference, so
// it gets the new record too.
std::shared_ptr<qtcpsa>& with_record(std::shared_ptr<qtcpsa>& record) {
    if (!record) record = std::make_shared<qtcpsa>();
    return record;
}

}  // namespace

qtcp::qtcp(tcpstate_t st, std::shared_ptr<qtcpsa>& record)
    : qprotocol(with_record(record)->get_field<direction_t>(DIRECTION)), sa(record), state(st) {
    init();
}

qtcp::qtcp(tcpstate_t st, std::shared_ptr<qtcpsa>& record, std::string& file)
    : qprotocol(with_record(record)->get_field<direction_t>(DIRECTION), file), sa(record), state(st) {
    init();
}

qtcpsa& qtcp::rec() {
    // get_security may have handed the engine an empty pointer.
    if (!sa) sa = std::make_shared<qtcpsa>();
    return *sa;
}

// Builds a 20-byte template. 0x50 gives a data offset of 5 words, meaning no options. Flags are
// masked to the six control bits, and the checksum and urgent pointer start at zero. A bad initial
// state only prints a warning; the engine is still built.
void qtcp::init() {
    qtcpsa& r = rec();
    hdr.clear();
    hdr.append(to_array(r.get_field<uint16_t>(SOURCE)));
    hdr.append(to_array(r.get_field<uint16_t>(DESTINATION)));
    hdr.append(to_array(r.get_field<uint32_t>(SEQNUM)));
    hdr.append(to_array(r.get_field<uint32_t>(ACKNUM)));
    hdr.append(to_array(uint8_t{0x50}));
    hdr.append(to_array(static_cast<uint8_t>(r.get_field<uint8_t>(FLAGS) & 0x3F)));
    hdr.append(to_array(r.get_field<uint16_t>(RCVWINDOW)));
    hdr.append(bytes(4));  // checksum, urgent pointer
    if (state != LISTEN && state != SYN_SENT && state != ESTABLISHED)
        std::cerr << "In qtcp::init(), Invalid initial state requested"
                  << " must be LISTEN (SERVER), SYN_SENT (CLIENT)"
                  << " or to generate packets without creating a session use ESTABLISHED" << std::endl;
}

void qtcp::fail(uint32_t error, uint32_t site) { update_status(make_status(TCPP, error, site)); }

// Pads a short template with zero bytes so reads at fixed positions stay in range.
uint32_t qtcp::hdr_number(uint32_t pos, uint32_t width) {
    if (hdr.get_size() < header_len) hdr.resize(header_len);
    return read_number(hdr, pos, width);
}

void qtcp::set_hdr_number(uint32_t pos, uint32_t width, uint32_t value) {
    if (hdr.get_size() < header_len) hdr.resize(header_len);
    // Writes big-endian: width 2 and value 0x1234 set hdr[pos] = 0x12 and hdr[pos+1] = 0x34. Bits
    // above the width are dropped.
    for (uint32_t i = 0; i < width; ++i) hdr[pos + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// Appends an option to the template. The length byte is fixed in each prefix, so value must be
// exactly the option's body. SACK and unknown options append nothing.
void qtcp::add_option(tcpopt_t option, qarray<uint8_t>& value) {
    if (hdr.get_size() < header_len) hdr.resize(header_len);
    bytes add;
    switch (option) {
        case EOL:
            add = bytes("00");
            break;
        case NOP:
            add = bytes("01");
            break;
        case MSS:
            add = bytes("0204");
            add.append(value);
            break;
        case WSOPT:
            add = bytes("0303");
            add.append(value);
            break;
        case SACKPERM:
            add = bytes("0402");
            break;
        case SACK:
            break;
        case TSOPT:
            add = bytes("080A");
            add.append(value);
            break;
        default:
            fail(ERR_PROGRAMMING, SITE_OPTION);
    }
    // The data offset cannot describe a header beyond 60 bytes.
    if (uint64_t(hdr.get_size()) + add.get_size() > max_header_len)
        fail(ERR_PROGRAMMING, SITE_OPTION_LENGTH);
    else
        hdr.append(add);
    // The offset counts whole 4-byte words, rounded down and capped at 15. Example: 20 + 4 (MSS) =
    // 24 bytes gives 6; adding a 3-byte window option gives 27 bytes, still 6, until encap_packet
    // pads the copy it sends to 28.
    const uint32_t words = std::min<uint32_t>(hdr.get_size() / 4, 15);
    hdr[12] = static_cast<uint8_t>((hdr[12] & 0x0F) | words << 4);
}

void qtcp::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    update_status(0);
    if (!output) output = std::make_shared<bytes>();
    if (hdr.get_size() < header_len) {
        // A template cut short by set_hdr: the segment still gets a whole fixed header.
        hdr.resize(header_len);
        fail(ERR_PROGRAMMING, SITE_ENCAP_TEMPLATE);
    }
    // These flags are ORed into the template for good through set_field, so bits from earlier
    // states remain in later segments.
    switch (state) {
        case LISTEN:
            fail(ERR_PROGRAMMING, SITE_ENCAP_LISTEN);
            break;
        case SYN_SENT:
            set_field(FLAGS, SYN_BIT);
            break;
        case SYN_RECEIVED:
            set_field(FLAGS, SYN_BIT | ACK_BIT);
            break;
        case ESTABLISHED:
            break;
        case FIN_WAIT_1:
        case FIN_WAIT_2:
            set_field(FLAGS, FIN_BIT);
            break;
        case CLOSE_WAIT:
            set_field(FLAGS, FIN_BIT | ACK_BIT);
            break;
        case LAST_ACK:
            fail(ERR_PROGRAMMING, SITE_ENCAP_LAST_ACK);
            break;
        case TIME_WAIT:
            set_field(FLAGS, ACK_BIT);
            break;
        case CLOSED:
            set_field(FLAGS, 0);
            fail(ERR_CLOSED, SITE_ENCAP_CLOSED);
            break;
        default:
            fail(ERR_PROGRAMMING, SITE_ENCAP_STATE);
    }
    // The sent copy is padded with zero bytes to a multiple of 4, and ACK is set on it whatever
    // the template holds.
    bytes header(hdr);
    header.resize(roundup(header.get_size(), 4));
    header[13] |= ACK_BIT;
    output->update(0, header);
    if (state == ESTABLISHED) {
        // The payload is the input alone: a payload file is read by the
        // single-array form (or by the caller), never a second time here.
        const bytes payload = input ? *input : bytes();
        output->update(header.get_size(), payload);
        // set_field adds to SEQNUM rather than replacing it: a sequence of 1000 and a 100-byte
        // payload leave 1100 for the next segment.
        set_field(SEQNUM, payload.get_size());
    }
    // The checksum covers the whole output, header and payload.
    const bytes sum = checksum(TCP, ENCAP, *output, 0);
    (*output)[16] = sum[0];
    (*output)[17] = sum[1];
}

// The single-array form hands over the packet's size (0 for an empty pointer) and lets
// encap_from_file do the work.
void qtcp::encap_packet(bytes_ptr& packet) { encap_from_file(packet, packet ? packet->get_size() : 0); }

// Accepts a segment if its first or last byte falls in [RCVNXT, RCVNXT + RCVWND). Example: with
// RCVNXT 1000 and RCVWND 500, a segment at 1200 of length 100 is accepted. The end is 64-bit so it
// cannot wrap; for seg_len 0, last is seg_seq - 1.
bool qtcp::acceptable(uint32_t seg_seq, uint32_t seg_len) {
    const uint64_t nxt = rec().get_field<uint32_t>(RCVNXT);
    const uint16_t wnd = rec().get_field<uint16_t>(RCVWND);
    // Data is taken whatever the window when the window is closed: records the
    // generator builds carry a window of 0.
    if (wnd == 0) return seg_len > 0 || seg_seq == nxt;
    const uint64_t end = nxt + wnd;
    const uint32_t last = seg_seq + seg_len - 1;
    return (nxt <= seg_seq && seg_seq < end) || (nxt <= last && last < end);
}

void qtcp::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    update_status(0);
    if (!output) output = std::make_shared<bytes>();
    bytes in = input ? *input : bytes();
    const uint32_t n = in.get_size();
    if (n < header_len) {
        output->clear();
        fail(ERR_MALFORMED, SITE_DECAP_SHORT);
        return;
    }
    // The high nibble of byte 12 counts 4-byte words: 0x50 gives 20 and 0x60 gives 24.
    const uint32_t hlen = 4u * (in[12] >> 4);
    if (hlen < header_len || hlen > n) {
        output->clear();
        fail(ERR_MALFORMED, SITE_DECAP_OFFSET);
        return;
    }
    // The checksum runs over the segment including its own checksum field; the code takes a zero
    // result as valid.
    const bytes sum = checksum(TCP, DECAP, in, 0);
    if (sum[0] != 0 || sum[1] != 0) {
        output->clear();
        fail(ERR_CHECKSUM, SITE_DECAP_CHECKSUM);
        return;
    }
    const uint8_t bits = in[13];
    const uint32_t seg_len = n - hlen;
    const uint32_t seg_seq = read_number(in, 4, 4);
    const uint32_t seg_ack = read_number(in, 8, 4);
    const bool syn = bits & SYN_BIT, ack = bits & ACK_BIT;

    // Handshake and teardown states use up the segment and leave output as it was.
    switch (state) {
        case LISTEN:
            if (!syn) {
                fail(ERR_LISTEN_NO_SYN, SITE_DECAP_LISTEN);
                return;
            }
            set_field(IRS, seg_seq);
            // The SYN counts one: a SYN at 5000 with no data sets ACKNUM to 5001 and RCVNXT to
            // 5000.
            set_field(ACKNUM, seg_seq + seg_len + 1);
            set_field(RCVNXT, seg_seq + seg_len);
            state = SYN_RECEIVED;
            return;
        case SYN_SENT:
        case FIN_WAIT_1:
            fail(ERR_PROGRAMMING, SITE_DECAP_STATE);
            return;
        case SYN_RECEIVED:
            if (!ack) return;
            set_field(SNDNXT, seg_ack);
            set_field(ACKNUM, seg_seq + seg_len + 1);
            set_field(RCVNXT, seg_seq + seg_len);
            state = ESTABLISHED;
            return;
        case ESTABLISHED:
            break;
        case FIN_WAIT_2:
            if (ack) state = TIME_WAIT;
            return;
        case CLOSE_WAIT:
            set_field(FLAGS, FIN_BIT | ACK_BIT);
            state = LAST_ACK;
            return;
        case LAST_ACK:
            if (!ack) return;
            set_field(FLAGS, 0);
            state = CLOSED;
            return;
        case TIME_WAIT:
            state = CLOSED;
            return;
        case CLOSED:
            set_field(FLAGS, 0);
            return;
        default:
            fail(ERR_PROGRAMMING, SITE_DECAP_UNKNOWN_STATE);
            return;
    }

    // In ESTABLISHED, FIN or RST moves to CLOSE_WAIT before the window and reserved-bit checks,
    // and produces no output.
    if (bits & (FIN_BIT | RST_BIT)) {
        state = CLOSE_WAIT;
        return;
    }
    if (!ack) {
        output->clear();
        return;
    }
    if (!acceptable(seg_seq, seg_len)) {
        output->clear();
        fail(ERR_ACKNUM, SITE_DECAP_WINDOW);
        return;
    }
    // Bit 0 of byte 12 (the accurate-ECN nonce bit) may be set.
    if ((in[12] & 0x0E) || (bits & 0xC0)) {
        output->clear();
        fail(ERR_RESERVED, SITE_DECAP_RESERVED);
        return;
    }
    bytes_ptr payload = std::make_shared<bytes>(in.extract(hlen, seg_len));
    // With a file, the payload goes to put_data and output stays empty.
    if (hasfile()) {
        put_data(payload);
        output->clear();
    } else {
        output->update(0, *payload);
    }
    // SNDUNA and SNDNXT both take the received ack, RCVNXT moves past this segment's data, and
    // SNDWND takes the peer's window from bytes 14-15.
    set_field(SNDUNA, seg_ack);
    set_field(SNDNXT, seg_ack);
    set_field(RCVNXT, seg_seq + seg_len);
    set_field(SNDWND, read_number(in, 14, 2));
}

// Returns a copy marked big-endian; the template itself is unchanged.
qarray<uint8_t> qtcp::get_hdr() {
    bytes copy(hdr);
    copy.set_endian(BIG);
    return copy;
}

// No size check is done here: a short template is padded later, by the hdr_number family or by
// encap_packet.
void qtcp::set_hdr(qarray<uint8_t>& header) { hdr = header; }

// The value is cut to 32 bits first, whatever field it is for.
void qtcp::set_field(field_t field, uint64_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    switch (field) {
        case SEQNUM: {
            const uint32_t next = hdr_number(4, 4) + v;
            set_hdr_number(4, 4, next);
            rec().set_number(SEQNUM, next);
            return;
        }
        case OFFSET:
            // Keeps the low nibble of byte 12 and puts the low 4 bits of v into the high nibble; v
            // = 6 turns 0x50 into 0x60.
            set_hdr_number(12, 1, (hdr_number(12, 1) & 0x0F) | (v & 0x0F) << 4);
            rec().set_number(OFFSET, v);
            return;
        case FLAGS:
            // Control bits once set stay set in the template.
            set_hdr_number(13, 1, hdr_number(13, 1) | (v & 0x3F));
            rec().set_number(FLAGS, v);
            return;
        case STATE:
            // Values above CLOSED are refused and leave the state as it was.
            if ((v & 0xFF) <= CLOSED)
                state = static_cast<tcpstate_t>(v & 0xFF);
            else
                fail(ERR_PROGRAMMING, SITE_SET_STATE);
            return;
        default:
            break;
    }
    // Fields with a fixed slot go into the template and, except the checksum, into the record.
    // Sequence variables go into the record only. Anything else is a programming error.
    if (const hdr_slot* s = find_slot(field)) {
        set_hdr_number(s->pos, s->width, v);
        if (field != CHECKSUM) rec().set_number(field, v);
    } else if (sequence_variable(field)) {
        rec().set_number(field, v);
    } else {
        fail(ERR_PROGRAMMING, SITE_SET_FIELD);
    }
}

// STATE comes from the engine, CHECKSUM is refused, and other fields come from the record. If the
// record cannot serve a field, it is reported and 0 is returned.
uint64_t qtcp::get_field(field_t field) {
    uint64_t v = 0;
    if (field == STATE) return static_cast<uint32_t>(state);
    if (field == CHECKSUM) {
        fail(ERR_PROGRAMMING, SITE_GET_CHECKSUM);
        return 0;
    }
    if (record_field(field) && rec().get_number(field, v)) return v;
    fail(ERR_PROGRAMMING, SITE_GET_FIELD);
    return 0;
}

uint64_t qtcp::get_field(field_t field, qarray<uint8_t>& segment) {
    // STATE and the sequence variables have no bytes in a segment, so they are answered as the
    // one-argument form answers them.
    if (field == STATE || sequence_variable(field)) return get_field(field);
    uint32_t pos, width;
    if (const hdr_slot* s = find_slot(field)) {
        pos = s->pos;
        width = s->width;
    } else if (field == OFFSET || field == FLAGS) {
        pos = field == OFFSET ? 12 : 13;
        width = 1;
    } else {
        fail(ERR_PROGRAMMING, SITE_GET_SEGMENT_FIELD);
        return 0;
    }
    if (segment.get_size() < pos + width) {
        fail(ERR_MALFORMED, SITE_GET_SEGMENT_SHORT);
        return 0;
    }
    const uint32_t v = read_number(segment, pos, width);
    // Byte 12 = 0x60 gives 6 for OFFSET; FLAGS keeps only the low six bits of byte 13.
    if (field == OFFSET) return v >> 4;
    if (field == FLAGS) return v & 0x3F;
    return v;
}

void qtcp::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) { rec().to_xml(printer, dir); }

}  // namespace Quorvex
