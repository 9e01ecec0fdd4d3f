// The SEC producer against a scripted accelerator: a thread that pops the
// input ring, reads each job descriptor back out of memory and answers with
// the output-ring entry the test scripts. Covered: the verdict of every kind of
// answer, what the rings and descriptors carry, the issue order, and the
// packets that cannot be handed over (no shared descriptor, an address a
// 4-byte pointer cannot hold, a memory bus that throws).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qipsecsa.h"
#include "qsecproducer.h"
#include "qsrtpsa.h"
#include "qudpsa.h"
#include "stderr_capture.h"
#include "text_files.h"

using namespace Quorvex;
using qvtest::count_of;
using namespace Quorvex::InterfaceVx;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

// Every bench that run_sec builds gets this timing, with producer_poll set to 300; the setup and
// field tests build their benches without it.
tbtiming fast() {
    tbtiming t;
    t.producer_poll = 300;
    return t;
}

// Reads a whole log file into one string, which the tests then search with count_of or a regex
// once the producer has finished writing it.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Byte i holds first + i, wrapped to 8 bits: filled(4, 0x40) gives 40 41 42 43. Giving each packet
// its own first value or length keeps inputs distinct, which faithful needs because it finds
// answers by input bytes.
bytes_ptr filled(uint32_t n, uint8_t first) {
    auto a = std::make_shared<bytes>(n);
    for (uint32_t i = 0; i < n; ++i) (*a)[i] = uint8_t(first + i);
    return a;
}

// ---- test data ----

struct packet_spec {
    std::string name;
    bytes_ptr input;
    bytes_ptr expect;
    // The accelerator status the producer should expect for this packet; 0 unless a test sets it.
    uint32_t status = 0;
};

struct stream_spec {
    std::string name;
    protocol_t kind = IPSEC;
    // Packets are turned into qpackets in this order, and each packet is chained to the one before
    // it.
    std::vector<packet_spec> packets;
};

// The default record for a kind: qipsecsa for IPSEC, qudpsa for UDPP, and null for every other
// kind, such as INTEGRITY in the refused-flow test.
std::shared_ptr<qsecass> record_of(protocol_t kind) {
    if (kind == IPSEC) return std::make_shared<qipsecsa>();
    if (kind == UDPP) return std::make_shared<qudpsa>();
    return nullptr;  // a kind without a shared descriptor: never looked at
}

// records: a flow's record by stream name, where not the kind's default.
std::shared_ptr<qdata> make_data(const std::vector<stream_spec>& streams,
                                 const std::map<std::string, std::shared_ptr<qsecass>>& records = {}) {
    // Flows are keyed by stream name, and the packet lists are keyed the same way, so the two maps
    // line up name for name.
    qdata::flow_map flows;
    qdata::packet_map packets;
    for (const stream_spec& s : streams) {
        auto given = records.find(s.name);
        // Every flow is built as ENCAP with false as its fourth argument. A record given in
        // `records` replaces the kind's default, which lets a test give a flow an unusual cipher.
        flows[s.name] = std::make_shared<qstream>(s.name, ENCAP, s.kind, false,
                                                  given != records.end() ? given->second : record_of(s.kind));
        std::string prev;
        for (const packet_spec& p : s.packets) {
            // Both arrays are copied, so the qpacket owns bytes apart from the spec's, which
            // faithful reads again when it builds its answers.
            bytes_ptr in = std::make_shared<bytes>(*p.input);
            bytes_ptr out = std::make_shared<bytes>(*p.expect);
            // The expected output length handed to the packet is simply the size of the expected
            // bytes.
            const uint32_t outlen = out->get_size();
            packets[s.name].push_back(
                std::make_shared<qpacket>(s.name, p.name, prev, in, out, outlen, p.status));
            // Links the packets in order: for p0, p1 and p2, p0 gets an empty previous name, p1
            // gets "p0" and p2 gets "p1".
            prev = p.name;
        }
    }
    return std::make_shared<qdata>(flows, packets);
}

// ---- the accelerator's side ----

// A job descriptor read back: its words, most significant byte first.
struct job {
    // The input-ring entry that pointed at this descriptor, kept so a test can compare entry.len
    // and entry.addr.
    secin entry;
    // The low 7 bits of the descriptor's header word, that is its length in 32-bit words.
    uint32_t words = 0;
    uint64_t shaddr = 0, inaddr = 0, outaddr = 0;
    uint32_t inlen = 0, outlen = 0;
    // The inlen bytes read from inaddr when the job was decoded; it is empty when inlen is 0.
    bytes input;
};

// Device memory as the accelerator reaches it.
struct memory_port {
    // The two functions read and write device memory by address; which memory they reach depends
    // on how the port was made.
    std::function<void(uint64_t, uint8_t*, uint32_t)> read;
    std::function<void(uint64_t, const uint8_t*, uint32_t)> write;
};

// Treats each address as a pointer in this process, which matches qsectestbench, whose blocks live
// in host memory.
memory_port host_port() {
    return {[](uint64_t a, uint8_t* d, uint32_t n) {
                std::memcpy(d, reinterpret_cast<uint8_t*>(uintptr_t(a)), n);
            },
            [](uint64_t a, const uint8_t* s, uint32_t n) {
                std::memcpy(reinterpret_cast<uint8_t*>(uintptr_t(a)), s, n);
            }};
}

