// Drawing cases of the elliptic-curve signature kinds. They follow the
// public-key conventions of genvec_pk: key mode pick, key texts, key
// completion through the kind's engine, decoding, and the public-key stream
// registration.
#include <crypto++/xed25519.h>

#include <cstring>
#include <string>

#include "genvec.h"
#include "genvec_pk.h"
#include "qecdsaed.h"
#include "qecdsaedsa.h"

namespace Quorvex {

void genvec::draw_ecdsaed(frame& f) {
    genvec_pk::key_texts keys;
    keymode_t mode = pick_key_mode(f);
    std::string curve = rand->getstr("curve25519");
    ike_hash_t hash = HASH_SHA2_512;
    EnumString<ike_hash_t>::To(hash, rand->getstr("HASH_SHA2_512"));

    each_attribute(f.security, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "mode") == 0)
            pick(mode, value);
        else if (keys.take(name, value))
            return;
        else if (std::strcmp(name, "hash") == 0)
            pick(hash, value);
        else if (std::strcmp(name, "curve") == 0)
            curve = value.find(':') == std::string::npos ? value : rand->getstr(value.c_str());
        else if (std::strcmp(name, "name") == 0)
            check_record_name(6511, "ECDSAEd", "ECDSAEDSA", name, value);
        else if (std::strcmp(name, "dir") != 0)
            unknown_attribute(6524, "ECDSAEd", name, value);
    });
    if (upper(curve.c_str()) != "CURVE25519")
        throw std::runtime_error("on line 6548 for EdDSA unknown curve : " + upper(curve.c_str()));
    const CryptoPP::OID oid = qecdsaedsa::curve25519();

    if (mode != GENKEYPAIR && keys.incomplete()) {
        // Keys come from the engine's own entropy: no draw from the seed.
        std::shared_ptr<InterfaceVx::qlogger> none;
        qecdsaed maker(hash, oid, none);
        if (hash == HASH_SHA2_512) {
            keys.prv = genvec_pk::text_of(maker.get_field<CryptoPP::ed25519PrivateKey>(PRVKEY));
            keys.pub = genvec_pk::text_of(maker.get_field<CryptoPP::ed25519PublicKey>(PUBKEY));
        }
    }
    auto record = std::make_shared<qecdsaedsa>(mode, hash, oid);
    if (mode != GENKEYPAIR && hash == HASH_SHA2_512) {
        CryptoPP::ed25519Signer signer;
        static_cast<CryptoPP::ed25519PrivateKey&>(signer.AccessPrivateKey()) =
            genvec_pk::load_key<CryptoPP::ed25519PrivateKey>(keys.prv, "prvkey");
        CryptoPP::ed25519Verifier verifier;
        static_cast<CryptoPP::ed25519PublicKey&>(verifier.AccessPublicKey()) =
            genvec_pk::load_key<CryptoPP::ed25519PublicKey>(keys.pub, "pubkey");
        record->set_field<CryptoPP::ed25519Signer>(EDDSA_SIGNKEY, signer);
        record->set_field<CryptoPP::ed25519Verifier>(EDDSA_VERIFYKEY, verifier);
    } else if (mode != GENKEYPAIR) {
        // The texts are read all the same: a malformed one is an error whatever the hash.
        genvec_pk::der_of(keys.prv, "prvkey");
        genvec_pk::der_of(keys.pub, "pubkey");
    }
    register_pk_stream(f, record);
}

}  // namespace Quorvex
