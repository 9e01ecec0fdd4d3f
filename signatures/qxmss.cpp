/*
 * XMSS signatures over WOTS+ leaves: key generation, signing with a running leaf index, and
 * verification. A layered variant takes its layer and tree from the hash address. The private key
 * is the 4-byte next index, the len·n-byte WOTS+ secret key, then SK_PRF, the root and SEED of n
 * bytes each. The public key is the 4-byte algorithm, the root and SEED. tree_hash builds a root
 * by merging leaves on a stack kept in the record and can fill an xmss_tree on the way; a
 * process-wide cache keeps such trees by a hash of their inputs, so an auth path is read instead
 * of recomputed.
 */
#include "qxmss.h"

#include <cryptopp/sha.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qxmss_hash.h"

namespace Quorvex {

// Every node of one key's tree: node j of height k at (offset(k) + j)·n.
class xmss_tree {
public:
    xmss_tree(uint32_t h, uint32_t n) : h(h), n(n), nodes(bytes_for(h, n)) {}
    // Takes n·(2^(h+1) − 1) bytes: h = 10 with n = 32 gives 65504, and h = 20 with n = 32 about 64
    // MiB.
    static uint64_t bytes_for(uint32_t h, uint32_t n) { return uint64_t{n} * ((uint64_t{2} << h) - 1); }
    void put(uint32_t k, uint32_t j, const qarray<uint8_t>& node) {
        // Out-of-range heights or indices and nodes of the wrong size are ignored, leaving the
        // slot as it was.
        if (k <= h && j < (1u << (h - k)) && node.get_size() == n) std::memcpy(at(k, j), node.begin(), n);
    }
    // Node j of height k appended to out; false (out unchanged) when the tree has no such node.
    bool get(uint32_t k, uint32_t j, qarray<uint8_t>& out) const {
        if (k > h || j >= (1u << (h - k))) return false;
        out.append(qarray<uint8_t>(at(k, j), n, BIG));
        return true;
    }
    uint64_t size() const { return nodes.size(); }

private:
    // sum over heights below k of 2^(h - height) nodes
    size_t offset(uint32_t k) const { return (size_t{2} << h) - (size_t{2} << (h - k)); }
    // With h = 2, offset gives 0, 4 and 6 for heights 0, 1 and 2: four leaves, two inner nodes and
    // the root, 7 slots in all. No bounds are checked here; put and get check first.
    uint8_t* at(uint32_t k, uint32_t j) { return nodes.data() + (offset(k) + j) * n; }
    const uint8_t* at(uint32_t k, uint32_t j) const { return nodes.data() + (offset(k) + j) * n; }

