/*
 * Serves as the common base of the protocol engines. It holds a random source, either shared or
 * created here, and an optional payload file, opened for reading when the direction sends and for
 * writing otherwise. get_data and put_data move raw bytes through that file and share the flags
 * failed, bad and eof, which hasfile also reads. Once a flag is set, no more I/O happens and each
 * later call reports the same error again. The other members are helpers for padding, the Internet
 * checksum, big-endian numbers, CRC and byte comparison.
 */
#include "qprotocol.h"

#include <cryptopp/misc.h>
#include <unistd.h>

#include <ctime>
#include <iostream>

#include "qmodes.h"
#include "qsafefile.h"

namespace Quorvex {

namespace {

// Site numbers of the reports made by the base.
enum : uint32_t {
    SITE_PAD = 101,
    SITE_CHECKSUM = 102,
    SITE_GET_EOF = 103,
    SITE_GET_BAD = 104,
    SITE_GET_FAIL = 105,
    SITE_PUT_BAD = 106,
    SITE_PUT_FAIL = 107,
};

template <class U>
U to_number(qarray<uint8_t>& bytes, const char* name) {
    if (bytes.get_size() > sizeof(U)) {
        std::cerr << "In qprotocol::" << name << "(), input too large : " << bytes.get_size() << std::endl;
        return 0;
    }
    U v = 0;
    // Bytes accumulate most significant first: {0x01, 0x02} gives 0x0102, and an empty array gives
    // 0.
    for (uint32_t i = 0; i < bytes.get_size(); ++i) v = static_cast<U>((v << 8) | bytes[i]);
    return v;
}

template <class U>
qarray<uint8_t> from_number(U value) {
    uint8_t b[sizeof(U)];
    // The most significant byte is written first: a uint16_t 0x1234 becomes {0x12, 0x34}.
    for (size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<uint8_t>(value >> (8 * (sizeof(U) - 1 - i)));
    return qarray<uint8_t>(b, sizeof(U), BIG);
}

}  // namespace

qprotocol::qprotocol(direction_t dir) : direction(dir), rand(std::make_shared<qrand>()) {}

qprotocol::qprotocol(direction_t dir, std::shared_ptr<qrand>& r) : direction(dir), rand(r) {}

// A file that cannot be opened does not throw: the failure is printed and latched in
// payload_failed, so later get_data or put_data calls report it.
qprotocol::qprotocol(direction_t dir, std::string& name)
    : direction(dir), rand(std::make_shared<qrand>()), filename(name) {
    open_payload_file(is_sending(dir));
}

// The file is opened by the direction rule here too: opening it for writing on
// the sending side would truncate the payloads the engine is about to read.
qprotocol::qprotocol(direction_t dir, std::shared_ptr<qrand>& r, std::string& name)
    : direction(dir), rand(r), filename(name) {
    open_payload_file(is_sending(dir));
}

qprotocol::~qprotocol() {
    if (payload_fd >= 0) close(payload_fd);
}

void qprotocol::open_payload_file(bool for_reading) {
    std::string why;
    payload_fd =
        for_reading ? safefile::open_read(filename, why) : safefile::open_write(filename, false, why);
    if (payload_fd < 0) {
        payload_failed = true;
        std::cerr << "In qprotocol::qprotocol(), payload file \"" << filename << "\" not opened : " << why
                  << std::endl;
    }
}

void qprotocol::encap_packet(bytes_ptr&) {}
void qprotocol::decap_packet(bytes_ptr&) {}
uint64_t qprotocol::get_field(field_t) { return 0; }

// payload_eof is always set together with payload_failed, so these two tests cover all three
// flags.
bool qprotocol::hasfile() const { return payload_fd >= 0 && !payload_failed && !payload_bad; }

// get_data trims the n-byte payload to what the file gave, so a short file yields a shorter
// packet. An existing packet object is overwritten in place, so other holders of that pointer see
// the result.
void qprotocol::encap_from_file(bytes_ptr& packet, uint32_t n) {
    bytes_ptr payload = std::make_shared<qarray<uint8_t>>(n, BIG);
    get_data(payload);
    bytes_ptr out = std::make_shared<qarray<uint8_t>>();
    encap_packet(payload, out);
    if (packet)
        *packet = *out;
    else
        packet = out;
}

// For len 3, INCREMENT_PAD gives 01 02 03, LENGTH_PAD gives 03 03 03 (the length's low byte) and
// ZERO_PAD gives 00 00 00.
qarray<uint8_t> qprotocol::pad(pad_t kind, uint32_t len) {
    switch (kind) {
        case RANDOM_PAD:
            return rand->getbyte(len);
        case INCREMENT_PAD:
        case ZERO_PAD:
        case LENGTH_PAD: {
            qarray<uint8_t> out;
            out.resize(len);
            for (uint32_t k = 0; k < len; ++k)
                out[k] = kind == INCREMENT_PAD ? static_cast<uint8_t>(k + 1)
                         : kind == LENGTH_PAD  ? static_cast<uint8_t>(len)
                                               : 0;
            return out;
        }
    }
    update_status(make_status(PROTOCOL, ERR_PROGRAMMING, SITE_PAD));
    return qarray<uint8_t>();
}

// 10 and 4 give 12, and 8 and 4 give 8. A zero b returns a unchanged instead of dividing by zero.
uint32_t qprotocol::roundup(uint32_t a, uint32_t b) {
    if (b == 0 || a % b == 0) return a;
    return a + b - a % b;
}

// Works on a copy, so the caller's data keeps its checksum field. The field positions are counted
// from offset, where the header starts in data.
qarray<uint8_t> qprotocol::checksum(iana_t type, direction_t dir, qarray<uint8_t>& data, uint32_t offset) {
    qarray<uint8_t> copy(data, BIG);
    // Only ENCAP zeroes the stored checksum. Otherwise the stored checksum is summed too, and a
    // valid packet then yields 0.
    if (dir == ENCAP) {
        uint32_t field;
        switch (static_cast<int32_t>(type)) {
            case 1:
                field = 2;
                break;  // ICMP
            case 4:
                field = 10;
                break;  // IPv4 header
            case 6:
                field = 16;
                break;  // TCP
            case 17:
                field = 6;
                break;  // UDP
            default:
                update_status(make_status(PROTOCOL, ERR_PROGRAMMING, SITE_CHECKSUM));
                field = UINT32_MAX;
        }
        // A header too short to hold its checksum field: nothing to clear.
        if (field != UINT32_MAX && static_cast<uint64_t>(offset) + field + 2 <= copy.get_size()) {
            copy[offset + field] = 0;
            copy[offset + field + 1] = 0;
        }
    }
    uint32_t sum = 0;
    const uint32_t n = copy.get_size();
    const uint8_t* p = copy.get_ptr();
    // Sums big-endian 16-bit words, with an odd last byte padded by a zero low byte, and folds the
    // carry after each add. For example, bytes 01 02 03 give 0x0102 + 0x0300 = 0x0402, and the
    // result is 0xFBFD.
    for (uint32_t i = 0; i < n; i += 2) {
        uint32_t word = static_cast<uint32_t>(p[i]) << 8 | (i + 1 < n ? p[i + 1] : 0);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    uint16_t result = static_cast<uint16_t>(~sum & 0xFFFF);
    if (n == 0) result = 0xFFFF;
    // On ENCAP a zero result is sent as 0xFFFF, the other one's-complement form of zero.
    if (dir == ENCAP && result == 0) result = 0xFFFF;
    return to_array(result);
}

// Payload bytes are data: read and written raw, zero bytes included. Once the
// file has failed or ended, nothing more is read or written and the same error
// is reported again.
void qprotocol::get_data(bytes_ptr& payload) {
    // A null payload asks for nothing: n is 0 and an empty array comes back.
    const uint32_t n = payload ? payload->get_size() : 0;
    qarray<uint8_t> buffer(n, BIG);
    uint32_t got = 0;
    if (payload_fd < 0) payload_failed = true;
    if (!payload_failed && !payload_bad && n > 0) {
        // A failing read_full marks the file bad. A short read marks end of file and, through
        // payload_failed, stops all later reads.
        if (!safefile::read_full(payload_fd, buffer.get_ptr(), n, got))
            payload_bad = true;
        else if (got < n)
            payload_eof = payload_failed = true;
    }
    // Only one status is reported per call, in this order: end of file, read error, missing file.
    if (payload_eof)
        update_status(make_status(PROTOCOL, ERR_READ_EOF, SITE_GET_EOF));
    else if (payload_bad)
        update_status(make_status(PROTOCOL, ERR_READ_FAILED, SITE_GET_BAD));
    else if (payload_failed)
        update_status(make_status(PROTOCOL, ERR_READ_MISSING, SITE_GET_FAIL));
    buffer.resize(got);
    // The caller's pointer gets a new array, so other holders of the old one keep its bytes.
    payload = std::make_shared<qarray<uint8_t>>(std::move(buffer));
}

// A null or empty payload writes nothing, but an earlier failure is still reported.
void qprotocol::put_data(bytes_ptr& payload) {
    if (payload_fd < 0) payload_failed = true;
    if (!payload_failed && !payload_bad && payload && !payload->empty() &&
        !safefile::write_all(payload_fd, payload->get_ptr(), payload->get_size()))
        payload_bad = true;
    if (payload_bad)
        update_status(make_status(PROTOCOL, ERR_WRITE_FAILED, SITE_PUT_BAD));
    else if (payload_failed)
        update_status(make_status(PROTOCOL, ERR_WRITE_ERROR, SITE_PUT_FAIL));
}

qarray<uint8_t> qprotocol::to_array(uint8_t v) { return from_number(v); }
qarray<uint8_t> qprotocol::to_array(uint16_t v) { return from_number(v); }
qarray<uint8_t> qprotocol::to_array(uint32_t v) { return from_number(v); }
qarray<uint8_t> qprotocol::to_array(uint64_t v) { return from_number(v); }
// A shorter array is read as the low bytes, so to_u32({0x01, 0x02}) is 0x0102. A longer one prints
// a message and gives 0.
uint8_t qprotocol::to_u8(qarray<uint8_t> b) { return to_number<uint8_t>(b, "to_u8"); }
uint16_t qprotocol::to_u16(qarray<uint8_t> b) { return to_number<uint16_t>(b, "to_u16"); }
uint32_t qprotocol::to_u32(qarray<uint8_t> b) { return to_number<uint32_t>(b, "to_u32"); }
uint64_t qprotocol::to_u64(qarray<uint8_t> b) { return to_number<uint64_t>(b, "to_u64"); }

// The four bytes are read back from a qmodes CRC32_IEEE engine. An empty array is passed as a null
// pointer with length 0.
qarray<uint8_t> qprotocol::crc32_le(const qarray<uint8_t>& data) {
    qmodes crc(CRC32_IEEE, 0, 0, false, true, true, true);
    crc.ProcessData(data.empty() ? nullptr : data.get_ptr(), data.get_size());
    qarray<uint8_t> out(4);
    crc.result(out.get_ptr(), 4);
    return out;
}

// Contents of equal size are compared by Crypto++'s VerifyBufsEqual, whose time does not depend on
// where they differ. Empty arrays are equal without touching their pointers.
bool qprotocol::same_bytes(const qarray<uint8_t>& a, const qarray<uint8_t>& b) {
    return a.get_size() == b.get_size() &&
           (a.empty() || CryptoPP::VerifyBufsEqual(a.get_ptr(), b.get_ptr(), a.get_size()));
}

// Local time as year-month-day, a dot, then the locale's %X time. localtime_r fills a local
// struct.
std::string qprotocol::currentDateTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[80];
    std::strftime(buf, sizeof(buf), "%Y-%m-%d.%X", &local);
    return buf;
}

}  // namespace Quorvex
