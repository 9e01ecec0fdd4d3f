// The kinds of stream: one row per protocol value a stream can carry with a
// record of its own. Everything the generator, the testbench and the SEC
// producer need to know of a kind as such is read here; what only code can
// say of it (its record and engine classes in the engine adapter, qengines.h,
// its drawing, shared-descriptor block) stays beside that code, keyed by the
// same value.
//
//   const qkinds::row* k = qkinds::find(kind);   // null: not a kind of stream
//   if (k && k->window) ...                      // or qkinds::windowed(kind)
//
// Adding a kind: its value and name in qtypes, one row here, then its record,
// engine with its adapter row, and drawing (tests/test_qkinds.cpp names any of
// them that is missing).
#pragma once

#include <string>

#include "qtypes.h"

namespace Quorvex {
namespace qkinds {

// The directions a kind's streams run in.
enum class directions {
    packet,     // ENCAP and DECAP
    link,       // UPLINK and DOWNLINK
    cipher,     // ENC and DEC
    sign_only,  // ENCAP alone: the device signs, the testbench checks
};

// What the SEC testbench can tell the accelerator of a kind.
enum class sec_form {
    none,       // no descriptor: its flows are refused at setup
    transport,  // the two-word descriptor, which the accelerator answers with an error
    block,      // a shared descriptor with a protocol data block
};

struct row {
    protocol_t kind;
    const char* name;    // as printed in messages
    const char* record;  // the `name` of its `security` element
    const char* family;  // drawing group, as the examples are split (examples/all_<family>.zqx)
    directions dirs;
    bool window;          // an anti-replay window (`arlen`) and injected replay conditions
    bool keyed;           // public-key or hash-based: key modes instead of protected packets
    bool encrypts;        // keyed and encrypting besides signing (RSAENCRYPT, RSADECRYPT)
    keymode_t sign_mode;  // keyed: the mode its engine signs in (read for keyed kinds only)
    bool takes_file;      // its engine takes a payload file (`file` of `protocol`)
    bool writes_file;     // its generated `protocol` element carries an (empty) `file`
    bool payload_back;    // a post-processed stream expects the payload back, not the packet
    bool expected_size;   // the device's output buffer is as long as the expected output
    sec_form sec;
};

// Every row, in no particular order; `count` of them.
extern const row rows[];
extern const unsigned count;

// The row of `kind`, or null when no stream carries that value.
const row* find(protocol_t kind);

// The kind's name as printed: its enumeration name, or its number when it has none.
std::string name(protocol_t kind);

// The predicates of the rows; false (none) for a value that is no kind.
bool windowed(protocol_t kind);
bool keyed(protocol_t kind);
bool encrypts(protocol_t kind);
bool takes_file(protocol_t kind);
bool writes_file(protocol_t kind);
bool payload_back(protocol_t kind);
bool expected_size(protocol_t kind);
sec_form sec(protocol_t kind);
// The record element name, or null for a value that is no kind.
const char* record(protocol_t kind);
// Two kinds whose flows one received packet may belong to: the same value, or
// kinds that share a record.
bool same_record(protocol_t a, protocol_t b);
// The kind's directions (packet directions for a value that is no kind).
directions dirs(protocol_t kind);
// The sending direction of the kind's directions (ENCAP for a value that is no kind).
direction_t sending_direction(protocol_t kind);

}  // namespace qkinds
}  // namespace Quorvex
