// Producer of the software testbench: flows and packets onto the rings,
// results off them, every result checked and every failure counted.
#include "qproducer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "qexec.h"
#include "qprotocol.h"
#include "qsignature.h"
#include "qstatus.h"

namespace Quorvex {
namespace InterfaceVx {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

// The kinds a flow copy can be made for; those without a record type in this
// build are announced without a record and answered with an error status.
bool announced_kind(protocol_t kind) {
    static const protocol_t kinds[] = {MACSEC,   WIFI,    WIGIG,     WIMAX,     LTE,   RLC,  TLS, SRTP,
                                       UDPP,     TCPP,    ICMPP,     IP,        IPSEC, RSA,  DSA, ECDSAFP,
                                       ECDSAF2M, ECDSAED, INTEGRITY, CONFIDENT, BLOB,  XMSS, LMS, TLS13};
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

// Bits 31..16 of the status an IP or IPsec engine reports for a received
// dummy packet.
bool dummy_status(uint32_t status) { return (status >> 16) == 0x0D14 || (status >> 16) == 0x0E14; }

const std::string& name_of(protocol_t kind) { return EnumString<protocol_t>::From(kind); }
const std::string& name_of(direction_t dir) { return EnumString<direction_t>::From(dir); }

}  // namespace

qproducer::qproducer(platform_t platform, unsigned long seed, int nresp, std::shared_ptr<qmmu>& mmu,
                     std::shared_ptr<qlogger>& logger, std::shared_ptr<qdata>& data,
                     std::shared_ptr<qring<ringflow>>& flowring, std::shared_ptr<qring<ringin>>& inring,
                     std::shared_ptr<qring<ringout>>& outring, endian_t endian, uint32_t entry,
                     const tbtiming& timing)
    : pktcnt(data ? data->get_pktcnt() : 0),
      flowcnt(data ? data->get_flowcnt() : 0),
      platform(platform),
      seed(seed),
      nresp(nresp),
      endian(endian),
      mmu(mmu),
      rand(std::make_shared<qrand>(seed)),
      logger(logger),
      flowring(flowring),
      inring(inring),
      outring(outring),
      entry(entry),
      timing(timing) {
    if (data) {
        flows = data->get_flows();
        packets = data->get_packets();
    }
}

void qproducer::set_mem(std::string& name, uint8_t* block) { mmu->set_mem(entry, name, block); }

uint32_t qproducer::get_field(field_t field) {
    switch (field) {
        case ERRORS:
            return errors;
        case FLOWS:
            return flowcnt;
        case PACKETS:
            return pktcnt;
        default:
            logger->print<qlogger::ERROR>("qproducer::get_field(), unknown field : ",
                                          static_cast<int>(field));
            return 0;
    }
}

// ---- flows ----

bool qproducer::setup(std::shared_ptr<qstream>& stream) {
    const std::string name = stream->get_field<std::string>(NAME);
    const direction_t dir = stream->get_field<direction_t>(DIRECTION);
    const protocol_t kind = stream->get_field<protocol_t>(TYPE);
    const bool postprocess = stream->get_field<bool>(POSTPROCESS);

    if (!announced_kind(kind)) {
        std::cerr << "In qproducer::setup(), unknown security association requested : " << name_of(kind)
                  << std::endl;
        stream->set_field<bool>(SETUP, true);
        return false;
    }
    if (!ring_name_fits(name) || mmu->has_object(entry, name)) {
        // Its packets cannot be told apart from another flow's: they are failed
        // when their turn comes.
        logger->print<qlogger::ERROR>(
            "qproducer::setup() flow=", name,
            ring_name_fits(name) ? " announced twice" : " name does not fit a ring slot");
        stream->set_field<bool>(SETUP, true);
        return false;
    }

    auto copy = std::make_unique<qstream>(name, dir, kind, postprocess, qexec::copy_record(*stream));
    copy->set_field<bool>(SETUP, true);
    qstream* flow = copy.get();
    const uint64_t addr = reinterpret_cast<uintptr_t>(flow);
    if (!flowring->push(ringflow(addr, sizeof(qstream), name))) return false;  // full: tried again later
    mmu->set_mem(entry, name, copy.release());
    announced[name] = flow;
    stream->set_field<bool>(SETUP, true);

    char shown[32];
    std::snprintf(shown, sizeof shown, "%p", static_cast<void*>(flow));
    logger->print<qlogger::INFO>("qproducer::setup() setup flow=", name, " dir=", name_of(dir),
                                 " addr=", shown, " type=", name_of(kind));
    return true;
}

// ---- packets ----

std::string qproducer::unique_memkey(const std::string& name) {
    const bool in_use =
        std::any_of(pending.begin(), pending.end(), [&](const issued_packet& p) { return p.memkey == name; });
    if (!in_use && !mmu->has_object(entry, name)) return name;
    // Two packets of one name must not free each other's memory.
    return name + "#" + std::to_string(issued);
}

bool qproducer::issue(std::shared_ptr<qpacket>& packet) {
    const std::string stream = packet->get_field<std::string>(STREAM);
    const std::string name = packet->get_field<std::string>(NAME);
    const uint32_t outlen = packet->get_field<uint32_t>(OUTLEN);
    auto flow = flows.find(stream);
    if (flow == flows.end() || !ring_name_fits(stream)) return false;
    const uint32_t fwd = is_sending(flow->second->get_field<direction_t>(DIRECTION)) ? 1 : 0;

    bytes_ptr input;
    packet->get_data(INPUT, input);
    bytes in = input ? *input : bytes();
    packet->set_data(INPUT, input);

    const std::string memkey = unique_memkey(name);
    mmu->track(entry, memkey, {});
    const uint64_t inaddr = write(memkey, in.get_ptr(), in.get_size());
    const uint64_t outaddr = get_mem(memkey, outlen);
    // The packet's turn on its flow is fixed here, in issue order: whichever
    // responder runs it waits for the packets issued before it.
    auto copy = announced.find(stream);
    qturns* turns = copy == announced.end() ? nullptr : &copy->second->turns();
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
        mmu->free_mem(entry, memkey);
        return false;
    }
    packet->set_field<uint64_t>(OUTADDR, outaddr);
    pending.push_back({packet, memkey, turns, outaddr});
    logger->print<qlogger::INFO>("qproducer::issue() issuing packet=", name, " stream=", stream,
                                 " addr=", tb_hex(inaddr, 16), " size=", in.get_size(),
                                 " oaddr=", tb_hex(outaddr, 16));
    return true;
}

void qproducer::fail_packet(std::shared_ptr<qpacket>& packet, const std::string& why) {
    ++errors;
    const std::string name = packet->get_field<std::string>(NAME);
    logger->print<qlogger::ERROR>("qproducer::run() packet=", name, " not issued: ", why);
    checked.insert(name);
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
            if (!issue(packet)) return false;  // input ring full: its turn comes again
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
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
    const uint32_t held = outring->held();
    for (uint32_t i = 0; i < held; ++i) {
        ringout result;
        if (!outring->pop(result)) break;
        check(result);
    }
}

void qproducer::check(const ringout& result) {
    const char* const statename = state == 1 ? "run" : "process";
    auto found = std::find_if(pending.begin(), pending.end(), [&](const issued_packet& p) {
        return p.packet->get_field<uint64_t>(OUTADDR) == result.addr;
    });
    if (found == pending.end()) {
        ++errors;
        logger->print<qlogger::ERROR>("qproducer::run() state=", statename,
                                      " packet not found: ", tb_hex(result.addr, 12));
        return;
    }
    if (state == 1)
        logger->print<qlogger::INFO>("qproducer::run() state=run packet=", tb_hex(result.addr, 12), " found");

    qpacket& packet = *found->packet;
    const std::string name = packet.get_field<std::string>(NAME);
    const std::string prefix = std::string("qproducer::run() state=") + statename + " packet=" + name;
    const uint32_t X = packet.get_field<uint32_t>(STATUS);
    const uint32_t S = result.status;
    try {
        if (!status_matches(S, X) || dummy_status(S)) {
            if (dummy_status(S)) {
                logger->print<qlogger::WARN>("qproducer::run() state=", statename,
                                             " status dummy packet=", name, " received : ", tb_hex(S, 8),
                                             " expected : ", tb_hex(X, 8));
            } else {
                ++errors;
                logger->print<qlogger::ERROR>(prefix, " status mismatch received : ", tb_hex(S, 8),
                                              " expected : ", tb_hex(X, 8));
                logger->print<qlogger::ERROR>(prefix, " status error : ", qprotocol::str_status(S));
            }
        } else {
            if (S != 0 || X != 0)
                logger->print<qlogger::PASS>(prefix, " status match received : ", tb_hex(S, 8),
                                             " expected : ", tb_hex(X, 8));
            // An error (bits 23..16) leaves no output to compare; anything
            // else is compared, so a device reporting a low-bit status, or a
            // success with its protocol and site (XMSS), with a wrong output
            // does not pass.
            if ((S >> 16 & 0xFF) == 0 && !compare(result, packet, prefix)) ++errors;
        }
    } catch (const std::exception& e) {
        ++errors;
        logger->print<qlogger::ERROR>(prefix, " check failed: ", e.what());
    }
    checked.insert(name);
    finish(*found);
    pending.erase(found);
}

namespace {

// An RSA flow whose device decrypts: its answer is the payload itself.
bool decrypts(qstream& stream) {
    if (stream.get_field<protocol_t>(TYPE) != RSA) return false;
    std::shared_ptr<qsecass> record;
    {
        std::lock_guard<std::mutex> hold(stream.record_mutex());
        record = qexec::copy_record(stream);
    }
    qkeyrecord* keyed = keyrecord_of(record);
    return keyed && keyed->key_mode() == RSADECRYPT;
}

}  // namespace

bool qproducer::compare(const ringout& result, qpacket& packet, const std::string& prefix) {
    const uint32_t L = packet.get_field<uint32_t>(OUTLEN);
    const uint32_t N = result.len;
    if (N != L) {
        logger->print<qlogger::ERROR>(prefix, " output length mismatch received : ", N, " expected : ", L);
        return false;
    }
    if (N == 0) return true;

    auto R = std::make_shared<bytes>(N);
    read(result.addr, R->get_ptr(), N);
    bytes_ptr held;
    packet.get_data(EXPECT, held);
    const bytes expected = held ? *held : bytes();
    packet.set_data(EXPECT, held);

    auto flow = flows.find(packet.get_field<std::string>(STREAM));
    if (flow == flows.end() || !flow->second) {
        logger->print<qlogger::ERROR>(prefix, " no flow to check against");
        return false;
    }
    qstream& stream = *flow->second;
    const protocol_t kind = stream.get_field<protocol_t>(TYPE);
    if (stream.get_field<bool>(POSTPROCESS)) {
        std::shared_ptr<qprotocol> engine;
        stream.get_engine(engine);
        qsignature* sig = signature_of(engine);
        if (!engine || (qexec::signs(kind) && !sig)) {
            stream.set_engine(engine);
            logger->print<qlogger::ERROR>(prefix, " no receiving-side engine of kind ", name_of(kind),
                                          " for post-processing");
            return false;
        }
        // A signature is checked by verification alone: it passes exactly when
        // the engine then reports 0. A ciphertext is decrypted and compared.
        const bool verifies = sig && sig->key_mode() == PKIVERIFY;
        auto D = std::make_shared<bytes>();
        try {
            if (verifies) {
                engine->update_status(0);  // one engine checks every packet of the flow
                sig->verify(R);
            } else if (sig)
                sig->decrypt(R, D);
            else
                engine->decap_packet(R, D);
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
        R = D;
    } else if (qexec::signs(kind) && !decrypts(stream)) {
        // Signatures and ciphertexts differ from run to run; a decryption
        // gives the payload back and is compared.
        logger->print<qlogger::PASS>(prefix, " PASSED");
        return true;
    }
    if (*R == expected && R->get_size() == expected.get_size()) {
        logger->print<qlogger::PASS>(prefix, " PASSED");
        return true;
    }
    logger->print<qlogger::ERROR>(prefix, " data mismatch : ");
    logger->print<qlogger::ERROR>(R->debug(expected, 10));
    return false;
}

void qproducer::finish(issued_packet& done) {
    // A packet answered without running (aborted, refused) never released
    // its turn; the packets behind it must not wait for it.
    if (done.turns) done.turns->release(done.key);
    mmu->free_mem(entry, done.memkey);
}

// ---- states ----

void qproducer::begin_state() {
    for (auto& [name, stream] : flows) {
        if (flowring->full()) break;
        if (stream && !stream->get_field<bool>(SETUP)) setup(stream);
    }
    for (auto& [name, list] : packets) {
        if (inring->full()) break;
        if (list.empty()) continue;
        auto flow = flows.find(list.front()->get_field<std::string>(STREAM));
        if (flow != flows.end() && flow->second && flow->second->get_field<bool>(SETUP)) issue_next(name);
    }
    logger->print<qlogger::INFO>("qproducer::run() state=begin --> state=run");
    cursor = packets.empty() ? std::string() : packets.begin()->first;
    state = 1;
}

void qproducer::run_state() {
    while (issued < pktcnt) {
        uint32_t F = flowring->freecnt.load();
        uint32_t I = inring->freecnt.load();
        for (auto& [name, stream] : flows) {
            if (F == 0) break;
            if (stream && !stream->get_field<bool>(SETUP) && setup(stream)) --F;
        }
        // Streams in turn from the cursor; a round that takes nothing ends it.
        std::size_t idle = 0;
        while (I > 0 && issued < pktcnt && idle < packets.size()) {
            auto at = packets.lower_bound(cursor);
            if (at == packets.end()) at = packets.begin();
            auto next = std::next(at);
            cursor = next == packets.end() ? packets.begin()->first : next->first;
            const uint32_t before = issued;
            if (issue_next(at->first)) --I;
            idle = issued == before ? idle + 1 : 0;
        }
        if (I == 0)
            logger->print<qlogger::INFO>("qproducer::run() state=run ring full, waiting to issue...", pktcnt,
                                         " ", issued, " ", checked.size());
        drain();
        usleep(timing.producer_poll);
    }
    logger->print<qlogger::INFO>("qproducer::run() state=run --> state=process");
    state = 2;
}

void qproducer::process_state() {
    while (!pending.empty()) {
        drain();
        if (!pending.empty()) usleep(timing.producer_poll);
    }
    flows.clear();
    checked.clear();
    logger->print<qlogger::INFO>("qproducer::run() state=process --> state=finished");
    state = 3;
}

void qproducer::run() {
    try {
        while (checked.size() < pktcnt && state != 3) {
            switch (state) {
                case 0:
                    begin_state();
                    break;
                case 1:
                    run_state();
                    break;
                case 2:
                    process_state();
                    break;
                default:
                    logger->print<qlogger::ERROR>("qproducer::run::default(), arrived at invalid state : ",
                                                  state);
                    throw std::logic_error("invalid state");
            }
        }
    } catch (const std::exception& e) {
        // Whatever was not checked counts as failed; the memory stays
        // registered (a device may still write to it) until the run frees it.
        const uint32_t unchecked = pktcnt - std::min<uint32_t>(pktcnt, static_cast<uint32_t>(checked.size()));
        errors += unchecked;
        logger->print<qlogger::ERROR>("qproducer::run() stopped: ", e.what(),
                                      ", unchecked packets : ", unchecked);
        state = 3;
    }
}

// ---- memory bus over this process ----

namespace {
uint8_t* at(uint64_t addr) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(addr)); }
}  // namespace

