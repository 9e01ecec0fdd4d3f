// Slot layouts of the ring entries; every integer most significant byte first.
#include "qringentry.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace Quorvex {
namespace InterfaceVx {

namespace {

void put32(uint8_t* p, uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

void put64(uint8_t* p, uint64_t v) {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | p[i];
    return v;
}

uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

// The name, its NUL, and zeros behind it so that slot memory stays reproducible.
// A longer name would be cut or collide with another flow's, so it is refused.
void put_name(uint8_t* p, const std::string& name, const char* kind) {
    if (!ring_name_fits(name)) {
        throw std::length_error(std::string("In ") + kind + ", name \"" + name.substr(0, 32) +
                                "\" does not fit the " + std::to_string(ring_name_field) +
                                "-byte name field of a ring slot");
    }
    std::memset(p, 0, ring_name_field);
    std::memcpy(p, name.data(), name.size());
}

// The bytes before the first NUL, never reading past the field: a slot the
// producer never wrote (or a device wrote badly) may hold no NUL at all.
std::string get_name(const uint8_t* p) {
    const void* nul = std::memchr(p, 0, ring_name_field);
    std::size_t n = nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - p) : ring_name_field;
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

bool ring_name_fits(const std::string& name) {
    return name.size() <= ring_name_max && name.find('\0') == std::string::npos;
}

ringflow::ringflow(uint64_t addr, uint32_t len, std::string name)
    : addr(addr), len(len), name(std::move(name)) {}

void ringflow::to_slot(uint8_t* slot) const {
    put_name(slot + 12, name, "ringflow");
    put64(slot, addr);
    put32(slot + 8, len);
}

ringflow ringflow::from_slot(const uint8_t* slot) {
    return ringflow(get64(slot), get32(slot + 8), get_name(slot + 12));
}

void secin::to_slot(uint8_t* slot) const {
    put64(slot, addr);
    put32(slot + 8, len);
}

secin secin::from_slot(const uint8_t* slot) { return secin(get64(slot), get32(slot + 8)); }

ringin::ringin(uint64_t inaddr, uint32_t inlen, std::string name, uint32_t fwd, uint64_t outaddr,
               uint32_t outlen)
    : inaddr(inaddr), inlen(inlen), name(std::move(name)), fwd(fwd), outaddr(outaddr), outlen(outlen) {}

void ringin::to_slot(uint8_t* slot) const {
    put_name(slot + 12, name, "ringin");
    put64(slot, inaddr);
    put32(slot + 8, inlen);
    put32(slot + 24, fwd);
    put64(slot + 28, outaddr);
    put32(slot + 36, outlen);
}

ringin ringin::from_slot(const uint8_t* slot) {
    return ringin(get64(slot), get32(slot + 8), get_name(slot + 12), get32(slot + 24), get64(slot + 28),
                  get32(slot + 36));
}

template <typename Name>
void result_entry<Name>::to_slot(uint8_t* slot) const {
    put64(slot, addr);
    put32(slot + 8, len);
    put32(slot + 12, status);
}

template <typename Name>
result_entry<Name> result_entry<Name>::from_slot(const uint8_t* slot) {
    return result_entry(get64(slot), get32(slot + 8), get32(slot + 12));
}

template class result_entry<secout_name>;
template class result_entry<ringout_name>;

}  // namespace InterfaceVx
}  // namespace Quorvex
