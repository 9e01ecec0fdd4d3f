/*
 * Holds a UDP association's direction, source and destination ports and MTU, and serves them
 * through one static field list that maps each field id to its member and attribute name. The copy
 * constructor and the "udpsa" XML element both work from that list.
 */
#include "qudpsa.h"

#include <iostream>

#include "qrecord_fields.h"

namespace Quorvex {

namespace {
// Unknown-field lines name no field.
void report(const char* text, field_t) { std::cerr << text << std::endl; }
}  // namespace

const auto& qudpsa::fields() {
    using q = qudpsa;
    // Unknown-field texts go to report, which prints the text alone; the direction, port and MTU
    // types each have their own pair of texts.
    static const auto list = make_record_fields<q>(
        report,
        std::make_tuple(
            field_access<direction_t>{"In qudpsa::get_field(field), unknown direction_t field requested",
                                      "In qudpsa::set_field(field, direction_t), unknown field requested",
                                      ENCAP},
            field_access<uint16_t>{"In qudpsa::get_field(field), unknown uint16_t field requested",
                                   "In qudpsa::set_field(field, uint16_t), unknown field requested", 0},
            field_access<uint32_t>{"In qudpsa::get_field(field), unknown uint32_t field requested",
                                   "In qudpsa::set_field(field, unsigned int), unknown field requested", 0}),
        std::make_tuple(field(DIRECTION, &q::direction, "dir"), field(SOURCE, &q::source, "src"),
                        field(DESTINATION, &q::destination, "dst"), field(MTU, &q::mtu, "mtu")));
    return list;
}

QV_RECORD_FIELDS(qudpsa)

qudpsa::qudpsa(direction_t dir, uint16_t src, uint16_t dst, uint32_t m)
    : direction(dir), source(src), destination(dst), mtu(m) {}

// Default-builds the base, then copies every listed field from o.
qudpsa::qudpsa(const qudpsa& o) : qsecass() { fields().copy(*this, o); }

qudpsa::qudpsa(const std::shared_ptr<qudpsa>& o) : qudpsa(*copy_source(o, "qudpsa")) {}

// Overwrites the stored direction with dir before writing the element.
void qudpsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    fields().write_element(printer, "udpsa", *this);
}

}  // namespace Quorvex
