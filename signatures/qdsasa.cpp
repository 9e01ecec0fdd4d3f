/*
 * Holds one DSA key record: the size, the key mode, the domain parameters p, q and g, and a
 * private and a public key. All of these are declared once in a field list that drives access,
 * copying and XML output. Storing a private key through the list validates it and keeps the
 * verdict, which prvkey_usable() combines with a check for group parameters; storing a public key
 * only reports. Keys are written as hex DER outside key generation only, and parameters as
 * even-length hex.
 */
#include "qdsasa.h"

#include <iostream>

#include "qkeytext.h"
#include "qrecord_fields.h"

namespace Quorvex {

namespace {
const char kRecord[] = "qdsasa";
const char kPrvWord[] = "CryptoPP::DSA::PrivateKey";
const char kPubWord[] = "CryptoPP::DSA::PublicKey";

// A key without group parameters (the default one): the library neither
// validates, encodes nor uses it (it would follow a null pointer).
template <class Key>
bool has_parameters(const Key& key) {
    return key.GetGroupParameters().GetSubgroupOrder().NotZero();
}

template <class Key>
bool checked(const Key& key, const char* word) {
    // A parameterless key is reported here and never reaches validate_key().
    if (has_parameters(key)) return validate_key(key, kRecord, word);
    std::cerr << "In qdsasa::set_field(), invalid key for " << word << std::endl;
    return false;
}
}  // namespace

const auto& qdsasa::fields() {
    using R = qdsasa;
    using CryptoPP::Integer;
    // p, q and g as even hex text; the keys outside key generation only, as DER text.
    static const auto list = make_record_fields<R>(
        report_field_line,
        std::make_tuple(
            field_access<int>{QV_TYPED_FIELD_TEXTS("qdsasa", "int"), 0},
            field_access<keymode_t>{QV_TYPED_FIELD_TEXTS("qdsasa", "keymode_t"), GENKEYPAIR},
            field_access<Integer>{QV_TYPED_FIELD_TEXTS("qdsasa", "CryptoPP::Integer"), Integer::Zero()},
            field_access<prvkey_t>{QV_TYPED_FIELD_TEXTS("qdsasa", "CryptoPP::DSA::PrivateKey"), {}},
            field_access<pubkey_t>{QV_TYPED_FIELD_TEXTS("qdsasa", "CryptoPP::DSA::PublicKey"), {}}),
        std::make_tuple(
            field(BITSIZE, &R::bitsize, "bitsize"), field(MODE, &R::mode, "mode"),
            field(PRIME, &R::p, "prime").writes([](const R& r) { return parameter_text(r.p); }),
            field(SUBPRIME, &R::q, "subprime").writes([](const R& r) { return parameter_text(r.q); }),
            field(GENERATOR, &R::g, "generator").writes([](const R& r) { return parameter_text(r.g); }),
            field(PRVKEY, &R::prvkey, "prvkey")
                .stores([](R& r, prvkey_t v) {
                    r.prvkey = std::move(v);
                    // The verdict is kept for prvkey_usable(); a key that fails the check is still
                    // stored.
                    r.prvkey_invalid = !checked(r.prvkey, kPrvWord);
                })
                .writes([](const R& r) { return r.mode != GENKEYPAIR ? der_text(r.prvkey) : std::string(); }),
            field(PUBKEY, &R::pubkey, "pubkey")
                .stores([](R& r, pubkey_t v) {
                    r.pubkey = std::move(v);
                    // The public key's verdict is only printed, never kept.
                    checked(r.pubkey, kPubWord);
                })
                .writes(
                    [](const R& r) { return r.mode != GENKEYPAIR ? der_text(r.pubkey) : std::string(); })));
    return list;
}

QV_RECORD_FIELDS(qdsasa)

qdsasa::qdsasa(int b, keymode_t m) : bitsize(b), mode(m) {}

qdsasa::qdsasa(int b, keymode_t m, CryptoPP::Integer p_, CryptoPP::Integer q_, CryptoPP::Integer g_)
    : bitsize(b), mode(m), p(std::move(p_)), q(std::move(q_)), g(std::move(g_)) {}

qdsasa::qdsasa(int b, keymode_t m, prvkey_t prv, pubkey_t pub)
    : bitsize(b), mode(m), prvkey(std::move(prv)), pubkey(std::move(pub)) {}

// The verdict on the private key comes with it: the key is not validated again.
qdsasa::qdsasa(const qdsasa& o) : qsecass(), qkeyrecord() {
    // The list copies the listed fields; the validity flag is outside the list and is copied by
    // hand.
    fields().copy(*this, o);
    prvkey_invalid = o.prvkey_invalid;
}

qdsasa::qdsasa(const std::shared_ptr<qdsasa>& o) : qdsasa(*copy_source(o, "qdsasa")) {}

// Returns false for the default, parameterless key even if it was never marked invalid.
bool qdsasa::prvkey_usable() const { return !prvkey_invalid && has_parameters(prvkey); }

std::string qdsasa::parameter_text(const CryptoPP::Integer& value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // ByteCount() is 0 for zero, so zero leaves text empty here. Bytes go most significant first,
    // two uppercase digits each.
    for (unsigned i = value.ByteCount(); i-- > 0;) {
        const unsigned byte = value.GetByte(i);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    // Significant digits only, then one 0 in front, then one more for an odd count.
    const auto first = text.find_first_not_of('0');
    text = "0" + (first == std::string::npos ? std::string("0") : text.substr(first));
    // For example, 0xABC gives ABC and then 0ABC; 0xAB gives AB, 0AB and then 00AB; zero gives 00.
    return text.size() % 2 ? "0" + text : text;
}

std::string qdsasa::der_text(const prvkey_t& key) {
    // A key without parameters is written as empty text.
    return has_parameters(key) ? der_hex<CryptoPP::PKCS8PrivateKey>(key) : std::string();
}
std::string qdsasa::der_text(const pubkey_t& key) {
    return has_parameters(key) ? der_hex<CryptoPP::X509PublicKey>(key) : std::string();
}

void qdsasa::to_xml(tinyxml2::XMLPrinter& printer, direction_t) {
    // Written as an element named dsasa, whatever the direction.
    fields().write_element(printer, "dsasa", *this);
}

}  // namespace Quorvex
