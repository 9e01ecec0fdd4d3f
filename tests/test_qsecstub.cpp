// The SEC stand-in: descriptors built by qsec for generated IPsec, MACsec, SRTP,
// LTE and WiMAX streams (both directions) in every pointer size and word
// order, read back and run, each result checked against the generated
// expectation; the job decoder on golden words in both SEQ forms with and
// without scatter-gather tables; every job it cannot serve answered with its
// RINGDRIVER error status, length 0 and no write; the environment switch; and
// the thread serving the rings.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "genvec.h"
#include "qexec.h"
#include "qprotocol.h"
#include "qsec.h"
#include "qsecstub.h"
#include "qstatus.h"
#include "source_dir.h"

using namespace Quorvex;
using namespace Quorvex::InterfaceVx;
using Quorvex::PlatformVx::qsec;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

// A copy of the packet's array; the packet keeps its own.
bytes array_of(qpacket& packet, field_t field) {
    bytes_ptr a;
    packet.get_data(field, a);
    const bytes copy = a ? *a : bytes();
    packet.set_data(field, a);
    return copy;
}

bytes filled(uint32_t n, uint8_t value) {
    const std::vector<uint8_t> v(n, value);
    return bytes(v.data(), n);
}

// Device memory: one mapping, handed out front to back. `low` maps it below
// 4 GiB, where 4-byte pointers reach it; otherwise it lies where the system
// puts it (above 4 GiB on a 64-bit host).
class arena {
public:
    explicit arena(bool low, size_t size = 8u << 20) : size(size) {
        int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
        if (low) flags |= MAP_32BIT;
#endif
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    ~arena() {
        if (base) munmap(base, size);
    }
    arena(const arena&) = delete;
    arena& operator=(const arena&) = delete;

    bool ok() const { return base != nullptr; }
    uint64_t alloc(size_t n, uint8_t fill = 0xAA) {
        used = (used + 15) & ~size_t{15};
        EXPECT_LE(used + n, size);
        std::memset(base + used, fill, n);
        const uint64_t addr = reinterpret_cast<uintptr_t>(base + used);
        used += n;
        return addr;
    }
    uint64_t put(const bytes& b) {
        const uint64_t addr = alloc(b.get_size());
        if (b.get_size()) std::memcpy(ptr(addr), b.get_ptr(), b.get_size());
        return addr;
    }
    static uint8_t* ptr(uint64_t addr) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(addr)); }

private:
    size_t size;
    size_t used = 0;
    uint8_t* base = nullptr;
};

// The bus over this process's memory, recording every address it is asked for.
class recording_bus : public qsecbus {
public:
    bool read(uint64_t addr, uint8_t* dst, uint32_t len) override {
        reads.push_back(addr);
        return host.read(addr, dst, len);
    }
    bool write(uint64_t addr, const uint8_t* src, uint32_t len) override {
        writes.push_back(addr);
        return host.write(addr, src, len);
    }
    bool reaches(uint64_t addr, uint32_t len) override {
        reads.push_back(addr);
        return host.reaches(addr, len);
    }
    std::vector<uint64_t> reads, writes;

private:
    qhostbus host;
};

// The bus over this process's memory that never reaches more than a packet's
// worth of bytes at once, and records the longest range it was asked for.
class bounded_bus : public qsecbus {
public:
    static constexpr uint32_t reach = 1u << 20;
    bool read(uint64_t addr, uint8_t* dst, uint32_t len) override {
        return asked(len) && host.read(addr, dst, len);
    }
    bool write(uint64_t addr, const uint8_t* src, uint32_t len) override {
        return asked(len) && host.write(addr, src, len);
    }
    bool reaches(uint64_t addr, uint32_t len) override { return asked(len) && host.reaches(addr, len); }
    uint32_t longest = 0;

private:
    bool asked(uint32_t len) {
        longest = std::max(longest, len);
        return len <= reach;
    }
    qhostbus host;
};

std::shared_ptr<qdata> generate(const std::string& example) {
    const std::string path = std::string(QV_SOURCE_DIR) + "/examples/" + example;
    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    EXPECT_EQ(doc->LoadFile(path.c_str()), tinyxml2::XML_SUCCESS) << path;
    const char* given = doc->RootElement()->FirstChildElement("general")->Attribute("seed");
    const uint64_t seed = given ? std::strtoull(given, nullptr, 10) : 5;
    genvec g(doc, nullptr, seed);
    g.init();
    std::shared_ptr<qdata> data;
    g.get(data);
    EXPECT_TRUE(data);
    return data;
}

