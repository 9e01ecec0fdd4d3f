// Packet generation: every registered stream becomes a run of packets with
// known answers, written into the generated file (mode 0) or kept in the packet
// map (mode 1); payload construction with its header wrappers; and the
// receiving-side engine left in a stream for post-processing.
//
// The order of the draws is part of the behaviour: a generator input and a seed
// always give the same packets, so nothing here may draw conditionally on
// anything but the values named in each step.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "genvec.h"
#include "genvec_lists.h"
#include "genvec_packet.h"
#include "genvec_pk.h"
#include "genvec_seams.h"
#include "genvec_shown.h"
#include "genvec_takes.h"
#include "qconfident.h"
#include "qconfidentsa.h"
#include "qengines.h"
#include "qicmp.h"
#include "qicmpsa.h"
#include "qiphdr.h"
#include "qipsa.h"
#include "qipsec.h"
#include "qipsecsa.h"
#include "qkinds.h"
#include "qlte.h"
#include "qltepdu.h"
#include "qmacsec.h"
#include "qquorvex.h"
#include "qsafefile.h"
#include "qstatus.h"
#include "qstderr.h"
#include "qtcp.h"
#include "qtcpsa.h"
#include "qtls.h"
#include "qtls13.h"
#include "qudpsa.h"
#include "qverdict.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using engine_ptr = std::shared_ptr<qprotocol>;

// Whether a sending engine refused to make a packet for a reason of its own
// set-up or of the payload: an error status. Anti-replay conditions (injected,
// or the sender's numbers running out) and the dummy packets of IP and IPsec
// are no such refusal: the packet is made.
bool sender_refused(uint32_t status) {
    switch (status_error(status)) {
        case ERR_NONE:
        case ERR_LATE:
        case ERR_REPLAY:
        case ERR_ROLLOVER:
        case ERR_ROLLUNDER:
        case ERR_DUMMY:
            return false;
        default:
            return true;
    }
}

// Whether an engine could be built on its record at all. One that could not
// (an ICMP record of a version or addresses no message has) refuses every
// packet of either direction with one status: a receiver over the same record
// answers alike, and the stream expects that answer.
bool built(const std::shared_ptr<qprotocol>& engine) {
    const auto icmp = std::dynamic_pointer_cast<qicmp>(engine);
    return !icmp || icmp->built();
}

// A status in words where no rule knows it better: the engine's own message,
// but for a programming error, whose message tells a user nothing.
std::string status_text(uint32_t status) {
    if (status_error(status) != ERR_PROGRAMMING) return str_status(status);
    char word[16];
    std::snprintf(word, sizeof word, "0x%08X", static_cast<unsigned>(status));
    return "its engine refuses the record it was given (status " + std::string(word) + ")";
}

// Whether the attributes as written (`given`: "a=1 b=2") give `name` the
// value `value` (in any case), not a list for the seed to draw from or a
// name that kept the draw.
bool gives(const std::string& given, const std::string& name, const std::string& value) {
    const std::string key = name + "=";
    size_t at = given.compare(0, key.size(), key) == 0 ? 0 : given.find(" " + key);
    if (at == std::string::npos) return false;
    at = given.find('=', at) + 1;
    return genvec_takes::upper_text(given.substr(at, given.find(' ', at) - at).c_str()) == value;
}

// The IPv4 header's limit, its version named as drawn where the seed chose it.
std::string ipv4_length(bool drawn) {
    return "the " + genvec_takes::named("IPv4", drawn) + " total length holds 65535 bytes";
}

