// Record of the IPv4/IPv6 engine: addresses and header values from which the
// engine builds its header template and against which it checks packets.
#pragma once

#include <cstdint>
#include <memory>

#include "qarray.h"
#include "qenums.h"
#include "qsecass.h"

namespace Quorvex {

class qipsa : public qsecass {
public:
    qipsa();
    // Address and extension-header arrays tagged little-endian are stored reversed.
    qipsa(direction_t dir, iana_t ver, iana_t nh, qarray<uint8_t> src, qarray<uint8_t> dst,
          qarray<uint8_t> exthdr, uint8_t dsecn, uint8_t ttl, uint8_t flags, uint16_t fragoff, uint16_t id,
          uint32_t label, bool jumbogram, uint32_t mtu);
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
    direction_t direction = ENCAP;
    iana_t version = IPV4;
    iana_t nh = TCP;
    qarray<uint8_t> source;
    qarray<uint8_t> destination;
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

}  // namespace Quorvex
