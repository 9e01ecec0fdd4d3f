// Base of every security-association record, and what a record's class
// declares: its typed accessor pair and the views of what to_xml writes. The
// record's source defines them from its field list (qrecord_fields.h), which
// declares once per record which field_t reaches which member, how it is
// copied and how it is written.
#pragma once

#include <tinyxml2.h>

#include <string>
#include <vector>

#include "qarray.h"
#include "qtypes.h"

namespace Quorvex {

// One attribute a record writes, as its field list declares it: the field it
// comes from (no_field for an attribute no accessor reaches), its XML name and
// the value's text as written.
inline constexpr field_t no_field = static_cast<field_t>(-1);
struct field_view {
    field_t id;
    const char* xml;
    std::string text;
};

class qsecass {
public:
    qsecass() = default;
    virtual ~qsecass() = default;
    // Writes the record as one `security` element; `direction` is written as `dir`.
    virtual void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) = 0;
    // The attributes to_xml writes now, in its order (records declared by a field list).
    virtual std::vector<field_view> field_views() const { return {}; }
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

// Declares, in a record's class, the typed accessor pair served by its field
// list, the list itself and its views; the source file declares the list
// (`fields()`) and defines the rest with QV_RECORD_FIELDS.
#define QV_DECLARE_RECORD_FIELDS                          \
    QV_DECLARE_FIELD_ACCESSORS                            \
    std::vector<field_view> field_views() const override; \
    static const auto& fields();

// The usual report of unknown fields: the accessor's text, then the field's
// name, as one line on standard error.
void report_field_line(const char* text, field_t field);

}  // namespace Quorvex