// The flows and packets of two generated entries as one.
std::shared_ptr<qdata> merged(const std::shared_ptr<qdata>& a, const std::shared_ptr<qdata>& b) {
    auto flows = a->get_flows();
    auto packets = a->get_packets();
    for (auto& f : b->get_flows()) EXPECT_TRUE(flows.insert(f).second);
    for (auto& p : b->get_packets()) packets.insert(p);
    return std::make_shared<qdata>(flows, packets);
}

// One test entry: rings and descriptors in an arena, as the SEC producer lays
// them out, and the stand-in over them.
struct bench {
    bench(const std::shared_ptr<qdata>& d, uint32_t ptrsize, endian_t endian, bool low,
          std::shared_ptr<qsecbus> bus = nullptr)
        : mem(low), data(d), ptrsize(ptrsize), endian(endian) {
        EXPECT_TRUE(mem.ok());
        const uint32_t nflows = data->get_flowcnt() + 1;
        flowring = std::make_shared<qring<ringflow>>(mem.alloc(qring<ringflow>::memsize(nflows), 0), nflows);
        inring = std::make_shared<qring<secin>>(mem.alloc(qring<secin>::memsize(64), 0), 64);
        outring = std::make_shared<qring<secout>>(mem.alloc(qring<secout>::memsize(64), 0), 64);
        qsec::sgt_t settings;
        settings.ptrsize = ptrsize;
        settings.endian = endian;
        sec = std::make_unique<qsec>(settings, 99);
        stub = std::make_unique<qsecstub>(logger, data, flowring, inring, outring, 7, endian, ptrsize, bus);
        for (auto& f : data->get_flows()) setup(f.first, *f.second);
    }
    ~bench() { std::remove(log_name); }

    void setup(const std::string& name, qstream& stream) {
        bytes_ptr desc;
        sec->get_shared(desc, stream.get_field<protocol_t>(TYPE), qexec::copy_record(stream));
        const uint64_t addr = mem.put(*desc);
        shared[name] = {addr, desc->get_size()};
        EXPECT_TRUE(flowring->push(ringflow(addr, desc->get_size(), name)));
    }

    // A job for `input` on flow `name`: where it lies, and where its output goes.
    struct job {
        uint64_t addr;
        uint32_t inlen;
        uint64_t outaddr;
        uint32_t outlen;
    };
    job make_job(const std::string& name, const bytes& input, uint32_t outlen, bool insgt = false,
                 bool outsgt = false) {
        const uint64_t inaddr = mem.put(input);
        const uint64_t outaddr = mem.alloc(outlen);
        bytes_ptr desc = std::make_shared<bytes>(44);
        sec->get_desc(desc, shared[name].first, shared[name].second, inaddr, input.get_size(), insgt, outaddr,
                      outlen, outsgt);
        return {mem.put(*desc), input.get_size(), outaddr, outlen};
    }

    static constexpr const char* log_name = "test_qsecstub.log";
    arena mem;
    std::shared_ptr<qdata> data;
    uint32_t ptrsize;
    endian_t endian;
    std::shared_ptr<qlogger> logger = std::make_shared<qlogger>(log_name, false, 4);
    std::shared_ptr<qring<ringflow>> flowring;
    std::shared_ptr<qring<secin>> inring;
    std::shared_ptr<qring<secout>> outring;
    std::unique_ptr<qsec> sec;
    std::unique_ptr<qsecstub> stub;
    std::map<std::string, std::pair<uint64_t, uint32_t>> shared;
};

// The job's words as they lie in memory.
std::vector<uint32_t> words_at(uint64_t addr) {
    const uint8_t* p = arena::ptr(addr);
    const uint32_t n = p[3] & 0x7F;
    std::vector<uint32_t> w(n);
    for (uint32_t i = 0; i < n; ++i)
        w[i] = uint32_t{p[4 * i]} << 24 | uint32_t{p[4 * i + 1]} << 16 | uint32_t{p[4 * i + 2]} << 8 |
               p[4 * i + 3];
    return w;
}

uint32_t stub_error(uint32_t site) { return make_status(RINGDRIVER, 5, site); }

