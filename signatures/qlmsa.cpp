#include "qlmsa.h"

#include <iostream>
#include <string>

namespace Quorvex {

namespace {

using line = typed_field_line;
constexpr const char* kGet = "In qlmsa::get_field(), unknown field requested for ";
constexpr const char* kSet = "In qlmsa::set_field(), unknown field requested for ";

template <class T>
const char* type_word();
template <>
const char* type_word<direction_t>() {
    return "direction_t";
}
template <>
const char* type_word<keymode_t>() {
    return "keymode_t";
}
template <>
const char* type_word<lms_algorithm_t>() {
    return "lms_algorithm_t";
}
template <>
const char* type_word<lmots_algorithm_t>() {
    return "lmots_algorithm_t";
}
template <>
const char* type_word<uint32_t>() {
    return "uint32_t";
}
template <>
const char* type_word<std::vector<qarray<uint8_t>>>() {
    return "std::vector<qarray<uint8_t>>";
}
template <>
const char* type_word<qarray<uint8_t>>() {
    return "qarray<uint8_t>";
}

// The RFC 8554 type code: the value as four big-endian bytes.
qarray<uint8_t> type_code(int32_t value) {
    qarray<uint8_t> code(4, BIG);
    for (uint32_t i = 0; i < 4; ++i)
        code[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
    return code;
}

}  // namespace

template <>
const field_table<qlmsa, direction_t>& qlmsa::table() {
    using t = field_table<qlmsa, direction_t>;
    static const t s({t::ro(DIRECTION, &qlmsa::direction)}, kGet, kSet, ENCAP);
    return s;
}
template <>
const field_table<qlmsa, keymode_t>& qlmsa::table() {
    using t = field_table<qlmsa, keymode_t>;
    static const t s({t::rw(MODE, &qlmsa::mode)}, kGet, kSet, GENKEYPAIR);
    return s;
}
template <>
const field_table<qlmsa, lms_algorithm_t>& qlmsa::table() {
    using t = field_table<qlmsa, lms_algorithm_t>;
    static const t s({t::ro(AUTH, &qlmsa::lms)}, kGet, kSet, LMS_SHA256_M32_H5);
    return s;
}
template <>
const field_table<qlmsa, lmots_algorithm_t>& qlmsa::table() {
    using t = field_table<qlmsa, lmots_algorithm_t>;
    static const t s({t::ro(AUTH, &qlmsa::lmots)}, kGet, kSet, LMOTS_SHA256_N32_W8);
    return s;
}
template <>
const field_table<qlmsa, uint32_t>& qlmsa::table() {
    using t = field_table<qlmsa, uint32_t>;
    static const t s({t::ro(LENGTH, &qlmsa::n), t::ro(TREEHEIGHT, &qlmsa::height),
                      t::derived(STACKLEN, &qlmsa::stack_length)},
                     kGet, kSet, 0);
    return s;
}
template <>
const field_table<qlmsa, std::vector<qarray<uint8_t>>>& qlmsa::table() {
    using t = field_table<qlmsa, std::vector<qarray<uint8_t>>>;
    static const t s({t::ro(STACK, &qlmsa::stack)}, kGet, kSet, {});
    return s;
}
template <>
const field_table<qlmsa, qarray<uint8_t>>& qlmsa::table() {
    using t = field_table<qlmsa, qarray<uint8_t>>;
    static const t s({t::rw(PRVKEY, &qlmsa::prvkey), t::rw(PUBKEY, &qlmsa::pubkey)}, kGet, kSet, {});
    return s;
}

uint32_t qlmsa::height_of(lms_algorithm_t lms) {
    return lms >= LMS_SHA256_M32_H5 && lms <= LMS_SHA256_M32_H25 ? 5u * static_cast<uint32_t>(lms - 4) : 0u;
}

qlmsa::qlmsa(keymode_t m, lms_algorithm_t l, lmots_algorithm_t o) : mode(m), lms(l), lmots(o) {
    height = height_of(l);
    if (height == 0) std::cerr << "In qlmsa::qlmsa(), incorrect LMS algorithm requested" << std::endl;
}

qlmsa::qlmsa(keymode_t m, lms_algorithm_t l, lmots_algorithm_t o, std::shared_ptr<qarray<uint8_t>>& prv,
             std::shared_ptr<qarray<uint8_t>>& pub)
    : qlmsa(m, l, o) {
    if (prv) prvkey = qarray<uint8_t>(*prv, BIG);
    if (pub) pubkey = qarray<uint8_t>(*pub, BIG);
}

qlmsa::qlmsa(std::shared_ptr<qlmsa>& o)
    : direction(o->get_field<direction_t>(DIRECTION)),
      mode(o->get_field<keymode_t>(MODE)),
      lms(o->get_field<lms_algorithm_t>(AUTH)),
      lmots(o->get_field<lmots_algorithm_t>(AUTH)),
      n(o->get_field<uint32_t>(LENGTH)),
      height(o->get_field<uint32_t>(TREEHEIGHT)),
      prvkey(o->prvkey),
      pubkey(o->pubkey),
      stack(o->stack) {}

template <class T>
T qlmsa::get_field(field_t field, uint32_t) {
    return table<T>().get(*this, field, line{type_word<T>()});
}

// Byte arrays add the stack operations and the type codes to the table's keys.
template <>
qarray<uint8_t> qlmsa::get_field<qarray<uint8_t>>(field_t field, uint32_t index) {
    switch (field) {
        case STACKPOP: {
            if (stack.empty()) return {};
            qarray<uint8_t> top = stack.back();
            stack.pop_back();
            return top;
        }
        case STACKTOP:
            return stack.empty() ? qarray<uint8_t>() : stack.back();
        case STACKIDX:
            return index < stack.size() ? stack[index] : qarray<uint8_t>();
        case LMSALGVAL:
            if (height_of(lms) != 0) return type_code(lms);
            break;
        case LMOTSALGVAL:
            if (lmots >= LMOTS_SHA256_N32_W1 && lmots <= LMOTS_SHA256_N32_W8) return type_code(lmots);
            break;
        default:
            return table<qarray<uint8_t>>().get(*this, field, line{type_word<qarray<uint8_t>>()});
    }
    line{type_word<qarray<uint8_t>>()}(kGet, field);
    return {};
}

template <class T>
void qlmsa::set_field(field_t field, T value) {
    table<T>().set(*this, field, std::move(value), line{type_word<T>()});
}

template <>
void qlmsa::set_field<qarray<uint8_t>>(field_t field, qarray<uint8_t> value) {
    if (field == STACKPUSH) {
        stack.emplace_back(value, BIG);
        return;
    }
    table<qarray<uint8_t>>().set(*this, field, std::move(value), line{type_word<qarray<uint8_t>>()});
}

template direction_t qlmsa::get_field<direction_t>(field_t, uint32_t);
template keymode_t qlmsa::get_field<keymode_t>(field_t, uint32_t);
template lms_algorithm_t qlmsa::get_field<lms_algorithm_t>(field_t, uint32_t);
template lmots_algorithm_t qlmsa::get_field<lmots_algorithm_t>(field_t, uint32_t);
template uint32_t qlmsa::get_field<uint32_t>(field_t, uint32_t);
template std::vector<qarray<uint8_t>> qlmsa::get_field<std::vector<qarray<uint8_t>>>(field_t, uint32_t);
template void qlmsa::set_field<direction_t>(field_t, direction_t);
template void qlmsa::set_field<keymode_t>(field_t, keymode_t);
template void qlmsa::set_field<lms_algorithm_t>(field_t, lms_algorithm_t);
template void qlmsa::set_field<lmots_algorithm_t>(field_t, lmots_algorithm_t);
template void qlmsa::set_field<uint32_t>(field_t, uint32_t);
template void qlmsa::set_field<std::vector<qarray<uint8_t>>>(field_t, std::vector<qarray<uint8_t>>);

const qarray<uint8_t>& qlmsa::key_in_place(field_t field) const {
    static const qarray<uint8_t> none;
    return field == PRVKEY ? prvkey : field == PUBKEY ? pubkey : none;
}

void qlmsa::set_leaf_index(uint32_t q) {
    if (prvkey.get_size() < 4) prvkey.resize(4);
    for (uint32_t i = 0; i < 4; ++i) prvkey[i] = static_cast<uint8_t>(q >> (24 - 8 * i));
}

void qlmsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t) {
    open_security(printer, "lmsa");
    xml_attr(printer, "mode", mode);
    xml_attr(printer, "auth", lms);
    xml_attr(printer, "otsauth", lmots);
    xml_attr(printer, "prvkey", prvkey);
    xml_attr(printer, "pubkey", pubkey);
    printer.CloseElement();
}

}  // namespace Quorvex
