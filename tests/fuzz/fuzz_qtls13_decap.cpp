// Fuzz target of TLS 1.3 record decapsulation: the first byte chooses the
// receiving record (one of the five suites or the null suite, and its content
// type), the rest is the received record. Besides crashes and sanitizer
// reports it traps when a refused record leaves output behind or moves the
// sequence number, and when an accepted one gives more than it carried.
#include <memory>
#include <string>

#include "qtls13.h"
#include "qvfuzz.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

struct config {
    tls_ciphersuite_t suite;
    uint32_t keylen, icvlen;
};

const config table[] = {
    {TLS_AES_128_GCM_SHA256, 16, 16},       {TLS_AES_256_GCM_SHA384, 32, 16},
    {TLS_CHACHA20_POLY1305_SHA256, 32, 16}, {TLS_AES_128_CCM_SHA256, 16, 16},
    {TLS_AES_128_CCM_8_SHA256, 16, 8},      {TLS_NULL_WITH_NULL_NULL, 16, 16},
};
constexpr std::size_t kConfigurations = sizeof table / sizeof table[0];
const tlstype_t kTypes[] = {APPLICATION, HANDSHAKE, ALERT, CHG_CIPHER_SPEC};

std::shared_ptr<qtlsa13> record_for(uint8_t choice, direction_t dir) {
    const config& c = table[choice % kConfigurations];
    const tlstype_t type = kTypes[(choice / kConfigurations) % 4];
    return std::make_shared<qtlsa13>([&] {
        qtlsa13::params p;
        p.direction = dir;
        p.suite = c.suite;
        p.type = type;
        p.seqnum = 1000;
        p.icvlen = c.icvlen;
        p.iv = qarray<uint8_t>(qvfuzz::pattern(12, 0x40));
        p.ckeylen = c.keylen;
        p.cipherkey = qarray<uint8_t>(qvfuzz::pattern(c.keylen));
        p.mtu = 1500;
        return p;
    }());
}

std::shared_ptr<qtls13> engine_for(std::shared_ptr<qtlsa13>& sa) {
    auto rand = std::make_shared<qrand>(1);
    std::string replay = "NORMAL";
    return std::make_shared<qtls13>(rand, sa, replay);
}

}  // namespace

// Records of every suite and content type, made by the sending side.
std::vector<qvfuzz::input> qvfuzz::seeds() {
    return seeds_by_choice(kConfigurations * 4, {0u, 1u, 4u, 60u, 700u}, [](uint8_t c, uint32_t n) {
        auto sa = record_for(c, ENCAP);
        return encap(*engine_for(sa), pattern(n));
    });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    auto sa = record_for(data[0], DECAP);
    auto engine = engine_for(sa);
    uint32_t status = 0;
    const qarray<uint8_t> out = qvfuzz::decap_checked(*engine, TLS13, data + 1, size - 1, &status);
    const uint32_t error = status_error(status);
    const bool protected_record = size > 1 && (data[1] == HANDSHAKE || data[1] == APPLICATION);
    if (protected_record && status != 0) {
        qvfuzz::require(out.empty(), "a refused record left output behind");
        qvfuzz::require(sa->get_field<uint64_t>(SEQNUM) == 1000,
                        "a refused record moved the sequence number");
    }
    qvfuzz::require(error != 33 || out.empty(), "a short record left output behind");
    qvfuzz::require(out.get_size() + 1 <= size, "more content than the record carried");
    return 0;
}