struct run_case {
    const char* example;
    uint32_t ptrsize;
    endian_t endian;
    bool low;
};

}  // namespace

// Every packet of the generated streams, through descriptors the accelerator
// would read, gives the generated status and, where that carries no error,
// the generated output: the stand-in found each flow by its shared address,
// took the direction from the OPERATION and carried sequence numbers and
// windows from packet to packet on its own record.
TEST(Qsecstub, GeneratedStreamsPassInEveryPointerSizeAndWordOrder) {
    const run_case cases[] = {
        {"esp.zqx", 8, BIG, false},       {"esp.zqx", 8, LITTLE, false},   {"esp.zqx", 4, BIG, true},
        {"macsec.zqx", 8, LITTLE, false}, {"macsec.zqx", 4, LITTLE, true}, {"srtp.zqx", 8, BIG, false},
        {"srtp.zqx", 4, BIG, true},       {"lte.zqx", 8, LITTLE, false},   {"lte.zqx", 4, BIG, true},
        {"wimax.zqx", 8, BIG, false},     {"wimax.zqx", 4, LITTLE, true},  {"tls.zqx", 8, LITTLE, false},
        {"tls.zqx", 4, BIG, true},        {"wifi.zqx", 8, BIG, false},     {"wifi.zqx", 4, LITTLE, true},
        {"rlc.zqx", 8, BIG, false},       {"rlc.zqx", 4, LITTLE, true},
    };
    std::set<protocol_t> kinds;
    std::set<bool> directions;
    uint32_t inline_forms = 0, word_forms = 0, postprocessed = 0;
    for (const run_case& c : cases) {
        SCOPED_TRACE(std::string(c.example) + " ptrsize " + std::to_string(c.ptrsize) +
                     (c.endian == LITTLE ? " LITTLE" : " BIG"));
#ifndef MAP_32BIT
        if (c.low) continue;
#endif
        bench b(generate(c.example), c.ptrsize, c.endian, c.low);
        if (c.low) {
            ASSERT_LE(b.flowring->base, 0xFFFFFFFFull) << "no memory below 4 GiB";
        }
        uint32_t packets = 0, errors = 0;
        auto flows = b.data->get_flows();
        for (auto& list : b.data->get_packets()) {
            qstream& stream = *flows.at(list.first);
            kinds.insert(stream.get_field<protocol_t>(TYPE));
            directions.insert(is_sending(stream.get_field<direction_t>(DIRECTION)));
            for (auto& packet : list.second) {
                const bytes input = array_of(*packet, INPUT), expect = array_of(*packet, EXPECT);
                const uint32_t want = packet->get_field<uint32_t>(STATUS);
                const auto job = b.make_job(list.first, input, packet->get_field<uint32_t>(OUTLEN));
                for (uint32_t w : words_at(job.addr))
                    if ((w & 0xF6000000) == 0xF0000000) ++((w & 0x00400000) ? word_forms : inline_forms);
                const secout r = b.stub->serve(secin(job.addr, job.inlen));
                ++packets;
                EXPECT_EQ(r.addr, job.outaddr);
                if (!status_matches(r.status, want)) {
                    ++errors;
                    ADD_FAILURE() << packet->get_field<std::string>(NAME) << " status "
                                  << str_status(r.status) << " expected " << str_status(want);
                    continue;
                }
                if ((want >> 16) != 0) continue;
                ASSERT_EQ(r.len, job.outlen) << packet->get_field<std::string>(NAME);
                auto got = std::make_shared<bytes>(arena::ptr(job.outaddr), r.len);
                if (stream.get_field<bool>(POSTPROCESS)) {
                    // Random IVs: the result is compared after the stream's
                    // receiving side, as the producer does.
                    std::shared_ptr<qprotocol> engine;
                    stream.get_engine(engine);
                    ASSERT_TRUE(engine);
                    auto plain = std::make_shared<bytes>();
                    engine->decap_packet(got, plain);
                    stream.set_engine(engine);
                    got = plain;
                    ++postprocessed;
                }
                EXPECT_TRUE(*got == expect) << packet->get_field<std::string>(NAME);
            }
        }
        EXPECT_GT(packets, 0u);
        EXPECT_EQ(errors, 0u);
        EXPECT_EQ(b.stub->get_failed(), 0u);
    }
    EXPECT_EQ(kinds, (std::set<protocol_t>{IPSEC, MACSEC, SRTP, LTE, WIMAX, TLS, WIFI, RLC}));
    EXPECT_EQ(directions, (std::set<bool>{false, true}));
    // Both SEQ forms of both commands were read.
    EXPECT_GT(inline_forms, 0u);
    EXPECT_GT(word_forms, 0u);
    EXPECT_GT(postprocessed, 0u);
}