    uint32_t h, n;
    std::vector<uint8_t> nodes;
};

namespace {

// Trees of the keys this process has used, least recently used dropped first
// when the byte budget would be exceeded. Engines come and go per packet; the
// cache outlives them, and its trees are shared read-only.
class node_cache {
public:
    // One cache per process, built on first use.
    static node_cache& instance() {
        static node_cache cache;
        return cache;
    }
    std::shared_ptr<const xmss_tree> find(const std::string& key) {
        std::lock_guard<std::mutex> lock(m);
        auto it = entries.find(key);
        if (it == entries.end()) return nullptr;
        // A hit moves to the front of order, so the back is always the least recently used.
        order.splice(order.begin(), order, it->second.pos);
        return it->second.tree;
    }
    void insert(const std::string& key, std::shared_ptr<const xmss_tree> tree) {
        std::lock_guard<std::mutex> lock(m);
        // A tree larger than the whole budget, or a name already present, is not stored; the
        // caller still uses its own tree.
        if (tree->size() > budget || entries.count(key)) return;
        order.push_front(key);
        entries[key] = {tree, order.begin()};
        held += tree->size();
        // The new tree fits the budget on its own, so eviction from the back stops before reaching
        // it.
        shrink();
    }
    bool admits(uint64_t bytes) {
        std::lock_guard<std::mutex> lock(m);
        // Compares only with the budget, not with what is held; shrink() makes room on insert.
        return bytes <= budget;
    }
    void set_budget(uint64_t bytes) {
        std::lock_guard<std::mutex> lock(m);
        budget = bytes;
        // A smaller budget evicts at once; a budget of 0 empties the cache and admits no tree.
        shrink();
    }
    uint64_t get_budget() {
        std::lock_guard<std::mutex> lock(m);
        return budget;
    }
    uint64_t bytes() {
        std::lock_guard<std::mutex> lock(m);
        return held;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m);
        // Trees already handed out stay alive through their callers' shared pointers.
        entries.clear();
        order.clear();
        held = 0;
    }

private:
    void shrink() {
        while (held > budget && !order.empty()) {
            auto it = entries.find(order.back());
            held -= it->second.tree->size();
            entries.erase(it);
            order.pop_back();
        }
    }
    struct entry {
        std::shared_ptr<const xmss_tree> tree;
        // Position in order, so a hit moves to the front in constant time.
        std::list<std::string>::iterator pos;
    };
    std::mutex m;
    uint64_t budget = uint64_t{256} << 20;  // four h = 20 trees of n = 32, or two of n = 64
    uint64_t held = 0;
    std::map<std::string, entry> entries;
    std::list<std::string> order;
};

// Bounds the tree height gen_keypair() accepts; the layered gen_keypair applies its own bounds.
std::atomic<uint32_t> g_height_limit{20};

uint32_t status_of(qxmss::site s, uint32_t error = ERR_NONE) { return make_status(XMSS, error, s); }

xmss_hash::kind hash_of(xmss_algorithm_t a) {
    if (a >= XMSS_SHA2_10_256 && a <= XMSS_SHA2_20_256) return xmss_hash::kind::SHA256;
    if (a >= XMSS_SHA2_10_512 && a <= XMSS_SHA2_20_512) return xmss_hash::kind::SHA512;
    return xmss_hash::kind::SHAKE256;
}

// toByte(x, k): k bytes, big-endian (k at least 4).
qarray<uint8_t> to_byte(uint32_t x, uint32_t k) {
    qarray<uint8_t> out(k, BIG);
    // x fills the last four bytes: to_byte(5, 32) puts 5 in bytes 28 to 31.
    xmss_hash::put_u32(out.begin() + k - 4, x);
    return out;
}

qarray<uint8_t> filled(uint8_t value, uint32_t k) {
    qarray<uint8_t> out(k, BIG);
    // Used as n-byte domain prefixes: 3 for the randomiser and 2 for the message digest.
    std::memset(out.begin(), value, k);
    return out;
}

}  // namespace

// Direction and algorithm come from the record, or ENCAP and XMSS_SHA2_10_256 when it is null. The
// caller's pointer is left empty, and the engine owns the record.
qxmss::qxmss(std::shared_ptr<qrand>& r, std::shared_ptr<qxmssa>& record)
    : qheaderless(record ? record->get_field<direction_t>(DIRECTION) : ENCAP, r),
      sa(std::move(record)),
      n(qxmssa::n_of(sa ? sa->get_field<xmss_algorithm_t>(AUTH) : XMSS_SHA2_10_256)),
      hash(std::make_unique<xmss_hash::hasher>(
          hash_of(sa ? sa->get_field<xmss_algorithm_t>(AUTH) : XMSS_SHA2_10_256))) {
    record.reset();
}

qxmss::qxmss(std::shared_ptr<qrand>& r) : qxmss(r, XMSS_SHA2_10_256) {}

// Starts a record in GENKEYPAIR mode; no key exists until gen_keypair() runs.
qxmss::qxmss(std::shared_ptr<qrand>& r, xmss_algorithm_t algorithm)
    : qheaderless(ENCAP, r),
      sa(std::make_shared<qxmssa>(GENKEYPAIR, algorithm)),
      n(qxmssa::n_of(algorithm)),
      hash(std::make_unique<xmss_hash::hasher>(hash_of(algorithm))) {}

qxmss::~qxmss() = default;

void qxmss::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    if (sa) sa->to_xml(printer, dir);
}

// These cache and height settings are process-wide and affect every engine.
void qxmss::set_cache_budget(uint64_t bytes) { node_cache::instance().set_budget(bytes); }
uint64_t qxmss::cache_budget() { return node_cache::instance().get_budget(); }
uint64_t qxmss::cache_bytes() { return node_cache::instance().bytes(); }
void qxmss::clear_cache() { node_cache::instance().clear(); }
void qxmss::set_height_limit(uint32_t h) { g_height_limit = h; }
uint32_t qxmss::height_limit() { return g_height_limit; }

