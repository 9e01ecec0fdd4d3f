// The memory-blob record: its field list, constructors and XML.
#include "qmemblobsa.h"

#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qmemblobsa::bytes_ptr;

// A null pointer gives an empty array, whatever n says.
bytes copy_of(const uint8_t* p, uint32_t n) { return p ? bytes(p, n, BIG) : bytes(); }

}  // namespace

// One static field list is shared by every record. It gives each value type its unknown-field
// messages and default, and each field its member and XML name.
const auto& qmemblobsa::fields() {
    using q = qmemblobsa;
    static const auto list = make_record_fields<q>(
        report_field_line,
        std::make_tuple(
            field_access<direction_t>{
                "In qmemblobsa::get_field(), unknown field requested for direction_t : ",
                "In qmemblobsa::set_field(), unknown field requested for direction_t : ", ENCAP},
            field_access<uint32_t>{
                "In qmemblobsa::get_field(), unknown uint32_t field requested : ",
                "In qmemblobsa::set_field(field, uint32_t), unknown uint32_t field requested : ", 0},
            field_access<bytes>{
                "In qmemblobsa::get_field(), unknown qarray<uint8_t> field requested : ",
                "In qmemblobsa::set_field(field, qarray<uint8_t>), unknown qarray<uint8_t> field "
                "requested : ",
                bytes()},
            field_access<bytes_ptr>{
                "In qmemblobsa::get_field(), unknown std::shared_ptr<qarray<uint8_t>> field "
                "requested : ",
                "In qmemblobsa::set_field(field, std::shared_ptr<qarray<uint8_t>>), unknown "
                "std::shared_ptr<qarray<uint8_t>> field requested : ",
                std::make_shared<bytes>()}),
        // The lengths are written as stored, not kept in step with the keys.
        std::make_tuple(field(DIRECTION, &q::direction, "dir"), field(BKEKLEN, &q::bkeklen, "bkeklen"),
                        field(BKEK, &q::bkek, "bkek").shared(),
                        field(BLOBKEYLEN, &q::blobkeylen, "blobkeylen"),
                        field(BLOBKEY, &q::blobkey, "blobkey").shared()));
    return list;
}

QV_RECORD_FIELDS(qmemblobsa)

qmemblobsa::qmemblobsa() = default;

// The lengths are kept even when a pointer is null. decap_packet refuses a BKEKLEN longer than the
// stored BKEK.
qmemblobsa::qmemblobsa(direction_t dir, const uint8_t* bkek, uint32_t bkeklen, const uint8_t* blobkey,
                       uint32_t blobkeylen)
    : direction(dir),
      bkeklen(bkeklen),
      blobkeylen(blobkeylen),
      bkek(copy_of(bkek, bkeklen)),
      blobkey(copy_of(blobkey, blobkeylen)) {}

// Copies member by member through the field list.
qmemblobsa::qmemblobsa(const qmemblobsa& o) : qsecass() { fields().copy(*this, o); }

qmemblobsa::qmemblobsa(const std::shared_ptr<qmemblobsa>& other)
    : qmemblobsa(*copy_source(other, "qmemblobsa")) {}

// Key material is erased when the record is destroyed.
qmemblobsa::~qmemblobsa() {
    bkek.serase();
    blobkey.serase();
}

void qmemblobsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    // The stored direction is replaced by dir before the element is written.
    direction = dir;
    fields().write_element(printer, "memblobsa", *this);
}

}  // namespace Quorvex
