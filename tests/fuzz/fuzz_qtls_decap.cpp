// Fuzz target of SSL, TLS and DTLS record decapsulation: the first byte chooses
// the receiving record (a cipher family, the version, MAC-then-encrypt or
// encrypt-then-MAC, explicit IV or not; DTLS with a 64-bit window), the rest is
// the received record. Besides crashes and sanitizer reports it traps when a
// refused record leaves output behind or moves the sequence number, the epoch
// or the window, and when an accepted one gives more than it carried.
#include <memory>
#include <string>

#include "qtls.h"
#include "qvfuzz.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

struct family {
    tls_ciphersuite_t suite;
    uint32_t icvlen, ivlen, ckeylen, saltlen;
};

const family kFamilies[] = {
    {TLS_RSA_WITH_AES_128_CBC_SHA, 20, 16, 16, 0},
    {TLS_RSA_WITH_3DES_EDE_CBC_SHA, 12, 8, 24, 0},
    {TLS_RSA_WITH_RC4_128_MD5, 16, 0, 16, 0},
    {TLS_RSA_WITH_NULL_SHA256, 16, 0, 16, 0},
    {TLS_NULL_WITH_NULL_NULL, 0, 0, 16, 0},
    {TLS_RSA_WITH_AES_128_GCM_SHA256, 16, 8, 16, 4},
    {TLS_RSA_WITH_AES_128_CCM_8, 8, 8, 16, 3},
    {TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256, 16, 12, 32, 0},
};
constexpr std::size_t kFamilyCount = sizeof kFamilies / sizeof kFamilies[0];
const tlsver_t kVersions[] = {SSL30, TLS12, DTLS};
constexpr std::size_t kChoices = kFamilyCount * 3 * 2 * 2;
constexpr uint64_t kSeq = 0x0000123456789ABCull;
constexpr uint16_t kEpoch = 7;

std::shared_ptr<qtlsa> record_for(uint8_t choice, direction_t dir) {
    const std::size_t c = choice % kChoices;
    const family& f = kFamilies[c % kFamilyCount];
    const tlsver_t ver = kVersions[(c / kFamilyCount) % 3];
    const bool etm = (c / (kFamilyCount * 3)) % 2 != 0, ivex = c / (kFamilyCount * 6) == 0;
    auto bytes_of = [](uint32_t n, uint8_t start) {
        return std::make_shared<qarray<uint8_t>>(qvfuzz::pattern(n, start));
    };
    return std::make_shared<qtlsa>([&] {
        qtlsa::params p;
        p.direction = dir;
        p.suite = f.suite;
        p.version = ver;
        p.epoch = kEpoch;
        p.seqnum = kSeq;
        p.icvlen = f.icvlen;
        p.ivlen = f.ivlen;
        p.iv = *bytes_of(f.ivlen, 0x40);
        p.ckeylen = f.ckeylen;
        p.cipherkey = *bytes_of(f.ckeylen, 0x11);
        p.akeylen = 20;
        p.authkey = *bytes_of(20, 0x23);
        p.saltlen = f.saltlen;
        p.salt = *bytes_of(f.saltlen, 0x35);
        p.arlen = ver == DTLS && dir == DECAP ? 64 : 0;
        p.mtu = 1500;
        p.ivex = ivex;
        p.encthenmac = etm;
        return p;
    }());
}

std::shared_ptr<qtls> engine_for(std::shared_ptr<qtlsa>& sa) {
    auto rand = std::make_shared<qrand>(1);
    std::string replay = "NORMAL";
    return std::make_shared<qtls>(rand, sa, replay);
}

}  // namespace

// Records of every configuration, made by the sending side.
std::vector<qvfuzz::input> qvfuzz::seeds() {
    return seeds_by_choice(kChoices, {0u, 1u, 16u, 60u, 700u}, [](uint8_t c, uint32_t n) {
        auto sa = record_for(c, ENCAP);
        return encap(*engine_for(sa), pattern(n));
    });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    auto sa = record_for(data[0], DECAP);
    auto engine = engine_for(sa);
    const qarray<uint8_t> window = sa->get_field<qarray<uint8_t>>(ARWIN);
    uint32_t status = 0;
    const qarray<uint8_t> out = qvfuzz::decap_checked(*engine, TLS, data + 1, size - 1, &status);
    const bool protected_record = size > 1 && (data[1] == HANDSHAKE || data[1] == APPLICATION);
    if (protected_record && status != 0) {
        qvfuzz::require(out.empty(), "a refused record left output behind");
        qvfuzz::require(sa->get_field<uint64_t>(SEQNUM) == kSeq,
                        "a refused record moved the sequence number");
        qvfuzz::require(sa->get_field<uint16_t>(EPOCH) == kEpoch, "a refused record moved the epoch");
        qvfuzz::require(sa->get_field<qarray<uint8_t>>(ARWIN) == window, "a refused record moved the window");
    }
    qvfuzz::require(out.get_size() + 1 <= size, "more content than the record carried");
    return 0;
}