// Builds a word from four bytes with the first byte most significant: the bytes B8 81 12 02 give
// 0xB8811202, whatever the host's byte order.
uint32_t word_at(const memory_port& mem, uint64_t addr) {
    uint8_t b[4];
    mem.read(addr, b, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// Reads words in order from word 2: the shared-descriptor pointer, then the input sequence, then
// the output sequence. Each pointer is one word when ptrsize is 4 and two words (high word first)
// otherwise, so ptrsize must be the same one the producer used.
job decode(const memory_port& mem, const secin& e, uint32_t ptrsize) {
    job j;
    j.entry = e;
    j.words = word_at(mem, e.addr) & 0x7F;
    uint32_t at = 2;  // header, then a zero word
    // Each call reads the word at index `at` and then moves `at` on, so the order of calls below
    // sets which word is read.
    auto next = [&] { return word_at(mem, e.addr + 4 * at++); };
    auto pointer = [&] {
        if (ptrsize == 4) return uint64_t{next()};
        const uint64_t hi = next();
        return hi << 32 | next();
    };
    auto seq = [&](uint64_t& addr, uint32_t& len) {
        const uint32_t command = next();
        // With bit 0x00400000 set, the pointer comes first and the length has a whole word of its
        // own after it.
        if (command & 0x00400000) {
            addr = pointer();
            len = next();
        } else {
            // Without that bit, the length sits in the command's low 16 bits and the pointer
            // follows: a command ending in 0x0064 gives a length of 100.
            len = command & 0xFFFF;
            addr = pointer();
        }
    };
    j.shaddr = pointer();
    seq(j.inaddr, j.inlen);
    seq(j.outaddr, j.outlen);
    j.input = bytes(j.inlen);
    // A zero-length input leaves `input` empty and reads nothing, which is how the "empty" packet
    // goes through.
    if (j.inlen) mem.read(j.inaddr, j.input.get_ptr(), j.inlen);
    return j;
}

// What the accelerator answers for one job: the status, the length it
// reports, the bytes it writes at the output address; `stray` adds an entry
// for an address no packet has before the answer.
struct answer {
    uint32_t status = 0;
    // The length the accelerator reports, kept apart from data, so an answer can report 3 bytes
    // while writing none.
    uint32_t len = 0;
    bytes data;
    bool stray = false;
};

// Stands in for the accelerator on its own thread. It takes input-ring entries, decodes each job
// descriptor through the memory port, asks the script for an answer, writes the answer's bytes and
// pushes a result onto the output ring.
class scripted_device {
public:
    scripted_device(std::shared_ptr<qring<secin>> in, std::shared_ptr<qring<secout>> out, memory_port mem,
                    uint32_t ptrsize, std::function<answer(const job&)> script)
        : in(std::move(in)),
          out(std::move(out)),
          mem(std::move(mem)),
          ptrsize(ptrsize),
          script(std::move(script)) {}

    // Keeps polling until stop(), yielding whenever the input ring is empty, so after the producer
    // finishes it only spins until run_sec stops it.
    void run() {
        while (running.load()) {
            secin e;
            if (!in->pop(e)) {
                std::this_thread::yield();
                continue;
            }
            job j = decode(mem, e, ptrsize);
            const answer a = script(j);
            // The bytes are written before the result is pushed, so the producer finds them in
            // place once it sees the result. An answer with no data leaves the output block as the
            // producer left it.
            if (a.data.get_size() > 0) mem.write(j.outaddr, a.data.get_ptr(), a.data.get_size());
            // The stray entry carries address 0x1000 with length and status 0. The verdict table
            // expects it to be logged as "packet not found: 0x000000001000", which shows the
            // producer matches results by address.
            if (a.stray) push(secout(0x1000, 0, 0));
            // The result carries the job's output address, so the producer can tie it back to the
            // pending packet.
            push(secout(j.outaddr, a.len, a.status));
            seen.push_back(j);
        }
    }
    // Takes effect at the next pass of the loop; a job already popped is still answered.
    void stop() { running.store(false); }

    std::vector<job> seen;  // read after the join

private:
    // Spins while the output ring is full, so the device waits on the producer rather than
    // dropping a result.
    void push(const secout& r) {
        while (!out->push(r)) std::this_thread::yield();
    }

    std::shared_ptr<qring<secin>> in;
    std::shared_ptr<qring<secout>> out;
    memory_port mem;
    // Must equal the bench's pointer size, because decode reads pointers at this width; run_sec
    // passes s.ptrsize to both.
    uint32_t ptrsize;
    std::function<answer(const job&)> script;
    // Atomic because stop() is called from the test thread while run() reads the flag on the
    // accelerator thread.
    std::atomic<bool> running{true};
};

// Answers every packet with its expected status and output.
std::function<answer(const job&)> faithful(const std::vector<stream_spec>& streams) {
    // Answers are keyed by the packet's input bytes, so two packets with the same input would
    // share the later one's answer.
    std::map<std::vector<uint8_t>, answer> by_input;
    for (const stream_spec& s : streams)
        for (const packet_spec& p : s.packets) {
            answer a;
            a.status = p.status;
            a.len = p.expect->get_size();
            // The answer writes the expected bytes and reports their length, so the producer sees
            // exactly what it expects.
            a.data = *p.expect;
            by_input[std::vector<uint8_t>(p.input->get_ptr(), p.input->get_ptr() + p.input->get_size())] = a;
        }
    // by_input is captured by copy, so the script stays valid after the stream specs it was built
    // from are gone.
    return [by_input](const job& j) {
        auto found =
            by_input.find(std::vector<uint8_t>(j.input.get_ptr(), j.input.get_ptr() + j.input.get_size()));
        // An input with no entry gets status 0xFFFF0000 with no length and no data, which fails
        // any packet that expects status 0.
        return found == by_input.end() ? answer{0xFFFF0000, 0, {}, false} : found->second;
    };
}

// ---- a bench over memory the test lays out ----

// Device memory at addresses from `base` up, kept in this object: what a
// device with its own address space looks like to the producer.
class mapped_bench : public qsecproducer {
public:
    // The base address comes first, and every other argument goes straight to qsecproducer's
    // constructor, so the bench is set up just as qsectestbench is in run_sec.
    template <class... A>
    mapped_bench(uint64_t base, A&&... args) : qsecproducer(std::forward<A>(args)...), next(base) {}

    // A new block is filled with 0xAA rather than zeros, so any byte the producer never writes
    // shows up in a comparison.
    uint64_t get_mem(std::string name, uint32_t size) override {
        return place(name, std::vector<uint8_t>(size, 0xAA));
    }
    // Copies the value's bytes in host order with no swapping; both width overloads work the same
    // way.
    void write(uint64_t addr, uint32_t value) override { poke(addr, reinterpret_cast<uint8_t*>(&value), 4); }
    void write(uint64_t addr, uint64_t value) override { poke(addr, reinterpret_cast<uint8_t*>(&value), 8); }
    uint64_t write(std::string name, uint8_t* data, uint32_t len) override {
        return place(name, std::vector<uint8_t>(data, data + len));
    }
    // A run of count words becomes one block of 4 × count bytes.
    uint64_t write(std::string name, uint32_t* words, uint32_t count) override {
        auto* b = reinterpret_cast<uint8_t*>(words);
        return place(name, std::vector<uint8_t>(b, b + 4 * count));
    }
    // Returns the four bytes at addr in host order; an address outside every block throws
    // out_of_range from block_of.
    uint32_t read(uint64_t addr) override {
        uint32_t v;
        peek(addr, reinterpret_cast<uint8_t*>(&v), 4);
        return v;
    }
    void read(uint64_t addr, uint8_t* dst, uint32_t len) override { peek(addr, dst, len); }
    void read(uint64_t addr, uint32_t* dst, uint32_t count) override {
        peek(addr, reinterpret_cast<uint8_t*>(dst), 4 * count);
    }

    // Both lambdas capture this, so the port works only while the bench lives; run_sec keeps the
    // bench until the device thread has been joined.
    memory_port port() {
        return {[this](uint64_t a, uint8_t* d, uint32_t n) { peek(a, d, n); },
                [this](uint64_t a, const uint8_t* s, uint32_t n) { poke(a, s, n); }};
    }

    // Throws from the named write or allocation with this number (1 first).
    int throw_at = 0;

private:
    // Every named write or allocation counts once, and the count goes up even when it throws.
    // Blocks are 64 bytes apart: with base 0x10000, a 24-byte block takes 0x10000 and the next one
    // starts at 0x10058.
    uint64_t place(std::string& name, std::vector<uint8_t> content) {
        std::lock_guard<std::mutex> hold(m);
        if (++placed == throw_at) throw std::runtime_error("device memory exhausted");
        const uint64_t addr = next;
        next += content.size() + 64;
        blocks[addr] = std::move(content);
        set_mem(name, nullptr);  // the producer frees by name; nothing to release here
        return addr;
    }
    // upper_bound finds the first block that starts past addr, and stepping back one gives the
    // block that starts at or below it. With a 24-byte block at 0x10000, reading 8 bytes at
    // 0x10010 gives offset 16 and fits, while 9 bytes throws.
    std::vector<uint8_t>& block_of(uint64_t addr, uint32_t len, uint64_t& offset) {
        auto it = blocks.upper_bound(addr);
        if (it == blocks.begin()) throw std::out_of_range("no device memory there");
        --it;
        offset = addr - it->first;
        if (offset + len > it->second.size()) throw std::out_of_range("outside the block");
        return it->second;
    }
    // Takes the lock because the producer thread and the accelerator thread both reach the blocks.
    void peek(uint64_t addr, uint8_t* dst, uint32_t len) {
        std::lock_guard<std::mutex> hold(m);
        uint64_t off;
        auto& b = block_of(addr, len, off);
        if (len) std::memcpy(dst, b.data() + off, len);
    }
    // Writes go through the same range check, so a write can never grow a block or land in the
    // 64-byte gap after one.
    void poke(uint64_t addr, const uint8_t* src, uint32_t len) {
        std::lock_guard<std::mutex> hold(m);
        uint64_t off;
        auto& b = block_of(addr, len, off);
        if (len) std::memcpy(b.data() + off, src, len);
    }

    std::mutex m;
    // The address the next block will take; it only ever grows, so blocks never overlap.
    uint64_t next;
    // How many named writes and allocations have happened so far, compared with throw_at before
    // each one.
    int placed = 0;
    // The map is ordered by start address, which is what block_of's upper_bound search needs.
    std::map<uint64_t, std::vector<uint8_t>> blocks;
};

// ---- one test entry ----

struct setup_t {
    // The input ring's size in entries; with small rings the producer has to handle results while
    // it is still issuing packets.
    uint32_t insize = 4;
    uint32_t outsize = 4;
    uint32_t ptrsize = 8;
    uint64_t mapped_base = 0;  // not 0: device memory laid out by the test from there
    // Passed only to mapped_bench, so it has no effect unless mapped_base is set.
    int throw_at = 0;
    // When false, no accelerator thread runs and nothing takes entries off the input ring.
    bool device = true;
    std::map<std::string, std::shared_ptr<qsecass>> records;  // see make_data
};

struct outcome {
    // The bench's ERRORS field after the run.
    uint32_t errors = 0;
    int state = 0;
    std::string log;
    // What was written to standard error while the threads ran.
    std::string err;
    std::vector<job> jobs;
    std::vector<ringflow> flowring;  // the entries on the flow ring after the run
    // Entries still on the input ring after the run; 0 means none were left or none were pushed.
    uint32_t inring_held = 0;
};

outcome run_sec(const std::vector<stream_spec>& streams, const std::function<answer(const job&)>& script,
                const std::string& logname, const setup_t& s = {}) {
    // Each outcome rebuilds everything from the specs, so rows and cases share no state apart from
    // the log file name.
    auto data = make_data(streams, s.records);
    auto logger = std::make_shared<qlogger>(logname, false, 4);
    auto mmu = std::make_shared<qmmu>();
    const uint32_t nflows = data->get_flowcnt();
    // Each ring gets uint64_t storage of memsize / 8 + 1 words, which is 8-byte aligned and at
    // least memsize bytes.
    std::vector<uint64_t> fmem(qring<ringflow>::memsize(nflows) / 8 + 1);
    std::vector<uint64_t> imem(qring<secin>::memsize(s.insize) / 8 + 1);
    std::vector<uint64_t> omem(qring<secout>::memsize(s.outsize) / 8 + 1);
    auto flowring = std::make_shared<qring<ringflow>>(reinterpret_cast<uintptr_t>(fmem.data()), nflows);
    auto inring = std::make_shared<qring<secin>>(reinterpret_cast<uintptr_t>(imem.data()), s.insize);
    auto outring = std::make_shared<qring<secout>>(reinterpret_cast<uintptr_t>(omem.data()), s.outsize);

    std::unique_ptr<qsecproducer> bench;
    memory_port port = host_port();
    // A zero base picks qsectestbench, whose addresses are host pointers, and the port stays
    // host_port to match.
    if (s.mapped_base) {
        // Both benches get the same arguments, big-endian with sgtsize 16; only mapped_bench also
        // receives throw_at and supplies the port.
        auto m = std::make_unique<mapped_bench>(s.mapped_base, SEC, 7, 0, mmu, logger, data, flowring, inring,
                                                outring, BIG, s.ptrsize, 16u, 0u, fast());
        m->throw_at = s.throw_at;
        port = m->port();
        bench = std::move(m);
    } else {
        bench = std::make_unique<qsectestbench>(SEC, 7, 0, mmu, logger, data, flowring, inring, outring, BIG,
                                                s.ptrsize, 16u, 0u, fast());
    }
    // The device shares the rings and the port with the bench, and reads pointers at the same
    // width.
    scripted_device device(inring, outring, port, s.ptrsize, script);
    // Capture starts before either thread, so messages that setup writes to standard error are
    // caught too.
    qvtest::stderr_capture captured;
    std::thread producer(&qsecproducer::run, bench.get());
    std::thread accelerator;
    if (s.device) accelerator = std::thread(&scripted_device::run, &device);
    // The producer's run returns by itself once its packets are done, and only then is the device
    // stopped. Stopping it first could leave issued jobs unanswered.
    producer.join();
    device.stop();
    if (accelerator.joinable()) accelerator.join();

    outcome o;
    o.err = captured.text();
    o.errors = bench->get_field(ERRORS);
    o.state = bench->get_state();
    o.log = slurp(logname);
    o.jobs = device.seen;
    // The flow ring is popped by name for each flow, so a flow that was never announced adds
    // nothing.
    for (const auto& [name, stream] : data->get_flows()) {
        ringflow f;
        if (flowring->pop(name, f)) o.flowring.push_back(f);
    }
    o.inring_held = inring->held();
    return o;
}

// One IPSEC flow with one 24-byte input counting up from 1 and an expected output of outlen bytes
// counting up from 0x40.
stream_spec one_packet(uint32_t status, uint32_t outlen) {
    return {"ipsecflow", IPSEC, {{"pkt", filled(24, 1), filled(outlen, 0x40), status}}};
}

}  // namespace

// ---------------------------------------------------------------------------
// The verdicts

TEST(SecProducer, EachKindOfAnswerGetsItsVerdict) {
    // 40 to 47; wrong8 flips bit 4 of byte 5, so byte 5 becomes 0x55.
    const bytes expected8 = *filled(8, 0x40);
    bytes wrong8 = expected8;
    wrong8[5] ^= 0x10;
    // Each row runs one packet against a script that gives the same answer whatever job it gets.
    // The rows show that the dummy 0x32140001 only warns, that 0x0D140003 and 0x0E140003 count as
    // mismatches, and that an expected error matched by 0x0E210005 or 0x0E210009 passes without
    // checking the output length.
    const struct row {
        const char* what;
        uint32_t X;         // expected status
        uint32_t L;         // expected output length
        answer A;           // the accelerator's answer
        uint32_t errors;    // added to ERRORS
        const char* line;   // a line the log holds
        const char* never;  // a piece the log must not hold
    } rows[] = {
        {"right status and bytes",
         0,
         8,
         {0, 8, expected8},
         0,
         R"(<INFO>  :qsecproducer::run\(\) state=(run|process) packet=pkt PASSED)",
         "<ERROR>"},
        {"accelerator's dummy against 0",
         0,
         8,
         {0x32140001, 0, {}},
         0,
         R"(<WARN>  :qsecproducer::run\(\) state=process status dummy packet=pkt received : 0x32140001 expected : 0x00000000)",
         "<ERROR>"},
        {"the IP dummy is no dummy here",
         0,
         8,
         {0x0D140003, 0, {}},
         1,
         R"(<ERROR> :qsecproducer::run\(\) state=process packet=pkt status mismatch received : 0x0d140003 expected : 0x00000000)",
         "dummy"},
        {"the IPsec dummy is no dummy here",
         0,
         8,
         {0x0E140003, 0, {}},
         1,
         R"(<ERROR> :qsecproducer::run\(\) state=process packet=pkt status mismatch received : 0x0e140003 expected : 0x00000000)",
         "dummy"},
        {"another protocol's error",
         0x0E210001,
         8,
         {0x0D210001, 0, {}},
         1,
         R"(packet=pkt status mismatch received : 0x0d210001 expected : 0x0e210001)",
         "PASSED"},
        {"4 bytes where 8 are expected",
         0,
         8,
         {0, 4, *filled(4, 0x40)},
         1,
         R"(<ERROR> :qsecproducer::run\(\) state=(run|process) packet=pkt output length mismatch received : 4 expected : 8)",
         "PASSED"},
        {"one byte differs",
         0,
         8,
         {0, 8, wrong8},
         1,
         R"(<ERROR> :qsecproducer::run\(\) state=(run|process) packet=pkt data mismatch : )",
         "PASSED"},
        {"the same error, no output",
         0x0E210005,
         8,
         {0x0E210009, 0, {}},
         0,
         R"(<INFO>  :qsecproducer::run\(\) state=(run|process) packet=pkt PASSED)",
         "mismatch"},
        {"the same error, an output of another length",
         0x0E210005,
         8,
         {0x0E210005, 3, {}},
         0,
         R"(packet=pkt PASSED)",
         "mismatch"},
        {"no output expected, none given", 0, 0, {0, 0, {}}, 0, R"(issuing packet=pkt)", "PASSED"},
        {"a result for no pending packet",
         0,
         8,
         {0, 8, expected8, true},
         1,
         R"(<ERROR> :qsecproducer::run\(\) state=(run|process) packet not found: 0x000000001000)",
         "MISMATCH"},
    };
    // The counter gives each row its own log file, so a line from one row can't satisfy another.
    int i = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const answer a = r.A;
        const outcome o = run_sec(
            {one_packet(r.X, r.L)}, [a](const job&) { return a; },
            "qsecproducer_verdict_" + std::to_string(i++) + ".log");
        EXPECT_EQ(o.errors, r.errors);
        EXPECT_TRUE(std::regex_search(o.log, std::regex(r.line))) << o.log;
        EXPECT_EQ(o.log.find(r.never), std::string::npos) << o.log;
        // Each run changes state from run to process exactly once, whichever verdict the row gets.
        EXPECT_EQ(count_of(o.log, "qsecproducer::run() state=run --> state=process"), 1u);
        // One job even in the stray row, because the stray result is pushed by the device and was
        // never issued.
        EXPECT_EQ(o.jobs.size(), 1u);
    }
}

