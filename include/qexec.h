// qexec: one processing engine of the simulated device. A responder hands each
// packet it pops to its next unit; the unit spends a drawn read delay, a drawn
// processing delay and a drawn write delay, runs the packet on a fresh engine
// built through qquorvex from a copy of the flow's record, stores the updated
// record back into the flow (sequence numbers and windows carry over to the
// next packet, whichever unit or responder serves it) and writes the output to
// the packet's output buffer.
//
//   qexec unit(seed, logger, "us", "0..50", "10..100", "0..50");
//   unit.exec(input, inaddr, outaddr, outlen, flows, fwd, "flowA");
//   outring->push(ringout(outaddr, unit.get_outlen(), unit.get_status()));
//
// Every failure of a packet is answered with a status word, never a crash: a
// flow or record that is missing (RINGDRIVER or the kind, error 36), a kind
// value no engine table holds (error 5), an exception of an engine
// (error 5, logged and counted in get_errors()).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "qarray.h"
#include "qengines.h"
#include "qlogger.h"
#include "qrand.h"
#include "qsecass.h"
#include "qstream.h"
#include "qtbdefaults.h"
#include "qtypes.h"

namespace Quorvex {
namespace InterfaceVx {

// "0x" and the value in lower-case hexadecimal, zero-filled to `digits`: the
// address form of the testbench's log lines.
std::string tb_hex(uint64_t value, int digits);

class qexec {
public:
    using bytes_ptr = std::shared_ptr<qarray<unsigned char>>;
    using flow_map = std::map<std::string, std::shared_ptr<qstream>>;

    // Site numbers (bits 15..0) of the statuses the unit itself reports.
    enum site_t : uint32_t {
        SITE_NO_FLOW = 0xE001,    // RINGDRIVER error 36: the packet's flow is unknown to the responder
        SITE_NO_RECORD = 0xE002,  // kind error 36: the flow holds no record of its kind
        SITE_NO_MATCH = 0xE003,   // kind error 36: no flow's record matches the received packet
        SITE_NO_ENGINE = 0xE004,  // kind error 5: a kind value no engine table holds
        SITE_EXCEPTION = qengines::site_thrown,  // kind error 5: the engine threw
        SITE_NO_MEMORY = 0xE006,  // kind error 5: output to write but no output address
        SITE_STOPPED = 0xE007,    // kind error 5: stopped while waiting for the packet's turn
    };

    // units: "us", "ms", "s", anything else nanoseconds. Each latency is a
    // qrand range "low..high", a colon list or one integer.
    qexec(unsigned long seed, std::shared_ptr<qlogger>& logger, std::string units, std::string readlatency,
          std::string computelatency, std::string writelatency, const tbtiming& timing = tbtiming());
    virtual ~qexec() = default;

    // Runs one packet of flow `name` (fwd: encapsulate, encrypt or sign) and
    // writes at most `outlen` bytes of its output at `outaddr`; get_status()
    // and get_outlen() tell the result. The packet waits for its turn on the
    // flow (its ticket is keyed by `outaddr`, see qturns) before it copies the
    // record, and releases it once the record is stored back; `running`, when
    // given, is its owner's flag: found cleared while waiting, the packet is
    // answered with SITE_STOPPED and not run.
    void exec(bytes_ptr& input, unsigned long long inaddr, unsigned long long outaddr, unsigned int outlen,
              flow_map& flows, bool fwd, std::string name, const std::atomic<bool>* running = nullptr);

    unsigned int get_status() const { return status; }
    unsigned int get_outlen() const { return outlen; }
    // Packets whose engine threw.
    uint32_t get_errors() const { return errors; }

    // A new record copied from the stream's record by the record type of the
    // stream's kind (the producer's flow copies are made this way). Empty for
    // a kind value no record table holds, or when the stream holds no record
    // of its kind.
    static std::shared_ptr<qsecass> copy_record(qstream& stream);
    // True when this build runs packets of the kind.
    static bool built(protocol_t kind);
    // True when the unit has a row of its own for the value (every other
    // value runs on the TLS row).
    static bool has_row(protocol_t kind);

    // The engine core every device model shares: runs one packet on `record`
    // (a record of the kind's class, as copy_record makes it) through a fresh
    // engine of the kind, without delays and without looking the flow up, and
    // replaces `record` by the updated record the engine hands back (empty
    // when the engine hands none back: keep the record you had). `output`
    // starts as make_output gives it; the status goes to `status`. False, with
    // nothing run and nothing changed, when the kind has no engine in this
    // build or `record` is empty. Engine exceptions pass to the caller.
    static bool run_engine(protocol_t kind, std::shared_ptr<qrand>& rand, std::shared_ptr<qsecass>& record,
                           bytes_ptr& input, bytes_ptr& output, bool fwd, uint32_t& status);
    // The array an engine fills: `outlen` zero bytes for the kinds whose
    // output is as long as expected (INTEGRITY, CONFIDENT) on the sending
    // side, as many as the input has for every other kind there, empty on
    // the receiving side.
    static bytes_ptr make_output(protocol_t kind, bool fwd, uint32_t inlen, uint32_t outlen);
    // The signature kinds: their output is a signature, delivered behind the
    // signed input.
    static bool signs(protocol_t kind);

private:
    enum class time_unit { ns, us, ms, s };

    // One drawn delay; logs "<text>n<units>".
    void delay(const std::string& range, const char* text);
    // Runs the packet of `flow` (or, for a lookup kind on the receiving side,
    // of the flow whose record matches it) and sets status.
    void process(protocol_t kind, bytes_ptr& input, bytes_ptr& output, flow_map& flows, qstream& flow,
                 bool fwd, uint64_t key, const std::atomic<bool>& running);

    std::shared_ptr<qrand> rand;
    std::shared_ptr<qlogger> logger;
    std::string units;
    std::string readlatency;
    std::string computelatency;
    std::string writelatency;
    uint32_t status = 0;
    uint32_t outlen = 0;
    uint32_t errors = 0;
    time_unit timeunit;
    tbtiming timing;
};

}  // namespace InterfaceVx
}  // namespace Quorvex
