#include "qxmssa.h"

#include <iostream>
#include <string>

namespace Quorvex {

namespace {

using line = typed_field_line;
constexpr const char* kGet = "In qxmssa::get_field(), unknown field requested for ";
constexpr const char* kSet = "In qxmssa::set_field(), unknown field requested for ";

using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;
using stack_t = std::vector<qarray<uint8_t>>;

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
const char* type_word<xmss_algorithm_t>() {
    return "xmss_algorithm_t";
}
template <>
const char* type_word<uint32_t>() {
    return "uint32_t";
}
template <>
const char* type_word<qarray<uint8_t>>() {
    return "qarray<uint8_t>";
}
template <>
const char* type_word<stack_t>() {
    return "std::vector<qarray<uint8_t>>";
}
template <>
const char* type_word<bytes_ptr>() {
    return "std::shared_ptr<qarray<uint8_t>>";
}

}  // namespace

template <>
const field_table<qxmssa, direction_t>& qxmssa::table() {
    using t = field_table<qxmssa, direction_t>;
    static const t s({t::ro(DIRECTION, &qxmssa::direction)}, kGet, kSet, ENCAP);
    return s;
}
template <>
const field_table<qxmssa, keymode_t>& qxmssa::table() {
    using t = field_table<qxmssa, keymode_t>;
    static const t s({t::rw(MODE, &qxmssa::mode)}, kGet, kSet, GENKEYPAIR);
    return s;
}
template <>
const field_table<qxmssa, xmss_algorithm_t>& qxmssa::table() {
    using t = field_table<qxmssa, xmss_algorithm_t>;
    static const t s({t::rw(AUTH, &qxmssa::algorithm)}, kGet, kSet, XMSS_SHA2_10_256);
    return s;
}
template <>
const field_table<qxmssa, uint32_t>& qxmssa::table() {
    using t = field_table<qxmssa, uint32_t>;
    static const t s({t::rw(LENGTH, &qxmssa::len), t::rw(TREEHEIGHT, &qxmssa::height),
                      t::rw(WINTZ, &qxmssa::w), t::derived(STACKLEN, &qxmssa::top_length)},
                     kGet, kSet, 0);
    return s;
}
template <>
const field_table<qxmssa, qarray<uint8_t>>& qxmssa::table() {
    using t = field_table<qxmssa, qarray<uint8_t>>;
    static const t s({t::rw(PRVKEY, &qxmssa::prvkey), t::rw(PUBKEY, &qxmssa::pubkey)}, kGet, kSet,
                     qarray<uint8_t>(0, BIG));
    return s;
}
template <>
const field_table<qxmssa, bytes_ptr>& qxmssa::table() {
    using t = field_table<qxmssa, bytes_ptr>;
    static const t s({t::rw(PRVKEY, &qxmssa::prvkey), t::rw(PUBKEY, &qxmssa::pubkey)}, kGet, kSet, nullptr);
    return s;
}

uint32_t qxmssa::n_of(xmss_algorithm_t a) {
    switch (a) {
        case XMSS_SHA2_10_192:
        case XMSS_SHA2_16_192:
        case XMSS_SHA2_20_192:
        case XMSS_SHAKE_10_192:
        case XMSS_SHAKE_16_192:
        case XMSS_SHAKE_20_192:
            return 24;
        case XMSS_SHA2_10_256:
        case XMSS_SHA2_16_256:
        case XMSS_SHA2_20_256:
        case XMSS_SHAKE_10_256:
        case XMSS_SHAKE_16_256:
        case XMSS_SHAKE_20_256:
            return 32;
        default:
            return 64;
    }
}

uint32_t qxmssa::height_of(xmss_algorithm_t a) {
    switch (a) {
        case XMSS_SHA2_10_256:
        case XMSS_SHA2_10_512:
        case XMSS_SHAKE_10_512:
        case XMSS_SHA2_10_192:
        case XMSS_SHAKE_10_256:
        case XMSS_SHAKE_10_192:
            return 10;
        case XMSS_SHA2_16_256:
        case XMSS_SHA2_16_512:
        case XMSS_SHAKE_16_512:
        case XMSS_SHA2_16_192:
        case XMSS_SHAKE_16_256:
        case XMSS_SHAKE_16_192:
            return 16;
        case XMSS_SHA2_20_256:
        case XMSS_SHA2_20_512:
        case XMSS_SHAKE_20_512:
        case XMSS_SHA2_20_192:
        case XMSS_SHAKE_20_256:
        case XMSS_SHAKE_20_192:
            return 20;
        default:
            return 0;
    }
}

uint32_t qxmssa::len_of(xmss_algorithm_t a) {
    if (height_of(a) == 0) return 0;
    // the WOTS+ chain count for w = 16: 2n message digits and 3 checksum digits
    return 2 * n_of(a) + 3;
}

qxmssa::qxmssa() : qxmssa(GENKEYPAIR, XMSS_SHA2_10_256) {}

qxmssa::qxmssa(keymode_t m, xmss_algorithm_t a)
    : mode(m), algorithm(a), height(height_of(a)), len(len_of(a)) {}

qxmssa::qxmssa(keymode_t m, xmss_algorithm_t a, bytes_ptr& prv, bytes_ptr& pub) : qxmssa(m, a) {
    prvkey = prv ? qarray<uint8_t>(*prv, BIG) : qarray<uint8_t>(0, BIG);
    pubkey = pub ? qarray<uint8_t>(*pub, BIG) : qarray<uint8_t>(0, BIG);
}

template <class T>
T qxmssa::get_field(field_t field) {
    return table<T>().get(*this, field, line{type_word<T>()});
}

template <>
stack_t qxmssa::get_field<stack_t>(field_t field) {
    // an unknown field still hands out the stack
    if (field != STACK) line{type_word<stack_t>()}(kGet, field);
    return stack;
}

template <>
qarray<uint8_t> qxmssa::get_field<qarray<uint8_t>>(field_t field) {
    switch (field) {
        case STACKPOP: {
            if (stack.empty()) return qarray<uint8_t>(0, BIG);
            qarray<uint8_t> top = std::move(stack.back());
            stack.pop_back();
            return top;
        }
        case STACKTOP:
            return stack.empty() ? qarray<uint8_t>(0, BIG) : stack.back();
        default:
            return table<qarray<uint8_t>>().get(*this, field, line{type_word<qarray<uint8_t>>()});
    }
}

template <>
bytes_ptr qxmssa::get_field<bytes_ptr>(field_t field) {
    const auto& t = table<bytes_ptr>();
    if (t.gets(field)) return t.get(*this, field, line{type_word<bytes_ptr>()});
    line{type_word<bytes_ptr>()}(kGet, field);
    return std::make_shared<qarray<uint8_t>>(0, BIG);
}

template <class T>
void qxmssa::set_field(field_t field, T value) {
    table<T>().set(*this, field, std::move(value), line{type_word<T>()});
}

template <>
void qxmssa::set_field<qarray<uint8_t>>(field_t field, qarray<uint8_t> value) {
    if (field == STACKPUSH) {
        stack.emplace_back(value, BIG);
        return;
    }
    table<qarray<uint8_t>>().set(*this, field, std::move(value), line{type_word<qarray<uint8_t>>()});
}

template <>
void qxmssa::set_field<stack_t>(field_t field, stack_t) {
    line{type_word<stack_t>()}(kSet, field);
}

template direction_t qxmssa::get_field<direction_t>(field_t);
template keymode_t qxmssa::get_field<keymode_t>(field_t);
template xmss_algorithm_t qxmssa::get_field<xmss_algorithm_t>(field_t);
template uint32_t qxmssa::get_field<uint32_t>(field_t);
template void qxmssa::set_field<direction_t>(field_t, direction_t);
template void qxmssa::set_field<keymode_t>(field_t, keymode_t);
template void qxmssa::set_field<xmss_algorithm_t>(field_t, xmss_algorithm_t);
template void qxmssa::set_field<uint32_t>(field_t, uint32_t);
template void qxmssa::set_field<bytes_ptr>(field_t, bytes_ptr);

qxmssa::qxmssa(qxmssa& o)
    : direction(o.get_field<direction_t>(DIRECTION)),
      mode(o.get_field<keymode_t>(MODE)),
      algorithm(o.get_field<xmss_algorithm_t>(AUTH)),
      height(o.get_field<uint32_t>(TREEHEIGHT)),
      len(o.get_field<uint32_t>(LENGTH)),
      w(o.get_field<uint32_t>(WINTZ)),
      prvkey(o.get_field<qarray<uint8_t>>(PRVKEY)),
      pubkey(o.get_field<qarray<uint8_t>>(PUBKEY)),
      stack(o.get_field<stack_t>(STACK)) {}

qxmssa::qxmssa(std::shared_ptr<qxmssa>& o) : qxmssa(*o) {}

void qxmssa::to_xml(tinyxml2::XMLPrinter& printer, direction_t) {
    open_security(printer, "xmssa");
    xml_attr(printer, "mode", mode);
    xml_attr(printer, "auth", algorithm);
    xml_attr(printer, "height", height);
    xml_attr(printer, "len", len);
    xml_attr(printer, "wintz", w);
    // the keys, so that a stream read back from its file signs and verifies as generated
    xml_attr(printer, "prvkey", prvkey);
    xml_attr(printer, "pubkey", pubkey);
    printer.CloseElement();
}

}  // namespace Quorvex
