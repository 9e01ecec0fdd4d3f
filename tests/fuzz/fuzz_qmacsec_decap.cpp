// Fuzz target of MACsec decapsulation: the first byte chooses the receiving
// record (XPN or not, SecTAG flags, VLAN tags, ICV length, window), the rest is
// the received frame. Besides crashes and sanitizer reports it traps when a
// refused frame leaves output behind or moves PN, XPN or the window.
#include <memory>
#include <string>
#include <tuple>

#include "qmacsec.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

struct config {
    macsecmode_t mode;
    uint8_t tcian;
    uint32_t vlantag1, vlantag2, icvlen, arlen, pn;
};

// Integrity-only and E-without-C entries let mutations reach the paths an
// encrypting SecTAG keeps them from. The last two number by XPN without a
// window a few below the 32-bit wrap and right at it, where a frame numbered 0
// is received under the next XPN.
const config table[] = {
    {AES_GCM_128, 0x0C, 0, 0, 16, 0, 0xFFFFFFF0u},
    {AES_GCM_256, 0x2C, 0x81000064, 0, 16, 64, 0xFFFFFFF0u},
    {AES_GCM_XPN_128, 0x2D, 0x88A80010, 0x81000020, 12, 32, 0xFFFFFFF0u},
    {AES_GCM_XPN_256, 0x0E, 0, 0, 8, 128, 0xFFFFFFF0u},
    {AES_GCM_128, 0x20, 0, 0, 16, 64, 0xFFFFFFF0u},
    {AES_GCM_128, 0x00, 0x8E870001, 0, 16, 0, 0xFFFFFFF0u},
    {AES_GCM_XPN_128, 0x08, 0, 0, 16, 64, 0xFFFFFFF0u},
    {AES_GCM_128, 0x0C, 0, 0, 16, 13, 0xFFFFFFF0u},
    {AES_GCM_XPN_128, 0x2C, 0, 0, 16, 0, 0xFFFFFFFCu},
    {AES_GCM_XPN_256, 0x0C, 0x81000064, 0, 16, 0, 0xFFFFFFFFu},
};

constexpr std::size_t kConfigurations = sizeof table / sizeof table[0];

std::shared_ptr<qmacsecsa> record_for(uint8_t choice, direction_t dir) {
    const config& c = table[choice % kConfigurations];
    const bool xpn = c.mode == AES_GCM_XPN_128 || c.mode == AES_GCM_XPN_256;
    const uint32_t keylen = c.mode == AES_GCM_256 || c.mode == AES_GCM_XPN_256 ? 32 : 16;
    auto key = std::make_shared<qarray<uint8_t>>(qvfuzz::pattern(keylen));
    auto salt = std::make_shared<qarray<uint8_t>>(qvfuzz::pattern(12, 0x5A));
    return std::make_shared<qmacsecsa>([&] {
        qmacsecsa::params p;
        p.direction = dir;
        p.mode = c.mode;
        p.usext = xpn;
        p.enreceive = dir == DECAP;
        p.entransmit = dir == ENCAP;
        p.tcian = c.tcian;
        p.vlantag1 = c.vlantag1;
        p.vlantag2 = c.vlantag2;
        p.pn = c.pn;
        p.xpn = 7u;
        p.ssci = 0x11u;
        p.arlen = c.arlen;
        p.icvlen = c.icvlen;
        p.ckeylen = keylen;
        p.source = 0x0A0B0C0D0E0Full;
        p.destination = 0x111213141516ull;
        p.sci = 0x42ull;
        p.sakey = *key;
        p.salt = *salt;
        return p;
    }());
}

}  // namespace

// Frames of every configuration, made by the sending side across the 32-bit
// wrap of the packet number.
std::vector<qvfuzz::input> qvfuzz::seeds() {
    return flow_seeds<qmacsec>(kConfigurations, record_for, {0, 1, 47, 48, 300});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return qvfuzz::receive_selected<qmacsec>(
        data, size, MACSEC, record_for,
        [](qmacsecsa& sa) {
            return std::make_tuple(sa.get_field<uint32_t>(PN), sa.get_field<uint32_t>(XPN),
                                   sa.get_field<qarray<uint8_t>>(ARWIN));
        },
        // A frame that is malformed, replayed, flagged wrong or forged moves nothing.
        [](uint32_t status, const qarray<uint8_t>& out, bool unmoved) {
            const uint32_t error = status_error(status);
            if (error == 0) return;
            qvfuzz::require(unmoved, "a refused frame moved PN, XPN or the replay window");
            qvfuzz::require(error == 50 || out.empty(), "a refused frame left output behind");
        });
}