// The decoder on golden words: both SEQ forms, scatter-gather flags, both
// pointer sizes and word orders, and a shared length that spills into the
// header's command bits.
TEST(Qsecstub, JobDecoderReadsEveryForm) {
    struct decode_case {
        const char* what;
        std::vector<uint32_t> words;
        uint32_t ptrsize;
        endian_t endian;
        secjob want;
    };
    const decode_case cases[] = {
        {"4-byte pointers, both inline",
         {0xB0801C07 | 0x40 << 16, 0, 0x1000, 0xF0000010, 0x2000, 0xF8000020, 0x3000},
         4,
         BIG,
         {7, 0x1000, 0x2000, 0x10, false, 0x3000, 0x20, false}},
        {"scatter-gather input inline, output in its own word",
         {0xB0801C08, 0, 0x1000, 0xF1000010, 0x2000, 0xF8400000, 0x3000, 0x20},
         4,
         BIG,
         {8, 0x1000, 0x2000, 0x10, true, 0x3000, 0x20, false}},
        {"8-byte pointers BIG, lengths in words, scatter-gather output",
         {0xB0801C0C, 0, 1, 0x1000, 0xF0400000, 2, 0x2000, 0x10, 0xF9400000, 3, 0x3000, 0x20},
         8,
         BIG,
         {12, 0x100001000, 0x200002000, 0x10, false, 0x300003000, 0x20, true}},
        {"8-byte pointers LITTLE, inline",
         {0xB0801C0A, 0, 0x1000, 1, 0xF0000010, 0x2000, 2, 0xF8000020, 0x3000, 3},
         8,
         LITTLE,
         {10, 0x100001000, 0x200002000, 0x10, false, 0x300003000, 0x20, false}},
        {"a 200-byte shared length spills into the command bits",
         {0xB0801C07 | 200u << 16, 0, 0x1000, 0xF0000010, 0x2000, 0xF8000020, 0x3000},
         4,
         BIG,
         {7, 0x1000, 0x2000, 0x10, false, 0x3000, 0x20, false}},
    };
    for (const decode_case& c : cases) {
        secjob j;
        ASSERT_TRUE(decode_job(c.words.data(), uint32_t(c.words.size()), c.ptrsize, c.endian, j)) << c.what;
        EXPECT_EQ(j.words, c.want.words) << c.what;
        EXPECT_EQ(j.shaddr, c.want.shaddr) << c.what;
        EXPECT_EQ(j.inaddr, c.want.inaddr) << c.what;
        EXPECT_EQ(j.inlen, c.want.inlen) << c.what;
        EXPECT_EQ(j.insgt, c.want.insgt) << c.what;
        EXPECT_EQ(j.outaddr, c.want.outaddr) << c.what;
        EXPECT_EQ(j.outlen, c.want.outlen) << c.what;
        EXPECT_EQ(j.outsgt, c.want.outsgt) << c.what;
    }
    // Not job descriptors: a count beyond the words, words left over, a
    // missing command, a nonzero second word, 4-byte words read as 8-byte.
    const std::vector<std::vector<uint32_t>> bad = {
        {0xB0801C08, 0, 0x1000, 0xF0000010, 0x2000, 0xF8000020, 0x3000},
        {0xB0801C08, 0, 0x1000, 0xF0000010, 0x2000, 0xF8000020, 0x3000, 0},
        {0xB0801C05, 0, 0x1000, 0xF0000010, 0x2000},
        {0xB0801C07, 1, 0x1000, 0xF0000010, 0x2000, 0xF8000020, 0x3000},
        {0xB0801C07, 0, 0x1000, 0xF8000010, 0x2000, 0xF0000020, 0x3000},
        {0xB0800007, 0, 0x1000, 0xF0000010, 0x2000, 0xF8000020, 0x3000},
        {},
    };
    for (const auto& w : bad) {
        secjob j;
        EXPECT_FALSE(decode_job(w.data(), uint32_t(w.size()), 4, BIG, j)) << w.size();
    }
    const std::vector<uint32_t> four = {0xB0801C07, 0, 0x1000, 0xF0000010, 0x2000, 0xF8000020, 0x3000};
    secjob j;
    EXPECT_FALSE(decode_job(four.data(), 7, 8, BIG, j));
}

