// The ECDSA key record over curves of binary fields: its names and curve
// table; the template it shares with qecdsafpsa is in qecdsa_record.h.
#pragma once

#include "qecdsa_record.h"

namespace Quorvex {

template <>
struct ecdsa_family<CryptoPP::EC2N> {
    static constexpr const char* record = "qecdsaf2msa";
    static constexpr const char* xml_name = "ecdsaf2msa";
    static constexpr const char* key_words = "CryptoPP::ECDSAF2M";
    static constexpr const char* engine = "qecdsaf2m";
    static constexpr bool getters_by_name = true;  // getter lines name the getter
    static constexpr protocol_t kind = ECDSAF2M;
    static constexpr ecdsa_curve curves[8] = {
        {"sect233k1", CryptoPP::ASN1::sect233k1, HASH_SHA2_256},
        {"sect283k1", CryptoPP::ASN1::sect283k1, HASH_SHA2_256},
        {"sect409k1", CryptoPP::ASN1::sect409k1, HASH_SHA2_384},
        {"sect571k1", CryptoPP::ASN1::sect571k1, HASH_SHA2_512},
        {"sect233r1", CryptoPP::ASN1::sect233r1, HASH_SHA2_256},
        {"sect283r1", CryptoPP::ASN1::sect283r1, HASH_SHA2_256},
        {"sect409r1", CryptoPP::ASN1::sect409r1, HASH_SHA2_384},
        {"sect571r1", CryptoPP::ASN1::sect571r1, HASH_SHA2_512},
    };
};

class qecdsaf2msa : public qecdsa_record<CryptoPP::EC2N> {
public:
    using qecdsa_record::qecdsa_record;
    qecdsaf2msa() = default;
    qecdsaf2msa(const qecdsaf2msa& other) : qecdsa_record() { copy_from(other); }
    // A null source copies nothing, after one line on standard error.
    explicit qecdsaf2msa(const std::shared_ptr<qecdsaf2msa>& other) : qecdsa_record() {
        copy_from(other.get());
    }
};

extern template class qecdsa_record<CryptoPP::EC2N>;

}  // namespace Quorvex