TEST(SecProducer, ADataMismatchShowsBothArraysSideBySide) {
    bytes wrong = *filled(8, 0x40);
    // Only byte 2 differs from the expected bytes, so exactly one MISMATCH marker is expected.
    wrong[2] = 0;
    const outcome o = run_sec(
        {one_packet(0, 8)},
        [wrong](const job&) {
            return answer{0, 8, wrong};
        },
        "qsecproducer_mismatch.log");
    EXPECT_EQ(o.errors, 1u);
    EXPECT_EQ(count_of(o.log, "<-- MISMATCH"), 1u) << o.log;
}

TEST(SecProducer, ResultsCheckedWhileIssuingAreFoundAndEveryPacketPasses) {
    stream_spec s{"ipsecflow", IPSEC, {}};
    // Inputs of 20 to 31 bytes, each starting at i, keep faithful's keys distinct.
    for (int i = 0; i < 12; ++i)
        s.packets.push_back(
            {"p" + std::to_string(i), filled(20 + i, uint8_t(i)), filled(16, uint8_t(0x80 + i)), 0});
    setup_t small;
    // With one-entry rings, the producer must take each result before it can issue the next
    // packet, which forces result checking in the run state.
    small.insize = 1;
    small.outsize = 1;
    const outcome o = run_sec({s}, faithful({s}), "qsecproducer_found.log", small);
    EXPECT_EQ(o.errors, 0u);
    EXPECT_EQ(count_of(o.log, " PASSED"), 12u);
    // A result line with "packet=0x" in the run state shows that at least one result was handled
    // before the final packet was issued.
    EXPECT_GE(count_of(o.log, "<INFO>  :qsecproducer::run() state=run packet=0x"), 1u);
    EXPECT_LT(o.log.find("qsecproducer::run() state=run issuing final packet..."),
              o.log.find("qsecproducer::run() state=run --> state=process"));
}

