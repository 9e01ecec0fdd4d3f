/*
 * Models the 32-byte hash address of the XMSS and WOTS+ hashes: a layer, a 64-bit tree index, a
 * type and four words, reached by field id through typed get_field and set_field and serialised by
 * to_bytes. Changing the type through TYPE or TYPEVAL resets the whole address before storing the
 * new type. An unknown field id prints a line to stderr and changes nothing; getters then return
 * 0, OTS_ADDR or an empty array.
 */
#include "qxmssaddr.h"

#include <iostream>

#include "qtypes.h"

namespace Quorvex {

namespace {

void unknown(const char* text, field_t field) { std::cerr << text << field_name(field) << std::endl; }

// Writes big-endian: v = 0x01020304 gives out[0..3] = 01 02 03 04.
void put_u32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

qxmssaddr::qxmssaddr(ots_addrtype_t t) : type(normalised(t)) {}

qxmssaddr::qxmssaddr(ots_addrtype_t t, uint32_t l, uint64_t tr, uint32_t w4, uint32_t w5, uint32_t w6,
                     uint32_t km)
    : layer(l), tree(tr), type(normalised(t)), word4(w4), word5(w5), word6(w6), key_and_mask(km) {}

// Starts from a default-constructed address so that layer, tree and the words of the old type do
// not carry over into the new type.
void qxmssaddr::retype(uint32_t value) {
    *this = qxmssaddr();
    type = value;
}

template <>
void qxmssaddr::set_field<ots_addrtype_t>(field_t field, ots_addrtype_t value) {
    // TYPE normalises the value before retyping, whereas TYPEVAL stores the raw number.
    if (field == TYPE) return retype(normalised(value));
    unknown("In qxmssaddr::set_field<ots_addrtype_t>(field_t), unknown field requested: ", field);
}

template <>
void qxmssaddr::set_field<uint64_t>(field_t field, uint64_t value) {
    if (field == TREEADDR) {
        tree = value;
        return;
    }
    unknown("In qxmssaddr::set_field<uint64_t>(field, uint64_t), unknown field requested: ", field);
}

template <>
void qxmssaddr::set_field<uint32_t>(field_t field, uint32_t value) {
    switch (field) {
        case LAYERADDR:
            layer = value;
            return;
        case TYPEVAL:
            return retype(value);
        case ADDRORPAD:
            word4 = value;
            return;
        case CHAINHEIGHT:
            word5 = value;
            return;
        case HASHORIDX:
            word6 = value;
            return;
        case KEYNMASK:
            key_and_mask = value;
            return;
        default:
            unknown("In qxmssaddr::set_field<uint32_t>(field, uint32_t), unknown field requested: ", field);
    }
}

template <>
ots_addrtype_t qxmssaddr::get_field<ots_addrtype_t>(field_t field) {
    // Normalises on read, so a raw value stored through TYPEVAL can read back differently here
    // than through TYPEVAL.
    if (field == TYPE) return static_cast<ots_addrtype_t>(normalised(type));
    unknown("In qxmssaddr::get_field<otsaddr_t>(field_t), unknown field requested: ", field);
    return OTS_ADDR;
}

template <>
uint64_t qxmssaddr::get_field<uint64_t>(field_t field) {
    if (field == TREEADDR) return tree;
    unknown("In qxmssaddr::get_field<uint64_t>(field_t), unknown field requested: ", field);
    return 0;
}

template <>
uint32_t qxmssaddr::get_field<uint32_t>(field_t field) {
    switch (field) {
        case LAYERADDR:
            return layer;
        case TYPEVAL:
            return type;
        case ADDRORPAD:
            return word4;
        case CHAINHEIGHT:
            return word5;
        case HASHORIDX:
            return word6;
        case KEYNMASK:
            return key_and_mask;
        default:
            unknown("In qxmssaddr::get_field<uint32_t>(field_t), unknown field requested: ", field);
            return 0;
    }
}

template <>
qarray<uint8_t> qxmssaddr::get_field<qarray<uint8_t>>(field_t field) {
    if (field == BYTEARRAY) {
        qarray<uint8_t> out(32, BIG);
        to_bytes(out.begin());
        return out;
    }
    unknown("In qxmssaddr::get_field<qarray<uint8_t>>(field_t), unknown field requested: ", field);
    return qarray<uint8_t>(0, BIG);
}

// Needs 32 bytes at out. The tree goes high half first: tree 0x100000002 gives bytes 4..11 = 00 00
// 00 01 00 00 00 02, followed by type, the four words and key_and_mask.
void qxmssaddr::to_bytes(uint8_t* out) const {
    put_u32(out, layer);
    put_u32(out + 4, static_cast<uint32_t>(tree >> 32));
    put_u32(out + 8, static_cast<uint32_t>(tree));
    put_u32(out + 12, type);
    put_u32(out + 16, word4);
    put_u32(out + 20, word5);
    put_u32(out + 24, word6);
    put_u32(out + 28, key_and_mask);
}

}  // namespace Quorvex
