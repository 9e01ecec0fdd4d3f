// Record of the IPv4/IPv6 engine: addresses and header values from which the
// engine builds its header template and against which it checks packets.
#pragma once

#include <cstdint>
#include <memory>

#include "qarray.h"
#include "qenums.h"
#include "qrecord_params.h"
#include "qsecass.h"

namespace Quorvex {

// The values the full constructor takes, named, with the default record's values.
struct qipsa_params {
    direction_t direction = ENCAP;
    iana_t version = IPV4;
    iana_t nh = TCP;
    qarray<uint8_t> source = qarray<uint8_t>(std::string("AAAAAAAA"));
    qarray<uint8_t> destination = qarray<uint8_t>(std::string("DDDDDDDD"));
    qarray<uint8_t> exthdr;
    uint8_t dsecn = 0;
    uint8_t ttlhop = 255;
    uint8_t flags = 0;
    uint16_t fragoffset = 0;
    uint16_t id = 0;
    uint32_t label = 0;
    bool nodejumbo = true;
    uint32_t mtu = 1500;
};

class qipsa : public qsecass, private qipsa_params {
public:
    using params = qipsa_params;
    qipsa();
    // Address and extension-header arrays tagged little-endian are stored reversed.
    explicit qipsa(params p);
    qipsa(const qipsa& other);
    explicit qipsa(const std::shared_ptr<qipsa>& other);
    ~qipsa() override;

    // Typed field access for the value types of the field list (qipsa.cpp).
    // A field that is not of type T prints
    // one line on standard error; the getter then returns ENCAP, RSVP, an empty
    // array, 0 or false, and the setter changes nothing.
    QV_DECLARE_RECORD_FIELDS

    // Stores `direction` in the record, then writes it as a `security` element.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

private:
    QV_RECORD_PARAMS_FIELDS(qipsa)
};

}  // namespace Quorvex