uint64_t qxmss::get_field(field_t field) {
    if (field != SIGLEN || !sa) {
        std::cerr << "In qxmss::get_field(), incorrect field requested" << std::endl;
        return 0;
    }
    // The formula assumes w = 16: len1 = 2n digits and len2 from 15 · len1. For n = 32 and height
    // 10 it gives 4 + 32 + 67 · 32 + 10 · 32 = 2500 bytes.
    const uint64_t len1 = 2 * uint64_t{n};
    const uint64_t len2 = static_cast<uint64_t>(std::floor(std::log2(15.0 * double(len1)) / 4)) + 1;
    return 4 + n + (len1 + len2) * n + uint64_t{sa->get_field<uint32_t>(TREEHEIGHT)} * n;
}

bool qxmss::serves() const {
    if (!sa) return false;
    const xmss_algorithm_t a = sa->get_field<xmss_algorithm_t>(AUTH);
    const bool named = (a >= XMSS_SHA2_10_256 && a <= XMSS_SHA2_20_512) ||
                       (a >= XMSS_SHAKE_10_512 && a <= XMSS_SHAKE_20_512) ||
                       (a >= XMSS_SHAKE_10_256 && a <= XMSS_SHAKE_20_256);
    // LENGTH must be 2n + 3, i.e. 67 for n = 32 and 131 for n = 64, and WINTZ must be 16, matching
    // the WOTS+ chains used here.
    return named && n == qxmssa::n_of(a) && sa->get_field<uint32_t>(TREEHEIGHT) <= 20 &&
           sa->get_field<uint32_t>(LENGTH) == 2 * n + 3 && sa->get_field<uint32_t>(WINTZ) == 16;
}

ots_algorithm_t qxmss::ots_set() const {
    const xmss_algorithm_t a = sa ? sa->get_field<xmss_algorithm_t>(AUTH) : XMSS_SHA2_10_256;
    if (a >= XMSS_SHA2_10_256 && a <= XMSS_SHA2_20_256) return WOTSP_SHA2_256;
    if (a >= XMSS_SHA2_10_512 && a <= XMSS_SHA2_20_512) return WOTSP_SHA2_512;
    if (a >= XMSS_SHAKE_10_256 && a <= XMSS_SHAKE_20_256) return WOTSP_SHAKE_256;
    // Any algorithm outside the three ranges above maps to SHAKE-512.
    return WOTSP_SHAKE_512;
}

void qxmss::hk(std::initializer_list<std::pair<const uint8_t*, size_t>> pieces, uint8_t* out) {
    (*hash)(pieces, out, n);
}

qarray<uint8_t> qxmss::rand_hash(qxmssaddr& a, qarray<uint8_t>& left, qarray<uint8_t>& right,
                                 qarray<uint8_t>& seed) {
    // KEYNMASK 0, 1 and 2 give the key and the two bitmasks, each hashed after 32 zero bytes from
    // SEED and the address.
    static const uint8_t zeros[32] = {};
    uint8_t threes[32];
    std::memset(threes, 3, sizeof threes);
    uint8_t ab[32];
    qarray<uint8_t> key(n, BIG), bm0(n, BIG), bm1(n, BIG);
    qarray<uint8_t>* outs[] = {&key, &bm0, &bm1};
    for (uint32_t km = 0; km < 3; ++km) {
        a.set_field<uint32_t>(KEYNMASK, km);
        a.to_bytes(ab);
        hk({{zeros, 32}, {seed.begin(), seed.get_size()}, {ab, 32}}, outs[km]->begin());
    }
    left ^= bm0;
    right ^= bm1;
    // left and right are changed in place: the caller's left ends as the masked left followed by
    // the masked right, so callers pass values they no longer need.
    left.append(right);
    qarray<uint8_t> out(n, BIG);
    hk({{threes, 32}, {key.begin(), n}, {left.begin(), left.get_size()}}, out.begin());
    return out;
}

qarray<uint8_t> qxmss::ltree(qxmssaddr& a, qarray<uint8_t>& pk, qarray<uint8_t>& seed) {
    uint32_t l = sa ? sa->get_field<uint32_t>(LENGTH) : 0;
    // No record, or a LENGTH of 0, gives an empty node.
    if (l == 0) return qarray<uint8_t>(0, BIG);
    a.set_field<uint32_t>(CHAINHEIGHT, 0);
    std::vector<qarray<uint8_t>> v(l);
    for (uint32_t i = 0; i < l; ++i) v[i] = pk.extract(i * n, n);
    // Pairs are hashed in place and an odd last value is carried up unhashed. 67 values shrink to
    // 34, 17, 9, 5, 3, 2 and 1 over seven rounds, with CHAINHEIGHT counting the round and
    // HASHORIDX the pair.
    while (l > 1) {
        for (uint32_t i = 0; i < l / 2; ++i) {
            a.set_field<uint32_t>(HASHORIDX, i);
            v[i] = rand_hash(a, v[2 * i], v[2 * i + 1], seed);
        }
        if (l % 2 == 1) v[l / 2] = v[l - 1];
        l = (l + 1) / 2;
        a.set_field<uint32_t>(CHAINHEIGHT, a.get_field<uint32_t>(CHAINHEIGHT) + 1);
    }
    return v[0];
}

