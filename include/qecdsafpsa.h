// The ECDSA key record over curves of prime fields: its names and curve
// table; the template it shares with qecdsaf2msa is in qecdsa_record.h.
#pragma once

#include "qecdsa_record.h"

namespace Quorvex {

template <>
struct ecdsa_family<CryptoPP::ECP> {
    static constexpr const char* record = "qecdsafpsa";   // class name in messages
    static constexpr const char* xml_name = "ecdsafpsa";  // `name` attribute
    static constexpr const char* key_words = "CryptoPP::ECDSAFp";
    static constexpr const char* engine = "qecdsafp";
    static constexpr bool getters_by_name = false;  // getter lines say get_field()
    static constexpr protocol_t kind = ECDSAFP;
    static constexpr ecdsa_curve curves[8] = {
        {"brainpoolP224r1", CryptoPP::ASN1::brainpoolP224r1, HASH_SHA2_256},
        {"brainpoolP256r1", CryptoPP::ASN1::brainpoolP256r1, HASH_SHA2_256},
        {"brainpoolP384r1", CryptoPP::ASN1::brainpoolP384r1, HASH_SHA2_384},
        {"brainpoolP512r1", CryptoPP::ASN1::brainpoolP512r1, HASH_SHA2_512},
        {"secp224r1", CryptoPP::ASN1::secp224r1, HASH_SHA2_256},
        {"secp256r1", CryptoPP::ASN1::secp256r1, HASH_SHA2_256},
        {"secp384r1", CryptoPP::ASN1::secp384r1, HASH_SHA2_384},
        {"secp521r1", CryptoPP::ASN1::secp521r1, HASH_SHA2_512},
    };
};

class qecdsafpsa : public qecdsa_record<CryptoPP::ECP> {
public:
    using qecdsa_record::qecdsa_record;
    qecdsafpsa() = default;
    qecdsafpsa(const qecdsafpsa& other) : qecdsa_record() { copy_from(other); }
    // A null source copies nothing, after one line on standard error.
    explicit qecdsafpsa(const std::shared_ptr<qecdsafpsa>& other) : qecdsa_record() {
        copy_from(other.get());
    }
};

extern template class qecdsa_record<CryptoPP::ECP>;

}  // namespace Quorvex
