// The integrity-only engine (protocol INTEGRITY): computes a hash, MAC, keyed
// 3GPP MAC or CRC over a whole payload, as its record prescribes, and delivers
// that value (the ICV) as its output; it adds no header and does not encrypt.
// Decapsulation recomputes the ICV over a payload that ends in one and compares.
//
// The engine takes the record out of the caller's pointer and gives it back,
// unchanged by the packets, through get_security.
#pragma once

#include <memory>

#include "qintegritysa.h"
#include "qmodes.h"
#include "qprotocol.h"

namespace Quorvex {

class qintegrity : public qrecord_engine<qintegritysa> {
public:
    // Keeps the record's AUTH; tests nothing.
    explicit qintegrity(std::shared_ptr<qintegritysa>& sa);

    // Output: the ICV (ICVLEN bytes) alone.
    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    // Input: data, then ICVLEN bytes of ICV. Output: the computed ICV when it
    // matches; otherwise status INTEGRITY error 6 and ICVLEN zero bytes. A key
    // the mode layer refuses: error 28 and no output, either way.
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;
    using qrecord_engine::decap_packet;
    using qrecord_engine::encap_packet;
    using qrecord_engine::get_field;
    using qrecord_engine::set_field;

    // Served fields reach the record; another prints the engine's line and a
    // getter returns the engine's fallback. AUTH and DIRECTION set here change
    // the record only, not this engine.
    QV_DECLARE_FIELD_ACCESSORS

    // The authenticator of the last packet (empty before the first).
    std::shared_ptr<qmodes> get_authenticator() const { return authenticator; }

private:
    // A new authenticator from the engine's algorithm and the record's fields.
    std::shared_ptr<qmodes> build_authenticator();
    // Builds the packet's authenticator. A key the mode layer refuses for a
    // keyed algorithm leaves none: then the status reports error 28, the output
    // is emptied and true is returned, so that no packet carries a constant ICV
    // or passes.
    bool refused(bytes_ptr& output, uint32_t site);
    // Feeds data to the authenticator and reads icvlen bytes of result.
    qarray<uint8_t> compute_icv(qarray<uint8_t>& data, uint32_t icvlen);

    auth_t auth;
    std::shared_ptr<qmodes> authenticator;
};

}  // namespace Quorvex
