// Producer of the software testbench: flows and packets onto the rings,
// results off them, every result checked and every failure counted.
#include "qproducer.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "qexec.h"
#include "qkinds.h"
#include "qprotocol.h"
#include "qsignature.h"
#include "qstatus.h"
#include "qverdict.h"

namespace Quorvex {
namespace InterfaceVx {

namespace {

const std::string& name_of(protocol_t kind) { return EnumString<protocol_t>::From(kind); }
const std::string& name_of(direction_t dir) { return EnumString<direction_t>::From(dir); }

}  // namespace

qproducer::qproducer(platform_t platform, unsigned long seed, int nresp, std::shared_ptr<qmmu>& mmu,
                     std::shared_ptr<qlogger>& logger, std::shared_ptr<qdata>& data,
                     std::shared_ptr<qring<ringflow>>& flowring, std::shared_ptr<qring<ringin>>& inring,
                     std::shared_ptr<qring<ringout>>& outring, endian_t endian, uint32_t entry,
                     const tbtiming& timing)
    : qhostbench("qproducer", platform, seed, nresp, mmu, logger, data, flowring, entry, timing),
      endian(endian),
      inring(inring),
      outring(outring) {}

// ---- flows ----

bool qproducer::setup(std::shared_ptr<qstream>& stream) {
    // The flow's name, direction, kind and postprocess flag are read once here, and every later
    // test in setup uses these copies.
    const std::string name = stream->get_field<std::string>(NAME);
    const direction_t dir = stream->get_field<direction_t>(DIRECTION);
    const protocol_t kind = stream->get_field<protocol_t>(TYPE);
    const bool postprocess = stream->get_field<bool>(POSTPROCESS);

    // An unknown kind still sets SETUP, so issue_next does not report a full flow ring for it. The
    // false result tells only the caller of setup that nothing was pushed.
    if (!qkinds::find(kind)) {
        std::cerr << "In qproducer::setup(), unknown security association requested : " + name_of(kind) + "\n"
                  << std::flush;
        stream->set_field<bool>(SETUP, true);
        return false;
    }
    // A name is refused if it is too long for a ring slot or already stored in the mmu under this
    // entry. Like the unknown-kind case, it sets SETUP before returning false.
    if (!ring_name_fits(name) || mmu->has_object(entry, name)) {
        // Its packets cannot be told apart from another flow's: they are failed
        // when their turn comes.
        logger->print<qlogger::ERROR>(
            "qproducer::setup() flow=", name,
            ring_name_fits(name) ? " announced twice" : " name does not fit a ring slot");
        stream->set_field<bool>(SETUP, true);
        return false;
    }

    // The flow ring carries a separate stream built from a copied record. The caller's stream
    // object is never handed to the consumer side.
    auto copy = std::make_unique<qstream>(name, dir, kind, postprocess, qexec::copy_record(*stream));
    copy->set_field<bool>(SETUP, true);
    qstream* flow = copy.get();
    // The copy's own address is the value pushed onto the flow ring. That address must stay valid,
    // which is why the copy is released into the mmu only after a successful push.
    const uint64_t addr = reinterpret_cast<uintptr_t>(flow);
    // If the push fails, the unique_ptr destroys the copy and SETUP stays false on the original.
    // Only this path makes issue_next report a full flow ring, and the next setup call simply
    // retries.
    if (!flowring->push(ringflow(addr, sizeof(qstream), name))) return false;  // full: tried again later
    mmu->set_mem(entry, name, copy.release());
    // announced keeps the copy so that issue can reach its turns. The mmu owns the memory.
    announced[name] = flow;
    stream->set_field<bool>(SETUP, true);

    logger->print<qlogger::INFO>("qproducer::setup() setup flow=", name, " dir=", name_of(dir),
                                 " addr=", pointer_text(addr), " type=", name_of(kind));
    return true;
}

// ---- packets ----

bool qproducer::issue(std::shared_ptr<qpacket>& packet) {
    const std::string stream = packet->get_field<std::string>(STREAM);
    const std::string name = packet->get_field<std::string>(NAME);
    const uint32_t outlen = packet->get_field<uint32_t>(OUTLEN);
    auto flow = flows.find(stream);
    // issue_next already checks both conditions, so from there a false result here is read as a
    // full input ring.
    if (flow == flows.end() || !ring_name_fits(stream)) return false;
    // fwd is 1 for a sending direction and 0 otherwise. It is passed with each input ring entry.
    const uint32_t fwd = is_sending(flow->second->get_field<direction_t>(DIRECTION)) ? 1 : 0;

    bytes_ptr input;
    packet->get_data(INPUT, input);
    // A missing input buffer is issued as zero bytes. The buffer is stored back on the packet
    // right after it is copied.
    bytes in = input ? *input : bytes();
    packet->set_data(INPUT, input);

    // Each packet gets its own memory key. The input and the outlen-byte output area both sit
    // under it, so one free_mem releases both.
    const std::string memkey = unique_memkey(name);
    mmu->track(entry, memkey, {});
    const uint64_t inaddr = write(memkey, in.get_ptr(), in.get_size());
    // outaddr is the output area's address. It is the key that results, pending entries and turns
    // all use to find this packet.
    const uint64_t outaddr = get_mem(memkey, outlen);
    // The packet's turn on its flow is fixed here, in issue order: whichever
    // responder runs it waits for the packets issued before it.
    auto copy = announced.find(stream);
    qturns* turns = copy == announced.end() ? nullptr : &copy->second->turns();
    // The turn is taken before the push. It is released on a throw or a refused push, so a packet
    // that never reached the ring does not hold back later packets of its flow.
    if (turns) turns->take(outaddr);
    bool pushed = false;
    try {
        pushed = inring->push(ringin(inaddr, in.get_size(), stream, fwd, outaddr, outlen));
    } catch (...) {
        if (turns) turns->release(outaddr);
        throw;
    }
    if (!pushed) {
        if (turns) turns->release(outaddr);
        // The memory is freed when the ring is full, and the packet stays at the front of its list
        // for the next attempt.
        mmu->free_mem(entry, memkey);
        return false;
    }
    packet->set_field<uint64_t>(OUTADDR, outaddr);
    // pending grows in issue order. ahead_of_its_turn depends on that order to tell which packets
    // of a flow came first.
    pending.push_back({packet, memkey, turns, outaddr});
    logger->print<qlogger::INFO>("qproducer::issue() issuing packet=", name, " stream=", stream,
                                 " addr=", tb_hex(inaddr, 16), " size=", in.get_size(),
                                 " oaddr=", tb_hex(outaddr, 16));
    return true;
}

bool qproducer::issue_next(const std::string& stream) {
    auto list = packets.find(stream);
    if (list == packets.end() || list->second.empty()) return false;
    std::shared_ptr<qpacket> packet = list->second.front();
    const std::string flowname = packet->get_field<std::string>(STREAM);
    auto flow = flows.find(flowname);
    std::string why;
    if (flow == flows.end() || !flow->second)
        why = "no flow " + flowname;
    else if (!ring_name_fits(flowname))
        why = "flow name " + flowname + " does not fit a ring slot";
    else if (!flow->second->get_field<bool>(SETUP) && !setup(flow->second) &&
             !flow->second->get_field<bool>(SETUP))
        why = "flow " + flowname + " cannot be announced, the flow ring is full";
    if (why.empty()) {
        try {
            // A false result from issue leaves the packet queued and issued unchanged. A thrown
            // exception instead fails the packet.
            if (!issue(packet)) return false;  // input ring full: its turn comes again
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
    // A failed packet is still popped and counted as issued, so run_state's loop can reach pktcnt.
    // For example, a missing flow pops the packet, adds one to issued, calls fail_packet and
    // returns false.
    list->second.pop_front();
    ++issued;
    if (!why.empty()) {
        fail_packet(packet, why);
        return false;
    }
    return true;
}

// ---- results ----

void qproducer::drain() {
    // The scan restarts from the start after each check. Erasing invalidates the iterator, and
    // checking one result can let an earlier held result of the same flow become ready.
    drain_ring(*outring, [this](const ringout& result) {
        held.push_back(result);
        // Each check may bring a result held before it to its turn.
        for (auto at = held.begin(); at != held.end();) {
            if (ahead_of_its_turn(*at)) {
                ++at;
                continue;
            }
            const ringout ready = *at;
            held.erase(at);
            check(ready);
            at = held.begin();
        }
    });
}

// A result waits only if it belongs to a postprocess flow and an earlier pending entry of that
// same stream exists. Any other result is checked at once, including one whose address matches no
// pending entry.
bool qproducer::ahead_of_its_turn(const ringout& result) {
    auto mine = std::find_if(pending.begin(), pending.end(), [&](const issued_packet& p) {
        return p.packet->get_field<uint64_t>(OUTADDR) == result.addr;
    });
    if (mine == pending.end()) return false;  // the check reports it
    const std::string stream = mine->packet->get_field<std::string>(STREAM);
    auto flow = flows.find(stream);
    if (flow == flows.end() || !flow->second || !flow->second->get_field<bool>(POSTPROCESS)) return false;
    // The search stops at this packet's own pending entry, so only packets issued before it count.
    return std::any_of(pending.begin(), mine, [&](const issued_packet& p) {
        return p.packet->get_field<std::string>(STREAM) == stream;
    });
}

void qproducer::check(const ringout& result) {
    check_result(result.addr, [&](qpacket& packet, const std::string& prefix) {
        const std::string name = packet.get_field<std::string>(NAME);
        const uint32_t X = packet.get_field<uint32_t>(STATUS);
        const uint32_t S = result.status;
        // The verdict depends on both the received status S and the expected status X.
        const qverdict::outcome status = qverdict::of_status(S, X);
        if (status != qverdict::passed) {
            // A dummy outcome is logged as a warning and adds no error.
            if (status == qverdict::dummy) {
                logger->print<qlogger::WARN>("qproducer::run() state=", state_name(),
                                             " status dummy packet=", name, " received : ", tb_hex(S, 8),
                                             " expected : ", tb_hex(X, 8));
            } else {
                ++errors;
                logger->print<qlogger::ERROR>(prefix, " status mismatch received : ", tb_hex(S, 8),
                                              " expected : ", tb_hex(X, 8));
                logger->print<qlogger::ERROR>(prefix, " status error : ", qprotocol::str_status(S));
            }
            return;
        }
        // A nonzero status that matches is logged. When both statuses are zero, nothing is printed
        // here.
        if (S != 0 || X != 0)
            logger->print<qlogger::PASS>(prefix, " status match received : ", tb_hex(S, 8),
                                         " expected : ", tb_hex(X, 8));
        // Output is compared only for statuses that qverdict says carry output. A failed compare
        // adds one error on top of the status checks.
        if (qverdict::compares_output(S) && !compare(result, packet, prefix)) ++errors;
    });
}

namespace {

// A flow of an encrypting kind whose device decrypts: its answer is the payload itself.
bool decrypts(qstream& stream) {
    // Only encrypting kinds can answer with their payload. For any other kind this returns false
    // without touching the record.
    if (!qkinds::encrypts(stream.get_field<protocol_t>(TYPE))) return false;
    std::shared_ptr<qsecass> record;
    {
        // The record is copied while its mutex is held. The key mode is then read from the copy,
        // outside the lock.
        std::lock_guard<std::mutex> hold(stream.record_mutex());
        record = qexec::copy_record(stream);
    }
    qkeyrecord* keyed = keyrecord_of(record);
    return keyed && keyed->key_mode() == RSADECRYPT;
}

}  // namespace

bool qproducer::compare(const ringout& result, qpacket& packet, const std::string& prefix) {
    const uint32_t N = result.len;
    // The length is checked before anything is read. A zero-length result that matches passes
    // without reading memory.
    if (!length_matches(prefix, N, packet.get_field<uint32_t>(OUTLEN))) return false;
    if (N == 0) return true;
    bytes_ptr R = read_result(result.addr, N);
    const bytes expected = expected_of(packet);
    qstream* flow = flow_of(packet, prefix);
    if (!flow) return false;
    qstream& stream = *flow;
    const protocol_t kind = stream.get_field<protocol_t>(TYPE);
    // A postprocess flow of a non-signing kind is decapsulated before the byte compare. A null
    // result from that step fails the packet.
    if (stream.get_field<bool>(POSTPROCESS) && !qexec::signs(kind)) {
        R = decapsulated(stream, R, prefix);
        if (!R) return false;
    } else if (stream.get_field<bool>(POSTPROCESS)) {
        std::shared_ptr<qprotocol> engine;
        // The engine is taken out of the stream and must be put back on every path: no signature,
        // exception and normal return.
        stream.get_engine(engine);
        qsignature* sig = signature_of(engine);
        if (!sig) {
            stream.set_engine(engine);
            log_no_engine(prefix, kind);
            return false;
        }
        // A signature is checked by verification alone: it passes exactly when
        // the engine then reports 0. A ciphertext is decrypted and compared.
        const bool verifies = sig->key_mode() == PKIVERIFY;
        auto D = std::make_shared<bytes>();
        try {
            if (verifies) {
                // The status is reset first, so a nonzero status left over from an earlier packet
                // cannot fail this one.
                engine->update_status(0);  // one engine checks every packet of the flow
                sig->verify(R);
            } else {
                sig->decrypt(R, D);
            }
        } catch (...) {
            stream.set_engine(engine);  // its state carries over to the flow's next packet
            throw;
        }
        stream.set_engine(engine);
        if (verifies) {
            const uint32_t V = engine->get_status();
            if (V != 0) {
                logger->print<qlogger::ERROR>(prefix, " status mismatch received : ", tb_hex(V, 8),
                                              " expected : ", tb_hex(0, 8));
                return false;
            }
            logger->print<qlogger::PASS>(prefix, " PASSED");
            return true;
        }
        // After decryption, the decrypted bytes replace the raw result for the final compare
        // against the expected payload.
        R = D;
    } else if (qexec::signs(kind) && !decrypts(stream)) {
        // Signatures and ciphertexts differ from run to run; a decryption
        // gives the payload back and is compared.
        logger->print<qlogger::PASS>(prefix, " PASSED");
        return true;
    }
    return bytes_match<qlogger::PASS>(prefix, *R, expected);
}

// ---- states ----

void qproducer::run_state() {
    while (issued < pktcnt) {
        // Flows are announced only up to the flow ring's current free count.
        setup_flows(flowring->freecnt.load());
        uint32_t I = input_room();
        // Streams in turn from the cursor; a round that takes nothing ends it.
        std::size_t idle = 0;
        while (I > 0 && issued < pktcnt && idle < packets.size()) {
            // lower_bound finds the first stream at or after the cursor and wraps to the first
            // stream. The cursor then moves to the following stream, so the streams take turns.
            auto at = packets.lower_bound(cursor);
            if (at == packets.end()) at = packets.begin();
            auto next = std::next(at);
            cursor = next == packets.end() ? packets.begin()->first : next->first;
            const uint32_t before = issued;
            if (issue_next(at->first)) --I;
            // idle counts calls that changed nothing. For example, with three streams all blocked,
            // idle reaches 3 and the round ends. A failed packet still raises issued, which resets
            // idle.
            idle = issued == before ? idle + 1 : 0;
        }
        if (I == 0)
            logger->print<qlogger::INFO>("qproducer::run() state=run ring full, waiting to issue...", pktcnt,
                                         " ", issued, " ", checked.size());
        // Results are drained every round, so held and pending can shrink while issuing is still
        // going on.
        drain();
        rest();
    }
    logger->print<qlogger::INFO>("qproducer::run() state=run --> state=process");
    // This is reached once every packet is issued, whether or not all its results have been
    // checked.
    state = 2;
}

}  // namespace InterfaceVx
}  // namespace Quorvex
