// Every field identifier asked of one typed accessor pair of a record: the
// fields the pair serves answer without a word, every other one prints the
// accessor's unknown-field line, the getter hands out its fallback (a shared
// array anew each time) and the setter leaves the record as it was.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "qsecass.h"
#include "stderr_capture.h"

namespace qvtest {

// One past the last field identifier.
inline constexpr int field_end = Quorvex::LMOTSALGVAL + 1;

// The line an accessor prints for `field`, from its text.
using field_line = std::function<std::string(const std::string& text, Quorvex::field_t field)>;
inline std::string text_then_name(const std::string& text, Quorvex::field_t field) {
    return text + Quorvex::field_name(field) + "\n";
}

template <class T>
bool is_fallback(const T& got, const T& fallback, const T&) {
    return got == fallback;
}
template <class X>
bool is_fallback(const std::shared_ptr<X>& got, const std::shared_ptr<X>&, const std::shared_ptr<X>& before) {
    return got && got->empty() && got != before;
}

struct accessor_texts {
    std::string get, set;
};

// Sweeps get_field<T> and set_field<T> over every identifier. `gets` and `sets`
// are the fields the getter and the setter serve; a served field is set to
// the value its getter hands out. `xml` writes the record as it stands.
template <class T, class Rec>
void expect_reach(Rec& r, const std::set<Quorvex::field_t>& gets, const std::set<Quorvex::field_t>& sets,
                  const accessor_texts& texts, const T& fallback, const std::function<std::string()>& xml,
                  const field_line& line = text_then_name) {
    using Quorvex::field_t;
    const std::string before = xml();
    std::string want_get, want_set;
    for (int i = 0; i < field_end; ++i) {
        const auto f = static_cast<field_t>(i);
        if (!gets.count(f)) want_get += line(texts.get, f);
        if (!sets.count(f)) want_set += line(texts.set, f);
    }
    T last{};
    int wrong = 0;
    EXPECT_EQ(stderr_of([&] {
                  for (int i = 0; i < field_end; ++i) {
                      const auto f = static_cast<field_t>(i);
                      if (gets.count(f)) continue;
                      T got = r.template get_field<T>(f);
                      if (!is_fallback(got, fallback, last)) ++wrong;
                      last = got;
                  }
              }),
              want_get);
    EXPECT_EQ(wrong, 0) << "getters that did not hand out the fallback";
    EXPECT_EQ(stderr_of([&] {
                  for (int i = 0; i < field_end; ++i) {
                      const auto f = static_cast<field_t>(i);
                      if (sets.count(f))
                          r.template set_field<T>(f, r.template get_field<T>(f));
                      else
                          r.template set_field<T>(f, fallback);
                  }
              }),
              want_set);
    EXPECT_EQ(stderr_of([&] {
                  for (field_t f : gets) (void)r.template get_field<T>(f);
              }),
              "");
    EXPECT_EQ(xml(), before);
}

// Two callers handed the shared-array fallback (fields a and b, unserved in
// that form) by two records must not see each other's bytes, nor hand them on.
template <class Rec>
void expect_fresh_shared_fallback(Quorvex::field_t a_field, Quorvex::field_t b_field) {
    using bytes = Quorvex::qarray<uint8_t>;
    Rec r, other;
    stderr_capture captured;
    std::shared_ptr<bytes> a = r.template get_field<std::shared_ptr<bytes>>(a_field);
    ASSERT_TRUE(a);
    a->append(bytes(std::string("AABB")));
    std::shared_ptr<bytes> b = other.template get_field<std::shared_ptr<bytes>>(b_field);
    captured.text();
    ASSERT_TRUE(b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(b->empty());
}

}  // namespace qvtest
