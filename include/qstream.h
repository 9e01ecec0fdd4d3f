// One flow of a test entry: its name, direction, protocol, security-association
// record, engine and flags.
//
// The engine is handed over by exchanging shared pointers (get_engine leaves
// the stream without it); the record stays with the stream and get_security<T>
// hands out a private copy of it, built by T's constructor from a shared
// pointer:
//
//   std::shared_ptr<qipsecsa> sa;
//   stream->get_security(sa);   // sa: a new record, independent of the stream's
//
// A record type needs nothing here beyond `T(std::shared_ptr<T>&)`.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

#include "qprotocol.h"
#include "qsecass.h"
#include "qturns.h"
#include "qtypes.h"

namespace Quorvex {

class qstream {
public:
    qstream(std::string name, direction_t direction, protocol_t protocol, bool postprocess,
            std::shared_ptr<qsecass> security, std::shared_ptr<qprotocol> engine);
    qstream(std::string name, direction_t direction, protocol_t protocol, bool postprocess,
            std::shared_ptr<qsecass> security);
    qstream(std::string name, direction_t direction, protocol_t protocol, bool postprocess,
            std::shared_ptr<qprotocol> engine);
    virtual ~qstream() = default;

    // The stream's engine becomes `engine`; the one held before is released.
    void set_engine(std::shared_ptr<qprotocol> engine) { this->engine = std::move(engine); }
    // Exchanges the stream's engine pointer with the caller's: the engine is
    // handed out, and the stream keeps what the caller held (normally nothing).
    void get_engine(std::shared_ptr<qprotocol>& engine) { this->engine.swap(engine); }
    void clean() { engine.reset(); }

    // Sets `record` to a new T copied from the stream's record, which stays
    // unchanged. When the stream holds no record, or one that is not a T,
    // `record` is left empty and one line goes to standard error.
    template <typename T>
    void get_security(std::shared_ptr<T>& record) {
        std::shared_ptr<T> source = std::dynamic_pointer_cast<T>(security);
        if (!source) {
            record.reset();
            no_security(typeid(T));
            return;
        }
        record = std::make_shared<T>(source);
    }

    // Replaces the stream's record: the testbench stores back the record an
    // engine has updated, so that sequence numbers and windows carry over.
    void set_security(std::shared_ptr<qsecass> record) { security = std::move(record); }
    // Held by whoever copies a flow's record, runs a packet on the copy and
    // stores it back while other threads serve the same flow, so that no update
    // is lost. A copied stream gets a lock of its own.
    std::mutex& record_mutex() { return record_lock.mutex; }
    // The order in which the packets issued on this flow reach its record
    // (the testbench's producer takes the tickets). A copied stream starts
    // with no tickets.
    qturns& turns() { return record_lock.turns; }

    // Served: std::string (NAME), uint32_t (STREAMSIZE), direction_t (DIRECTION),
    // protocol_t (TYPE), bool (POSTPROCESS, SETUP). Any other field prints one
    // line on standard error and gives "", 0, ENCAP, NOPROTO or false.
    template <typename T>
    T get_field(field_t field);
    // Served: uint32_t (STREAMSIZE), bool (POSTPROCESS, SETUP). Any other field
    // prints one line on standard error and changes nothing.
    template <typename T>
    void set_field(field_t field, T value);

private:
    template <typename T>
    struct access;
    void no_security(const std::type_info& requested) const;

    std::string name;
    uint32_t streamsize = 0;
    direction_t direction;
    protocol_t protocol;
    bool postprocess;
    std::shared_ptr<qsecass> security;
    std::shared_ptr<qprotocol> engine;
    bool setup = false;
    struct lock_slot {
        lock_slot() = default;
        lock_slot(const lock_slot&) {}
        lock_slot& operator=(const lock_slot&) { return *this; }
        std::mutex mutex;
        qturns turns;
    } record_lock;
};

}  // namespace Quorvex
