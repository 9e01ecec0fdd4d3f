// Fuzz target of Ed25519 verification: the input is a signed message (message
// followed by a 64-byte signature) under one fixed key pair. Verification must
// not throw, must leave its input alone, must answer 0 or error 49 of ECDSAED,
// and may answer 0 only for the signature the key itself makes of the message
// (Ed25519 signatures are deterministic). Seeds: signed messages of several
// lengths, an empty message and inputs shorter than a signature.
#include <crypto++/xed25519.h>

#include <vector>

#include "qecdsaed.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

std::shared_ptr<qecdsaedsa> fixed_record() {
    const std::vector<uint8_t> secret(32, 0x5A);
    auto sa = std::make_shared<qecdsaedsa>(PKIVERIFY, HASH_SHA2_512, qecdsaedsa::curve25519());
    CryptoPP::ed25519Signer signer(secret.data());
    sa->set_field<CryptoPP::ed25519Signer>(EDDSA_SIGNKEY, signer);
    sa->set_field<CryptoPP::ed25519Verifier>(EDDSA_VERIFYKEY, CryptoPP::ed25519Verifier(signer));
    return sa;
}

qecdsaed& engine() {
    static std::shared_ptr<qecdsaedsa> sa = fixed_record();
    static qecdsaed e(sa);
    return e;
}

qarray<uint8_t> signature_of(const qarray<uint8_t>& message) {
    auto in = std::make_shared<qarray<uint8_t>>(message);
    std::shared_ptr<qarray<uint8_t>> sig;
    engine().sign(in, sig);
    qvfuzz::require(engine().get_status() == 0 && sig && sig->get_size() == 64, "signing failed");
    return *sig;
}

}  // namespace

namespace qvfuzz {

std::vector<input> seeds() {
    std::vector<input> out;
    for (uint32_t n : {0u, 1u, 31u, 64u, 200u}) {
        qarray<uint8_t> signed_msg = pattern(n);
        signed_msg.append(signature_of(pattern(n)));
        out.push_back(bytes_of(signed_msg));
    }
    out.push_back(bytes_of(pattern(10)));
    out.push_back(bytes_of(pattern(63)));
    return out;
}

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const uint32_t status = qvfuzz::verify_checked(engine(), data, size);
    const qarray<uint8_t> before = *qvfuzz::packet(data, size);
    qvfuzz::require(status == 0 || (status_protocol(status) == static_cast<uint32_t>(ECDSAED) &&
                                    status_error(status) == 49),
                    "status neither 0 nor error 49 of ECDSAED");
    if (status == 0) {
        qvfuzz::require(size >= 64, "a signed message shorter than a signature verified");
        const uint32_t n = static_cast<uint32_t>(size - 64);
        qvfuzz::require(before.extract(n, 64) == signature_of(before.extract(0, n)),
                        "verified a signature the key does not make");
    }
    return 0;
}
