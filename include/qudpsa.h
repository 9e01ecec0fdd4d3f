// Record of the UDP engine: ports and MTU.
#pragma once

#include <cstdint>
#include <memory>

#include "qsecass.h"

namespace Quorvex {

class qudpsa : public qsecass {
public:
    qudpsa() = default;
    qudpsa(direction_t dir, uint16_t src, uint16_t dst, uint32_t mtu);
    qudpsa(const qudpsa& other);
    explicit qudpsa(const std::shared_ptr<qudpsa>& other);
    ~qudpsa() override = default;

    // Typed field access for the value types of the field list (qudpsa.cpp).
    // Any other field prints one line on
    // standard error; the getter returns ENCAP or 0, the setter changes nothing.
    QV_DECLARE_RECORD_FIELDS

    // Stores `direction` in the record, then writes it as a `security` element.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

private:
    direction_t direction = ENCAP;
    uint16_t source = 0xFEED;
    uint16_t destination = 0xBEEF;
    uint32_t mtu = 0;
};

}  // namespace Quorvex