// Why a sender refused to make a packet, in the words of the record it was
// given (`record`, null when none is at hand; `given`, the attributes as
// written): the status names a place in the engine's code. An IP header that
// cannot count its payload is the common case; `inner` is the inner IPv4
// header that an IP or IPsec tunnel wraps around the payload.
std::string refusal_reason(uint32_t status, const std::shared_ptr<qsecass>& record, const std::string& given,
                           bool inner = false) {
    const uint32_t error = status_error(status);
    if (status_protocol(status) == IP && error == ERR_PROGRAMMING && inner)
        return "the inner IPv4 header cannot count it (" + ipv4_length(false) + ")";
    if ((status_protocol(status) == IP || status_protocol(status) == IPSEC) && error == ERR_TTL_ZERO)
        return "no packet is sent with a TTL of 0 (ttl=0)";
    auto neither = [](iana_t version) {
        return "its version " + EnumString<iana_t>::From(version) + " is neither IPV4 nor IPV6";
    };
    // The version and mode as the record carries them, " (drawn)" where the seed chose them.
    auto version_drawn = [&given](iana_t version) {
        return !gives(given, "ver", EnumString<iana_t>::From(version));
    };
    if (const auto ip = std::dynamic_pointer_cast<qipsa>(record); ip && status_protocol(status) == IP) {
        const iana_t version = ip->get_field<iana_t>(VERSION);
        if (error == ERR_JUMBOGRAM)
            return "an " + genvec_takes::named("IPv6", version_drawn(version)) +
                   " payload past 65535 bytes needs a jumbogram, which " +
                   genvec_takes::named("jumbogram=false", given.find("jumbogram=") == std::string::npos) +
                   " does not make";
        if (error == ERR_PROGRAMMING && version != IPV4 && version != IPV6) return neither(version);
        if (error == ERR_PROGRAMMING && version == IPV4) return ipv4_length(version_drawn(version));
    }
    if (const auto esp = std::dynamic_pointer_cast<qipsecsa>(record);
        esp && status_protocol(status) == IPSEC) {
        const iana_t version = esp->get_field<iana_t>(VERSION);
        const std::string version_name =
            genvec_takes::named(EnumString<iana_t>::From(version), version_drawn(version));
        const bool transport = esp->get_field<ipmode_t>(MODE) == TRANSPORT;
        const std::string transport_mode =
            genvec_takes::named("transport mode", !gives(given, "mode", "TRANSPORT"));
        const std::string header = version == IPV4 ? "20" : "40";
        switch (status_site(status)) {
            case qipsec::SITE_SIZE:
                // Transport mode keeps the length fields of the packet it is handed.
                if (transport && version == IPV6)
                    return "an " + genvec_takes::named("IPv6", version_drawn(version)) +
                           " payload past 65535 bytes needs a jumbogram, which " + transport_mode +
                           " does not make: it keeps the packet's own header";
                if (version == IPV4)
                    return ipv4_length(version_drawn(version)) +
                           (transport ? ": " + transport_mode + " keeps the packet's own header" : "");
                break;
            case qipsec::SITE_HDRLEN:
                return "an " + version_name + " header has " + header +
                       " bytes, not hdrlen=" + std::to_string(esp->get_field<uint32_t>(HDRLEN));
            case qipsec::SITE_VERSION:
            case qipsec::SITE_TRANSPORT_NH:
                return neither(version);
            case qipsec::SITE_ADDRESS:
                return "a tunnel's " + version_name + " addresses have " + (version == IPV4 ? "4" : "16") +
                       " bytes";
            default:
                break;
        }
    }
    return status_text(status);
}

// The line that refuses a receiving stream whose sender cannot make its
// packets (a sending one: where no status of its engine can say so), with
// why in the words of its record.
std::string unsendable(protocol_t kind, const std::string& given, uint32_t payload,
                       const std::string& datalen, const std::string& reason, bool receiving = true) {
    return "for " + EnumString<protocol_t>::From(kind) + (receiving ? " a receiving" : " a sending") +
           " stream is refused: its sender cannot make a packet" +
           (given.empty() ? std::string() : " with " + given) + " and a payload of " +
           std::to_string(payload) + " bytes (datalen=" + datalen + "): " + reason;
}

// The receiver the testbench runs a receiving stream's packets through, as a
// responder builds it: for each packet a fresh engine from the factory on a
// copy of the flow's record, no injected conditions, the updated record
// carried to the next packet. It draws from a source of its own, so that the
// generator's draws, and the file, stay as they are.
class receiver_check {
public:
    // The check leaves no trace: its record keeps no log of its own (no IPsec
    // audit), and what its engines print is not printed.
    receiver_check(protocol_t kind, const std::shared_ptr<qsecass>& record)
        : kind(kind),
          row(qengines::find(kind)),
          record(row ? row->copy(record) : nullptr),
          rand(std::make_shared<qrand>()) {
        if (this->record) qengines::without_logs(*this->record);
    }

    // The testbench's verdict on the receiver's answer to one packet; its
    // status and output length in `status` and `outlen`.
    qverdict::outcome answer(const bytes& input, uint32_t expected_status, const bytes& expected,
                             uint32_t& status, uint32_t& outlen) {
        qstderr::muted quiet;
        auto in = std::make_shared<bytes>(input);
        genvec_seams::receiver_input(*in);
        auto out = qengines::output_for(kind, false, in->get_size(), 0);
        std::shared_ptr<qsecass> copy = row ? row->copy(record) : nullptr;
        status = 0;
        try {
            if (!qengines::run(kind, rand, copy, in, out, false, status)) return qverdict::passed;
        } catch (const std::exception&) {
            // A responder answers an engine that throws with this status.
            status = make_status(kind, ERR_PROGRAMMING, qengines::site_thrown);
            out->clear();
        }
        if (copy) record = copy;
        outlen = out->get_size();
        return qverdict::of_answer(status, *out, expected_status, expected.get_size(), expected);
    }

private:
    protocol_t kind;
    const qengines::row* row;
    std::shared_ptr<qsecass> record;
    std::shared_ptr<qrand> rand;
};

