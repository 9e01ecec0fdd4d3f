// Steps of one generated packet that do not depend on the generator's state:
// the base payload of a confidentiality stream, the fix-ups after the
// operation, and which of the two arrays is the packet's input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qenums.h"
#include "qprotocol.h"
#include "qrand.h"

namespace Quorvex {
namespace genvec_packet {

using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

// A sending packet has the payload as input and the engine's output as
// expected output; a receiving packet the other way round. Integrity streams
// always send.
inline bool sending(protocol_t kind, direction_t dir) { return kind == INTEGRITY || is_sending(dir); }

// Confidentiality payload: a random AAD in front of a body whose drawn length
// is rounded up to the cipher's block size.
inline bytes_ptr confident_payload(qrand& r, const std::string& datalen, uint32_t aadlen,
                                   uint32_t blocksize) {
    auto in = std::make_shared<qarray<uint8_t>>(r.getbyte(aadlen));
    in->append(r.getbyte(datalen.c_str(), blocksize));
    return in;
}

// After the operation: a receiving integrity packet is the message followed
// by its integrity value; a decrypting (receiving) confidentiality packet
// carries its AAD in front of the ciphertext, not of the expected plain text.
inline void fix_up(protocol_t kind, direction_t dir, uint32_t aadlen, qarray<uint8_t>& in,
                   qarray<uint8_t>& out) {
    if (kind == INTEGRITY && !is_sending(dir)) in.append(out);
    if (kind == CONFIDENT && !is_sending(dir)) {
        qarray<uint8_t> aad = in.split(aadlen);
        out.insert(0, aad);
    }
}

}  // namespace genvec_packet
}  // namespace Quorvex
