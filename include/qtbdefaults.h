// The software testbench models a device with fixed pauses: the producer polls
// the output ring, a responder rests between packets and between drains of the
// input ring, and waits for room in the output ring; an execution unit's
// simulated delays look at their timer between short sleeps. Their values live
// here, once; a bench or test that wants a faster model passes its own tbtiming.
#pragma once

#include <cstdint>

namespace Quorvex {
namespace InterfaceVx {

// Microseconds.
constexpr uint32_t producer_poll_us = 25000;     // producer, between looks at the output ring
constexpr uint32_t responder_packet_us = 31280;  // responder, after each packet served
constexpr uint32_t responder_idle_us = 62500;    // responder, after each drain of the input ring
constexpr uint32_t responder_push_poll_us = 1;   // responder, between looks for room in the output ring
constexpr uint32_t exec_delay_poll_us = 1;       // execution unit, between timer readings of a delay

struct tbtiming {
    uint32_t producer_poll = producer_poll_us;
    uint32_t responder_packet = responder_packet_us;
    uint32_t responder_idle = responder_idle_us;
    uint32_t responder_push_poll = responder_push_poll_us;
    uint32_t exec_delay_poll = exec_delay_poll_us;
};

}  // namespace InterfaceVx
}  // namespace Quorvex
