// LMS signature engine (RFC 8554, section 5): one Merkle tree of height h over
// 2^h LM-OTS key pairs, SHA-256, n = 32. Keys, the next leaf index and the
// tree's nodes live in the key record; callers build an engine per operation
// and take the record back with get_security.
//
//   auto rand = std::make_shared<qrand>(seed);
//   qlms engine(rand, LMS_SHA256_M32_H10, LMOTS_SHA256_N32_W4);
//   engine.gen_keypair();
//   engine.sign(message, signature);     // leaf index advances in the record
//   auto input = message || signature;
//   engine.verify(input);                // status 0, or LMS error 49 at its site
//
// Signing reads the authentication path from the record's node stack: h node
// reads per signature. A record without its stack (read back from a file)
// has its tree rebuilt from the private key once, before its first signature.
#pragma once

#include <cstdint>
#include <memory>

#include "qheaderless.h"
#include "qlmsa.h"
#include "qprotocol.h"
#include "qsignature.h"

namespace Quorvex {

class qlms : public qheaderless, public qsignature {
public:
    using qprotocol::bytes_ptr;
    // Status sites of the engine (error type 49 unless noted).
    enum site : uint32_t {
        KEY_REJECTED = 140,  // error 44: key generation over the memory budget, or no tree height
        LEAVES_USED = 333,   // every leaf has signed
        SHORT_INPUT = 347,
        SHORT_KEY = 375,
        KEY_LENGTH = 383,
        SHORT_SIGNATURE = 391,
        LMS_TYPE = 399,
        LEAF_RANGE = 407,
        ROOT_MISMATCH = 470,
    };

    // Takes the record over (the caller's pointer is left empty).
    qlms(std::shared_ptr<qrand>& rand, std::shared_ptr<qlmsa>& record);
    // A record of its own, GENKEYPAIR with LMS_SHA256_M32_H5 / LMOTS_SHA256_N32_W8.
    explicit qlms(std::shared_ptr<qrand>& rand);
    qlms(std::shared_ptr<qrand>& rand, lms_algorithm_t lms, lmots_algorithm_t lmots);

    // No packets: the signature operations below are the interface; the
    // header and field operations say so on standard error (qheaderless).
    void encap_packet(bytes_ptr&, bytes_ptr&) override {}
    void decap_packet(bytes_ptr&, bytes_ptr&) override {}
    using qheaderless::get_field;
    uint64_t get_field(field_t field) override;  // SIGLEN
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

    // A new key pair in the record (refused with error 44 when the private key
    // and tree would exceed the memory budget).
    void gen_keypair() override;
    // Signs *message with the next leaf; *signature becomes a new array.
    void sign(bytes_ptr& message, bytes_ptr& signature) override;
    // Checks message || signature against the record's public key.
    void verify(bytes_ptr& input) override;
    keymode_t key_mode() override { return sa ? sa->key_mode() : GENKEYPAIR; }
    void get_security(std::shared_ptr<qlmsa>& record) { sa.swap(record); }

    // Largest private key plus node stack, in bytes, that key generation makes
    // (process-wide; the default admits every LM-OTS type up to H15).
    static void set_key_budget(uint64_t bytes);
    static uint64_t key_budget();
    // Bytes of private key and node stack that a key of these algorithms takes.
    static uint64_t key_size(lms_algorithm_t lms, lmots_algorithm_t lmots);
    // Bytes of the private key alone: the leaf index and every leaf's LM-OTS key.
    static uint64_t private_key_size(lms_algorithm_t lms, lmots_algorithm_t lmots);

private:
    const char* class_name() const override { return "qlms"; }
    // Fills the node stack with T[k] at index k, k = 1 .. 2^(h+1) - 1, from the
    // leaves' LM-OTS public keys (pk_of(q) gives leaf q's K).
    template <class LeafKey>
    void build_tree(const uint8_t* id, LeafKey pk_of);
    // Rebuilds the stack from the private key when it does not hold the tree.
    void ensure_tree();

    std::shared_ptr<qlmsa> sa;
};

}  // namespace Quorvex
