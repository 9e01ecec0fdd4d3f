// XMSS signature engine: one hash tree of 2^h WOTS+ one-time keys in the manner
// of RFC 8391, with this system's own keyed hashes, key layout and signing
// index (not RFC 8391 XMSS: one WOTS+ secret key serves every leaf, the leaves
// differing by their hash address only). Keys, the signing index and the node
// stack live in the key record; callers build an engine per operation and take
// the record back with get_security.
//
//   auto rand = std::make_shared<qrand>(seed);
//   qxmss engine(rand, XMSS_SHA2_10_256);
//   engine.gen_keypair();                 // status 0x1E000207
//   engine.sign(message, signature);      // index advances in the record
//   auto input = message || signature;
//   engine.verify(input);                 // status 0, or 0x1E31049F
//
// Signing needs the authentication path, h nodes of the tree. Computing them
// costs a whole tree (2^h leaves); the engine keeps every tree it has computed
// in a process-wide node cache (keyed by the key's own material, bounded by a
// byte budget) so that later signatures with the same key, on any engine and
// any copy of the record, read their path instead. Output is the same with and
// without the cache.
#pragma once

#include <cstdint>
#include <memory>

#include "qheaderless.h"
#include "qprotocol.h"
#include "qsignature.h"
#include "qwots.h"
#include "qxmssa.h"
#include "qxmssaddr.h"

namespace Quorvex {

namespace xmss_hash {
class hasher;
}
class xmss_tree;

class qxmss : public qheaderless, public qsignature {
public:
    using qprotocol::bytes_ptr;
    // Status sites of the engine.
    enum site : uint32_t {
        KEYGEN = 519,        // gen_keypair(); error 44 for a parameter set it cannot serve
        KEYGEN_LAYER = 679,  // gen_keypair(layer, tree, sk)
        SIGN = 863,          // sign(); error 49 when every leaf has signed, 37 without a usable key
        SIGN_NIST = 1023,    // sign_nist()
        VERIFY = 1183,       // verify(); error 49 for every refusal
    };

    // Takes the record over (the caller's pointer is left empty).
    qxmss(std::shared_ptr<qrand>& rand, std::shared_ptr<qxmssa>& record);
    // A record of its own, GENKEYPAIR with XMSS_SHA2_10_256.
    explicit qxmss(std::shared_ptr<qrand>& rand);
    qxmss(std::shared_ptr<qrand>& rand, xmss_algorithm_t algorithm);
    ~qxmss() override;

    // No packets: the signature operations below are the interface; the
    // header and field operations say so on standard error (qheaderless).
    void encap_packet(bytes_ptr&, bytes_ptr&) override {}
    void decap_packet(bytes_ptr&, bytes_ptr&) override {}
    using qheaderless::get_field;
    uint64_t get_field(field_t field) override;  // SIGLEN
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

    void gen_keypair() override;
    // Signs *in with the next index; *out becomes a new array (empty when refused).
    void sign(bytes_ptr& in, bytes_ptr& out) override;
    // The signing step of one layer of a multi-layer key, for the layer and
    // tree the engine's hash address names (on a fresh engine: as sign).
    void sign_nist(bytes_ptr& in, bytes_ptr& out);
    // Checks message || signature against the record's public key.
    void verify(bytes_ptr& in) override;
    // Key pair of one tree of a multi-layer key into the record.
    void gen_keypair(uint32_t layer, uint32_t tree, std::shared_ptr<qarray<uint8_t>>& sk);
    keymode_t key_mode() override { return sa ? sa->key_mode() : GENKEYPAIR; }
    void get_security(std::shared_ptr<qxmssa>& record) { sa.swap(record); }

    // Scheme routines, on the caller's hash address.
    qarray<uint8_t> rand_hash(qxmssaddr& adrs, qarray<uint8_t>& left, qarray<uint8_t>& right,
                              qarray<uint8_t>& seed);
    qarray<uint8_t> ltree(qxmssaddr& adrs, qarray<uint8_t>& pk, qarray<uint8_t>& seed);
    qarray<uint8_t> treeHash(uint32_t s, uint32_t t, qxmssaddr& adrs, qarray<uint8_t>& sk);
    qarray<uint8_t> treeSig(uint32_t idx, qxmssaddr& adrs, qarray<uint8_t>& m, qarray<uint8_t>& sk);
    qarray<uint8_t> rootFromSig(uint32_t idx, qxmssaddr& adrs, qarray<uint8_t>& sig_ots,
                                qarray<uint8_t>& auth, qarray<uint8_t>& m, qarray<uint8_t>& seed);

    // r = Hk(0x03×n || SK_PRF || idxn) and M' = Hk(0x02×n || r || root || idxn || message).
    qarray<uint8_t> randomiser(const qarray<uint8_t>& sk_prf, const qarray<uint8_t>& idxn);
    qarray<uint8_t> digest(const qarray<uint8_t>& r, const qarray<uint8_t>& root, const qarray<uint8_t>& idxn,
                           const uint8_t* message, size_t size);

    // The engine's own hash address (the multi-layer operations read it).
    qxmssaddr& address() { return adrs; }

    // Node cache: largest number of bytes of tree nodes kept for all keys
    // together (process-wide; 0 turns the cache off and every signature
    // computes its path as a tree hash), the bytes held, and emptying it.
    static void set_cache_budget(uint64_t bytes);
    static uint64_t cache_budget();
    static uint64_t cache_bytes();
    static void clear_cache();
    // Highest tree that key generation builds (process-wide; default 20,
    // every parameter set). Key generation costs 2^h leaves; a caller that
    // cannot wait for large trees (a fuzz loop) lowers it, and a higher tree
    // is then refused with error 44.
    static void set_height_limit(uint32_t h);
    static uint32_t height_limit();

    // Whether the record is a parameter set this engine serves: n 32 or 64,
    // height at most 20, len and w as the set has them.
    bool serves() const;

private:
    const char* class_name() const override { return "qxmss"; }
    // The tree hash, handing every node it makes to `nodes` (height, index, bytes) when given.
    qarray<uint8_t> tree_hash(uint32_t s, uint32_t t, qxmssaddr& adrs, qarray<uint8_t>& sk, xmss_tree* nodes);
    // Hk of the pieces into out (n bytes).
    void hk(std::initializer_list<std::pair<const uint8_t*, size_t>> pieces, uint8_t* out);
    // The common body of sign and sign_nist.
    void sign_at(bytes_ptr& in, bytes_ptr& out, site where, bool nist);
    ots_algorithm_t ots_set() const;

    std::shared_ptr<qxmssa> sa;
    qxmssaddr adrs;
    uint32_t n = 32;
    std::unique_ptr<xmss_hash::hasher> hash;
};

}  // namespace Quorvex
