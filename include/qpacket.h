// One packet of a flow: its input, the expected output and status, and where
// the device put its output.
//
// Arrays move in and out by exchanging shared pointers, never by copying bytes:
// the constructors take the caller's input (and expected output) and leave the
// caller's pointers empty; set_data and get_data swap the packet's pointer with
// the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qtypes.h"

namespace Quorvex {

class qpacket {
public:
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

    qpacket(std::string stream, std::string name, std::string previous, bytes_ptr& input, uint32_t status);
    qpacket(std::string stream, std::string name, std::string previous, bytes_ptr& input, bytes_ptr& expect,
            uint32_t outlen, uint32_t status);
    virtual ~qpacket() = default;

    // With INPUT, OUTPUT or EXPECT: the packet keeps the caller's array and the
    // caller gets the one the packet held. Any other field exchanges nothing.
    void set_data(field_t field, bytes_ptr& array);
    // With INPUT, OUTPUT or EXPECT: the caller gets the packet's array and the
    // packet keeps what the caller held (normally nothing).
    void get_data(field_t field, bytes_ptr& array);

    // Served: std::string (STREAM, NAME, PREVIOUS), uint64_t (OUTADDR),
    // uint32_t (OUTLEN, STATUS, and the byte counts INLEN, OUTPUTLEN, EXPLEN).
    // Any other field prints one line on standard error and gives "" or 0.
    template <typename T>
    T get_field(field_t field);
    // Served: uint64_t (OUTADDR), uint32_t (OUTLEN, STATUS).
    template <typename T>
    void set_field(field_t field, T value);

private:
    template <typename T>
    struct access;
    // The packet's pointer for INPUT, OUTPUT or EXPECT, else nullptr.
    bytes_ptr* array_of(field_t field);
    void exchange(field_t field, bytes_ptr& array, const char* refusal);

    std::string stream;
    std::string name;
    std::string previous;
    bytes_ptr input;
    bytes_ptr output;
    bytes_ptr expect;
    uint64_t outaddr = 0;
    uint32_t outlen = 0;
    uint32_t status;
};

}  // namespace Quorvex
