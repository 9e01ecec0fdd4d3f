// Key record of the XMSS signature engine: key mode, parameter set, tree
// height, number of WOTS+ chains, Winternitz parameter, the private key
// (index || WOTS+ secret key || SK_PRF || root || SEED), the public key
// (OID || root || SEED) and the node stack the engine's tree hash works on.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qenums_sig.h"
#include "qkeyrecord.h"
#include "qsecass.h"

namespace Quorvex {

class qxmssa : public qsecass, public qkeyrecord {
public:
    // GENKEYPAIR, XMSS_SHA2_10_256.
    qxmssa();
    qxmssa(keymode_t mode, xmss_algorithm_t algorithm);
    qxmssa(keymode_t mode, xmss_algorithm_t algorithm, std::shared_ptr<qarray<uint8_t>>& prvkey,
           std::shared_ptr<qarray<uint8_t>>& pubkey);
    qxmssa(const qxmssa& other);
    explicit qxmssa(const std::shared_ptr<qxmssa>& other);
    ~qxmssa() override = default;

    // Typed field access for the value types of the field list (qxmssa.cpp).
    // Setting AUTH changes the algorithm alone (height and len keep their
    // values); STACKLEN is the byte length of the top node; byte arrays add
    // STACKPUSH (set), STACKPOP and STACKTOP (get).
    template <class T>
    T get_field(field_t field);
    template <class T>
    void set_field(field_t field, T value);
    std::vector<field_view> field_views() const override;
    static const auto& fields();

    keymode_t key_mode() override { return mode; }
    void set_key_mode(keymode_t m) override { mode = m; }

    // One `security` element "xmssa": mode, auth, height, len, wintz, prvkey,
    // pubkey.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

    // Tree height and number of WOTS+ chains a parameter set's name gives
    // (0 for the unnamed values).
    static uint32_t height_of(xmss_algorithm_t algorithm);
    static uint32_t len_of(xmss_algorithm_t algorithm);
    // Hash length n of a parameter set: 24, 32 or 64.
    static uint32_t n_of(xmss_algorithm_t algorithm);
    // Bytes of the private key (index, len + 3 values of n bytes) and of the
    // public key (OID, root, SEED) of the record's parameter set and len.
    uint64_t prvkey_size() const { return 4 + (uint64_t{len} + 3) * n_of(algorithm); }
    uint64_t pubkey_size() const { return 4 + 2 * uint64_t{n_of(algorithm)}; }

private:
    static uint32_t top_length(const qxmssa& r) { return r.stack.empty() ? 0 : r.stack.back().get_size(); }

    direction_t direction = ENCAP;
    keymode_t mode = GENKEYPAIR;
    xmss_algorithm_t algorithm = XMSS_SHA2_10_256;
    uint32_t height = 10;
    uint32_t len = 67;
    uint32_t w = 16;
    qarray<uint8_t> prvkey;
    qarray<uint8_t> pubkey;
    std::vector<qarray<uint8_t>> stack;  // bottom first
};

}  // namespace Quorvex