qarray<uint8_t> qxmss::treeHash(uint32_t s, uint32_t t, qxmssaddr& a, qarray<uint8_t>& sk) {
    return tree_hash(s, t, a, sk, nullptr);
}

qarray<uint8_t> qxmss::tree_hash(uint32_t s, uint32_t t, qxmssaddr& a, qarray<uint8_t>& sk,
                                 xmss_tree* nodes) {
    qwots ots(rand, ots_set(), 16);
    // s must be a multiple of 2^t and t must be below 32; otherwise an empty node is returned.
    if (!sa || t >= 32 || s % (uint64_t{1} << t) != 0) return qarray<uint8_t>(0, BIG);
    const uint32_t len = sa->get_field<uint32_t>(LENGTH);
    // SEED is the private key's last n bytes, and the WOTS+ secret key starts after the 4-byte
    // index. Every leaf reads the same secret bytes, and the address carrying the leaf index tells
    // the chains apart.
    qarray<uint8_t> seed = sk.get_size() >= n ? sk.extract(sk.get_size() - n, n) : qarray<uint8_t>(0, BIG);
    qarray<uint8_t> wsk = sk.extract(4, len * n);
    for (uint64_t i = 0; i < (uint64_t{1} << t); ++i) {
        const uint32_t leaf = static_cast<uint32_t>(s + i);
        a.set_field<ots_addrtype_t>(TYPE, OTS_ADDR);
        a.set_field<uint32_t>(ADDRORPAD, leaf);
        qarray<uint8_t> pk = ots.genpk(a, wsk, seed);
        a.set_field<ots_addrtype_t>(TYPE, LTREE_ADDR);
        a.set_field<uint32_t>(ADDRORPAD, leaf);
        qarray<uint8_t> node = ltree(a, pk, seed);
        a.set_field<ots_addrtype_t>(TYPE, HASHTREE_ADDR);
        a.set_field<uint32_t>(CHAINHEIGHT, 0);
        a.set_field<uint32_t>(HASHORIDX, leaf);
        if (nodes) nodes->put(0, leaf, node);
        // one merge per trailing one bit of i: the stack's top is then this call's node of the same height
        for (uint64_t m = i; m & 1u; m >>= 1) {
            // For t = 2, leaf 1 merges with leaf 0 into node (1, 0). Leaf 3 merges with leaf 2
            // into (1, 1) and that with (1, 0) into the root, which the final pop returns. The
            // index is odd at each merge, so (index − 1) / 2 is its parent.
            a.set_field<uint32_t>(HASHORIDX, (a.get_field<uint32_t>(HASHORIDX) - 1) / 2);
            qarray<uint8_t> left = sa->get_field<qarray<uint8_t>>(STACKPOP);
            node = rand_hash(a, left, node, seed);
            a.set_field<uint32_t>(CHAINHEIGHT, a.get_field<uint32_t>(CHAINHEIGHT) + 1);
            if (nodes) nodes->put(a.get_field<uint32_t>(CHAINHEIGHT), a.get_field<uint32_t>(HASHORIDX), node);
        }
        // The record's STACKPUSH and STACKPOP fields act as the stack; after the last leaf, the
        // root is this call's only entry left on it.
        sa->set_field<qarray<uint8_t>>(STACKPUSH, node);
    }
    return sa->get_field<qarray<uint8_t>>(STACKPOP);
}

