// Record of the ICMP engine: the message kind and code, the values of the IPv4
// or IPv6 header the engine puts in front of the message, and the two addresses.
// The version names the ICMP flavour by its IP protocol number: ICMP (1) behind
// IPv4, ICMPV6 (58) behind IPv6. The record itself checks no value.
#pragma once

#include <cstdint>
#include <memory>

#include "qarray.h"
#include "qenums.h"
#include "qrecord_params.h"
#include "qsecass.h"

namespace Quorvex {

// The values the full constructor takes, named, with the default record's values.
struct qicmpsa_params {
    direction_t direction = DECAP;
    iana_t version = ICMP;
    icmpmsg_t message = TIMEXCEED;
    icmpcode_t code = TTLEXPIRE;
    uint8_t dsecn = 0;
    uint8_t ttl = 255;
    uint8_t flags = 0;
    uint16_t fragoff = 0;
    uint16_t id = 0xFFFF;
    uint32_t label = 0xFFFFFFFF;
    qarray<uint8_t> source = qarray<uint8_t>(std::string("BBBBBBBB"));
    qarray<uint8_t> destination = qarray<uint8_t>(std::string("EEEEEEEE"));
};

class qicmpsa : public qsecass, private qicmpsa_params {
public:
    using params = qicmpsa_params;
    qicmpsa();
    // Every value as given; the addresses are converted to the big-endian tag (an
    // array tagged LITTLE is stored reversed).
    explicit qicmpsa(params p);
    // Copies of the twelve members, arrays tagged BIG as the getters hand them out.
    qicmpsa(const qicmpsa& other);
    explicit qicmpsa(const std::shared_ptr<qicmpsa>& other);
    qicmpsa& operator=(const qicmpsa&) = delete;
    ~qicmpsa() override = default;

    // Typed field access for the value types of the field list (qicmpsa.cpp);
    // CODE and ICMPCODE reach one member. The array setter copies bytes and
    // tag; the array getter returns a copy of the bytes tagged BIG. Any other
    // field prints one line on standard error; the setter changes nothing and the
    // getter returns ENCAP, ICMP, TIMEXCEED, TTLEXPIRE, 0 or an empty array.
    QV_DECLARE_RECORD_FIELDS

    // Stores `direction` in the record, then writes it as a `security` element ("icmpsa").
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

private:
    QV_RECORD_PARAMS_FIELDS(qicmpsa)
};

}  // namespace Quorvex
