// Execution unit: simulated delays, one fresh engine per packet, the flow's
// record copied, run and stored back under the flow's lock.
#include "qexec.h"

#include <crypto++/hrtimer.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

#include "qengines.h"
#include "qipsec.h"
#include "qkinds.h"
#include "qmacsec.h"
#include "qsrtpsa.h"
#include "qstatus.h"
#include "qtestcfg_values.h"
#include "qwifisa.h"
#include "qwimaxsa.h"

namespace Quorvex {
namespace InterfaceVx {

std::string tb_hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qexec::bytes_ptr;
using engine_ptr = std::shared_ptr<qprotocol>;
using rand_ptr = std::shared_ptr<qrand>;
using record_ptr = std::shared_ptr<qsecass>;

// What a received packet says of one candidate flow's record.
enum class lookup {
    other,      // not this flow: try the next one
    this_flow,  // this flow serves the packet
    none,       // stop looking: no flow serves the packet
};

// ESP: the record's SPI equals the 32-bit value behind the outer header (the
// Hop-by-Hop header of a jumbogram, and the UDP header of NAT traversal).
uint32_t read32(const bytes& packet, uint32_t i) {
    return uint32_t{packet[i]} << 24 | uint32_t{packet[i + 1]} << 16 | uint32_t{packet[i + 2]} << 8 |
           packet[i + 3];
}

lookup ipsec_match(qsecass& record, const bytes& packet) {
    auto& sa = static_cast<qipsecsa&>(record);
    uint64_t at = uint64_t{sa.get_field<uint32_t>(HDRLEN)} + (sa.get_field<bool>(NAT) ? 8 : 0);
    // An IPv6 tunnel packet longer than a payload length can say carries its
    // length in an 8-byte Hop-by-Hop header: payload length 0, next header 0.
    if (sa.get_field<iana_t>(VERSION) == IPV6 && sa.get_field<ipmode_t>(MODE) == TUNNEL &&
        packet.get_size() > 40 + 65535 && packet[4] == 0 && packet[5] == 0 && packet[6] == 0)
        at += 8;
    // The sender's extension headers stand between the outer header and ESP.
    if (sa.get_field<iana_t>(VERSION) == IPV6) at += sa.get_field<bytes>(EXTHDR).get_size();
    if (at + 4 > packet.get_size()) return lookup::other;
    return read32(packet, static_cast<uint32_t>(at)) == sa.get_field<uint32_t>(SPI) ? lookup::this_flow
                                                                                    : lookup::other;
}

// MACsec: the first flow whose destination and source addresses are the
// frame's is the only candidate; it serves the frame when the association
// number behind the VLAN tags is its own. Both tags must match the record's
// for their AN to be read (the engine itself takes a frame when either does);
// a tag that does not match reads as AN 0.
lookup macsec_match(qsecass& record, const bytes& packet) {
    auto& sa = static_cast<qmacsecsa&>(record);
    const uint32_t n = packet.get_size();
    if (n < 15) return lookup::other;
    auto address = [&](uint32_t at) {
        uint64_t v = 0;
        for (uint32_t i = 0; i < 6; ++i) v = v << 8 | packet[at + i];
        return v;
    };
    const uint64_t mask = 0xFFFFFFFFFFFFull;
    if (address(0) != (sa.get_field<uint64_t>(DESTINATION) & mask) ||
        address(6) != (sa.get_field<uint64_t>(SOURCE) & mask))
        return lookup::other;
    const uint32_t v = read32(packet, 12);
    const uint32_t w = n >= 20 ? read32(packet, 16) : 0;
    uint32_t an_at = 14;
    bool tags_ok = true;
    if (qmacsec::is_vlan_tag(v) && qmacsec::is_vlan_tag(w)) {
        an_at = 22;
        tags_ok = qmacsec::same_vlan(sa.get_field<uint32_t>(VLANTAG1), v) &&
                  qmacsec::same_vlan(sa.get_field<uint32_t>(VLANTAG2), w);
    } else if (qmacsec::is_vlan_tag(v)) {
        an_at = 18;
        tags_ok = qmacsec::same_vlan(qmacsec::first_tag(sa), v);
    }
    if (an_at >= n) return lookup::none;
    const uint8_t an = tags_ok ? packet[an_at] & 3 : 0;
    return an == (sa.get_field<uint8_t>(TCIAN) & 3) ? lookup::this_flow : lookup::none;
}

// WiFi and WiGig: the flow whose addresses 1 to 3 (bytes 4..21) and key ID are
// the frame's. The key ID octet's place follows the frame's control: after a
// 24-octet header, or 30 with Address 4, plus QoS and HT control for QoS data,
// plus HT control for a management frame with Order set. A frame too short for
// its addresses or key ID octet matches no flow.
lookup wifi_match(qsecass& record, const bytes& packet) {
    const uint32_t n = packet.get_size();
    if (n < 22) return lookup::other;
    const uint8_t b0 = packet[0], b1 = packet[1];
    uint32_t k = 27;
    if ((b0 & 0x30) == 0x10) {
        const uint32_t m = (b1 & 0xC0) == 0xC0 ? 30 : 24;
        k = (b0 & 0x31) == 0x11 ? ((b1 & 1) ? m + 9 : m + 5) : m + 3;
    } else if ((b0 & 0x30) == 0) {
        k = (b1 & 1) ? 31 : 27;
    }
    if (k >= n) return lookup::other;
    auto& sa = static_cast<qwifisa&>(record);
    auto address = [&packet](uint32_t at) {
        uint64_t v = 0;
        for (uint32_t i = 0; i < 6; ++i) v = v << 8 | packet[at + i];
        return v;
    };
    const uint64_t mask = 0xFFFFFFFFFFFFull;
    const uint8_t keyid = (packet[k] & 4) ? packet[k] & 3 : 0;
    // The key ID as the record's frames carry it: two bits, 0 without ExtIV.
    const uint8_t own = sa.get_field<bool>(EXTIV) ? sa.get_field<uint8_t>(KEYID) & 3 : 0;
    const bool same = address(4) == (sa.get_field<uint64_t>(ADDR1) & mask) &&
                      address(10) == (sa.get_field<uint64_t>(ADDR2) & mask) &&
                      address(16) == (sa.get_field<uint64_t>(ADDR3) & mask) && keyid == own;
    return same ? lookup::this_flow : lookup::other;
}

// WiMAX: the flow whose connection identifier is the PDU's (header bytes 3 and 4).
lookup wimax_match(qsecass& record, const bytes& packet) {
    if (packet.get_size() < 5) return lookup::other;
    const uint16_t cid = static_cast<uint16_t>(packet[3] << 8 | packet[4]);
    return cid == static_cast<qwimaxsa&>(record).get_field<uint16_t>(CID) ? lookup::this_flow : lookup::other;
}

// A received ESP packet that matched no flow, for a flow whose sending side
// could not have made it for its size: the sending side's size status, which
// is what the generator expects of such a packet (the flow is found by its
// name, then the size judged by the sending engine itself). 0 otherwise.
uint32_t ipsec_unsendable(rand_ptr& rand, qstream& flow, const bytes& packet) {
    std::shared_ptr<qipsecsa> sa;
    {
        std::lock_guard<std::mutex> hold(flow.record_mutex());
        flow.get_security(sa);
    }
    if (!sa) return 0;
    sa->set_field<direction_t>(DIRECTION, ENCAP);
    engine_ptr engine = qengines::make(IPSEC, rand, sa, "NORMAL");
    auto in = std::make_shared<bytes>(packet);
    auto out = std::make_shared<bytes>();
    engine->encap_packet(in, out);
    const uint32_t oversize = make_status(IPSEC, ERR_PROGRAMMING, qipsec::SITE_SIZE);
    return engine->get_status() == oversize ? oversize : 0;
}

// SRTP: the record's SSRC is the packet's, bytes 8..11.
lookup srtp_match(qsecass& record, const bytes& packet) {
    if (packet.get_size() < 12) return lookup::other;
    return read32(packet, 8) == static_cast<qsrtpsa&>(record).get_field<uint32_t>(SSRC) ? lookup::this_flow
                                                                                        : lookup::other;
}

// The kinds whose received packets find their flow by their own bytes.
struct match_row {
    protocol_t kind;
    lookup (*match)(qsecass& record, const bytes& packet);
};
const match_row matches[] = {
    {IPSEC, ipsec_match}, {MACSEC, macsec_match}, {SRTP, srtp_match},
    {WIMAX, wimax_match}, {WIFI, wifi_match},     {WIGIG, wifi_match},
};

lookup (*match_of(protocol_t kind))(qsecass&, const bytes&) {
    for (const match_row& row : matches)
        if (row.kind == kind) return row.match;
    return nullptr;
}

const qengines::row* row_of(protocol_t kind) { return qengines::serving(kind); }

// Releases a packet's turn on its flow when it goes out of scope.
class turn_release {
public:
    turn_release(qturns& turns, uint64_t key) : turns(turns), key(key) {}
    turn_release(const turn_release&) = delete;
    turn_release& operator=(const turn_release&) = delete;
    ~turn_release() { turns.release(key); }

private:
    qturns& turns;
    uint64_t key;
};

// The owner's flag of a unit that has none: never stopped.
const std::atomic<bool> always{true};

}  // namespace

qexec::qexec(unsigned long seed, std::shared_ptr<qlogger>& logger, std::string units, std::string readlatency,
             std::string computelatency, std::string writelatency, const tbtiming& timing)
    : rand(std::make_shared<qrand>(seed)),
      logger(logger),
      units(std::move(units)),
      readlatency(std::move(readlatency)),
      computelatency(std::move(computelatency)),
      writelatency(std::move(writelatency)),
      timing(timing) {
    if (this->units == "us")
        timeunit = time_unit::us;
    else if (this->units == "ms")
        timeunit = time_unit::ms;
    else if (this->units == "s")
        timeunit = time_unit::s;
    else
        timeunit = time_unit::ns;
}

record_ptr qexec::copy_record(qstream& stream) {
    const qengines::row* row = row_of(stream.get_field<protocol_t>(TYPE));
    return row ? row->from_stream(stream) : nullptr;
}

bool qexec::built(protocol_t kind) { return row_of(kind) != nullptr; }

bool qexec::has_row(protocol_t kind) { return qengines::find(kind) != nullptr; }

bool qexec::run_engine(protocol_t kind, std::shared_ptr<qrand>& rand, std::shared_ptr<qsecass>& record,
                       bytes_ptr& input, bytes_ptr& output, bool fwd, uint32_t& status) {
    return qengines::run(kind, rand, record, input, output, fwd, status);
}

bytes_ptr qexec::make_output(protocol_t kind, bool fwd, uint32_t inlen, uint32_t outlen) {
    return qengines::output_for(kind, fwd, inlen, outlen);
}

bool qexec::signs(protocol_t kind) { return qkinds::keyed(kind); }

void qexec::delay(const std::string& range, const char* text) {
    // Read as the configuration reads it (hexadecimal numbers included) and
    // drawn by the random source from the text written in decimal. A text
    // without a number fails as the random source fails on it.
    const cfgvalue::delay spec = cfgvalue::read_delay(range);
    const int32_t n =
        rand->get_int(spec.fault == cfgvalue::delay::NO_NUMBER ? range.c_str() : spec.text().c_str());
    CryptoPP::TimerBase::Unit unit = CryptoPP::TimerBase::NANOSECONDS;
    switch (timeunit) {
        case time_unit::us:
            unit = CryptoPP::TimerBase::MICROSECONDS;
            break;
        case time_unit::ms:
            unit = CryptoPP::TimerBase::MILLISECONDS;
            break;
        case time_unit::s:
            unit = CryptoPP::TimerBase::SECONDS;
            break;
        case time_unit::ns:
            break;
    }
    CryptoPP::Timer timer(unit);
    timer.StartTimer();
    while (timer.ElapsedTimeAsDouble() < static_cast<double>(n)) usleep(timing.exec_delay_poll);
    logger->print<qlogger::INFO>(text, n, units);
}

void qexec::exec(bytes_ptr& input, unsigned long long inaddr, unsigned long long outaddr, unsigned int outlen,
                 flow_map& flows, bool fwd, std::string name, const std::atomic<bool>* running) {
    // A lookup that cannot insert: a flow the responder never learnt is an
    // error of the packet, not an empty entry.
    auto found = flows.find(name);
    if (found == flows.end() || !found->second) {
        status = make_status(RINGDRIVER, ERR_NO_SA, SITE_NO_FLOW);
        this->outlen = 0;
        logger->print<qlogger::ERROR>("qexec::exec() unknown flow=", name);
        return;
    }
    qstream& flow = *found->second;
    // Whatever becomes of the packet, the flow's next packet does not wait for it.
    const turn_release release(flow.turns(), outaddr);
    const protocol_t kind = flow.get_field<protocol_t>(TYPE);
    if (!input) input = std::make_shared<bytes>();

    bytes_ptr output = make_output(kind, fwd, input->get_size(), outlen);

    logger->print<qlogger::INFO>("qexec::exec() read from memory addr=", tb_hex(inaddr, 12),
                                 " size=", input->get_size());
    // An exception fails the packet (once), never the responder's thread.
    bool failed = false;
    auto fail = [&](const std::exception& e) {
        status = make_status(kind, ERR_PROGRAMMING, SITE_EXCEPTION);
        output->clear();
        if (failed) return;
        failed = true;
        ++errors;
        logger->print<qlogger::ERROR>("qexec::exec() flow=", name, " failed: ", e.what());
    };
    try {
        delay(readlatency, "qexec::exec() read finished, time=");
        logger->print<qlogger::INFO>("qexec::exec() processing...");
        delay(computelatency, "qexec::exec() processing finished, time=");
        process(kind, input, output, flows, flow, fwd, outaddr, running ? *running : always);
    } catch (const std::exception& e) {
        fail(e);
    }

    logger->print<qlogger::INFO>("qexec::exec() writing to memory addr=", tb_hex(outaddr, 12),
                                 " size=", output->get_size());
    try {
        delay(writelatency, "qexec::exec() writing to memory finished, time=");
    } catch (const std::exception& e) {
        fail(e);
    }

    if (!output->empty()) {
        const uint32_t n = std::min<uint32_t>(output->get_size(), outlen);
        if (n > 0 && outaddr == 0) {
            status = make_status(kind, ERR_PROGRAMMING, SITE_NO_MEMORY);
            logger->print<qlogger::ERROR>("qexec::exec() flow=", name, " has no output buffer");
        } else if (n > 0) {
            std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(outaddr)), output->get_ptr(), n);
        }
    }
    this->outlen = output->get_size();
}

