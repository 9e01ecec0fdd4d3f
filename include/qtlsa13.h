// Record of the TLS 1.3 record-layer engine: direction, cipher suite, content
// type, the 64-bit record sequence number, tag and IV lengths, the static IV,
// the traffic key, the anti-replay length and window, and the MTU. Written to
// XML as the `security` element "tlsa13" (the MTU is not written).
//
// Fields are read through get_field<T> for the value types of the field list
// (qtlsa13.cpp; arrays as copies tagged BIG); only
// DIRECTION and SEQNUM can be set afterwards. A field that a type does not serve
// prints one line on standard error, changes nothing, and the getter returns
// the type's fallback.
//
// Null suite: when the suite's name contains "WITH_NULL_", key and IV are stored
// empty whatever is passed; the stored lengths keep the values passed.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>

#include "qarray.h"
#include "qenums.h"
#include "qrecord_params.h"
#include "qsecass.h"

namespace Quorvex {

// The values the full constructor takes, named, with the default record's values.
struct qtlsa13_params {
    direction_t direction = ENCAP;
    tls_ciphersuite_t suite = TLS_AES_128_GCM_SHA256;
    tlstype_t type = APPLICATION;
    uint64_t seqnum = 0;
    uint32_t icvlen = 16;
    uint32_t ivlen = 12;
    qarray<uint8_t> iv = qarray<uint8_t>(12);
    uint32_t ckeylen = 16;
    qarray<uint8_t> cipherkey = qarray<uint8_t>(16);
    uint32_t arlen = 0;
    qarray<uint8_t> arwin;
    uint32_t mtu = 0;
};

class qtlsa13 : public qsecass, private qtlsa13_params {
public:
    using params = qtlsa13_params;
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

    // ENCAP, TLS_AES_128_GCM_SHA256, APPLICATION, sequence number 0, tag 16, IV
    // and key of 12 and 16 zero bytes, no window, MTU 0.
    qtlsa13() = default;
    // Key and IV keep their byte-order tags (a NULL suite keeps neither); the
    // window is stored tagged BIG (reversed when given LITTLE).
    explicit qtlsa13(params p);
    // Independent copy of every field (arrays tagged BIG); the null suite's key and IV stay empty.
    qtlsa13(const qtlsa13& other);
    explicit qtlsa13(const std::shared_ptr<qtlsa13>& other);
    qtlsa13& operator=(const qtlsa13&) = delete;
    // Erases key and IV securely.
    ~qtlsa13() override;

    QV_DECLARE_RECORD_FIELDS

    // Stores `dir` as the record's direction, then writes the record.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

    // Whether the suite's name marks the null suite (no key, no IV).
    static bool null_suite(tls_ciphersuite_t suite);

private:
    QV_RECORD_PARAMS_FIELDS(qtlsa13)
};

}  // namespace Quorvex
