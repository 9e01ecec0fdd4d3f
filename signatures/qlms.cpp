/*
 * Signs and verifies LMS messages with one Merkle tree of LM-OTS leaves, keeping keys and tree
 * nodes in a qlmsa record. gen_keypair writes a private key made of a 4-byte leaf index followed
 * by every leaf's LM-OTS private key. It stores node T[k] at stack index k and publishes LMS code
 * || LM-OTS code || I || T[1]. sign signs with the indexed leaf, appends the LMS code and the
 * authentication path, then advances the index; if the stack is short, sign rebuilds it first.
 * verify splits the signature off the input's end, recomputes the leaf's K and walks the path to
 * the root.
 */
#include "qlms.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <limits>
#include <vector>

#include "qlmots.h"
#include "qlms_hash.h"

namespace Quorvex {

namespace {

constexpr uint32_t kN = 32;

// Shared by every engine and read by gen_keypair; it is 512 MiB until set_key_budget changes it.
// Being atomic, it lets setters and readers run concurrently without a lock.
std::atomic<uint64_t> g_key_budget{512ull << 20};

// Packs a failure site with an error code, ERR_SIGNATURE unless one is given.
uint32_t status_of(qlms::site s, uint32_t error = ERR_SIGNATURE) { return make_status(LMS, error, s); }

// Bytes of one LM-OTS private key of a type.
uint64_t leaf_key_size(lmots_algorithm_t t) { return 24 + uint64_t{kN} * qlmots::chains(t); }

}  // namespace

// Takes over the record and resets the caller's pointer. A null record gives ENCAP and leaves sa
// null, which to_xml, get_field, gen_keypair, sign and verify all check.
qlms::qlms(std::shared_ptr<qrand>& r, std::shared_ptr<qlmsa>& record)
    : qheaderless(record ? record->get_field<direction_t>(DIRECTION) : ENCAP, r), sa(std::move(record)) {
    record.reset();
}

qlms::qlms(std::shared_ptr<qrand>& r) : qlms(r, LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W8) {}

qlms::qlms(std::shared_ptr<qrand>& r, lms_algorithm_t lms, lmots_algorithm_t lmots)
    : qheaderless(ENCAP, r), sa(std::make_shared<qlmsa>(GENKEYPAIR, lms, lmots)) {}

void qlms::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    if (sa) sa->to_xml(printer, dir);
}

void qlms::set_key_budget(uint64_t bytes) { g_key_budget = bytes; }
uint64_t qlms::key_budget() { return g_key_budget; }

uint64_t qlms::private_key_size(lms_algorithm_t lms, lmots_algorithm_t lmots) {
    // The index word plus 2^h leaf keys. h is clamped to 25 here, and an unknown algorithm gives
    // h=0, i.e. one leaf. H5 with W8: 4 + 32 * (24 + 32*34) = 4 + 32 * 1112 = 35588 bytes.
    return 4 + (uint64_t{1} << std::min(qlmsa::height_of(lms), 25u)) * leaf_key_size(lmots);
}

// This estimate is what gen_keypair checks against the budget. For an unknown LMS type, height 0
// still counts two nodes.
uint64_t qlms::key_size(lms_algorithm_t lms, lmots_algorithm_t lmots) {
    // private key, plus 2^(h+1) stack nodes of n bytes and their array headers
    return private_key_size(lms, lmots) +
           (uint64_t{2} << qlmsa::height_of(lms)) * (kN + sizeof(qarray<uint8_t>));
}

// Answers only SIGLEN, which sums q (4), the LM-OTS type (4), C and p chain values (32(p+1)), the
// LMS type (4) and h path nodes. H5 with W8: 12 + 32*35 + 32*5 = 1292. An unknown LM-OTS type
// counts only C.
uint64_t qlms::get_field(field_t field) {
    if (field != SIGLEN || !sa) {
        std::cerr << "In qlms::get_field(), incorrect field requested" << std::endl;
        return 0;
    }
    const lmots_algorithm_t t = sa->get_field<lmots_algorithm_t>(AUTH);
    const uint64_t middle = t >= LMOTS_SHA256_N32_W1 && t <= LMOTS_SHA256_N32_W8
                                ? uint64_t{kN} * (qlmots::chains(t) + 1)
                                : uint64_t{kN};
    return 12 + middle + uint64_t{kN} * sa->get_field<uint32_t>(TREEHEIGHT);
}

