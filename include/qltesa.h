// The LTE radio-bearer security association: one bearer of either the PDCP
// layer (TYPE LTE) or the RLC layer (TYPE RLC). Holds the header fields of both
// layers, the sequence number and hyper frame number that make up COUNT, the
// status-report fields, the ciphering and integrity algorithms with their keys,
// and the anti-replay bitmap. Written to XML as the `security` element "ltesa".
//
// Fields are reached through get_field<T>/set_field<T> by field_t for the value
// types of the field list (qltesa.cpp). A
// field a type does not serve leaves the record unchanged and prints one line
// on standard error; the getter then returns the type's fallback. ICVLEN takes
// only 4, or 4, 8 and 16 when AUTH is SNOWVA or CIPHER is SNOWV_GCM.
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
struct qltesa_params {
    direction_t direction = DOWNLINK;
    protocol_t type = LTE;
    cipher_t cipher = SNOWE;
    auth_t auth = SNOWA;
    int snlen = 7;
    bool datactrl = true;
    bool pollbit = false;
    bool extension = true;
    bool rsn = false;
    uint8_t pdutype = 0;
    uint8_t hdrext = 0;
    uint8_t pgkindex = 0;
    uint8_t sdutype = 0;
    uint8_t bearer = 0;
    uint16_t lengthind = 0;
    uint16_t ptkindent = 0;
    uint16_t kdid = 0;
    uint32_t seqnum = 0;
    uint32_t hfni = 0xFFFFF;
    uint32_t fms = 0;
    uint32_t nmp = 0;
    uint32_t hrw = 0;
    uint32_t fresh = 0;
    uint32_t icvlen = 4;
    uint32_t ckeylen = 16;
    uint32_t akeylen = 16;
    uint32_t bitmaplen = 0;
    qarray<uint8_t> sufi;
    qarray<uint8_t> bitmap;
    qarray<uint8_t> cipherkey = qarray<uint8_t>(16);
    qarray<uint8_t> authkey = qarray<uint8_t>(16);
};

class qltesa : public qsecass, private qltesa_params {
public:
    using params = qltesa_params;
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

    // Both keys 16 zero bytes, HFNI 0xFFFFF, SNLEN 7, SNOW 3G for both algorithms.
    qltesa();
    // Stores every value. The cipher key is kept only with a cipher, the
    // integrity key only with an integrity algorithm outside SNOWV_GCM (whose
    // tag needs no key of its own). An ICVLEN the algorithms do not take is
    // kept and reported on standard error.
    explicit qltesa(params p);
    // Copies every field (SUFI and BITMAP tagged BIG), the keys as held by the
    // same rule as the full constructor.
    qltesa(const qltesa& other);
    explicit qltesa(const std::shared_ptr<qltesa>& other);
    qltesa& operator=(const qltesa&) = delete;
    // Erases both keys.
    ~qltesa() override;

    QV_DECLARE_RECORD_FIELDS

    // Whether `icvlen` is a MAC-I length the record's algorithms take.
    bool icvlen_fits(uint32_t icvlen) const;

    // Stores `dir` as the record's DIRECTION, then writes the element.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

private:
    QV_RECORD_PARAMS_FIELDS(qltesa)
    bool keeps_cipherkey() const { return cipher != NULL_CIPHER; }
    bool keeps_authkey() const { return auth != NULL_AUTH && cipher != SNOWV_GCM; }
};

}  // namespace Quorvex
