// The 802.11 records of the WiFi fuzz targets: the six protection rows (AES/SM4
// CCM and GCM, BIP CMAC and GMAC), QoS, Address 4, HT-control and management
// frame controls, FCS on and off, windows of whole and partial bytes, and an
// ICVLEN beyond the tag. A choice byte picks one, modulo their number.
#pragma once

#include <memory>

#include "qvfuzz_engine.h"
#include "qwifisa.h"

namespace qvfuzz {
namespace wifi {

struct config {
    Quorvex::cipher_t cipher;
    Quorvex::auth_t auth;
    uint16_t fc;  // QoS, Address 4, HT control and management variants
    bool fcs;
    uint32_t icvlen, keylen, arlen;
};

// FCS-less entries let mutations reach the integrity check that an FCS keeps
// them from; the last one has an integrity value longer than the tag.
inline constexpr config table[] = {
    {Quorvex::AES_CCM, Quorvex::NULL_AUTH, 0x1142, true, 8, 16, 64},
    {Quorvex::AES_GCM, Quorvex::NULL_AUTH, 0x11C3, false, 16, 32, 32},
    {Quorvex::SM4_CCM, Quorvex::NULL_AUTH, 0x0042, false, 8, 16, 0},
    {Quorvex::SM4_GCM, Quorvex::NULL_AUTH, 0x1083, true, 12, 16, 13},
    {Quorvex::NULL_CIPHER, Quorvex::AES_CMAC, 0x0001, false, 8, 16, 64},
    {Quorvex::NULL_CIPHER, Quorvex::AES_GMAC, 0x00C0, true, 16, 32, 0},
    {Quorvex::AES_CCM, Quorvex::NULL_AUTH, 0x1BC3, false, 16, 24, 128},
    {Quorvex::AES_CCM, Quorvex::NULL_AUTH, 0x1142, false, 20, 16, 64},
};

inline constexpr std::size_t configurations = sizeof table / sizeof table[0];

inline std::shared_ptr<Quorvex::qwifisa> record_for(uint8_t choice, Quorvex::direction_t dir) {
    const config& c = table[choice % configurations];
    auto key = std::make_shared<Quorvex::qarray<uint8_t>>(pattern(c.keylen));
    return std::make_shared<Quorvex::qwifisa>(
        dir, Quorvex::WIFI, c.cipher, c.auth, Quorvex::HMAC_SHA2_256, 0x0A0B0C0D0E0Full, 0x111213141516ull,
        0x212223242526ull, 0x313233343536ull, 0xFFFFFFFFFF00ull, c.fc, Quorvex::POLL, uint16_t{0x1234},
        uint16_t{0x5678}, uint16_t{0xB5F1}, 0x01020304u, uint8_t{2}, c.icvlen, c.keylen, key, c.arlen,
        Quorvex::qarray<uint8_t>(), true, c.fcs, false);
}

}  // namespace wifi
}  // namespace qvfuzz
