// Producer of the SEC testbench: shared descriptors onto the flow ring, job
// descriptors onto the input ring, the accelerator's results off the output
// ring, every result checked and every failure counted.
#include "qsecproducer.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <limits>

#include "qexec.h"
#include "qkinds.h"
#include "qstatus.h"

namespace Quorvex {
namespace InterfaceVx {

namespace {

// Each helper returns the enum's text from EnumString by reference, for log lines and failure
// reasons.
const std::string& name_of(protocol_t kind) { return EnumString<protocol_t>::From(kind); }
const std::string& name_of(direction_t dir) { return EnumString<direction_t>::From(dir); }
const std::string& name_of(endian_t order) { return EnumString<endian_t>::From(order); }

// Gathers the constructor's endian, pointer size and scatter-gather size into the settings that
// the qsec descriptor builder is built from in the initialiser list.
PlatformVx::qsec::sgt_t settings_of(endian_t endian, uint32_t ptrsize, uint32_t sgtsize) {
    PlatformVx::qsec::sgt_t s;
    s.ptrsize = ptrsize;
    s.sgtsize = sgtsize;
    s.endian = endian;
    return s;
}

// The largest address a 4-byte pointer can hold; addresses are compared with <=, so 0xFFFFFFFF
// passes and 0x100000000 fails.
constexpr uint64_t kPointer4Limit = std::numeric_limits<uint32_t>::max();

}  // namespace

qsecproducer::qsecproducer(platform_t platform, unsigned long seed, int nresp, std::shared_ptr<qmmu>& mmu,
                           std::shared_ptr<qlogger>& logger, std::shared_ptr<qdata>& data,
                           std::shared_ptr<qring<ringflow>>& flowring, std::shared_ptr<qring<secin>>& inring,
                           std::shared_ptr<qring<secout>>& outring, endian_t endian, uint32_t ptrsize,
                           uint32_t sgtsize, uint32_t entry, const tbtiming& timing)
    : qhostbench("qsecproducer", platform, seed, nresp, mmu, logger, data, flowring, entry, timing),
      inring(inring),
      outring(outring),
      sgt(settings_of(endian, ptrsize, sgtsize)),
      sec(std::make_shared<PlatformVx::qsec>(sgt, seed)) {
    // 4-byte pointers reach only the memory below 4 GiB: every block the
    // accelerator reads or writes is placed there.
    low_memory = needs_low_memory(ptrsize);
    logger->print<qlogger::INFO>("qsecproducer::qsecproducer() endian=", name_of(endian),
                                 " ptrsize=", ptrsize, " sgtsize=", sgtsize);
}

// ---- flows ----

bool qsecproducer::setup(std::shared_ptr<qstream>& stream) {
    const protocol_t kind = stream->get_field<protocol_t>(TYPE);
    const direction_t dir = stream->get_field<direction_t>(DIRECTION);
    std::string name = stream->get_field<std::string>(NAME);
    // Setting SETUP to true while returning false marks the flow as settled, so hand_over never
    // retries it; its packets then fail at the flow-ring lookup.
    if (qkinds::sec(kind) == qkinds::sec_form::none) {
        // A kind the engines run but no accelerator descriptor describes.
        std::cerr << "In qsecproducer::setup(), kind " + name_of(kind) + " has no SEC shared descriptor : flow " +
                         name + " is not announced\n"
                  << std::flush;
        stream->set_field<bool>(SETUP, true);
        return false;
    }
    if (!ring_name_fits(name)) {
        // Its packets find no flow-ring entry and are failed.
        logger->print<qlogger::ERROR>("qsecproducer::setup() flow=", name, " name does not fit a ring slot");
        stream->set_field<bool>(SETUP, true);
        return false;
    }
    // SETUP stays false here, so a later setup_flows or hand_over call tries this flow again.
    if (flowring->full()) return false;  // tried again when there is room

    std::shared_ptr<qarray<uint8_t>> desc;
    if (!sec->get_shared(desc, kind, qexec::copy_record(*stream))) {
        // No accelerator could be told how to run it: like a flow without a
        // descriptor, it is not announced and its packets are failed.
        logger->print<qlogger::ERROR>("qsecproducer::setup() flow=", name, " type=", name_of(kind),
                                      " its shared descriptor cannot name the record's cipher or "
                                      "authentication");
        stream->set_field<bool>(SETUP, true);
        return false;
    }
    // STREAMSIZE keeps the shared descriptor's length, because every job descriptor built in
    // hand_over must repeat it.
    const uint32_t len = desc->get_size();
    stream->set_field<uint32_t>(STREAMSIZE, len);
    // The descriptor is written under the flow's name, so release(name) frees it if the ring
    // refuses the entry.
    const uint64_t shaddr = write(name, desc->get_ptr(), len);
    // On a full ring the memory is freed and SETUP stays false, so the flow is set up again later
    // with a fresh descriptor.
    if (!flowring->push(ringflow(shaddr, len, name))) {
        release(name);
        return false;
    }
    stream->set_field<bool>(SETUP, true);
    logger->print<qlogger::INFO>("qsecproducer::setup() setup flow=", name, " dir=", name_of(dir),
                                 " addr=", pointer_text(shaddr), " type=", name_of(kind));
    return true;
}

// ---- packets ----

std::string qsecproducer::hand_over(const std::shared_ptr<qpacket>& packet, bool& full) {
    // The caller can only tell a full input ring apart from a failure through this flag: both
    // cases return a reason, and a full ring returns an empty one.
    full = false;
    const std::string stream = packet->get_field<std::string>(STREAM);
    const std::string name = packet->get_field<std::string>(NAME);
    const uint32_t outlen = packet->get_field<uint32_t>(OUTLEN);
    auto flow = flows.find(stream);
    if (flow == flows.end() || !flow->second) return "no flow " + stream;
    qstream& f = *flow->second;
    // Set-up runs lazily here. A false result with SETUP still unset means the flow ring had no
    // room; a flow that setup refused has SETUP set, so it falls through to the lookup below and
    // fails there.
    if (!f.get_field<bool>(SETUP) && !setup(flow->second) && !f.get_field<bool>(SETUP))
        return "flow " + stream + " cannot be announced, the flow ring is full";
    ringflow shared;
    // The flow-ring entry is looked up by the stream's name and gives the address of the shared
    // descriptor that the job points to.
    if (!flowring->pop(stream, shared))
        return "flow " + stream + " of kind " + name_of(f.get_field<protocol_t>(TYPE)) +
               " has no shared descriptor on the flow ring";

    bytes_ptr input;
    packet->get_data(INPUT, input);
    // The input is copied into a local array and the pointer is set back on the packet; a packet
    // with no input sends zero bytes.
    bytes in = input ? *input : bytes();
    packet->set_data(INPUT, input);
    const uint32_t inlen = in.get_size();

    // Input, output and job are all placed under this one per-packet key, so a single
    // release(memkey) frees every block on any early exit.
    const std::string memkey = unique_memkey(name);
    mmu->track(entry, memkey, {});
    try {
        const uint64_t inaddr = write(memkey, in.get_ptr(), inlen);
        const uint64_t outaddr = get_mem(memkey, outlen);
        if (sgt.ptrsize == 4) {
            // With 4-byte pointers each of the three addresses must lie at or below
            // kPointer4Limit; for example, an output at 0x100000000 fails the packet.
            for (uint64_t addr : {shared.addr, inaddr, outaddr}) {
                if (addr <= kPointer4Limit) continue;
                release(memkey);
                return "address " + tb_hex(addr, 16) + " does not fit a 4-byte pointer";
            }
        }
        // A 44-byte buffer that get_desc fills with the job descriptor pointing at the shared
        // descriptor, the input and the output.
        auto job = std::make_shared<bytes>(44);
        sec->get_desc(job, shared.addr, f.get_field<uint32_t>(STREAMSIZE), inaddr, inlen, false, outaddr,
                      outlen, false);
        const uint64_t jaddr = write(memkey, job->get_ptr(), job->get_size());
        // A full input ring is not a failure: the blocks are freed and full is set, so issue
        // returns RING_FULL and the packet stays queued.
        if (!inring->push(secin(jaddr, inlen))) {
            release(memkey);
            full = true;
            return "";
        }
        packet->set_field<uint64_t>(OUTADDR, outaddr);
        // The pending record keeps the output address, which is the key that check_result later
        // uses to match the accelerator's result to this packet.
        pending.push_back({packet, memkey, nullptr, outaddr});
        logger->print<qlogger::INFO>("qsecproducer::issue() issuing packet=", name, " stream=", stream,
                                     " addr=", inaddr, " size=", inlen, " oaddr=", outaddr);
        return "";
    } catch (...) {
        release(memkey);
        throw;
    }
}

// Folds hand_over's three outcomes into issue_t: full ring, issued, or failed with the reason
// logged through fail_packet.
qsecproducer::issue_t qsecproducer::issue(const std::shared_ptr<qpacket>& packet) {
    std::string why;
    bool full = false;
    try {
        why = hand_over(packet, full);
    } catch (const std::exception& e) {
        why = e.what();
    }
    // full is tested first, because a full ring also leaves why empty.
    if (full) return RING_FULL;
    if (why.empty()) return ISSUED;
    std::shared_ptr<qpacket> failed = packet;
    fail_packet(failed, why);
    return FAILED;
}

// Both issued and failed packets leave the queue and count towards issued, so run_state's loop
// ends even when packets fail. The result is true only for a packet that actually reached the
// input ring.
bool qsecproducer::issue_next(const std::string& stream) {
    auto list = packets.find(stream);
    if (list == packets.end() || list->second.empty()) return false;
    const issue_t done = issue(list->second.front());
    if (done == RING_FULL) return false;
    list->second.pop_front();
    ++issued;
    return done == ISSUED;
}

// ---- results ----

void qsecproducer::drain() {
    drain_ring(*outring, [this](const secout& result) { check(result); });
}

void qsecproducer::check(const secout& result) {
    // check_result finds the pending packet by the result's address and hands it over, with a
    // prefix for log lines, to this comparison.
    check_result(result.addr, [&](qpacket& packet, const std::string& prefix) {
        const std::string name = packet.get_field<std::string>(NAME);
        const uint32_t X = packet.get_field<uint32_t>(STATUS);
        const uint32_t S = result.status;
        if (!status_matches(S, X)) {
            // A mismatch whose top 16 bits are dummy_status is only warned about and is not
            // counted in errors.
            if ((S >> 16) == dummy_status) {
                logger->print<qlogger::WARN>("qsecproducer::run() state=process status dummy packet=", name,
                                             " received : ", tb_hex(S, 8), " expected : ", tb_hex(X, 8));
            } else {
                ++errors;
                logger->print<qlogger::ERROR>("qsecproducer::run() state=process packet=", name,
                                              " status mismatch received : ", tb_hex(S, 8),
                                              " expected : ", tb_hex(X, 8));
            }
            return;
        }
        // A packet the accelerator rightly refused leaves no output to compare.
        if (status_error(S) != ERR_NONE) {
            logger->print<qlogger::INFO>(prefix, " PASSED");
            return;
        }
        const uint32_t N = result.len;
        // The reported length must equal the packet's OUTLEN before any bytes are compared.
        if (!length_matches(prefix, N, packet.get_field<uint32_t>(OUTLEN))) {
            ++errors;
            return;
        }
        if (N == 0) return;
        bytes_ptr R = read_result(result.addr, N);
        const bytes expected = expected_of(packet);
        qstream* flow = flow_of(packet, prefix);
        // Flows marked POSTPROCESS have their output decapsulated before it is compared with the
        // expected bytes.
        if (flow && flow->get_field<bool>(POSTPROCESS)) R = decapsulated(*flow, R, prefix);
        // A packet whose flow cannot be found, or whose decapsulation gives nothing, counts as an
        // error just like a byte mismatch.
        if (!flow || !R || !bytes_match<qlogger::INFO>(prefix, *R, expected)) ++errors;
    });
}

// ---- states ----

void qsecproducer::run_state() {
    while (issued < pktcnt) {
        // New flows are announced only up to the flow ring's free entries.
        setup_flows(flowring->freecnt.load());
        uint32_t I = input_room();
        // Every cycle starts at the first stream and drains each stream in turn.
        for (auto& [name, list] : packets) {
            // issue_next returns false in two cases: a failed packet, which shrinks the list and
            // used no room, or a full ring, which leaves the list unchanged and ends the pass.
            while (I > 0 && !list.empty()) {
                const std::size_t before = list.size();
                if (issue_next(name))
                    --I;
                else if (list.size() == before)
                    I = 0;  // the input ring is full after all
            }
            if (I == 0) break;
        }
        if (I == 0)
            logger->print<qlogger::INFO>("qsecproducer::run() state=run waiting to issue...", pktcnt, " ",
                                         checked.size());
        drain();
        rest();
    }
    logger->print<qlogger::INFO>("qsecproducer::run() state=run issuing final packet...");
    logger->print<qlogger::INFO>("qsecproducer::run() state=run --> state=process");
    state = 2;
}

}  // namespace InterfaceVx
}  // namespace Quorvex
