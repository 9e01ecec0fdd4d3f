// Receiving records for the ESP decapsulation fuzz target, chosen by one input byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qipsec.h"

namespace qipsec_fuzz {

// Number of record configurations; the first input byte picks one (modulo).
std::size_t configurations();
// The record of a configuration, for the given direction (the sending one makes seeds).
std::shared_ptr<Quorvex::qipsecsa> record_for(uint8_t choice, Quorvex::direction_t dir);

}  // namespace qipsec_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