// Shared descriptors of more than 127 words (a window of thousands of bits)
// fill the header's length fields into bits 7 and 23: read with the flow's
// length, the OPERATION is still their last word.
TEST(Qsecstub, LongSharedDescriptorsKeepTheirOperation) {
    auto as_bytes = [](const std::vector<uint32_t>& w, size_t n) {
        bytes b(uint32_t(n * 4));
        for (size_t i = 0; i < n; ++i)
            for (int k = 0; k < 4; ++k) b[uint32_t(4 * i + k)] = uint8_t(w[i] >> (24 - 8 * k));
        return b;
    };
    using operation_t = qsec::operation_t;
    for (uint32_t n : {128u, 139u, 255u}) {
        std::vector<uint32_t> w(n, 0x11111111);
        w[0] = 0xB8801200 | (n - 1) << 16 | n;  // as the builder writes it
        w[n - 1] = 0x87020D07;
        operation_t op;
        ASSERT_TRUE(qsec::read_operation(as_bytes(w, n), op)) << n;
        EXPECT_TRUE(op.encap);
        EXPECT_EQ(op.protocol, 0x02u);
        EXPECT_EQ(op.info, 0x0D07u);
        EXPECT_EQ(op.words, n);
        EXPECT_TRUE(op.fits(SRTP, ENCAP));
        // The header's 7 bits alone name other lengths: not this descriptor.
        EXPECT_FALSE(qsec::read_operation(as_bytes(w, n & 0x7F), op)) << n;
        EXPECT_FALSE(qsec::read_operation(as_bytes(w, n - 1), op)) << n;
    }
    EXPECT_EQ(0xB8801200u | 138u << 16 | 139u, 0xB88A128Bu);
}

// Jobs the stand-in cannot serve: each answered with its own RINGDRIVER
// status, length 0, the output left as it was.
TEST(Qsecstub, JobsItCannotServeGetItsErrorStatusAndNoWrite) {
    auto data = merged(generate("esp.zqx"), generate("udp.zqx"));
    bench b(data, 8, BIG, false);
    auto packets = data->get_packets();
    // The first sending IPsec flow, with its first packet's input, and a UDP
    // flow, whose kind has no descriptor of its own: header and OPERATION 0.
    std::string tx, udp;
    for (auto& f : data->get_flows()) {
        const protocol_t kind = f.second->get_field<protocol_t>(TYPE);
        if (kind == UDPP && udp.empty()) udp = f.first;
        if (kind == IPSEC && is_sending(f.second->get_field<direction_t>(DIRECTION)) && tx.empty())
            tx = f.first;
    }
    ASSERT_FALSE(udp.empty());
    ASSERT_FALSE(tx.empty());
    const bytes in = array_of(*packets.at(tx).front(), INPUT);

    auto expect_refused = [&](const bench::job& job, uint32_t site, const char* what) {
        const secout r = b.stub->serve(secin(job.addr, job.inlen));
        EXPECT_EQ(r.status, stub_error(site)) << what << ": " << str_status(r.status);
        EXPECT_EQ(r.len, 0u) << what;
        EXPECT_EQ(r.addr, job.outaddr) << what;
        EXPECT_EQ(bytes(arena::ptr(job.outaddr), job.outlen), filled(job.outlen, 0xAA)) << what;
    };
    expect_refused(b.make_job(udp, in, 64), qsecstub::SITE_NO_OPERATION, "OPERATION 0");
    expect_refused(b.make_job(tx, in, 64, true, false), qsecstub::SITE_SGT, "scatter-gather input");
    expect_refused(b.make_job(tx, in, 64, false, true), qsecstub::SITE_SGT, "scatter-gather output");

    // The OPERATION turned round (0x87 -> 0x86), and for another protocol.
    auto patch_operation = [&](const std::string& flow, uint32_t operation) {
        const auto& sh = b.shared.at(flow);
        uint8_t* last = arena::ptr(sh.first) + sh.second - 4;
        const uint32_t old =
            uint32_t{last[0]} << 24 | uint32_t{last[1]} << 16 | uint32_t{last[2]} << 8 | last[3];
        for (int i = 0; i < 4; ++i) last[i] = uint8_t(operation >> (24 - 8 * i));
        return old;
    };
    const uint32_t op = patch_operation(tx, 0);
    ASSERT_EQ(op >> 24, 0x87u);
    expect_refused(b.make_job(tx, in, 64), qsecstub::SITE_NO_OPERATION, "OPERATION zeroed");
    patch_operation(tx, (op & 0x00FFFFFF) | 0x86000000);
    expect_refused(b.make_job(tx, in, 64), qsecstub::SITE_MISMATCH, "decapsulation for a sending flow");
    patch_operation(tx, (op & 0xFF00FFFF) | 0x03 << 16);
    expect_refused(b.make_job(tx, in, 64), qsecstub::SITE_MISMATCH, "MACsec OPERATION for an IPsec flow");
    patch_operation(tx, op);

    // A shared address no flow-ring entry holds, and a job that is no job.
    b.shared["ghost"] = {b.shared.at(tx).first + 4, b.shared.at(tx).second};
    expect_refused(b.make_job("ghost", in, 64), qsecstub::SITE_NO_FLOW, "unknown shared address");
    auto job = b.make_job(tx, in, 64);
    arena::ptr(job.addr)[3] = 0x0D;  // a word count the words do not fill
    const secout r = b.stub->serve(secin(job.addr, job.inlen));
    EXPECT_EQ(r.status, stub_error(qsecstub::SITE_JOB_UNREAD));
    EXPECT_EQ(r.len, 0u);
    EXPECT_EQ(b.stub->get_failed(), 8u);

    // The untouched flow still serves its first packet after all that.
    const auto good = b.make_job(tx, in, packets.at(tx).front()->get_field<uint32_t>(OUTLEN));
    const secout ok = b.stub->serve(secin(good.addr, good.inlen));
    EXPECT_EQ(ok.status >> 16, 0u) << str_status(ok.status);
    EXPECT_EQ(ok.len, good.outlen);
}

