// Fuzz target of RSA verification and decryption under one key pair of the
// run. The first byte chooses the operation and setting (verify with PKCS15 or
// PSS, decrypt with PKCS or OAEP_SHA); the rest is the signed message or the
// ciphertext. Nothing may be thrown, the input stays as it was, the status is
// 0 or an RSA failure (47, 48, 49), a refused ciphertext gives an empty output
// and an accepted one at most the key's largest plaintext. Seeds: signed
// messages and ciphertexts the engine makes, and inputs of the wrong length.
#include <exception>

#include "qrsa.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

constexpr uint32_t kBytes = 128;  // a 1024-bit key

struct config {
    bool decrypt;
    rsapadtype_t pad;
    rsaenc_t enc;
};
const config table[] = {
    {false, PKCS15, PKCS}, {false, PSS, PKCS}, {true, PKCS15, PKCS}, {true, PKCS15, OAEP_SHA}};
constexpr std::size_t kConfigs = sizeof table / sizeof table[0];

std::shared_ptr<qrsasa>& pair() {
    static std::shared_ptr<qrsasa> sa = [] {
        std::shared_ptr<InterfaceVx::qlogger> none;
        qrsa engine(8 * kBytes, PKCS15, none);
        std::shared_ptr<qrsasa> out;
        engine.get_security(out);
        return out;
    }();
    return sa;
}

qrsa engine_for(uint8_t choice) {
    const config& c = table[choice % kConfigs];
    auto sa = std::make_shared<qrsasa>(pair());
    sa->set_field<rsapadtype_t>(RSAPAD, c.pad);
    sa->set_field<rsaenc_t>(RSAENC, c.enc);
    return qrsa(sa);
}

}  // namespace

namespace qvfuzz {

std::vector<input> seeds() {
    return seeds_by_choice(kConfigs, {0, 1, 17, 40}, [](uint8_t c, uint32_t n) {
        qrsa e = engine_for(c);
        auto in = std::make_shared<qarray<uint8_t>>(pattern(n));
        bytes_ptr out;
        if (table[c % kConfigs].decrypt) {
            e.encrypt(in, out);
            return n == 40 ? pattern(n) : *out;  // one input of the wrong length
        }
        e.sign(in, out);
        qarray<uint8_t> signed_msg = *in;
        signed_msg.append(*out);
        return signed_msg;
    });
}

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const config& c = table[data[0] % kConfigs];
    qrsa e = engine_for(data[0]);
    qvfuzz::bytes_ptr in = qvfuzz::packet(data + 1, size - 1);
    const qarray<uint8_t> before = *in;
    qvfuzz::bytes_ptr out;
    try {
        e.update_status(0x12345678);  // every operation reports afresh
        if (c.decrypt)
            e.decrypt(in, out);
        else
            e.verify(in);
    } catch (const std::exception&) {
        qvfuzz::fail("the engine threw");
    }
    qvfuzz::require(*in == before, "the engine changed its input");
    const uint32_t st = e.get_status();
    const uint32_t error = status_error(st);
    qvfuzz::require(st == 0 || (status_protocol(st) == static_cast<uint32_t>(RSA) &&
                                (error == 47 || error == 48 || error == 49)),
                    "status neither 0 nor an RSA failure");
    if (!c.decrypt) {
        qvfuzz::require(st != 0 || before.get_size() >= kBytes,
                        "a message shorter than a signature verified");
        return 0;
    }
    qvfuzz::require(out != nullptr, "decryption left no output");
    if (st != 0) qvfuzz::require(out->empty(), "a refused ciphertext left output");
    qvfuzz::require(st != 0 || before.get_size() == kBytes, "a ciphertext of another length decrypted");
    qvfuzz::require(out->get_size() <= kBytes - 11, "a plaintext longer than the key takes");
    return 0;
}