// Fills a 2^(h+1)-node array in one pass over the leaves, placing leaf q at r = 2^h + q, and
// finishes each parent as soon as its right child exists, so no node is read before it is written.
// With h=2, q=1 finishes T[2] from T[4] and T[5]; q=3 finishes T[3] from T[6] and T[7], then T[1]
// from T[2] and T[3]. pk_of(q) must return 32 bytes that stay valid until leaf() has read them.
template <class LeafKey>
void qlms::build_tree(const uint8_t* id, LeafKey pk_of) {
    const uint32_t h = sa->get_field<uint32_t>(TREEHEIGHT);
    const uint32_t leaves = 1u << h;
    std::vector<uint8_t> nodes(size_t{2} * leaves * kN);
    auto node = [&](uint32_t r) { return nodes.data() + size_t{r} * kN; };
    for (uint32_t q = 0; q < leaves; ++q) {
        uint32_t r = leaves + q;
        lms_hash::leaf(id, r, pk_of(q), kN, node(r));
        // each interior node as soon as its right child is known
        for (uint32_t m = q; m & 1u; m = (m - 1) / 2) {
            r = (r - 1) / 2;
            std::cerr << "In qlms::gen_keypair(), j: " << (m - 1) / 2
                      << ", stacklen: " << sa->get_field<uint32_t>(STACKLEN) << std::endl;
            lms_hash::interior(id, r, node(2 * r), node(2 * r + 1), node(r));
        }
    }
    // T[k] at stack index k; index 0 is never read
    sa->clear_stack();
    // The stack is replaced, not merged, so index k stays equal to node number k.
    for (uint32_t k = 0; k < 2 * leaves; ++k)
        sa->set_field<qarray<uint8_t>>(STACKPUSH, k == 0 ? qarray<uint8_t>() : qarray<uint8_t>(node(k), kN));
}

void qlms::gen_keypair() {
    // With no record, the defaults only feed the size checks; the rejection below still fires.
    const uint32_t h = sa ? sa->get_field<uint32_t>(TREEHEIGHT) : 0;
    const lms_algorithm_t lms = sa ? sa->get_field<lms_algorithm_t>(AUTH) : LMS_SHA256_M32_H5;
    const lmots_algorithm_t type = sa ? sa->get_field<lmots_algorithm_t>(AUTH) : LMOTS_SHA256_N32_W8;
    const uint64_t leaf_size = leaf_key_size(type);
    const uint64_t prv_size = private_key_size(lms, type);
    // a byte array holds at most 2^32 - 1 bytes: a larger private key cannot be made
    if (!sa || h == 0 || h > 25 || key_size(lms, type) > key_budget() ||
        prv_size > std::numeric_limits<uint32_t>::max()) {
        update_status(status_of(KEY_REJECTED, ERR_KEY_REJECTED));
        return;
    }
    qlmots ots(rand, 0, true, type);
    const qarray<uint8_t> id = rand->getbyte(16);
    ots.set_field<qarray<uint8_t>>(LMOTSI, id);

    qarray<uint8_t> prv(static_cast<uint32_t>(prv_size), BIG);
    std::vector<uint8_t> keys(size_t{kN} << h);
    // Each leaf's private key goes into prv at 4 + q*leaf_size, and only K, the last 32 bytes of
    // its public key, is kept for the tree.
    for (uint32_t q = 0; q < (1u << h); ++q) {
        ots.set_field<unsigned int>(LMOTSQ, q);
        qarray<uint8_t> sk = ots.gensk();
        const qarray<uint8_t> pk = ots.genpk(sk);
        std::copy(sk.begin(), sk.end(), prv.begin() + 4 + q * leaf_size);
        std::copy(pk.end() - kN, pk.end(), keys.begin() + size_t{q} * kN);
    }
    build_tree(id.begin(), [&](uint32_t q) { return keys.data() + size_t{q} * kN; });

    // The public key ends with T[1], read back from stack index 1 after build_tree has filled it.
    qarray<uint8_t> pub = sa->get_field<qarray<uint8_t>>(LMSALGVAL);
    pub.append(sa->get_field<qarray<uint8_t>>(LMOTSALGVAL));
    pub.append(id);
    pub.append(sa->get_field<qarray<uint8_t>>(STACKIDX, 1));
    sa->set_field<qarray<uint8_t>>(PRVKEY, std::move(prv));
    sa->set_field<qarray<uint8_t>>(PUBKEY, std::move(pub));
    update_status(0);
}

