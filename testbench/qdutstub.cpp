// The in-process stand-in for a device under test: serves the rings as a
// device would, one packet at a time, without simulated delays.
#include "qdutstub.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "qstatus.h"

namespace Quorvex {
namespace InterfaceVx {

// The unit runs with "us" units and "0" read, compute and write delays. It is handed this->logger,
// the member already set, so logger must stay declared before unit.
qdutstub::qdutstub(std::shared_ptr<qlogger>& logger, std::shared_ptr<qring<ringflow>>& flowring,
                   std::shared_ptr<qring<ringin>>& inring, std::shared_ptr<qring<ringout>>& outring,
                   uint64_t seed)
    : logger(logger),
      flowring(flowring),
      inring(inring),
      outring(outring),
      unit(static_cast<unsigned long>(seed), this->logger, "us", "0", "0", "0") {}

bool qdutstub::requested() {
    const char* value = std::getenv(env_name);
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// Drains the input ring completely and sleeps idle_us only after a pass that served nothing.
// running is checked before each packet, so teardown stops between packets.
void qdutstub::run() {
    logger->print<qlogger::INFO>("qdutstub::run() device stand-in serving the rings");
    while (running.load()) {
        ringin entry;
        bool any = false;
        while (running.load() && inring->pop(entry)) {
            any = true;
            serve(entry);
        }
        if (!any) usleep(idle_us);
    }
    logger->print<qlogger::INFO>("qdutstub::run() device stand-in stopped, packets served=", served.load());
}

// Only clears the flag. run ends after its current packet, and push and the unit's turn waits stop
// waiting for room or a turn.
void qdutstub::teardown() { running.store(false); }

// exchange makes the warning appear once however often abort is called. From then on serve answers
// SITE_ABORTED without running the unit.
void qdutstub::abort() {
    if (!aborting.exchange(true)) {
        logger->print<qlogger::WARN>("qdutstub::abort() answering every further packet as aborted");
    }
}

bool qdutstub::learn(const std::string& name) {
    ringflow entry;
    if (!flowring->pop(name, entry) || entry.addr == 0) return false;
    // The flow-ring entry carries the address of the producer's flow copy.
    std::shared_ptr<qstream> stream(reinterpret_cast<qstream*>(static_cast<uintptr_t>(entry.addr)),
                                    [](qstream*) {});
    flows[stream->get_field<std::string>(NAME)] = stream;
    logger->print<qlogger::INFO>("qdutstub::learn() flow=", name);
    return true;
}

void qdutstub::serve(const ringin& entry) {
    uint32_t status = 0;
    uint32_t len = 0;
    bool own = true;  // answered with a status of the stand-in's own
    // The checks run in this order: aborted, then input length with address 0, then the unit.
    if (aborting.load()) {
        status = make_status(RINGDRIVER, ERR_PROGRAMMING, SITE_ABORTED);
    } else if (entry.inlen > 0 && entry.inaddr == 0) {
        status = make_status(RINGDRIVER, ERR_PROGRAMMING, SITE_NO_INPUT);
        logger->print<qlogger::ERROR>("qdutstub::serve() flow=", entry.name, " input at address 0");
    } else {
        try {
            auto input = std::make_shared<qarray<uint8_t>>(
                reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(entry.inaddr)), entry.inlen);
            // An unknown flow is left to the unit, which answers it with its own status.
            if (flows.find(entry.name) == flows.end()) learn(entry.name);
            // Passing &running lets a wait for the flow's turn end at teardown instead of blocking
            // this thread.
            unit.exec(input, entry.inaddr, entry.outaddr, entry.outlen, flows, entry.fwd != 0, entry.name,
                      &running);
            status = unit.get_status();
            len = unit.get_outlen();
            own = false;
        } catch (const std::exception& e) {
            status = make_status(RINGDRIVER, ERR_PROGRAMMING, SITE_EXCEPTION);
            len = 0;
            logger->print<qlogger::ERROR>("qdutstub::serve() flow=", entry.name, " failed: ", e.what());
        }
    }
    if (own) failed.fetch_add(1);
    if (push(ringout(entry.outaddr, len, status))) served.fetch_add(1);
}

// On false the result is lost and the caller does not count the packet as served.
bool qdutstub::push(const ringout& result) {
    // Only teardown ends the wait for room.
    if (push_while_running(*outring, result, running, push_poll_us)) return true;
    logger->print<qlogger::ERROR>("qdutstub::push() stopped before room in oring, result dropped addr=",
                                  tb_hex(result.addr, 12));
    return false;
}

}  // namespace InterfaceVx
}  // namespace Quorvex
