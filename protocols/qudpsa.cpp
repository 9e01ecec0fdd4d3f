#include "qudpsa.h"

#include <iostream>

namespace Quorvex {

namespace {
// Unknown-field lines name no field.
void report(const char* text, field_t) { std::cerr << text << std::endl; }
}  // namespace

// Per value type: the fields it reaches and the texts of its unknown-field lines.
template <>
const field_table<qudpsa, direction_t>& qudpsa::table() {
    using t = field_table<qudpsa, direction_t>;
    static const t s({t::rw(DIRECTION, &qudpsa::direction)},
                     "In qudpsa::get_field(field), unknown direction_t field requested",
                     "In qudpsa::set_field(field, direction_t), unknown field requested", ENCAP);
    return s;
}
template <>
const field_table<qudpsa, uint16_t>& qudpsa::table() {
    using t = field_table<qudpsa, uint16_t>;
    static const t s({t::rw(SOURCE, &qudpsa::source), t::rw(DESTINATION, &qudpsa::destination)},
                     "In qudpsa::get_field(field), unknown uint16_t field requested",
                     "In qudpsa::set_field(field, uint16_t), unknown field requested", 0);
    return s;
}
template <>
const field_table<qudpsa, uint32_t>& qudpsa::table() {
    using t = field_table<qudpsa, uint32_t>;
    static const t s({t::rw(MTU, &qudpsa::mtu)},
                     "In qudpsa::get_field(field), unknown uint32_t field requested",
                     "In qudpsa::set_field(field, unsigned int), unknown field requested", 0);
    return s;
}

qudpsa::qudpsa(direction_t dir, uint16_t src, uint16_t dst, uint32_t m)
    : direction(dir), source(src), destination(dst), mtu(m) {}

qudpsa::qudpsa(qudpsa& o)
    : direction(o.get_field<direction_t>(DIRECTION)),
      source(o.get_field<uint16_t>(SOURCE)),
      destination(o.get_field<uint16_t>(DESTINATION)),
      mtu(o.get_field<uint32_t>(MTU)) {}

qudpsa::qudpsa(std::shared_ptr<qudpsa>& o) : qudpsa(*o) {}

template <class T>
T qudpsa::get_field(field_t field) {
    return table<T>().get(*this, field, report);
}

template <class T>
void qudpsa::set_field(field_t field, T value) {
    table<T>().set(*this, field, value, report);
}

QV_FIELD_ACCESSORS(qudpsa, direction_t)
QV_FIELD_ACCESSORS(qudpsa, uint16_t)
QV_FIELD_ACCESSORS(qudpsa, uint32_t)

void qudpsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    open_security(printer, "udpsa");
    xml_attr(printer, "dir", direction);
    xml_attr(printer, "src", source);
    xml_attr(printer, "dst", destination);
    xml_attr(printer, "mtu", mtu);
    printer.CloseElement();
}

}  // namespace Quorvex
