/*
 * Adds file output and byte-level values to tinyxml2. The XMLPrinter subclass can open its own
 * file, refusing FIFO names. It can collect text in pending_ and hand it to fwrite once 256 KiB
 * have gathered. It drops indentation until something has been written. XMLUtil and the Query
 * functions convert 8-bit, 16-bit and byte-array attribute text in both directions. Parse results
 * are mapped onto tinyxml2 error codes. The document functions print through a given printer or
 * stdout, or save to a FILE or a file name and report write failures as errors.
 */
#include "qxml.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <iostream>
#include <vector>

namespace Quorvex {

namespace {

// A FIFO under an output name would hold the open until some reader came.
bool is_fifo(const char* filename) {
    // stat follows symbolic links, so a link that points to a FIFO is refused as well.
    struct stat st {};
    return ::stat(filename, &st) == 0 && S_ISFIFO(st.st_mode);
}

std::FILE* open_output(const char* filename) {
    if (filename == nullptr) return nullptr;
    // A null name returns null without a message; a FIFO name or a failed fopen prints one.
    std::FILE* fp = is_fifo(filename) ? nullptr : std::fopen(filename, "w");
    if (fp == nullptr) std::cerr << "Error opening output file " << filename << '\n';
    return fp;
}

// Digits outside the base end the number: in base 10, 'b' maps to 11, which is not below 10, so it
// gives -1.
int digit_value(char c, int base) {
    int d;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    else
        return -1;
    return d < base ? d : -1;
}

// The unsigned number of an 8- or 16-bit value, modulo 2^64 (which keeps it
// exact modulo 256 and 65536). False when no digit can be read.
bool read_unsigned(const char* text, uint64_t* out) {
    if (text == nullptr) return false;
    int base = 10;
    if (std::strstr(text, "0x") != nullptr) {
        text += 2;
        base = 16;
    }
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    uint64_t value = 0;
    bool any = false;
    // Digits accumulate until the first non-digit, and any trailing text is ignored. "300" gives
    // 300, which ToByte cuts to 300 mod 256 = 44. A sign is no digit, so "-1" is refused.
    for (int d; (d = digit_value(*text, base)) >= 0; ++text) {
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        any = true;
    }
    // out is left unchanged when no digit was read.
    if (any) *out = value;
    return any;
}

}  // namespace

// ---- printer ----------------------------------------------------------------

XMLPrinter::XMLPrinter(const char* filename, bool compact, int depth)
    : detail::xml_output_file(open_output(filename), filename != nullptr),
      tinyxml2::XMLPrinter(xml_output_file::file, compact, depth) {}

// With no file, the base printer collects the text in its own memory buffer.
XMLPrinter::XMLPrinter(std::nullptr_t, bool compact, int depth)
    : detail::xml_output_file(), tinyxml2::XMLPrinter(nullptr, compact, depth) {}

// The caller keeps ownership of fp: close flushes it but never fcloses it.
XMLPrinter::XMLPrinter(std::FILE* fp, bool compact, int depth)
    : detail::xml_output_file(fp, false), tinyxml2::XMLPrinter(fp, compact, depth) {}

// Destruction always closes, so pending text reaches the file even without an explicit close.
XMLPrinter::~XMLPrinter() { close(); }

bool XMLPrinter::is_open() const { return file != nullptr && !closed; }

bool XMLPrinter::close() {
    if (file == nullptr) return !owns_file;  // a memory printer, or a file that did not open
    if (closed) return false;
    // Pending text goes first, then fflush. A failure at any step makes the result false without
    // skipping the later steps.
    bool ok = flush_pending();
    ok = std::fflush(file) == 0 && !std::ferror(file) && ok;
    // Only an owned file is marked closed, so a second close on it returns false and later writes
    // are ignored.
    if (owns_file) {
        ok = (std::fclose(file) == 0) && ok;
        closed = true;
    }
    return ok;
}

void XMLPrinter::ClearBuffer(bool resetToFirstElement) {
    tinyxml2::XMLPrinter::ClearBuffer(resetToFirstElement);
    // Clearing the buffer restarts indentation suppression, so the next first line is again not
    // indented.
    started_ = false;
}

void XMLPrinter::PrintSpace(int depth) {
    // No indentation before the first output, so the document does not start with spaces.
    if (!started_) return;
    for (int i = 0; i < depth; ++i) Putc(' ');
}

// The text is formatted twice: once into nothing to learn its length, then into a buffer of len +
// 1. va_copy is needed because the first pass uses up args. Going through Write keeps formatted
// text on the same buffered path as everything else.
void XMLPrinter::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int len = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (len > 0) {
        std::vector<char> text(static_cast<size_t>(len) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        Write(text.data(), static_cast<size_t>(len));
    }
    va_end(again);
}

namespace {
// 1 << 18 = 262144 bytes.
constexpr size_t kPendingLimit = 1u << 18;
}

bool XMLPrinter::flush_pending() {
    if (!pending_.empty()) {
        // A short fwrite sets write_failed_ for good, and the pending text is dropped rather than
        // retried; every later flush then reports false.
        if (std::fwrite(pending_.data(), 1, pending_.size(), file) != pending_.size()) write_failed_ = true;
        pending_.clear();
    }
    return !write_failed_;
}

void XMLPrinter::append(const char* data, size_t size) {
    // Reserving the full limit once keeps appends from reallocating before the flush point.
    if (pending_.capacity() < kPendingLimit) pending_.reserve(kPendingLimit);
    pending_.append(data, size);
    // pending_ at 262100 bytes plus a 100-byte append reaches the limit and is flushed at once.
    if (pending_.size() >= kPendingLimit) flush_pending();
}

void XMLPrinter::Write(const char* data, size_t size) {
    // Empty writes do not count as output for the indentation rule, and nothing is written after
    // close.
    if (size == 0 || closed) return;
    started_ = true;
    // When buffered() holds, text goes to pending_; otherwise it goes straight to the base
    // printer.
    if (buffered())
        append(data, size);
    else
        tinyxml2::XMLPrinter::Write(data, size);
}

void XMLPrinter::Putc(char ch) {
    if (closed) return;
    started_ = true;
    if (buffered())
        append(&ch, 1);
    else
        tinyxml2::XMLPrinter::Putc(ch);
}

// The value is written in decimal into 8 bytes, which "255" and "65535" fit, and pushed as an
// ordinary string attribute.
void XMLPrinter::PushAttribute(const char* name, uint8_t value) {
    char buf[8];
    XMLUtil::ToStr(value, buf, sizeof buf);
    tinyxml2::XMLPrinter::PushAttribute(name, buf);
}

void XMLPrinter::PushAttribute(const char* name, uint16_t value) {
    char buf[8];
    XMLUtil::ToStr(value, buf, sizeof buf);
    tinyxml2::XMLPrinter::PushAttribute(name, buf);
}

void XMLPrinter::PushText(const qarray<uint8_t>& array) {
    // Empty text closes the start tag and marks the element as holding text,
    // so that its end tag follows on the same line.
    tinyxml2::XMLPrinter::PushText("", false);
    if (closed) return;
    if (!buffered()) {
        // The unbuffered path builds the whole text first; the buffered path below appends
        // straight into pending_ without the copy.
        const std::string text = array.to_string(true, 5, true);
        Write(text.data(), text.size());
        return;
    }
    started_ = true;
    array.append_string(pending_, true, 5, true);
    if (pending_.size() >= kPendingLimit) flush_pending();
}

// ---- values -----------------------------------------------------------------

void XMLUtil::ToStr(uint8_t value, char* buffer, int size) {
    // Nothing is written for a null buffer or a size below 1.
    if (buffer != nullptr && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%hhu", value);
}

void XMLUtil::ToStr(uint16_t value, char* buffer, int size) {
    if (buffer != nullptr && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%hu", value);
}

// The text is cut to size - 1 characters and always terminated: size 4 with a 10-character text
// keeps 3 characters.
void XMLUtil::ToStr(const qarray<uint8_t>& array, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return;
    std::string text = array.to_string(true, 5, true);
    size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Only the low 8 bits are kept, so "256" becomes 0; value is untouched when the text is refused.
bool XMLUtil::ToByte(const char* text, uint8_t* value) {
    uint64_t v;
    if (value == nullptr || !read_unsigned(text, &v)) return false;
    *value = static_cast<uint8_t>(v);
    return true;
}

bool XMLUtil::ToShort(const char* text, uint16_t* value) {
    uint64_t v;
    if (value == nullptr || !read_unsigned(text, &v)) return false;
    *value = static_cast<uint16_t>(v);
    return true;
}

namespace {
// The hex digits of an array text: a "0x" anywhere drops its first two characters.
std::string array_digits(const char* text) {
    std::string digits(text);
    if (digits.find("0x") != std::string::npos) digits.erase(0, 2);
    return digits;
}
}  // namespace

// Returns true on every path, including null arguments, where nothing changes. IsArray is the
// check on whether the text is whole hex.
bool XMLUtil::ToArray(const char* text, qarray<uint8_t>* array) {
    if (text == nullptr || array == nullptr) return true;
    array->update(0, qarray<uint8_t>(array_digits(text), BIG, false));
    return true;
}

// A null text counts as an array.
bool XMLUtil::IsArray(const char* text) { return text == nullptr || hex_text_whole(array_digits(text)); }

// ---- queries ----------------------------------------------------------------

tinyxml2::XMLError QueryByteValue(const tinyxml2::XMLAttribute* attribute, uint8_t* value) {
    // A missing attribute gives XML_NO_ATTRIBUTE and unreadable text gives
    // XML_WRONG_ATTRIBUTE_TYPE; value is left unchanged in both cases.
    if (attribute == nullptr) return tinyxml2::XML_NO_ATTRIBUTE;
    return XMLUtil::ToByte(attribute->Value(), value) ? tinyxml2::XML_SUCCESS
                                                      : tinyxml2::XML_WRONG_ATTRIBUTE_TYPE;
}

tinyxml2::XMLError QueryShortValue(const tinyxml2::XMLAttribute* attribute, uint16_t* value) {
    if (attribute == nullptr) return tinyxml2::XML_NO_ATTRIBUTE;
    return XMLUtil::ToShort(attribute->Value(), value) ? tinyxml2::XML_SUCCESS
                                                       : tinyxml2::XML_WRONG_ATTRIBUTE_TYPE;
}

tinyxml2::XMLError QueryArrayValue(const tinyxml2::XMLAttribute* attribute, qarray<uint8_t>* array) {
    if (attribute == nullptr) return tinyxml2::XML_NO_ATTRIBUTE;
    // ToArray's result is not used: any present attribute gives XML_SUCCESS.
    XMLUtil::ToArray(attribute->Value(), array);
    return tinyxml2::XML_SUCCESS;
}

namespace {
// A null element or name yields no attribute, so the Query*Attribute functions report
// XML_NO_ATTRIBUTE instead of dereferencing it.
const tinyxml2::XMLAttribute* find(const tinyxml2::XMLElement* element, const char* name) {
    return element != nullptr && name != nullptr ? element->FindAttribute(name) : nullptr;
}
}  // namespace

tinyxml2::XMLError QueryByteAttribute(const tinyxml2::XMLElement* element, const char* name, uint8_t* value) {
    return QueryByteValue(find(element, name), value);
}

tinyxml2::XMLError QueryShortAttribute(const tinyxml2::XMLElement* element, const char* name,
                                       uint16_t* value) {
    return QueryShortValue(find(element, name), value);
}

tinyxml2::XMLError QueryArrayAttribute(const tinyxml2::XMLElement* element, const char* name,
                                       qarray<uint8_t>* array) {
    return QueryArrayValue(find(element, name), array);
}

// ---- documents --------------------------------------------------------------

void PrintDocument(const tinyxml2::XMLDocument& doc, tinyxml2::XMLPrinter* printer) {
    // A caller's printer is used as it is; without one, a non-compact printer on stdout is used.
    if (printer != nullptr) {
        doc.Accept(printer);
        return;
    }
    XMLPrinter out(stdout, false, 2);
    doc.Accept(&out);
}

tinyxml2::XMLError SaveDocument(tinyxml2::XMLDocument& doc, std::FILE* fp, bool compact) {
    // Clearing first means ErrorID reports only what happens during this save.
    doc.ClearError();
    if (fp == nullptr) return tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED;
    // The printer does not own fp; its destructor at return flushes pending text into fp before
    // the caller flushes or closes it.
    XMLPrinter out(fp, compact, 2);
    doc.Accept(&out);
    return doc.ErrorID();
}

tinyxml2::XMLError SaveDocument(tinyxml2::XMLDocument& doc, const char* filename, bool compact) {
    // Null and FIFO names are refused before fopen, so a FIFO cannot block the save.
    std::FILE* fp = filename != nullptr && !is_fifo(filename) ? std::fopen(filename, "w") : nullptr;
    if (fp == nullptr) return tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED;
    tinyxml2::XMLError err = SaveDocument(doc, fp, compact);
    // Flush and close results are combined; a failed write turns success into
    // XML_ERROR_FILE_COULD_NOT_BE_OPENED, while an earlier error code is kept.
    bool written = std::fflush(fp) == 0 && !std::ferror(fp);
    written = std::fclose(fp) == 0 && written;
    return err == tinyxml2::XML_SUCCESS && !written ? tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED : err;
}

}  // namespace Quorvex