// The line that refuses a receiving stream whose receiver does not answer
// one of its packets as the stream expects.
std::string untakeable(protocol_t kind, const std::string& given, uint32_t packet, uint32_t count,
                       uint32_t payload, const std::string& datalen, qverdict::outcome outcome,
                       uint32_t status, uint32_t expected_status, uint32_t outlen, uint32_t expected_len) {
    auto shown = [](uint32_t s) { return s == 0 ? std::string("status 0") : status_text(s); };
    std::string answer;
    if (outcome == qverdict::status_differs)
        answer = shown(status) + ", where the stream expects " + shown(expected_status);
    else if (outcome == qverdict::length_differs)
        answer = std::to_string(outlen) + " bytes, where the stream expects " + std::to_string(expected_len);
    else
        answer = "other bytes than the stream expects";
    return "for " + EnumString<protocol_t>::From(kind) +
           " a receiving stream is refused: its receiver does not take its packets" +
           (given.empty() ? std::string() : " with " + given) + ": packet " + std::to_string(packet + 1) +
           " of " + std::to_string(count) + ", with a payload of " + std::to_string(payload) +
           " bytes (datalen=" + datalen + "), is answered with " + answer;
}

const char kNoNextHeaderText[] = "No next header: fixed plain-text payload for test vectors";

// Kinds whose post-processed streams expect the payload back rather than the
// protected packet. An RSA encryption is checked by decrypting it, so its
// file carries the payload as well, not a ciphertext no device reproduces.
bool expects_payload(protocol_t kind, bool postprocess, keymode_t keymode) {
    return postprocess && (qkinds::payload_back(kind) || (qkinds::encrypts(kind) && keymode == RSAENCRYPT));
}

bytes_ptr new_bytes() { return std::make_shared<bytes>(); }

// What header wrapping could not do: the status of the wrapper that refused
// and the byte count it was handed; status 0 when every header was wrapped.
struct wrap_refusal {
    uint32_t status = 0;
    uint32_t length = 0;
};

// Wrap step: the wrapper protects `in`; its packet becomes the new `in`, and
// the next engine writes into a fresh array as long as the payload was, filled
// with 0xAA.
// A wrapper refuses by its status (an inner IPv4 header whose total length
// cannot count the payload), whatever it leaves in `out`: that may be the
// filler of the step before. `in` then stays the payload as far as it was
// wrapped, and every later step is left out, its draws kept.
// `skip` leading bytes of the wrapper's packet are not carried.
void wrap(const engine_ptr& wrapper, bytes_ptr& in, bytes_ptr& out, wrap_refusal& refused, uint32_t skip = 0) {
    if (refused.status) return;
    const uint32_t n = in->get_size();
    wrapper->encap_packet(in, out);
    const uint32_t status = wrapper->get_status();
    if (sender_refused(status)) {
        refused = {status, n};
        return;
    }
    out->split(skip);
    in = out;
    out = std::make_shared<bytes>(n);
    for (uint32_t i = 0; i < n; ++i) (*out)[i] = 0xAA;
}

void wrap_udp(qrand& r, uint32_t mtu, bytes_ptr& in, bytes_ptr& out, wrap_refusal& refused) {
    const uint16_t d1 = r.get_u16(), d2 = r.get_u16();
    auto sa = std::make_shared<qudpsa>(ENCAP, d2, d1, mtu);
    wrap(qquorvex::get_udp(sa), in, out, refused);
}

void wrap_tcp(qrand& r, bytes_ptr& in, bytes_ptr& out, wrap_refusal& refused) {
    const uint32_t d1 = r.get_u32(), d2 = r.get_u32();
    const uint16_t d3 = r.get_u16(), d4 = r.get_u16();
    const uint32_t d5 = r.get_u32();
    qtcpsa::params p;
    p.direction = ENCAP;
    p.mtu = d5;
    p.source = d4;
    p.destination = d3;
    p.seqnum = d2;
    p.acknum = d1;
    p.doffset = 0;
    p.flags = 0;
    p.window = 1500;
    p.urgpointer = 0;
    p.timeout = 0xFFFFFFFF;
    auto sa = std::make_shared<qtcpsa>(std::move(p));
    wrap(qquorvex::get_tcp(qtcp::ESTABLISHED, sa), in, out, refused);
}

// An ICMP message as it follows protocol or next header 1: type, code, the
// checksum over the message, then the payload. The ICMP engine's IPv4 packet
// without its IP header is that message.
void wrap_icmp_message(icmpmsg_t message, icmpcode_t code, bytes_ptr& in, bytes_ptr& out,
                       wrap_refusal& refused) {
    qicmpsa::params p;
    p.direction = ENCAP;
    p.version = ICMP;
    p.message = message;
    p.code = code;
    auto sa = std::make_shared<qicmpsa>(std::move(p));
    wrap(qquorvex::get_icmp(sa), in, out, refused, iphdr::ipv4_header);
}