void qlms::ensure_tree() {
    const uint32_t h = sa->get_field<uint32_t>(TREEHEIGHT);
    if (h == 0 || h > 25 || sa->get_field<uint32_t>(STACKLEN) >= (2u << h)) return;
    const qarray<uint8_t>& pub = sa->key_in_place(PUBKEY);
    const qarray<uint8_t>& prv = sa->key_in_place(PRVKEY);
    if (pub.get_size() < 24) return;
    const lmots_algorithm_t type = static_cast<lmots_algorithm_t>(lms_hash::get_u32(pub.begin() + 4));
    const uint64_t leaf_size = leaf_key_size(type);
    if (prv.get_size() < 4 + (uint64_t{1} << h) * leaf_size) return;
    // The leaves' public keys follow from their private keys alone.
    const qarray<uint8_t> id(pub.begin() + 8, 16, BIG);
    qlmots ots(rand, 0, true, type);
    qarray<uint8_t> pk;
    // pk lives outside the lambda, so the returned pointer stays valid while build_tree hashes it;
    // the next call overwrites it.
    build_tree(id.begin(), [&](uint32_t q) {
        pk = ots.genpk(prv.begin() + 4 + q * leaf_size, static_cast<uint32_t>(leaf_size));
        return pk.end() - kN;
    });
}

void qlms::sign(bytes_ptr& message, bytes_ptr& signature) {
    // The private key holds every leaf's one-time key (tens of megabytes at
    // H15): it is read in place, and only its leaf index is written back.
    static const qarray<uint8_t> none;
    const uint32_t h = sa ? sa->get_field<uint32_t>(TREEHEIGHT) : 0;
    const qarray<uint8_t>& prv = sa ? sa->key_in_place(PRVKEY) : none;
    const qarray<uint8_t>& pub = sa ? sa->key_in_place(PUBKEY) : none;
    // The leaf index is the private key's first four bytes, big-endian; a key under 4 bytes reads
    // as leaf 0.
    const uint32_t q = prv.get_size() >= 4 ? lms_hash::get_u32(prv.begin()) : 0;
    // A leaf past the last would reuse nothing but sign with keys that do not
    // exist: refuse it and keep the index.
    const uint64_t leaf_size =
        pub.get_size() >= 8
            ? leaf_key_size(static_cast<lmots_algorithm_t>(lms_hash::get_u32(pub.begin() + 4)))
            : 0;
    // Fails with LEAVES_USED and an empty signature when q is past the last leaf or the keys
    // cannot hold that leaf; nothing in the record changes.
    if (h == 0 || h > 25 || q >= (1u << h) || pub.get_size() < 8 ||
        prv.get_size() < 4 + (uint64_t{1} << h) * leaf_size) {
        signature = std::make_shared<qarray<uint8_t>>();
        update_status(status_of(LEAVES_USED));
        return;
    }
    // Must run before the path is read, since a rebuilt stack supplies its nodes.
    ensure_tree();
    const lmots_algorithm_t type = static_cast<lmots_algorithm_t>(lms_hash::get_u32(pub.begin() + 4));
    qlmots ots(rand, q, true, type);
    const qarray<uint8_t> empty;
    const qarray<uint8_t> ots_sig = ots.sign(message ? *message : empty, prv.begin() + 4 + q * leaf_size,
                                             static_cast<uint32_t>(leaf_size));
    std::cout << "In qlmots::sign(), signature length: " << ots_sig.get_size() << "\n"
              << "          expected signature length: " << ots.get_field<unsigned int>(LMOTSIGLEN)
              << std::endl;

    const qarray<uint8_t> code = sa->get_field<qarray<uint8_t>>(LMSALGVAL);
    auto value = std::make_shared<qarray<uint8_t>>(4 + ots_sig.get_size() + code.get_size(), BIG);
    lms_hash::put_u32(value->begin(), q);
    // Lays out q || LM-OTS signature || LMS type code, the order that verify's offsets expect
    // before the path.
    std::copy(code.begin(), code.end(), std::copy(ots_sig.begin(), ots_sig.end(), value->begin() + 4));
    // path[i] = T[(r >> i) XOR 1], the sibling of the leaf's ancestor at level i
    const uint32_t r = (1u << h) + q;
    const uint32_t before_path = value->get_size();
    // With h=2 and q=2, r=6 and the path is T[7] then T[2]. A slot that stack_in_place does not
    // return is left out, so the signature comes out shorter than SIGLEN.
    for (uint32_t i = 0; i < h; ++i)
        if (const qarray<uint8_t>* node = sa->stack_in_place((r >> i) ^ 1u)) value->append(*node);
    const uint32_t path = value->get_size() - before_path;
    std::cout << "In qlms::sign(), path length: " << path << std::endl;

    // The index advances only once the signature is complete; the rejection above never consumes a
    // leaf.
    sa->set_leaf_index(q + 1);
    signature = value;
    std::cout << "In qlms::sign(), message length: " << (message ? message->get_size() : 0) << "\n"
              << "               signature length: " << signature->get_size() << "\n"
              << "      expected signature length: " << get_field(SIGLEN) << std::endl;
    update_status(0);
}