// ---------------------------------------------------------------------------
// What the rings and descriptors carry

TEST(SecProducer, RingsCarryDescriptorAddressesAndTheInputLength) {
    const stream_spec s{"ipsecflow", IPSEC, {{"pkt", filled(100, 3), filled(8, 0x40), 0}}};
    const outcome o = run_sec({s}, faithful({s}), "qsecproducer_rings.log");
    ASSERT_EQ(o.jobs.size(), 1u);
    ASSERT_EQ(o.flowring.size(), 1u);
    const job& j = o.jobs[0];
    EXPECT_EQ(j.entry.len, 100u) << "the input ring carries the packet's input length";
    // The descriptor's length times 4 is not 100, so the entry's length of 100 has to be the
    // packet's input length and not the descriptor's.
    EXPECT_NE(j.words * 4, 100u);
    EXPECT_EQ(j.inlen, 100u);
    EXPECT_EQ(j.outlen, 8u);
    EXPECT_EQ(j.input, *filled(100, 3));
    EXPECT_EQ(j.shaddr, o.flowring[0].addr) << "the job points at the flow's shared descriptor";
    EXPECT_EQ(o.flowring[0].name, "ipsecflow");
    // The issue line gives the addresses in decimal, the same numbers the device read from the
    // descriptor.
    EXPECT_EQ(count_of(o.log, "qsecproducer::issue() issuing packet=pkt stream=ipsecflow addr=" +
                                  std::to_string(j.inaddr) + " size=100 oaddr=" + std::to_string(j.outaddr)),
              1u);
    EXPECT_EQ(o.errors, 0u);
}

