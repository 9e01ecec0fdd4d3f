// Key record of the LMS signature engine: key mode, LMS and LM-OTS algorithms,
// n, tree height, the private key (next leaf index || every leaf's LM-OTS
// private key), the public key, and the node stack on which the engine keeps
// the tree so that signing reads its authentication path.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qenums_sig.h"
#include "qkeyrecord.h"
#include "qsecass.h"

namespace Quorvex {

class qlmsa : public qsecass, public qkeyrecord {
public:
    qlmsa() = default;
    qlmsa(keymode_t mode, lms_algorithm_t lms, lmots_algorithm_t lmots);
    qlmsa(keymode_t mode, lms_algorithm_t lms, lmots_algorithm_t lmots,
          std::shared_ptr<qarray<uint8_t>>& prvkey, std::shared_ptr<qarray<uint8_t>>& pubkey);
    explicit qlmsa(const std::shared_ptr<qlmsa>& other);
    ~qlmsa() override = default;

    // Typed field access for the value types of the field list (qlmsa.cpp);
    // the byte arrays add STACKPUSH to set and STACKPOP, STACKTOP, STACKIDX,
    // LMSALGVAL, LMOTSALGVAL to get. index is read by STACKIDX alone.
    template <class T>
    T get_field(field_t field, uint32_t index = 0);
    template <class T>
    void set_field(field_t field, T value);
    std::vector<field_view> field_views() const override;
    static const auto& fields();

    keymode_t key_mode() override { return mode; }
    void set_key_mode(keymode_t m) override { mode = m; }

    // Drops every node of the stack.
    void clear_stack() { stack.clear(); }

    // The private (PRVKEY) or public (PUBKEY) key in place, for an engine that
    // reads a part of a large key (the private key holds every leaf's one-time
    // key); an empty array for any other field.
    const qarray<uint8_t>& key_in_place(field_t field) const;
    // Node `index` of the stack in place; null past the stack.
    const qarray<uint8_t>* stack_in_place(uint32_t index) const {
        return index < stack.size() ? &stack[index] : nullptr;
    }
    // Writes u32str(q) over the private key's first four bytes (a shorter key
    // is first extended to four), the rest of the key as it was.
    void set_leaf_index(uint32_t q);

    // One `security` element "lmsa": mode, auth, otsauth, prvkey, pubkey.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

    // Tree height of an LMS algorithm; 0 for a value outside 5..9.
    static uint32_t height_of(lms_algorithm_t lms);

private:
    static uint32_t stack_length(const qlmsa& r) { return static_cast<uint32_t>(r.stack.size()); }

    direction_t direction = ENCAP;
    keymode_t mode = GENKEYPAIR;
    lms_algorithm_t lms = LMS_SHA256_M32_H5;
    lmots_algorithm_t lmots = LMOTS_SHA256_N32_W8;
    uint32_t n = 32;
    uint32_t height = 5;
    qarray<uint8_t> prvkey;
    qarray<uint8_t> pubkey;
    std::vector<qarray<uint8_t>> stack;  // bottom first
};

}  // namespace Quorvex
