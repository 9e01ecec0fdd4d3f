// The SSL/TLS/DTLS key block of the generator cut into a record's keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"

namespace Quorvex {
namespace genvec_tls {

struct key_lengths {
    uint32_t cipherkey, authkey, salt, iv;
};

struct key_material {
    qarray<uint8_t> cipherkey, authkey, salt, iv;
};

// Cuts the key, MAC key, salt and IV, in that order, from a key block of the
// suite's PRF. A block that is missing or not exactly as long as the lengths
// need is refused (std::runtime_error naming the suite), never cut into short
// or empty keys.
key_material cut_key_block(const std::shared_ptr<qarray<uint8_t>>& block, const key_lengths& lengths,
                           const std::string& suite);

}  // namespace genvec_tls
}  // namespace Quorvex
