// Test data of one entry: flow and packet counts.
#include "qdata.h"

namespace Quorvex {

uint32_t qdata::get_pktcnt() const {
    uint32_t count = 0;
    for (const auto& flow : packets) count += static_cast<uint32_t>(flow.second.size());
    return count;
}

}  // namespace Quorvex
