/*
 * Holds the ICMP record's fields and drives their access, copying and XML through one static field
 * list. That list gives each type its unknown-field texts and fallback, and each field its member
 * and attribute name. The constructor taking params re-makes the addresses through the BIG
 * constructor. to_xml stores its direction argument in the record before writing the element.
 */
#include "qicmpsa.h"

#include <utility>
#include "qrecord_fields.h"

namespace Quorvex {

namespace {
using bytes = qarray<uint8_t>;
}  // namespace

// "In qicmpsa::get_field(field_t), unknown T field requested : <field>" and
// "In qicmpsa::set_field(field, T), unknown field requested : <field>".
#define QV_ICMPSA_TEXTS(T)                                              \
    "In qicmpsa::get_field(field_t), unknown " T " field requested : ", \
        "In qicmpsa::set_field(field, " T "), unknown field requested : "

QV_RECORD_PARAMS(qicmpsa)

const auto& qicmpsa::fields() {
    using q = qicmpsa;
    // ICMPCODE and CODE reach the same member. Marking ICMPCODE as not copied, and giving it no
    // XML name, means the code is copied once and written once as "code".
    static const auto list = make_record_fields<q>(
        report_field_line,
        std::make_tuple(field_access<direction_t>{QV_ICMPSA_TEXTS("direction_t"), ENCAP},
                        field_access<iana_t>{QV_ICMPSA_TEXTS("iana_t"), ICMP},
                        field_access<icmpmsg_t>{QV_ICMPSA_TEXTS("icmpmsg_t"), TIMEXCEED},
                        field_access<icmpcode_t>{QV_ICMPSA_TEXTS("icmpcode_t"), TTLEXPIRE},
                        field_access<uint8_t>{QV_ICMPSA_TEXTS("uint8_t"), 0},
                        field_access<uint16_t>{QV_ICMPSA_TEXTS("uint16_t"), 0},
                        field_access<uint32_t>{QV_ICMPSA_TEXTS("uint32_t"), 0},
                        field_access<bytes>{QV_ICMPSA_TEXTS("qarray<uint8_t>"), bytes()}),
        std::make_tuple(field(DIRECTION, &q::direction, "dir"), field(VERSION, &q::version, "ver"),
                        field(MESSAGE, &q::message, "msg"), field(CODE, &q::code, "code"),
                        // The code's second name reaches the same member.
                        field(ICMPCODE, &q::code).not_copied(), field(DSECN, &q::dsecn, "dsecn"),
                        field(TTLHOP, &q::ttl, "ttl"), field(FLAGS, &q::flags, "flags"),
                        field(FRAGOFFSET, &q::fragoff, "fragoff"), field(ID, &q::id, "id"),
                        field(LABEL, &q::label, "label"), field(SOURCE, &q::source, "src"),
                        field(DESTINATION, &q::destination, "dst")));
    return list;
}
#undef QV_ICMPSA_TEXTS

QV_RECORD_FIELDS(qicmpsa)

qicmpsa::qicmpsa() = default;

// The addresses are re-made through the BIG constructor, in the same form the engines give their
// inputs.
qicmpsa::qicmpsa(params p) : qicmpsa_params(std::move(p)) {
    source = qarray<uint8_t>(source, BIG);
    destination = qarray<uint8_t>(destination, BIG);
}

// Every listed field is copied, except ICMPCODE, which CODE already carries.
qicmpsa::qicmpsa(const qicmpsa& o) : qsecass() { fields().copy(*this, o); }

qicmpsa::qicmpsa(const std::shared_ptr<qicmpsa>& o) : qicmpsa(*copy_source(o, "qicmpsa")) {}

void qicmpsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    // The argument replaces the record's direction, so the written dir, and every later read of
    // DIRECTION, is this value.
    direction = dir;
    fields().write_element(printer, "icmpsa", *this);
}

}  // namespace Quorvex
