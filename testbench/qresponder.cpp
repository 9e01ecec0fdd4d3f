// Responder: drains the input ring onto its execution units and answers every
// packet it took in the output ring.
#include "qresponder.h"

#include <unistd.h>

#include <exception>
#include <utility>

#include "qstatus.h"

namespace Quorvex {
namespace InterfaceVx {

// Builds one qexec per thread, and each gets the same seed, unit list, latency strings and timing.
// A threads value of 0 is logged and raised to 1, so run() always has at least one unit to pick
// from.
qresponder::qresponder(std::shared_ptr<qlogger>& logger, std::shared_ptr<qring<ringflow>>& flowring,
                       std::shared_ptr<qring<ringin>>& inring, std::shared_ptr<qring<ringout>>& outring,
                       unsigned long seed, unsigned int threads, std::string units, std::string readlatency,
                       std::string computelatency, std::string writelatency, const tbtiming& timing)
    : logger(logger), flowring(flowring), inring(inring), outring(outring), threads(threads), timing(timing) {
    if (this->threads == 0) {
        this->logger->print<qlogger::WARN>("qresponder::qresponder() threads=0, running 1 execution unit");
        this->threads = 1;
    }
    execs.reserve(this->threads);
    for (uint32_t i = 0; i < this->threads; ++i)
        execs.emplace_back(seed, this->logger, units, readlatency, computelatency, writelatency, timing);
}

// Loops until teardown() clears running. Each pass drains the input ring and hands entries to the
// units in round-robin order, starting again at unit 0 on every pass. Each entry is served to
// completion on the calling thread before the next pop. The pass then sleeps responder_idle
// microseconds.
void qresponder::run() {
    while (running.load()) {
        logger->print<qlogger::INFO>("qresponder::run() waiting for iring...", inring->held());
        std::size_t cursor = 0;
        while (!inring->empty()) {
            // Wraps the round-robin index, so with three units the entries go to units 0, 1, 2, 0,
            // 1 and so on.
            if (cursor >= execs.size()) cursor = 0;
            ringin entry;
            // Another responder may have taken the last entry since the test.
            if (!inring->pop(entry)) break;
            serve(entry, execs[cursor]);
            ++cursor;
            // Paces the drain with a responder_packet microsecond pause after every served entry.
            usleep(timing.responder_packet);
        }
        usleep(timing.responder_idle);
    }
}

// Gives every popped entry exactly one result in the output ring. That result is the unit's status
// and output length, or an error status with length 0 when a nonzero-length input sits at address
// 0 or the unit throws. Exceptions from push are counted and logged, not rethrown, so one bad
// entry does not end run().
void qresponder::serve(const ringin& entry, qexec& unit) {
    uint32_t status = 0;
    uint32_t len = 0;
    try {
        // An empty input (inlen 0) may sit at address 0; only a nonzero length at address 0 is
        // refused.
        if (entry.inlen > 0 && entry.inaddr == 0) {
            status = make_status(RINGDRIVER, ERR_PROGRAMMING, SITE_NO_INPUT);
            logger->print<qlogger::ERROR>("qresponder::run() flow=", entry.name, " input at address 0");
        } else {
            auto input = std::make_shared<qarray<uint8_t>>(
                reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(entry.inaddr)), entry.inlen);
            // A flow not yet in flows is first taken from the flow ring. If that fails, exec still
            // runs with a map that lacks the name.
            if (flows.find(entry.name) == flows.end()) dequeue(entry.name);
            unit.exec(input, entry.inaddr, entry.outaddr, entry.outlen, flows, entry.fwd != 0, entry.name,
                      &running);
            status = unit.get_status();
            len = unit.get_outlen();
        }
    } catch (const std::exception& e) {
        ++errors;
        status = make_status(RINGDRIVER, ERR_PROGRAMMING, SITE_EXCEPTION);
        len = 0;
        logger->print<qlogger::ERROR>("qresponder::run() flow=", entry.name, " failed: ", e.what());
    }
    try {
        push(entry.outaddr, len, status);
    } catch (const std::exception& e) {
        ++errors;
        logger->print<qlogger::ERROR>("qresponder::push() failed: ", e.what());
    }
}

// Asks the flow ring for the entry of name, then files its stream under the NAME field the stream
// itself carries, which is the key later lookups must match. Returns false, with a log line, when
// the ring has no such entry or the entry's address is 0.
bool qresponder::dequeue(std::string name) {
    ringflow entry;
    if (!flowring->pop(name, entry) || entry.addr == 0) {
        logger->print<qlogger::ERROR>("qresponder::dequeue(), flow not in the flow ring: ", name);
        return false;
    }
    // The producer's copy, owned by the run's memory map: never deleted here.
    std::shared_ptr<qstream> stream(reinterpret_cast<qstream*>(static_cast<uintptr_t>(entry.addr)),
                                    [](qstream*) {});
    const std::string key = stream->get_field<std::string>(NAME);
    flows[key] = stream;
    logger->print<qlogger::INFO>("qresponder::dequeue(), dequeued flow=", key);
    return true;
}

bool qresponder::push(unsigned long long addr, unsigned int len, unsigned int status) {
    const ringout result(addr, len, status);
    // Retries until the ring has room, polling every responder_push_poll microseconds. If
    // teardown() clears running while the ring stays full, the result is dropped and false
    // returned, so shutdown is never blocked by a full ring.
    while (!outring->push(result)) {
        if (!running.load()) {
            logger->print<qlogger::ERROR>(
                "qresponder::push() stopped before room in oring, result dropped addr=", tb_hex(addr, 12));
            return false;
        }
        usleep(timing.responder_push_poll);
    }
    logger->print<qlogger::INFO>("qresponder::push() push to oring=", tb_hex(addr, 12));
    return true;
}

void qresponder::teardown() {
    logger->print<qlogger::INFO>("qresponder::teardown() responder terminating...");
    // Only clears the flag: run() still finishes its current drain and idle sleep before it
    // returns.
    running.store(false);
}

uint32_t qresponder::get_errors() const {
    // Totals the exceptions counted in serve() with each execution unit's own error count.
    uint32_t sum = errors.load();
    for (const qexec& unit : execs) sum += unit.get_errors();
    return sum;
}

}  // namespace InterfaceVx
}  // namespace Quorvex
