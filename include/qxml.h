// The system's XML printer and value queries, on top of tinyxml2.
//
// tinyxml2's classes cannot gain members, so the additions are:
//
//   Quorvex::XMLPrinter      a tinyxml2::XMLPrinter with one space per nesting
//                            level, the first item of the output at column 0, a
//                            constructor that opens a file by name, and push
//                            operations for 8-bit, 16-bit and byte-array values.
//   Quorvex::XMLUtil         tinyxml2::XMLUtil plus ToStr/ToByte/ToShort/ToArray.
//   Query...Value(attr, &v)  free functions in place of XMLAttribute members.
//   Query...Attribute(elem, "name", &v)
//                            free functions in place of XMLElement members.
//   PrintDocument, SaveDocument
//                            in place of XMLDocument::Print and ::SaveFile, which
//                            would print with the library's indentation.
//
// Inside namespace Quorvex, XMLPrinter and XMLUtil name the classes below; write
// tinyxml2:: for every other library type (XMLDocument, XMLElement...), and do
// not put `using namespace tinyxml2` where these names are used.
//
// Layout: an element opened at depth d starts on a new line indented by d
// spaces, except the first item of the output, which starts at its beginning;
// each element raises the depth by one. A file printer started at depth 1 puts
// the root at column 0, its children at 2 spaces, theirs at 3.
//
//   Quorvex::XMLPrinter out("run.quorx", false, 1);
//   if (!out.is_open()) { /* tell the user the file was not written */ }
//   out.OpenElement("packet");
//   out.PushAttribute("ttl", uint8_t{64});
//   out.OpenElement("data");
//   out.PushText(payload);          // qarray<uint8_t> as formatted hex text
//   out.CloseElement();
//   out.CloseElement();
//   if (!out.close()) { /* write or close failed */ }
//
//   uint16_t port;
//   if (QueryShortAttribute(element, "port", &port) == tinyxml2::XML_SUCCESS) ...
#pragma once

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "qarray.h"

namespace Quorvex {

namespace detail {
// Holds the file a named-file printer opens; a base of XMLPrinter so that the
// file is open before the library printer is built on it.
struct xml_output_file {
    explicit xml_output_file(std::FILE* fp = nullptr, bool owned = false) : file(fp), owns_file(owned) {}
    std::FILE* file;
    bool owns_file;  // opened by name: the printer closes it (null when the open failed)
    bool closed = false;
};
}  // namespace detail

class XMLPrinter : private detail::xml_output_file, public tinyxml2::XMLPrinter {
public:
    // Opens filename with mode "w" (created or truncated) and prints into it; a
    // null filename prints into memory (CStr()). When the file cannot be opened,
    // "Error opening output file <name>" goes to standard error, is_open() is
    // false and the output is collected in memory instead.
    explicit XMLPrinter(const char* filename, bool compact = false, int depth = 0);
    XMLPrinter(std::nullptr_t = nullptr, bool compact = false, int depth = 0);
    // Prints into a stream the caller opened and closes (standard output, say).
    XMLPrinter(std::FILE* fp, bool compact, int depth);
    // Flushes and closes a file this printer opened.
    ~XMLPrinter() override;

    XMLPrinter(const XMLPrinter&) = delete;
    XMLPrinter& operator=(const XMLPrinter&) = delete;

    // True while the printer writes into a file (opened by name and not yet
    // closed, or given by the caller).
    bool is_open() const;
    // Flushes the output and closes a file the printer opened; later output is
    // dropped. True when every byte reached the file; false for a file that was
    // never opened or a failed write or close. A memory printer gives true.
    bool close();

    using tinyxml2::XMLPrinter::PushAttribute;
    using tinyxml2::XMLPrinter::PushText;
    void PushAttribute(const char* name, uint8_t value);   // decimal
    void PushAttribute(const char* name, uint16_t value);  // decimal
    // Element text: to_string(true, 5, true) of the array, not as CDATA. Hex
    // text holds no character to escape, so it goes to the output as it is.
    void PushText(const qarray<uint8_t>& array);
    // A std::string would otherwise be read as hexadecimal into a qarray;
    // pass text as const char*.
    void PushText(const std::string&) = delete;

