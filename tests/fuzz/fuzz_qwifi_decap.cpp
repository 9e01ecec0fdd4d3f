// Fuzz target of 802.11 decapsulation: the first byte chooses the receiving
// record (protection row, frame control, FCS, ICV length, window width), the
// rest is the received frame. Besides crashes and sanitizer reports it traps
// when a refused frame leaves output behind or moves the PN or the window.
#include <memory>
#include <utility>

#include "qvfuzz_engine.h"
#include "qwifi.h"

using namespace Quorvex;

namespace {

struct config {
    cipher_t cipher;
    auth_t auth;
    uint16_t fc;  // QoS, Address 4, HT control and management variants
    bool fcs;
    uint32_t icvlen, keylen, arlen;
};

// FCS-less entries let mutations reach the integrity check that an FCS keeps
// them from; the last one has an integrity value longer than the tag.
const config table[] = {
    {AES_CCM, NULL_AUTH, 0x1142, true, 8, 16, 64},     {AES_GCM, NULL_AUTH, 0x11C3, false, 16, 32, 32},
    {SM4_CCM, NULL_AUTH, 0x0042, false, 8, 16, 0},     {SM4_GCM, NULL_AUTH, 0x1083, true, 12, 16, 13},
    {NULL_CIPHER, AES_CMAC, 0x0001, false, 8, 16, 64}, {NULL_CIPHER, AES_GMAC, 0x00C0, true, 16, 32, 0},
    {AES_CCM, NULL_AUTH, 0x1BC3, false, 16, 24, 128},  {AES_CCM, NULL_AUTH, 0x1142, false, 20, 16, 64},
};

constexpr std::size_t kConfigurations = sizeof table / sizeof table[0];

std::shared_ptr<qwifisa> record_for(uint8_t choice, direction_t dir) {
    const config& c = table[choice % kConfigurations];
    auto key = std::make_shared<qarray<uint8_t>>(qvfuzz::pattern(c.keylen));
    return std::make_shared<qwifisa>(dir, WIFI, c.cipher, c.auth, HMAC_SHA2_256, 0x0A0B0C0D0E0Full,
                                     0x111213141516ull, 0x212223242526ull, 0x313233343536ull,
                                     0xFFFFFFFFFF00ull, c.fc, POLL, uint16_t{0x1234}, uint16_t{0x5678},
                                     uint16_t{0xB5F1}, 0x01020304u, uint8_t{2}, c.icvlen, c.keylen, key,
                                     c.arlen, qarray<uint8_t>(), true, c.fcs, false);
}

}  // namespace

// Frames of every configuration, made by the sending side one after the other.
std::vector<qvfuzz::input> qvfuzz::seeds() {
    return flow_seeds<qwifi>(kConfigurations, record_for, {0, 1, 16, 33, 300});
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
