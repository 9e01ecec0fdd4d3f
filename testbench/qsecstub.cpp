// The in-process stand-in for the SEC accelerator: reads each job as the
// accelerator would and runs it on the execution unit's engine core.
#include "qsecstub.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "EnumString"
#include "genvec.h"
#include "qexec.h"
#include "qkinds.h"
#include "qsec.h"
#include "qstatus.h"
#include "qstream.h"

namespace Quorvex {
namespace InterfaceVx {

namespace {

// decode_job masks the job header with 0xFF80 and requires exactly these bits.
constexpr uint32_t kJobHeaderBits = 0x1C00;     // job header bits 15..7
// The SEQ commands are compared after masking the word with 0xFE000000.
constexpr uint32_t kSeqIn = 0xF0000000;         // SEQ IN PTR, bits 31..25
constexpr uint32_t kSeqOut = 0xF8000000;        // SEQ OUT PTR
constexpr uint32_t kSeqSgt = 0x01000000;        // the pointer is a scatter-gather table's
constexpr uint32_t kSeqExtLen = 0x00400000;     // the length follows in a word of its own
constexpr uint32_t kSeqInlineLen = 0x003FFFFF;  // the inline length, up to the flag above

// The low 7 bits, so a job header names at most 127 words.
uint32_t word_count(uint32_t header) { return header & 0x7F; }

// Reads words of a descriptor at w[i..] as the form each field takes.
struct word_reader {
    // i starts at 1 in decode_job, which skips the header word.
    const uint32_t* w;
    uint32_t n;  // words of the descriptor, all readable
    uint32_t i = 0;

