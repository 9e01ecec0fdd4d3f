#include "qipsa.h"

#include <utility>

namespace Quorvex {

namespace {
using bytes = qarray<uint8_t>;
}  // namespace

// Per value type: the fields it reaches, its name in the unknown-field lines and
// the getter's fallback.
#define QV_IPSA_TABLE(T, NAME, FALLBACK, ...)                                                             \
    template <>                                                                                           \
    const field_table<qipsa, T>& qipsa::table() {                                                         \
        using t = field_table<qipsa, T>;                                                                  \
        static const t s({__VA_ARGS__}, "In qipsa::get_field(), unknown field requested for " NAME " : ", \
                         "In qipsa::set_field(), unknown field requested for " NAME " : ", FALLBACK);     \
        return s;                                                                                         \
    }
QV_IPSA_TABLE(direction_t, "direction_t", ENCAP, t::rw(DIRECTION, &qipsa::direction))
QV_IPSA_TABLE(iana_t, "iana_t", RSVP, t::rw(VERSION, &qipsa::version), t::rw(NH, &qipsa::nh))
QV_IPSA_TABLE(bytes, "qarray<uint8_t>", bytes(), t::rw(SOURCE, &qipsa::source),
              t::rw(DESTINATION, &qipsa::destination), t::rw(EXTHDR, &qipsa::exthdr))
QV_IPSA_TABLE(uint8_t, "uint8_t", 0, t::rw(DSECN, &qipsa::dsecn), t::rw(TTLHOP, &qipsa::ttlhop),
              t::rw(FLAGS, &qipsa::flags))
QV_IPSA_TABLE(uint16_t, "uint16_t", 0, t::rw(FRAGOFFSET, &qipsa::fragoffset), t::rw(ID, &qipsa::id))
QV_IPSA_TABLE(uint32_t, "uint32_t", 0, t::rw(LABEL, &qipsa::label), t::rw(MTU, &qipsa::mtu))
QV_IPSA_TABLE(bool, "bool", false, t::rw(NODEJUMBO, &qipsa::nodejumbo))
#undef QV_IPSA_TABLE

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
    return table<T>().get(*this, field, report_field_line);
}

template <class T>
void qipsa::set_field(field_t field, T value) {
    table<T>().set(*this, field, std::move(value), report_field_line);
}

QV_FIELD_ACCESSORS(qipsa, direction_t)
QV_FIELD_ACCESSORS(qipsa, iana_t)
QV_FIELD_ACCESSORS(qipsa, qarray<uint8_t>)
QV_FIELD_ACCESSORS(qipsa, uint8_t)
QV_FIELD_ACCESSORS(qipsa, uint16_t)
QV_FIELD_ACCESSORS(qipsa, uint32_t)
QV_FIELD_ACCESSORS(qipsa, bool)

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
