// What both producers share: counters, the state loop, the packets in flight
// and the pieces of the result check.
#include "qhostbench.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "qexec.h"
#include "qprotocol.h"
#include "qverdict.h"

namespace Quorvex {
namespace InterfaceVx {

// Packet and flow counts come from data when it is given and stay 0 otherwise; with pktcnt 0,
// run() never enters its loop. Each bench builds its own qrand from seed.
qhostbench::qhostbench(const char* cls, platform_t platform, unsigned long seed, int nresp,
                       std::shared_ptr<qmmu>& mmu, std::shared_ptr<qlogger>& logger,
                       std::shared_ptr<qdata>& data, std::shared_ptr<qring<ringflow>>& flowring,
                       uint32_t entry, const tbtiming& timing)
    : cls(cls),
      pktcnt(data ? data->get_pktcnt() : 0),
      flowcnt(data ? data->get_flowcnt() : 0),
      platform(platform),
      seed(seed),
      nresp(nresp),
      mmu(mmu),
      rand(std::make_shared<qrand>(seed)),
      logger(logger),
      flowring(flowring),
      entry(entry),
      timing(timing) {
    // Without data, flows and packets stay empty.
    if (data) {
        flows = data->get_flows();
        packets = data->get_packets();
    }
}

// After this the mmu owns the block and frees it with delete[], so the block must come from new[].
void qhostbench::set_mem(std::string& name, uint8_t* block) { mmu->set_mem(entry, name, block); }

uint32_t qhostbench::get_field(field_t field) {
    switch (field) {
        case ERRORS:
            return errors;
        case FLOWS:
            return flowcnt;
        case PACKETS:
            return pktcnt;
        default:
            // An unknown field only logs an error and returns 0.
            logger->print<qlogger::ERROR>(cls, "::get_field(), unknown field : ", static_cast<int>(field));
            return 0;
    }
}

void qhostbench::rest() {
    // Every poll checks the abort flag first. The throw unwinds to run()'s catch, which counts the
    // unchecked packets as errors. The sleep itself is producer_poll microseconds.
    if (aborting.load()) throw std::runtime_error("the program is ending the run");
    usleep(timing.producer_poll);
}

// Sets up at most room flows that are not yet set up, in map order, and stops early once the flow
// ring is full. It returns how many setup() calls succeeded; a flow whose setup fails stays unset
// and is tried again on a later call.
uint32_t qhostbench::setup_flows(uint32_t room) {
    uint32_t done = 0;
    for (auto& [name, stream] : flows) {
        if (done == room || flowring->full()) break;
        if (stream && !stream->get_field<bool>(SETUP) && setup(stream)) ++done;
    }
    return done;
}

void qhostbench::begin_state() {
    setup_flows(flowcnt);
    // Issues the front packet of each list whose flow exists and is set up, until input_room()
    // reports 0. Lists whose flow is not ready are skipped here, yet the state still moves to run.
    for (auto& [name, list] : packets) {
        if (input_room() == 0) break;
        if (list.empty()) continue;
        auto flow = flows.find(list.front()->get_field<std::string>(STREAM));
        if (flow != flows.end() && flow->second && flow->second->get_field<bool>(SETUP)) issue_next(name);
    }
    logger->print<qlogger::INFO>(cls, "::run() state=begin --> state=run");
    state = 1;
}

void qhostbench::process_state() {
    // Drains until nothing is pending, and rest() between tries throws if the run is aborting.
    while (!pending.empty()) {
        drain();
        if (!pending.empty()) rest();
    }
    flows.clear();
    checked.clear();
    logger->print<qlogger::INFO>(cls, "::run() state=process --> state=finished");
    // checked is now empty again, so only state 3 ends run()'s loop.
    state = 3;
}

// State 0 is begin, 1 run, 2 process and 3 finished. The loop also ends once checked holds pktcnt
// packets, even in state 1, without passing through process_state. Any std::exception ends the run
// in state 3.
void qhostbench::run() {
    try {
        while (checked.size() < pktcnt && state != 3) {
            switch (state) {
                case 0:
                    begin_state();
                    break;
                case 1:
                    run_state();
                    break;
                case 2:
                    process_state();
                    break;
                default:
                    logger->print<qlogger::ERROR>(cls,
                                                  "::run::default(), arrived at invalid state : ", state);
                    throw std::logic_error("invalid state");
            }
        }
    } catch (const std::exception& e) {
        // Whatever was not checked counts as failed; the memory stays
        // registered (a device may still write to it) until the run frees it.
        const uint32_t unchecked = pktcnt - std::min<uint32_t>(pktcnt, static_cast<uint32_t>(checked.size()));
        // Example: pktcnt 10 with 7 checked adds 3 errors; the min keeps the difference from
        // wrapping if checked ever holds more than pktcnt.
        errors += unchecked;
        logger->print<qlogger::ERROR>(cls, "::run() stopped: ", e.what(),
                                      ", unchecked packets : ", unchecked);
        state = 3;
    }
}

// ---- packets in flight ----

std::string qhostbench::unique_memkey(const std::string& name) {
    // The packet name is kept only if no pending packet uses it as its key and neither the mmu nor
    // lowtab holds anything under it. Otherwise the current value of issued is appended, e.g.
    // "p1#5" when issued is 5.
    const bool in_use =
        std::any_of(pending.begin(), pending.end(), [&](const issued_packet& p) { return p.memkey == name; });
    if (!in_use && !mmu->has_object(entry, name) && mmu->blocks(entry, name) == 0 && lowtab.count(name) == 0)
        return name;
    // Two packets of one name (or a packet named as a flow) must not free each
    // other's memory.
    return name + "#" + std::to_string(issued);
}

std::list<qhostbench::issued_packet>::iterator qhostbench::find_pending(uint64_t addr) {
    // Packets are matched by their OUTADDR field. On no match an error is counted and
    // pending.end() is returned, which callers must test before use.
    auto found = std::find_if(pending.begin(), pending.end(), [&](const issued_packet& p) {
        return p.packet->get_field<uint64_t>(OUTADDR) == addr;
    });
    if (found == pending.end()) {
        ++errors;
        logger->print<qlogger::ERROR>(cls, "::run() state=", state_name(),
                                      " packet not found: ", tb_hex(addr, 12));
    } else if (state == 1) {
        logger->print<qlogger::INFO>(cls, "::run() state=run packet=", tb_hex(addr, 12), " found");
    }
    return found;
}

void qhostbench::finish(std::list<issued_packet>::iterator done) {
    // A packet answered without running (aborted, refused) never released
    // its turn; the packets behind it must not wait for it.
    if (done->turns) done->turns->release(done->key);
    // The turn and the memory are released before erase, because the fields of done live in the
    // list node that erase destroys. The packet then counts toward run()'s end condition.
    release(done->memkey);
    checked.push_back(done->packet);
    pending.erase(done);
}

void qhostbench::fail_packet(std::shared_ptr<qpacket>& packet, const std::string& why) {
    // For a packet that never entered pending: it still joins checked, so run() can reach pktcnt.
    ++errors;
    logger->print<qlogger::ERROR>(cls, "::run() packet=", packet->get_field<std::string>(NAME),
                                  " not issued: ", why);
    checked.push_back(packet);
}

std::string qhostbench::packet_prefix(const std::string& name) const {
    return cls + "::run() state=" + state_name() + " packet=" + name;
}

// ---- result check ----

bool qhostbench::length_matches(const std::string& prefix, uint32_t N, uint32_t L) {
    // qverdict decides whether N received bytes match the expected L; a mismatch is only logged
    // here, and the caller decides whether it counts.
    if (qverdict::of_length(N, L) == qverdict::passed) return true;
    logger->print<qlogger::ERROR>(prefix, " output length mismatch received : ", N, " expected : ", L);
    return false;
}

qhostbench::bytes_ptr qhostbench::read_result(uint64_t addr, uint32_t N) {
    // Reads N bytes from the device address into a fresh buffer.
    auto R = std::make_shared<bytes>(N);
    read(addr, R->get_ptr(), N);
    return R;
}

qhostbench::bytes qhostbench::expected_of(qpacket& packet) {
    bytes_ptr held;
    packet.get_data(EXPECT, held);
    // Without EXPECT data the expected result is an empty buffer. The data is stored back, so the
    // packet still holds it after the call.
    const bytes expected = held ? *held : bytes();
    packet.set_data(EXPECT, held);
    return expected;
}

qstream* qhostbench::flow_of(qpacket& packet, const std::string& prefix) {
    auto flow = flows.find(packet.get_field<std::string>(STREAM));
    // The pointer is owned by flows and is valid only until process_state clears the map.
    if (flow != flows.end() && flow->second) return flow->second.get();
    logger->print<qlogger::ERROR>(prefix, " no flow to check against");
    return nullptr;
}

void qhostbench::log_no_engine(const std::string& prefix, protocol_t kind) {
    logger->print<qlogger::ERROR>(prefix, " no receiving-side engine of kind ",
                                  EnumString<protocol_t>::From(kind), " for post-processing");
}

void qhostbench::check_failed(const std::string& prefix, const std::exception& e) {
    // Logs and counts one error for a check that threw.
    ++errors;
    logger->print<qlogger::ERROR>(prefix, " check failed: ", e.what());
}

qhostbench::bytes_ptr qhostbench::decapsulated(qstream& stream, const bytes_ptr& R,
                                               const std::string& prefix) {
    // The engine is taken out, used, and handed back with set_engine. With no engine this logs and
    // returns null without counting an error.
    std::shared_ptr<qprotocol> engine;
    stream.get_engine(engine);
    if (!engine) {
        log_no_engine(prefix, stream.get_field<protocol_t>(TYPE));
        return nullptr;
    }
    auto D = std::make_shared<bytes>();
    bytes_ptr in = R;
    try {
        engine->decap_packet(in, D);
    } catch (...) {
        stream.set_engine(engine);  // its state carries over to the flow's next packet
        throw;
    }
    stream.set_engine(engine);
    return D;
}

void qhostbench::log_data_mismatch(const std::string& prefix, const bytes& R, const bytes& expected) {
    logger->print<qlogger::ERROR>(prefix, " data mismatch : ");
    logger->print<qlogger::ERROR>(R.debug(expected, 10));
}

std::string qhostbench::pointer_text(uint64_t addr) {
    char shown[32];
    // The buffer of 32 holds any pointer text %p gives for 64-bit values; snprintf cuts off
    // anything longer.
    std::snprintf(shown, sizeof shown, "%p", reinterpret_cast<void*>(static_cast<uintptr_t>(addr)));
    return shown;
}

void bench_totals::add(qhostbench& bench) {
    // Adds this bench's errors, flows and packets to the running totals.
    errors += bench.get_field(ERRORS);
    flows += bench.get_field(FLOWS);
    packets += bench.get_field(PACKETS);
}

// ---- memory bus over this process ----

uint64_t qhostbench::new_block(const std::string& name, uint64_t len) {
    // With low_memory, each block is a separate mapping below 4 GiB kept in lowtab, and one name
    // may hold several. Otherwise it is a new[] block registered with the mmu. release(name) frees
    // either kind.
    if (low_memory) {
        auto block = std::make_unique<low_block>(len);
        const uint64_t addr = block->addr();
        lowtab[name].push_back(std::move(block));
        return addr;
    }
    uint8_t* block;
    const uint64_t addr = host_block(len, block);
    std::string key = name;
    set_mem(key, block);
    return addr;
}

void qhostbench::release(const std::string& name) {
    // A name with nothing registered is a no-op on both sides. unique_memkey keeps packet keys off
    // the names of stream objects, which free_mem would otherwise destroy.
    mmu->free_mem(entry, name);
    lowtab.erase(name);
}

namespace {

// 2^32 bytes, the first address that 4-byte pointers cannot reach.
constexpr uint64_t kFourGiB = uint64_t{1} << 32;

// A mapping that ends at or below 4 GiB, or null. MAP_32BIT asks for the low
// 2 GiB where the system has it; otherwise a hint, which the system may
// ignore, so the address is checked after the call.
void* map_low(std::size_t len) {
    const int prot = PROT_READ | PROT_WRITE, flags = MAP_PRIVATE | MAP_ANONYMOUS;
    void* p = MAP_FAILED;
#ifdef MAP_32BIT
    p = mmap(nullptr, len, prot, flags | MAP_32BIT, -1, 0);
#endif
    // The fallback is a plain hint at 1 GiB, 2^30.
    if (p == MAP_FAILED) p = mmap(reinterpret_cast<void*>(uintptr_t{1} << 30), len, prot, flags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    // Example: 0x2000 bytes mapped at 0xFFFFF000 end past 2^32, so they are unmapped and null is
    // returned.
    if (uint64_t{reinterpret_cast<uintptr_t>(p)} + len > kFourGiB) {
        munmap(p, len);
        return nullptr;
    }
    return p;
}

}  // namespace

low_block::low_block(uint64_t len) : base(nullptr), mapped(0) {
    // A block of no bytes still has an address of its own.
    const uint64_t want = std::max<uint64_t>(len, 1);
    // A length of 2^32 or more can never end below 4 GiB, so no mapping is tried and base stays
    // null, which leads to the throw.
    if (want < kFourGiB) {
        mapped = static_cast<std::size_t>(want);
        base = map_low(mapped);
    }
    if (base == nullptr)
        throw std::runtime_error("no memory below 4 GiB for " + std::to_string(len) +
                                 " bytes, which 4-byte pointers must reach");
}

// Unmaps with the same rounded-up length that was mapped.
low_block::~low_block() { munmap(base, mapped); }

// True only for a device with 4-byte pointers in a process whose pointers are wider; in a 32-bit
// process every address already fits.
bool needs_low_memory(uint32_t ptrsize) { return ptrsize == 4 && sizeof(void*) > 4; }

// Lays the rings out back to back in one low block, each start rounded up to 16 bytes, and returns
// their absolute addresses. Example: sizes 10 and 20 give offsets 0 and 16 in a 48-byte block.
std::vector<uint64_t> low_rings(qmmu& mmu, uint32_t key, const std::string& name,
                                const std::vector<uint64_t>& sizes) {
    std::vector<uint64_t> offsets;
    uint64_t total = 0;
    for (uint64_t size : sizes) {
        offsets.push_back(total);
        total += (size + 15) & ~uint64_t{15};
    }
    auto block = std::make_unique<low_block>(total);
    const uint64_t base = block->addr();
    // If registration fails, the unique_ptr still owns the block and unmaps it during the throw.
    if (!mmu.set_mem(key, name, block.get()))
        throw std::logic_error("ring memory of entry " + std::to_string(key) + " registered twice");
    block.release();  // the map frees it
    for (uint64_t& at : offsets) at += base;
    return offsets;
}

namespace {
uint8_t* at(uint64_t addr) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(addr)); }
}  // namespace

uint64_t host_block(uint64_t len, uint8_t*& block) {
    // The bytes are not zeroed, and the address is handed out as an integer.
    block = new uint8_t[len];
    return reinterpret_cast<uintptr_t>(block);
}

void host_fill(uint64_t addr, uint8_t value, uint32_t len) {
    // A zero length returns before addr is used, here and in both copies below, so an empty
    // transfer never forms a pointer from it.
    if (len > 0) std::memset(at(addr), value, len);
}

void host_copy_in(uint64_t addr, const void* src, uint64_t len) {
    if (len > 0) std::memcpy(at(addr), src, len);
}

void host_copy_out(uint64_t addr, void* dst, uint64_t len) {
    if (len > 0) std::memcpy(dst, at(addr), len);
}

}  // namespace InterfaceVx
}  // namespace Quorvex
