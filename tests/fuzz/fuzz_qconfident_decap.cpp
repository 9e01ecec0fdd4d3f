// Fuzz target of confidentiality decapsulation. The first byte chooses the
// receiving record (cipher, key, IV, tag and AAD lengths); the rest is the
// received payload: AAD, ciphertext, tag. Besides the checks of every engine:
// what is accepted must be what the sending side makes of the AAD and the
// plaintext handed out, so that no forged or cut payload passes as authentic.
// Seeds: payloads sent by the engine under each record.
#include "qconfident.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

struct config {
    cipher_t cipher;
    uint32_t keylen, ivlen, icvlen, aadlen;
    direction_t send, receive;
};
const config table[] = {
    {AES_GCM, 16, 12, 16, 8, ENC, DEC},
    {AES_CCM, 16, 12, 16, 8, ENC, DEC},
    {CHACHA20_POLY1305, 32, 12, 16, 8, ENC, DEC},
    {SNOWV_GCM, 32, 16, 16, 8, ENC, DEC},
    {CAMELLIA_CCM, 16, 8, 12, 0, ENC, DEC},
    {ARIA_GCM, 16, 12, 12, 20, ENC, DEC},
    {AES_CBC, 16, 16, 0, 0, ENC, DEC},
    {AES_CTR, 32, 16, 0, 0, ENC, DEC},
    {AES_ECB, 16, 0, 0, 0, ENC, DEC},
    {TDES_CBC, 24, 8, 0, 0, ENC, DEC},
    {CHACHA20, 32, 12, 0, 0, ENC, DEC},
    {ARC4, 16, 0, 0, 0, ENC, DEC},
    {SNOWE, 16, 0, 0, 0, UPLINK, UPLINK},
    {ZUCE, 16, 0, 0, 0, DOWNLINK, DOWNLINK},
    {NULL_CIPHER, 16, 16, 0, 0, ENC, DEC},
};
constexpr std::size_t kConfigs = sizeof table / sizeof table[0];

std::shared_ptr<qconfidentsa> record_for(uint8_t choice, bool sending) {
    const config& c = table[choice % kConfigs];
    qvfuzz::bytes_ptr key = std::make_shared<qarray<uint8_t>>(qvfuzz::pattern(c.keylen, 0x11));
    qvfuzz::bytes_ptr iv = std::make_shared<qarray<uint8_t>>(qvfuzz::pattern(c.ivlen, 0xA0));
    return std::make_shared<qconfidentsa>(c.cipher, sending ? c.send : c.receive, key, iv, c.icvlen, c.aadlen,
                                          0x12345678, 0x15);
}

bool tagged(cipher_t c) {
    return c == AES_GCM || c == AES_CCM || c == CHACHA20_POLY1305 || c == SNOWV_GCM || c == CAMELLIA_CCM ||
           c == ARIA_GCM;
}

}  // namespace

namespace qvfuzz {

std::vector<input> seeds() {
    return seeds_by_choice(kConfigs, {0, 1, 16, 45, 256}, [](uint8_t c, uint32_t n) {
        auto sa = record_for(c, true);
        qconfident engine(sa);
        // The AAD travels ahead of the ciphertext; the engine does not repeat it.
        const qarray<uint8_t> aad = pattern(table[c].aadlen, 0x5A);
        qarray<uint8_t> plain = aad;
        plain.append(pattern(n));
        qarray<uint8_t> sent = aad;
        sent.append(encap(engine, plain));
        return sent;
    });
}

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const config& c = table[data[0] % kConfigs];
    auto sa = record_for(data[0], false);
    qconfident engine(sa);
    uint32_t status = 0;
    const qarray<uint8_t> plain = qvfuzz::decap_checked(engine, CONFIDENT, data + 1, size - 1, &status);
    if (status == 0 && tagged(c.cipher)) {
        const std::size_t n = size - 1;
        qvfuzz::require(n >= c.aadlen + c.icvlen, "a payload shorter than AAD and tag accepted");
        qarray<uint8_t> again(data + 1, c.aadlen);
        again.append(plain);
        auto tx = record_for(data[0], true);
        qconfident sender(tx);
        const qarray<uint8_t> sealed = qvfuzz::encap(sender, again);
        qvfuzz::require(sealed == qarray<uint8_t>(data + 1 + c.aadlen, static_cast<uint32_t>(n - c.aadlen)),
                        "an accepted payload is not what the sender makes of its plaintext");
    }
    return 0;
}
