// The receiving-side checks every engine's fuzz target makes.
#pragma once

#include <exception>

#include "qprotocol.h"
#include "qvfuzz.h"

namespace qvfuzz {

// Decapsulates the bytes into a fresh output and checks what every engine
// promises: the caller's input is only read, a malformed packet (error 33) or
// one whose checksum fails (error 13) gives nothing, and the status names the
// engine's protocol. Returns the output; *status gets the status word.
inline Quorvex::qarray<uint8_t> decap_checked(Quorvex::qprotocol& engine, Quorvex::protocol_t proto,
                                              const uint8_t* data, std::size_t size,
                                              uint32_t* status = nullptr) {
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
    if (error == 33 || error == 13) require(out->empty(), "a refused packet left output");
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

}  // namespace qvfuzz
