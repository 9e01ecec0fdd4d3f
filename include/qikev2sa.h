// The security association of one IKEv2 SA: identification of the exchange
// (connection name, exchange type, next payload, version, flags, message IDs,
// SPIs, nonces), the negotiated transforms with their lengths, the keys derived
// for them, an IV, and an anti-replay window length and window.
//
// Fields are reached only through get_field<T>/set_field<T> by field_t, for the
// value types of the field list (qikev2sa.cpp). A field that a type does not
// answer leaves the record unchanged, prints one line on standard error, and the
// getter returns the type's fallback.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qenums.h"
#include "qenums_ike.h"
#include "qrecord_params.h"
#include "qsecass.h"

namespace Quorvex {

// The values the full constructor takes, named, with the default record's values.
struct qikev2sa_params {
    direction_t direction = ENCAP;
    std::string connection = "NOCONNECTION";
    exchg_t exchange = EXCHG_IKE_SA_INIT;
    ike_pyld_t nxtpyld = PYLD_SA;
    uint8_t major_version = 2;
    uint8_t minor_version = 0;
    uint8_t flags = 8;
    qarray<uint8_t> spi_i;
    qarray<uint8_t> spi_r;
    uint32_t msgid_init = 0;
    uint32_t msgid_resp = 0;
    qarray<uint8_t> nonce_i;
    qarray<uint8_t> nonce_r;
    qarray<uint8_t> sk_d;
    encr_id_t cipher = ENCR_AES_CBC;
    uint32_t ckeylen = 16;
    qarray<uint8_t> sk_ei;
    qarray<uint8_t> sk_er;
    uint32_t ivlen = 16;
    qarray<uint8_t> iv;
    uint32_t saltlen = 0;
    qarray<uint8_t> sk_si;
    qarray<uint8_t> sk_sr;
    integ_id_t integ = AUTH_NONE;
    uint32_t akeylen = 0;
    qarray<uint8_t> sk_ai;
    qarray<uint8_t> sk_ar;
    uint32_t icvlen = 12;
    prf_id_t prf = PRF_HMAC_SHA2_256;
    uint32_t prflen = 32;
    qarray<uint8_t> sk_pi;
    qarray<uint8_t> sk_pr;
    dh_id_t dh = DH_MODP_3072;
    auth_method_t ikeauth = AUTH_RSA;
    uint32_t arlen = 0;
};

class qikev2sa : public qsecass, private qikev2sa_params {
public:
    using params = qikev2sa_params;
    using bytes = qarray<uint8_t>;

    // Version 2.0, exchange 34, AES-CBC (16-byte key and IV, no salt), no
    // integrity transform, PRF HMAC-SHA2-256 (32-byte keys), group 15, RSA.
    qikev2sa();
    // Every array is stored as a copy retagged BIG (a LITTLE array is stored
    // reversed); ARWIN starts empty.
    explicit qikev2sa(params p);
    // Copies every field (arrays tagged BIG), but ARWIN starts empty.
    qikev2sa(const qikev2sa& other);
    explicit qikev2sa(const std::shared_ptr<qikev2sa>& other);
    qikev2sa& operator=(const qikev2sa&) = delete;
    ~qikev2sa() override;

    // Arrays come back as copies tagged BIG and are stored with their bytes and tag.
    QV_DECLARE_RECORD_FIELDS

    // Stores direction as DIRECTION, then writes the `security` element "ikev2sa".
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

private:
    QV_RECORD_PARAMS_FIELDS(qikev2sa)
    bytes arwin;
};

}  // namespace Quorvex
