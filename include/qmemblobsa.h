// Record of the memory-blob engine: the key-encryption key (BKEK) under which a
// whole blob is encrypted and the blob key under which the data inside it is
// sealed, with their lengths. Written to XML as the `security` element
// "memblobsa".
//
// Fields are reached through get_field<T>/set_field<T> by field_t for the value
// types of the field list (qmemblobsa.cpp). The lengths are stored as
// given and are not kept in step with the keys. A field that a type does not
// serve leaves the record unchanged and prints one line on standard error.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>

#include "qarray.h"
#include "qsecass.h"

namespace Quorvex {

class qmemblobsa : public qsecass {
public:
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

    // ENCAP, both keys 32 zero bytes.
    qmemblobsa();
    // Copies bkeklen bytes of bkek and blobkeylen bytes of blobkey (a null
    // pointer gives an empty key); the lengths are stored as passed.
    qmemblobsa(direction_t dir, const uint8_t* bkek, uint32_t bkeklen, const uint8_t* blobkey,
               uint32_t blobkeylen);
    // Copies every field, arrays tagged BIG.
    qmemblobsa(const qmemblobsa& other);
    explicit qmemblobsa(const std::shared_ptr<qmemblobsa>& other);
    qmemblobsa& operator=(const qmemblobsa&) = delete;
    // Erases both keys securely.
    ~qmemblobsa() override;

    QV_DECLARE_RECORD_FIELDS

    // Stores `dir` in DIRECTION, then writes the record with both keys.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

private:
    direction_t direction = ENCAP;
    uint32_t bkeklen = 32;
    uint32_t blobkeylen = 32;
    qarray<uint8_t> bkek = qarray<uint8_t>(32);
    qarray<uint8_t> blobkey = qarray<uint8_t>(32);
};

}  // namespace Quorvex