TEST(SecProducer, EveryFlowOfADescribedKindIsAnnouncedWithItsDescriptorLength) {
    const std::vector<stream_spec> streams{{"ipsecflow", IPSEC, {{"a", filled(10, 1), filled(4, 2), 0}}},
                                           {"udpflow", UDPP, {{"b", filled(10, 5), filled(4, 6), 0}}}};
    auto data = make_data(streams);
    auto logger = std::make_shared<qlogger>("qsecproducer_setup.log", false, 4);
    auto mmu = std::make_shared<qmmu>();
    // The rings sit on fixed storage of 16 and 8 words, enough for two entries each, since only
    // setup runs here.
    std::vector<uint64_t> fmem(16), imem(8), omem(8);
    auto flowring = std::make_shared<qring<ringflow>>(reinterpret_cast<uintptr_t>(fmem.data()), 2);
    auto inring = std::make_shared<qring<secin>>(reinterpret_cast<uintptr_t>(imem.data()), 2);
    auto outring = std::make_shared<qring<secout>>(reinterpret_cast<uintptr_t>(omem.data()), 2);
    // The bench is built without a timing argument and never run; setup is called directly for
    // each flow.
    qsectestbench bench(SEC, 7, 0, mmu, logger, data, flowring, inring, outring, BIG, 8, 16, 0);
    for (auto& [name, stream] : data->get_flows()) {
        auto s = stream;
        // Each successful setup pushes one flow-ring entry, which is popped here by name and
        // checked.
        ASSERT_TRUE(bench.setup(s));
        ringflow f;
        ASSERT_TRUE(flowring->pop(name, f));
        EXPECT_EQ(f.len, s->get_field<uint32_t>(STREAMSIZE));
        std::vector<uint8_t> desc(f.len);
        // qsectestbench's descriptor address is a host pointer, so the bytes can be copied
        // straight from it.
        std::memcpy(desc.data(), reinterpret_cast<uint8_t*>(uintptr_t(f.addr)), f.len);
        EXPECT_EQ(desc[0], 0xB8) << name;
        if (name == "udpflow") {
            // Header and OPERATION 0: the accelerator refuses it with its own status.
            EXPECT_EQ(desc, (std::vector<uint8_t>{0xB8, 0x81, 0x12, 0x02, 0, 0, 0, 0}));
        }
    }
    // Both flows were announced and each entry was pushed back after popping, so the ring holds
    // two.
    EXPECT_EQ(flowring->held(), 2u);
    EXPECT_EQ(mmu->blocks(0, "udpflow"), 1u) << "the descriptor is kept under the flow's name";
}

