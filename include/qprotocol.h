// Base of every protocol engine: direction, status word, shared random source,
// optional payload file, and the packet-building helpers engines share (padding,
// rounding, Internet checksum, big-endian conversions).
//
// Engines are held as std::shared_ptr<qprotocol> and driven through the virtual
// operations below. Packet operations read a copy of their input and write their
// result into the caller's output array from its first byte.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "qarray.h"
#include "qenums.h"
#include "qrand.h"
#include "qstatus.h"
#include <tinyxml2.h>

namespace Quorvex {

// Padding patterns of pad().
enum pad_t : int32_t { RANDOM_PAD = 0, INCREMENT_PAD = 1, ZERO_PAD = 2, LENGTH_PAD = 3 };

// True for the directions that send (protect) data: ENCAP, ENC, UPLINK.
bool is_sending(direction_t dir);

class qprotocol {
public:
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

    explicit qprotocol(direction_t dir);
    qprotocol(direction_t dir, std::shared_ptr<qrand>& rand);
    // With a payload file: read on the sending side, written (created or
    // truncated) on the receiving side.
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

protected:
    direction_t direction;
    uint32_t status = 0;
    std::shared_ptr<qrand> rand;
    std::string filename;
    std::fstream file;

private:
    void open_payload_file(bool for_reading);
};

}  // namespace Quorvex
