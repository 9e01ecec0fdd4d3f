// UDP engine: an 8-byte header with length and checksum in front of a payload.
// The checksum covers the datagram alone: the engine knows no IP addresses, so
// no pseudo-header takes part (the IP engine adds it when it carries UDP).
// Status words carry protocol UDPP.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qprotocol.h"
#include "qudpsa.h"

namespace Quorvex {

class qudp : public qprotocol {
public:
    explicit qudp(std::shared_ptr<qudpsa>& record);
    // With a payload file (read when sending, written when receiving).
    qudp(std::shared_ptr<qudpsa>& record, std::string& file);
    ~qudp() override;

    void encap_packet(bytes_ptr& packet) override;
    void decap_packet(bytes_ptr& packet) override;
    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;
    qarray<uint8_t> get_hdr() override;
    // MTU, SOURCE, DESTINATION from the record.
    uint64_t get_field(field_t field) override;
    // SOURCE, DESTINATION, LENGTH, CHECKSUM from the given datagram.
    uint64_t get_field(field_t field, qarray<uint8_t>& datagram) override;
    // Exactly 8 bytes, else UDPP error 5 and the template is kept.
    void set_hdr(qarray<uint8_t>& header) override;
    // MTU (record), SOURCE and DESTINATION (template and record), CHECKSUM and
    // LENGTH (template only).
    void set_field(field_t field, uint64_t value) override;
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

    // Exchanges the engine's record with the caller's.
    void get_security(std::shared_ptr<qudpsa>& record);

private:
    void build_template();
    // Verifies `datagram` and writes its payload into `output`; false when it
    // does not verify (status set, output untouched).
    bool decap_into(const qarray<uint8_t>& datagram, qarray<uint8_t>& output);

    std::shared_ptr<qudpsa> record;
    qarray<uint8_t> hdr;
};

}  // namespace Quorvex
