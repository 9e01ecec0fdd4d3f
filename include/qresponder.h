// qresponder: the device side of one test entry on platform GENVEC. It drains
// the entry's input ring, learns each flow from the flow ring the first time a
// packet of it arrives, runs every packet on its next execution unit (round
// robin, restarting at the first unit after each drain) and pushes the unit's
// result into the output ring, until teardown().
//
//   qresponder r(logger, flowring, inring, outring, seed, 2, "us", "0", "0..10", "0");
//   std::thread t(&qresponder::run, &r);
//   ...                       // the producer has been joined
//   r.teardown();
//   t.join();
//
// Every responder of an entry shares its rings and the producer's flow copies
// (the flow-ring entry's address is the copy's address in this process); the
// flow table refers to them without owning them. A flow's packets reach its
// record in issue order whichever responder pops them (qturns); a packet
// still waiting for its turn at teardown is answered, not run. A packet that cannot be
// served (unknown flow, an exception) is answered with an error status, so the
// producer never waits for it and counts it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qexec.h"
#include "qlogger.h"
#include "qring.h"
#include "qstream.h"
#include "qtbdefaults.h"

namespace Quorvex {
namespace InterfaceVx {

class qresponder {
public:
    // Site numbers of the statuses the responder itself reports (RINGDRIVER).
    enum site_t : uint32_t {
        SITE_NO_INPUT = 0xE101,   // error 5: input bytes announced at address 0
        SITE_EXCEPTION = 0xE102,  // error 5: serving the packet threw
    };

    // threads: execution units; 0 is taken as 1, with a warning.
    qresponder(std::shared_ptr<qlogger>& logger, std::shared_ptr<qring<ringflow>>& flowring,
               std::shared_ptr<qring<ringin>>& inring, std::shared_ptr<qring<ringout>>& outring,
               unsigned long seed, unsigned int threads, std::string units, std::string readlatency,
               std::string computelatency, std::string writelatency, const tbtiming& timing = tbtiming());
    qresponder(const qresponder&) = delete;
    qresponder& operator=(const qresponder&) = delete;
    ~qresponder() = default;

    // The responder loop; returns within one round after teardown().
    void run();
    // Learns flow `name` from the flow ring; false (logged) when the ring has
    // no such flow.
    bool dequeue(std::string name);
    // Pushes one result, waiting for room; false (logged) when teardown() came
    // first and the result could not be pushed.
    bool push(unsigned long long addr, unsigned int len, unsigned int status);
    // Asks run() to end; callable from any thread.
    void teardown();

    uint32_t get_threads() const { return threads; }
    // Packets whose serving threw (in the responder or in a unit); read after
    // the responder's thread has been joined.
    uint32_t get_errors() const;

private:
    void serve(const ringin& entry, qexec& unit);

    std::map<std::string, std::shared_ptr<qstream>> flows;
    std::shared_ptr<qlogger> logger;
    std::shared_ptr<qring<ringflow>> flowring;
    std::shared_ptr<qring<ringin>> inring;
    std::shared_ptr<qring<ringout>> outring;
    std::atomic<bool> running{true};
    uint32_t threads;
    std::vector<qexec> execs;
    tbtiming timing;
    std::atomic<uint32_t> errors{0};
};

}  // namespace InterfaceVx
}  // namespace Quorvex
