#include "qicmpsa.h"

#include <utility>

namespace Quorvex {

namespace {
using bytes = qarray<uint8_t>;
}  // namespace

// Per value type: the fields it reaches, the texts of its unknown-field lines and
// the getter's answer for a field it does not reach.
#define QV_ICMPSA_TABLE(T, NAME, FALLBACK, ...)                                                           \
    template <>                                                                                           \
    const field_table<qicmpsa, T>& qicmpsa::table() {                                                     \
        using t = field_table<qicmpsa, T>;                                                                \
        static const t s({__VA_ARGS__},                                                                   \
                         "In qicmpsa::get_field(field_t), unknown " NAME " field requested : ",           \
                         "In qicmpsa::set_field(field, " NAME "), unknown field requested : ", FALLBACK); \
        return s;                                                                                         \
    }
QV_ICMPSA_TABLE(direction_t, "direction_t", ENCAP, t::rw(DIRECTION, &qicmpsa::direction))
QV_ICMPSA_TABLE(iana_t, "iana_t", ICMP, t::rw(VERSION, &qicmpsa::version))
QV_ICMPSA_TABLE(icmpmsg_t, "icmpmsg_t", TIMEXCEED, t::rw(MESSAGE, &qicmpsa::message))
QV_ICMPSA_TABLE(icmpcode_t, "icmpcode_t", TTLEXPIRE, t::rw(CODE, &qicmpsa::code),
                t::rw(ICMPCODE, &qicmpsa::code))
QV_ICMPSA_TABLE(uint8_t, "uint8_t", 0, t::rw(DSECN, &qicmpsa::dsecn), t::rw(TTLHOP, &qicmpsa::ttl),
                t::rw(FLAGS, &qicmpsa::flags))
QV_ICMPSA_TABLE(uint16_t, "uint16_t", 0, t::rw(FRAGOFFSET, &qicmpsa::fragoff), t::rw(ID, &qicmpsa::id))
QV_ICMPSA_TABLE(uint32_t, "uint32_t", 0, t::rw(LABEL, &qicmpsa::label))
QV_ICMPSA_TABLE(bytes, "qarray<uint8_t>", bytes(), t::rw(SOURCE, &qicmpsa::source),
                t::rw(DESTINATION, &qicmpsa::destination))
#undef QV_ICMPSA_TABLE

qicmpsa::qicmpsa() : source("BBBBBBBB"), destination("EEEEEEEE") {}

qicmpsa::qicmpsa(direction_t dir, iana_t ver, icmpmsg_t msg, icmpcode_t c, uint8_t ds, uint8_t t, uint8_t fl,
                 uint16_t fo, uint16_t i, uint32_t lab, qarray<uint8_t> src, qarray<uint8_t> dst)
    : direction(dir),
      version(ver),
      message(msg),
      code(c),
      dsecn(ds),
      ttl(t),
      flags(fl),
      fragoff(fo),
      id(i),
      label(lab),
      source(src, BIG),
      destination(dst, BIG) {}

qicmpsa::qicmpsa(qicmpsa& o)
    : qsecass(),
      direction(o.get_field<direction_t>(DIRECTION)),
      version(o.get_field<iana_t>(VERSION)),
      message(o.get_field<icmpmsg_t>(MESSAGE)),
      code(o.get_field<icmpcode_t>(CODE)),
      dsecn(o.get_field<uint8_t>(DSECN)),
      ttl(o.get_field<uint8_t>(TTLHOP)),
      flags(o.get_field<uint8_t>(FLAGS)),
      fragoff(o.get_field<uint16_t>(FRAGOFFSET)),
      id(o.get_field<uint16_t>(ID)),
      label(o.get_field<uint32_t>(LABEL)),
      source(o.get_field<bytes>(SOURCE)),
      destination(o.get_field<bytes>(DESTINATION)) {}

qicmpsa::qicmpsa(std::shared_ptr<qicmpsa>& o) : qicmpsa(*o) {}

template <class T>
T qicmpsa::get_field(field_t field) {
    return table<T>().get(*this, field, report_field_line);
}

template <class T>
void qicmpsa::set_field(field_t field, T value) {
    table<T>().set(*this, field, std::move(value), report_field_line);
}

QV_FIELD_ACCESSORS(qicmpsa, direction_t)
QV_FIELD_ACCESSORS(qicmpsa, iana_t)
QV_FIELD_ACCESSORS(qicmpsa, icmpmsg_t)
QV_FIELD_ACCESSORS(qicmpsa, icmpcode_t)
QV_FIELD_ACCESSORS(qicmpsa, uint8_t)
QV_FIELD_ACCESSORS(qicmpsa, uint16_t)
QV_FIELD_ACCESSORS(qicmpsa, uint32_t)
QV_FIELD_ACCESSORS(qicmpsa, bytes)

void qicmpsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    open_security(printer, "icmpsa");
    xml_attr(printer, "dir", direction);
    xml_attr(printer, "ver", version);
    xml_attr(printer, "msg", message);
    xml_attr(printer, "code", code);
    xml_attr(printer, "dsecn", dsecn);
    xml_attr(printer, "ttl", ttl);
    xml_attr(printer, "flags", flags);
    xml_attr(printer, "fragoff", fragoff);
    xml_attr(printer, "id", id);
    xml_attr(printer, "label", label);
    xml_attr(printer, "src", source);
    xml_attr(printer, "dst", destination);
    printer.CloseElement();
}

}  // namespace Quorvex
