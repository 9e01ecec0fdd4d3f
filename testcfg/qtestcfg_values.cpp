// The configuration's numbers and delay specifications, read one way.
#include "qtestcfg_values.h"

#include <cctype>

namespace Quorvex {
namespace cfgvalue {

namespace {

const char* const kBlank = " \t\n\r\v\f";

// Gives a decimal digit its value, and in base 16 also a letter A-F or a-f as 10 to 15; anything
// else gives -1. So a hex letter ends a decimal number.
int digit(char c, unsigned base) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isdigit(u)) return c - '0';
    if (base == 16 && std::isxdigit(u)) return std::toupper(u) - 'A' + 10;
    return -1;
}

}  // namespace

number read_number(const std::string& text, unsigned bits) {
    number n;
    size_t i = text.find_first_not_of(kBlank);
    if (i == std::string::npos) {
        n.how = form::EMPTY;
        return n;
    }
    const bool sign = text[i] == '+' || text[i] == '-';
    const bool negative = text[i] == '-';
    if (sign) ++i;
    // "0x" without a hexadecimal digit behind it is the number 0 followed by an "x".
    size_t start = i;
    unsigned base = 10;
    // The third character must exist and be a hex digit, so "0x" alone is read in base 10 as 0
    // with "x" left over, giving PARTIAL.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        digit(text[i + 2], 16) >= 0) {
        base = 16;
        start = i + 2;
    }
    // For bits 32 the limit is 4294967295; 64 or more takes all ones, because shifting by 64 is
    // undefined.
    const uint64_t limit = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    uint64_t value = 0;
    bool over = false;
    size_t j = start;
    for (; j < text.size(); ++j) {
        const int d = digit(text[j], base);
        if (d < 0) break;
        // This tests value*base+d > limit without overflowing. With limit 255, 25 then 6 gives
        // (255-6)/10 = 24, so it is over; 25 then 5 gives 25, which is not over, so 255 fits.
        // Later digits are still read, so j ends past all of them.
        if (value > (limit - static_cast<uint64_t>(d)) / base)
            over = true;
        else
            value = value * base + static_cast<uint64_t>(d);
    }
    if (j == start) return n;  // NONE
    if (over || (negative && value != 0)) {
        n.how = form::TOO_BIG;
        return n;
    }
    n.value = value;
    // An explicit sign, even "+5" or "-0", makes the result PARTIAL.
    n.how = !sign && text.find_first_not_of(kBlank, j) == std::string::npos ? form::WHOLE : form::PARTIAL;
    return n;
}

std::string delay::text() const {
    std::string t;
    const char* joint = kind == RANGE ? ".." : ":";
    // A RANGE {5, 9} gives "5..9", and a LIST {1, 2, 3} gives "1:2:3".
    for (size_t k = 0; k < values.size(); ++k) t += (k ? joint : "") + std::to_string(values[k]);
    return t;
}

delay read_delay(const std::string& text) {
    delay d;
    if (text.find_first_not_of(kBlank) == std::string::npos) {
        d.empty = true;
        d.fault = delay::NO_NUMBER;
        return d;
    }
    std::vector<std::string> parts;
    // Only the first ".." splits the text, so "1..2..3" reads its second part "2..3" as 2,
    // PARTIAL.
    const size_t dots = text.find("..");
    if (dots != std::string::npos) {
        d.kind = delay::RANGE;
        parts = {text.substr(0, dots), text.substr(dots + 2)};
    } else if (text.find(':') != std::string::npos) {
        d.kind = delay::LIST;
        parts = qrand::tokenizer(text.c_str(), ":");
        if (parts.empty()) d.fault = delay::NO_NUMBER;
    } else {
        parts = {text};
    }
    for (const std::string& part : parts) {
        // A delay is a signed count, as the random source draws it: a negative
        // one waits nothing, like 0.
        const size_t at = part.find_first_not_of(kBlank);
        // The minus is removed here, because read_number reports any nonzero negative as TOO_BIG.
        // A second minus, as in "--5", still reaches read_number.
        const bool negative = at != std::string::npos && part[at] == '-';
        const number n = read_number(negative ? part.substr(at + 1) : part, 32);
        const int64_t value = negative ? -static_cast<int64_t>(n.value) : static_cast<int64_t>(n.value);
        if (n.how == form::EMPTY || n.how == form::NONE) {
            d.fault = delay::NO_NUMBER;
        } else if (n.how == form::TOO_BIG || value > longest_delay || value < shortest_delay) {
            // An earlier NO_NUMBER stays, but a later NO_NUMBER replaces TOO_LONG. Faulty parts
            // still push a value, so values lines up with parts.
            if (d.fault == delay::FINE) d.fault = delay::TOO_LONG;
        } else {
            d.partial = d.partial || n.how == form::PARTIAL;
        }
        d.values.push_back(value);
    }
    // A RANGE always pushed two values, and reversal is judged only when there is no other fault;
    // "9..5" gives REVERSED.
    if (d.fault == delay::FINE && d.kind == delay::RANGE && d.values[0] > d.values[1])
        d.fault = delay::REVERSED;
    return d;
}

}  // namespace cfgvalue
}  // namespace Quorvex
