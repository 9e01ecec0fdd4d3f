// The receiving-side checks every engine's fuzz target makes.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "qprotocol.h"
#include "qrand.h"
#include "qvfuzz.h"

namespace qvfuzz {

// Decapsulates the bytes into a fresh output and checks what every engine
// promises: the caller's input is only read, a malformed packet (error 33) or
// one whose checksum fails (error 13) gives nothing, and the status names the
// engine's protocol. Returns the output; *status gets the status word. ESP
// hands on an inner packet whose transport checksum fails with the status
// (checksum_empties false).
inline Quorvex::qarray<uint8_t> decap_checked(Quorvex::qprotocol& engine, Quorvex::protocol_t proto,
                                              const uint8_t* data, std::size_t size,
                                              uint32_t* status = nullptr, bool checksum_empties = true) {
    bytes_ptr in = packet(data, size);
    const Quorvex::qarray<uint8_t> before = *in;
    bytes_ptr out = std::make_shared<Quorvex::qarray<uint8_t>>();
    engine.update_status(0);
    engine.decap_packet(in, out);
    require(in && *in == before, "decapsulation changed its input");
    require(out != nullptr, "decapsulation left no output");
    const uint32_t st = engine.get_status();
    const uint32_t error = Quorvex::status_error(st);
    if (st != 0)
        require(Quorvex::status_protocol(st) == static_cast<uint32_t>(proto), "status of another protocol");
    if (error == 33 || (checksum_empties && error == 13))
        require(out->empty(), "a refused packet left output");
    if (status) *status = st;
    return *out;
}

// Verifies the bytes as a signed message and checks what every signature
// engine promises: nothing thrown, the input only read, and a status reported
// afresh (an earlier one never shows through). Returns the status word.
template <class Engine>
uint32_t verify_checked(Engine& engine, const uint8_t* data, std::size_t size) {
    bytes_ptr in = packet(data, size);
    const Quorvex::qarray<uint8_t> before = *in;
    uint32_t status = 0;
    try {
        engine.update_status(0x12345678);
        engine.verify(in);
        status = engine.get_status();
    } catch (const std::exception&) {
        fail("verification threw");
    }
    require(*in == before, "verification changed its input");
    require(status != 0x12345678, "verification did not report");
    return status;
}

// The sending side's output for a payload.
inline Quorvex::qarray<uint8_t> encap(Quorvex::qprotocol& engine, const Quorvex::qarray<uint8_t>& payload) {
    bytes_ptr in = std::make_shared<Quorvex::qarray<uint8_t>>(payload);
    bytes_ptr out = std::make_shared<Quorvex::qarray<uint8_t>>();
    engine.encap_packet(in, out);
    return *out;
}

// n bytes of a fixed pattern.
inline Quorvex::qarray<uint8_t> pattern(uint32_t n, uint8_t start = 0x11) {
    Quorvex::qarray<uint8_t> a(n);
    for (uint32_t i = 0; i < n; ++i) a[i] = static_cast<uint8_t>(start + 7 * i);
    return a;
}

// Targets of the windowed engines (their constructor takes a random source, the
// record and the condition list): the first input byte picks the record's
// configuration through record_for(choice, direction), the rest is a packet.

// Per configuration, what one sending engine makes of payloads of each size in
// turn (so the numbers advance as on a flow), behind the selector byte.
// send(sender, record, emit) may replace the plain payload patterns.
template <class Engine, class RecordFor, class Send>
std::vector<input> flow_seeds(std::size_t configurations, RecordFor record_for, Send send) {
    std::vector<input> out;
    for (std::size_t c = 0; c < configurations; ++c) {
        const auto choice = static_cast<uint8_t>(c);
        auto sa = record_for(choice, Quorvex::ENCAP);
        auto rand = std::make_shared<Quorvex::qrand>(c);
        std::string replay = "NORMAL";
        Engine sender(rand, sa, replay);
        send(sender, *sa,
             [&](const Quorvex::qarray<uint8_t>& p) { out.push_back(with_selector(choice, p)); });
    }
    return out;
}
template <class Engine, class RecordFor>
std::vector<input> flow_seeds(std::size_t configurations, RecordFor record_for,
                              std::initializer_list<uint32_t> sizes) {
    return flow_seeds<Engine>(configurations, record_for, [&](Engine& sender, auto&, auto emit) {
        for (uint32_t n : sizes) emit(encap(sender, pattern(n)));
    });
}

// Receives the packet with the configuration's receiving engine through
// decap_checked, then calls check(status, output, unmoved), where unmoved says
// whether state(record) is what it was before the packet.
template <class Engine, class RecordFor, class State, class Check>
int receive_selected(const uint8_t* data, std::size_t size, Quorvex::protocol_t proto, RecordFor record_for,
                     State state, Check check, bool checksum_empties = true) {
    if (size == 0 || size > (1u << 20)) return 0;
    auto sa = record_for(data[0], Quorvex::DECAP);
    auto rand = std::make_shared<Quorvex::qrand>(1);
    std::string replay = "NORMAL";
    Engine engine(rand, sa, replay);
    const auto before = state(*sa);
    uint32_t status = 0;
    const Quorvex::qarray<uint8_t> out =
        decap_checked(engine, proto, data + 1, size - 1, &status, checksum_empties);
    check(status, out, before == state(*sa));
    return 0;
}

}  // namespace qvfuzz