// The item at the position `name` has in the colon list `from`, taken from the
// colon list `to` (the ICMPv6 lists are the shorter ones).
std::string same_position(const char* from, const char* to, const std::string& name) {
    const std::vector<std::string> names = qrand::tokenizer(from, ":"), others = qrand::tokenizer(to, ":");
    size_t at = 0;
    while (at < names.size() && names[at] != name) ++at;
    return others.at(at);
}

// The draws of a whole ICMP or ICMPv6 packet are kept so that the draws after
// them stay; only the message is carried, an ICMPv6 pick naming the ICMP
// message and code at the same positions of the ICMP lists.
void wrap_icmp(qrand& r, bytes_ptr& in, bytes_ptr& out, wrap_refusal& refused) {
    iana_t version = ICMP;
    EnumString<iana_t>::To(version, r.getstr("ICMP:ICMPV6"));
    const bool v6 = version == ICMPV6;
    std::string message_name = r.getstr(genvec_lists::icmp_messages(v6));
    std::string code_name = r.getstr(genvec_lists::icmp_codes(v6));
    if (v6) {
        message_name = same_position(genvec_lists::icmp_messages(true), genvec_lists::icmp_messages(false),
                                     message_name);
        code_name = same_position(genvec_lists::icmp_codes(true), genvec_lists::icmp_codes(false), code_name);
    }
    const uint32_t len = v6 ? 16 : 4;
    r.getbyte(len);  // addresses
    r.getbyte(len);
    r.get_u32();  // label, id and traffic class
    r.get_u16();
    r.get_u8();
    icmpmsg_t message{};
    icmpcode_t code{};
    EnumString<icmpmsg_t>::To(message, message_name);
    EnumString<icmpcode_t>::To(code, code_name);
    wrap_icmp_message(message, code, in, out, refused);
}

void wrap_inner_ip(qrand& r, iana_t version, iana_t nh, bytes_ptr& in, bytes_ptr& out,
                   wrap_refusal& refused) {
    const uint32_t d1 = r.get_u32();
    const uint16_t d2 = r.get_u16();
    const uint8_t d3 = r.get_u8(), d4 = r.get_u8();
    const uint32_t len = version == IPV4 ? 4 : 16;
    bytes a1 = r.getbyte(len);
    bytes a2 = r.getbyte(len);
    qipsa::params p;
    p.direction = ENCAP;
    p.version = version;
    p.nh = nh;
    p.source = a2;
    p.destination = a1;
    p.exthdr = bytes();
    p.dsecn = d4;
    p.ttlhop = 255;
    p.flags = d3;
    p.fragoffset = 0;
    p.id = d2;
    p.label = d1;
    p.nodejumbo = true;
    p.mtu = 1500;
    auto sa = std::make_shared<qipsa>(std::move(p));
    wrap(qquorvex::get_ip(sa), in, out, refused);
}

bytes_ptr no_next_header_text() { return std::make_shared<bytes>(std::string(kNoNextHeaderText), BIG, true); }

// Header wrapping of IP and IPsec payloads by the engine's next header.
wrap_refusal wrap_headers(qrand& r, uint8_t nh, bytes_ptr& in, bytes_ptr& out) {
    wrap_refusal refused;
    switch (nh) {
        case UDP:
            wrap_udp(r, in->get_size(), in, out, refused);
            return refused;
        case TCP:
            wrap_tcp(r, in, out, refused);
            return refused;
        case ICMP:
            wrap_icmp(r, in, out, refused);
            return refused;
        case IPV6_NONXT:
            in = no_next_header_text();
            return refused;
        case IPV4:
        case IPV6:
            break;
        default:
            return refused;
    }
    // Tunnel: an inner protocol that needs no header chain of its own.
    const std::string spec = genvec_lists::next_header_positions();
    iana_t inner;
    do inner = EnumString<iana_t>::GetIdx(r.get_int(spec.c_str()));
    while (inner == HOPOPT || inner == IPV4 || inner == IPV6 || inner == IPV6_ROUTE || inner == IPV6_FRAG ||
           inner == ESP || inner == AH || inner == IPV6_OPTS);
    if (inner == UDP)
        wrap_udp(r, 1500, in, out, refused);
    else if (inner == TCP)
        wrap_tcp(r, in, out, refused);
    else if (inner == IPV6_NONXT)
        in = no_next_header_text();
    else if (inner == ICMP)  // an echo request, drawing nothing
        wrap_icmp_message(ECHORQST, ECHORPLY, in, out, refused);
    // The next header names the inner header's version.
    wrap_inner_ip(r, nh == IPV4 ? IPV4 : IPV6, inner, in, out, refused);
    return refused;
}

// The confidentiality record inside the engine, looked at without keeping it.
void confident_lengths(const engine_ptr& engine, uint32_t& aadlen, uint32_t& blocksize) {
    auto confident = std::dynamic_pointer_cast<qconfident>(engine);
    if (!confident) throw std::runtime_error("a CONFIDENT stream without its engine");
    std::shared_ptr<qconfidentsa> record;
    confident->get_security(record);
    if (!record) throw std::runtime_error("a CONFIDENT engine without its record");
    aadlen = record->get_field<uint32_t>(AADLEN);
    blocksize = record->get_field<uint32_t>(BLOCKSIZE);
    confident->get_security(record);
}

