// How the generator's lines on standard error show an attribute's value:
// keying material by its length only, anything else as written.
#pragma once

#include <tinyxml2.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "genvec_lists.h"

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

// The attributes of a `security` element but its name (or only those among
// `only`, when it names any), as "a=v b=w", keying material by its length.
inline std::string given_attributes(const tinyxml2::XMLElement* security,
                                    std::initializer_list<const char*> only = {}) {
    std::string given;
    for (const tinyxml2::XMLAttribute* a = security ? security->FirstAttribute() : nullptr; a; a = a->Next())
        if (only.size() ? genvec_lists::one_of(a->Name(), only) : std::strcmp(a->Name(), "name") != 0)
            given += std::string(given.empty() ? "" : " ") + shown(a->Name(), a->Value());
    return given;
}

}  // namespace Quorvex
