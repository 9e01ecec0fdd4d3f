/*
 * Holds one LMS key's parameters, keys and tree-node stack, and routes field reads, writes, copies
 * and XML output through a static field table built on first use. Byte-array access adds the stack
 * operations (push, pop, top and index), where qlms keeps node T[k] at index k, and adds the
 * four-byte LMS and LM-OTS type codes. qlms reads the keys by reference through key_in_place and
 * advances the leaf index in the private key's first four bytes without copying the key.
 */
#include "qlmsa.h"

#include <iostream>
#include <string>

#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using stack_t = std::vector<bytes>;

// The RFC 8554 type code: the value as four big-endian bytes.
qarray<uint8_t> type_code(int32_t value) {
    // type_code(6) gives 00 00 00 06; the cast to unsigned keeps a negative value's bit pattern.
    qarray<uint8_t> code(4, BIG);
    for (uint32_t i = 0; i < 4; ++i)
        code[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
    return code;
}

}  // namespace

// Direction, algorithms, n, height and the stack are read-only. The keys are
// copied as stored, tag and all: the written text follows the tag.
const auto& qlmsa::fields() {
    using R = qlmsa;
    // AUTH is listed twice, once per algorithm type, so a read of AUTH reaches lms or lmots
    // according to the type asked for. STACKLEN is derived from stack_length rather than stored.
    static const auto list = make_record_fields<R>(
        report_field_line,
        std::make_tuple(
            field_access<direction_t>{QV_TYPED_FIELD_TEXTS("qlmsa", "direction_t"), ENCAP},
            field_access<keymode_t>{QV_TYPED_FIELD_TEXTS("qlmsa", "keymode_t"), GENKEYPAIR},
            field_access<lms_algorithm_t>{QV_TYPED_FIELD_TEXTS("qlmsa", "lms_algorithm_t"),
                                          LMS_SHA256_M32_H5},
            field_access<lmots_algorithm_t>{QV_TYPED_FIELD_TEXTS("qlmsa", "lmots_algorithm_t"),
                                            LMOTS_SHA256_N32_W8},
            field_access<uint32_t>{QV_TYPED_FIELD_TEXTS("qlmsa", "uint32_t"), 0},
            field_access<stack_t>{QV_TYPED_FIELD_TEXTS("qlmsa", "std::vector<qarray<uint8_t>>"), {}},
            field_access<bytes>{QV_TYPED_FIELD_TEXTS("qlmsa", "qarray<uint8_t>"), {}}),
        std::make_tuple(field(DIRECTION, &R::direction).ro(), field(MODE, &R::mode, "mode"),
                        field(AUTH, &R::lms, "auth").ro(), field(AUTH, &R::lmots, "otsauth").ro(),
                        field(LENGTH, &R::n).ro(), field(TREEHEIGHT, &R::height).ro(),
                        derived(STACKLEN, &R::stack_length), field(STACK, &R::stack).ro(),
                        field(PRVKEY, &R::prvkey, "prvkey").not_copied(),
                        field(PUBKEY, &R::pubkey, "pubkey").not_copied()));
    return list;
}

std::vector<field_view> qlmsa::field_views() const { return fields().views(*this); }

uint32_t qlmsa::height_of(lms_algorithm_t lms) {
    // The height is 5*(lms-4) for values from H5 to H25, so each step in the code adds five
    // levels. Anything else gives 0, which the constructor reports and qlms rejects.
    return lms >= LMS_SHA256_M32_H5 && lms <= LMS_SHA256_M32_H25 ? 5u * static_cast<uint32_t>(lms - 4) : 0u;
}

qlmsa::qlmsa(keymode_t m, lms_algorithm_t l, lmots_algorithm_t o) : mode(m), lms(l), lmots(o) {
    height = height_of(l);
    if (height == 0) std::cerr << "In qlmsa::qlmsa(), incorrect LMS algorithm requested" << std::endl;
}

qlmsa::qlmsa(keymode_t m, lms_algorithm_t l, lmots_algorithm_t o, std::shared_ptr<qarray<uint8_t>>& prv,
             std::shared_ptr<qarray<uint8_t>>& pub)
    : qlmsa(m, l, o) {
    // The keys are copied into BIG arrays. A null pointer leaves that key empty, and the stack
    // stays empty until qlms's ensure_tree rebuilds it.
    if (prv) prvkey = qarray<uint8_t>(*prv, BIG);
    if (pub) pubkey = qarray<uint8_t>(*pub, BIG);
}

// The keys once each, as stored; the list copies the rest.
qlmsa::qlmsa(const std::shared_ptr<qlmsa>& other) : qsecass(), qkeyrecord() {
    // The table marks both keys not_copied, so they are copied here directly and the table copies
    // the remaining fields.
    const auto o = copy_source(other, "qlmsa");
    prvkey = o->prvkey;
    pubkey = o->pubkey;
    fields().copy(*this, *o);
}

template <class T>
T qlmsa::get_field(field_t field, uint32_t) {
    return fields().get<T>(*this, field);
}

// Byte arrays add the stack operations and the type codes to the table's keys.
template <>
qarray<uint8_t> qlmsa::get_field<qarray<uint8_t>>(field_t field, uint32_t index) {
    switch (field) {
        case STACKPOP: {
            // Pop and top of an empty stack give an empty array rather than failing.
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
            // An LMS or LM-OTS value outside the known algorithms falls through to the table,
            // which has no entry for these codes and reports an unknown field.
            if (height_of(lms) != 0) return type_code(lms);
            break;
        case LMOTSALGVAL:
            if (lmots >= LMOTS_SHA256_N32_W1 && lmots <= LMOTS_SHA256_N32_W8) return type_code(lmots);
            break;
        default:
            break;
    }
    // The list reaches neither type code: a value outside the algorithms is an unknown field too.
    return fields().get<qarray<uint8_t>>(*this, field);
}

template <class T>
void qlmsa::set_field(field_t field, T value) {
    fields().set<T>(*this, field, std::move(value));
}

template <>
void qlmsa::set_field<qarray<uint8_t>>(field_t field, qarray<uint8_t> value) {
    if (field == STACKPUSH) {
        // Pushes a BIG copy of the value with no size check, so the empty node 0 that qlms pushes
        // is accepted.
        stack.emplace_back(value, BIG);
        return;
    }
    fields().set<qarray<uint8_t>>(*this, field, std::move(value));
}

QV_RECORD_ACCESSORS(qlmsa)

const qarray<uint8_t>& qlmsa::key_in_place(field_t field) const {
    // The returned references stay valid while the record lives and the key is not replaced. Any
    // field other than the two keys gets a shared empty array.
    static const qarray<uint8_t> none;
    return field == PRVKEY ? prvkey : field == PUBKEY ? pubkey : none;
}

void qlmsa::set_leaf_index(uint32_t q) {
    // A key under 4 bytes is grown to 4 so that the index has a place; q=258 writes 00 00 01 02.
    if (prvkey.get_size() < 4) prvkey.resize(4);
    for (uint32_t i = 0; i < 4; ++i) prvkey[i] = static_cast<uint8_t>(q >> (24 - 8 * i));
}

void qlmsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t) {
    // The direction argument is ignored; the table decides what is written.
    fields().write_element(printer, "lmsa", *this);
}

}  // namespace Quorvex
