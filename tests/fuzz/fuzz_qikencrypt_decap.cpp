// Fuzz target of SK payload checking. The first byte chooses the transform: an
// encryption transform (every one of the table and a few it refuses) whose
// received IV is the next IV-length bytes and whose SK input is the rest, or,
// with the top bit set, an integrity transform checking the rest. Checks: a
// refusal leaves an empty output (encryption) or ICV (integrity refusals); an
// accepted SK payload gives the payload without padding and never more than the
// input holds; an accepted ICV is the received one, taken off the input; the
// same input answers the same way twice. Seeds: SK payloads the sending side
// made.
#include <algorithm>

#include "../support/ike_transforms.h"
#include "qikencrypt.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;

using encr_config = qvtest::ike_encr;
// Every transform of the table, then two it refuses.
const encr_config refused[] = {{ENCR_NULL, 16, 0, 8, 0, 0}, {encr_id_t(99), 32, 4, 8, 16, 0}};
constexpr uint8_t kTable = sizeof qvtest::ike_encr_table / sizeof qvtest::ike_encr_table[0];
constexpr uint8_t kEncr = kTable + 2;
const encr_config& encr_choice(uint8_t choice) {
    return choice < kTable ? qvtest::ike_encr_table[choice] : refused[choice - kTable];
}

struct integ_config {
    integ_id_t id;
    uint32_t keylen, icvlen;
};
const integ_config integ_table[] = {
    {AUTH_HMAC_MD5_96, 16, 12}, {AUTH_HMAC_SHA1_160, 20, 20},     {AUTH_AES_XCBC_96, 16, 12},
    {AUTH_AES_CMAC_96, 16, 12}, {AUTH_HMAC_SHA2_256_128, 32, 16}, {AUTH_HMAC_SHA2_512_256, 64, 32},
    {AUTH_DES_MAC, 8, 0},       {AUTH_AES_128_GMAC, 16, 0},       {integ_id_t(15), 16, 0},
};
constexpr uint8_t kInteg = sizeof integ_table / sizeof integ_table[0];

std::shared_ptr<qikencrypt> object() {
    static auto logger = std::make_shared<InterfaceVx::qlogger>("/dev/null", false, 0);
    static auto rand = std::make_shared<qrand>(7296);
    static auto ike = std::make_shared<qikencrypt>(logger, rand);
    return ike;
}

// Initiator and responder share the keys, so that DECAP opens what ENCAP made.
std::shared_ptr<qikev2sa> encr_record(const encr_config& c) {
    auto sa = std::make_shared<qikev2sa>();
    sa->set_field<encr_id_t>(CIPHER, c.id);
    for (field_t f : {SKei, SKer}) sa->set_field<bytes>(f, qvfuzz::pattern(c.keylen, 0x21));
    for (field_t f : {SKsi, SKsr}) sa->set_field<bytes>(f, qvfuzz::pattern(c.saltlen, 0xA5));
    return sa;
}

std::shared_ptr<qikev2sa> integ_record(const integ_config& c) {
    auto sa = std::make_shared<qikev2sa>();
    sa->set_field<integ_id_t>(INTEG, c.id);
    for (field_t f : {SKai, SKar}) sa->set_field<bytes>(f, qvfuzz::pattern(c.keylen, 0x5A));
    return sa;
}

struct decap_result {
    bool ok;
    bytes out;
    bytes input_after;
};

decap_result open_sk(const encr_config& c, const uint8_t* data, std::size_t size) {
    const std::size_t ivlen = std::min<std::size_t>(c.ivlen, size);
    auto iv = std::make_shared<bytes>(data, uint32_t(ivlen));
    bytes input(data + ivlen, uint32_t(size - ivlen));
    auto out = std::make_shared<bytes>(qvfuzz::pattern(3));
    auto sa = encr_record(c);
    const bool ok = object()->encrypt(DECAP, sa, input, out, iv);
    qvfuzz::require(out != nullptr, "no output array");
    return {ok, *out, input};
}

decap_result check_icv(const integ_config& c, const uint8_t* data, std::size_t size) {
    bytes input(data, uint32_t(size));
    auto icv = std::make_shared<bytes>(qvfuzz::pattern(3));
    auto sa = integ_record(c);
    const bool ok = object()->integrity(DECAP, sa, input, icv);
    qvfuzz::require(icv != nullptr, "no ICV array");
    return {ok, *icv, input};
}

}  // namespace

namespace qvfuzz {

std::vector<input> seeds() {
    std::vector<input> out = seeds_by_choice(kEncr, {0, 1, 20, 100}, [](uint8_t choice, uint32_t n) {
        const encr_config& c = encr_choice(choice);
        auto sa = encr_record(c);
        bytes in = pattern(c.aad(), 0x80);
        in.append(pattern(n, 0x40));
        auto sealed = std::make_shared<bytes>();
        std::shared_ptr<bytes> iv;
        if (!object()->encrypt(ENCAP, sa, in, sealed, iv)) return pattern(c.ivlen + c.aad() + n + 1);
        bytes sent = *iv;
        sent.append(pattern(c.aad(), 0x80));
        sent.append(*sealed);
        return sent;
    });
    for (const input& v : seeds_by_choice(kInteg, {0, 40}, [](uint8_t choice, uint32_t n) {
             const integ_config& c = integ_table[choice];
             auto sa = integ_record(c);
             bytes msg = pattern(n, 0x33);
             std::shared_ptr<bytes> icv;
             if (object()->integrity(ENCAP, sa, msg, icv)) msg.append(*icv);
             return msg;
         })) {
        input seed = v;
        seed[0] |= 0x80;
        out.push_back(seed);
    }
    return out;
}

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    ++data;
    --size;
    if (choice & 0x80) {
        const integ_config& c = integ_table[(choice & 0x7F) % kInteg];
        const decap_result r = check_icv(c, data, size);
        if (r.ok) {
            qvfuzz::require(c.icvlen && size >= c.icvlen, "an ICV accepted where none can be");
            qvfuzz::require(r.input_after == bytes(data, uint32_t(size - c.icvlen)), "the ICV not taken off");
            qvfuzz::require(r.out == bytes(data + size - c.icvlen, c.icvlen),
                            "accepted an ICV other than the one received");
        } else if (c.icvlen == 0 || size < c.icvlen) {
            qvfuzz::require(r.out.empty(), "a refused transform or short input left an ICV");
            qvfuzz::require(r.input_after == bytes(data, uint32_t(size)), "a refusal changed the input");
        }
        const decap_result again = check_icv(c, data, size);
        qvfuzz::require(again.ok == r.ok && again.out == r.out, "the same input answered differently");
        return 0;
    }
    const encr_config& c = encr_choice(choice % kEncr);
    const decap_result r = open_sk(c, data, size);
    if (!r.ok) {
        qvfuzz::require(r.out.empty(), "a refused SK payload left output");
    } else {
        qvfuzz::require(size >= c.ivlen + c.aad() + c.icvlen + 1,
                        "accepted an SK payload shorter than its parts");
        const std::size_t body = size - c.ivlen - c.aad() - c.icvlen;
        qvfuzz::require(r.out.get_size() < body && r.out.get_size() + 256 >= body,
                        "the payload is not the decrypted data less padding and pad length");
    }
    const decap_result again = open_sk(c, data, size);
    qvfuzz::require(again.ok == r.ok && again.out == r.out, "the same input answered differently");
    return 0;
}
