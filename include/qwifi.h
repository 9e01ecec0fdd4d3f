// The IEEE 802.11 (WiFi and WiGig) frame-protection engine. From its record it
// builds the MAC header of the frames it sends (octets in transmission bit
// order) followed by the 8-octet PN header, numbers each frame with a 48-bit
// packet number (injecting the test conditions of its condition list), and
// protects the body CCMP/GCMP-style with AES or SM4, or a management frame's
// header and body BIP-style with AES-CMAC or AES-GMAC; an FCS may follow. The
// receiving side checks the frame's size, the number against the window, the
// FCS and the integrity value, in that order, and moves the record's PN and
// window only for a frame that passed them all.
//
// Deliberately not IEEE 802.11 to the letter: header octets bit-reversed, nonces
// carrying PN0 first, HT control inside the AAD, the CCM tag computed 16 octets
// long and cut to ICVLEN, BIP without the MME, and a KDF whose counter and length
// are big-endian.
//
// The record is shared with the caller. Status words carry the protocol byte WIFI.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qmodes.h"
#include "qprotocol.h"
#include "qrand.h"
#include "qwifisa.h"
#include "qwindow.h"

namespace Quorvex {

class qwifi : public qprotocol {
public:
    // Site numbers of the status words this engine reports.
    enum site : uint32_t {
        SITE_TX_REPLAY = 197,     // injected REPLAY
        SITE_TX_LATE = 201,       // injected LATE
        SITE_TX_ROLLOVER = 205,   // injected ROLLOVER
        SITE_TX_ROLLUNDER = 209,  // injected ROLLUNDER
        SITE_TX_ICVLEN = 410,     // ICVLEN above the 16-octet tag
        SITE_TX_PROTECT = 417,    // protection refused (cipher/auth, key length)
        SITE_TX_HEADER = 418,     // a template set without a whole MAC header
        SITE_TX_EXHAUSTED = 419,  // the next PN would pass 2^48 - 1, the last a frame carries
        SITE_RX_SHORT = 470,      // frame shorter than its header, PN header, ICV and FCS
        SITE_RX_ICVLEN = 471,     // ICVLEN above the 16-octet tag
        SITE_RX_WINDOW = 476,     // anti-replay refusal
        SITE_RX_FCS = 544,        // FCS mismatch
        SITE_RX_ICV = 634,        // AEAD integrity value mismatch
        SITE_RX_BIP = 692,        // BIP integrity value mismatch
        SITE_RX_PROTECT = 705,    // protection refused
        SITE_SET = 904,           // set_field: field not served or its condition fails
        SITE_SET_HDR = 905,       // set_hdr: a template without room for the PN header
        SITE_GET = 1029,          // get_field(field)
        SITE_GET_FRAME = 1252,    // get_field(field, frame), also a frame too short for the field
    };

    // Shares the record (a default one when none is given), builds the header
    // template and the PN window (a record without a window gets a fresh one).
    // A record PN beyond 48 bits is stored back as its low 48 bits.
    qwifi(std::shared_ptr<qrand>& rand, std::shared_ptr<qwifisa>& record, std::string& conditions);

    using qprotocol::decap_packet;
    using qprotocol::encap_packet;
    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;
    qarray<uint8_t> get_hdr() override { return header; }
    uint64_t get_field(field_t field) override;
    uint64_t get_field(field_t field, qarray<uint8_t>& frame) override;
    // A template shorter than the PN header is refused (status, template kept);
    // one shorter than a MAC header and the PN header is taken, but sends no
    // frame (status).
    void set_hdr(qarray<uint8_t>& hdr) override;
    void set_field(field_t field, uint64_t value) override;
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

    // Exchanges the engine's record pointer with the caller's.
    void get_security(std::shared_ptr<qwifisa>& other) { sa.swap(other); }

    // The 802.11 KDF: HMAC (SHA-1, SHA-256, SHA-384 or SHA-512) in counter mode
    // over i || label || context || L, i and L two octets big-endian; `out`
    // becomes a new array of ceil(bits / 8) octets. Another alg prints one line
    // and leaves `out` as it was.
    static void kdf(auth_t alg, bytes_ptr& key, bytes_ptr& label, bytes_ptr& context, bytes_ptr& out,
                    uint32_t bits);

    // Frame-control tests, on FRAMECTL (first octet in bits 15..8).
    static bool management(uint16_t fc) { return (fc & 0x3000) == 0x0000; }
    static bool qos_data(uint16_t fc) { return (fc & 0x3100) == 0x1100; }
    static bool four_addresses(uint16_t fc) { return (fc & 0x30C0) == 0x10C0; }
    static bool ht_control(uint16_t fc) { return (fc & 0x3101) == 0x1101 || (fc & 0x3001) == 0x0001; }
    // MAC-header length: 24, +6 with Address 4, +2 with QoS control, +4 with HT control.
    static uint32_t mac_header_length(uint16_t fc) {
        return base_header + (four_addresses(fc) ? 6 : 0) + (qos_data(fc) ? 2 : 0) + (ht_control(fc) ? 4 : 0);
    }

    // Every MAC header holds frame control to sequence control: 24 octets.
    static constexpr uint32_t base_header = 24, pn_header = 8, fcs_size = 4, max_icv = 16;
    static constexpr uint64_t pn_mask = 0xFFFFFFFFFFFFull;

private:
    uint32_t fail(uint32_t error, site where) { return status = make_status(WIFI, error, where); }
    // Fills the header template from the record.
    void init();
    uint16_t framectl() const { return sa->get_field<uint16_t>(FRAMECTL); }
    // Writes the six PN octets into the template's PN header.
    void put_pn(uint64_t pn);
    // Nonce and AAD of a frame whose MAC header is `h`, laid out by `fc`.
    qarray<uint8_t> nonce(uint16_t fc, const qarray<uint8_t>& h, uint64_t pn) const;
    qarray<uint8_t> aad(uint16_t fc, const qarray<uint8_t>& h) const;
    // The record's protection over one frame: `out` the body encrypted or
    // decrypted (the body itself for BIP), `icv` the first ICVLEN octets of the
    // tag. False when the cipher/auth pair or the key is refused.
    bool protect(qmodes::dir_t dir, const qarray<uint8_t>& nonce, const qarray<uint8_t>& aad,
                 const qarray<uint8_t>& body, qarray<uint8_t>& out, qarray<uint8_t>& icv);

    std::shared_ptr<qwifisa> sa;
    std::string conditions;
    qarray<uint8_t> header;
    std::shared_ptr<qwindow<uint64_t, uint64_t>> window;
};

}  // namespace Quorvex
