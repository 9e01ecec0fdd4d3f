// qsecstub: an in-process stand-in for the SEC accelerator of quorvexsec. The
// rings' pointers and counts live in this process, so no device outside it can
// serve them; and the descriptors carry no keys, so the stand-in runs the
// library's engines on its own copy of each flow's record, taken from the test
// entry's data before any thread starts.
//
// For every input-ring entry it reads the job descriptor at the entry's address
// through its memory bus, finds the flow whose shared descriptor the job points
// to through the flow ring, checks the shared descriptor's OPERATION against
// the flow's kind and direction, runs the packet on the execution unit's engine
// core (no delays), writes at most the job's output length at the output
// address and pushes {output address, output length, status}. What it cannot
// read or does not serve (see site_t) is answered with a RINGDRIVER error status
// (error 5) and length 0, writing nothing; an address is never truncated and
// then used.
//
//   if (sec_stub_enabled()) {
//       stub = std::make_unique<qsecstub>(logger, data, flowring, inring, outring, seed, endian, ptrsize);
//       stub->start();                 // before the entry's producer thread starts
//   }
//   ...                                // the entry's producer has been joined
//   stub->stop();
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "qarray.h"
#include "qdata.h"
#include "qlogger.h"
#include "qrand.h"
#include "qring.h"
#include "qsecass.h"
#include "qtypes.h"

namespace Quorvex {
namespace InterfaceVx {

// True when the environment asks for the SEC stand-in: QUORVEX_SEC_STUB set to
// anything other than empty or "0".
bool sec_stub_enabled();

// The device's view of memory. read and write answer false, touching nothing,
// for an address range the bus does not reach.
class qsecbus {
public:
    virtual ~qsecbus() = default;
    virtual bool read(uint64_t addr, uint8_t* dst, uint32_t len) = 0;
    virtual bool write(uint64_t addr, const uint8_t* src, uint32_t len) = 0;
    // Whether the bus reaches the range at all (asked before a buffer of
    // that length is made).
    virtual bool reaches(uint64_t addr, uint32_t len) = 0;
};

// This process's memory: an address is a pointer value (the producer's memory
// bus writes there). Address 0 and ranges that wrap are not reached.
class qhostbus : public qsecbus {
public:
    bool read(uint64_t addr, uint8_t* dst, uint32_t len) override;
    bool write(uint64_t addr, const uint8_t* src, uint32_t len) override;
    bool reaches(uint64_t addr, uint32_t len) override;
};

// A job descriptor as the stand-in reads it.
struct secjob {
    uint32_t words = 0;  // descriptor length in words (header bits 6..0)
    uint64_t shaddr = 0;
    uint64_t inaddr = 0;
    uint32_t inlen = 0;
    bool insgt = false;
    uint64_t outaddr = 0;
    uint32_t outlen = 0;
    bool outsgt = false;
};

// Job descriptor words (`count` of them at `w`) read with `ptrsize` (4 or 8)
// byte pointers in `endian` word order: the header, a zero word, the shared
// pointer, SEQ IN PTR and SEQ OUT PTR each with the length inline or in a word
// of its own. The header's bits 6..0 give the word count (the shared length
// above them may spill into the command bits, so they are not read). False
// when the words are not such a descriptor; nothing is read beyond the header's
// count nor beyond `count`.
bool decode_job(const uint32_t* w, uint32_t count, uint32_t ptrsize, endian_t endian, secjob& job);
// The longest job descriptor (8-byte pointers, both lengths in words of their
// own) and the longest shared descriptor the stand-in reads (its header's
// length fields hold up to 255 words), in words.
constexpr uint32_t sec_job_max_words = 12;
constexpr uint32_t sec_shared_max_words = 255;

class qsecstub {
public:
    static constexpr const char* env_name = "QUORVEX_SEC_STUB";
    // Site numbers of the statuses the stand-in reports itself: RINGDRIVER,
    // error 5, length 0, nothing written.
    enum site_t : uint32_t {
        SITE_JOB_UNREAD = 0xE301,        // the job descriptor is not readable or not a job descriptor
        SITE_NO_FLOW = 0xE302,           // no flow-ring entry holds the job's shared address
        SITE_SHARED_UNREAD = 0xE303,     // the shared descriptor is not readable or not one
        SITE_NO_OPERATION = 0xE304,      // OPERATION 0 or not 0x87/0x86: nothing to run
        SITE_MISMATCH = 0xE305,          // OPERATION disagrees with the flow's kind or direction
        SITE_POINTER = 0xE306,           // 4-byte pointers for memory they do not reach
        SITE_SGT = 0xE307,               // scatter-gather tables are not served
        SITE_INPUT_UNREAD = 0xE308,      // the input is not readable
        SITE_OUTPUT_UNWRITTEN = 0xE309,  // the output could not be written
        SITE_NO_RECORD = 0xE30A,         // the flow has no record of its kind in this build
        SITE_EXCEPTION = 0xE30B,         // the engine threw
    };
    // Microseconds between looks at an empty input ring and for room in a full
    // output ring.
    static constexpr uint32_t idle_us = 1000;
    static constexpr uint32_t push_poll_us = 10;
    // The longest input or output a job may name: the largest packet the
    // generator makes. A longer one is refused before anything is read or
    // allocated for it (a job's lengths are the descriptor's, not the data's).
    static const uint32_t max_job_len;

    // Copies the record of every flow of `data` now: construct before any
    // thread of the entry runs. endian and ptrsize: the configuration's, as
    // the producer builds its descriptors with. A null bus means this
    // process's memory.
    qsecstub(std::shared_ptr<qlogger>& logger, std::shared_ptr<qdata>& data,
             std::shared_ptr<qring<ringflow>>& flowring, std::shared_ptr<qring<secin>>& inring,
             std::shared_ptr<qring<secout>>& outring, uint64_t seed, endian_t endian, uint32_t ptrsize,
             std::shared_ptr<qsecbus> bus = nullptr);
    qsecstub(const qsecstub&) = delete;
    qsecstub& operator=(const qsecstub&) = delete;
    // Stops and joins the thread if it still runs.
    virtual ~qsecstub();

    // Starts the thread that serves the rings (once).
    void start();
    // Ends the thread after the job in hand and joins it (once; any thread but
    // the stand-in's own).
    void stop();

    // One job: the result the stand-in pushes for it. Called by the thread;
    // public so that a job can be served without one.
    secout serve(const secin& entry);

    // Jobs answered, and those answered with a status of the stand-in's own
    // (read after stop()).
    uint32_t get_served() const { return served.load(); }
    uint32_t get_failed() const { return failed.load(); }

private:
    struct flow {
        protocol_t kind;
        direction_t direction;
        std::shared_ptr<qsecass> record;
    };

    void run();
    bool push(const secout& result);
    // `count` big-endian words at addr.
    bool read_words(uint64_t addr, uint32_t count, qarray<uint32_t>& words);
    secout refuse(uint64_t outaddr, site_t site, const std::string& why);

    std::shared_ptr<qlogger> logger;
    std::shared_ptr<qring<ringflow>> flowring;
    std::shared_ptr<qring<secin>> inring;
    std::shared_ptr<qring<secout>> outring;
    std::shared_ptr<qsecbus> bus;
    std::shared_ptr<qrand> rand;
    endian_t endian;
    uint32_t ptrsize;
    std::map<std::string, flow> flows;  // by stream name: the stand-in's own records
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<uint32_t> served{0};
    std::atomic<uint32_t> failed{0};
};

}  // namespace InterfaceVx
}  // namespace Quorvex
