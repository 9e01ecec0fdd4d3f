// qproducer: the host side of one test entry of the software testbench. It
// announces every flow through the flow ring (a copy of the stream and its
// record, kept in the run's memory map), writes each packet's input into device
// memory, takes the packet's turn on its flow copy (qturns, keyed by the output
// address) and pushes an input-ring entry for it, pops the results from the
// output ring and checks each against the packet's expected status, length and
// bytes (after the flow's receiving-side engine where the flow asks for
// post-processing), counting every failure. A post-processed flow's results
// are checked in issue order whatever order the device answers in: its
// receiving-side engine carries state (sequence numbers) from one to the next.
//
// qproducer declares the host memory bus (qhostbench, shared with the SEC
// producer); qtestbench implements it over this process's memory, so that
// device addresses are process addresses.
//
//   qtestbench bench(GENVEC, seed, nresp, mmu, logger, data, flowring, inring, outring, BIG, entry);
//   std::thread t(&qtestbench::run, &bench);
//   t.join();
//   uint32_t errors = bench.get_field(ERRORS);
//
// Results are never passed on status alone when both statuses report no error
// in bits 31..16: length and bytes are compared then too. A result that
// matches no pending packet, a packet that cannot be issued and a packet whose
// check throws all count as errors.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "qhostbench.h"

namespace Quorvex {
namespace InterfaceVx {

class qproducer : public qhostbench {
public:
    // entry: the test entry's index, which keys its memory in the shared map.
    qproducer(platform_t platform, unsigned long seed, int nresp, std::shared_ptr<qmmu>& mmu,
              std::shared_ptr<qlogger>& logger, std::shared_ptr<qdata>& data,
              std::shared_ptr<qring<ringflow>>& flowring, std::shared_ptr<qring<ringin>>& inring,
              std::shared_ptr<qring<ringout>>& outring, endian_t endian, uint32_t entry,
              const tbtiming& timing = tbtiming());
    ~qproducer() override = default;

    // Announces one flow; false (logged) when it could not be announced.
    bool setup(std::shared_ptr<qstream>& stream) override;
    // Hands one packet to the device side; false (nothing pushed, nothing
    // kept) when it could not be.
    bool issue(std::shared_ptr<qpacket>& packet);

private:
    void run_state() override;
    void drain() override;
    uint32_t input_room() const override { return inring->freecnt.load(); }
    // Issues the first packet of the stream's list, setting its flow up when
    // it is not yet; a packet that cannot be issued is failed.
    bool issue_next(const std::string& stream) override;
    void check(const ringout& result);
    // True when the result is of a post-processed flow on which a packet
    // issued before it is not yet checked.
    bool ahead_of_its_turn(const ringout& result);
    // The comparison of step "both statuses without error": length, then bytes
    // (after post-processing). True when the result passes.
    bool compare(const ringout& result, qpacket& packet, const std::string& prefix);

    endian_t endian;
    std::shared_ptr<qring<ringin>> inring;
    std::shared_ptr<qring<ringout>> outring;
    // The flow copies announced on the flow ring, owned by the memory map.
    std::map<std::string, qstream*> announced;
    std::string cursor;       // run state: the stream whose turn is next
    std::list<ringout> held;  // results ahead of their turn, in arrival order
};

// The software testbench's bench: the producer over this process's memory.
class qtestbench : public qhostmemory<qproducer> {
public:
    using qhostmemory<qproducer>::qhostmemory;
};

}  // namespace InterfaceVx
}  // namespace Quorvex
