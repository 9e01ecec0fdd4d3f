// Fuzz target of 802.11 decapsulation: the first byte chooses the receiving
// record (protection row, frame control, FCS, ICV length, window width), the
// rest is the received frame. Besides crashes and sanitizer reports it traps
// when a refused frame leaves output behind or moves the PN or the window.
#include <memory>
#include <utility>

#include "qvfuzz_wifi.h"
#include "qwifi.h"

using namespace Quorvex;

using qvfuzz::wifi::record_for;

// Frames of every configuration, made by the sending side one after the other.
std::vector<qvfuzz::input> qvfuzz::seeds() {
    return flow_seeds<qwifi>(qvfuzz::wifi::configurations, record_for, {0, 1, 16, 33, 300});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return qvfuzz::receive_selected<qwifi>(
        data, size, WIFI, record_for,
        [](qwifisa& sa) {
            return std::make_pair(sa.get_field<uint64_t>(PN), sa.get_field<qarray<uint8_t>>(ARWIN));
        },
        // A frame that is short, replayed, corrupted or forged moves nothing.
        [](uint32_t status, const qarray<uint8_t>& out, bool unmoved) {
            if (status_error(status) == 0) return;
            qvfuzz::require(unmoved, "a refused frame moved the PN or the replay window");
            qvfuzz::require(out.empty(), "a refused frame left output behind");
        });
}
