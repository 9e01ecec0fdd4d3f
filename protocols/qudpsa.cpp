#include "qudpsa.h"

#include <iostream>

namespace Quorvex {

// Per value type: the fields it reaches and the texts of its unknown-field lines.
template <class T>
struct udpsa_fields;

template <>
struct udpsa_fields<direction_t> {
    static constexpr const char* get_line =
        "In qudpsa::get_field(field), unknown direction_t field requested";
    static constexpr const char* set_line =
        "In qudpsa::set_field(field, direction_t), unknown field requested";
    static direction_t fallback() { return ENCAP; }
    static const field_slots<qudpsa, direction_t>& slots() {
        static const field_slots<qudpsa, direction_t> s = {{DIRECTION, &qudpsa::direction}};
        return s;
    }
};
template <>
struct udpsa_fields<uint16_t> {
    static constexpr const char* get_line = "In qudpsa::get_field(field), unknown uint16_t field requested";
    static constexpr const char* set_line = "In qudpsa::set_field(field, uint16_t), unknown field requested";
    static uint16_t fallback() { return 0; }
    static const field_slots<qudpsa, uint16_t>& slots() {
        static const field_slots<qudpsa, uint16_t> s = {{SOURCE, &qudpsa::source},
                                                        {DESTINATION, &qudpsa::destination}};
        return s;
    }
};
template <>
struct udpsa_fields<uint32_t> {
    static constexpr const char* get_line = "In qudpsa::get_field(field), unknown uint32_t field requested";
    static constexpr const char* set_line =
        "In qudpsa::set_field(field, unsigned int), unknown field requested";
    static uint32_t fallback() { return 0; }
    static const field_slots<qudpsa, uint32_t>& slots() {
        static const field_slots<qudpsa, uint32_t> s = {{MTU, &qudpsa::mtu}};
        return s;
    }
};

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
    if (const T* p = udpsa_fields<T>::slots().find(*this, field)) return *p;
    std::cerr << udpsa_fields<T>::get_line << std::endl;
    return udpsa_fields<T>::fallback();
}

template <class T>
void qudpsa::set_field(field_t field, T value) {
    if (T* p = udpsa_fields<T>::slots().find(*this, field)) {
        *p = value;
        return;
    }
    std::cerr << udpsa_fields<T>::set_line << std::endl;
}

template direction_t qudpsa::get_field<direction_t>(field_t);
template uint16_t qudpsa::get_field<uint16_t>(field_t);
template uint32_t qudpsa::get_field<uint32_t>(field_t);
template void qudpsa::set_field<direction_t>(field_t, direction_t);
template void qudpsa::set_field<uint16_t>(field_t, uint16_t);
template void qudpsa::set_field<uint32_t>(field_t, uint32_t);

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
