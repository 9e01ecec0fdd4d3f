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
#include <iostream>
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

// How the typed accessors store and hand out a value type. Arrays (of bytes or
// of words) are stored as arrays whichever form the accessor takes: the array
// form hands out the elements in order tagged BIG, the shared-pointer form a new
// array made by the tagged copy (reversed or swapped when the stored array is
// tagged LITTLE). Both setters store the given elements and tag; a null pointer
// stores an empty array.
template <class T>
struct field_storage {
    using type = T;
    static T out(const T& v) { return v; }
    static T in(T v) { return v; }
};
template <class E>
struct field_storage<qarray<E>> {
    using type = qarray<E>;
    static qarray<E> out(const qarray<E>& v) {
        qarray<E> copy(v);
        copy.set_endian(BIG);
        return copy;
    }
    static qarray<E> in(qarray<E> v) { return v; }
};
template <class E>
struct field_storage<std::shared_ptr<qarray<E>>> {
    using type = qarray<E>;
    static std::shared_ptr<qarray<E>> out(const qarray<E>& v) { return std::make_shared<qarray<E>>(v, BIG); }
    static qarray<E> in(const std::shared_ptr<qarray<E>>& v) { return v ? *v : qarray<E>(); }
};

// One typed accessor pair of a record, declared once: which field_t reaches
// which member (or derived value), which of them the setter may change, the
// texts of the unknown-field lines and the getter's fallback. The record
// supplies how a line is completed (its own layout) as the report callable,
// called with the accessor's text and the field.
//
//   static const field_table<qconfidentsa, uint32_t> t(
//       {t.rw(ICVLEN, &qconfidentsa::icvlen), t.derived(CKEYLEN, &key_length)},
//       "In qconfidentsa::set_field<uint32_t>(), unknown field requested: ",  // getter text
//       "In qconfidentsa::set_field<uint32_t>(), unknown field requested: ",  // setter text
//       0);
// The getter's fallback as handed out: a shared array is a new one each time,
// never one array that every caller of every record would share.
template <class T>
T fresh_fallback(const T& v) {
    return v;
}
template <class X>
std::shared_ptr<X> fresh_fallback(const std::shared_ptr<X>& v) {
    return v ? std::make_shared<X>(*v) : nullptr;
}

template <class Rec, class T>
class field_table {
public:
    using stored = typename field_storage<T>::type;
    struct entry {
        field_t id;
        stored Rec::*member;           // null for a derived value
        stored (*derive)(const Rec&);  // read-only value computed from the record
        bool writable;
    };
    static entry rw(field_t id, stored Rec::*m) { return {id, m, nullptr, true}; }
    static entry ro(field_t id, stored Rec::*m) { return {id, m, nullptr, false}; }
    static entry derived(field_t id, stored (*f)(const Rec&)) { return {id, nullptr, f, false}; }

    field_table(std::initializer_list<entry> e, const char* get_text, const char* set_text, T fallback)
        : entries(e), get_text(get_text), set_text(set_text), fallback(std::move(fallback)) {}

    template <class Report>
    T get(const Rec& record, field_t field, Report&& report) const {
        for (const entry& e : entries)
            if (e.id == field) return field_storage<T>::out(e.member ? record.*(e.member) : e.derive(record));
        report(get_text, field);
        return fresh_fallback(fallback);
    }
    template <class Report>
    void set(Rec& record, field_t field, T value, Report&& report) const {
        for (const entry& e : entries)
            if (e.id == field && e.writable) {
                record.*(e.member) = field_storage<T>::in(std::move(value));
                return;
            }
        report(set_text, field);
    }
    bool gets(field_t field) const {
        for (const entry& e : entries)
            if (e.id == field) return true;
        return false;
    }

private:
    std::vector<entry> entries;
    const char* get_text;
    const char* set_text;
    T fallback;
};

// Instantiates a record's (or engine's) typed accessor pair for one value type,
// in the source file that defines the pair.
#define QV_FIELD_ACCESSORS(CLASS, T)         \
    template T CLASS::get_field<T>(field_t); \
    template void CLASS::set_field<T>(field_t, T);

// Declares the typed accessor pair in a record's (or engine's) class; the
// source file defines it and instantiates it with QV_FIELD_ACCESSORS.
#define QV_DECLARE_FIELD_ACCESSORS \
    template <class T>             \
    T get_field(field_t field);    \
    template <class T>             \
    void set_field(field_t field, T value);

// The field's name, for the unknown-field lines of the accessors.
inline const std::string& field_name(field_t field) { return EnumString<field_t>::From(field); }

// The usual report callable of a field_table: the accessor's text, then the
// field's name, as one line on standard error.
inline void report_field_line(const char* text, field_t field) {
    std::cerr << text << field_name(field) << std::endl;
}

// The report callable of records whose lines name the accessor's value type
// between text and field: "<text><type> : <field>".
struct typed_field_line {
    const char* type;
    void operator()(const char* text, field_t field) const {
        std::cerr << text << type << " : " << field_name(field) << std::endl;
    }
};

// Whether an accessor serves the field; when it does not, the accessors'
// line "In <record>::<accessor>(), unknown field requested for <word> : <field>".
inline bool field_served(bool served, const char* record, const char* accessor, const char* word,
                         field_t field) {
    if (!served)
        std::cerr << "In " << record << "::" << accessor << "(), unknown field requested for " << word
                  << " : " << field_name(field) << std::endl;
    return served;
}

// A typed accessor's reach into a record field held in a plain member.
template <class Record, class T, T Record::*Member, field_t Field>
struct member_field {
    static constexpr field_t own = Field;
    static T get(const Record& r) { return r.*Member; }
    static void set(Record& r, T v) { r.*Member = std::move(v); }
};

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
