// qhostbench: what the producers of both testbenches share. A producer is the
// host side of one test entry: it announces flows on the flow ring, hands
// packets to the device side, pops results from the output ring and checks
// each against the packet's expected status, length and bytes. The two
// producers (qproducer for the software testbench, qsecproducer for the SEC
// testbench) differ in what they put on the rings and in the rules of their
// check; the counters, the host memory bus, the state loop, the packets in
// flight and the pieces of the check live here once.
//
// States of run(): 0 begin, 1 run, 2 process, 3 finished. run() returns when
// every packet has been checked or the producer has finished; an exception
// ends it with every packet not yet checked counted as an error.
//
// qhostmemory<Producer> implements the memory bus over this process's memory,
// so that device addresses are process addresses (the benches qtestbench and
// qsectestbench).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qarray.h"
#include "qdata.h"
#include "qlogger.h"
#include "qmmu.h"
#include "qpacket.h"
#include "qrand.h"
#include "qring.h"
#include "qstream.h"
#include "qtbdefaults.h"
#include "qturns.h"
#include "qtypes.h"
#include "qverdict.h"

namespace Quorvex {
namespace InterfaceVx {

// A block of this process's memory below 4 GiB, where a device given 4-byte
// pointers reaches it whole: a mapping of its own, zero-filled, unmapped with
// the object. Throws std::runtime_error when the system has no room there.
class low_block {
public:
    explicit low_block(uint64_t len);
    low_block(const low_block&) = delete;
    low_block& operator=(const low_block&) = delete;
    virtual ~low_block();
    uint64_t addr() const { return reinterpret_cast<uintptr_t>(base); }

private:
    void* base;
    std::size_t mapped;
};

// Whether memory for a device given `ptrsize`-byte pointers must be placed
// below 4 GiB: 4-byte pointers in a process whose addresses go beyond.
bool needs_low_memory(uint32_t ptrsize);

// Ring memory below 4 GiB: one block holding rings of these byte sizes one
// after another (each 16-byte aligned), registered in `mmu` under (key, name)
// so that freeing the name frees it. The rings' addresses, in order.
std::vector<uint64_t> low_rings(qmmu& mmu, uint32_t key, const std::string& name,
                                const std::vector<uint64_t>& sizes);

class qhostbench {
public:
    qhostbench(const qhostbench&) = delete;
    qhostbench& operator=(const qhostbench&) = delete;
    virtual ~qhostbench() = default;

    // Host memory bus.
    virtual uint64_t get_mem(std::string name, uint32_t size) = 0;
    virtual void write(uint64_t addr, uint32_t value) = 0;
    virtual void write(uint64_t addr, uint64_t value) = 0;
    virtual uint64_t write(std::string name, uint8_t* data, uint32_t len) = 0;
    virtual uint64_t write(std::string name, uint32_t* words, uint32_t count) = 0;
    virtual uint32_t read(uint64_t addr) = 0;
    virtual void read(uint64_t addr, uint8_t* dst, uint32_t len) = 0;
    virtual void read(uint64_t addr, uint32_t* dst, uint32_t count) = 0;

    // Announces one flow; false when it could not be announced.
    virtual bool setup(std::shared_ptr<qstream>& stream) = 0;
    // The producer's whole life: returns when every packet has been checked.
    void run();
    // ERRORS, FLOWS, PACKETS; another field logs an error and gives 0.
    uint32_t get_field(field_t field);
    // Registers a block allocated with new[] under (entry, name).
    void set_mem(std::string& name, uint8_t* block);

    int get_state() const { return state; }
    // Asks run() to end at its next pause: the packets not checked by then
    // count as failed. Callable from any thread.
    void abort() { aborting.store(true); }

protected:
    // A packet on the device side and the name its memory is kept under.
    struct issued_packet {
        std::shared_ptr<qpacket> packet;
        std::string memkey;
        qturns* turns = nullptr;  // its flow's turns, or null
        uint64_t key = 0;         // its ticket's key: the output address
    };
    using bytes = qarray<uint8_t>;
    using bytes_ptr = std::shared_ptr<bytes>;

