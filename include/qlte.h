// The LTE engine for the PDCP and RLC layers: encapsulation numbers the SDU,
// builds the data or control PDU header of the record's layer, ciphers the
// payload and appends the MAC-I (computed over the header and the ciphered
// payload); decapsulation splits off the MAC-I, reads the sequence number,
// checks it against the anti-replay window, verifies the MAC-I and deciphers.
//
// COUNT is HFNI shifted left by SNLEN, ORed with the sequence number, and
// never repeats: when the sequence number wraps, HFNI moves on, and a COUNT
// that would wrap its 32 bits is refused (error 3, no PDU). A receiver takes
// HFNI + 1 for a number more than half the number space below the last one
// accepted. The record (SEQNUM, HFNI, the window's BITMAP, RLC LENGTHIND)
// moves on the receiving side only once the MAC-I has verified.
//
// The record is shared with the caller. Status words carry the protocol byte
// LTE, also for RLC records.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qltesa.h"
#include "qmodes.h"
#include "qprotocol.h"
#include "qrand.h"
#include "qwindow.h"

namespace Quorvex {

class qlte : public qprotocol {
public:
    // Site numbers of the status words this engine reports.
    enum site : uint32_t {
        SITE_NO_RECORD = 1,   // the record was handed out with get_security
        SITE_TX_FORMAT = 2,   // no header for TYPE and SNLEN
        SITE_TX_CONTROL = 3,  // control PDU type refused
        SITE_REPLAY = 4,      // injected condition
        SITE_TX_COUNT = 5,    // COUNT would wrap its 32 bits
        SITE_TX_CIPHER = 6,   // ciphering algorithm or key refused
        SITE_TX_AUTH = 7,     // integrity algorithm or key refused
        SITE_TX_LENGTH = 8,   // RLC SDU longer than its length indicator carries
        SITE_RX_SHORT = 20,   // PDU shorter than its MAC-I and header
        SITE_RX_FORMAT = 21,  // no rule for TYPE and SNLEN
        SITE_RX_WINDOW = 22,  // anti-replay refusal
        SITE_RX_ICV = 23,     // MAC-I mismatch
        SITE_RX_CIPHER = 24,  // ciphering algorithm or key refused
        SITE_RX_AUTH = 25,    // integrity algorithm or key refused
        SITE_RX_COUNT = 26,   // COUNT would wrap its 32 bits
        SITE_RX_LENGTH = 27,  // RLC length indicator beyond the payload
        SITE_GET = 30,        // get_field: field not served
        SITE_GET_PDU = 31,    // header field reader: field not served or past the PDU
        SITE_SET = 32,        // set_field: field not served
    };

    // Shares the record (a default one when none is given). With BITMAPLEN
    // not 0 the window starts at the record's COUNT with the record's BITMAP.
    qlte(std::shared_ptr<qrand>& rand, std::shared_ptr<qltesa>& record, std::string& conditions);

    using qprotocol::decap_packet;
    using qprotocol::encap_packet;
    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;
    qarray<uint8_t> get_hdr() override { return header; }
    // Record fields as 64-bit values (DATACTRL 0 for a control PDU, PDUTYPE its type).
    uint64_t get_field(field_t field) override;
    // One header field of `pdu` (see qltepdu.h); 0 and error 5 for a field not
    // served or past the end of the PDU.
    uint64_t get_field(field_t field, qarray<uint8_t>& pdu) override;
    void set_hdr(qarray<uint8_t>& hdr) override { header = hdr; }
    void set_field(field_t field, uint64_t value) override;
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

    // Exchanges the engine's record pointer with the caller's.
    void get_security(std::shared_ptr<qltesa>& other) { sa.swap(other); }

    // The low `bits` bits set (all 32 for 32 and more, none for 0 and less).
    static uint32_t low_bits(int bits);
    // COUNT of a sequence number under a hyper frame number: HFN << SNLEN | SN,
    // bits above bit 31 lost.
    static uint32_t count_of(uint32_t hfn, uint32_t sn, int snlen);

private:
    uint32_t fail(uint32_t error, site where) { return status = make_status(LTE, error, where); }
    bool has_record() { return sa || (fail(ERR_PROGRAMMING, SITE_NO_RECORD), false); }
    // Ciphers (encap) or deciphers `in` under COUNT; SNOWV_GCM also gives its
    // tag. false with the status set when the algorithm or key is refused.
    bool cipher(bool encap, uint32_t count, const qarray<uint8_t>& hdr, const qarray<uint8_t>& in,
                qarray<uint8_t>& out, qarray<uint8_t>& tag);
    // The MAC-I of `pdu` under COUNT. false with the status set when refused.
    bool mac_i(bool encap, uint32_t count, const qarray<uint8_t>& pdu, qarray<uint8_t>& mac);

    std::shared_ptr<qltesa> sa;
    std::string conditions;
    qarray<uint8_t> header;
    std::shared_ptr<qwindow<uint32_t, uint32_t>> window;
    std::shared_ptr<qmodes> cipher_object;
    std::shared_ptr<qmodes> integrity_object;
};

}  // namespace Quorvex
