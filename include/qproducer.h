// qproducer: the host side of one test entry of the software testbench. It
// announces every flow through the flow ring (a copy of the stream and its
// record, kept in the run's memory map), writes each packet's input into device
// memory, takes the packet's turn on its flow copy (qturns, keyed by the output
// address) and pushes an input-ring entry for it, pops the results from the
// output ring and checks each against the packet's expected status, length and
// bytes (after the flow's receiving-side engine where the flow asks for
// post-processing), counting every failure.
//
// qproducer declares the host memory bus; qtestbench implements it over this
// process's memory, so that device addresses are process addresses.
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
#include <set>
#include <string>

#include "qarray.h"
#include "qdata.h"
#include "qlogger.h"
#include "qmmu.h"
#include "qpacket.h"
#include "qrand.h"
#include "qring.h"
#include "qstream.h"
#include "qtbdefaults.h"
#include "qtypes.h"

namespace Quorvex {
namespace InterfaceVx {

class qproducer {
public:
    // entry: the test entry's index, which keys its memory in the shared map.
    qproducer(platform_t platform, unsigned long seed, int nresp, std::shared_ptr<qmmu>& mmu,
              std::shared_ptr<qlogger>& logger, std::shared_ptr<qdata>& data,
              std::shared_ptr<qring<ringflow>>& flowring, std::shared_ptr<qring<ringin>>& inring,
              std::shared_ptr<qring<ringout>>& outring, endian_t endian, uint32_t entry,
              const tbtiming& timing = tbtiming());
    qproducer(const qproducer&) = delete;
    qproducer& operator=(const qproducer&) = delete;
    virtual ~qproducer() = default;

    // Host memory bus.
    virtual uint64_t get_mem(std::string name, uint32_t size) = 0;
    virtual void write(uint64_t addr, uint32_t value) = 0;
    virtual void write(uint64_t addr, uint64_t value) = 0;
    virtual uint64_t write(std::string name, uint8_t* data, uint32_t len) = 0;
    virtual uint64_t write(std::string name, uint32_t* words, uint32_t count) = 0;
    virtual uint32_t read(uint64_t addr) = 0;
    virtual void read(uint64_t addr, uint8_t* dst, uint32_t len) = 0;
    virtual void read(uint64_t addr, uint32_t* dst, uint32_t count) = 0;

    // Announces one flow; false (logged) when it could not be announced.
    bool setup(std::shared_ptr<qstream>& stream);
    // Hands one packet to the device side; false (nothing pushed, nothing
    // kept) when it could not be.
    bool issue(std::shared_ptr<qpacket>& packet);
    // The producer's whole life: returns when every packet has been checked.
    void run();
    // ERRORS, FLOWS, PACKETS; another field logs an error and gives 0.
    uint32_t get_field(field_t field);
    // Registers a block allocated with new[] under (entry, name).
    void set_mem(std::string& name, uint8_t* block);

    int get_state() const { return state; }

protected:
    uint32_t get_entry() const { return entry; }
    std::shared_ptr<qmmu>& get_mmu() { return mmu; }

private:
    // A packet on the device side and the name its memory is kept under.
    struct issued_packet {
        std::shared_ptr<qpacket> packet;
        std::string memkey;
        qturns* turns;  // its flow's turns (in the flow copy), or null
        uint64_t key;   // its ticket's key: the output address
    };

    void begin_state();
    void run_state();
    void process_state();
    // Issues the first packet of the stream's list; a packet that cannot be
    // issued is failed. False when nothing was taken from the list.
    bool issue_next(const std::string& stream);
    // Pops and checks the results the output ring holds now.
    void drain();
    void check(const ringout& result);
    // The comparison of step "both statuses without error": length, then bytes
    // (after post-processing). True when the result passes.
    bool compare(const ringout& result, qpacket& packet, const std::string& prefix);
    // Counts a packet that never reached the device as a failed check.
    void fail_packet(std::shared_ptr<qpacket>& packet, const std::string& why);
    void finish(issued_packet& done);
    std::string unique_memkey(const std::string& name);
    void log_hex_tail(qlogger::severity_type severity, const std::string& head, uint64_t value, int digits);

    int state = 0;
    uint32_t pktcnt;
    uint32_t flowcnt;
    uint32_t issued = 0;
    uint32_t errors = 0;
    platform_t platform;
    unsigned long seed;
    int nresp;
    endian_t endian;
    std::shared_ptr<qmmu> mmu;
    std::shared_ptr<qrand> rand;
    std::shared_ptr<qlogger> logger;
    std::shared_ptr<qring<ringflow>> flowring;
    std::shared_ptr<qring<ringin>> inring;
    std::shared_ptr<qring<ringout>> outring;
    std::map<std::string, std::shared_ptr<qstream>> flows;
    // The flow copies announced on the flow ring, owned by the memory map.
    std::map<std::string, qstream*> announced;
    std::map<std::string, std::list<std::shared_ptr<qpacket>>> packets;
    std::list<issued_packet> pending;
    std::set<std::string> checked;
    uint32_t entry;
    tbtiming timing;
    std::string cursor;         // run state: the stream whose turn is next
    uint32_t failed_early = 0;  // packets failed without reaching the device
};

// The memory bus over this process's memory: an address is a pointer value.
class qtestbench : public qproducer {
public:
    using qproducer::qproducer;
    ~qtestbench() override = default;

    // Allocates, fills with 0xAA, registers under (entry, name).
    uint64_t get_mem(std::string name, uint32_t size) override;
    void write(uint64_t addr, uint32_t value) override;
    void write(uint64_t addr, uint64_t value) override;
    // Allocates, copies, registers under (entry, name).
    uint64_t write(std::string name, uint8_t* data, uint32_t len) override;
    uint64_t write(std::string name, uint32_t* words, uint32_t count) override;
    uint32_t read(uint64_t addr) override;
    void read(uint64_t addr, uint8_t* dst, uint32_t len) override;
    void read(uint64_t addr, uint32_t* dst, uint32_t count) override;
};

}  // namespace InterfaceVx
}  // namespace Quorvex
