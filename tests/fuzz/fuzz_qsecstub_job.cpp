// Fuzz target of the SEC stand-in's descriptor reading: arbitrary job and
// shared descriptors (and the packet behind them) for one receiving WiMAX
// flow. Input: an options byte (bit 0: 8-byte pointers, bit 1: LITTLE word
// order), the job's length and the shared descriptor's length in bytes, the
// job, the shared descriptor, then the packet. Device memory is a bus over
// four regions at fixed device addresses (job, shared descriptor, input,
// output). Besides crashes and sanitizer reports it traps when the stand-in
// reads beyond the words a job's header declares or beyond the shared
// descriptor's flow-ring length, when what the decoders refuse is not answered
// with the stand-in's error status, when a job naming more bytes than the
// largest packet is not, and when an error status comes with a length or a
// write.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qsec.h"
#include "qsecstub.h"
#include "qstatus.h"
#include "qvfuzz_engine.h"
#include "qwimax.h"

using namespace Quorvex;
using namespace Quorvex::InterfaceVx;

namespace {

constexpr uint64_t kJob = 0x10000000, kShared = 0x20000000, kIn = 0x30000000, kOut = 0x40000000;
constexpr uint32_t kRegion = 2048;
constexpr uint32_t kJobBytes = sec_job_max_words * 4;  // the memory a job may take
const char* const kFlow = "wimaxflow";

std::shared_ptr<qwimaxsa> record_for(direction_t dir) {
    auto key = std::make_shared<qarray<uint8_t>>(qvfuzz::pattern(16));
    return std::make_shared<qwimaxsa>([&] {
        qwimaxsa::params p;
        p.direction = dir;
        p.type = uint8_t{0x11};
        p.eks = uint8_t{1};
        p.fid = uint8_t{2};
        p.cid = uint16_t{0x0ABC};
        p.pn = 0xFFFFFFF0u;
        p.cipherkey = *key;
        p.arlen = 64u;
        return p;
    }());
}

uint32_t word(const std::vector<uint8_t>& b, uint32_t i) {
    return uint32_t{b[i]} << 24 | uint32_t{b[i + 1]} << 16 | uint32_t{b[i + 2]} << 8 | b[i + 3];
}

// The device memory of one input: reads that start in the job or the shared
// region must stay inside the descriptor; anything else off the regions is
// refused, as a bus refuses an address it does not reach.
class region_bus : public qsecbus {
public:
    region_bus(std::vector<uint8_t> job, std::vector<uint8_t> shared, std::vector<uint8_t> input)
        : job(std::move(job)), shared(std::move(shared)), input(std::move(input)), output(kRegion, 0xAA) {
        this->job.resize(kJobBytes, 0);
        job_declared = (this->job[3] & 0x7F) * 4u;
    }
    bool read(uint64_t addr, uint8_t* dst, uint32_t len) override {
        if (addr >= kJob && addr < kJob + kJobBytes) {
            // The header first, then as many words as it declares.
            const uint64_t end = addr + len;
            qvfuzz::require(aliased || end <= kJob + std::max(4u, job_declared),
                            "read beyond the job's declared words");
            return copy(job, addr - kJob, dst, len);
        }
        if (addr >= kShared && addr < kShared + kRegion) {
            qvfuzz::require(aliased || addr + len <= kShared + shared.size(),
                            "read beyond the shared descriptor");
            return copy(shared, addr - kShared, dst, len);
        }
        if (addr >= kIn && addr < kIn + kRegion) return copy(input, addr - kIn, dst, len);
        return false;
    }
    bool reaches(uint64_t addr, uint32_t len) override {
        for (uint64_t base : {kJob, kShared, kIn, kOut})
            if (within(addr, len, base)) return true;
        return false;
    }
    bool write(uint64_t addr, const uint8_t*, uint32_t len) override {
        if (!within(addr, len, kOut)) return false;
        ++writes;
        return true;
    }
    std::vector<uint8_t> job, shared, input, output;
    uint32_t job_declared = 0;
    // The job's input lies on a descriptor's memory: reads there are the
    // input's, bounded by the region alone.
    bool aliased = false;
    int writes = 0;

private:
    // addr..addr+len inside the region at base; no sum that could wrap.
    static bool within(uint64_t addr, uint32_t len, uint64_t base) {
        return addr >= base && addr - base <= kRegion && len <= kRegion - (addr - base);
    }
    static bool copy(const std::vector<uint8_t>& from, uint64_t at, uint8_t* dst, uint32_t len) {
        if (at + len > from.size()) return false;
        std::copy(from.begin() + at, from.begin() + at + len, dst);
        return true;
    }
};

// One input, as the decoders see its descriptors: true when the job decodes.
bool job_decodes(const std::vector<uint8_t>& job, uint32_t ptrsize, endian_t endian, secjob& j) {
    std::vector<uint32_t> w;
    for (uint32_t i = 0; i + 4 <= job.size(); i += 4) w.push_back(word(job, i));
    return decode_job(w.data(), uint32_t(w.size()), ptrsize, endian, j);
}

}  // namespace

