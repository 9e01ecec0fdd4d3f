// The confidentiality-only engine (protocol CONFIDENT): encrypts or decrypts a
// whole payload with one cipher of the mode layer, as its record prescribes, and
// adds no header. In the tagged modes (GCM, CCM, AEAD) the first AADLEN payload
// bytes are additional authenticated data and ICVLEN tag bytes follow the
// ciphertext; the AAD is not repeated in the output.
//
// The engine takes the record out of the caller's pointer and gives it back,
// with its IV advanced once per packet, through get_security.
#pragma once

#include <memory>

#include "qconfidentsa.h"
#include "qmodes.h"
#include "qprotocol.h"

namespace Quorvex {

class qconfident : public qrecord_engine<qconfidentsa> {
public:
    // Selects the mode-layer cipher and mode and checks the IV's and the key's
    // byte counts; a refusal is left in the status word, the engine is still
    // built, and every later packet fails with that status and no output.
    explicit qconfident(std::shared_ptr<qconfidentsa>& sa);

    // Output: ciphertext, then the tag in the tagged modes.
    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    // Input: AAD, ciphertext, tag. Output: the plaintext, written also after a
    // tag mismatch (status CONFIDENT error 6).
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;
    using qrecord_engine::decap_packet;
    using qrecord_engine::encap_packet;
    using qrecord_engine::get_field;
    using qrecord_engine::set_field;

    // Served fields reach the record; another sets CONFIDENT error 5 (after the
    // record's own line) and a getter returns the engine's fallback. CIPHER and
    // DIRECTION set here change the record only, not this engine.
    QV_DECLARE_FIELD_ACCESSORS

    qmodes::cipher_t get_qcipher() const { return qcipher; }
    qmodes::mode_t get_qmode() const { return qmode; }
    // The mode-layer direction: for SNOW 3G and ZUC the 3GPP DIRECTION bit (1 for
    // ENC and DOWNLINK); for every other cipher 1 (encrypt) on the sending
    // directions ENCAP, ENC and UPLINK, 0 (decrypt) on the others.
    qmodes::dir_t get_qdir() const;

private:
    bool tagged() const { return qmode == qmodes::GCM || qmode == qmodes::CCM || qmode == qmodes::AEAD; }
    // The mode-layer object for one packet, over the record's key and IV.
    std::shared_ptr<qmodes> packet_cipher(qmodes::dir_t dir);
    void advance_iv();
    // A refused IV or key (at construction, or by the mode layer for this
    // packet): the status reports it, the output is emptied and true is
    // returned, on every packet, so that nothing unprotected or forged passes.
    bool refused(const std::shared_ptr<qmodes>& c, bytes_ptr& output, uint32_t site);

    uint32_t refusal = 0;  // the construction's refusal of the IV or key, 0 when none
    qmodes::cipher_t qcipher = qmodes::AES;
    qmodes::mode_t qmode = qmodes::CBC;
};

}  // namespace Quorvex