    // Reading past n fails, so a descriptor too short for its fields is rejected rather than read
    // out of bounds.
    bool next(uint32_t& v) {
        if (i >= n) return false;
        v = w[i++];
        return true;
    }
    // A 4-byte pointer takes one word. An 8-byte pointer takes two words, and LITTLE puts the low
    // word first: words 0x00001000 then 0x00000002 give 0x0000000200001000.
    bool pointer(uint32_t ptrsize, endian_t endian, uint64_t& addr) {
        uint32_t a = 0, b = 0;
        if (ptrsize == 4) {
            if (!next(a)) return false;
            addr = a;
            return true;
        }
        if (!next(a) || !next(b)) return false;
        addr = endian == LITTLE ? uint64_t{b} << 32 | a : uint64_t{a} << 32 | b;
        return true;
    }
    // SEQ IN/OUT PTR: the command, the pointer and, in the extended form, the length.
    bool seq(uint32_t command, uint32_t ptrsize, endian_t endian, uint64_t& addr, uint32_t& len, bool& sgt) {
        uint32_t c = 0;
        if (!next(c) || (c & 0xFE000000) != command) return false;
        sgt = (c & kSeqSgt) != 0;
        if (c & kSeqExtLen) {
            // In the extended form, any bit outside the command, the SGT flag and the
            // extended-length flag rejects the word.
            if ((c & ~(0xFE000000 | kSeqSgt | kSeqExtLen)) != 0) return false;
            return pointer(ptrsize, endian, addr) && next(len);
        }
        // In the inline form, the bit just above the 22-bit length must be clear.
        if (c & 0x00800000) return false;
        len = c & kSeqInlineLen;
        return pointer(ptrsize, endian, addr);
    }
};

}  // namespace

const uint32_t qsecstub::max_job_len = genvec::max_output_len;

// Enabled by any non-empty value other than "0", for example "1" or "yes".
bool sec_stub_enabled() {
    const char* value = std::getenv(qsecstub::env_name);
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// A zero length always reaches. Otherwise the address must be non-zero and addr + len must not
// pass the largest uintptr_t.
bool qhostbus::reaches(uint64_t addr, uint32_t len) {
    return len == 0 || (addr != 0 && addr <= std::numeric_limits<uintptr_t>::max() - len);
}

bool qhostbus::read(uint64_t addr, uint8_t* dst, uint32_t len) {
    if (len == 0) return true;
    if (!reaches(addr, len)) return false;
    std::memcpy(dst, reinterpret_cast<const void*>(static_cast<uintptr_t>(addr)), len);
    return true;
}

bool qhostbus::write(uint64_t addr, const uint8_t* src, uint32_t len) {
    if (len == 0) return true;
    if (!reaches(addr, len)) return false;
    std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(addr)), src, len);
    return true;
}

// Requires the header bits, a header count no larger than the words given, a zero second word, the
// shared pointer, then SEQ IN and SEQ OUT. These must use exactly the header's count: any trailing
// word rejects the job.
bool decode_job(const uint32_t* w, uint32_t count, uint32_t ptrsize, endian_t endian, secjob& job) {
    if (count == 0 || (ptrsize != 4 && ptrsize != 8)) return false;
    const uint32_t header = w[0];
    const uint32_t n = word_count(header);
    if ((header & 0xFF80) != kJobHeaderBits || n > count) return false;
    word_reader r{w, n, 1};
    uint32_t zero = 1;
    secjob j;
    j.words = n;
    if (!r.next(zero) || zero != 0 || !r.pointer(ptrsize, endian, j.shaddr) ||
        !r.seq(kSeqIn, ptrsize, endian, j.inaddr, j.inlen, j.insgt) ||
        !r.seq(kSeqOut, ptrsize, endian, j.outaddr, j.outlen, j.outsgt) || r.i != n)
        return false;
    // job is left untouched unless every field decoded.
    job = j;
    return true;
}

qsecstub::qsecstub(std::shared_ptr<qlogger>& logger, std::shared_ptr<qdata>& data,
                   std::shared_ptr<qring<ringflow>>& flowring, std::shared_ptr<qring<secin>>& inring,
                   std::shared_ptr<qring<secout>>& outring, uint64_t seed, endian_t endian, uint32_t ptrsize,
                   std::shared_ptr<qsecbus> bus)
    : logger(logger),
      flowring(flowring),
      inring(inring),
      outring(outring),
      bus(bus ? std::move(bus) : std::make_shared<qhostbus>()),
      rand(std::make_shared<qrand>(static_cast<unsigned long>(seed))),
      endian(endian),
      ptrsize(ptrsize) {
    if (!data) return;
    for (auto& entry : data->get_flows()) {
        if (!entry.second) continue;
        qstream& stream = *entry.second;
        // Each flow's kind, direction and record are taken once here; serve updates the stored
        // record after each run.
        flows[entry.first] = flow{stream.get_field<protocol_t>(TYPE),
                                  stream.get_field<direction_t>(DIRECTION), qexec::copy_record(stream)};
    }
}

// Stopping first joins the thread before the members it uses are destroyed.
qsecstub::~qsecstub() { stop(); }

void qsecstub::start() {
    // A second start while the thread runs does nothing.
    if (thread.joinable()) return;
    running.store(true);
    logger->print<qlogger::INFO>("qsecstub::start() SEC stand-in serving the rings, flows=", flows.size());
    thread = std::thread(&qsecstub::run, this);
}

void qsecstub::stop() {
    // running is cleared before the join, so both run's loop and a push waiting for room end.
    running.store(false);
    if (!thread.joinable()) return;
    thread.join();
    logger->print<qlogger::INFO>("qsecstub::stop() SEC stand-in stopped, jobs served=", served.load(),
                                 " refused=", failed.load());
}

void qsecstub::run() {
    while (running.load()) {
        secin entry;
        bool any = false;
        // The input ring is drained completely before sleeping; the idle_us sleep happens only
        // after a pass that found nothing.
        while (running.load() && inring->pop(entry)) {
            any = true;
            if (push(serve(entry))) served.fetch_add(1);
        }
        if (!any) usleep(idle_us);
    }
}

bool qsecstub::push(const secout& result) {
    // Only stop() ends the wait for room.
    if (push_while_running(*outring, result, running, push_poll_us)) return true;
    logger->print<qlogger::ERROR>(
        "qsecstub::push() stopped before room in the output ring, result dropped addr=",
        tb_hex(result.addr, 12));
    return false;
}

// Words are assembled big-endian whatever the endian setting: bytes 12 34 56 78 give 0x12345678.
// The setting only orders the two halves of an 8-byte pointer.
bool qsecstub::read_words(uint64_t addr, uint32_t count, qarray<uint32_t>& words) {
    qarray<uint8_t> raw(count * 4);
    if (!bus->read(addr, raw.get_ptr(), count * 4)) return false;
    words = qarray<uint32_t>(count);
    for (uint32_t i = 0; i < count; ++i)
        words[i] = uint32_t{raw[4 * i]} << 24 | uint32_t{raw[4 * i + 1]} << 16 |
                   uint32_t{raw[4 * i + 2]} << 8 | raw[4 * i + 3];
    return true;
}

// A refused job still yields a result, with length 0 and a ring-driver programming-error status
// naming the site, so the producer sees a status for it.
secout qsecstub::refuse(uint64_t outaddr, site_t site, const std::string& why) {
    failed.fetch_add(1);
    logger->print<qlogger::ERROR>("qsecstub::serve() job refused, output addr=", tb_hex(outaddr, 12), ": ",
                                  why);
    return secout(outaddr, 0, make_status(RINGDRIVER, ERR_PROGRAMMING, site));
}

secout qsecstub::serve(const secin& entry) {
    constexpr uint64_t four_bytes = 0xFFFFFFFFull;
    qarray<uint32_t> words;
    secjob job;
    // The job's length is its header's: bits 6..0 (the shared length above
    // them spills into the command bits).
    const bool readable = read_words(entry.addr, 1, words) && word_count(words[0]) != 0 &&
                          word_count(words[0]) <= sec_job_max_words &&
                          read_words(entry.addr, word_count(words[0]), words);
    if (!readable || !decode_job(words.get_ptr(), words.get_size(), ptrsize, endian, job))
        return refuse(0, SITE_JOB_UNREAD, "no job descriptor at " + tb_hex(entry.addr, 12));
    // 4-byte pointers name the memory only when it lies below 4 GiB: the job
    // shares that memory with what it points to, so a job above it holds
    // pointers cut short, and none of them is used.
    if (ptrsize == 4 && entry.addr > four_bytes)
        return refuse(job.outaddr, SITE_POINTER, "4-byte pointers in a job at " + tb_hex(entry.addr, 12));
    // Only plain pointers are served, so any job using scatter-gather tables is refused.
    if (job.insgt || job.outsgt) return refuse(job.outaddr, SITE_SGT, "scatter-gather tables are not served");

    ringflow found;
    // The job's shared pointer must match the address of a flow-ring entry, which also gives the
    // descriptor's length.
    if (!flowring->find(job.shaddr, found))
        return refuse(job.outaddr, SITE_NO_FLOW, "no flow at shared address " + tb_hex(job.shaddr, 12));
    // The shared descriptor's length is the flow's; its header repeats it.
    PlatformVx::qsec::operation_t op;
    qarray<uint8_t> shared(found.len / 4 * 4);
    // The length must be whole words, at least 2 and at most sec_shared_max_words; a length of 42,
    // for example, is refused.
    if (found.len % 4 != 0 || found.len / 4 < 2 || found.len / 4 > sec_shared_max_words ||
        !bus->read(job.shaddr, shared.get_ptr(), found.len))
        return refuse(job.outaddr, SITE_SHARED_UNREAD, "no shared descriptor for flow " + found.name);
    if (!PlatformVx::qsec::read_operation(shared, op))
        return refuse(job.outaddr, SITE_NO_OPERATION, "no OPERATION for flow " + found.name);
    auto known = flows.find(found.name);
    if (known == flows.end())
        return refuse(job.outaddr, SITE_NO_FLOW, "flow " + found.name + " is not in the entry's data");
    flow& f = known->second;
    // The OPERATION in the shared descriptor must fit the flow's kind and direction as known from
    // the entry's data.
    if (!op.fits(f.kind, f.direction))
        return refuse(job.outaddr, SITE_MISMATCH,
                      "OPERATION for protocol " + tb_hex(op.protocol, 2) +
                          (op.encap ? " encapsulating" : " decapsulating") + " is not for flow " +
                          found.name + " of kind " + qkinds::name(f.kind));
    if (!f.record)
        return refuse(job.outaddr, SITE_NO_RECORD, "flow " + found.name + " has no record of its kind");

    // Both lengths are capped at max_job_len before anything is allocated or read.
    if (job.inlen > max_job_len)
        return refuse(job.outaddr, SITE_INPUT_UNREAD,
                      "input length " + std::to_string(job.inlen) + " beyond the largest packet");
    if (job.outlen > max_job_len)
        return refuse(job.outaddr, SITE_OUTPUT_UNWRITTEN,
                      "output length " + std::to_string(job.outlen) + " beyond the largest packet");
    if (!bus->reaches(job.inaddr, job.inlen))
        return refuse(job.outaddr, SITE_INPUT_UNREAD, "input not readable at " + tb_hex(job.inaddr, 12));
    auto input = std::make_shared<qarray<uint8_t>>(job.inlen);
    if (!bus->read(job.inaddr, input->get_ptr(), job.inlen))
        return refuse(job.outaddr, SITE_INPUT_UNREAD, "input not readable at " + tb_hex(job.inaddr, 12));
    auto output = qexec::make_output(f.kind, op.encap, job.inlen, job.outlen);
    uint32_t status = 0;
    try {
        // The engine may replace the record. The new one is kept only when it is non-null, so
        // state carries from one job of the flow to the next.
        std::shared_ptr<qsecass> record = f.record;
        if (!qexec::run_engine(f.kind, rand, record, input, output, op.encap, status))
            return refuse(job.outaddr, SITE_NO_RECORD, "no engine of kind " + qkinds::name(f.kind));
        if (record) f.record = std::move(record);
    } catch (const std::exception& e) {
        return refuse(job.outaddr, SITE_EXCEPTION, "flow " + found.name + " failed: " + e.what());
    }
    // At most outlen bytes are written, but the full output size is reported: for example, a
    // 120-byte output with outlen 100 writes 100 bytes, returns 120, and fails the producer's
    // length check.
    const uint32_t n = std::min(output->get_size(), job.outlen);
    if (n > 0 && !bus->write(job.outaddr, output->get_ptr(), n))
        return refuse(job.outaddr, SITE_OUTPUT_UNWRITTEN,
                      "output not writable at " + tb_hex(job.outaddr, 12));
    return secout(job.outaddr, output->get_size(), status);
}

}  // namespace InterfaceVx
}  // namespace Quorvex