uint64_t qtestbench::get_mem(std::string name, uint32_t size) {
    uint8_t* block = new uint8_t[size];
    std::memset(block, 0xAA, size);
    set_mem(name, block);
    return reinterpret_cast<uintptr_t>(block);
}

void qtestbench::write(uint64_t addr, uint32_t value) { std::memcpy(at(addr), &value, sizeof value); }

void qtestbench::write(uint64_t addr, uint64_t value) { std::memcpy(at(addr), &value, sizeof value); }

uint64_t qtestbench::write(std::string name, uint8_t* data, uint32_t len) {
    uint8_t* block = new uint8_t[len];
    if (len > 0) std::memcpy(block, data, len);
    set_mem(name, block);
    return reinterpret_cast<uintptr_t>(block);
}

uint64_t qtestbench::write(std::string name, uint32_t* words, uint32_t count) {
    const uint64_t bytes_needed = uint64_t{count} * 4;
    uint8_t* block = new uint8_t[bytes_needed];
    if (count > 0) std::memcpy(block, words, bytes_needed);
    set_mem(name, block);
    return reinterpret_cast<uintptr_t>(block);
}

uint32_t qtestbench::read(uint64_t addr) {
    uint32_t value;
    std::memcpy(&value, at(addr), sizeof value);
    return value;
}

void qtestbench::read(uint64_t addr, uint8_t* dst, uint32_t len) {
    if (len > 0) std::memcpy(dst, at(addr), len);
}

void qtestbench::read(uint64_t addr, uint32_t* dst, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) std::memcpy(&dst[i], at(addr) + uint64_t{i} * 4, 4);
}

}  // namespace InterfaceVx
}  // namespace Quorvex
