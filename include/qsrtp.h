// The SRTP engine: protects RTP payloads into SRTP packets (header, optional
// header extension, encrypted payload, optional MKI, tag) and checks them.
// Profiles: AES or ARIA in counter mode with HMAC-SHA1 (this system's own
// counter block, not RFC 3711's), AES/ARIA-GCM and AES-CCM with the 16-byte tag
// cut to the profile's length, and NULL_SRTP. The record's keys are the session
// keys: no key derivation.
//
// The record is shared with the caller: SEQNUM, ROC and the window move with
// every packet (on the receiving side only once the tag has verified, with or
// without a window: a receiver without one estimates the roll-over counter of
// each packet from the last number verified). Status
// words carry the protocol byte SRTP.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qprotocol.h"
#include "qrand.h"
#include "qsrtpsa.h"
#include "qwindow.h"

namespace Quorvex {

class qsrtp : public qprotocol {
public:
    // Site numbers of the status words this engine reports.
    enum site : uint32_t {
        SITE_NO_RECORD = 1,    // the record was handed out with get_security
        SITE_EXTHDR = 2,       // extension header length field does not fit its size
        SITE_REPLAY = 3,       // injected condition
        SITE_EXHAUSTED = 4,    // 48-bit packet index ran out
        SITE_TX_PROFILE = 5,   // unregistered profile, or AEAD with an MKI
        SITE_TX_SALT = 6,      // salt length does not fit the IV
        SITE_TX_CIPHER = 7,    // cipher or MAC object refused (key length)
        SITE_TX_PADDING = 8,   // padding block size beyond what the count byte holds
        SITE_RX_SHORT = 20,    // packet shorter than its header, extension, MKI and tag
        SITE_RX_WINDOW = 21,   // anti-replay refusal
        SITE_RX_PROFILE = 22,  // unregistered profile, or AEAD with an MKI
        SITE_RX_SALT = 23,     // salt length does not fit the IV
        SITE_RX_CIPHER = 24,   // cipher or MAC object refused (key length)
        SITE_RX_ICV = 25,      // tag mismatch
        SITE_RX_PADDING = 26,  // padding count beyond the payload
        SITE_RX_INDEX = 27,    // the estimated packet index passes the last 48-bit index
        SITE_FIELD = 30,       // get_field/set_field: field not served
        SITE_CSRC = 31,        // CSRC index beyond the header's list, or a packet too short for a field
    };

    // The profile families, by name.
    enum family_t { HMAC_FAMILY, AEAD_FAMILY, NULL_FAMILY, UNKNOWN_FAMILY };
    static family_t family(srtpcipher_t cipher);
    // The tag length a profile gives.
    static uint32_t tag_length(srtpcipher_t cipher);
    // Whether a header extension's length field (bytes 2..3, in 32-bit
    // words) counts exactly the bytes after its first four: a receiver splits
    // the extension off by that field (the set-up check is looser).
    static bool extension_whole(const qarray<uint8_t>& exthdr);
    // The most CSRC words the header's 4-bit count can announce to a receiver.
    static constexpr uint32_t max_csrc = 15;

    // Shares the record (a default one when none is given), builds the header
    // (init) and the window over SEQNUM and ROC; a record without a window gets
    // a fresh one of ARLEN bits.
    qsrtp(std::shared_ptr<qrand>& rand, std::shared_ptr<qsrtpsa>& record, std::string& conditions);

    // Builds the header from the record and sets the record's ICVLEN from its profile.
    void init();

    using qprotocol::decap_packet;
    using qprotocol::encap_packet;
    using qprotocol::get_field;
    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;
    qarray<uint8_t> get_hdr() override { return header; }
    uint64_t get_field(field_t field, qarray<uint8_t>& packet) override {
        return get_field(field, packet, 0);
    }
    uint64_t get_field(field_t field, qarray<uint8_t>& packet, uint32_t index);
    void set_hdr(qarray<uint8_t>& hdr) override { header = hdr; }
    void set_field(field_t field, uint64_t value) override { set_field(field, value, 0); }
    void set_field(field_t field, uint64_t value, uint32_t index);
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

    qarray<uint8_t> get_exthdr();
    void set_exthdr(qarray<uint8_t>& ext);
    // Exchanges the engine's record pointer with the caller's.
    void get_security(std::shared_ptr<qsrtpsa>& other) { sa.swap(other); }

private:
    uint32_t fail(uint32_t error, site where) { return status = make_status(SRTP, error, where); }
    bool has_record() { return sa || (fail(ERR_PROGRAMMING, SITE_NO_RECORD), false); }
    // Encrypts or decrypts `text` in place and computes the tag (the full MAC or
    // 16-byte AEAD tag); false, with the status set, when the profile cannot run.
    bool protect(bool sending, const qarray<uint8_t>& aad, qarray<uint8_t>& text, uint32_t ssrc, uint16_t seq,
                 uint32_t roc, qarray<uint8_t>& tag);

    std::shared_ptr<qsrtpsa> sa;
    std::string conditions;
    std::shared_ptr<qwindow<uint16_t, uint32_t>> window;
    qarray<uint8_t> header;
};

}  // namespace Quorvex