    // cls: the producer's class name, which heads its log lines.
    qhostbench(const char* cls, platform_t platform, unsigned long seed, int nresp,
               std::shared_ptr<qmmu>& mmu, std::shared_ptr<qlogger>& logger, std::shared_ptr<qdata>& data,
               std::shared_ptr<qring<ringflow>>& flowring, uint32_t entry, const tbtiming& timing);

    // Sets up every flow the flow ring has room for, then issues the first
    // packet of each stream whose flow is set up while the input ring has room.
    void begin_state();
    virtual void run_state() = 0;
    // Issues the first packet of the stream's list (a packet that cannot be
    // issued is failed and taken off the list). True when a packet went to
    // the device side.
    virtual bool issue_next(const std::string& stream) = 0;
    // Entries the input ring has room for now.
    virtual uint32_t input_room() const = 0;
    // Pops and checks the results the output ring holds now.
    virtual void drain() = 0;
    // Checks results until no packet is pending, then finishes.
    void process_state();
    // Sleeps one polling period; throws when the run has been aborted.
    void rest();

    // Sets up the flows not yet set up, in name order, at most `room` of
    // them; stops early when the flow ring is full. Returns how many were.
    uint32_t setup_flows(uint32_t room);

    // Pops the entries the ring holds now and hands each to `check`.
    template <class Entry, class Check>
    void drain_ring(qring<Entry>& ring, Check check) {
        const uint32_t held = ring.held();
        for (uint32_t i = 0; i < held; ++i) {
            Entry result;
            if (!ring.pop(result)) break;
            check(result);
        }
    }

    // The first pending packet whose output address is `addr`, with the
    // "found" line in the run state; pending.end() after the "not found" line,
    // counted as an error (the entry matches no packet and is not one).
    std::list<issued_packet>::iterator find_pending(uint64_t addr);
    // The check of one result: the pending packet of that output address
    // goes to `verdict` (with its log prefix), which counts what fails; an
    // exception counts as a failed check. The packet is then finished.
    template <class Verdict>
    void check_result(uint64_t addr, Verdict verdict) {
        auto found = find_pending(addr);
        if (found == pending.end()) return;
        const std::string prefix = packet_prefix(found->packet->get_field<std::string>(NAME));
        try {
            verdict(*found->packet, prefix);
        } catch (const std::exception& e) {
            check_failed(prefix, e);
        }
        finish(found);
    }
    void check_failed(const std::string& prefix, const std::exception& e);
    // A block of device memory of this process kept under `name`: from the
    // heap and registered in `mmu`, or, when the device is given 4-byte
    // pointers (`low_memory`), a block below 4 GiB that the bench keeps.
    uint64_t new_block(const std::string& name, uint64_t len);
    // Frees what is kept under `name`, in `mmu` and below 4 GiB.
    void release(const std::string& name);
    // A checked packet: its turn released, its memory freed, moved to checked.
    void finish(std::list<issued_packet>::iterator done);
    // A packet that never reached the device: counted as a failed check.
    void fail_packet(std::shared_ptr<qpacket>& packet, const std::string& why);
    // A name for the packet's memory that no other live packet or flow uses.
    std::string unique_memkey(const std::string& name);

    // "<cls>::run() state=<run|process> packet=<name>"
    std::string packet_prefix(const std::string& name) const;
    const char* state_name() const { return state == 1 ? "run" : "process"; }

    // Pieces of the result check. length_matches logs the length mismatch.
    bool length_matches(const std::string& prefix, uint32_t N, uint32_t L);
    bytes_ptr read_result(uint64_t addr, uint32_t N);
    static bytes expected_of(qpacket& packet);
    // The packet's flow, or null after an error line.
    qstream* flow_of(qpacket& packet, const std::string& prefix);
    void log_no_engine(const std::string& prefix, protocol_t kind);
    // The receiving-side engine of the stream on R (decapsulation); the
    // engine stays with the stream so that its state carries over. Null after
    // an error line when the stream has no engine.
    bytes_ptr decapsulated(qstream& stream, const bytes_ptr& R, const std::string& prefix);
    // R against the expected bytes: " PASSED" at severity S, or the data
    // mismatch lines.
    template <qlogger::severity_type S>
    bool bytes_match(const std::string& prefix, const bytes& R, const bytes& expected) {
        if (qverdict::of_bytes(R, expected) == qverdict::passed) {
            logger->print<S>(prefix, " PASSED");
            return true;
        }
        log_data_mismatch(prefix, R, expected);
        return false;
    }
    void log_data_mismatch(const std::string& prefix, const bytes& R, const bytes& expected);

