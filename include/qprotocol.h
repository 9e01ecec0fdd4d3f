// Base of every protocol engine: direction, status word, shared random source,
// optional payload file, and the packet-building helpers engines share (padding,
// rounding, Internet checksum, big-endian conversions).
//
// Engines are held as std::shared_ptr<qprotocol> and driven through the virtual
// operations below. Packet operations read a copy of their input and write their
// result into the caller's output array from its first byte.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qarray.h"
#include "qenums.h"
#include "qrand.h"
#include "qstatus.h"

namespace Quorvex {

// Padding patterns of pad().
enum pad_t : int32_t { RANDOM_PAD = 0, INCREMENT_PAD = 1, ZERO_PAD = 2, LENGTH_PAD = 3 };

// The fields an engine's typed accessor passes on to its record, for one value
// type: the fields of the setter and of the getter, with what reports another
// field (a site number or a text, as the engine reports) and the getter's result
// for it.
template <class T, class Report>
struct passed_fields {
    std::vector<field_t> set;
    Report set_report;
    std::vector<field_t> get;
    Report get_report;
    T fallback;

    bool sets(field_t field) const { return among(set, field); }
    bool gets(field_t field) const { return among(get, field); }

private:
    static bool among(const std::vector<field_t>& fields, field_t field) {
        for (field_t f : fields)
            if (f == field) return true;
        return false;
    }
};

class qprotocol {
public:
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

    explicit qprotocol(direction_t dir);
    qprotocol(direction_t dir, std::shared_ptr<qrand>& rand);
    // With a payload file: read on the sending side, written (created or
    // truncated) on the receiving side. The name comes from input files: a file
    // written must have the safe form of qsafefile.h and a file read must be a
    // regular file; otherwise the file is refused with a line on standard error
    // and stays closed.
    qprotocol(direction_t dir, std::string& file);
    qprotocol(direction_t dir, std::shared_ptr<qrand>& rand, std::string& file);
    virtual ~qprotocol();

    qprotocol(const qprotocol&) = delete;
    qprotocol& operator=(const qprotocol&) = delete;

    // Payload-file forms: nothing in the base; engines with file support override.
    virtual void encap_packet(bytes_ptr& packet);
    virtual void decap_packet(bytes_ptr& packet);
    virtual void encap_packet(bytes_ptr& input, bytes_ptr& output) = 0;
    virtual void decap_packet(bytes_ptr& input, bytes_ptr& output) = 0;
    virtual qarray<uint8_t> get_hdr() = 0;
    virtual uint64_t get_field(field_t field);
    virtual uint64_t get_field(field_t field, qarray<uint8_t>& packet) = 0;
    virtual void set_hdr(qarray<uint8_t>& header) = 0;
    virtual void set_field(field_t field, uint64_t value) = 0;
    virtual void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) = 0;

    void update_status(uint32_t status) { this->status = status; }
    uint32_t get_status() const { return status; }
    direction_t get_direction() const { return direction; }
    std::shared_ptr<qrand>& get_rand() { return rand; }

    bool hasfile() const;
    qarray<uint8_t> pad(pad_t kind, uint32_t len);
    static uint32_t roundup(uint32_t a, uint32_t b);
    // Internet checksum (RFC 1071) over the whole of data. On ENCAP the checksum
    // field of the `type` header starting at `offset` counts as zero.
    qarray<uint8_t> checksum(iana_t type, direction_t dir, qarray<uint8_t>& data, uint32_t offset);
    void put_data(bytes_ptr& payload);
    void get_data(bytes_ptr& payload);

    // Obscure a data block under a key drawn from the engine's random source
    // (AES-256-GCM, 16-byte tag). The key is reproducible from the seed, so this
    // disguises test data; it is not protection.
    void encryptdat(bytes_ptr& input, bytes_ptr& output);
    void decryptdat(bytes_ptr& input, bytes_ptr& output);

    static qarray<uint8_t> to_array(uint8_t value);
    static qarray<uint8_t> to_array(uint16_t value);
    static qarray<uint8_t> to_array(uint32_t value);
    static qarray<uint8_t> to_array(uint64_t value);
    static uint8_t to_u8(qarray<uint8_t> bytes);
    static uint16_t to_u16(qarray<uint8_t> bytes);
    static uint32_t to_u32(qarray<uint8_t> bytes);
    static uint64_t to_u64(qarray<uint8_t> bytes);
    static std::string currentDateTime();
    static std::string str_status(uint32_t status) { return Quorvex::str_status(status); }
    // The IEEE 802.3 CRC-32 of data (Ethernet and 802.11 FCS), least significant octet first.
    static qarray<uint8_t> crc32_le(const qarray<uint8_t>& data);
    // Same size and same octets, compared in constant time (tags, ICVs, FCSs).
    static bool same_bytes(const qarray<uint8_t>& a, const qarray<uint8_t>& b);

protected:
    // The single-array encapsulation of the engines with a payload file: n bytes
    // read from the file are encapsulated by the two-array form into `packet`.
    void encap_from_file(bytes_ptr& packet, uint32_t n);

    direction_t direction;
    uint32_t status = 0;
    std::shared_ptr<qrand> rand;
    std::string filename;

private:
    void open_payload_file(bool for_reading);
    int payload_fd = -1;  // the payload file, -1 when none is open
    // Sticky states of the payload file, as a stream's end-of-file, fail and bad states.
    bool payload_eof = false, payload_failed = false, payload_bad = false;
};

// Base of the engines that add no header and own their record from
// construction until get_security hands it back (the confidentiality and
// integrity engines). The header and untyped field operations do nothing.
template <class Rec>
class qrecord_engine : public qprotocol {
public:
    using qprotocol::decap_packet;
    using qprotocol::encap_packet;
    using qprotocol::get_field;
    using qprotocol::set_field;
    qarray<uint8_t> get_hdr() override { return qarray<uint8_t>(); }
    uint64_t get_field(field_t, qarray<uint8_t>&) override { return 0; }
    void set_hdr(qarray<uint8_t>&) override {}
    void set_field(field_t, uint64_t) override {}
    // The record's element, with `dir` as given.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override {
        if (sa) sa->to_xml(printer, dir);
    }
    // Exchanges the engine's record pointer with the caller's.
    void get_security(std::shared_ptr<Rec>& other) { sa.swap(other); }

protected:
    // Takes the record out of the caller's pointer (left empty); the engine's
    // direction is the record's DIRECTION.
    explicit qrecord_engine(std::shared_ptr<Rec>& record)
        : qprotocol(record ? record->template get_field<direction_t>(DIRECTION) : ENC),
          sa(std::move(record)) {
        record.reset();
    }
    // Without a record (after get_security) a packet is refused: error 5 of
    // `proto` at `site`.
    bool have_record(protocol_t proto, uint32_t site) {
        if (sa) return true;
        update_status(make_status(proto, ERR_PROGRAMMING, site));
        return false;
    }

    std::shared_ptr<Rec> sa;
};

}  // namespace Quorvex
