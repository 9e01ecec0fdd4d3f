// The IEEE 802.16 (WiMAX) MAC engine: builds the 6-byte generic MAC header (or
// the 2-byte advanced one) from its record, numbers each PDU with a 32-bit
// packet number sent least significant byte first (injecting the test
// conditions of its condition list), encrypts the payload with AES-CCM or
// SM4-CCM (or only authenticates it), appends an 8-byte ICV and, with the CRC
// indicator, a CRC-32. The receiving side checks the size, the number against
// the anti-replay window, the CRC and the ICV, in that order, and moves the
// record's PN and window only for a PDU that passed them all.
//
// The record is shared with the caller. Status words carry the protocol byte WIMAX.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qmodes.h"
#include "qprotocol.h"
#include "qrand.h"
#include "qwimaxsa.h"
#include "qwindow.h"

namespace Quorvex {

class qwimax : public qprotocol {
public:
    // Site numbers of the status words this engine reports.
    enum site : uint32_t {
        SITE_NO_RECORD = 1,   // the record was handed out with get_security
        SITE_REPLAY = 2,      // injected condition
        SITE_EXHAUSTED = 3,   // the record's PN is the last number
        SITE_TX_CIPHER = 4,   // CCM object refused (key length)
        SITE_RX_SHORT = 20,   // PDU shorter than header, PN, ICV (and CRC)
        SITE_RX_AGMH = 21,    // advanced-header PDUs are not taken apart
        SITE_RX_WINDOW = 22,  // anti-replay refusal
        SITE_RX_CRC = 23,     // CRC-32 mismatch
        SITE_RX_ICV = 24,     // ICV mismatch
        SITE_RX_CIPHER = 25,  // CCM object refused (key length)
        SITE_GET_PDU = 30,    // get_field(field, pdu): field not served or PDU too short
        SITE_SET = 31,        // set_field: field not served in this mode
    };

    // Shares the record (a default one when none is given), builds the header
    // and the window (a record without a window gets a fresh one of ARLEN bits).
    qwimax(std::shared_ptr<qrand>& rand, std::shared_ptr<qwimaxsa>& record, std::string& conditions);

    using qprotocol::decap_packet;
    using qprotocol::encap_packet;
    using qprotocol::get_field;
    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;
    qarray<uint8_t> get_hdr() override { return header; }
    uint64_t get_field(field_t field, qarray<uint8_t>& pdu) override;
    void set_hdr(qarray<uint8_t>& hdr) override { header = hdr; }
    void set_field(field_t field, uint64_t value) override;
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

    // Exchanges the engine's record pointer with the caller's.
    void get_security(std::shared_ptr<qwimaxsa>& other) { sa.swap(other); }

    static constexpr uint32_t generic_header = 6, advanced_header = 2, pn_size = 4, icv_size = 8,
                              crc_size = 4;

private:
    uint32_t fail(uint32_t error, site where) { return status = make_status(WIMAX, error, where); }
    bool has_record() { return sa || (fail(ERR_PROGRAMMING, SITE_NO_RECORD), false); }
    bool advanced() const;
    // Fills the header from the record.
    void init();
    // Start of every packet: status 0, an empty output; false without a record.
    bool begin(bytes_ptr& output);
    // CCM over one PDU under the record's cipher and key: `out` is the payload
    // encrypted or decrypted (nothing with EC clear), `tag` the computed ICV.
    bool protect(qmodes::dir_t dir, const qarray<uint8_t>& hdr, const qarray<uint8_t>& pnb,
                 const qarray<uint8_t>& payload, bool ec, qarray<uint8_t>& out, qarray<uint8_t>& tag);

    std::shared_ptr<qwimaxsa> sa;
    std::string conditions;
    std::shared_ptr<qwindow<uint32_t, uint32_t>> window;
    qarray<uint8_t> header;
};

}  // namespace Quorvex
