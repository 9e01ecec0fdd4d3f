// The IPsec ESP security association: how packets are encapsulated and
// decapsulated, and the state the engine writes back after every packet
// (sequence numbers, window bitmap, byte count, IV, IPv4 identification).
//
// Fields are reached only through get_field<T>/set_field<T> by field_t; the
// types served are the value types of the field list (qipsecsa.cpp). A field that a
// type does not serve leaves the record unchanged, prints one line on standard
// error and the getter returns the type's fallback.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qenums.h"
#include "qrecord_params.h"
#include "qsecass.h"

namespace Quorvex {

// The values the full constructor takes, named, with the default record's values.
struct qipsecsa_params {
    direction_t direction = DECAP;
    iana_t version = IPV4;
    ipmode_t mode = TUNNEL;
    uint32_t spi = 0;
    uint32_t seqnum = 0;
    uint32_t extseqnum = 0;
    uint32_t arlen = 0;
    qarray<uint8_t> arwin;
    cipher_t cipher = AES_CBC;
    uint32_t ckeylen = 16;
    qarray<uint8_t> cipherkey = qarray<uint8_t>(16);
    auth_t auth = HMAC_SHA2_256;
    uint32_t akeylen = 32;
    qarray<uint8_t> authkey = qarray<uint8_t>(32);
    uint32_t ivlen = 16;
    qarray<uint8_t> iv = qarray<uint8_t>(16);
    uint32_t saltlen = 0;
    qarray<uint8_t> salt;
    uint64_t bytecnt = 0;
    uint64_t lifetime = UINT64_MAX;
    bool seqnumovrflw = false;
    bool statefulfrag = false;
    bool bypassdf = false;
    bool bypassdscp = false;
    bool nat = false;
    bool nchk = false;
    uint8_t dsecn = 0;
    uint8_t ttl = 255;
    uint8_t flags = 2;
    uint16_t natsrc = 0;
    uint16_t natdst = 0;
    uint16_t id = 1;
    uint32_t label = 0;
    uint16_t fragoff = 0;
    bool morefrag = false;
    uint32_t fragid = 0;
    uint32_t mtu = 1500;
    qarray<uint8_t> src;
    qarray<uint8_t> dst;
    qarray<uint8_t> exthdr;
    iana_t nh = ESP;
    uint32_t icvlen = 32;
    uint32_t hdrlen = 20;
    uint32_t tfclen = 0;
    bool usext = true;
    bool randiv = false;
    bool jumbogram = true;
    bool audit = false;
    std::string auditlog = "./ipsec_audit.log";
};

class qipsecsa : public qsecass, private qipsecsa_params {
public:
    using params = qipsecsa_params;
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

    qipsecsa();
    // Every value as given, then the invariants: no cipher key or IV for
    // NULL_CIPHER, no authentication key for NULL_AUTH, no salt for the CBC
    // ciphers without one.
    explicit qipsecsa(params p);
    // Copies with the same three rules, decided on the other record's CIPHER and AUTH.
    qipsecsa(const qipsecsa& other);
    explicit qipsecsa(const std::shared_ptr<qipsecsa>& other);
    qipsecsa& operator=(const qipsecsa&) = delete;
    ~qipsecsa() override;

    // Arrays come back as copies tagged BIG; the shared-pointer form (key
    // material only: CIPHERKEY, AUTHKEY, IV, SALT) returns a new array. Arrays
    // are copied in (bytes and byte-order tag).
    QV_DECLARE_RECORD_FIELDS

    // Stores direction as DIRECTION, then writes the `security` element "ipsecsa".
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

    // The CBC ciphers that carry no salt.
    static bool saltless(cipher_t cipher);

private:
    QV_RECORD_PARAMS_FIELDS(qipsecsa)
    // Empties the arrays the cipher and authentication do not allow.
    void keep_invariants();
};

}  // namespace Quorvex
