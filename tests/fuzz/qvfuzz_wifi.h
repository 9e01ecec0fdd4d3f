// The 802.11 records of the WiFi fuzz targets: the six protection rows (AES/SM4
// CCM and GCM, BIP CMAC and GMAC), QoS, Address 4, HT-control and management
// frame controls, FCS on and off, windows of whole and partial bytes, and an
// ICVLEN beyond the tag. A choice byte picks one, modulo their number.
#pragma once

#include <memory>
#include <utility>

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
    Quorvex::qwifisa::params p;
    p.direction = dir;
    p.cipher = c.cipher;
    p.auth = c.auth;
    p.addr1 = 0x0A0B0C0D0E0Full;
    p.addr2 = 0x111213141516ull;
    p.addr3 = 0x212223242526ull;
    p.addr4 = 0x313233343536ull;
    p.pn = 0xFFFFFFFFFF00ull;
    p.framectl = c.fc;
    p.id = 0x1234;
    p.seqctl = 0x5678;
    p.qosctl = 0xB5F1;
    p.htctl = 0x01020304u;
    p.keyid = 2;
    p.icvlen = c.icvlen;
    p.ckeylen = c.keylen;
    p.cipherkey = pattern(c.keylen);
    p.arlen = c.arlen;
    p.fcs = c.fcs;
    return std::make_shared<Quorvex::qwifisa>(std::move(p));
}

}  // namespace wifi
}  // namespace qvfuzz