// Success leaves status 0; each failure sets its own site's status and returns.
void qlms::verify(bytes_ptr& input) {
    // A reused engine must not keep an earlier verdict.
    update_status(0);
    if (!sa) {
        update_status(status_of(SHORT_KEY));
        return;
    }
    const qarray<uint8_t> pub = sa->get_field<qarray<uint8_t>>(PUBKEY);
    const uint32_t h = sa->get_field<uint32_t>(TREEHEIGHT);
    // The signature is taken as the last L bytes of the input, with everything before it as the
    // message, so L comes from the record's own types and height.
    const uint64_t L = get_field(SIGLEN);
    const uint32_t in_size = input ? input->get_size() : 0;
    if (in_size < L) {
        update_status(status_of(SHORT_INPUT));
        return;
    }
    const uint32_t lms_code = pub.get_size() >= 4 ? lms_hash::get_u32(pub.begin()) : 0;
    // m is 32 only for LMS codes 5 through 9 and 0 otherwise, so any other code fails the
    // key-length check below.
    const uint32_t m = lms_code >= 5 && lms_code <= 9 ? kN : 0;
    qarray<uint8_t> message = input->extract(0, in_size - static_cast<uint32_t>(L));
    qarray<uint8_t> sig = input->extract(in_size - static_cast<uint32_t>(L), static_cast<uint32_t>(L));
    if (pub.get_size() < 8 || sig.get_size() < 4) return update_status(status_of(SHORT_KEY));
    if (pub.get_size() != m + 24) return update_status(status_of(KEY_LENGTH));
    if (sig.get_size() < L) return update_status(status_of(SHORT_SIGNATURE));
    const qarray<uint8_t> expected = sa->get_field<qarray<uint8_t>>(LMSALGVAL);
    // Offset of the LMS type code, the point where the 4-byte code and h path nodes begin. H5 with
    // W8: 1292 - 4 - 160 = 1128, which is 4 bytes of q plus the 1124-byte LM-OTS signature.
    const uint64_t code_at = L - 4 - uint64_t{kN} * h;
    if (expected.get_size() != 4 || code_at + 4 > sig.get_size() ||
        !std::equal(expected.begin(), expected.end(), sig.begin() + code_at))
        return update_status(status_of(LMS_TYPE));
    const uint32_t q = lms_hash::get_u32(sig.begin());
    if (h > 25 || q >= (1u << h)) return update_status(status_of(LEAF_RANGE));

    // The LM-OTS candidate under an LM-OTS key made of the public key's type
    // code, I and q.
    const lmots_algorithm_t type = static_cast<lmots_algorithm_t>(lms_hash::get_u32(pub.begin() + 4));
    qlmots ots(rand, q, true, type);
    // Builds LM-OTS type || I || q and pads it with 32 bytes so that qlmots::verify's n+24 length
    // check passes; verify reads nothing past I||q.
    qarray<uint8_t> ots_key(pub.begin() + 4, 20, BIG);
    ots_key.append(qarray<uint8_t>(4, BIG));
    lms_hash::put_u32(ots_key.begin() + 20, q);
    ots_key.append(qarray<uint8_t>(kN, BIG));
    qarray<uint8_t> ots_sig = sig.extract(4, static_cast<uint32_t>(code_at - 4));
    // An empty candidate, from a type or length mismatch, is still hashed below as a zero-length
    // K.
    const qarray<uint8_t> kc = ots.verify(message, ots_sig, ots_key);

    const uint8_t* id = pub.begin() + 8;
    const uint8_t* path = sig.begin() + code_at + 4;
    uint32_t node = (1u << h) + q;
    uint8_t tmp[kN];
    lms_hash::leaf(id, node, kc.begin(), kc.get_size(), tmp);
    // An odd node is a right child, so its sibling goes on the left. interior copies both inputs
    // before hashing, which lets tmp be input and output. For h=2 and q=2, node 6 hashes (tmp,
    // T[7]) into T[3], then node 3 hashes (T[2], tmp) into T[1].
    for (uint32_t i = 0; node > 1; ++i, node >>= 1) {
        const uint8_t* sibling = path + size_t{kN} * i;
        if (node & 1u)
            lms_hash::interior(id, node >> 1, sibling, tmp, tmp);
        else
            lms_hash::interior(id, node >> 1, tmp, sibling, tmp);
    }
    // T[1] is what follows I; a key without it differs in length
    if (pub.get_size() != 24 + kN || !std::equal(tmp, tmp + kN, pub.begin() + 24))
        update_status(status_of(ROOT_MISMATCH));
}

}  // namespace Quorvex
