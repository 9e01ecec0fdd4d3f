// TCP engine: encapsulation puts the header template in front of a payload and
// fills in the checksum; decapsulation verifies the checksum, runs a small RFC 793
// connection state machine and returns the payload. The engine shares the
// caller's record and keeps its sequence numbers and send and receive variables
// up to date after every segment.
//
// The checksum covers the segment alone: no IP pseudo-header takes part. A
// caller that places the segment in an IP packet recomputes it there.
//
// Received segments are checked before anything is read from them: shorter than
// the fixed header, a data offset below 5 or a header longer than the segment
// gives ": Malformed packet" (error 33) and an empty output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qprotocol.h"
#include "qtcpsa.h"

namespace Quorvex {

class qtcp : public qprotocol {
public:
    enum tcpstate_t : int32_t {
        LISTEN = 0,
        SYN_SENT = 1,
        SYN_RECEIVED = 2,
        ESTABLISHED = 3,
        FIN_WAIT_1 = 4,
        FIN_WAIT_2 = 5,
        CLOSE_WAIT = 6,
        LAST_ACK = 7,
        TIME_WAIT = 8,
        CLOSED = 9,
    };
    // Options add_option appends: EOL 00, NOP 01, MSS 02 04 <value>,
    // WSOPT 03 03 <value>, SACKPERM 04 02, SACK nothing, TSOPT 08 0A <value>.
    enum tcpopt_t : int32_t { EOL = 0, NOP = 1, MSS = 2, WSOPT = 3, SACKPERM = 4, SACK = 5, TSOPT = 6 };

    // Control bits of header byte 13.
    static constexpr uint8_t FIN_BIT = 0x01, SYN_BIT = 0x02, RST_BIT = 0x04, PSH_BIT = 0x08, ACK_BIT = 0x10,
                             URG_BIT = 0x20;
    static constexpr uint32_t header_len = 20;
    static constexpr uint32_t max_header_len = 60;

    // Shares the caller's record (an empty pointer gets a default record, which
    // the caller then shares too) and builds the 20-byte template from it. Only
    // LISTEN, SYN_SENT and ESTABLISHED are meant as initial states; another one
    // is reported on standard error and kept.
    qtcp(tcpstate_t state, std::shared_ptr<qtcpsa>& record);
    qtcp(tcpstate_t state, std::shared_ptr<qtcpsa>& record, std::string& file);
    ~qtcp() override = default;

    // Appends one option to the template and sets the data offset to the
    // template length in whole words. Callers align their options with NOP or
    // EOL; encapsulation pads the header with zeros to a word boundary. An option
    // outside 0..6, or one that would take the header beyond 60 bytes, appends
    // nothing and reports error 5.
    void add_option(tcpopt_t option, qarray<uint8_t>& value);

    using qprotocol::decap_packet;
    // Single-array form: as many bytes as `packet` holds are read from the
    // payload file and encapsulated into `packet`.
    void encap_packet(bytes_ptr& packet) override;
    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;

    qarray<uint8_t> get_hdr() override;
    void set_hdr(qarray<uint8_t>& header) override;
    void set_field(field_t field, uint64_t value) override;
    uint64_t get_field(field_t field) override;
    // The field as it stands in `segment` (the sequence variables and the state
    // come from the engine); a segment too short for the field reports error 33.
    uint64_t get_field(field_t field, qarray<uint8_t>& segment) override;

    // Exchanges the engine's record pointer with the caller's.
    void get_security(std::shared_ptr<qtcpsa>& record) { sa.swap(record); }
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

private:
    void init();
    qtcpsa& rec();
    // Template bytes at [pos, pos + width) as a big-endian number, and back;
    // a template shorter than the fixed header is first filled up with zeros.
    uint32_t hdr_number(uint32_t pos, uint32_t width);
    void set_hdr_number(uint32_t pos, uint32_t width, uint32_t value);
    void fail(uint32_t error, uint32_t site);
    // The acceptability test of a segment in ESTABLISHED.
    bool acceptable(uint32_t seg_seq, uint32_t seg_len);

    std::shared_ptr<qtcpsa> sa;
    tcpstate_t state;
    qarray<uint8_t> hdr;
};

}  // namespace Quorvex