// ---------------------------------------------------------------------------
// Issue order

TEST(SecProducer, EachCycleDrainsTheStreamsInNameOrder) {
    // a and b set up; the begin state issues a1 and b1, the run state then
    // drains a before it comes to b, however the input ring frees up.
    stream_spec a{"a", IPSEC, {}}, b{"b", IPSEC, {}};
    // Inputs start at 1 to 4 for a and at 0x41 and 0x42 for b, so every input stays distinct for
    // faithful.
    for (int i = 1; i <= 4; ++i)
        a.packets.push_back({"a" + std::to_string(i), filled(16, uint8_t(i)), filled(8, 1), 0});
    for (int i = 1; i <= 2; ++i)
        b.packets.push_back({"b" + std::to_string(i), filled(16, uint8_t(0x40 + i)), filled(8, 2), 0});
    setup_t two;
    two.insize = 2;
    const outcome o = run_sec({a, b}, faithful({a, b}), "qsecproducer_order.log", two);
    std::vector<std::string> order;
    // "issuing final packet..." doesn't match, because "final" sits between "issuing" and
    // "packet=".
    const std::regex issued("issuing packet=(\\w+) ");
    for (std::sregex_iterator it(o.log.begin(), o.log.end(), issued), end; it != end; ++it)
        order.push_back((*it)[1]);
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "a2", "a3", "a4", "b2"}));
    EXPECT_EQ(o.errors, 0u);
}

// ---------------------------------------------------------------------------
// Packets that cannot be handed over

TEST(SecProducer, PacketsOfAFlowWithoutSharedDescriptorAreFailedAndTheRunEnds) {
    const std::vector<stream_spec> streams{
        {"ipsecflow",
         IPSEC,
         {{"p1", filled(12, 1), filled(8, 2), 0}, {"p2", filled(12, 9), filled(8, 3), 0}}},
        {"crcflow",
         INTEGRITY,
         {{"c1", filled(12, 4), filled(4, 5), 0},
          {"c2", filled(12, 6), filled(4, 7), 0},
          {"c3", filled(12, 8), filled(4, 8), 0}}}};
    // crcflow is INTEGRITY, so record_of gives it no record.
    const outcome o = run_sec(streams, faithful(streams), "qsecproducer_refused.log");
    EXPECT_EQ(count_of(o.err, "In qsecproducer::setup(), kind INTEGRITY has no SEC shared descriptor : flow "
                              "crcflow is not announced\n"),
              1u)
        << o.err;
    EXPECT_EQ(count_of(o.err, "unknown security association"), 0u);
    // One error for each of the three crcflow packets; the two ipsecflow packets still pass.
    EXPECT_EQ(o.errors, 3u);
    for (const char* c : {"c1", "c2", "c3"})
        EXPECT_EQ(count_of(o.log, std::string("<ERROR> :qsecproducer::run() packet=") + c +
                                      " not issued: flow crcflow of kind INTEGRITY has no shared descriptor"),
                  1u)
            << c;
    EXPECT_EQ(count_of(o.log, " PASSED"), 2u);
    EXPECT_EQ(o.flowring.size(), 1u) << "no flow-ring entry for the refused kind";
    // Only the ipsecflow packets reach the device.
    EXPECT_EQ(o.jobs.size(), 2u);
}

