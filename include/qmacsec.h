// The MACsec engine (IEEE 802.1AE, GCM-AES-128/256 and the XPN suites of
// 802.1AEbw): builds each frame's addresses and SecTAG from its record,
// encrypts or only authenticates the user data, numbers the frames (injecting
// the test conditions of its condition list), inserts VLAN tags outside the
// protected region; on the receiving side strips the tags, checks the SecTAG
// flags, the packet number against the anti-replay window and the ICV.
//
// The record is shared with the caller: PN, XPN and the window it holds move
// with every frame (on the receiving side only once the ICV has verified).
// Status words carry the protocol byte MACSEC.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qmacsecsa.h"
#include "qprotocol.h"
#include "qrand.h"
#include "qwindow.h"

namespace Quorvex {

class qmacsec : public qprotocol {
public:
    // Site numbers of the status words this engine reports.
    enum site : uint32_t {
        SITE_NO_RECORD = 1,   // the record was handed out with get_security
        SITE_TX_FLAGS = 2,    // TCI/AN with ES and SC, or SC and SCB
        SITE_TX_ENABLE = 3,   // not in use or not transmitting
        SITE_REPLAY = 4,      // injected condition
        SITE_ROLLOVER = 5,    // packet number rolled over
        SITE_TX_CIPHER = 6,   // AES-GCM object refused (key length)
        SITE_SALT = 7,        // extended numbering with a salt that is not 12 bytes
        SITE_RX_SHORT = 20,   // frame shorter than its tags, header and ICV
        SITE_RX_VLAN = 21,    // VLAN tags do not match
        SITE_RX_WINDOW = 22,  // anti-replay refusal
        SITE_RX_FLAGS = 23,   // TCI/AN with ES and SC, or SC and SCB
        SITE_RX_ENABLE = 24,  // not in use or not receiving
        SITE_RX_ICV = 25,     // ICV mismatch
        SITE_RX_CIPHER = 26,  // AES-GCM object refused (key length)
        SITE_GET = 30,        // get_field: field not served
        SITE_GET_FRAME = 31,  // get_field(field, frame): field not served
        SITE_SET = 32,        // set_field: field not served, or an enable flag in the wrong direction
    };

    // Shares the record (a default one when none is given); a mode named with
    // "XPN" turns USEXT on; stamps the record's times and builds the header
    // (msinit); a record without a window gets a fresh one of ARLEN bits.
    qmacsec(std::shared_ptr<qrand>& rand, std::shared_ptr<qmacsecsa>& record, std::string& conditions);

    using qprotocol::decap_packet;
    using qprotocol::encap_packet;
    using qprotocol::get_field;
    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;
    qarray<uint8_t> get_hdr() override { return header; }
    uint64_t get_field(field_t field) override;
    uint64_t get_field(field_t field, qarray<uint8_t>& frame) override;
    void set_hdr(qarray<uint8_t>& hdr) override { header = hdr; }
    void set_field(field_t field, uint64_t value) override;
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

    // Stamps the record's three times with now and rebuilds the 20-byte header
    // (destination, source, EtherType, the record's TCI/AN, sl, the record's PN)
    // and the SCI bytes.
    void msinit(uint64_t source, uint64_t destination, uint64_t sci, uint16_t ethertype, uint8_t sl);
    // Exchanges the engine's record pointer with the caller's.
    void get_security(std::shared_ptr<qmacsecsa>& other) { sa.swap(other); }

    // The ICV is cut from the 16-byte GCM tag: the longest a frame carries.
    static constexpr uint32_t max_icv = 16;
    // The SecTAG's short length (SL) for a payload: its length below 48 bytes, else 0.
    static uint8_t short_length(uint64_t payload) { return payload < 48 ? static_cast<uint8_t>(payload) : 0; }

    // A word at offset 12 or 16 of a frame is a VLAN tag when its TPID (the
    // high 16 bits) is 802.1Q 0x8100, 802.1ad 0x88A8 or 802.1ah 0x8E87.
    static bool is_vlan_tag(uint32_t word);
    // Two tags match when TPID and VLAN identifier agree; priority and DEI are
    // not compared.
    static bool same_vlan(uint32_t a, uint32_t b);
    // The tag a frame of this record carries first: VLANTAG1, or VLANTAG2 when
    // that one is set alone (0 for none).
    static uint32_t first_tag(qmacsecsa& record);

    // Seconds since midnight of a "%Y-%m-%d.%X" time text (0 when it is no such text).
    static uint32_t seconds_of_day(const std::string& time);
    // A TCI/AN with ES and SC, or with SC and SCB: a SecTAG no station sends,
    // refused by both sides.
    static bool forbidden_flags(uint8_t tci);
    // A TCI/AN with E and without C: the frame is sent as it is, without ICV,
    // and a receiver hands the whole frame back unchecked.
    static bool passed_unchecked(uint8_t tci);
    // Whether the frames this engine sends come back whole from a receiver (by
    // the TCI/AN of its header).
    bool frames_returned_whole() const { return header.get_size() > 14 && passed_unchecked(header[14]); }

private:
    uint32_t fail(uint32_t error, site where) { return status = make_status(MACSEC, error, where); }
    bool has_record() { return sa || (fail(ERR_PROGRAMMING, SITE_NO_RECORD), false); }
    // Extended numbering with a salt that is not 12 bytes: status 30.
    bool salt_refused();
    // The 12-byte GCM nonce: SCI and PN, or with extended numbering SSCI, XPN and
    // PN XORed with the salt (false, status 30, for a salt that is not 12 bytes).
    bool nonce(const qarray<uint8_t>& sci_bytes, uint32_t xpn, uint32_t pn, qarray<uint8_t>& out);

    std::shared_ptr<qmacsecsa> sa;
    std::string conditions;
    std::shared_ptr<qwindow<uint32_t, uint32_t>> window;
    qarray<uint8_t> scibytes;
    qarray<uint8_t> header;
};

}  // namespace Quorvex
