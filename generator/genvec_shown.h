// How the generator's lines on standard error show an attribute's value:
// keying material by its length only, anything else as written.
#pragma once

#include <tinyxml2.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "genvec_lists.h"

namespace Quorvex {

inline bool secret_attribute(const char* name) {
    for (const char* secret : {"cipherkey", "authkey", "sakey", "salt", "prvkey", "blobkey", "bkek", "mkidata"})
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

// Whether the element gives `name` in a form its literal query reads whole (a
// number of `bits`, or with 0 a bool): one it does not is named already, by
// the line that says how it was read, and gets no second line.
inline bool read_whole(const tinyxml2::XMLElement* e, const char* name, unsigned bits) {
    const char* text = e->Attribute(name);
    if (!text) return false;
    std::string t = text;
    t.erase(0, t.find_first_not_of(" \t\n\r"));
    t.erase(t.find_last_not_of(" \t\n\r") + 1);
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (bits == 0) return t == "TRUE" || t == "FALSE" || t == "1" || t == "0";
    const bool hex = t.size() > 2 && t[0] == '0' && t[1] == 'X';
    const std::string digits = hex ? t.substr(2) : t;
    if (digits.empty() || digits.size() > (hex ? 16u : 20u)) return false;
    for (char c : digits)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(c))
                  : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    errno = 0;
    const unsigned long long n = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    return errno == 0 && (bits >= 64 || n >> bits == 0);
}

}  // namespace Quorvex