// Descriptors built for the flow in every pointer size and word order, with a
// PDU made by the sending side.
std::vector<qvfuzz::input> qvfuzz::seeds() {
    std::vector<input> out;
    for (uint8_t options = 0; options < 4; ++options)
        for (uint32_t n : {0u, 16u, 300u}) {
            PlatformVx::qsec::sgt_t settings;
            settings.ptrsize = options & 1 ? 8 : 4;
            settings.endian = options & 2 ? LITTLE : BIG;
            PlatformVx::qsec sec(settings, n + options);
            std::shared_ptr<qarray<uint8_t>> shared, job = std::make_shared<qarray<uint8_t>>(44);
            sec.get_shared(shared, WIMAX, record_for(DECAP));
            auto rand = std::make_shared<qrand>(n);
            std::string replay = "NORMAL";
            auto sa = record_for(ENCAP);
            qwimax sender(rand, sa, replay);
            const qarray<uint8_t> pdu = encap(sender, pattern(n));
            sec.get_desc(job, kShared, shared->get_size(), kIn, pdu.get_size(), false, kOut, pdu.get_size(),
                         false);
            input v{options, uint8_t(job->get_size()), uint8_t(shared->get_size())};
            for (auto* part : {job.get(), shared.get()}) v.insert(v.end(), part->begin(), part->end());
            v.insert(v.end(), pdu.begin(), pdu.end());
            out.push_back(v);
        }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3 || size > 4096) return 0;
    const uint32_t ptrsize = data[0] & 1 ? 8 : 4;
    const endian_t endian = data[0] & 2 ? LITTLE : BIG;
    std::size_t at = 3;
    const std::size_t joblen = std::min<std::size_t>({data[1], kJobBytes, size - at});
    std::vector<uint8_t> job(data + at, data + at + joblen);
    at += joblen;
    const std::size_t sharedlen = std::min<std::size_t>(data[2], size - at);
    std::vector<uint8_t> shared(data + at, data + at + sharedlen);
    at += sharedlen;
    std::vector<uint8_t> input(data + at, data + std::min<std::size_t>(size, at + kRegion));

    // The word decoders alone, on exactly the words given.
    secjob direct;
    job_decodes(job, ptrsize, endian, direct);
    PlatformVx::qsec::operation_t op;
    const bool shared_decodes = PlatformVx::qsec::read_operation(shared.data(), shared.size(), op);

    static auto logger = std::make_shared<qlogger>("/dev/null", false, 4);
    std::vector<uint8_t> flowmem(qring<ringflow>::memsize(1)), inmem(qring<secin>::memsize(1)),
        outmem(qring<secout>::memsize(1));
    auto flowring = std::make_shared<qring<ringflow>>(reinterpret_cast<uintptr_t>(flowmem.data()), 1);
    auto inring = std::make_shared<qring<secin>>(reinterpret_cast<uintptr_t>(inmem.data()), 1);
    auto outring = std::make_shared<qring<secout>>(reinterpret_cast<uintptr_t>(outmem.data()), 1);
    flowring->push(ringflow(kShared, uint32_t(shared.size()), kFlow));
    qdata::flow_map flows{{kFlow, std::make_shared<qstream>(kFlow, DECAP, WIMAX, false, record_for(DECAP))}};
    auto data_ = std::make_shared<qdata>(flows, qdata::packet_map());
    auto bus = std::make_shared<region_bus>(job, shared, input);
    secjob j;
    const bool decodes = job_decodes(bus->job, ptrsize, endian, j);
    bus->aliased = decodes && ((j.inaddr >= kJob && j.inaddr < kJob + kJobBytes) ||
                               (j.inaddr >= kShared && j.inaddr < kShared + kRegion));
    qsecstub stub(logger, data_, flowring, inring, outring, 1, endian, ptrsize, bus);

    const secout r = stub.serve(secin(kJob, uint32_t(input.size())));
    const uint32_t refused = make_status(RINGDRIVER, 5, 0);
    const bool own = (r.status & 0xFFFF0000) == refused && status_site(r.status) >= 0xE301 &&
                     status_site(r.status) <= 0xE30B;
    if (own) {
        qvfuzz::require(r.len == 0, "a refused job reported output");
        qvfuzz::require(bus->writes == 0, "a refused job wrote output");
    }
    if (decodes && (j.inlen > qsecstub::max_job_len || j.outlen > qsecstub::max_job_len))
        qvfuzz::require(own, "a job longer than any packet was not refused");
    if (!decodes) {
        qvfuzz::require(r.status == make_status(RINGDRIVER, 5, qsecstub::SITE_JOB_UNREAD),
                        "a job the decoder refuses was not answered with the job error");
        return 0;
    }
    if (j.shaddr == kShared && !j.insgt && !j.outsgt && !(ptrsize == 4 && kJob > 0xFFFFFFFFull) &&
        !shared_decodes)
        qvfuzz::require(own, "a shared descriptor the decoder refuses was not answered with an error");
    return 0;
}
