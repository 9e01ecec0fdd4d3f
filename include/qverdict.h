// The testbench's verdict on one answer of the device, apart from its logging:
// the producer decides by these steps, and the generator asks the same of a
// receiving stream's own receiver before it writes the stream.
//
//   qverdict::outcome o = qverdict::of_status(received, expected);
//   if (o == qverdict::passed && qverdict::compares_output(received)) ...
//
// Status: bits 31..16 (protocol and error) must be the expected ones; the
// dummy-packet status of the IP and IPsec engines is only told, never failed.
// Output: compared only when the received status reports no error, length
// first, then the bytes (after post-processing, which the caller does).
#pragma once

#include <cstdint>

#include "qarray.h"

namespace Quorvex {
namespace qverdict {

enum outcome { passed, dummy, status_differs, length_differs, bytes_differ };

// The status step.
outcome of_status(uint32_t received, uint32_t expected);
// Whether a result with this status has its output compared.
bool compares_output(uint32_t received);
// The length step: the answer's length against the expected output length.
outcome of_length(uint32_t received, uint32_t expected);
// The bytes step.
outcome of_bytes(const qarray<uint8_t>& received, const qarray<uint8_t>& expected);

// Every step in order, for an answer that needs no post-processing: its
// status and output against the packet's expected status, output length and
// expected bytes.
outcome of_answer(uint32_t status, const qarray<uint8_t>& output, uint32_t expected_status,
                  uint32_t expected_len, const qarray<uint8_t>& expected);

// Whether an outcome fails the packet (a dummy packet does not).
inline bool fails(outcome o) { return o != passed && o != dummy; }

}  // namespace qverdict
}  // namespace Quorvex