namespace {

// The cache's name of a key's tree: what the nodes are computed from (the
// parameters, the WOTS+ secret key and SEED), not the public key, so that a
// record whose two keys do not belong together still signs as without the
// cache; and the tree's height, which a record can change after key
// generation (trees of two heights are laid out differently).
std::string tree_name(xmss_algorithm_t a, uint32_t height, uint32_t len, uint32_t n,
                      const qarray<uint8_t>& sk) {
    CryptoPP::SHA256 h;
    uint8_t params[16];
    xmss_hash::put_u32(params, static_cast<uint32_t>(a));
    xmss_hash::put_u32(params + 4, height);
    xmss_hash::put_u32(params + 8, len);
    xmss_hash::put_u32(params + 12, n);
    h.Update(params, sizeof params);
    // Only the WOTS+ secret key and SEED are hashed, not the index, SK_PRF or root slot, so the
    // name stays the same as the index and root change.
    h.Update(sk.begin() + 4, size_t{len} * n);
    h.Update(sk.end() - n, n);
    std::string name(CryptoPP::SHA256::DIGESTSIZE, '\0');
    h.Final(reinterpret_cast<uint8_t*>(&name[0]));
    return name;
}

}  // namespace

qarray<uint8_t> qxmss::treeSig(uint32_t idx, qxmssaddr& a, qarray<uint8_t>& m, qarray<uint8_t>& sk) {
    qwots ots(rand, ots_set(), 16);
    const uint32_t h = sa ? sa->get_field<uint32_t>(TREEHEIGHT) : 0;
    const uint32_t len = sa ? sa->get_field<uint32_t>(LENGTH) : 0;
    node_cache& cache = node_cache::instance();
    qarray<uint8_t> auth(0, BIG);
    // The cached path needs a served key, an index inside the tree, a private key of the expected
    // size and a tree the budget admits.
    if (serves() && idx < (1u << h) && sk.get_size() == sa->prvkey_size() &&
        cache.admits(xmss_tree::bytes_for(h, n))) {
        const std::string name = tree_name(sa->get_field<xmss_algorithm_t>(AUTH), h, len, n, sk);
        std::shared_ptr<const xmss_tree> tree = cache.find(name);
        if (!tree) {
            // the whole tree once, at the cost of one signature's path
            auto made = std::make_shared<xmss_tree>(h, n);
            tree_hash(0, h, a, sk, made.get());
            cache.insert(name, made);
            tree = made;
        }
        for (uint32_t k = 0; k < h; ++k)
            if (!tree->get(k, (idx >> k) ^ 1u, auth))
                auth.append(tree_hash(((idx >> k) ^ 1u) << k, k, a, sk, nullptr));
    } else {
        for (uint32_t k = 0; k < h; ++k) auth.append(tree_hash(((idx >> k) ^ 1u) << k, k, a, sk, nullptr));
    }
    // tree_hash leaves the address set up as a hash-tree address, so type and index are reset
    // before the leaf's one-time key signs.
    a.set_field<uint32_t>(TYPEVAL, 0);
    a.set_field<uint32_t>(ADDRORPAD, idx);
    qarray<uint8_t> seed = sk.get_size() >= n ? sk.extract(sk.get_size() - n, n) : qarray<uint8_t>(0, BIG);
    qarray<uint8_t> wsk = sk.extract(4, len * n);
    qarray<uint8_t> sig = ots.sign(a, m, wsk, seed);
    // The result is the WOTS+ signature of len·n bytes followed by the h·n-byte auth path.
    sig.append(auth);
    return sig;
}

qarray<uint8_t> qxmss::rootFromSig(uint32_t idx, qxmssaddr& a, qarray<uint8_t>& sig_ots,
                                   qarray<uint8_t>& auth, qarray<uint8_t>& m, qarray<uint8_t>& seed) {
    qwots ots(rand, ots_set(), 16);
    const uint32_t h = sa ? sa->get_field<uint32_t>(TREEHEIGHT) : 0;
    a.set_field<ots_addrtype_t>(TYPE, OTS_ADDR);
    a.set_field<uint32_t>(ADDRORPAD, idx);
    qarray<uint8_t> pk = ots.pkFromSig(a, m, sig_ots, seed);
    a.set_field<ots_addrtype_t>(TYPE, LTREE_ADDR);
    a.set_field<uint32_t>(ADDRORPAD, idx);
    qarray<uint8_t> node = ltree(a, pk, seed);
    a.set_field<ots_addrtype_t>(TYPE, HASHTREE_ADDR);
    a.set_field<uint32_t>(HASHORIDX, idx);
    for (uint32_t k = 0; k < h; ++k) {
        a.set_field<uint32_t>(CHAINHEIGHT, k);
        qarray<uint8_t> sibling = auth.extract(k * n, n);
        const uint32_t index = a.get_field<uint32_t>(HASHORIDX);
        // Bit k of idx says which side the node is on, and both index updates give floor(index /
        // 2). For idx = 5 the node is right, left, then right of its sibling.
        if (((idx >> k) & 1u) == 0) {
            a.set_field<uint32_t>(HASHORIDX, index / 2);
            node = rand_hash(a, node, sibling, seed);
        } else {
            a.set_field<uint32_t>(HASHORIDX, (index - 1) / 2);
            node = rand_hash(a, sibling, node, seed);
        }
    }
    return node;
}