    // The address as the "%p" conversion prints the pointer it stands for.
    static std::string pointer_text(uint64_t addr);

    const std::string cls;
    int state = 0;
    uint32_t pktcnt;
    uint32_t flowcnt;
    uint32_t issued = 0;
    uint32_t errors = 0;
    platform_t platform;
    unsigned long seed;
    int nresp;
    std::shared_ptr<qmmu> mmu;
    std::shared_ptr<qrand> rand;
    std::shared_ptr<qlogger> logger;
    std::shared_ptr<qring<ringflow>> flowring;
    std::map<std::string, std::shared_ptr<qstream>> flows;
    // Each stream's packets not yet issued, in generation order.
    std::map<std::string, std::list<std::shared_ptr<qpacket>>> packets;
    std::list<issued_packet> pending;             // issued, not yet checked, in issue order
    std::list<std::shared_ptr<qpacket>> checked;  // in check order
    uint32_t entry;
    tbtiming timing;
    std::atomic<bool> aborting{false};
    // Set by a producer whose device takes 4-byte pointers: new_block places
    // every block below 4 GiB.
    bool low_memory = false;

private:
    std::map<std::string, std::vector<std::unique_ptr<low_block>>> lowtab;  // by memory name
};

// A run's totals: the ERRORS, FLOWS and PACKETS of every bench added up.
struct bench_totals {
    uint64_t errors = 0;
    uint64_t flows = 0;
    uint64_t packets = 0;
    void add(qhostbench& bench);
};

// The memory bus over this process's memory: an address is a pointer value.
// Allocating operations register their block under (entry, name).
void host_fill(uint64_t addr, uint8_t value, uint32_t len);
void host_copy_in(uint64_t addr, const void* src, uint64_t len);
void host_copy_out(uint64_t addr, void* dst, uint64_t len);
uint64_t host_block(uint64_t len, uint8_t*& block);

template <class Producer>
class qhostmemory : public Producer {
public:
    using Producer::Producer;
    ~qhostmemory() override = default;

    // Allocates, fills with 0xAA, registers.
    uint64_t get_mem(std::string name, uint32_t size) override {
        const uint64_t addr = this->new_block(name, size);
        host_fill(addr, 0xAA, size);
        return addr;
    }
    void write(uint64_t addr, uint32_t value) override { host_copy_in(addr, &value, sizeof value); }
    void write(uint64_t addr, uint64_t value) override { host_copy_in(addr, &value, sizeof value); }
    // Allocates, copies, registers.
    uint64_t write(std::string name, uint8_t* data, uint32_t len) override { return place(name, data, len); }
    uint64_t write(std::string name, uint32_t* words, uint32_t count) override {
        return place(name, words, uint64_t{count} * 4);
    }
    uint32_t read(uint64_t addr) override {
        uint32_t value;
        host_copy_out(addr, &value, sizeof value);
        return value;
    }
    void read(uint64_t addr, uint8_t* dst, uint32_t len) override { host_copy_out(addr, dst, len); }
    // Word by word, each word as it is in memory.
    void read(uint64_t addr, uint32_t* dst, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i) host_copy_out(addr + uint64_t{i} * 4, &dst[i], 4);
    }

private:
    uint64_t place(std::string& name, const void* src, uint64_t len) {
        const uint64_t addr = this->new_block(name, len);
        host_copy_in(addr, src, len);
        return addr;
    }
};

}  // namespace InterfaceVx
}  // namespace Quorvex
