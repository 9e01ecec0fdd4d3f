// qsecproducer: the host side of one test entry of the SEC testbench, which
// drives a SEC/CAAM accelerator sharing memory with the program. For every
// flow it has qsec build a shared descriptor, writes it into device memory and
// announces its address and length on the flow ring; for every packet it writes
// the input, allocates the output, has qsec build a job descriptor pointing at
// the flow's shared descriptor, the input and the output, writes it and pushes
// its address (with the input's length) on the input ring; it pops the
// accelerator's results from the output ring and checks each against the
// packet's expected status, length and bytes. Nothing here serves the input
// ring: that is the accelerator's side.
//
//   qsectestbench bench(SEC, seed, nresp, mmu, logger, data, flowring, inring, outring, BIG, 8, 16, entry);
//   std::thread t(&qsectestbench::run, &bench);
//   t.join();
//   uint32_t errors = bench.get_field(ERRORS);
//
// The result check: a status whose bits 31..16 differ from the expected ones
// fails, unless it is the accelerator's dummy status 0x3214 (logged, not
// counted); equal statuses that report an error (bits 23..16) pass, since a
// refused packet leaves no output; otherwise length and bytes are compared,
// after the flow's receiving-side engine where the flow asks for
// post-processing.
//
// Packets that cannot be handed to the accelerator are failed: logged, counted
// and checked, so that the run ends. These are the packets of a flow whose kind
// has no shared descriptor or whose descriptor cannot name the cipher or
// authentication its record asks for (no flow-ring entry), and, with 4-byte
// pointers, packets whose shared descriptor, input or output lies above 4 GiB
// (a pointer is never truncated). Over this process's memory, 4-byte pointers
// put every block the accelerator reads or writes below 4 GiB, so only memory
// that could not be had there is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qhostbench.h"
#include "qsec.h"
#include "qstatus.h"

namespace Quorvex {
namespace InterfaceVx {

class qsecproducer : public qhostbench {
public:
    // Bits 31..16 of the status the accelerator reports for a dummy packet.
    static constexpr uint32_t dummy_status = 0x32u << 8 | ERR_DUMMY;

    // entry: the test entry's index, which keys its memory in the shared map.
    qsecproducer(platform_t platform, unsigned long seed, int nresp, std::shared_ptr<qmmu>& mmu,
                 std::shared_ptr<qlogger>& logger, std::shared_ptr<qdata>& data,
                 std::shared_ptr<qring<ringflow>>& flowring, std::shared_ptr<qring<secin>>& inring,
                 std::shared_ptr<qring<secout>>& outring, endian_t endian, uint32_t ptrsize, uint32_t sgtsize,
                 uint32_t entry, const tbtiming& timing = tbtiming());
    ~qsecproducer() override = default;

    // Builds, writes and announces the flow's shared descriptor. A kind
    // without one is reported on standard error and gets no flow-ring entry,
    // nor does a flow whose algorithms the descriptor cannot name.
    bool setup(std::shared_ptr<qstream>& stream) override;

    enum issue_t {
        ISSUED,     // on the input ring, pending
        FAILED,     // could not be handed over: logged, counted, checked
        RING_FULL,  // nothing kept; try again
    };
    // Hands one packet to the accelerator.
    issue_t issue(const std::shared_ptr<qpacket>& packet);

    // The descriptor settings the bench was given.
    const PlatformVx::qsec::sgt_t& settings() const { return sgt; }

private:
    void run_state() override;
    void drain() override;
    uint32_t input_room() const override { return inring->freecnt.load(); }
    bool issue_next(const std::string& stream) override;
    // The reason the packet cannot go to the accelerator, or empty after it went
    // (or, with `full` set, when the input ring had no room).
    std::string hand_over(const std::shared_ptr<qpacket>& packet, bool& full);
    void check(const secout& result);

    std::shared_ptr<qring<secin>> inring;
    std::shared_ptr<qring<secout>> outring;
    PlatformVx::qsec::sgt_t sgt;
    std::shared_ptr<PlatformVx::qsec> sec;
};

// The SEC testbench's bench: the producer over this process's memory.
class qsectestbench : public qhostmemory<qsecproducer> {
public:
    using qhostmemory<qsecproducer>::qhostmemory;
};

}  // namespace InterfaceVx
}  // namespace Quorvex
