// Link seams of packet generation: each an empty function in the generator,
// defined weak, so that a test program that defines its own replaces it. The
// programs keep the empty ones.
#pragma once

#include <cstdint>

#include "qarray.h"

namespace Quorvex {
namespace genvec_seams {

// Every packet the receiving check hands a receiving stream's receiver passes
// through here first: a test faults it to see the stream refused.
void receiver_input(qarray<uint8_t>& packet);

}  // namespace genvec_seams
}  // namespace Quorvex
