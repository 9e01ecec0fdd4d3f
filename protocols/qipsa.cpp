#include "qipsa.h"

#include <iostream>

namespace Quorvex {

// Per value type: the fields it reaches, its name in the unknown-field line and
// the getter's fallback.
template <class T>
struct ipsa_fields;

template <>
struct ipsa_fields<direction_t> {
    static constexpr const char* name = "direction_t";
    static direction_t fallback() { return ENCAP; }
    static const field_slots<qipsa, direction_t>& slots() {
        static const field_slots<qipsa, direction_t> s = {{DIRECTION, &qipsa::direction}};
        return s;
    }
};
template <>
struct ipsa_fields<iana_t> {
    static constexpr const char* name = "iana_t";
    static iana_t fallback() { return RSVP; }
    static const field_slots<qipsa, iana_t>& slots() {
        static const field_slots<qipsa, iana_t> s = {{VERSION, &qipsa::version}, {NH, &qipsa::nh}};
        return s;
    }
};
template <>
struct ipsa_fields<qarray<uint8_t>> {
    static constexpr const char* name = "qarray<uint8_t>";
    static qarray<uint8_t> fallback() { return {}; }
    static const field_slots<qipsa, qarray<uint8_t>>& slots() {
        static const field_slots<qipsa, qarray<uint8_t>> s = {
            {SOURCE, &qipsa::source}, {DESTINATION, &qipsa::destination}, {EXTHDR, &qipsa::exthdr}};
        return s;
    }
};
template <>
struct ipsa_fields<uint8_t> {
    static constexpr const char* name = "uint8_t";
    static uint8_t fallback() { return 0; }
    static const field_slots<qipsa, uint8_t>& slots() {
        static const field_slots<qipsa, uint8_t> s = {
            {DSECN, &qipsa::dsecn}, {TTLHOP, &qipsa::ttlhop}, {FLAGS, &qipsa::flags}};
        return s;
    }
};
template <>
struct ipsa_fields<uint16_t> {
    static constexpr const char* name = "uint16_t";
    static uint16_t fallback() { return 0; }
    static const field_slots<qipsa, uint16_t>& slots() {
        static const field_slots<qipsa, uint16_t> s = {{FRAGOFFSET, &qipsa::fragoffset}, {ID, &qipsa::id}};
        return s;
    }
};
template <>
struct ipsa_fields<uint32_t> {
    static constexpr const char* name = "uint32_t";
    static uint32_t fallback() { return 0; }
    static const field_slots<qipsa, uint32_t>& slots() {
        static const field_slots<qipsa, uint32_t> s = {{LABEL, &qipsa::label}, {MTU, &qipsa::mtu}};
        return s;
    }
};
template <>
struct ipsa_fields<bool> {
    static constexpr const char* name = "bool";
    static bool fallback() { return false; }
    static const field_slots<qipsa, bool>& slots() {
        static const field_slots<qipsa, bool> s = {{NODEJUMBO, &qipsa::nodejumbo}};
        return s;
    }
};

namespace {
void unknown_field(const char* method, const char* type, field_t field) {
    std::cerr << "In qipsa::" << method << "(), unknown field requested for " << type << " : "
              << field_name(field) << std::endl;
}
}  // namespace

qipsa::qipsa() : source(qarray<uint8_t>(4, BIG)), destination(qarray<uint8_t>(4, BIG)) {
    for (uint32_t i = 0; i < 4; ++i) {
        source[i] = 0xAA;
        destination[i] = 0xDD;
    }
}

qipsa::qipsa(direction_t dir, iana_t ver, iana_t next, qarray<uint8_t> src, qarray<uint8_t> dst,
             qarray<uint8_t> ext, uint8_t ds, uint8_t ttl, uint8_t fl, uint16_t fragoff, uint16_t ident,
             uint32_t lab, bool jumbogram, uint32_t m)
    : direction(dir),
      version(ver),
      nh(next),
      source(src, BIG),
      destination(dst, BIG),
      exthdr(ext, BIG),
      dsecn(ds),
      ttlhop(ttl),
      flags(fl),
      fragoffset(fragoff),
      id(ident),
      label(lab),
      nodejumbo(jumbogram),
      mtu(m) {}

qipsa::qipsa(qipsa& o)
    : direction(o.get_field<direction_t>(DIRECTION)),
      version(o.get_field<iana_t>(VERSION)),
      nh(o.get_field<iana_t>(NH)),
      source(o.get_field<qarray<uint8_t>>(SOURCE)),
      destination(o.get_field<qarray<uint8_t>>(DESTINATION)),
      exthdr(o.get_field<qarray<uint8_t>>(EXTHDR)),
      dsecn(o.get_field<uint8_t>(DSECN)),
      ttlhop(o.get_field<uint8_t>(TTLHOP)),
      flags(o.get_field<uint8_t>(FLAGS)),
      fragoffset(o.get_field<uint16_t>(FRAGOFFSET)),
      id(o.get_field<uint16_t>(ID)),
      label(o.get_field<uint32_t>(LABEL)),
      nodejumbo(o.get_field<bool>(NODEJUMBO)),
      mtu(o.get_field<uint32_t>(MTU)) {}

qipsa::qipsa(std::shared_ptr<qipsa>& o) : qipsa(*o) {}

qipsa::~qipsa() = default;

template <class T>
T qipsa::get_field(field_t field) {
    if (const T* p = ipsa_fields<T>::slots().find(*this, field)) {
        T value = *p;
        if constexpr (std::is_same_v<T, qarray<uint8_t>>) value.set_endian(BIG);
        return value;
    }
    unknown_field("get_field", ipsa_fields<T>::name, field);
    return ipsa_fields<T>::fallback();
}

template <class T>
void qipsa::set_field(field_t field, T value) {
    if (T* p = ipsa_fields<T>::slots().find(*this, field)) {
        *p = value;
        return;
    }
    unknown_field("set_field", ipsa_fields<T>::name, field);
}

#define QV_IPSA_ACCESS(T)                    \
    template T qipsa::get_field<T>(field_t); \
    template void qipsa::set_field<T>(field_t, T);
QV_IPSA_ACCESS(direction_t)
QV_IPSA_ACCESS(iana_t)
QV_IPSA_ACCESS(qarray<uint8_t>)
QV_IPSA_ACCESS(uint8_t)
QV_IPSA_ACCESS(uint16_t)
QV_IPSA_ACCESS(uint32_t)
QV_IPSA_ACCESS(bool)
#undef QV_IPSA_ACCESS

void qipsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    open_security(printer, "ipsa");
    xml_attr(printer, "ver", version);
    xml_attr(printer, "dir", direction);
    xml_attr(printer, "nh", nh);
    xml_attr(printer, "dsecn", dsecn);
    xml_attr(printer, "mtu", mtu);
    xml_attr(printer, "ttl", ttlhop);
    xml_attr(printer, "jumbogram", nodejumbo);
    xml_attr(printer, "src", source);
    xml_attr(printer, "dst", destination);
    xml_attr(printer, "exthdr", exthdr);
    xml_attr(printer, "flags", flags);
    xml_attr(printer, "fragoff", fragoffset);
    xml_attr(printer, "id", id);
    xml_attr(printer, "label", label);
    printer.CloseElement();
}

}  // namespace Quorvex
