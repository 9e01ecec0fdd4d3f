// The configuration model: construction, settings by field and the test entries.
#include "qtestcfg.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <type_traits>

#include "qsafefile.h"

namespace Quorvex {

namespace {

// The result is true only when a document exists, has a first element, and that element's format
// attribute is exactly "testvx". A null document, an empty one or a missing attribute all give
// false.
bool has_testvx_format(const tinyxml2::XMLDocument* doc) {
    const tinyxml2::XMLElement* root = doc != nullptr ? doc->FirstChildElement() : nullptr;
    const char* format = root != nullptr ? root->Attribute("format") : nullptr;
    return format != nullptr && std::strcmp(format, "testvx") == 0;
}

// This only prints. Each constructor decides separately whether to exit or go on.
void report_wrong_format() {
    std::cerr << "In qtestcfg::qtestcfg(), invalid input type, please use *.testvx" << std::endl;
}

// A configuration that cannot be parsed leaves the program nothing to run.
void require_parsed(tinyxml2::XMLError result) {
    // Any tinyxml2 result other than success prints the numeric code and ends the process with
    // status 1. The text and file constructors therefore never see a failed parse.
    if (result == tinyxml2::XML_SUCCESS) return;
    std::cerr << "In qtestcfg::qtestcfg(), parse error in testbench configuration: "
              << static_cast<int>(result) << std::endl;
    std::exit(1);
}

// Only the six specialisations below exist, one for each type that get_field and set_field are
// instantiated for. The colour type prints under its qlogger name.
template <typename T>
const char* type_name();
template <>
const char* type_name<uint64_t>() {
    return "uint64_t";
}
template <>
const char* type_name<uint32_t>() {
    return "uint32_t";
}
template <>
const char* type_name<bool>() {
    return "bool";
}
template <>
const char* type_name<endian_t>() {
    return "endian_t";
}
template <>
const char* type_name<platform_t>() {
    return "platform_t";
}
template <>
const char* type_name<qtestcfg::asciicolor>() {
    return "qlogger::asciicolor";
}

// The field's enum name is printed so that a caller asking with the wrong type can see which field
// it used.
void report_unknown(const char* method, const char* type, field_t field) {
    std::cerr << "In qtestcfg::" << method << "(), unknown field requested for " << type << " : "
              << EnumString<field_t>::From(field) << '\n';
}

}  // namespace

// ---- construction -----------------------------------------------------------

// The document is taken over and checked before the output file is opened, so
// that a refused configuration leaves an existing output untouched.
qtestcfg::qtestcfg(std::shared_ptr<tinyxml2::XMLDocument>& doc, const char* out)
    : qtestcfg(
          [&doc] {
              // The caller's document is moved out, so it no longer owns it. The result is
              // recorded as success because this form receives an already parsed document. A wrong
              // format ends the process here, unlike the text and file forms.
              source src{std::move(doc), tinyxml2::XML_SUCCESS};
              doc.reset();
              if (!has_testvx_format(src.doc.get())) {
                  report_wrong_format();
                  std::exit(1);
              }
              return src;
          }(),
          out) {}

// parse_text exits on a parse error, so this delegation only continues with a parsed document.
qtestcfg::qtestcfg(const char* text, const char* out) : qtestcfg(parse_text(text), out) {}

qtestcfg::qtestcfg(std::string& path, const char* out) : qtestcfg(load_file(path), out) {}

// A null output path is stored as an empty string. The parse result and document are both kept for
// later use.
qtestcfg::qtestcfg(source src, const char* out)
    : XMLPrinter(out, false, 1),
      out_path_(out != nullptr ? out : ""),
      parse_result_(src.result),
      document_(std::move(src.doc)) {
    if (has_testvx_format(document_.get())) {
        // Accept walks the document and calls VisitEnter, VisitExit and Visit on this object. The
        // reader file uses those calls to fill the settings and the entries.
        document_->Accept(this);
    } else {
        report_wrong_format();  // the text and file forms go on with the defaults
    }
}

qtestcfg::~qtestcfg() = default;

qtestcfg::source qtestcfg::parse_text(const char* text) {
    source src{std::make_shared<tinyxml2::XMLDocument>(), tinyxml2::XML_SUCCESS};
    src.result = src.doc->Parse(text);
    require_parsed(src.result);
    return src;
}

// A reason from safefile::load_xml is printed whenever one is given, even if the result was
// success. Only a failed result stops the program.
qtestcfg::source qtestcfg::load_file(const std::string& path) {
    source src{std::make_shared<tinyxml2::XMLDocument>(), tinyxml2::XML_SUCCESS};
    std::string why;
    src.result = safefile::load_xml(*src.doc, path, why);
    if (!why.empty()) std::cerr << "In qtestcfg::qtestcfg(), " << path << " : " << why << std::endl;
    require_parsed(src.result);
    return src;
}

// ---- settings -----------------------------------------------------------------

template <>
uint64_t* qtestcfg::slot<uint64_t>(field_t field) {
    // Each slot specialisation maps a field to the address of its member. It gives null for any
    // field not of that type, and both accessors treat null as an unknown field.
    return field == SEED ? &seed_ : nullptr;
}

template <>
uint32_t* qtestcfg::slot<uint32_t>(field_t field) {
    switch (field) {
        case LOGLVL:
            return &loglvl_;
        case PTRSIZE:
            return &ptrsize_;
        case SGTSIZE:
            return &sgtsize_;
        default:
            return nullptr;
    }
}

template <>
bool* qtestcfg::slot<bool>(field_t field) {
    return field == STDOUT ? &stdout_ : nullptr;
}

template <>
endian_t* qtestcfg::slot<endian_t>(field_t field) {
    return field == ENDIAN ? &endian_ : nullptr;
}

template <>
platform_t* qtestcfg::slot<platform_t>(field_t field) {
    return field == PLATFORM ? &platform_ : nullptr;
}

template <>
qtestcfg::asciicolor* qtestcfg::slot<qtestcfg::asciicolor>(field_t field) {
    switch (field) {
        case DEBUGCLR:
            return &debugclr_;
        case INFOCLR:
            return &infoclr_;
        case WARNCLR:
            return &warnclr_;
        case ERRCLR:
            return &errclr_;
        case FATALCLR:
            return &fatalclr_;
        case PASSCLR:
            return &passclr_;
        default:
            return nullptr;
    }
}

template <typename T>
T qtestcfg::get_field(field_t field) const {
    // The const_cast lets the single non-const slot serve the getter too. The pointer is only
    // read.
    const T* value = const_cast<qtestcfg*>(this)->slot<T>(field);
    if (value != nullptr) return *value;
    report_unknown("get_field", type_name<T>(), field);
    // An unknown colour field falls back to the info colour. Any other type gives its zero value:
    // 0, false, or the enum's zero value.
    if constexpr (std::is_same_v<T, asciicolor>) return infoclr_;
    return T{};
}

template <typename T>
void qtestcfg::set_field(field_t field, T value) {
    // An unknown field leaves every member unchanged and only prints.
    T* target = slot<T>(field);
    if (target != nullptr)
        *target = value;
    else
        report_unknown("set_field", type_name<T>(), field);
}

// The templates are defined only in this file, so these six types are the only ones other files
// can use with get_field and set_field.
template uint64_t qtestcfg::get_field<uint64_t>(field_t) const;
template uint32_t qtestcfg::get_field<uint32_t>(field_t) const;
template bool qtestcfg::get_field<bool>(field_t) const;
template endian_t qtestcfg::get_field<endian_t>(field_t) const;
template platform_t qtestcfg::get_field<platform_t>(field_t) const;
template qtestcfg::asciicolor qtestcfg::get_field<qtestcfg::asciicolor>(field_t) const;
template void qtestcfg::set_field<uint64_t>(field_t, uint64_t);
template void qtestcfg::set_field<uint32_t>(field_t, uint32_t);
template void qtestcfg::set_field<bool>(field_t, bool);
template void qtestcfg::set_field<endian_t>(field_t, endian_t);
template void qtestcfg::set_field<platform_t>(field_t, platform_t);
template void qtestcfg::set_field<qtestcfg::asciicolor>(field_t, qtestcfg::asciicolor);

// ---- test entries -------------------------------------------------------------

void qtestcfg::get(std::shared_ptr<entry_map>& entries) const {
    // The caller receives a new copy of the entries, so changing it leaves the configuration
    // untouched. Any map the caller's pointer held before is released, not overwritten.
    entries = std::make_shared<entry_map>(entries_);
}

void qtestcfg::set(std::shared_ptr<entry_map>& entries) {
    // The entries are copied in, and a null pointer clears them.
    if (entries)
        entries_ = *entries;
    else
        entries_.clear();
}

}  // namespace Quorvex