    // The output collected so far also counts as the start of the output.
    void ClearBuffer(bool resetToFirstElement = true);

protected:
    // One space per level; nothing before the first item of the output.
    void PrintSpace(int depth) override;
    void Print(const char* format, ...) override;
    void Write(const char* data, size_t size) override;
    void Putc(char ch) override;

private:
    // A file opened by name is written through pending_, a large piece at a
    // time, instead of one stream write per small piece of an element.
    bool buffered() const { return owns_file && file != nullptr; }
    void append(const char* data, size_t size);
    bool flush_pending();

    bool started_ = false;  // something has been written
    std::string pending_;
    bool write_failed_ = false;
};

struct XMLUtil : tinyxml2::XMLUtil {
    using tinyxml2::XMLUtil::ToStr;
    // Decimal, at most size characters with the terminating NUL.
    static void ToStr(uint8_t value, char* buffer, int size);
    static void ToStr(uint16_t value, char* buffer, int size);
    // to_string(true, 5, true) of the array, cut to size - 1 characters.
    static void ToStr(const qarray<uint8_t>& array, char* buffer, int size);

    // Unsigned number, hexadecimal when the text contains "0x" anywhere (its
    // first two characters are then skipped), else decimal; leading white space
    // skipped, reading stops at the first non-digit. Stores the number modulo
    // 256 (65536) and gives true; gives false and leaves value alone when no
    // digit is read.
    static bool ToByte(const char* text, uint8_t* value);
    static bool ToShort(const char* text, uint16_t* value);
    // Hexadecimal bytes (a "0x" anywhere drops the first two characters),
    // read as the array text form with tag BIG; they overwrite *array from
    // index 0, growing it when needed. The array never shrinks and keeps its
    // tag; a refused text changes nothing. Always true.
    static bool ToArray(const char* text, qarray<uint8_t>* array);
    // Whether ToArray takes `text` whole rather than refusing it.
    static bool IsArray(const char* text);
};

// XML_SUCCESS, or XML_WRONG_ATTRIBUTE_TYPE with the target unchanged; a null
// attribute gives XML_NO_ATTRIBUTE.
tinyxml2::XMLError QueryByteValue(const tinyxml2::XMLAttribute* attribute, uint8_t* value);
tinyxml2::XMLError QueryShortValue(const tinyxml2::XMLAttribute* attribute, uint16_t* value);
// Always XML_SUCCESS for an attribute (see XMLUtil::ToArray).
tinyxml2::XMLError QueryArrayValue(const tinyxml2::XMLAttribute* attribute, qarray<uint8_t>* array);

// XML_NO_ATTRIBUTE (target unchanged) when element is null or has no attribute
// name, else the Query...Value result.
tinyxml2::XMLError QueryByteAttribute(const tinyxml2::XMLElement* element, const char* name, uint8_t* value);
tinyxml2::XMLError QueryShortAttribute(const tinyxml2::XMLElement* element, const char* name,
                                       uint16_t* value);
tinyxml2::XMLError QueryArrayAttribute(const tinyxml2::XMLElement* element, const char* name,
                                       qarray<uint8_t>* array);

// Prints doc through printer; without one, to standard output at depth 2.
void PrintDocument(const tinyxml2::XMLDocument& doc, tinyxml2::XMLPrinter* printer = nullptr);
// Clears doc's error, prints it on fp at depth 2 and gives doc's error code
// (XML_ERROR_FILE_COULD_NOT_BE_OPENED for a null fp).
tinyxml2::XMLError SaveDocument(tinyxml2::XMLDocument& doc, std::FILE* fp, bool compact = false);
// The same into filename (mode "w"); XML_ERROR_FILE_COULD_NOT_BE_OPENED when the
// file cannot be opened, written or closed.
tinyxml2::XMLError SaveDocument(tinyxml2::XMLDocument& doc, const char* filename, bool compact = false);

}  // namespace Quorvex