// An LTE or RLC control PDU of a type that carries no data.
bool control_without_data(qprotocol& engine) {
    if (static_cast<uint8_t>(engine.get_field(DATACTRL)) != 0) return false;
    const uint8_t type = static_cast<uint8_t>(engine.get_field(PDUTYPE));
    return type == 0 || type == 2;
}

// The bytes an RLC receiver hands back behind each SDU: without ciphering a
// data PDU is not cut to its length indicator, so the SUFI that follows the
// SDU comes back with it. Empty for every other bearer.
bytes returned_behind_sdu(const engine_ptr& engine) {
    auto lte = std::dynamic_pointer_cast<qlte>(engine);
    if (!lte) return bytes();
    std::shared_ptr<qltesa> record;
    lte->get_security(record);
    bytes trailer;
    if (record && record->get_field<cipher_t>(CIPHER) == NULL_CIPHER && lte_pdu::carries_sufi(*record))
        trailer = record->get_field<bytes>(SUFI);
    lte->get_security(record);
    return trailer;
}

// A stream's payload file. The generator reads it, once: each packet's payload
// becomes the next bytes of the file, as many as were drawn (fewer at its end),
// before any header is wrapped around it, and the stream's engine, built
// without a file as the testbench builds it, protects exactly those bytes. A
// file that is refused, cannot be read or has ended fails the stream: no packet
// silently carries drawn bytes instead.
class payload_source {
public:
    explicit payload_source(const std::string& file) : name(file) {
        if (name.empty()) return;
        std::string why;
        fd = safefile::open_read(name, why);
        if (fd < 0) throw std::runtime_error("the payload file \"" + name + "\" is refused : " + why);
    }
    ~payload_source() {
        if (fd >= 0) close(fd);
    }
    payload_source(const payload_source&) = delete;
    payload_source& operator=(const payload_source&) = delete;

    void take(bytes_ptr& in) {
        if (fd < 0 || in->empty()) return;
        bytes next(in->get_size());
        uint32_t got = 0;
        if (!safefile::read_full(fd, next.get_ptr(), next.get_size(), got))
            throw std::runtime_error("the payload file \"" + name + "\" cannot be read");
        if (got == 0) throw std::runtime_error("the payload file \"" + name + "\" has ended");
        next.resize(got);
        in = std::make_shared<bytes>(std::move(next));
    }

private:
    std::string name;
    int fd = -1;
};

// Base payload of one packet: empty for control PDUs that carry no data, an
// AAD in front of a block-rounded body for confidentiality, random bytes of
// the drawn length otherwise (replaced by the payload file's bytes when the
// stream has one); IP and IPsec payloads are then wrapped, with what the
// wrapping refused.
wrap_refusal make_payload(qrand& r, const std::string& datalen, protocol_t kind, const engine_ptr& engine,
                          payload_source& file, bytes_ptr& in, bytes_ptr& out, uint32_t& aadlen) {
    aadlen = 0;
    // A length beyond what one draw makes is the stream's datalen, which the refusal names.
    auto named = [&datalen](const std::out_of_range& e) {
        return std::out_of_range("the attribute datalen=" + datalen + " draws a payload beyond one draw (" +
                                 e.what() + ")");
    };
    if ((kind == LTE || kind == RLC) && control_without_data(*engine)) {
        in = new_bytes();
    } else if (kind == CONFIDENT) {
        uint32_t blocksize = 0;
        confident_lengths(engine, aadlen, blocksize);
        try {
            in = genvec_packet::confident_payload(r, datalen, aadlen, blocksize);
        } catch (const std::out_of_range& e) {
            throw named(e);
        }
    } else {
        try {
            in = std::make_shared<bytes>(r.getbyte(datalen.c_str(), 0));
        } catch (const std::out_of_range& e) {
            throw named(e);
        }
        // A TLS 1.3 record in clear takes its length field from its payload:
        // a drawn one gets the true length there (a payload file's bytes replace it).
        if (kind == TLS13) qtls13::lead_with_length(static_cast<tlstype_t>(engine->get_field(TYPE)), *in);
        file.take(in);
    }
    out = new_bytes();
    if (kind != IP && kind != IPSEC) return {};
    return wrap_headers(r, static_cast<uint8_t>(engine->get_field(NH)), in, out);
}

// A payload whose header wrapping was refused is no packet of its stream. The
// stream's engine, handed the payload as far as it was wrapped, refuses it as
// well where its own header cannot count it (an IPv4 tunnel): that is the
// packet's status, as for any payload too long for the engine. Where the
// engine would take it, no status is right: the stream is refused, naming the
// inner header's refusal and the length it was handed.
void check_wrapped(const wrap_refusal& refused, uint32_t status, protocol_t kind, bool receiving,
                   const std::string& given, const std::string& datalen) {
    if (!refused.status || sender_refused(status)) return;
    throw std::runtime_error(unsendable(kind, given, refused.length, datalen,
                                        refusal_reason(refused.status, nullptr, given, true), receiving));
}

