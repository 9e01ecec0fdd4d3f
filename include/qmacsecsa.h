// The MACsec secure association (IEEE 802.1AE with the extended packet numbers
// of 802.1AEbw): addresses and SecTAG values the engine writes into every frame,
// the SAK and salt, PN/XPN, the anti-replay window and the VLAN tags. Written to
// XML as the `security` element "macsecsa".
//
// Fields are reached through get_field<T>/set_field<T> by field_t for the value
// types of the field list (qmacsecsa.cpp). A field a type does not serve leaves
// the record unchanged and prints one line on standard error; the getter then
// returns the type's zero value. INUSE has no setter: setting ENRECEIVE (only
// while receiving: DECAP, DEC, DOWNLINK) or ENTRANSMIT (only while sending:
// ENCAP, ENC, UPLINK) sets it too.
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
struct qmacsecsa_params {
    direction_t direction = ENCAP;
    macsecmode_t mode = AES_GCM_128;
    bool usext = false;
    bool enreceive = false;
    bool entransmit = true;
    bool protectframes = true;
    uint8_t tcian = 0x0C;
    uint8_t sl = 0;
    uint16_t ethertype = 0x88E5;
    uint32_t vlantag1 = 0;
    uint32_t vlantag2 = 0;
    uint32_t pn = 0;
    uint32_t xpn = 0;
    uint32_t ssci = 0;
    uint32_t arlen = 0;
    uint32_t icvlen = 16;
    uint32_t ckeylen = 16;
    uint64_t source = 0;
    uint64_t destination = 0;
    uint64_t sci = 0;
    qarray<uint8_t> arwin;
    qarray<uint8_t> sakey = qarray<uint8_t>(16);
    qarray<uint8_t> salt = qarray<uint8_t>(16);
};

class qmacsecsa : public qsecass, private qmacsecsa_params {
public:
    using params = qmacsecsa_params;
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

    qmacsecsa();
    // Stores every value (the times stay empty), then the enable rule: a record
    // that sends with ENTRANSMIT or receives with ENRECEIVE is in use and keeps
    // the key and salt (tagged BIG); any other is not in use, holds no key or
    // salt, and says so on standard error.
    explicit qmacsecsa(params p);
    // Copies every field, arrays tagged BIG.
    qmacsecsa(const qmacsecsa& other);
    explicit qmacsecsa(const std::shared_ptr<qmacsecsa>& other);
    qmacsecsa& operator=(const qmacsecsa&) = delete;
    // Erases the key, the salt and the window.
    ~qmacsecsa() override;

    QV_DECLARE_RECORD_FIELDS

    // Stores `dir` as the record's DIRECTION, then writes the element.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

private:
    QV_RECORD_PARAMS_FIELDS(qmacsecsa)
    // The unknown-field line of the accessor for T: the truth-value lines name
    // the record's direction too.
    template <typename T>
    auto unknown_line() const;

    std::string createtime, starttime, stoptime;
    bool inuse = true;
};

}  // namespace Quorvex
