// Inputs of the signature-verification targets whose public key varies apart
// from the signature: the first byte chooses the key, the rest is message ||
// signature. A byte below 0x80 keeps the key pair's own public key; 0x80 + L
// takes the next L bytes of the input as the public key (L from 0 to 127).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qarray.h"
#include "qvfuzz.h"

namespace qvfuzz {

struct keyed_input {
    bool own_key = true;            // the key pair's own public key
    Quorvex::qarray<uint8_t> key;   // the key given in the input, when not
    const uint8_t* data = nullptr;  // message || signature
    std::size_t size = 0;
};

inline keyed_input split_keyed(const uint8_t* data, std::size_t size) {
    keyed_input k;
    if (size == 0) return k;
    const std::size_t length = data[0] & 0x7F;
    k.own_key = data[0] < 0x80;
    const std::size_t skip = 1 + (k.own_key ? 0 : std::min(length, size - 1));
    if (!k.own_key) k.key = Quorvex::qarray<uint8_t>(data + 1, static_cast<uint32_t>(skip - 1));
    k.data = data + skip;
    k.size = size - skip;
    return k;
}

// The input that gives the key (its own when key is null) and then message || signature.
inline input keyed(const Quorvex::qarray<uint8_t>* key, const input& rest) {
    input v(1 + (key ? key->get_size() : 0) + rest.size());
    v[0] = key ? static_cast<uint8_t>(0x80 + key->get_size()) : uint8_t{0};
    if (key) std::copy(key->begin(), key->end(), v.begin() + 1);
    std::copy(rest.begin(), rest.end(), v.end() - rest.size());
    return v;
}

}  // namespace qvfuzz
