// Drawing cases of the classical public-key kinds, RSA and DSA. They follow
// the public-key conventions of genvec_pk: key mode pick, key texts, key
// completion through the kind's engine (operating-system entropy, no draw
// from the seed), decoding, and the public-key stream registration.
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

#include "genvec.h"
#include "genvec_pk.h"
#include "qdsa.h"
#include "qdsasa.h"
#include "qrsa.h"
#include "qrsasa.h"

namespace Quorvex {

namespace {

// How a line names a key size: by the attribute that gave it, or as drawn.
std::string modulus_named(const tinyxml2::XMLElement* sec, bool given, int32_t bits) {
    const std::string size = "a modulus of " + std::to_string(bits) + " bits";
    return given ? std::string("the attribute bitsize=") + sec->Attribute("bitsize") + " gives " + size
                 : "the drawn " + size.substr(2);
}

// A key pair the engine could not make ends the call: a record without keys
// would sign and decrypt nothing. `size` names the size asked for.
void require_keys(qprotocol& maker, const char* kind, const std::string& size) {
    if (maker.get_status() != 0)
        throw std::runtime_error(std::string("for ") + kind + " " + size +
                                 ", which no key pair is made with: key generation refused");
}

// The largest RSA key taken: twice the largest size the drawing picks. A key
// of a hundred thousand bits would hold its generation (and every engine that
// signs or decrypts with it) for hours.
constexpr int32_t kLargestRsaBits = 16384;
// The smallest size the drawing picks.
constexpr int32_t kSmallestDrawnRsaBits = 768;

// `what` names the size: "bitsize 100000", "prvkey of 20000 bits".
void require_rsa_size(int line, int64_t bits, const std::string& what) {
    if (bits > kLargestRsaBits)
        throw std::runtime_error("on line " + std::to_string(line) + " for RSA " + what +
                                 " is above the largest key size of " + std::to_string(kLargestRsaBits) +
                                 " bits");
}

void require_rsa_key_size(int line, const CryptoPP::Integer& modulus, const char* which) {
    const int64_t bits = static_cast<int64_t>(modulus.BitCount());
    require_rsa_size(line, bits, std::string(which) + " of " + std::to_string(bits) + " bits");
}

}  // namespace

void genvec::draw_rsa(frame& f) {
    genvec_pk::key_texts keys;
    keymode_t mode = pick_key_mode(f);
    int32_t bitsize = rand->get_int("768:1024:2048:3078:4096:8192");
    bool bits_given = false;
    rsapadtype_t pad = PKCS15;
    EnumString<rsapadtype_t>::To(pad, rand->getstr("PKCS15:PSS"));
    rsaenc_t enc = PKCS;
    EnumString<rsaenc_t>::To(enc, rand->getstr("PKCS:OAEP_SHA"));

    each_attribute(f.security, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "bitsize") == 0)
            bits_given = signed_number(f.security, name, value, bitsize);
        else if (std::strcmp(name, "padtype") == 0)
            pick(pad, value);
        else if (std::strcmp(name, "mode") == 0)
            pick(mode, value);
        else if (std::strcmp(name, "enc") == 0)
            pick(enc, value);
        else if (keys.take(name, value))
            return;
        else if (std::strcmp(name, "name") == 0)
            check_record_name(6095, "RSA", "RSASA", name, value);
        else if (std::strcmp(name, "dir") != 0)
            unknown_attribute(6108, "RSA", name, value);
    });
    require_rsa_size(6112, bitsize, "bitsize " + std::to_string(bitsize));

    std::shared_ptr<qrsasa> record;
    if (mode == GENKEYPAIR) {
        // A stream that makes key pairs of a size none is made with would
        // expect an error on every packet: below the sizes the drawing picks
        // (where a pair is cheap to make), one pair is tried first.
        if (bitsize < kSmallestDrawnRsaBits) {
            std::shared_ptr<InterfaceVx::qlogger> none;
            qrsa maker(bitsize, pad, none);
            require_keys(maker, "RSA", modulus_named(f.security, bits_given, bitsize));
        }
        record = std::make_shared<qrsasa>(bitsize, mode, pad, enc);
    } else {
        if (keys.incomplete()) {
            // One generation: a second one on the same pool would give a pair
            // of the same kind at twice the cost.
            std::shared_ptr<InterfaceVx::qlogger> none;
            qrsa maker(bitsize, pad, none);
            require_keys(maker, "RSA", modulus_named(f.security, bits_given, bitsize));
            keys.prv = qrsasa::der_text(maker.get_field<CryptoPP::InvertibleRSAFunction>(PRVKEY));
            keys.pub = qrsasa::der_text(maker.get_field<CryptoPP::RSAFunction>(PUBKEY));
        }
        auto prv = genvec_pk::load_key<CryptoPP::InvertibleRSAFunction>(keys.prv, "prvkey", "RSA");
        auto pub = genvec_pk::load_key<CryptoPP::RSAFunction>(keys.pub, "pubkey", "RSA");
        require_rsa_key_size(6117, prv.GetModulus(), "prvkey");
        require_rsa_key_size(6118, pub.GetModulus(), "pubkey");
        record = std::make_shared<qrsasa>(bitsize, mode, pad, enc, std::move(prv), std::move(pub));
    }
    register_pk_stream(f, record);
}

