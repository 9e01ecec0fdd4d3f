// Hash address of XMSS (the ADRS of RFC 8391, section 2.5): eight words,
// serialised big-endian into the 32 bytes that go into every keyed hash of the
// WOTS+ chains, the L-trees and the hash tree.
//
//   qxmssaddr adrs;
//   adrs.set_field<ots_addrtype_t>(TYPE, HASHTREE_ADDR);   // wipes every other word
//   adrs.set_field<uint32_t>(CHAINHEIGHT, 3);              // tree height
//   adrs.set_field<uint32_t>(HASHORIDX, 9);                // tree index
//   adrs.set_field<uint32_t>(KEYNMASK, 1);                 // last, before the hash
//   qarray<uint8_t> bytes = adrs.get_field<qarray<uint8_t>>(BYTEARRAY);
//
// Callers set the type first, then layer and tree, then words 4 to 6, and
// keyAndMask immediately before each keyed hash.
#pragma once

#include <cstdint>

#include "qarray.h"
#include "qtypes.h"

namespace Quorvex {

// Which layout the last four words follow.
enum ots_addrtype_t : uint32_t {
    OTS_ADDR = 0,       // OTS address, chain address, hash address
    LTREE_ADDR = 1,     // L-tree address, tree height, tree index
    HASHTREE_ADDR = 2,  // padding, tree height, tree index
};

class qxmssaddr {
public:
    qxmssaddr() = default;
    explicit qxmssaddr(ots_addrtype_t type);
    qxmssaddr(ots_addrtype_t type, uint32_t layer, uint64_t tree, uint32_t word4, uint32_t word5,
              uint32_t word6, uint32_t key_and_mask);
    virtual ~qxmssaddr() = default;

    // ots_addrtype_t: TYPE. uint64_t: TREEADDR. uint32_t: LAYERADDR, TYPEVAL,
    // ADDRORPAD, CHAINHEIGHT, HASHORIDX, KEYNMASK. qarray<uint8_t>: BYTEARRAY
    // (get only). An unknown field leaves the address unchanged and writes one
    // line on standard error; getters then return 0 or an empty array.
    template <class T>
    T get_field(field_t field);
    template <class T>
    void set_field(field_t field, T value);

    // The 32-byte form into out.
    void to_bytes(uint8_t* out) const;

private:
    static uint32_t normalised(uint32_t type) { return type <= LTREE_ADDR ? type : HASHTREE_ADDR; }
    void retype(uint32_t value);

    uint32_t layer = 0;
    uint64_t tree = 0;
    uint32_t type = 0;
    uint32_t word4 = 0;
    uint32_t word5 = 0;
    uint32_t word6 = 0;
    uint32_t key_and_mask = 0;
};

}  // namespace Quorvex