// A flow whose descriptor cannot name its cipher or authentication (the
// accelerator has no code for them) is one no accelerator can run: its
// packets are failed and counted, whatever a device would answer for them.
TEST(SecProducer, PacketsOfAFlowWhoseAlgorithmsCannotBeNamedAreFailed) {
    // Builds an IPSEC record with the cipher and authentication the case names.
    auto ipsec = [](cipher_t cipher, auth_t auth) {
        auto r = std::make_shared<qipsecsa>();
        r->set_field<cipher_t>(CIPHER, cipher);
        r->set_field<auth_t>(AUTH, auth);
        return r;
    };
    auto srtp = std::make_shared<qsrtpsa>();
    srtp->set_field<srtpcipher_t>(CIPHER, ARIA_128_CTR_HMAC_SHA1_80);
    const struct {
        stream_spec flow;
        std::shared_ptr<qsecass> record;
        const char* line;  // on standard error
    } cases[] = {
        {{"serpent", IPSEC, {{"s1", filled(12, 1), filled(8, 2), 0}}},
         ipsec(SERPENT_CBC, HMAC_SHA1),
         "unknown cipher requested : SERPENT_CBC"},
        {{"sha224", IPSEC, {{"h1", filled(12, 3), filled(8, 4), 0}}},
         ipsec(AES_CBC, HMAC_SHA2_224),
         "unknown authentication mode requested : HMAC_SHA2_224"},
        {{"aria", SRTP, {{"a1", filled(12, 5), filled(8, 6), 0}, {"a2", filled(12, 7), filled(8, 8), 0}}},
         srtp,
         "SEC does not support this SRTP cipher"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flow.name);
        // Each case is paired with a plain IPSEC flow, so the run shows that the other flow is
        // still handed over and passes.
        const std::vector<stream_spec> streams{
            c.flow, {"ipsecflow", IPSEC, {{"p1", filled(12, 9), filled(8, 10), 0}}}};
        setup_t s;
        s.records[c.flow.name] = c.record;
        const outcome o = run_sec(streams, faithful(streams), "qsecproducer_unnamed.log", s);
        EXPECT_EQ(count_of(o.err, c.line), 1u) << o.err;
        // Every packet of the flow that can't be named counts as one error.
        EXPECT_EQ(o.errors, c.flow.packets.size());
        EXPECT_EQ(
            count_of(o.log, "<ERROR> :qsecproducer::setup() flow=" + c.flow.name +
                                " type=" + EnumString<protocol_t>::From(c.flow.kind) +
                                " its shared descriptor cannot name the record's cipher or authentication"),
            1u);
        for (const packet_spec& p : c.flow.packets)
            EXPECT_EQ(count_of(o.log, "packet=" + p.name + " not issued: flow " + c.flow.name), 1u) << p.name;
        // The single pass belongs to the paired flow's p1.
        EXPECT_EQ(count_of(o.log, " PASSED"), 1u) << "the other flow's packet";
        EXPECT_EQ(o.flowring.size(), 1u) << "no flow-ring entry for the flow";
        EXPECT_EQ(o.jobs.size(), 1u);
    }
}

TEST(SecProducer, FourBytePointersNeverCarryAnAddressAbove4GiB) {
    stream_spec s{"ipsecflow", IPSEC, {}};
    for (int i = 0; i < 3; ++i)
        s.packets.push_back({"p" + std::to_string(i), filled(20, uint8_t(i)), filled(8, uint8_t(i)), 0});
    setup_t high;
    high.ptrsize = 4;
    high.mapped_base = 0x100000000ull;  // the first address a 4-byte pointer cannot hold
    // At this base the shared descriptor is the first block placed, at 0x100000000, and every
    // packet's refusal names that address.
    const outcome refused = run_sec({s}, faithful({s}), "qsecproducer_ptr4_high.log", high);
    EXPECT_EQ(refused.errors, 3u);
    EXPECT_EQ(count_of(refused.log, "does not fit a 4-byte pointer"), 3u);
    EXPECT_EQ(count_of(refused.log, "address 0x0000000100000000 does not fit"), 3u)
        << "the shared descriptor's";
    EXPECT_TRUE(refused.jobs.empty()) << "nothing reached the input ring";
    // Nothing was pushed, so the input ring holds nothing after the run.
    EXPECT_EQ(refused.inring_held, 0u);

    setup_t low = high;
    low.mapped_base = 0xFFFF0000ull;  // everything below 4 GiB
    const outcome taken = run_sec({s}, faithful({s}), "qsecproducer_ptr4_low.log", low);
    EXPECT_EQ(taken.errors, 0u) << taken.log;
    ASSERT_EQ(taken.jobs.size(), 3u);
    for (const job& j : taken.jobs) {
        // The shared descriptor is the first block placed, so it sits at the base itself.
        EXPECT_EQ(j.shaddr, 0xFFFF0000ull);
        // Input, output and job blocks are placed in that order and addresses only grow, so each
        // output lies above its input.
        EXPECT_GT(j.outaddr, j.inaddr);
        // With 4-byte pointers: header and zero word, one shared pointer, then a command and
        // pointer per sequence (7 words), plus one length word each when the long form is used
        // (9).
        EXPECT_LE(j.words, 9u) << "one word a pointer";
    }
}

// Over this process's memory, 4-byte pointers place every block the
// accelerator reads or writes below 4 GiB (on a 64-bit host the heap lies
// above): shared descriptors, inputs, outputs and job descriptors; every
// packet is handed over and passes.
TEST(SecProducer, FourBytePointersPlaceHostMemoryBelow4GiB) {
    stream_spec s{"ipsecflow", IPSEC, {}}, t{"udpflow", UDPP, {}};
    // Even i goes to ipsecflow and odd i to udpflow; inputs grow from 20 to 1520 bytes.
    for (int i = 0; i < 6; ++i)
        (i % 2 ? t : s)
            .packets.push_back(
                {"p" + std::to_string(i), filled(20 + 300 * i, uint8_t(i)), filled(8 + i, uint8_t(i)), 0});
    // A zero-length packet with a zero-length expected output; the device reads no input for it.
    s.packets.push_back({"empty", filled(0, 0), filled(0, 0), 0});
    setup_t host;
    host.ptrsize = 4;
    host.insize = 2;  // blocks freed and placed again while the run goes on
    const outcome o = run_sec({s, t}, faithful({s, t}), "qsecproducer_ptr4_host.log", host);
    EXPECT_EQ(o.errors, 0u) << o.log;
    EXPECT_EQ(count_of(o.log, " PASSED"), 6u) << "the empty output is checked without a line";
    EXPECT_EQ(count_of(o.log, "4-byte pointer"), 0u);
    ASSERT_EQ(o.jobs.size(), 7u);
    for (const job& j : o.jobs) {
        // Every address is checked against the larger of the two lengths, a loose bound that
        // covers any block the job names.
        for (uint64_t addr : {j.entry.addr, j.shaddr, j.inaddr, j.outaddr}) {
            EXPECT_NE(addr, 0u);
            EXPECT_LE(addr + std::max(j.inlen, j.outlen), 0x100000000ull);
        }
    }
    ASSERT_EQ(o.flowring.size(), 2u);
    // Each shared descriptor, taken from its flow-ring entry, lies wholly below 4 GiB.
    for (const ringflow& f : o.flowring) EXPECT_LE(f.addr + f.len, 0x100000000ull);
}

