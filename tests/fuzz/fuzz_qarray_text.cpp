// Fuzz target of the qarray text reader. The first byte chooses the element
// type (uint8_t or char), the byte order tag and hexadecimal or raw text; the
// rest is the text. The result is compared with a plain reading of the text
// form written here, and a hexadecimal result must read back from every text
// form the array writes.
#include <algorithm>
#include <string>

#include "qvfuzz.h"

using namespace Quorvex;

namespace {

// -1 skipped, -2 refused, else the digit value.
int digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case '+':
        case '_':
        case '\b':
            return -1;
        default:
            return -2;
    }
}

// What the reader must give: the digit pairs in order, nothing for a text
// with a refused character or an odd number of digits; LITTLE reverses.
std::vector<uint8_t> expected(const std::string& text, endian_t e) {
    std::vector<uint8_t> out;
    int hi = -1;
    for (unsigned char c : text) {
        const int v = digit(c);
        if (v == -2) return {};
        if (v == -1) continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    if (hi >= 0) return {};
    if (e == LITTLE) std::reverse(out.begin(), out.end());
    return out;
}

template <typename T>
void check(const std::string& text, endian_t e, bool raw) {
    const qarray<T> a(text, e, raw);
    qvfuzz::require(a.get_endian() == e, "the tag is not the one asked for");
    std::vector<uint8_t> got(a.get_size());
    for (uint32_t i = 0; i < a.get_size(); ++i) got[i] = static_cast<uint8_t>(a[i]);
    if (raw) {
        qvfuzz::require(got == std::vector<uint8_t>(text.begin(), text.end()), "raw text not kept as it is");
        return;
    }
    qvfuzz::require(got == expected(text, e), "hexadecimal text read wrongly");
    // The digit form and the XML element text form read back (tag BIG: the
    // written form is in element order); the bracketed listing is for people.
    const std::string forms[] = {a.to_string(false, 0, false), a.to_string(true, 7, true)};
    for (const std::string& form : forms) {
        const qarray<T> back(form, BIG, false);
        qvfuzz::require(back == a, "written text does not read back");
    }
}

}  // namespace

namespace qvfuzz {

// Every seed is a file of seeds/fuzz_qarray_text/: a selector byte (0, 1, 2, 7), then a text.
std::vector<input> seeds() { return {}; }

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t sel = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const endian_t e = (sel & 1) ? LITTLE : BIG;
    const bool raw = (sel & 2) != 0;
    if (sel & 4)
        check<char>(text, e, raw);
    else
        check<uint8_t>(text, e, raw);
    return 0;
}
