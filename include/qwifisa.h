// The IEEE 802.11 (WiFi and WiGig) security association: the MAC header fields
// the frame engine builds its header from, the packet number and key index of
// the CCMP/GCMP header, the frame cipher (or the BIP integrity algorithm), the
// key, the key-derivation hash and the anti-replay window. Written to XML as
// the `security` element "wifisa".
//
// Fields are reached through get_field<T>/set_field<T> by field_t for the value
// types of the field list (qwifisa.cpp). MODE, CIPHER, AUTH and
// KDFALG are set by the constructors alone. A field a type does not serve
// leaves the record unchanged and prints one line naming the field on
// standard error; the getter then returns the type's fallback.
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
struct qwifisa_params {
    direction_t direction = ENCAP;
    protocol_t mode = WIFI;
    cipher_t cipher = AES_CCM;
    auth_t auth = NULL_AUTH;
    auth_t kdfalg = HMAC_SHA2_256;
    uint64_t addr1 = 0;
    uint64_t addr2 = 0;
    uint64_t addr3 = 0;
    uint64_t addr4 = 0;
    uint64_t pn = 0;
    uint16_t framectl = 0;
    wifictlext_t ctlext = POLL;
    uint16_t id = 0;
    uint16_t seqctl = 0;
    uint16_t qosctl = 0;
    uint32_t htctl = 0;
    uint8_t keyid = 0;
    uint32_t icvlen = 8;
    uint32_t ckeylen = 16;
    qarray<uint8_t> cipherkey = qarray<uint8_t>(16);
    uint32_t arlen = 0;
    qarray<uint8_t> arwin;
    bool extiv = true;
    bool fcs = true;
    bool sppcap = false;
};

class qwifisa : public qsecass, private qwifisa_params {
public:
    using params = qwifisa_params;
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

    qwifisa();
    // Stores every value (the window tagged BIG), then warns about an
    // inconsistent cipher and auth.
    explicit qwifisa(params p);
    // Copies every field (arrays tagged BIG), then warns as above.
    qwifisa(const qwifisa& other);
    explicit qwifisa(const std::shared_ptr<qwifisa>& other);
    qwifisa& operator=(const qwifisa&) = delete;
    // Erases the key.
    ~qwifisa() override;

    QV_DECLARE_RECORD_FIELDS

    // Stores `dir` as the record's DIRECTION, then writes the element (26 attributes).
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

private:
    QV_RECORD_PARAMS_FIELDS(qwifisa)
    // Three lines on standard error when cipher and auth are both set or both null.
    void warn_protection() const;
};

}  // namespace Quorvex
