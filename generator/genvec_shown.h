// How the generator's lines on standard error show an attribute's value:
// keying material by its length only, anything else as written.
#pragma once

#include <cstring>
#include <string>

namespace Quorvex {

inline bool secret_attribute(const char* name) {
    for (const char* secret : {"cipherkey", "authkey", "sakey", "salt", "prvkey", "blobkey", "bkek"})
        if (std::strcmp(name, secret) == 0) return true;
    return false;
}

// "name=value", or "name=<N characters>" for keying material.
inline std::string shown(const char* name, const std::string& value) {
    if (!secret_attribute(name)) return std::string(name) + "=" + value;
    return std::string(name) + "=<" + std::to_string(value.size()) + " characters>";
}

}  // namespace Quorvex
