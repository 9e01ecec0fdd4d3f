// The IEEE 802.16 (WiMAX) MAC security association: header mode and the bits
// and fields of the generic (or advanced generic) MAC header, the packet
// number, the CCM cipher and key, and the anti-replay window. Written to XML
// as the `security` element "wimaxsa".
//
// Fields are reached through get_field<T>/set_field<T> by field_t for the value
// types of the field list (qwimaxsa.cpp). A field
// a type does not serve leaves the record unchanged and prints one line on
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

// The record's values, named, with the default record's values.
struct qwimaxsa_params {
    direction_t direction = ENCAP;
    wimaxmode_t mode = OFDM;
    cipher_t cipher = AES_CCM;
    uint8_t type = 0;
    uint8_t eks = 0;
    uint8_t fid = 1;
    uint16_t cid = 0;
    uint32_t pn = 0;
    uint32_t ckeylen = 16;
    qarray<uint8_t> cipherkey = qarray<uint8_t>(16);
    uint32_t arlen = 0;
    qarray<uint8_t> arwin;
    bool eh = false;
    bool ht = false;
    bool ec = true;
    bool esf = false;
    bool ci = true;
};

class qwimaxsa : public qsecass, private qwimaxsa_params {
public:
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;
    using params = qwimaxsa_params;

    qwimaxsa();
    // Stores every value, the window tagged BIG.
    explicit qwimaxsa(params p);
    // Copies every field.
    qwimaxsa(const qwimaxsa& other);
    explicit qwimaxsa(const std::shared_ptr<qwimaxsa>& other);
    qwimaxsa& operator=(const qwimaxsa&) = delete;
    // Erases the key.
    ~qwimaxsa() override;

    QV_DECLARE_RECORD_FIELDS

    // Stores `dir` as the record's DIRECTION, then writes the element, key
    // included whatever EC says: without encryption the ICV still needs it.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

private:
    QV_RECORD_PARAMS_FIELDS(qwimaxsa)
};

}  // namespace Quorvex
