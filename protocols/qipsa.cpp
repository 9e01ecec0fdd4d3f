/*
 * Defines the record of an IP security association: a table of fields that maps each field id to a
 * member and an XML name, and gives each value type its default and its error texts. Copying, XML
 * output and the generic get and set all go through that table. Construction from params rebuilds
 * the address and extension-header arrays as big-endian.
 */
#include "qipsa.h"

#include <utility>
#include "qrecord_fields.h"

namespace Quorvex {

namespace {
using bytes = qarray<uint8_t>;
}  // namespace

// "In qipsa::get_field(), unknown field requested for T : <field>" and the same of set_field.
#define QV_IPSA_TEXTS(T)                                           \
    "In qipsa::get_field(), unknown field requested for " T " : ", \
        "In qipsa::set_field(), unknown field requested for " T " : "

QV_RECORD_PARAMS(qipsa)

const auto& qipsa::fields() {
    using q = qipsa;
    // The table is a function-local static: it is built on the first call and then shared by every
    // instance.
    static const auto list = make_record_fields<q>(
        report_field_line,
        std::make_tuple(field_access<direction_t>{QV_IPSA_TEXTS("direction_t"), ENCAP},
                        field_access<iana_t>{QV_IPSA_TEXTS("iana_t"), RSVP},
                        field_access<bytes>{QV_IPSA_TEXTS("qarray<uint8_t>"), bytes()},
                        field_access<uint8_t>{QV_IPSA_TEXTS("uint8_t"), 0},
                        field_access<uint16_t>{QV_IPSA_TEXTS("uint16_t"), 0},
                        field_access<uint32_t>{QV_IPSA_TEXTS("uint32_t"), 0},
                        field_access<bool>{QV_IPSA_TEXTS("bool"), false}),
        std::make_tuple(field(VERSION, &q::version, "ver"), field(DIRECTION, &q::direction, "dir"),
                        field(NH, &q::nh, "nh"), field(DSECN, &q::dsecn, "dsecn"), field(MTU, &q::mtu, "mtu"),
                        field(TTLHOP, &q::ttlhop, "ttl"), field(NODEJUMBO, &q::nodejumbo, "jumbogram"),
                        field(SOURCE, &q::source, "src"), field(DESTINATION, &q::destination, "dst"),
                        field(EXTHDR, &q::exthdr, "exthdr"), field(FLAGS, &q::flags, "flags"),
                        field(FRAGOFFSET, &q::fragoffset, "fragoff"), field(ID, &q::id, "id"),
                        field(LABEL, &q::label, "label")));
    return list;
}
#undef QV_IPSA_TEXTS

QV_RECORD_FIELDS(qipsa)

qipsa::qipsa() = default;

// The three byte arrays are rebuilt with BIG byte order, since they hold header bytes in network
// order.
qipsa::qipsa(params p) : qipsa_params(std::move(p)) {
    source = qarray<uint8_t>(source, BIG);
    destination = qarray<uint8_t>(destination, BIG);
    exthdr = qarray<uint8_t>(exthdr, BIG);
}

// The qsecass base is default-constructed, not copied. Only the fields listed in the table are
// copied from o.
qipsa::qipsa(const qipsa& o) : qsecass() { fields().copy(*this, o); }

// Delegates to the copy constructor on the record that copy_source returns for o.
qipsa::qipsa(const std::shared_ptr<qipsa>& o) : qipsa(*copy_source(o, "qipsa")) {}

qipsa::~qipsa() = default;

void qipsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    // Direction is stored first, so the element that is written carries the given direction.
    direction = dir;
    fields().write_element(printer, "ipsa", *this);
}

}  // namespace Quorvex