void qexec::process(protocol_t kind, bytes_ptr& input, bytes_ptr& output, flow_map& flows, qstream& flow,
                    bool fwd, uint64_t key, const std::atomic<bool>& running) {
    const qengines::row* row = row_of(kind);
    if (!row) {
        status = make_status(kind, ERR_PROGRAMMING, SITE_NO_ENGINE);
        output->clear();
        logger->print<qlogger::ERROR>("qexec::exec() no engine of kind ", qkinds::name(kind));
        return;
    }
    // The record carries the state of every packet issued before this one on
    // the flow (sequence numbers, identifications, windows): the packet meets
    // it only after them, whichever unit runs them.
    if (!flow.turns().wait(key, running)) {
        status = make_status(kind, ERR_PROGRAMMING, SITE_STOPPED);
        output->clear();
        logger->print<qlogger::ERROR>("qexec::exec() stopped while waiting for the turn of a packet of flow=",
                                      flow.get_field<std::string>(NAME));
        return;
    }
    const turn_release release(flow.turns(), key);

    const auto match = match_of(kind);
    if (fwd || !match) {
        std::lock_guard<std::mutex> hold(flow.record_mutex());
        record_ptr record = row->from_stream(flow);
        if (!record) {
            status = make_status(kind, ERR_NO_SA, SITE_NO_RECORD);
            output->clear();
            return;
        }
        run_engine(kind, rand, record, input, output, fwd, status);
        if (record) flow.set_security(std::move(record));
        return;
    }

    // Received packets of a lookup kind run on the first flow (in name order)
    // whose record matches them; the updated record goes back to that flow.
    for (auto& entry : flows) {
        std::shared_ptr<qstream>& candidate = entry.second;
        if (!candidate || !qkinds::same_record(candidate->get_field<protocol_t>(TYPE), kind)) continue;
        std::lock_guard<std::mutex> hold(candidate->record_mutex());
        record_ptr record = row->from_stream(*candidate);
        if (!record) continue;
        const lookup found = match(*record, *input);
        if (found == lookup::none) break;
        if (found == lookup::other) continue;
        run_engine(kind, rand, record, input, output, fwd, status);
        if (record) candidate->set_security(std::move(record));
        return;
    }
    const uint32_t oversize = kind == IPSEC ? ipsec_unsendable(rand, flow, *input) : 0;
    status = oversize != 0 ? oversize : make_status(kind, ERR_NO_SA, SITE_NO_MATCH);
    output->clear();
}

}  // namespace InterfaceVx
}  // namespace Quorvex
