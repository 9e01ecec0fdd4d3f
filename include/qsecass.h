// Base of every security-association record, and the small pieces every record
// shares: the field-slot tables behind the typed get_field/set_field accessors
// and the attribute writers of the `security` element.
//
// A record declares, once per value type, which field_t reaches which member:
//
//   static const field_slots<qipsa, uint8_t> u8_fields = {
//       {DSECN, &qipsa::dsecn}, {TTLHOP, &qipsa::ttl}, {FLAGS, &qipsa::flags}};
//   if (uint8_t* p = u8_fields.find(*this, field)) return *p;
//
// and its to_xml lists its attributes in the record's order:
//
//   open_security(printer, "ipsa");
//   xml_attr(printer, "ver", version); xml_attr(printer, "dsecn", dsecn); ...
//   printer.CloseElement();
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "EnumString"
#include "qarray.h"
#include "qtypes.h"

namespace Quorvex {

class qsecass {
public:
    qsecass() = default;
    virtual ~qsecass() = default;
    // Writes the record as one `security` element; `direction` is written as `dir`.
    virtual void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) = 0;
};

// Which member of Rec each field identifier reaches, for one value type T.
template <class Rec, class T>
class field_slots {
public:
    using slot = std::pair<field_t, T Rec::*>;
    field_slots(std::initializer_list<slot> s) : slots(s) {}

    T* find(Rec& record, field_t field) const {
        for (const auto& [id, member] : slots)
            if (id == field) return &(record.*member);
        return nullptr;
    }
    const T* find(const Rec& record, field_t field) const {
        for (const auto& [id, member] : slots)
            if (id == field) return &(record.*member);
        return nullptr;
    }
    bool serves(field_t field) const {
        for (const auto& s : slots)
            if (s.first == field) return true;
        return false;
    }

private:
    std::vector<slot> slots;
};

// The field's name, for the unknown-field lines of the accessors.
inline const std::string& field_name(field_t field) { return EnumString<field_t>::From(field); }

// Opens the record's `security` element with its `name` attribute.
inline void open_security(tinyxml2::XMLPrinter& printer, const char* kind) {
    printer.OpenElement("security", false);
    printer.PushAttribute("name", kind);
}

// Attribute writers: enumerations by name, numbers in decimal, truth values as
// "true"/"false", byte arrays in the plain text form (no separators).
template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
void xml_attr(tinyxml2::XMLPrinter& printer, const char* name, E value) {
    printer.PushAttribute(name, EnumString<E>::From(value).c_str());
}
inline void xml_attr(tinyxml2::XMLPrinter& printer, const char* name, bool value) {
    printer.PushAttribute(name, value ? "true" : "false");
}
inline void xml_attr(tinyxml2::XMLPrinter& printer, const char* name, uint8_t value) {
    printer.PushAttribute(name, std::to_string(static_cast<unsigned>(value)).c_str());
}
inline void xml_attr(tinyxml2::XMLPrinter& printer, const char* name, uint16_t value) {
    printer.PushAttribute(name, std::to_string(static_cast<unsigned>(value)).c_str());
}
inline void xml_attr(tinyxml2::XMLPrinter& printer, const char* name, uint32_t value) {
    printer.PushAttribute(name, std::to_string(value).c_str());
}
inline void xml_attr(tinyxml2::XMLPrinter& printer, const char* name, uint64_t value) {
    printer.PushAttribute(name, std::to_string(value).c_str());
}
inline void xml_attr(tinyxml2::XMLPrinter& printer, const char* name, const std::string& value) {
    printer.PushAttribute(name, value.c_str());
}
inline void xml_attr(tinyxml2::XMLPrinter& printer, const char* name, const qarray<uint8_t>& value) {
    printer.PushAttribute(name, const_cast<qarray<uint8_t>&>(value).to_string(false, 0, false).c_str());
}

}  // namespace Quorvex
