// The memory-blob record: field tables, constructors and XML.
#include "qmemblobsa.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qmemblobsa::bytes_ptr;

bytes copy_of(const uint8_t* p, uint32_t n) { return p ? bytes(p, n, BIG) : bytes(); }

}  // namespace

template <>
const field_table<qmemblobsa, direction_t>& qmemblobsa::table() {
    using t = field_table<qmemblobsa, direction_t>;
    static const t s({t::rw(DIRECTION, &qmemblobsa::direction)},
                     "In qmemblobsa::get_field(), unknown field requested for direction_t : ",
                     "In qmemblobsa::set_field(), unknown field requested for direction_t : ", ENCAP);
    return s;
}
template <>
const field_table<qmemblobsa, uint32_t>& qmemblobsa::table() {
    using t = field_table<qmemblobsa, uint32_t>;
    static const t s({t::rw(BKEKLEN, &qmemblobsa::bkeklen), t::rw(BLOBKEYLEN, &qmemblobsa::blobkeylen)},
                     "In qmemblobsa::get_field(), unknown uint32_t field requested : ",
                     "In qmemblobsa::set_field(field, uint32_t), unknown uint32_t field requested : ", 0);
    return s;
}
template <>
const field_table<qmemblobsa, bytes>& qmemblobsa::table() {
    using t = field_table<qmemblobsa, bytes>;
    static const t s(
        {t::rw(BKEK, &qmemblobsa::bkek), t::rw(BLOBKEY, &qmemblobsa::blobkey)},
        "In qmemblobsa::get_field(), unknown qarray<uint8_t> field requested : ",
        "In qmemblobsa::set_field(field, qarray<uint8_t>), unknown qarray<uint8_t> field requested : ",
        bytes());
    return s;
}
template <>
const field_table<qmemblobsa, bytes_ptr>& qmemblobsa::table() {
    using t = field_table<qmemblobsa, bytes_ptr>;
    static const t s(
        {t::rw(BKEK, &qmemblobsa::bkek), t::rw(BLOBKEY, &qmemblobsa::blobkey)},
        "In qmemblobsa::get_field(), unknown std::shared_ptr<qarray<uint8_t>> field requested : ",
        "In qmemblobsa::set_field(field, std::shared_ptr<qarray<uint8_t>>), unknown "
        "std::shared_ptr<qarray<uint8_t>> field requested : ",
        nullptr);
    return s;
}

template <typename T>
T qmemblobsa::get_field(field_t field) {
    const T value = table<T>().get(*this, field, report_field_line);
    // The getter's fallback for an unknown shared array is a new, empty one.
    if constexpr (std::is_same_v<T, bytes_ptr>)
        if (!value) return std::make_shared<bytes>();
    return value;
}

template <typename T>
void qmemblobsa::set_field(field_t field, T value) {
    table<T>().set(*this, field, std::move(value), report_field_line);
}

QV_FIELD_ACCESSORS(qmemblobsa, direction_t)
QV_FIELD_ACCESSORS(qmemblobsa, uint32_t)
QV_FIELD_ACCESSORS(qmemblobsa, bytes)
QV_FIELD_ACCESSORS(qmemblobsa, bytes_ptr)

qmemblobsa::qmemblobsa() = default;

qmemblobsa::qmemblobsa(direction_t dir, const uint8_t* bkek, uint32_t bkeklen, const uint8_t* blobkey,
                       uint32_t blobkeylen)
    : direction(dir),
      bkeklen(bkeklen),
      blobkeylen(blobkeylen),
      bkek(copy_of(bkek, bkeklen)),
      blobkey(copy_of(blobkey, blobkeylen)) {}

qmemblobsa::qmemblobsa(qmemblobsa& o)
    : direction(o.get_field<direction_t>(DIRECTION)),
      bkeklen(o.get_field<uint32_t>(BKEKLEN)),
      blobkeylen(o.get_field<uint32_t>(BLOBKEYLEN)),
      bkek(o.get_field<bytes>(BKEK)),
      blobkey(o.get_field<bytes>(BLOBKEY)) {}

qmemblobsa::qmemblobsa(std::shared_ptr<qmemblobsa>& other)
    : qmemblobsa(other ? *other : *std::make_shared<qmemblobsa>()) {}

qmemblobsa::~qmemblobsa() {
    bkek.serase();
    blobkey.serase();
}

void qmemblobsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    open_security(printer, "memblobsa");
    xml_attr(printer, "dir", direction);
    xml_attr(printer, "bkeklen", bkeklen);
    xml_attr(printer, "bkek", bkek);
    xml_attr(printer, "blobkeylen", blobkeylen);
    xml_attr(printer, "blobkey", blobkey);
    printer.CloseElement();
}

}  // namespace Quorvex
