/*
 * A record of RSA parameters and keys: bit size, key mode, signature padding, encryption scheme,
 * and the private and public keys. A static field table names each field with its type and
 * default. It routes key stores through lambdas that rebuild or validate the key. The private
 * key's validation verdict is kept beside it and read by prvkey_usable(), and copies go through
 * the same table.
 */
#include "qrsasa.h"

#include <iostream>

#include "qkeytext.h"
#include "qrecord_fields.h"

namespace Quorvex {

namespace {
const char kRecord[] = "qrsasa";
const char kPrvWord[] = "CryptoPP::RSA::PrivateKey";
const char kPubWord[] = "CryptoPP::RSA::PublicKey";
using prvkey_t = CryptoPP::InvertibleRSAFunction;
using pubkey_t = CryptoPP::RSAFunction;
}  // namespace

// Built once on first call and shared by every record; the defaults are 0 bits, GENKEYPAIR,
// PKCS15, PKCS and empty keys.
const auto& qrsasa::fields() {
    using q = qrsasa;
    // The keys are written outside key generation only, as DER text.
    static const auto list = make_record_fields<q>(
        report_field_line,
        std::make_tuple(
            field_access<int>{QV_TYPED_FIELD_TEXTS("qrsasa", "int"), 0},
            field_access<keymode_t>{QV_TYPED_FIELD_TEXTS("qrsasa", "keymode_t"), GENKEYPAIR},
            field_access<rsapadtype_t>{QV_TYPED_FIELD_TEXTS("qrsasa", "rsapadtype_t"), PKCS15},
            field_access<rsaenc_t>{QV_TYPED_FIELD_TEXTS("qrsasa", "rsaenc_t"), PKCS},
            field_access<prvkey_t>{QV_TYPED_FIELD_TEXTS("qrsasa", "CryptoPP::RSA::PrivateKey"), {}},
            field_access<pubkey_t>{QV_TYPED_FIELD_TEXTS("qrsasa", "CryptoPP::RSA::PublicKey"), {}}),
        std::make_tuple(
            field(BITSIZE, &q::bitsize, "bitsize"), field(MODE, &q::mode, "mode"),
            field(RSAPAD, &q::padtype, "padtype"), field(RSAENC, &q::enc, "enc"),
            field(PRVKEY, &q::prvkey, "prvkey")
                .stores([](q& r, prvkey_t v) {
                    r.prvkey = std::move(v);
                    // The verdict stays with the key until the next store, and prvkey_usable()
                    // reads it.
                    r.prvkey_invalid = !validate_key(r.prvkey, kRecord, kPrvWord);
                })
                .writes([](const q& r) { return r.mode != GENKEYPAIR ? der_text(r.prvkey) : std::string(); }),
            field(PUBKEY, &q::pubkey, "pubkey")
                .stores([](q& r, pubkey_t v) {
                    // The public key is rebuilt from modulus and exponent; only the private key's
                    // verdict is recorded.
                    r.pubkey.Initialize(v.GetModulus(), v.GetPublicExponent());
                    validate_key(r.pubkey, kRecord, kPubWord);
                })
                .writes(
                    [](const q& r) { return r.mode != GENKEYPAIR ? der_text(r.pubkey) : std::string(); })));
    return list;
}

QV_RECORD_FIELDS(qrsasa)

qrsasa::qrsasa(int b, keymode_t m, rsapadtype_t p, rsaenc_t e) : bitsize(b), mode(m), padtype(p), enc(e) {}

qrsasa::qrsasa(int b, keymode_t m, rsapadtype_t p, rsaenc_t e, CryptoPP::InvertibleRSAFunction prv,
               CryptoPP::RSAFunction pub)
    : bitsize(b), mode(m), padtype(p), enc(e), prvkey(std::move(prv)) {
    // Neither key is validated by this constructor.
    pubkey.Initialize(pub.GetModulus(), pub.GetPublicExponent());
}

// The verdict on the private key comes with it: the key is not validated again.
qrsasa::qrsasa(const qrsasa& o) : qsecass(), qkeyrecord() {
    fields().copy(*this, o);
    prvkey_invalid = o.prvkey_invalid;
}

qrsasa::qrsasa(const std::shared_ptr<qrsasa>& o) : qrsasa(*copy_source(o, "qrsasa")) {}

// A default key has a zero modulus, so a record that never received a private key is not usable.
bool qrsasa::prvkey_usable() const { return !prvkey_invalid && prvkey.GetModulus().NotZero(); }

std::string qrsasa::der_text(const CryptoPP::InvertibleRSAFunction& key) {
    // Private keys are written as PKCS#8 DER and public keys as X.509 DER, both turned into hex by
    // der_hex.
    return der_hex<CryptoPP::PKCS8PrivateKey>(key);
}
std::string qrsasa::der_text(const CryptoPP::RSAFunction& key) {
    return der_hex<CryptoPP::X509PublicKey>(key);
}

void qrsasa::to_xml(tinyxml2::XMLPrinter& printer, direction_t) {
    // Written as an element named rsasa; the direction is not used.
    fields().write_element(printer, "rsasa", *this);
}

}  // namespace Quorvex
