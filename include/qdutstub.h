// qdutstub: an in-process stand-in for the device under test of platform
// GENVECDUT. A real device outside the program would see only the rings' slot
// memory, while the rings' pointers and counts live in this process, so no
// outside device can serve them here; the stand-in serves them from inside,
// the way such a device would: it pops each input-ring entry, learns the
// packet's flow from the flow ring the first time it meets it, runs the packet
// on one execution unit without simulated delays and pushes the result into
// the output ring. It runs only when the user asks for it (see requested()).
//
//   qdutstub dut(logger, flowring, inring, outring, seed);
//   std::thread t(&qdutstub::run, &dut);
//   ...                        // the entry's producer has been joined
//   dut.teardown();
//   t.join();
//
// abort() turns it into a canceller: from then on every packet is answered at
// once with an error status and not processed, so that a producer whose run
// has to end early checks (and counts) all its packets and returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "qexec.h"
#include "qlogger.h"
#include "qring.h"
#include "qstream.h"

namespace Quorvex {
namespace InterfaceVx {

class qdutstub {
public:
    // The environment variable that starts the stand-in on GENVECDUT; any value
    // other than empty or "0" asks for it.
    static constexpr const char* env_name = "QUORVEX_DUT_STUB";
    // Site numbers of the statuses the stand-in itself reports (RINGDRIVER, error 5).
    enum site_t : uint32_t {
        SITE_NO_INPUT = 0xE201,   // input bytes announced at address 0
        SITE_EXCEPTION = 0xE202,  // serving the packet threw
        SITE_ABORTED = 0xE203,    // the run is ending: the packet was not processed
    };
    // Microseconds between looks at an empty input ring, and for room in a
    // full output ring.
    static constexpr uint32_t idle_us = 1000;
    static constexpr uint32_t push_poll_us = 10;

    qdutstub(std::shared_ptr<qlogger>& logger, std::shared_ptr<qring<ringflow>>& flowring,
             std::shared_ptr<qring<ringin>>& inring, std::shared_ptr<qring<ringout>>& outring, uint64_t seed);
    qdutstub(const qdutstub&) = delete;
    qdutstub& operator=(const qdutstub&) = delete;

    // Serves the rings until teardown(); every entry popped is answered.
    void run();
    // Asks run() to end after the packet in hand; callable from any thread.
    void teardown();
    // From now on answers every packet with an abort status; any thread.
    void abort();

    // Packets answered, and those answered with a status of the stand-in's own
    // (read after the thread has been joined).
    uint32_t get_served() const { return served.load(); }
    uint32_t get_failed() const { return failed.load(); }

    // True when the environment asks for the stand-in.
    static bool requested();

private:
    void serve(const ringin& entry);
    bool learn(const std::string& name);
    bool push(const ringout& result);

    std::shared_ptr<qlogger> logger;
    std::shared_ptr<qring<ringflow>> flowring;
    std::shared_ptr<qring<ringin>> inring;
    std::shared_ptr<qring<ringout>> outring;
    // The producer's flow copies, owned by the run's memory map: never deleted here.
    std::map<std::string, std::shared_ptr<qstream>> flows;
    qexec unit;
    std::atomic<bool> running{true};
    std::atomic<bool> aborting{false};
    std::atomic<uint32_t> served{0};
    std::atomic<uint32_t> failed{0};
};

}  // namespace InterfaceVx
}  // namespace Quorvex