// Elements of the generated file, counted so that a failure can close every
// element still open and leave a well-formed file.
class file_writer {
public:
    explicit file_writer(Quorvex::XMLPrinter& printer) : p(printer) {}

    void open(const char* name) {
        p.OpenElement(name, false);
        ++depth;
    }
    void close() {
        p.CloseElement(false);
        --depth;
    }
    void close_all() { close_to(0); }
    void close_to(int level) {
        while (depth > level) close();
    }

    // Behind the streams of a generation that failed (errcode not 0), inside
    // the root: a second `general` that records the failure. The file lacks
    // streams or packets, so its reader refuses it rather than replay the rest
    // as a success.
    void failure(uint32_t errcode) {
        if (errcode == 0 || depth < 1) return;
        close_to(1);
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(errcode));
        open("general");
        attribute("failed", std::string(code));
        close();
    }
    void attribute(const char* name, const std::string& value) { p.PushAttribute(name, value.c_str()); }
    void attribute(const char* name, uint32_t value) { p.PushAttribute(name, value); }

    // input, output and expect of one packet; names: input, output, expect.
    void packet(const std::string& stream, const std::string& previous, const std::string (&names)[3],
                const bytes& input, uint32_t outlen, const bytes& expected, uint32_t status) {
        open("input");
        attribute("name", names[0]);
        attribute("stream", stream);
        attribute("prev", previous);
        attribute("write", names[1]);
        data(input);
        close();
        open("output");
        attribute("name", names[1]);
        attribute("stream", stream);
        attribute("len", outlen);
        close();
        open("expect");
        attribute("name", names[2]);
        attribute("stream", stream);
        attribute("read", names[1]);
        attribute("status", status);
        data(expected);
        close();
    }

private:
    void data(const bytes& array) {
        open("data");
        attribute("width", "1");
        attribute("len", array.get_size());
        if (!array.empty()) p.PushText(array);
        close();
    }

    Quorvex::XMLPrinter& p;
    int depth = 0;
};

// A byte count for a message, in MiB rounded up.
std::string mib(uint64_t bytes) { return std::to_string((bytes >> 20) + ((bytes & 0xFFFFF) != 0)) + " MiB"; }

}  // namespace

__attribute__((weak)) void genvec_seams::receiver_input(qarray<uint8_t>&) {}

genvec::memory_error::memory_error(const std::string& what) : std::runtime_error(what) {}

void genvec::hold(uint64_t bytes, const std::string& what) {
    if (memory_limit != 0 && (bytes > memory_limit || held_bytes > memory_limit - bytes))
        throw memory_error(what + " need at least " + mib(held_bytes + bytes) + " of memory, more than the " +
                           mib(memory_limit) + " left to the run");
    held_bytes += bytes;
}

void genvec::refuse_unsendable(const frame& f,
                               const std::function<std::shared_ptr<qprotocol>()>& make_engine) {
    // The scratch engine draws from a source of its own, put in the
    // generator's place while it is made and run.
    struct own_source {
        std::shared_ptr<qrand>& slot;
        std::shared_ptr<qrand> kept;
        explicit own_source(std::shared_ptr<qrand>& r) : slot(r), kept(std::make_shared<qrand>()) {
            slot.swap(kept);
        }
        ~own_source() { slot.swap(kept); }
        own_source(const own_source&) = delete;
        own_source& operator=(const own_source&) = delete;
    } scratch(rand);
    const engine_ptr engine = make_engine();
    payload_source none("");
    bytes_ptr in, out;
    uint32_t aadlen = 0;
    const wrap_refusal refused = make_payload(*rand, datalen, f.kind, engine, none, in, out, aadlen);
    engine->encap_packet(in, out);
    const uint32_t status = engine->get_status();
    check_wrapped(refused, status, f.kind, true, given_attributes(f.security), datalen);
    if (!sender_refused(status) || !built(engine)) return;
    // The scratch engine's record, which it hands over.
    const qengines::row* row = qengines::find(f.kind);
    throw std::runtime_error(unsendable(
        f.kind, given_attributes(f.security), in->get_size(), datalen,
        refusal_reason(status, row ? row->take_back(*engine) : nullptr, given_attributes(f.security))));
}

