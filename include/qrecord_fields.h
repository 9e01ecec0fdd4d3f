// A record's field list and the attribute writers of the `security` element;
// included by the record sources only. The list declares once per record
// which field_t reaches which member, how it is copied and how it is written:
//
//   field(TTLHOP, &qipsa::ttlhop, "ttl"), field(FLAGS, &qipsa::flags, "flags"), ...
//   fields().write_element(printer, "ipsa", *this);
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "EnumString"
#include "qarray.h"
#include "qfield_table.h"
#include "qsecass.h"
#include "qtypes.h"

namespace Quorvex {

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
inline void xml_attr(tinyxml2::XMLPrinter& printer, const char* name, int value) {
    printer.PushAttribute(name, std::to_string(value).c_str());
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

inline void xml_attr(tinyxml2::XMLPrinter& printer, const char* name, const qarray<uint32_t>& value) {
    xml_attr(printer, name, qarray<uint8_t>(value, BIG));
}

// A record's field list: one ordered declaration per record of every field an
// accessor reaches or to_xml writes, and per accessor value type the texts of
// its unknown-field lines and its getter's fallback. The list serves the typed
// getters and setters, the copy constructor and to_xml:
//
//   const auto& qwimaxsa::fields() {
//       static const auto list = make_record_fields<qwimaxsa>(
//           report_field_line,
//           std::make_tuple(field_access<cipher_t>{"<getter text>", "<setter text>", AES_GCM}, ...),
//           std::make_tuple(field(DIRECTION, &qwimaxsa::direction, "dir"),
//                           field(CIPHERKEY, &qwimaxsa::cipherkey, "cipherkey").shared(), ...));
//       return list;
//   }
//   QV_RECORD_FIELDS(qwimaxsa)
//
// The field_access entries are the record's one list of value types:
// QV_RECORD_FIELDS instantiates the accessor pair for each of them.
//
// A field's entry says where a record departs from the plain rule: read-only,
// derived from other fields, a setter with a rule of its own or one that serves
// the field only while the record allows it, also served as a shared pointer,
// not copied, written only when, or written as another value. Read-only wins
// over a setter's own rule, in whichever order the two are given.
//
// How an entry is written is part of its type, so that a written field whose
// value type has no attribute writer (xml_attr) fails to compile rather than
// being left out of the element: give it `.writes(...)` or a writer.
enum class field_write { none, as_stored, by_writer };

template <class Rec, class M>
struct field_data {
    using value_type = M;
    field_t id = no_field;
    const char* xml = nullptr;          // attribute name; null: not written
    M Rec::*member = nullptr;           // null for a derived value
    M (*derive)(const Rec&) = nullptr;  // value computed from the record
    void (*store)(Rec&, M) = nullptr;   // setter with a rule of its own
    bool read_only = false;
    bool (*settable_if)(const Rec&) = nullptr;  // setter serves the field only while this holds
    bool as_shared = false;                     // also served in the shared-pointer form
    bool shared_as_array = false;               // ... as a new array of what the array getter hands out
    bool copied = true;
    bool (*written_if)(const Rec&) = nullptr;
    std::function<void(tinyxml2::XMLPrinter&, const char*, const Rec&)> writer;  // when not the stored value

    M value_of(const Rec& r) const { return member ? r.*member : derive(r); }
    // A member, or a derived value with a setter of its own, unless read-only.
    bool settable() const { return !read_only && (member || store); }
};

template <class Rec, class M, field_write W>
struct field_entry : field_data<Rec, M> {
    static constexpr field_write write_form = W;

    field_entry ro() const {
        return with([](field_entry& c) { c.read_only = true; });
    }
    // The setter serves the field only while f(record) holds; otherwise the
    // unknown-field line, as for a field it never serves.
    field_entry settable_when(bool (*f)(const Rec&)) const {
        return with([f](field_entry& c) { c.settable_if = f; });
    }
    field_entry shared() const {
        return with([](field_entry& c) { c.as_shared = true; });
    }
    // Also served in the shared-pointer form, as a new array holding what the
    // array getter hands out (the stored elements in order, retagged BIG) rather
    // than the tagged copy.
    field_entry shared_in_order() const {
        return with([](field_entry& c) { c.as_shared = c.shared_as_array = true; });
    }
    field_entry not_copied() const {
        return with([](field_entry& c) { c.copied = false; });
    }
    field_entry when(bool (*f)(const Rec&)) const {
        return with([f](field_entry& c) { c.written_if = f; });
    }
    // The setter's own rule; a derived value becomes settable through it.
    field_entry stores(void (*f)(Rec&, M)) const {
        return with([f](field_entry& c) { c.store = f; });
    }
    // Writes f(record) in the field's place instead of the stored value.
    template <class F>
    field_entry<Rec, M, field_write::by_writer> writes(F f) const {
        field_entry<Rec, M, field_write::by_writer> c;
        static_cast<field_data<Rec, M>&>(c) = *this;
        c.writer = [f](tinyxml2::XMLPrinter& p, const char* name, const Rec& r) { xml_attr(p, name, f(r)); };
        return c;
    }

private:
    // A copy of the entry with `change` applied.
    template <class Change>
    field_entry with(Change change) const {
        field_entry c = *this;
        change(c);
        return c;
    }
};

namespace field_list_detail {
// An entry of write form W: a member's field, or a derived value (read-only
// unless given a setter's rule), written under `xml` unless W is none.
template <field_write W, class Rec, class M>
field_entry<Rec, M, W> make_entry(field_t id, const char* xml, M Rec::*member, M (*derive)(const Rec&)) {
    field_entry<Rec, M, W> f;
    f.id = id;
    f.xml = xml;
    f.member = member;
    f.derive = derive;
    return f;
}
}  // namespace field_list_detail

// A field held in a member; writable, copied, not written.
template <class Rec, class M>
field_entry<Rec, M, field_write::none> field(field_t id, M Rec::*member) {
    return field_list_detail::make_entry<field_write::none, Rec, M>(id, nullptr, member, nullptr);
}
// A field held in a member; writable, copied, written under `xml`.
template <class Rec, class M>
field_entry<Rec, M, field_write::as_stored> field(field_t id, M Rec::*member, const char* xml) {
    return field_list_detail::make_entry<field_write::as_stored, Rec, M>(id, xml, member, nullptr);
}
// A read-only value computed from the record, not written.
template <class Rec, class M>
field_entry<Rec, M, field_write::none> derived(field_t id, M (*derive)(const Rec&)) {
    return field_list_detail::make_entry<field_write::none, Rec, M>(id, nullptr, nullptr, derive);
}
// A read-only value computed from the record, written under `xml`.
template <class Rec, class M>
field_entry<Rec, M, field_write::as_stored> derived(field_t id, M (*derive)(const Rec&), const char* xml) {
    return field_list_detail::make_entry<field_write::as_stored, Rec, M>(id, xml, nullptr, derive);
}
// An attribute no accessor reaches: written as derive(record).
template <class Rec, class M>
field_entry<Rec, M, field_write::as_stored> attribute(const char* xml, M (*derive)(const Rec&)) {
    return derived<Rec, M>(no_field, derive, xml);
}

// The usual pair of unknown-field texts of record REC's accessor for value
// type T, named G in the getter's text:
// "In REC::get_field(field), unknown G field requested : " and
// "In REC::set_field(field, T), unknown field requested : ".
#define QV_FIELD_TEXTS(REC, T, G)                                     \
    "In " REC "::get_field(field), unknown " G " field requested : ", \
        "In " REC "::set_field(field, " T "), unknown field requested : "

// One typed accessor's unknown-field texts (completed by the list's report
// callable with the field) and the getter's fallback.
template <class T>
struct field_access {
    const char* get_text;
    const char* set_text;
    T fallback;
    // When set, the getter answers a field it does not serve (after the line)
    // with this field's value instead of the fallback.
    field_t instead = no_field;
};

// The texts of the usual typed lines, "In <record>::get_field(), unknown field
// requested for <word> : <field>" and its set_field twin, for report_field_line.
#define QV_TYPED_FIELD_TEXTS(RECORD, WORD)                                 \
    "In " RECORD "::get_field(), unknown field requested for " WORD " : ", \
        "In " RECORD "::set_field(), unknown field requested for " WORD " : "

namespace field_list_detail {
template <class T, class M>
struct shared_form : std::false_type {};
template <class E>
struct shared_form<std::shared_ptr<qarray<E>>, qarray<E>> : std::true_type {};

// An enumeration is written by name, so only one that has names (a field held
// but never written may have none).
template <class M, class = void>
struct named : std::bool_constant<!std::is_enum_v<M>> {};
template <class M>
struct named<M, std::void_t<decltype(EnumString<M>::From(std::declval<M>()))>> : std::true_type {};

template <class M, class = void>
struct writable_as_is : std::false_type {};
template <class M>
struct writable_as_is<
    M, std::void_t<decltype(xml_attr(std::declval<tinyxml2::XMLPrinter&>(), "", std::declval<const M&>()))>>
    : named<M> {};

// Every entry written as stored has an attribute writer for its value type.
template <class F>
struct has_writer : std::bool_constant<F::write_form != field_write::as_stored ||
                                       writable_as_is<typename F::value_type>::value> {};
template <class Tuple>
struct all_have_writers;
template <class... F>
struct all_have_writers<std::tuple<F...>> : std::conjunction<has_writer<F>...> {};

// The stored value as a copy hands it on: arrays tagged BIG, as the getters hand them out.
template <class M>
M copied_value(const M& v) {
    return field_storage<M>::out(v);
}
}  // namespace field_list_detail

template <class Rec, class Accessors, class Fields>
class record_fields {
    static_assert(field_list_detail::all_have_writers<Fields>::value,
                  "a field written as stored has a value type with no attribute writer (xml_attr): "
                  "give it .writes(...) or a writer");

public:
    using accessors_type = Accessors;
    using report_fn = void (*)(const char*, field_t);
    // A report that also names something of the record (its algorithm, say).
    using record_report_fn = void (*)(const Rec&, const char*, field_t);
    record_fields(report_fn report, Accessors accessors, Fields fields)
        : report(report), accessors(std::move(accessors)), fields(std::move(fields)) {}
    record_fields(record_report_fn report, Accessors accessors, Fields fields)
        : record_report(report), accessors(std::move(accessors)), fields(std::move(fields)) {}

    template <class T>
    T get(const Rec& r, field_t id) const {
        return get<T>(r, id, line_for(r));
    }
    template <class T>
    void set(Rec& r, field_t id, T value) const {
        set<T>(r, id, std::move(value), line_for(r));
    }
    // The list's own unknown-field line for record r: its report, given the record where it asks for it.
    auto line_for(const Rec& r) const {
        return [this, &r](const char* text, field_t f) { say(r, text, f); };
    }

    // The same, the unknown-field line written by `line(text, field)` instead of
    // the list's report (for lines that say more than text and field).
    template <class T, class Line>
    T get(const Rec& r, field_t id, Line&& line) const {
        std::optional<T> out;
        std::apply([&](const auto&... e) { (get_one(e, r, id, out) || ...); }, fields);
        if (out) return std::move(*out);
        const auto& a = std::get<field_access<T>>(accessors);
        line(a.get_text, id);
        if (a.instead != no_field) {
            std::apply([&](const auto&... e) { (get_one(e, r, a.instead, out) || ...); }, fields);
            if (out) return std::move(*out);
        }
        return fresh_fallback(a.fallback);
    }
    template <class T, class Line>
    void set(Rec& r, field_t id, T value, Line&& line) const {
        bool done = false;
        std::apply([&](const auto&... e) { done = (set_one(e, r, id, value) || ...); }, fields);
        if (!done) line(std::get<field_access<T>>(accessors).set_text, id);
    }

    // Whether the getter of value type T reaches the field (nothing is printed).
    template <class T>
    bool serves(field_t id) const {
        bool found = false;
        std::apply([&](const auto&... e) { found = (serves_one<T>(e, id) || ...); }, fields);
        return found;
    }

    // Copies every copied member field from `from`, arrays tagged BIG.
    void copy(Rec& to, const Rec& from) const {
        std::apply([&](const auto&... e) { (copy_one(e, to, from), ...); }, fields);
    }

    // Writes the attributes in the list's order.
    void write(tinyxml2::XMLPrinter& printer, const Rec& r) const {
        std::apply([&](const auto&... e) { (write_one(e, printer, r), ...); }, fields);
    }
    // The whole `security` element named `name`.
    void write_element(tinyxml2::XMLPrinter& printer, const char* name, const Rec& r) const {
        open_security(printer, name);
        write(printer, r);
        printer.CloseElement();
    }

    std::vector<field_view> views(const Rec& r) const {
        std::vector<field_view> out;
        std::apply([&](const auto&... e) { (view_one(e, r, out), ...); }, fields);
        return out;
    }

private:
    void say(const Rec& r, const char* text, field_t id) const {
        if (record_report)
            record_report(r, text, id);
        else
            report(text, id);
    }

    template <class M, class T>
    static bool get_one(const field_data<Rec, M>& e, const Rec& r, field_t id, std::optional<T>& out) {
        if (e.id != id) return false;
        if constexpr (std::is_same_v<T, M>) {
            out = handed_out<T>(e, r);
            return true;
        } else if constexpr (field_list_detail::shared_form<T, M>::value) {
            if (!e.as_shared) return false;
            out = e.shared_as_array ? std::make_shared<M>(handed_out<M>(e, r)) : handed_out<T>(e, r);
            return true;
        }
        return false;
    }

    // A member is handed out from its place: one copy of a large key, not two.
    template <class T, class M>
    static T handed_out(const field_data<Rec, M>& e, const Rec& r) {
        return e.member ? field_storage<T>::out(r.*(e.member)) : field_storage<T>::out(e.derive(r));
    }

    template <class T, class M>
    static bool serves_one(const field_data<Rec, M>& e, field_t id) {
        if (e.id != id) return false;
        if constexpr (std::is_same_v<T, M>)
            return true;
        else if constexpr (field_list_detail::shared_form<T, M>::value)
            return e.as_shared;
        else
            return false;
    }

    template <class M, class T>
    static bool set_one(const field_data<Rec, M>& e, Rec& r, field_t id, T& value) {
        if (e.id != id || !e.settable() || (e.settable_if && !e.settable_if(r))) return false;
        if constexpr (std::is_same_v<T, M> || field_list_detail::shared_form<T, M>::value) {
            if constexpr (!std::is_same_v<T, M>)
                if (!e.as_shared) return false;
            M v = field_storage<T>::in(std::move(value));
            if (e.store)
                e.store(r, std::move(v));
            else
                r.*(e.member) = std::move(v);
            return true;
        }
        return false;
    }

    template <class M>
    static void copy_one(const field_data<Rec, M>& e, Rec& to, const Rec& from) {
        if (e.member && e.copied) to.*(e.member) = field_list_detail::copied_value(from.*(e.member));
    }

    template <class M, field_write W>
    static void write_one(const field_entry<Rec, M, W>& e, tinyxml2::XMLPrinter& p, const Rec& r) {
        if (!e.xml || (e.written_if && !e.written_if(r))) return;
        if constexpr (W == field_write::by_writer)
            e.writer(p, e.xml, r);
        else if constexpr (W == field_write::as_stored)
            xml_attr(p, e.xml, e.value_of(r));
    }

    template <class M, field_write W>
    static void view_one(const field_entry<Rec, M, W>& e, const Rec& r, std::vector<field_view>& out) {
        if (!e.xml || (e.written_if && !e.written_if(r))) return;
        tinyxml2::XMLPrinter p(nullptr, true);
        p.OpenElement("v");
        write_one(e, p, r);
        p.CloseElement();
        std::string text = p.CStr();
        const auto open = text.find('"');
        const auto close = text.rfind('"');
        out.push_back({e.id, e.xml, open < close ? text.substr(open + 1, close - open - 1) : std::string()});
    }

    report_fn report = nullptr;
    record_report_fn record_report = nullptr;
    Accessors accessors;
    Fields fields;
};

template <class Rec, class Accessors, class Fields>
record_fields<Rec, Accessors, Fields> make_record_fields(void (*report)(const char*, field_t),
                                                         Accessors accessors, Fields fields) {
    return {report, std::move(accessors), std::move(fields)};
}
template <class Rec, class Accessors, class Fields>
record_fields<Rec, Accessors, Fields> make_record_fields(void (*report)(const Rec&, const char*, field_t),
                                                         Accessors accessors, Fields fields) {
    return {report, std::move(accessors), std::move(fields)};
}

// Defines the typed accessors and views of a record from its field list, the
// unknown-field lines written by LINE, evaluated in the accessor (T and `this`
// at hand); QV_RECORD_FIELDS takes the list's own report.
#define QV_RECORD_FIELDS_LINE(CLASS, LINE)                                               \
    template <class T>                                                                   \
    T CLASS::get_field(field_t field) {                                                  \
        return fields().template get<T>(*this, field, LINE);                             \
    }                                                                                    \
    template <class T>                                                                   \
    void CLASS::set_field(field_t field, T value) {                                      \
        fields().template set<T>(*this, field, std::move(value), LINE);                  \
    }                                                                                    \
    std::vector<field_view> CLASS::field_views() const { return fields().views(*this); } \
    QV_RECORD_ACCESSORS(CLASS)

#define QV_RECORD_FIELDS(CLASS) QV_RECORD_FIELDS_LINE(CLASS, fields().line_for(*this))

// One line on standard error: a record's copy constructor was given no record.
void report_no_source(const char* record);

// The record a copy-from-pointer constructor copies: the one pointed to, or for
// a null pointer a default record, after one line on standard error.
template <class Rec>
std::shared_ptr<const Rec> copy_source(const std::shared_ptr<Rec>& from, const char* record) {
    if (from) return from;
    report_no_source(record);
    return std::make_shared<const Rec>();
}

// The typed accessor pair of a record for every value type its list's
// accessors name: a record states its value types once, in that list.
template <class Rec, class Accessors>
struct record_accessors;
template <class Rec, class... T>
struct record_accessors<Rec, std::tuple<field_access<T>...>> {
    // Taking the addresses makes the record's unit emit every pair for the others.
    static auto addresses() {
        return std::make_tuple(&Rec::template get_field<T>..., &Rec::template set_field<T>...);
    }
};

// Instantiates the typed accessor pairs of record CLASS, after their definition.
#define QV_RECORD_ACCESSORS(CLASS) \
    template struct record_accessors<CLASS, std::decay_t<decltype(CLASS::fields())>::accessors_type>;

}  // namespace Quorvex
