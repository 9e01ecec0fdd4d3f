// How the testbench configuration's values are read, one way for both
// programs in both modes: numbers of 32 and 64 bits (sizes, indexes, thread
// counts, addresses, seeds) and the delay specifications of the execution
// units ("low..high", "a:b:c" or one number).
//
// A number is decimal, or hexadecimal after "0x", with white space around it
// allowed. Read only in part ("8.5", "1x") it is read as the digits before the
// first other character, as the XML library's conversion reads it; a number
// that does not fit its width (or is negative, which an unsigned reading would
// wrap) is no value at all: the callers refuse it.
//
//   cfgvalue::number n = cfgvalue::read_number("0x10", 32);   // whole, 16
//   cfgvalue::delay d = cfgvalue::read_delay("20..0");         // fault REVERSED
//   int32_t wait = rand.get_int(d.text().c_str());             // hexadecimal written in decimal
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qrand.h"

namespace Quorvex {
namespace cfgvalue {

enum class form {
    WHOLE,    // a number written out whole
    PARTIAL,  // digits followed by something else: read as those digits
    EMPTY,    // nothing but white space
    NONE,     // no digit where the number starts
    TOO_BIG,  // does not fit the width, or negative
};

struct number {
    form how = form::NONE;
    uint64_t value = 0;  // WHOLE and PARTIAL: the number read; else 0
};

// `text` as an unsigned number of `bits` bits (32 or 64).
number read_number(const std::string& text, unsigned bits);

// The delays an execution unit can draw, in its time unit: the drawn delay is
// a signed 32-bit count (a negative one waits nothing).
constexpr int64_t longest_delay = 0x7FFFFFFF;
constexpr int64_t shortest_delay = -longest_delay - 1;

struct delay {
    enum kind_t { LITERAL, RANGE, LIST };
    enum fault_t {
        FINE,
        NO_NUMBER,  // a bound or an item that is no number, or a list without items
        REVERSED,   // a range whose low end is above its high end
        TOO_LONG,   // a value outside shortest_delay..longest_delay
    };
    kind_t kind = LITERAL;
    fault_t fault = FINE;
    bool partial = false;         // a number read only in part
    bool empty = false;           // nothing but white space
    std::vector<int64_t> values;  // LITERAL: one; RANGE: low, high; LIST: the items
    std::string text() const;     // as read: "20", "1..5", "5:10:20"
};

// A delay specification, classified as the random source classifies it
// (range before list before literal; empty list items are skipped), with
// every number read by read_number.
delay read_delay(const std::string& text);

}  // namespace cfgvalue
}  // namespace Quorvex
