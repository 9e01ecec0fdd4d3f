/*
 * Holds one XMSS key record (mode, algorithm, tree height, WOTS+ chain count, a stack of byte
 * arrays, private and public keys) and routes reads, writes, copies and XML output through a
 * single static field table. The constructors derive height and len from the algorithm, and the
 * key-taking constructor also loads both keys. The byte-array getter and setter intercept the
 * stack operations STACKPUSH, STACKPOP and STACKTOP before falling back to the table. Every other
 * typed access goes straight to the table.
 */
#include "qxmssa.h"

#include <iostream>
#include <string>

#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using stack_t = std::vector<bytes>;

}  // namespace

// The keys are written so that a stream read back from its file signs and
// verifies as generated. The stack's type hands out the stack for any field.
const auto& qxmssa::fields() {
    using R = qxmssa;
    // Built once on the first call and shared by every record. The first tuple gives each value
    // type its texts and default (ENCAP, GENKEYPAIR, XMSS_SHA2_10_256, 0, empty arrays). The
    // second binds field ids to members: DIRECTION and STACK are read-only, STACKLEN is derived
    // through top_length, and both keys are marked shared.
    static const auto list = make_record_fields<R>(
        report_field_line,
        std::make_tuple(
            field_access<direction_t>{QV_TYPED_FIELD_TEXTS("qxmssa", "direction_t"), ENCAP},
            field_access<keymode_t>{QV_TYPED_FIELD_TEXTS("qxmssa", "keymode_t"), GENKEYPAIR},
            field_access<xmss_algorithm_t>{QV_TYPED_FIELD_TEXTS("qxmssa", "xmss_algorithm_t"),
                                           XMSS_SHA2_10_256},
            field_access<uint32_t>{QV_TYPED_FIELD_TEXTS("qxmssa", "uint32_t"), 0},
            field_access<bytes>{QV_TYPED_FIELD_TEXTS("qxmssa", "qarray<uint8_t>"), bytes(0, BIG)},
            field_access<stack_t>{QV_TYPED_FIELD_TEXTS("qxmssa", "std::vector<qarray<uint8_t>>"), {}, STACK},
            field_access<bytes_ptr>{QV_TYPED_FIELD_TEXTS("qxmssa", "std::shared_ptr<qarray<uint8_t>>"),
                                    std::make_shared<bytes>(0, BIG)}),
        std::make_tuple(field(DIRECTION, &R::direction).ro(), field(MODE, &R::mode, "mode"),
                        field(AUTH, &R::algorithm, "auth"), field(TREEHEIGHT, &R::height, "height"),
                        field(LENGTH, &R::len, "len"), field(WINTZ, &R::w, "wintz"),
                        derived(STACKLEN, &R::top_length), field(STACK, &R::stack).ro(),
                        field(PRVKEY, &R::prvkey, "prvkey").shared(),
                        field(PUBKEY, &R::pubkey, "pubkey").shared()));
    return list;
}

std::vector<field_view> qxmssa::field_views() const { return fields().views(*this); }

// Gives 24 for the _192 sets and 32 for the _256 sets. Every other value gets 64, which covers the
// _512 sets and any value not listed.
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

// Returns 0 for any value not listed, and len_of reads that 0 as an unknown algorithm.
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

// Worked example: XMSS_SHA2_10_256 has n = 32, so 2*32+3 = 67 chains. An unknown algorithm returns
// 0 here instead of 2*64+3, because n_of alone would answer 64.
uint32_t qxmssa::len_of(xmss_algorithm_t a) {
    if (height_of(a) == 0) return 0;
    // the WOTS+ chain count for w = 16: 2n message digits and 3 checksum digits
    return 2 * n_of(a) + 3;
}

qxmssa::qxmssa() : qxmssa(GENKEYPAIR, XMSS_SHA2_10_256) {}

qxmssa::qxmssa(keymode_t m, xmss_algorithm_t a)
    : mode(m), algorithm(a), height(height_of(a)), len(len_of(a)) {}

// A null pointer gives an empty key rather than failing.
qxmssa::qxmssa(keymode_t m, xmss_algorithm_t a, bytes_ptr& prv, bytes_ptr& pub) : qxmssa(m, a) {
    prvkey = prv ? qarray<uint8_t>(*prv, BIG) : qarray<uint8_t>(0, BIG);
    pubkey = pub ? qarray<uint8_t>(*pub, BIG) : qarray<uint8_t>(0, BIG);
}

template <class T>
T qxmssa::get_field(field_t field) {
    return fields().get<T>(*this, field);
}

// STACKPOP moves the top out and removes it, while STACKTOP returns it and leaves the stack as it
// was. On an empty stack both return an empty array, so an empty result cannot tell an empty stack
// from an empty entry.
template <>
bytes qxmssa::get_field<bytes>(field_t field) {
    switch (field) {
        case STACKPOP: {
            if (stack.empty()) return bytes(0, BIG);
            bytes top = std::move(stack.back());
            stack.pop_back();
            return top;
        }
        case STACKTOP:
            return stack.empty() ? bytes(0, BIG) : stack.back();
        default:
            return fields().get<bytes>(*this, field);
    }
}

template <class T>
void qxmssa::set_field(field_t field, T value) {
    fields().set<T>(*this, field, std::move(value));
}

// STACKPUSH appends to the stack and never reaches the table; every other field is set through the
// table.
template <>
void qxmssa::set_field<bytes>(field_t field, bytes value) {
    if (field == STACKPUSH) {
        stack.emplace_back(value, BIG);
        return;
    }
    fields().set<bytes>(*this, field, std::move(value));
}

QV_RECORD_ACCESSORS(qxmssa)

qxmssa::qxmssa(const qxmssa& o) : qsecass(), qkeyrecord() { fields().copy(*this, o); }

qxmssa::qxmssa(const std::shared_ptr<qxmssa>& o) : qxmssa(*copy_source(o, "qxmssa")) {}

// The direction argument is not used; the element is always named "xmssa".
void qxmssa::to_xml(tinyxml2::XMLPrinter& printer, direction_t) {
    fields().write_element(printer, "xmssa", *this);
}

}  // namespace Quorvex
