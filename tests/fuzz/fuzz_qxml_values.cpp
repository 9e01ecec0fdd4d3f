// Fuzz target of the XML value readers (XMLUtil::ToByte, ToShort, ToArray and
// the attribute queries over them). The first byte sizes and tags the array
// that ToArray overwrites; the rest is the attribute text. Numbers are checked
// against a plain reading written here and against each other; arrays must
// take the text's bytes from index 0 and never shrink or change their tag.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "qvfuzz.h"
#include "qxml.h"

using namespace Quorvex;

namespace {

// The number the readers must see, modulo 2^16, or false without a digit.
bool plain_number(const std::string& text, uint16_t* out) {
    std::size_t at = 0;
    unsigned base = 10;
    if (text.find("0x") != std::string::npos) at = 2, base = 16;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    uint32_t value = 0;
    bool any = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        value = (value * base + d) & 0xFFFF;
        any = true;
    }
    if (any) *out = static_cast<uint16_t>(value);
    return any;
}

}  // namespace

namespace qvfuzz {

// Every seed is a file of seeds/fuzz_qxml_values/: a selector byte (0, 0x45), then a text.
std::vector<input> seeds() { return {}; }

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t sel = data[0];
    // The readers see C strings: the text ends at its first NUL, as an attribute's would.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text.resize(std::strlen(text.c_str()));

    uint8_t byte = 0xA5;
    uint16_t word = 0x5AA5, plain = 0;
    const bool byte_ok = XMLUtil::ToByte(text.c_str(), &byte);
    const bool word_ok = XMLUtil::ToShort(text.c_str(), &word);
    const bool plain_ok = plain_number(text, &plain);
    qvfuzz::require(byte_ok == plain_ok && word_ok == plain_ok,
                    "a number read where there is none, or missed");
    if (plain_ok) {
        qvfuzz::require(word == plain, "ToShort read a different number");
        qvfuzz::require(byte == (plain & 0xFF), "ToByte read a different number");
    } else {
        qvfuzz::require(byte == 0xA5 && word == 0x5AA5, "a refused number changed the value");
    }

    const uint32_t before = sel & 0x3F;
    const endian_t tag = (sel & 0x40) ? LITTLE : BIG;
    qarray<uint8_t> array(before, tag);
    for (uint32_t i = 0; i < before; ++i) array[i] = static_cast<uint8_t>(0xC0 + i);
    qvfuzz::require(XMLUtil::ToArray(text.c_str(), &array), "ToArray refused");
    std::string digits = text;
    if (digits.find("0x") != std::string::npos) digits.erase(0, 2);
    const qarray<uint8_t> read(digits, BIG, false);
    qvfuzz::require(array.get_endian() == tag, "ToArray changed the tag");
    qvfuzz::require(array.get_size() == std::max(before, read.get_size()), "ToArray gave the wrong size");
    for (uint32_t i = 0; i < array.get_size(); ++i) {
        const uint8_t want = i < read.get_size() ? read[i] : static_cast<uint8_t>(0xC0 + i);
        qvfuzz::require(array[i] == want, "ToArray wrote the wrong bytes");
    }

    // The attribute queries say the same.
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* element = doc.NewElement("e");
    doc.InsertFirstChild(element);
    element->SetAttribute("v", text.c_str());
    uint8_t qbyte = 0xA5;
    uint16_t qword = 0x5AA5;
    const tinyxml2::XMLError want = plain_ok ? tinyxml2::XML_SUCCESS : tinyxml2::XML_WRONG_ATTRIBUTE_TYPE;
    qvfuzz::require(QueryByteAttribute(element, "v", &qbyte) == want && qbyte == byte, "byte query differs");
    qvfuzz::require(QueryShortAttribute(element, "v", &qword) == want && qword == word,
                    "short query differs");
    qarray<uint8_t> qarr;
    qvfuzz::require(QueryArrayAttribute(element, "v", &qarr) == tinyxml2::XML_SUCCESS && qarr == read,
                    "array query differs");
    qvfuzz::require(QueryByteAttribute(element, "w", &qbyte) == tinyxml2::XML_NO_ATTRIBUTE,
                    "absent attribute found");
    return 0;
}