qarray<uint8_t> qxmss::randomiser(const qarray<uint8_t>& sk_prf, const qarray<uint8_t>& idxn) {
    const qarray<uint8_t> prefix = filled(3, n);
    qarray<uint8_t> r(n, BIG);
    // Hashes n bytes of 3, SK_PRF, and the index as n bytes.
    hk({{prefix.begin(), n}, {sk_prf.begin(), sk_prf.get_size()}, {idxn.begin(), idxn.get_size()}},
       r.begin());
    return r;
}

qarray<uint8_t> qxmss::digest(const qarray<uint8_t>& r, const qarray<uint8_t>& root,
                              const qarray<uint8_t>& idxn, const uint8_t* message, size_t size) {
    const qarray<uint8_t> prefix = filled(2, n);
    qarray<uint8_t> m(n, BIG);
    // Hashes n bytes of 2, r, the root, the index as n bytes and the message, so each digest binds
    // its randomiser and leaf.
    hk({{prefix.begin(), n},
        {r.begin(), r.get_size()},
        {root.begin(), root.get_size()},
        {idxn.begin(), idxn.get_size()},
        {message, size}},
       m.begin());
    return m;
}

void qxmss::gen_keypair() {
    // Unserved parameters or a height over height_limit() leave the record without new keys.
    if (!serves() || sa->get_field<uint32_t>(TREEHEIGHT) > height_limit())
        return update_status(status_of(KEYGEN, ERR_KEY_REJECTED));
    const uint32_t h = sa->get_field<uint32_t>(TREEHEIGHT);
    const xmss_algorithm_t alg = sa->get_field<xmss_algorithm_t>(AUTH);
    qwots ots(rand, ots_set(), 16);
    qarray<uint8_t> sk = to_byte(0, 4);
    sk.append(ots.gensk());
    sk.append(rand->getbyte(n));  // SK_PRF
    const qarray<uint8_t> seed = rand->getbyte(n);
    // Placeholder for the root, overwritten once the tree is built.
    sk.append(qarray<uint8_t>(n, BIG));
    sk.append(seed);

    adrs.set_field<ots_addrtype_t>(TYPE, OTS_ADDR);
    node_cache& cache = node_cache::instance();
    qarray<uint8_t> root;
    if (cache.admits(xmss_tree::bytes_for(h, n))) {
        // the tree that key generation computes anyway serves the key's signatures
        auto tree = std::make_shared<xmss_tree>(h, n);
        root = tree_hash(0, h, adrs, sk, tree.get());
        // The name is taken while the root slot still holds the placeholder; since tree_name does
        // not hash that slot, treeSig finds this tree with the finished key.
        cache.insert(tree_name(alg, h, sa->get_field<uint32_t>(LENGTH), n, sk), tree);
    } else {
        root = tree_hash(0, h, adrs, sk, nullptr);
    }
    // The root slot is the one just before SEED, at size − 2n.
    sk.update(sk.get_size() - 2 * n, root);
    qarray<uint8_t> pk = to_byte(static_cast<uint32_t>(alg), 4);
    pk.append(root);
    pk.append(seed);
    sa->set_field<qarray<uint8_t>>(PRVKEY, std::move(sk));
    sa->set_field<qarray<uint8_t>>(PUBKEY, std::move(pk));
    update_status(status_of(KEYGEN));
}

void qxmss::sign(bytes_ptr& in, bytes_ptr& out) { sign_at(in, out, SIGN, false); }
void qxmss::sign_nist(bytes_ptr& in, bytes_ptr& out) { sign_at(in, out, SIGN_NIST, true); }

