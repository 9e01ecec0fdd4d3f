// LM-OTS one-time signatures over SHA-256 with n = 32 (RFC 8554, section 4).
//
//   private key: u32str(type) || I (16) || u32str(q) || x[0] .. x[p-1]
//   public key:  u32str(type) || I || u32str(q) || K
//   signature:   u32str(type) || C || y[0] .. y[p-1]
//
// One object serves key generation of many leaves (set LMOTSQ between them);
// the key and signature operations never change the object. Unset I, SEED or C
// are drawn from the shared random source for one call and forgotten.
#pragma once

#include <cstdint>
#include <memory>

#include "qarray.h"
#include "qenums_sig.h"
#include "qrand.h"
#include "qtypes.h"

namespace Quorvex {

class qlmots {
public:
    // Type LMOTS_SHA256_N32_W4, q 0.
    qlmots(std::shared_ptr<qrand>& rand, bool seeded);
    // A type outside 1..3 gets the parameters of type 4 and keeps its own code.
    qlmots(std::shared_ptr<qrand>& rand, unsigned int q, bool seeded, lmots_algorithm_t type);

    qarray<uint8_t> gensk();
    qarray<uint8_t> genpk(qarray<uint8_t>& sk);
    qarray<uint8_t> sign(qarray<uint8_t>& message, qarray<uint8_t>& sk);
    // The same on a private key of sk_size bytes read where it lies (one leaf
    // of a key that holds many).
    qarray<uint8_t> genpk(const uint8_t* sk, uint32_t sk_size);
    qarray<uint8_t> sign(const qarray<uint8_t>& message, const uint8_t* sk, uint32_t sk_size);
    // The candidate K computed from the signature (empty when the lengths or
    // type codes do not fit); the caller compares it.
    qarray<uint8_t> verify(qarray<uint8_t>& message, qarray<uint8_t>& signature, qarray<uint8_t>& pk);

    // LMOTSQ (unsigned int); LMOTSI, LMOTSEED, LMOTSC (byte arrays).
    template <class T>
    void set_field(field_t field, T value);
    // AUTH (lmots_algorithm_t); LMOTSQ, LMOTSN, LMOTSP, LMOTSW, LMOTSLS, LMOTSIGLEN (unsigned int).
    template <class T>
    T get_field(field_t field);

    // p of a type (RFC 8554 table 1); type 4's for values outside 1..3.
    static uint32_t chains(lmots_algorithm_t type);

private:
    // One value of chain i of leaf q from step `from` up to (not including) step `to`.
    void chain(const uint8_t* iq, uint16_t i, unsigned from, unsigned to, uint8_t* tmp) const;
    // Q || Cksm(Q) for the message under C.
    void digest(const uint8_t* iq, const uint8_t* c, const qarray<uint8_t>& message, uint8_t* v) const;
    unsigned coef(const uint8_t* v, uint32_t i) const;

    std::shared_ptr<qrand> rand;
    lmots_algorithm_t type;
    uint32_t n = 32, w = 4, p = 67, ls = 4;
    uint32_t q = 0;
    qarray<uint8_t> id, seed, c;
    bool seeded;
};

}  // namespace Quorvex