// 4-byte pointers for memory above 4 GiB: the pointers in the job are cut
// short, so none is used; only the job itself is read (at its full address
// from the input ring), nothing is written.
TEST(Qsecstub, FourBytePointersAboveFourGiBAreNeverFollowed) {
    auto data = generate("esp.zqx");
    auto bus = std::make_shared<recording_bus>();
    bench b(data, 4, BIG, false, bus);
    if (b.flowring->base <= 0xFFFFFFFFull) GTEST_SKIP() << "memory below 4 GiB: no pointer is cut short";
    const std::string flow = data->get_flows().begin()->first;
    const auto job = b.make_job(flow, filled(40, 0x11), 64);
    const secout r = b.stub->serve(secin(job.addr, job.inlen));
    EXPECT_EQ(r.status, stub_error(qsecstub::SITE_POINTER));
    EXPECT_EQ(r.len, 0u);
    EXPECT_EQ(r.addr, job.outaddr & 0xFFFFFFFFull);
    ASSERT_FALSE(bus->reads.empty());
    for (uint64_t addr : bus->reads) EXPECT_EQ(addr, job.addr);
    EXPECT_TRUE(bus->writes.empty());
}

// A job naming an input or output longer than any packet (its lengths are
// the descriptor's words, nothing vouches for them) gets the stand-in's error
// status before the bus is asked to reach that much or anything is allocated
// for it; a packet-sized job of the same flow is still served.
TEST(Qsecstub, JobLengthsBeyondTheLargestPacketAreRefusedUnread) {
    auto data = generate("esp.zqx");
    auto bus = std::make_shared<bounded_bus>();
    bench b(data, 8, BIG, false, bus);
    std::string tx;
    for (auto& f : data->get_flows())
        if (is_sending(f.second->get_field<direction_t>(DIRECTION)) && tx.empty()) tx = f.first;
    ASSERT_FALSE(tx.empty());
    const auto& sh = b.shared.at(tx);
    const uint64_t inaddr = b.mem.put(filled(64, 0x11)), outaddr = b.mem.alloc(64);
    // 8-byte pointers, BIG, both lengths in words of their own.
    auto job_at = [&](uint32_t inlen, uint32_t outlen) {
        const std::vector<uint32_t> w = {0xB0801C0C | sh.second << 16,
                                         0,
                                         uint32_t(sh.first >> 32),
                                         uint32_t(sh.first),
                                         0xF0400000,
                                         uint32_t(inaddr >> 32),
                                         uint32_t(inaddr),
                                         inlen,
                                         0xF8400000,
                                         uint32_t(outaddr >> 32),
                                         uint32_t(outaddr),
                                         outlen};
        bytes raw(uint32_t(w.size() * 4));
        for (uint32_t i = 0; i < w.size(); ++i)
            for (uint32_t k = 0; k < 4; ++k) raw[4 * i + k] = uint8_t(w[i] >> (24 - 8 * k));
        return b.mem.put(raw);
    };
    const struct {
        uint32_t inlen, outlen, site;
    } cases[] = {
        {4261412886u, 64, qsecstub::SITE_INPUT_UNREAD},  // the length that made a 4 GB allocation
        {qsecstub::max_job_len + 1, 64, qsecstub::SITE_INPUT_UNREAD},
        {0xFFFFFFFFu, 64, qsecstub::SITE_INPUT_UNREAD},
        {64, qsecstub::max_job_len + 1, qsecstub::SITE_OUTPUT_UNWRITTEN},
        {64, 0xFFFFFFFFu, qsecstub::SITE_OUTPUT_UNWRITTEN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inlen) + " in, " + std::to_string(c.outlen) + " out");
        bus->longest = 0;
        const secout r = b.stub->serve(secin(job_at(c.inlen, c.outlen), c.inlen));
        EXPECT_EQ(r.status, stub_error(c.site)) << str_status(r.status);
        EXPECT_EQ(r.len, 0u);
        EXPECT_EQ(r.addr, outaddr);
        EXPECT_LE(bus->longest, sec_shared_max_words * 4) << "only descriptors were read";
        EXPECT_EQ(bytes(arena::ptr(outaddr), 64), filled(64, 0xAA));
    }
    EXPECT_GE(qsecstub::max_job_len, genvec::max_output_len);
    const bytes in = array_of(*data->get_packets().at(tx).front(), INPUT);
    const auto good = b.make_job(tx, in, data->get_packets().at(tx).front()->get_field<uint32_t>(OUTLEN));
    const secout ok = b.stub->serve(secin(good.addr, good.inlen));
    EXPECT_EQ(ok.status >> 16, 0u) << str_status(ok.status);
    EXPECT_EQ(ok.len, good.outlen);
}

