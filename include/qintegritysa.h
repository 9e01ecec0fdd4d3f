// The integrity record: algorithm, direction, key, IV of the AES MACs, ICV
// length, the COUNT and FRESH inputs of the 3GPP MACs and the parameters of a
// CRC with a free polynomial. Written to XML as the `security` element
// "integritysa".
//
// Fields are reached through get_field<T>/set_field<T> by field_t for the value
// types of the field list (qintegritysa.cpp). A field that a type does not serve leaves the
// record unchanged, prints one line on standard error and the getter returns the
// type's fallback. AKEYLEN is stored but set only by the constructors (for the
// CRC types it is the CRC width in bits); IVLEN is the IV's byte count.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>

#include "qarray.h"
#include "qsecass.h"

namespace Quorvex {

class qintegritysa : public qsecass {
public:
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

    qintegritysa();
    // For one algorithm: the CRC parameters of its kind (polynomial, width as
    // AKEYLEN, ICVLEN and the flags a named CRC computes with); for the others
    // all 0, zeroinit clear and the three other CRC flags set.
    explicit qintegritysa(auth_t auth);
    // A CRC: ICVLEN from the kind, or the byte count of a width-bit value; a
    // named CRC carries the flags it computes with (crc_flags_used).
    qintegritysa(auth_t auth, uint32_t poly, uint32_t width, bool zeroinit, bool swapin, bool swapout,
                 bool compout);
    // Keyed: key and IV copied (tagged byte copy, BIG); AKEYLEN is the key's byte count.
    qintegritysa(auth_t auth, bytes_ptr& key, bytes_ptr& iv, direction_t dir, uint32_t icvlen, uint32_t count,
                 uint32_t fresh);
    // Copies every field (arrays tagged BIG).
    qintegritysa(const qintegritysa& other);
    explicit qintegritysa(const std::shared_ptr<qintegritysa>& other);
    qintegritysa& operator=(const qintegritysa&) = delete;
    // Erases key and IV securely.
    ~qintegritysa() override;

    QV_DECLARE_RECORD_FIELDS

    // Writes `dir` as given; "akeylen" is the key's byte count (for the CRCs the width).
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

private:
    static void report_unknown(const qintegritysa& r, const char* text, field_t field);

    auth_t auth = SHA1;
    direction_t direction = ENC;
    qarray<uint8_t> authkey;
    qarray<uint8_t> iv;
    uint32_t akeylen = 0;
    uint32_t icvlen = 16;
    uint32_t count = 0;
    uint32_t fresh = 0;
    uint32_t polynomial = 0;
    bool zeroinit = false;
    bool swapin = false;
    bool swapout = false;
    bool compout = false;
};

}  // namespace Quorvex