// The rings of an entry below 4 GiB: one block, each ring 16-byte aligned
// after the one before, owned by the memory map under the name given.
TEST(SecProducer, LowRingsLieBelow4GiBInOneBlockTheMapFrees) {
    qmmu mmu;
    const std::vector<uint64_t> sizes{qring<ringflow>::memsize(3), qring<secin>::memsize(5),
                                      qring<secout>::memsize(1)};
    // Three ring sizes are asked for under one name in map slot 2; one address comes back for each
    // ring.
    const std::vector<uint64_t> at = low_rings(mmu, 2, "testbench", sizes);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at[1] - at[0], 96u);
    EXPECT_EQ(at[2] - at[1], 80u);
    EXPECT_LE(at[2] + sizes[2], 0x100000000ull);
    for (size_t i = 0; i < at.size(); ++i) {
        EXPECT_EQ(at[i] % 16, 0u);
        // Zero-filled and writable over its whole size.
        auto* p = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(at[i]));
        // A new block reads as zeros over the ring's full memsize.
        EXPECT_EQ(std::count(p, p + sizes[i], 0), static_cast<long>(sizes[i]));
        // Writing over each ring shows that the whole range is mapped and writable.
        std::fill(p, p + sizes[i], 0x5A);
    }
    EXPECT_TRUE(mmu.has_object(2, "testbench"));
    EXPECT_THROW(low_rings(mmu, 2, "testbench", sizes), std::logic_error) << "one block per name";
    mmu.free_mem(2, "testbench");
    EXPECT_FALSE(mmu.has_object(2, "testbench"));
    // A block of exactly 4 GiB can never fit below 4 GiB.
    EXPECT_THROW(low_block(uint64_t{1} << 32), std::runtime_error) << "4 GiB never fits below 4 GiB";
    EXPECT_EQ(needs_low_memory(8), false);
    // Low memory is needed only for 4-byte pointers on a host whose pointers are wider.
    EXPECT_EQ(needs_low_memory(4), sizeof(void*) > 4);
}

TEST(SecProducer, AThrowingMemoryBusFailsItsPacketOrEndsTheRunCounted) {
    stream_spec s{"ipsecflow", IPSEC, {}};
    for (int i = 0; i < 3; ++i)
        s.packets.push_back({"p" + std::to_string(i), filled(20, uint8_t(i)), filled(8, uint8_t(i)), 0});
    setup_t at_setup;
    at_setup.mapped_base = 0x10000;
    at_setup.throw_at = 1;  // the shared descriptor's write
    const outcome stopped = run_sec({s}, faithful({s}), "qsecproducer_throw_setup.log", at_setup);
    EXPECT_EQ(stopped.errors, 3u);
    // A failure while the shared descriptor is being written stops the whole run, and all three
    // unchecked packets are counted.
    EXPECT_EQ(stopped.state, 3);
    EXPECT_EQ(
        count_of(stopped.log, "qsecproducer::run() stopped: device memory exhausted, unchecked packets : 3"),
        1u);

    setup_t at_packet = at_setup;
    at_packet.throw_at = 5;  // the second packet's input (descriptor, then input, output, job per packet)
    // Only p1 fails; the throw is caught for that packet, and p0 and p2 are still handed over and
    // pass.
    const outcome one = run_sec({s}, faithful({s}), "qsecproducer_throw_packet.log", at_packet);
    EXPECT_EQ(one.errors, 1u);
    EXPECT_EQ(count_of(one.log, "packet=p1 not issued: device memory exhausted"), 1u);
    EXPECT_EQ(count_of(one.log, " PASSED"), 2u);
}

TEST(SecProducer, AnEntryWithoutPacketsReturnsAtOnce) {
    // With no packets, run returns before it logs anything, so faithful's empty table is never
    // consulted.
    const outcome o = run_sec({{"ipsecflow", IPSEC, {}}}, faithful({}), "qsecproducer_empty.log");
    EXPECT_EQ(o.errors, 0u);
    EXPECT_EQ(count_of(o.log, "qsecproducer::run()"), 0u);
}

TEST(SecProducer, CountersAndAnUnknownField) {
    const std::vector<stream_spec> streams{{"ipsecflow", IPSEC, {{"p", filled(10, 1), filled(4, 2), 0}}}};
    auto data = make_data(streams);
    auto logger = std::make_shared<qlogger>("qsecproducer_fields.log", false, 4);
    auto mmu = std::make_shared<qmmu>();
    // All three rings share one buffer; the bench is only built and queried, never run, so none of
    // them is used.
    std::vector<uint64_t> mem(16);
    auto flowring = std::make_shared<qring<ringflow>>(reinterpret_cast<uintptr_t>(mem.data()), 1);
    auto inring = std::make_shared<qring<secin>>(reinterpret_cast<uintptr_t>(mem.data()), 1);
    auto outring = std::make_shared<qring<secout>>(reinterpret_cast<uintptr_t>(mem.data()), 1);
    // Little-endian with 4-byte pointers and sgtsize 8, which settings() and the constructor's log
    // line must both report.
    qsectestbench bench(SEC, 7, 0, mmu, logger, data, flowring, inring, outring, LITTLE, 4, 8, 0);
    EXPECT_EQ(bench.get_field(FLOWS), 1u);
    EXPECT_EQ(bench.get_field(PACKETS), 1u);
    EXPECT_EQ(bench.get_field(ERRORS), 0u);
    EXPECT_EQ(bench.get_field(SEED), 0u);
    EXPECT_EQ(bench.settings().endian, LITTLE);
    EXPECT_EQ(bench.settings().ptrsize, 4u);
    EXPECT_EQ(bench.settings().sgtsize, 8u);
    const std::string log = slurp("qsecproducer_fields.log");
    EXPECT_EQ(count_of(log, "qsecproducer::get_field(), unknown field : 232"), 1u);
    EXPECT_EQ(count_of(log, "qsecproducer::qsecproducer() endian=LITTLE ptrsize=4 sgtsize=8"), 1u);
}