void genvec::gen() {
    if (mode == 2) return;
    // A generated file that cannot be written is a failure, not an empty success.
    if (mode == 0 && !is_open()) {
        std::cerr << "In genvec::gen(), output file not open, no packets generated" << std::endl;
        errcode = ERR_GEN;
        return;
    }

    file_writer file(*this);
    try {
        if (mode == 0) {
            file.open("quorvex");
            file.attribute("ver", "5.2.2");
            file.attribute("format", "quorx");
            file.attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
            file.attribute("xsi:noNamespaceSchemaLocation", "../schema/quorvex.xsd");
            file.open("general");
            PushAttribute("seed", seed);
            file.attribute("endian", "BIG");
            static const char* const colour_names[6] = {"debugclr", "infoclr",  "warnclr",
                                                        "errclr",   "fatalclr", "passclr"};
            for (int i = 0; i < 6; ++i)
                file.attribute(colour_names[i], InterfaceVx::qlogger::toStr(colors[i]));
            if (ptrsize != 0) {
                file.attribute("ptrsize", ptrsize);
                file.attribute("sgtsize", sgtsize);
            }
            file.close();
        }

        for (auto& entry : flows) {
            const std::string& key = entry.first;
            std::shared_ptr<qstream>& stream = entry.second;
            engine_ptr engine;
            stream->get_engine(engine);
            const protocol_t kind = stream->get_field<protocol_t>(TYPE);
            const direction_t dir = stream->get_field<direction_t>(DIRECTION);
            const bool postprocess = stream->get_field<bool>(POSTPROCESS);
            const std::string name = stream->get_field<std::string>(NAME);
            if (!engine) throw std::runtime_error("stream " + key + " has no engine");
            // Public-key and hash-based kinds: their packets are key pairs,
            // signatures or RSA encryptions, by the key mode of the stream's
            // record (not of the engine's copy); their record writes itself.
            const bool keyed = is_keyed(kind);
            const genvec_pk::record_ptr keyed_record =
                keyed ? genvec_pk::stream_record(kind, *stream) : nullptr;
            const keymode_t keymode = keyed ? genvec_pk::mode_of(keyed_record) : GENKEYPAIR;
            qsignature* signer = keyed ? signature_of(engine) : nullptr;
            if (keyed && !signer) throw std::runtime_error("stream " + key + " has no signature engine");

            if (mode == 0) {
                file.open("stream");
                file.attribute("name", key);
                file.open("protocol");
                file.attribute("prot", EnumString<protocol_t>::From(kind));
                file.attribute("dir", EnumString<direction_t>::From(dir));
                if (qkinds::writes_file(kind)) file.attribute("file", "");
                if (keyed)
                    keyed_record->to_xml(*this, dir);
                else
                    engine->to_xml(*this, dir);
                file.close();
            }

            // The ranges the stream was registered with, not those of the last `stream` element.
            const auto own = ranges.find(key);
            const stream_ranges range = own != ranges.end() ? own->second : stream_ranges{packets, datalen};
            const uint32_t count = rand->get_uint(range.packets.c_str());
            // Checked before anything is made: a count far beyond the memory
            // is refused at once, not after the memory is gone.
            const bool kept = mode == 1;
            if (kept)
                hold(
                    uint64_t{count} * packet_overhead,
                    "the packets made so far and the " + std::to_string(count) + " packets of stream " + key);
            payload_source payload(range.file);
            std::string previous = "begin";
            std::list<std::shared_ptr<qpacket>> list;
            const bool sending = genvec_packet::sending(kind, dir);
            const bool payload_back = expects_payload(kind, postprocess, keymode);
            // A receiving stream expects what the receiver returns.
            const bytes trailer = kind == RLC && !sending ? returned_behind_sdu(engine) : bytes();
            const auto macsec =
                kind == MACSEC && !sending ? std::dynamic_pointer_cast<qmacsec>(engine) : nullptr;
            const bool frame_back = macsec && macsec->frames_returned_whole();
            // The testbench's receiver must answer each packet of a stream it
            // runs on the receiving side as the stream expects. Not for the
            // public-key and hash-based kinds: they register apart, by key
            // mode, and a receiving stream of theirs (PKIVERIFY, RSADECRYPT)
            // is answered by verifying or decrypting what the same engine on
            // the same key pair has just signed or encrypted: a check would
            // repeat that operation (seconds a packet for large RSA keys and
            // hash-based trees) and tell nothing the signing did not.
            std::unique_ptr<receiver_check> receiver;
            if (!is_sending(dir) && !keyed && !payload_back && range.receiver)
                receiver = std::make_unique<receiver_check>(kind, range.receiver);
            const std::string stream_given =
                range.given.empty() ? "stream " + name : range.given + " in stream " + name;

            // Each packet is written once the next one is made, so that the
            // last one written carries the "__last" names even when a stream
            // ends early.
            std::function<void(bool last)> held;
            uint32_t made = 0;
            for (uint32_t i = 0; i < count; ++i) {
                bytes_ptr in, out;
                uint32_t aadlen = 0;
                const wrap_refusal refused =
                    make_payload(*rand, range.datalen, kind, engine, payload, in, out, aadlen);
                std::string names[3] = {rand->getname(11), rand->getname(11), rand->getname(11)};
                if (keyed)
                    genvec_pk::operate(*signer, keymode, in, out);
                else
                    engine->encap_packet(in, out);
                const uint32_t status =
                    keyed ? genvec_pk::expected_status(keymode, engine->get_status()) : engine->get_status();
                check_wrapped(refused, status, kind, !sending, stream_given, range.datalen);
                if (!sending && !keyed && qengines::sender_ran_out(kind, status)) {
                    // Nothing a receiver could be handed: the receiving stream
                    // ends with the last PDU sent.
                    std::cerr << "In genvec::gen(), stream " + name +
                                     ": its sender ran out of sequence numbers "
                                     "after " +
                                     std::to_string(i) + " of " + std::to_string(count) +
                                     " packets; the receiving stream ends there\n";
                    break;
                }
                if (!sending && !keyed && sender_refused(status) && built(engine))
                    throw std::runtime_error(unsendable(kind, stream_given, in->get_size(), range.datalen,
                                                        refusal_reason(status, range.receiver, range.given)));
                // A TLS receiver hands back what the record carried: of a
                // record sent in clear, only its body of a byte or two.
                if ((kind == TLS || kind == TLS13) && (!sending || payload_back)) {
                    const auto type = static_cast<tlstype_t>(engine->get_field(TYPE));
                    *in =
                        kind == TLS ? qtls::returned_payload(type, *in) : qtls13::returned_payload(type, *in);
                }
                genvec_packet::fix_up(kind, dir, aadlen, *in, *out);
                if (!trailer.empty()) in->append(trailer);
                if (frame_back) in = std::make_shared<bytes>(*out);
                if (receiver) {
                    const bytes& input = sending ? *in : *out;
                    const bytes& expected = sending ? *out : *in;
                    uint32_t answered = 0, outlen = 0;
                    const qverdict::outcome o = receiver->answer(input, status, expected, answered, outlen);
                    if (qverdict::fails(o))
                        throw std::runtime_error(untakeable(kind, stream_given, i, count, in->get_size(),
                                                            range.datalen, o, answered, status, outlen,
                                                            expected.get_size()));
                }

                if (held) held(false);
                held = [&, names, previous, in, out, status](bool last) mutable {
                    if (last)
                        for (std::string& n : names) n += "__last";
                    bytes_ptr& input = sending ? in : out;
                    bytes_ptr& expected = sending ? out : in;
                    if (mode == 0) {
                        file.packet(name, previous, names, *input, expected->get_size(),
                                    payload_back ? *in : *expected, status);
                        return;
                    }
                    bytes_ptr x = payload_back ? in : input;
                    bytes_ptr y = payload_back ? std::make_shared<bytes>(*in) : expected;
                    uint32_t outlen = payload_back ? out->get_size() : expected->get_size();
                    if (keyed) genvec_pk::packet_arrays(kind, keymode, in, out, x, y, outlen);
                    const uint64_t bytes_held = uint64_t{x ? x->get_size() : 0} + (y ? y->get_size() : 0);
                    list.push_back(std::make_shared<qpacket>(name, names[0], previous, x, y, outlen, status));
                    hold(bytes_held, "the packets of stream " + key);
                };
                previous = names[0];
                ++made;
            }
            if (held) held(true);
            // A stream that ended early made fewer packets than it counted.
            if (kept) held_bytes -= uint64_t{count - made} * packet_overhead;
            totpkts += made;
            if (mode == 1 && made > 0) pktmap[key] = list;

            if (mode == 1) {
                postprocess_stream(stream, kind, postprocess);
            } else {
                stream->clean();
                file.close();
            }
        }
        if (mode == 0) {
            file.failure(errcode);
            file.close();
        }
    } catch (const memory_error&) {
        throw;  // the run cannot be held: the caller reports it and stops
    } catch (const std::exception& e) {
        std::cerr << "In genvec::engine, " << e.what() << std::endl;
        errcode = ERR_GEN;
        file.failure(errcode);
        file.close_all();
    }

    if (mode == 0 && !close()) {
        std::cerr << "In genvec::gen(), the generated file was not written completely" << std::endl;
        errcode = ERR_GEN;
    }
}

void genvec::postprocess_stream(std::shared_ptr<qstream>& stream, protocol_t kind, bool postprocess) {
    if (postprocess && is_keyed(kind)) {
        postprocess_pk(stream, kind);
        return;
    }
    const qengines::row* row = qengines::find(kind);
    if (!postprocess || !qkinds::payload_back(kind) || !row) {
        stream->clean();
        return;
    }
    // The stream's record is its state before the packets, which ran on the
    // engine's own copy.
    qengines::record_ptr record = row->from_stream(*stream);
    if (!record) throw std::runtime_error("a stream of " + qkinds::name(kind) + " without its record");
    row->set_receiving(*record, qkinds::windowed(kind));
    stream->set_engine(row->make(rand, record, "NORMAL"));
}

}  // namespace Quorvex
