// The 32-bit status word every engine reports packet errors in:
//   bits 31..24 the reporting protocol_t, bits 23..16 the error number,
//   bits 15..0 the site number (the place in the code that reported it).
// Comparisons look at bits 31..16 only; the site never takes part.
#pragma once

#include <cstdint>
#include <string>

#include "qtypes.h"

namespace Quorvex {

constexpr uint32_t make_status(protocol_t proto, uint32_t error, uint32_t site) {
    return (static_cast<uint32_t>(proto) & 0xFFu) << 24 | (error & 0xFFu) << 16 | (site & 0xFFFFu);
}
constexpr uint32_t status_protocol(uint32_t status) { return status >> 24; }
constexpr uint32_t status_error(uint32_t status) { return (status >> 16) & 0xFFu; }
constexpr uint32_t status_site(uint32_t status) { return status & 0xFFFFu; }
// True when two status words report the same protocol and error.
constexpr bool status_matches(uint32_t a, uint32_t b) { return (a >> 16) == (b >> 16); }

// The status word as one line: protocol word, error message, " on line " site.
std::string str_status(uint32_t status);

}  // namespace Quorvex