void genvec::draw_dsa(frame& f) {
    genvec_pk::key_texts keys;
    std::string domain[3] = {"00", "00", "00"};  // prime, subprime, generator
    keymode_t mode = pick_key_mode(f);
    int32_t bitsize = rand->get_int("768:1024:2048:3072");
    bool bits_given = false;

    each_attribute(f.security, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "bitsize") == 0)
            bits_given = signed_number(f.security, name, value, bitsize);
        else if (std::strcmp(name, "mode") == 0)
            pick(mode, value);
        else if (std::strcmp(name, "prime") == 0)
            domain[0] = value;
        else if (std::strcmp(name, "subprime") == 0)
            domain[1] = value;
        else if (std::strcmp(name, "generator") == 0)
            domain[2] = value;
        else if (keys.take(name, value))
            return;
        else if (std::strcmp(name, "name") == 0)
            check_record_name(6299, "DSA", "DSASA", name, value);
        else if (std::strcmp(name, "dir") != 0)
            unknown_attribute(6312, "DSA", name, value);
    });

    // The library makes DSA keys for three moduli only: the nearest one
    // stands in for any other drawn or given size, and the record says so.
    const int32_t used = qdsa::accepted_size(bitsize);
    if (used != bitsize)
        std::cerr << "In genvec::engine, for DSA " << modulus_named(f.security, bits_given, bitsize)
                  << ", which no DSA key is made with: using " << used << std::endl;

    // The domain texts are not used: given keys carry their own domain
    // parameters, so a generated file read back keeps its keys.
    std::shared_ptr<qdsasa> record;
    if (mode == GENKEYPAIR) {
        record = std::make_shared<qdsasa>(used, mode);
    } else {
        if (keys.incomplete()) {
            std::shared_ptr<InterfaceVx::qlogger> none;
            qdsa maker(used, none);
            require_keys(maker, "DSA", "a modulus of " + std::to_string(used) + " bits");
            keys.prv = qdsasa::der_text(maker.get_field<qdsasa::prvkey_t>(PRVKEY));
            keys.pub = qdsasa::der_text(maker.get_field<qdsasa::pubkey_t>(PUBKEY));
        }
        // The private key first, as every kind reads them: a refusal names the same attribute everywhere.
        auto prv = genvec_pk::load_key<qdsasa::prvkey_t>(keys.prv, "prvkey", "DSA");
        auto pub = genvec_pk::load_key<qdsasa::pubkey_t>(keys.pub, "pubkey", "DSA");
        record = std::make_shared<qdsasa>(used, mode, std::move(prv), std::move(pub));
    }
    register_pk_stream(f, record);
}

}  // namespace Quorvex
