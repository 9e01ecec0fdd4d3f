// Fuzz target of integrity decapsulation. The first byte chooses the receiving
// record (algorithm, key, IV, ICV length); the rest is the received data with
// its ICV at the end. Besides the checks of every engine: an accepted payload
// must carry the ICV the sending side computes over its data, and a refused one
// gives ICVLEN zero bytes. Seeds: data with the ICV the engine sent.
#include "qintegrity.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

struct config {
    auth_t auth;
    uint32_t keylen, ivlen, icvlen;  // keylen 0: an unkeyed hash or a CRC
    direction_t send, receive;
};
const config table[] = {
    {SHA256, 0, 0, 32, ENC, DEC},        {MD5, 0, 0, 16, ENC, DEC},
    {SHA3_512, 0, 0, 64, ENC, DEC},      {SHAKE128, 0, 0, 32, ENC, DEC},
    {HMAC_SHA1, 20, 0, 12, ENC, DEC},    {HMAC_SHA2_256, 32, 0, 16, ENC, DEC},
    {AES_XCBC_MAC, 16, 0, 12, ENC, DEC}, {AES_CMAC, 16, 0, 16, ENC, DEC},
    {AES_GMAC, 16, 12, 16, ENC, DEC},    {POLY1305, 32, 0, 16, ENC, DEC},
    {SNOWA, 16, 16, 4, UPLINK, UPLINK},  {ZUCA, 16, 16, 4, DOWNLINK, DOWNLINK},
    {CRC_POLY, 0, 0, 4, ENC, DEC},       {CRC_POLY, 0, 0, 2, ENC, DEC},
    {CRC32_IETF, 0, 0, 4, ENC, DEC},
};
constexpr std::size_t kConfigs = sizeof table / sizeof table[0];

std::shared_ptr<qintegritysa> record_for(uint8_t choice, bool sending) {
    const config& c = table[choice % kConfigs];
    const direction_t dir = sending ? c.send : c.receive;
    if (c.auth == CRC_POLY) {  // CRC-32C, or CRC-16/XMODEM for a 2-byte ICV
        const bool wide = c.icvlen == 4;
        auto sa = std::make_shared<qintegritysa>(c.auth, wide ? 0x1EDC6F41u : 0x1021u, wide ? 32u : 16u,
                                                 !wide, wide, wide, wide);
        sa->set_field<direction_t>(DIRECTION, dir);
        return sa;
    }
    if (c.keylen == 0) {  // a hash, or a named CRC (no authenticator behind it: the ICV stays zero)
        auto sa = std::make_shared<qintegritysa>(c.auth);
        sa->set_field<direction_t>(DIRECTION, dir);
        if (sa->get_field<uint32_t>(ICVLEN) == 0) sa->set_field<uint32_t>(ICVLEN, c.icvlen);
        return sa;
    }
    qvfuzz::bytes_ptr key = std::make_shared<qarray<uint8_t>>(qvfuzz::pattern(c.keylen, 0x0B));
    qvfuzz::bytes_ptr iv = std::make_shared<qarray<uint8_t>>(qvfuzz::pattern(c.ivlen, 0x30));
    return std::make_shared<qintegritysa>(c.auth, key, iv, dir, c.icvlen, 0x12345678, 0x15);
}

}  // namespace

namespace qvfuzz {

std::vector<input> seeds() {
    return seeds_by_choice(kConfigs, {0, 1, 64, 200}, [](uint8_t c, uint32_t n) {
        auto sa = record_for(c, true);
        qintegrity engine(sa);
        qarray<uint8_t> sent = pattern(n);
        sent.append(encap(engine, sent));
        return sent;
    });
}

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto sa = record_for(data[0], false);
    const uint32_t icvlen = sa->get_field<uint32_t>(ICVLEN);
    qintegrity engine(sa);
    uint32_t status = 0;
    const qarray<uint8_t> out = qvfuzz::decap_checked(engine, INTEGRITY, data + 1, size - 1, &status);
    const std::size_t n = size - 1;
    if (status == 0) {
        qvfuzz::require(n >= icvlen, "a payload shorter than its ICV accepted");
        const qarray<uint8_t> icv(data + 1 + (n - icvlen), icvlen);
        qvfuzz::require(out == icv, "accepted, but the output is not the received ICV");
        auto tx = record_for(data[0], true);
        qintegrity sender(tx);
        qvfuzz::require(
            qvfuzz::encap(sender, qarray<uint8_t>(data + 1, static_cast<uint32_t>(n - icvlen))) == icv,
            "accepted an ICV the sender does not compute");
    } else if (status_error(status) == 6) {
        qvfuzz::require(out == qarray<uint8_t>(icvlen),
                        "a mismatch gave something other than ICVLEN zero bytes");
    }
    return 0;
}
