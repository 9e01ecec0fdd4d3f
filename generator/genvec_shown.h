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

// Whether `text` is a number written out whole as the reader of a number of
// `bits` bits (1 to 64) reads it: decimal digits, or with `hex` "0x" and
// hexadecimal digits, white space around, no larger than the bits hold. The
// 32- and 64-bit readers take "0X" too; the 8- and 16-bit one only "0x" (it
// reads "0X10" as 0). Its value, when whole, in `value`.
inline bool whole_number(const char* text, unsigned bits, bool hex = true, uint64_t* value = nullptr) {
    std::string t = text ? text : "";
    const size_t first = t.find_first_not_of(" \t\n\r"), last = t.find_last_not_of(" \t\n\r");
    if (first == std::string::npos) return false;
    t = t.substr(first, last - first + 1);
    const bool hex_form = hex && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || (bits > 16 && t[1] == 'X'));
    if (hex_form) t = t.substr(2);
    const uint64_t base = hex_form ? 16 : 10;
    uint64_t n = 0;
    for (char c : t) {
        const int d = std::isdigit(static_cast<unsigned char>(c))                ? c - '0'
                      : hex_form && std::isxdigit(static_cast<unsigned char>(c)) ? std::toupper(c) - 'A' + 10
                                                                                 : -1;
        if (d < 0 || n > (UINT64_MAX - static_cast<uint64_t>(d)) / base) return false;
        n = n * base + static_cast<uint64_t>(d);
    }
    if (bits < 64 && n >> bits != 0) return false;
    if (value) *value = n;
    return true;
}
inline bool whole_flag(const char* text) {
    std::string t = text ? text : "";
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t == "TRUE" || t == "FALSE" || t == "1" || t == "0";
}

// Whether the element gives `name` in a form its literal query reads whole (a
// number of `bits`, or with 0 a bool): one it does not is named already, by
// the line that says how it was read, and gets no second line.
inline bool read_whole(const tinyxml2::XMLElement* e, const char* name, unsigned bits) {
    const char* text = e->Attribute(name);
    if (!text) return false;
    if (bits == 0) {
        std::string t = text;
        t.erase(0, t.find_first_not_of(" \t\n\r"));
        t.erase(t.find_last_not_of(" \t\n\r") + 1);
        return whole_flag(t.c_str());
    }
    return whole_number(text, bits);
}

}  // namespace Quorvex
