// From a kind's record to its engine: one row per kind, keyed by the same
// value as the kind table (qkinds.h). Whoever builds an engine for a stream's
// record without naming its class comes here: the generator's drawings (the
// sending engine), its post-processing (the receiving engine) and public-key
// conventions, and the testbench's execution unit (one engine per packet).
//
//   engine_ptr engine = qengines::make(kind, rand, record, "NORMAL");
//   record_ptr copy = qengines::find(kind)->from_stream(stream);
//   if (qengines::sender_ran_out(kind, status)) ...
//
// Adding a kind: its factory member in qquorvex, then one row in
// testcfg/qengines.cpp (tests/test_qkinds.cpp names a kind without one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qprotocol.h"
#include "qrand.h"
#include "qsecass.h"
#include "qtypes.h"

namespace Quorvex {

class qstream;

namespace qengines {

using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;
using engine_ptr = std::shared_ptr<qprotocol>;
using rand_ptr = std::shared_ptr<qrand>;
using record_ptr = std::shared_ptr<qsecass>;

struct row {
    protocol_t kind;
    // The kind's engine from its factory member on `record`, which must be of
    // the kind's record class (else std::invalid_argument). `rand` goes to the
    // engines that take one, `mode` (the injected conditions) to those with an
    // anti-replay window, TCP starts established. An engine that takes its
    // record over leaves `record` empty, as the factory does.
    engine_ptr (*make)(rand_ptr& rand, record_ptr& record, const std::string& mode);
    // A new record copied from `record`; null when `record` is not of the class.
    record_ptr (*copy)(const record_ptr& record);
    // A new copy of the stream's record (qstream::get_security of the class):
    // null, with its line on standard error, when the stream has none of it.
    record_ptr (*from_stream)(qstream& stream);
    // The record the engine hands back (its get_security); null when the
    // engine is not the kind's.
    record_ptr (*take_back)(qprotocol& engine);
    // Unkeyed kinds: sets a record for an engine that receives, whatever it
    // is handed (post-processing): direction DECAP and, for `windowed` kinds,
    // no anti-replay window. Null for the keyed kinds, whose key mode says it.
    void (*set_receiving)(qsecass& record, bool windowed);
    // The sites of an ERR_ROLLOVER status by which the kind's sending engine
    // says its own sequence numbers ran out (0: no more sites).
    uint16_t ran_out[3];
};

// Every row; `count` of them.
extern const row rows[];
extern const unsigned count;

// The row of `kind`, or null when no engine is built for that value.
const row* find(protocol_t kind);

// The kind's engine on `record` (see row::make); std::invalid_argument for a
// value without a row.
engine_ptr make(protocol_t kind, rand_ptr& rand, record_ptr& record, const std::string& mode);

// The same on a record held by its own class; the pointer is left empty where
// the engine takes the record over.
template <class Rec>
engine_ptr make(protocol_t kind, rand_ptr& rand, std::shared_ptr<Rec>& record, const std::string& mode) {
    record_ptr given = record;
    engine_ptr engine = make(kind, rand, given, mode);
    if (!given) record.reset();
    return engine;
}

// Turns off what an engine on `record` would write to a log of its own (the
// IPsec audit log), for engines whose work must leave no trace; nothing for
// a record without one.
void without_logs(qsecass& record);

// The site of the status (the kind, error 5) with which a device model
// answers a packet whose engine threw.
constexpr uint32_t site_thrown = 0xE005;

// The row a device runs packets of `kind` on: the kind's own, the TLS row for
// a value that is no kind, null for a kind without an engine.
const row* serving(protocol_t kind);

// The engine core every device model shares (the testbench's execution
// units, and the generator when it hands a receiving stream's packets to the
// receiver the testbench runs): one packet on `record` (a record of the kind's
// class) through a fresh engine of the kind without injected conditions, as
// the key mode says for the keyed kinds (a signing answer is the message
// followed by its signature); `record` becomes the record the engine hands
// back (empty when it hands none back). `output` starts as output_for gives
// it. False, with nothing run, when the kind has no engine or `record` is
// empty. Engine exceptions pass to the caller.
bool run(protocol_t kind, rand_ptr& rand, record_ptr& record, bytes_ptr& input, bytes_ptr& output, bool fwd,
         uint32_t& status);
// The array an engine fills: `outlen` zero bytes for the kinds whose output is
// as long as expected (INTEGRITY, CONFIDENT) on the sending side, as many as
// the input has for every other kind there, empty on the receiving side.
bytes_ptr output_for(protocol_t kind, bool fwd, uint32_t inlen, uint32_t outlen);

// Whether a sending engine of `kind` refused a packet because its own
// sequence numbers ran out (an injected condition's status is what a receiver
// holding the same window reports; this one is not): the packet it made
// there, if any, carries no new number, and no receiver answers it with that
// status.
bool sender_ran_out(protocol_t kind, uint32_t status);

}  // namespace qengines
}  // namespace Quorvex