void qxmss::sign_at(bytes_ptr& in, bytes_ptr& out, site where, bool nist) {
    // what the hash address names, before anything changes it
    const uint32_t layer = adrs.get_field<uint32_t>(LAYERADDR);
    const uint32_t tree = adrs.get_field<uint32_t>(ADDRORPAD);
    const uint32_t H = adrs.get_field<uint32_t>(CHAINHEIGHT);
    // Outside the layered mode, or on its layer 0, the message is hashed with a randomiser; lower
    // layers sign the given n-byte value as it is.
    const bool top = !nist || layer == 0;
    auto refuse = [&](uint32_t error) {
        out = std::make_shared<qarray<uint8_t>>(0, BIG);
        update_status(status_of(where, error));
    };
    if (!serves()) return refuse(ERR_KEY_REJECTED);
    const uint32_t h = sa->get_field<uint32_t>(TREEHEIGHT);
    const uint32_t len = sa->get_field<uint32_t>(LENGTH);
    qarray<uint8_t> sk = sa->get_field<qarray<uint8_t>>(PRVKEY);
    if (sk.get_size() != sa->prvkey_size()) return refuse(ERR_KEY_INVALID);
    const uint32_t idx = xmss_hash::get_u32(sk.begin());
    const qarray<uint8_t> empty;
    const qarray<uint8_t>& message = in ? *in : empty;
    // the leaf of this layer's tree; past the last leaf a one-time key would be used again
    const double at = double(idx) - double(tree) * std::pow(2.0, double(H / len));
    // H / len is the height of one layer's tree: with a value of 5 and tree 3, idx 100 is leaf 4
    // of that tree. An index at or past 2^h, or a leaf outside the layer's tree, is refused with
    // the key unchanged.
    if (idx >= (1u << h) || (nist && (at < 0 || at >= double(1u << h)))) return refuse(ERR_SIGNATURE);
    // Lower layers sign the message itself, so it must hold at least n bytes.
    if (!top && message.get_size() < n) return refuse(ERR_SIGNATURE);
    const uint32_t leaf = nist ? static_cast<uint32_t>(at) : idx;

    // The index is advanced in this copy and stored only after the signature is made, so a refusal
    // leaves it as it was.
    xmss_hash::put_u32(sk.begin(), idx + 1);
    const qarray<uint8_t> idxn = to_byte(idx, n);
    adrs.set_field<ots_addrtype_t>(TYPE, OTS_ADDR);
    if (nist) {
        adrs.set_field<uint32_t>(LAYERADDR, layer);
        adrs.set_field<uint64_t>(TREEADDR, tree);
    }
    qarray<uint8_t> r(n, BIG), m;
    if (top) {
        // SK_PRF follows the 4-byte index and the len·n-byte WOTS+ key; the root is the n bytes
        // before SEED.
        r = randomiser(sk.extract(4 + len * n, n), idxn);
        m = digest(r, sk.extract(sk.get_size() - 2 * n, n), idxn, message.begin(), message.get_size());
    } else {
        m = message;
    }
    // The signature is the 4-byte index, r, then treeSig's WOTS+ signature and auth path.
    auto sig = std::make_shared<qarray<uint8_t>>(to_byte(idx, 4));
    sig->append(r);
    sig->append(treeSig(leaf, adrs, m, sk));
    sa->set_field<qarray<uint8_t>>(PRVKEY, std::move(sk));
    update_status(status_of(where));
    out = sig;
}

void qxmss::verify(bytes_ptr& in) {
    // Status is cleared first and set only on failure.
    update_status(0);
    if (!serves()) return update_status(status_of(VERIFY, ERR_KEY_REJECTED));
    const uint32_t h = sa->get_field<uint32_t>(TREEHEIGHT);
    const uint32_t len = sa->get_field<uint32_t>(LENGTH);
    qarray<uint8_t> pk = sa->get_field<qarray<uint8_t>>(PUBKEY);
    const uint64_t siglen = get_field(SIGLEN);
    // no public key, or fewer bytes than one signature: nothing to check against
    if (pk.get_size() != sa->pubkey_size() || !in || in->get_size() < siglen)
        return update_status(status_of(VERIFY, ERR_SIGNATURE));
    const qarray<uint8_t> root = pk.extract(4, n);
    qarray<uint8_t> seed = pk.extract(pk.get_size() - n, n);
    // The signature is the input's last SIGLEN bytes: with n = 32 and height 10, a 2600-byte input
    // is a 100-byte message and a 2500-byte signature.
    const uint32_t mlen = in->get_size() - static_cast<uint32_t>(siglen);
    const qarray<uint8_t> sig = in->extract(mlen, static_cast<uint32_t>(siglen));
    // The auth path comes last, r follows the 4-byte index, and the WOTS+ signature follows r.
    qarray<uint8_t> auth = sig.extract(sig.get_size() - h * n, h * n);
    const qarray<uint8_t> r = sig.extract(4, n);
    const uint32_t idx = xmss_hash::get_u32(sig.begin());
    qarray<uint8_t> sig_ots = sig.extract(4 + n, len * n);
    adrs.set_field<ots_addrtype_t>(TYPE, OTS_ADDR);
    qarray<uint8_t> m = digest(r, root, to_byte(idx, n), in->begin(), mlen);
    const qarray<uint8_t> node = rootFromSig(idx, adrs, sig_ots, auth, m, seed);
    // A recomputed root equal to the public key's root accepts the signature.
    if (node != root) update_status(status_of(VERIFY, ERR_SIGNATURE));
}

