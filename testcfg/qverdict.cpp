// The steps of the testbench's verdict on one answer.
#include "qverdict.h"

#include "qstatus.h"

namespace Quorvex {
namespace qverdict {

namespace {

// Bits 31..16 of the status an IP or IPsec engine reports for a received
// dummy packet.
bool dummy_status(uint32_t status) {
    return status_matches(status, make_status(IP, ERR_DUMMY, 0)) ||
           status_matches(status, make_status(IPSEC, ERR_DUMMY, 0));
}

}  // namespace

outcome of_status(uint32_t received, uint32_t expected) {
    if (dummy_status(received)) return dummy;
    return status_matches(received, expected) ? passed : status_differs;
}

// An error (bits 23..16) leaves no output to compare; anything else is
// compared, so a device reporting a low-bit status, or a success with its
// protocol and site (XMSS), with a wrong output does not pass.
bool compares_output(uint32_t received) { return status_error(received) == ERR_NONE; }

outcome of_length(uint32_t received, uint32_t expected) {
    return received == expected ? passed : length_differs;
}

outcome of_bytes(const qarray<uint8_t>& received, const qarray<uint8_t>& expected) {
    return received.get_size() == expected.get_size() && received == expected ? passed : bytes_differ;
}

outcome of_answer(uint32_t status, const qarray<uint8_t>& output, uint32_t expected_status,
                  uint32_t expected_len, const qarray<uint8_t>& expected) {
    const outcome s = of_status(status, expected_status);
    if (s != passed || !compares_output(status)) return s;
    const outcome n = of_length(output.get_size(), expected_len);
    if (n != passed || expected_len == 0) return n;
    return of_bytes(output, expected);
}

}  // namespace qverdict
}  // namespace Quorvex