// The thread: started, it serves every job pushed into the input ring in ring
// order; stopped, it is joined.
TEST(Qsecstub, ThreadServesTheRingsUntilStopped) {
    auto data = generate("macsec.zqx");
    bench b(data, 8, LITTLE, false);
    std::vector<bench::job> jobs;
    std::vector<std::shared_ptr<qpacket>> sent;
    for (auto& list : data->get_packets())
        for (auto& packet : list.second) {
            jobs.push_back(
                b.make_job(list.first, array_of(*packet, INPUT), packet->get_field<uint32_t>(OUTLEN)));
            sent.push_back(packet);
        }
    b.stub->start();
    size_t next = 0, done = 0;
    for (int spins = 0; done < jobs.size() && spins < 20000; ++spins) {
        while (next < jobs.size() && b.inring->push(secin(jobs[next].addr, jobs[next].inlen))) ++next;
        secout r;
        while (b.outring->pop(r)) {
            ASSERT_LT(done, jobs.size());
            EXPECT_EQ(r.addr, jobs[done].outaddr);
            EXPECT_TRUE(status_matches(r.status, sent[done]->get_field<uint32_t>(STATUS)))
                << str_status(r.status);
            ++done;
        }
        usleep(500);
    }
    b.stub->stop();
    EXPECT_EQ(done, jobs.size());
    EXPECT_EQ(b.stub->get_served(), jobs.size());
    EXPECT_EQ(b.stub->get_failed(), 0u);
    b.stub->stop();  // a second stop does nothing
}

TEST(Qsecstub, EnabledByTheEnvironment) {
    const struct {
        const char* value;
        bool wanted;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const auto& c : cases) {
        if (c.value)
            setenv(qsecstub::env_name, c.value, 1);
        else
            unsetenv(qsecstub::env_name);
        EXPECT_EQ(sec_stub_enabled(), c.wanted) << (c.value ? c.value : "(unset)");
    }
    unsetenv(qsecstub::env_name);
}
