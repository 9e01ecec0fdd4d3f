// Drawing cases of the elliptic-curve signature kinds (ECDSA over prime and
// binary curves, Ed25519). They follow the
// public-key conventions of genvec_pk: key mode pick, key texts, key
// completion through the kind's engine, decoding, and the public-key stream
// registration.
#include <crypto++/xed25519.h>

#include <cstring>
#include <string>

#include "genvec.h"
#include "genvec_pk.h"
#include "qecdsa.h"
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
            genvec_pk::load_key<CryptoPP::ed25519PrivateKey>(keys.prv, "prvkey", "Ed25519");
        CryptoPP::ed25519Verifier verifier;
        static_cast<CryptoPP::ed25519PublicKey&>(verifier.AccessPublicKey()) =
            genvec_pk::load_key<CryptoPP::ed25519PublicKey>(keys.pub, "pubkey", "Ed25519");
        record->set_field<CryptoPP::ed25519Signer>(EDDSA_SIGNKEY, signer);
        record->set_field<CryptoPP::ed25519Verifier>(EDDSA_VERIFYKEY, verifier);
    } else if (mode != GENKEYPAIR) {
        // The texts are read all the same: a malformed one is an error whatever the hash.
        genvec_pk::der_of(keys.prv, "prvkey");
        genvec_pk::der_of(keys.pub, "pubkey");
    }
    register_pk_stream(f, record);
}

// What differs between the two ECDSA cases besides their types.
struct ecdsa_case {
    const char* kind;    // in the error texts
    const char* record;  // the `name` the element must carry
    const char* key;     // what its keys are, in messages
    int name_line, attribute_line, curve_line;
    bool hash_first;  // the hash is drawn before the curve
};

namespace {

const ecdsa_case kEcdsaFp = {"ECDSAFp", "ECDSAFPSA", "ECDSA prime-curve", 6726, 6739, 6789, false};
const ecdsa_case kEcdsaF2m = {"ECDSAF2M", "ECDSAF2MSA", "ECDSA binary-curve", 7013, 7026, 7076, true};

// The family's curve names as one colon list, in table order.
template <class EC>
std::string curve_list() {
    std::string list;
    for (const ecdsa_curve& c : ecdsa_family<EC>::curves)
        list += (list.empty() ? "" : ":") + std::string(c.name);
    return list;
}

}  // namespace

template <class EC, class Rec, class Eng>
void genvec::draw_ecdsa(frame& f, const ecdsa_case& c) {
    genvec_pk::key_texts keys;
    keymode_t mode = pick_key_mode(f);
    std::string curve;
    ike_hash_t hash = HASH_SHA2_256;
    const char* hashes = "HASH_SHA2_256:HASH_SHA2_384:HASH_SHA2_512";
    if (c.hash_first) EnumString<ike_hash_t>::To(hash, rand->getstr(hashes));
    curve = rand->getstr(curve_list<EC>().c_str());
    if (!c.hash_first) EnumString<ike_hash_t>::To(hash, rand->getstr(hashes));
    int32_t bitsize = 0;  // accepted and unused: the records keep their own

    each_attribute(f.security, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "bitsize") == 0)
            signed_number(f.security, name, value, bitsize);
        else if (std::strcmp(name, "mode") == 0)
            pick(mode, value);
        else if (keys.take(name, value))
            return;
        else if (std::strcmp(name, "hash") == 0)
            pick(hash, value);
        else if (std::strcmp(name, "curve") == 0)
            curve = value.find(':') == std::string::npos ? value : rand->getstr(value.c_str());
        else if (std::strcmp(name, "name") == 0)
            check_record_name(c.name_line, c.kind, c.record, name, value);
        else if (std::strcmp(name, "dir") != 0)
            unknown_attribute(c.attribute_line, c.kind, name, value);
    });
    // The curve chooses the hash: neither the drawn nor the given one stands.
    const std::string wanted = upper(curve.c_str());
    const ecdsa_curve* named = nullptr;
    for (const ecdsa_curve& k : ecdsa_family<EC>::curves)
        if (!named && upper(k.name) == wanted) named = &k;
    if (!named)
        throw std::runtime_error("on line " + std::to_string(c.curve_line) + " for " + c.kind +
                                 " unknown curve : " + wanted);
    const CryptoPP::OID oid = named->oid();
    hash = named->hash;
    const ecdsa_slot slot = ecdsa_slot_of(hash);

    if (mode != GENKEYPAIR && keys.incomplete()) {
        // Keys come from the engine's own entropy: no draw from the seed.
        std::shared_ptr<InterfaceVx::qlogger> none;
        Eng maker(hash, oid, none);
        if (maker.get_status() != 0)
            throw std::runtime_error(std::string("key generation for ") + c.kind + " failed");
        keys.prv = genvec_pk::text_of(maker.get_prvkey(slot));
        keys.pub = genvec_pk::text_of(maker.get_pubkey(slot));
    }
    auto record = std::make_shared<Rec>(mode, hash, oid);
    if (mode != GENKEYPAIR) {
        record->set_prvkey(slot, genvec_pk::load_key<typename Rec::prvkey_t>(keys.prv, "prvkey", c.key));
        record->set_pubkey(slot, genvec_pk::load_key<typename Rec::pubkey_t>(keys.pub, "pubkey", c.key));
    }
    register_pk_stream(f, record);
}

void genvec::draw_ecdsafp(frame& f) { draw_ecdsa<CryptoPP::ECP, qecdsafpsa, qecdsafp>(f, kEcdsaFp); }

void genvec::draw_ecdsaf2m(frame& f) { draw_ecdsa<CryptoPP::EC2N, qecdsaf2msa, qecdsaf2m>(f, kEcdsaF2m); }

}  // namespace Quorvex