void qxmss::gen_keypair(uint32_t layer, uint32_t tree, bytes_ptr& upper) {
    // H, the total height, comes from the hash address's CHAINHEIGHT and the layer count d from
    // LENGTH; hp = H / d is each layer's tree height.
    const uint32_t H = adrs.get_field<uint32_t>(CHAINHEIGHT);
    const uint32_t d = sa ? sa->get_field<uint32_t>(LENGTH) : 0;
    auto refuse = [&] { update_status(status_of(KEYGEN_LAYER, ERR_KEY_REJECTED)); };
    if (!serves() || d == 0) return refuse();
    const uint32_t hp = H / d;
    const uint32_t len = d;
    // every leaf's key is kept in the private key: bounded like the node cache
    if (hp > 20 || (uint64_t{len} * n << hp) > (uint64_t{64} << 20)) return refuse();
    const bool top = layer == d - 1;
    // Below the top layer the upper public key is needed: its last n bytes are SEED and bytes 4 to
    // 4 + n are its root.
    if (!top && (!upper || upper->get_size() < 4 + n)) return refuse();
    const qarray<uint8_t> seed = top ? rand->getbyte(n) : upper->extract(upper->get_size() - n, n);
    adrs.set_field<uint32_t>(LAYERADDR, layer);
    adrs.set_field<uint64_t>(TREEADDR, tree);
    // The first global leaf index this tree covers.
    const uint32_t idx0 = static_cast<uint32_t>(uint64_t{tree} << hp);
    const qarray<uint8_t> sk_seed = rand->getbyte(n);
    const qarray<uint8_t> four = to_byte(4, 32);
    qarray<uint8_t> keys(0, BIG);
    uint8_t ab[32];
    for (uint32_t i = 0; i < (1u << hp); ++i) {
        adrs.set_field<uint32_t>(ADDRORPAD, i);
        // a WOTS+ secret key of len chain values for each leaf
        for (uint32_t k = 0; k < len; ++k) {
            adrs.set_field<uint32_t>(CHAINHEIGHT, k);
            adrs.to_bytes(ab);
            qarray<uint8_t> part(n, BIG);
            // Each chain value hashes a 32-byte block ending in 4, sk_seed, SEED, and the address
            // naming the leaf and chain.
            hk({{four.begin(), 32}, {sk_seed.begin(), n}, {seed.begin(), n}, {ab, 32}}, part.begin());
            keys.append(part);
        }
    }
    // The key loop changed the address, so layer, tree and index are set again before the tree is
    // hashed.
    adrs.set_field<uint32_t>(LAYERADDR, layer);
    adrs.set_field<uint64_t>(TREEADDR, tree);
    adrs.set_field<uint32_t>(HASHORIDX, idx0);
    const qarray<uint8_t> sk_prf = rand->getbyte(n);
    qarray<uint8_t> root = tree_hash(0, hp, adrs, keys, nullptr);
    // This private key holds layer, tree and first index, then every leaf's keys, SK_PRF, the top
    // root or the upper layer's root, and SEED.
    qarray<uint8_t> sk = to_byte(layer, 4);
    sk.append(to_byte(tree, 4));
    sk.append(to_byte(idx0, 4));
    sk.append(keys);
    sk.append(sk_prf);
    sk.append(top ? root : upper->extract(4, n));
    sk.append(seed);
    qarray<uint8_t> pk = to_byte(static_cast<uint32_t>(sa->get_field<xmss_algorithm_t>(AUTH)), 4);
    pk.append(root);
    pk.append(seed);
    sa->set_field<qarray<uint8_t>>(PRVKEY, std::move(sk));
    sa->set_field<qarray<uint8_t>>(PUBKEY, std::move(pk));
    update_status(status_of(KEYGEN_LAYER));
}

}  // namespace Quorvex
