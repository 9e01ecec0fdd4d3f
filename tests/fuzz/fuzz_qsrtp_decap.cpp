// Fuzz target of SRTP decapsulation: the first byte chooses the receiving
// record (profile family, MKI, extension, window), the rest is the received
// packet. Besides crashes and sanitizer reports it traps when a refused packet
// leaves output behind or moves SEQNUM, ROC or the window.
#include <memory>
#include <string>
#include <tuple>

#include "qsrtp.h"
#include "qvfuzz.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

struct config {
    srtpcipher_t cipher;
    bool mki, ext, pad;
    uint32_t csrcs, arlen;
};

// NULL_SRTP entries let mutations reach the padding and window code, which a
// tag keeps them from otherwise.
const config table[] = {
    {NULL_SRTP, false, false, true, 0, 64},
    {NULL_SRTP, true, true, false, 2, 0},
    {AES_CTR_SHA1, true, false, true, 0, 64},
    {AES_CTR_SHA1, false, true, false, 3, 128},
    {ARIA_192_CTR_HMAC_SHA1_32, true, true, false, 1, 0},
    {AEAD_AES_128_GCM, false, false, false, 0, 64},
    {AEAD_AES_256_GCM_8, false, true, false, 2, 32},
    {AEAD_AES_128_CCM_12, false, false, false, 1, 64},
    {AEAD_ARIA_256_GCM, false, true, false, 0, 1024},
};

constexpr std::size_t kConfigurations = sizeof table / sizeof table[0];

std::shared_ptr<qsrtpsa> record_for(uint8_t choice, direction_t dir) {
    const config& c = table[choice % kConfigurations];
    const bool hmac = qsrtpsa::hmac_profile(c.cipher);
    auto csrc = std::make_shared<qarray<uint32_t>>(c.csrcs);
    auto ext = std::make_shared<qarray<uint8_t>>(std::string("BEDE0001A1A2A3A4"));
    auto key = std::make_shared<qarray<uint8_t>>(
        c.cipher == ARIA_192_CTR_HMAC_SHA1_32                             ? 24u
        : c.cipher == AEAD_AES_256_GCM_8 || c.cipher == AEAD_ARIA_256_GCM ? 32u
                                                                          : 16u);
    auto auth = std::make_shared<qarray<uint8_t>>(20);
    auto salt = std::make_shared<qarray<uint8_t>>(hmac ? 14u : 12u);
    auto mki = std::make_shared<qarray<uint8_t>>(std::string("0A0B0C"));
    return std::make_shared<qsrtpsa>([&] {
        qsrtpsa::params p;
        p.direction = dir;
        p.cipher = c.cipher;
        p.icvlen = 0u;
        p.seqnum = uint16_t{0xFFF0};
        p.roc = 7u;
        p.ssrc = 0x01020304u;
        p.padding = c.pad;
        p.extension = c.ext;
        p.exthdr = *ext;
        p.mki = c.mki;
        p.ckeylen = key->get_size();
        p.cipherkey = *key;
        p.authkey = *auth;
        p.saltlen = salt->get_size();
        p.salt = *salt;
        p.mkilen = 3u;
        p.mkidata = *mki;
        p.cc = c.csrcs;
        p.csrc = *csrc;
        p.arlen = c.arlen;
        return p;
    }());
}

}  // namespace

// Packets of every configuration, made by the sending side, a few across the
// SEQ wrap.
std::vector<qvfuzz::input> qvfuzz::seeds() {
    return flow_seeds<qsrtp>(kConfigurations, record_for, {0, 1, 17, 60});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return qvfuzz::receive_selected<qsrtp>(
        data, size, SRTP, record_for,
        [](qsrtpsa& sa) {
            return std::make_tuple(sa.get_field<uint16_t>(SEQNUM), sa.get_field<uint32_t>(ROC),
                                   sa.get_field<qarray<uint8_t>>(ARWIN));
        },
        [](uint32_t status, const qarray<uint8_t>& out, bool unmoved) {
            if (status == 0) return;
            qvfuzz::require(out.empty(), "a refused packet left output behind");
            qvfuzz::require(unmoved, "a refused packet moved SEQNUM, ROC or the replay window");
        });
}
