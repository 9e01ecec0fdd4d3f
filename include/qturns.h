// qturns: the order in which a flow's packets reach its record. The producer
// takes a ticket for each packet as it issues it; whoever runs the packet
// (any responder, any execution unit) waits for its turn before it copies the
// flow's record and releases the ticket once the updated record is stored
// back. A packet's turn comes when every packet issued before it on the flow
// has been released, so a ticket withdrawn (never sent, answered without
// running) never holds up the packets behind it.
//
//   flow.turns().take(outaddr);          // producer, before the packet is pushed
//   if (flow.turns().wait(outaddr, running)) { ... copy, run, store back ... }
//   flow.turns().release(outaddr);       // always, whatever became of the packet
//
// A packet is known by a key unique among the flow's packets in flight (the
// address of its output buffer). Different flows have their own turns and
// never wait for each other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace Quorvex {

class qturns {
public:
    qturns() = default;
    qturns(const qturns&) = delete;
    qturns& operator=(const qturns&) = delete;

    // Gives the packet `key` the next ticket. Throws std::invalid_argument
    // when `key` already holds one.
    void take(uint64_t key);
    // Waits until every ticket taken before the packet's has been released.
    // True when the turn has come or the packet holds no ticket; false when
    // `go_on` was found cleared first (the packet keeps its ticket).
    bool wait(uint64_t key, const std::atomic<bool>& go_on);
    // Releases the packet's ticket; nothing for a packet without one.
    void release(uint64_t key);
    // Tickets taken and not yet released.
    std::size_t pending() const;

private:
    mutable std::mutex mtx;
    std::condition_variable changed;
    uint64_t next = 0;
    std::map<uint64_t, uint64_t> keys;     // ticket -> packet, in issue order
    std::map<uint64_t, uint64_t> tickets;  // packet -> ticket
};

}  // namespace Quorvex
