// Fuzz target of WiMAX decapsulation: the first byte chooses the receiving
// record (cipher, EC, CI, window width, mode), the rest is the received PDU.
// Besides crashes and sanitizer reports it traps when a refused PDU leaves
// output behind or moves the PN or the window.
#include <memory>
#include <string>

#include "qvfuzz_engine.h"
#include "qwimax.h"

using namespace Quorvex;

namespace {

struct config {
    wimaxmode_t mode;
    cipher_t cipher;
    bool ec, ci;
    uint32_t arlen;
};

// Integrity-only entries and CRC-less ones let mutations reach the ICV check
// that a CRC keeps them from; the advanced-header entry is refused whole.
const config table[] = {
    {OFDM, AES_CCM, true, true, 64},      {OFDMA, SM4_CCM, true, true, 0}, {OFDM, AES_CCM, false, true, 32},
    {OFDMA, SM4_CCM, false, false, 64},   {OFDM, AES_CCM, true, false, 0}, {OFDM, SM4_CCM, true, false, 13},
    {AGMH_OFDM, AES_CCM, true, true, 64},
};

constexpr std::size_t kConfigurations = sizeof table / sizeof table[0];

std::shared_ptr<qwimaxsa> record_for(uint8_t choice, direction_t dir) {
    const config& c = table[choice % kConfigurations];
    auto key = std::make_shared<qarray<uint8_t>>(qvfuzz::pattern(16));
    return std::make_shared<qwimaxsa>([&] {
        qwimaxsa::params p;
        p.direction = dir;
        p.mode = c.mode;
        p.cipher = c.cipher;
        p.type = uint8_t{0x11};
        p.eks = uint8_t{1};
        p.fid = uint8_t{2};
        p.cid = uint16_t{0x0ABC};
        p.pn = 0xFFFFFFF0u;
        p.cipherkey = *key;
        p.arlen = c.arlen;
        p.ec = c.ec;
        p.ci = c.ci;
        return p;
    }());
}

}  // namespace

// PDUs of every configuration, made by the sending side.
std::vector<qvfuzz::input> qvfuzz::seeds() {
    return seeds_by_choice(kConfigurations, {0u, 1u, 16u, 33u, 300u}, [](uint8_t c, uint32_t n) {
        auto sa = record_for(c, ENCAP);
        auto rand = std::make_shared<qrand>(c);
        std::string replay = "NORMAL";
        qwimax sender(rand, sa, replay);
        return encap(sender, pattern(n));
    });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    auto sa = record_for(data[0], DECAP);
    auto rand = std::make_shared<qrand>(1);
    std::string replay = "NORMAL";
    qwimax engine(rand, sa, replay);
    const uint32_t pn = sa->get_field<uint32_t>(PN);
    const qarray<uint8_t> arwin = sa->get_field<qarray<uint8_t>>(ARWIN);
    uint32_t status = 0;
    const qarray<uint8_t> out = qvfuzz::decap_checked(engine, WIMAX, data + 1, size - 1, &status);
    // A PDU that is short, replayed, corrupted or forged moves nothing.
    if (status_error(status) != 0) {
        if (sa->get_field<uint32_t>(PN) != pn || sa->get_field<qarray<uint8_t>>(ARWIN) != arwin)
            qvfuzz::fail("a refused PDU moved the PN or the replay window");
        qvfuzz::require(out.empty(), "a refused PDU left output behind");
    }
    return 0;
}
