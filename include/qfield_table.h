// How every typed accessor stores and hands out a value type, and the typed
// accessor tables of streams and packets (records declare a field list
// instead, qrecord_fields.h).
#pragma once

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "qarray.h"
#include "qtypes.h"

namespace Quorvex {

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

// One typed accessor pair of a stream or packet (records declare a field list
// instead, below), declared once per value type: which field_t reaches which
// member (or derived value), which of them the setter may change, the texts of
// the unknown-field lines and the getter's fallback. The owner supplies how a
// line is completed as the report callable, called with the text and the field.
//
//   using table_t = field_table<qstream, uint32_t>;
//   static const table_t t({table_t::rw(STREAMSIZE, &qstream::streamsize)}, "<getter text>", "<setter text>",
//   0);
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

}  // namespace Quorvex
