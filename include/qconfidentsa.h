// The confidentiality record: cipher, direction, key, IV (advanced by the engine
// after every packet), the AEAD parameters (AAD and tag lengths) and the COUNT
// and BEARER inputs of the 3GPP keystream ciphers. Written to XML as the
// `security` element "confidentsa".
//
// Fields are reached through get_field<T>/set_field<T> by field_t for the value
// types of the field list (qconfidentsa.cpp). A field that a type does not serve leaves the
// record unchanged, prints one line on standard error and the getter returns the
// type's fallback. CKEYLEN and IVLEN are read-only: the key's and IV's byte counts.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>

#include "qarray.h"
#include "qsecass.h"

namespace Quorvex {

class qconfidentsa : public qsecass {
public:
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

    qconfidentsa();
    // Key and IV are copied (tagged byte copy, BIG); BLOCKSIZE follows the cipher.
    qconfidentsa(cipher_t cipher, direction_t dir, bytes_ptr& key, bytes_ptr& iv, uint32_t icvlen,
                 uint32_t aadlen, uint32_t count, uint8_t bearer);
    // Copies every field (arrays tagged BIG).
    qconfidentsa(const qconfidentsa& other);
    explicit qconfidentsa(const std::shared_ptr<qconfidentsa>& other);
    qconfidentsa& operator=(const qconfidentsa&) = delete;
    // Erases key and IV securely.
    ~qconfidentsa() override;

    QV_DECLARE_RECORD_FIELDS

    // Writes `dir` as given; the record's DIRECTION is neither written nor changed.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

    // Block size in bytes that payloads are rounded to for this cipher (0: any length).
    static uint32_t blocksize_of(cipher_t cipher);

private:
    static void report_unknown(const qconfidentsa& r, const char* text, field_t field);

    cipher_t cipher = AES_CBC;
    direction_t direction = ENC;
    qarray<uint8_t> cipherkey;
    qarray<uint8_t> iv;
    uint32_t blocksize = 16;
    uint32_t icvlen = 0;
    uint32_t aadlen = 0;
    uint32_t count = 0;
    uint8_t bearer = 0;
};

}  // namespace Quorvex
