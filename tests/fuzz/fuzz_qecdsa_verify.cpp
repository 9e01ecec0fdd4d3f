// Fuzz target of ECDSA verification over prime and binary curves: the first
// byte selects one of a few fixed keys (both fields, every hash), the rest is
// a signed message (message followed by r || s). Verification must not
// throw, must leave its input alone, must answer 0 or error 49 of its own
// protocol, and may answer 0 only for a pair the library's own verifier,
// given the message and signature split at the curve's signature length,
// accepts. Seeds: the engines' signed messages of several lengths per key.
#include <functional>
#include <vector>

#include "qecdsa.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

// A record in PKIVERIFY holding the key pair of a fixed exponent.
template <class EC, class Rec>
std::shared_ptr<Rec> fixed_record(const CryptoPP::OID& curve, ike_hash_t hash) {
    const CryptoPP::DL_GroupParameters_EC<EC> params(curve);
    const std::vector<uint8_t> x(20, 0x5A);
    typename Rec::prvkey_t prv;
    prv.Initialize(params, CryptoPP::Integer(x.data(), x.size()));
    typename Rec::pubkey_t pub;
    prv.MakePublicKey(pub);
    auto sa = std::make_shared<Rec>(PKIVERIFY, hash, curve);
    sa->set_prvkey(ecdsa_slot_of(hash), prv);
    sa->set_pubkey(ecdsa_slot_of(hash), pub);
    return sa;
}

// One choice: the engine, its checked verification, and the library's
// verifier on the same key.
struct choice {
    std::shared_ptr<qprotocol> engine;
    std::function<uint32_t(const uint8_t*, std::size_t)> verify;
    std::function<bool(const qarray<uint8_t>&)> library_accepts;
};

template <class EC, class Rec, class Eng, class H>
choice make_choice(const CryptoPP::OID& curve, ike_hash_t hash) {
    auto sa = fixed_record<EC, Rec>(curve, hash);
    const auto pub = sa->get_pubkey(ecdsa_slot_of(hash));
    choice c;
    auto engine = std::make_shared<Eng>(sa);
    c.engine = engine;
    c.verify = [engine](const uint8_t* data, std::size_t size) {
        return qvfuzz::verify_checked(*engine, data, size);
    };
    c.library_accepts = [pub](const qarray<uint8_t>& in) {
        typename CryptoPP::ECDSA<EC, H>::Verifier verifier(pub);
        const uint32_t length = static_cast<uint32_t>(verifier.SignatureLength());
        if (in.get_size() < length) return false;
        const uint32_t n = in.get_size() - length;
        return verifier.VerifyMessage(in.get_ptr(), n, in.get_ptr() + n, length);
    };
    return c;
}

std::vector<choice>& choices() {
    static std::vector<choice> all = {
        make_choice<CryptoPP::ECP, qecdsafpsa, qecdsafp, CryptoPP::SHA256>(CryptoPP::ASN1::secp256r1(),
                                                                           HASH_SHA2_256),
        make_choice<CryptoPP::ECP, qecdsafpsa, qecdsafp, CryptoPP::SHA512>(CryptoPP::ASN1::secp384r1(),
                                                                           HASH_SHA2_512),
        make_choice<CryptoPP::ECP, qecdsafpsa, qecdsafp, CryptoPP::SHA384>(CryptoPP::ASN1::brainpoolP224r1(),
                                                                           HASH_SHA2_384),
        make_choice<CryptoPP::EC2N, qecdsaf2msa, qecdsaf2m, CryptoPP::SHA256>(CryptoPP::ASN1::sect233k1(),
                                                                              HASH_SHA2_256),
        make_choice<CryptoPP::EC2N, qecdsaf2msa, qecdsaf2m, CryptoPP::SHA384>(CryptoPP::ASN1::sect233r1(),
                                                                              HASH_SHA2_384),
    };
    return all;
}

}  // namespace

namespace qvfuzz {

std::vector<input> seeds() {
    auto out = seeds_by_choice(choices().size(), {0u, 1u, 40u, 130u}, [](uint8_t c, uint32_t n) {
        auto in = std::make_shared<qarray<uint8_t>>(pattern(n));
        std::shared_ptr<qarray<uint8_t>> sig;
        signature_of(choices()[c].engine)->sign(in, sig);
        require(choices()[c].engine->get_status() == 0 && sig && !sig->empty(), "signing failed");
        qarray<uint8_t> signed_msg = *in;
        signed_msg.append(*sig);
        return signed_msg;
    });
    out.push_back(with_selector(0, pattern(63)));
    out.push_back(with_selector(3, pattern(10)));
    return out;
}

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    choice& c = choices()[data[0] % choices().size()];
    const uint32_t status = c.verify(data + 1, size - 1);
    const uint32_t proto = status_protocol(status);
    qvfuzz::require(status == 0 || ((proto == static_cast<uint32_t>(ECDSAFP) ||
                                     proto == static_cast<uint32_t>(ECDSAF2M)) &&
                                    status_error(status) == 49),
                    "status neither 0 nor error 49 of ECDSA");
    if (status == 0)
        qvfuzz::require(c.library_accepts(*qvfuzz::packet(data + 1, size - 1)),
                        "verified a pair the library refuses");
    return 0;
}
