// Ring entries: what the producer and the device side exchange through the
// flow, input and output rings. Each entry is serialised big-endian into one
// fixed-size slot, so that a device outside the program can read and write the
// same memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quorvex {
namespace InterfaceVx {

// A slot's name field: 12 bytes, the name and its terminating NUL.
constexpr std::size_t ring_name_field = 12;
constexpr std::size_t ring_name_max = ring_name_field - 1;

// True when a name can travel in a slot and be read back unchanged: at most
// 11 characters and no NUL inside.
bool ring_name_fits(const std::string& name);

// Flow ring: where the flow lives (descriptor or the producer's flow copy), its
// length and its name.
class ringflow {
public:
    static constexpr std::size_t slot_size = 24;
    static constexpr const char* kind = "ringflow";

    ringflow() = default;
    ringflow(uint64_t addr, uint32_t len, std::string name);
    virtual ~ringflow() = default;

    // Throws std::length_error when the name does not fit the slot.
    void to_slot(uint8_t* slot) const;
    static ringflow from_slot(const uint8_t* slot);

    uint64_t addr = 0;
    uint32_t len = 0;
    std::string name;
};

// SEC input ring: a job descriptor's address and length.
class secin {
public:
    static constexpr std::size_t slot_size = 12;
    static constexpr const char* kind = "secin";

    secin() = default;
    secin(uint64_t addr, uint32_t len) : addr(addr), len(len) {}
    virtual ~secin() = default;

    void to_slot(uint8_t* slot) const;
    static secin from_slot(const uint8_t* slot);

    uint64_t addr = 0;
    uint32_t len = 0;
};

// Software testbench input ring: one packet for the device side.
class ringin {
public:
    static constexpr std::size_t slot_size = 40;
    static constexpr const char* kind = "ringin";

    ringin() = default;
    ringin(uint64_t inaddr, uint32_t inlen, std::string name, uint32_t fwd, uint64_t outaddr,
           uint32_t outlen);
    virtual ~ringin() = default;

    // Throws std::length_error when the name does not fit the slot.
    void to_slot(uint8_t* slot) const;
    static ringin from_slot(const uint8_t* slot);

    uint64_t inaddr = 0;
    uint32_t inlen = 0;
    std::string name;  // the packet's flow
    uint32_t fwd = 0;  // 1: the device encapsulates, encrypts or signs
    uint64_t outaddr = 0;
    uint32_t outlen = 0;
};

// The output rings of both programs: a result's output address, output length
// and status word. secout and ringout differ in their name only.
template <typename Name>
class result_entry {
public:
    static constexpr std::size_t slot_size = 16;
    static constexpr const char* kind = Name::kind;

    result_entry() = default;
    result_entry(uint64_t addr, uint32_t len, uint32_t status) : addr(addr), len(len), status(status) {}
    virtual ~result_entry() = default;

    void to_slot(uint8_t* slot) const;
    static result_entry from_slot(const uint8_t* slot);

    uint64_t addr = 0;
    uint32_t len = 0;
    uint32_t status = 0;
};

struct secout_name {
    static constexpr const char* kind = "secout";
};
struct ringout_name {
    static constexpr const char* kind = "ringout";
};
using secout = result_entry<secout_name>;    // SEC output ring
using ringout = result_entry<ringout_name>;  // software testbench output ring
extern template class result_entry<secout_name>;
extern template class result_entry<ringout_name>;

}  // namespace InterfaceVx
}  // namespace Quorvex
