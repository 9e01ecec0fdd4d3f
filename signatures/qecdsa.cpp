/*
 * Runs ECDSA key generation, signing and verification for prime and binary curves over a shared
 * key record of the matching type. slot() gives the key slot, which decides both where keys are
 * stored and which of SHA-256, SHA-384 or SHA-512 is paired with the curve. with_hash() turns that
 * slot into a concrete hash type for the library's templates. Each operation clears the status
 * first and reports failure through fail().
 */
#include "qecdsa.h"

#include <exception>

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

uint32_t size_of(const std::shared_ptr<bytes>& b) { return b ? b->get_size() : 0; }
const uint8_t* data_of(const std::shared_ptr<bytes>& b) { return size_of(b) ? b->get_ptr() : nullptr; }

// Calls f with a value of the slot's hash type.
template <class F>
auto with_hash(ecdsa_slot slot, F&& f) {
    // The deduced return type must agree across all three branches, so f must return the same type
    // for each hash.
    switch (slot) {
        case SLOT_384:
            return f(CryptoPP::SHA384());
        case SLOT_512:
            return f(CryptoPP::SHA512());
        default:
            // Any slot other than SLOT_384 and SLOT_512, SLOT_NONE included, gets SHA-256.
            return f(CryptoPP::SHA256());
    }
}

}  // namespace

template <class EC, class Rec>
qecdsa_engine<EC, Rec>::qecdsa_engine(ike_hash_t hash, CryptoPP::OID curve,
                                      std::shared_ptr<InterfaceVx::qlogger>& log)
    : qheaderless(ENCAP), sa(std::make_shared<Rec>()), logger(log) {
    // Hash and curve are put in the record before gen_keypair(), which reads both from there.
    sa->template set_field<ike_hash_t>(ECHASH, hash);
    sa->template set_field<CryptoPP::OID>(CURVE, curve);
    gen_keypair();
}

template <class EC, class Rec>
void qecdsa_engine<EC, Rec>::gen_keypair() {
    // Cleared first: an engine reused for several operations reports each one.
    update_status(0);
    const ecdsa_slot s = slot();
    if (s == SLOT_NONE) return fail(ERR_PROGRAMMING, SITE_KEYGEN_HASH);
    prvkey_t prv;
    bool valid = false;
    // Up to keygen_attempts fresh keys are tried until one passes level-3 validation. If no
    // attempts are allowed, valid stays false and the key is rejected.
    for (int i = 0; i < keygen_attempts && !valid; ++i) {
        // An unknown curve throws here: nothing is stored.
        const CryptoPP::DL_GroupParameters_EC<EC> params(sa->template get_field<CryptoPP::OID>(CURVE));
        prv.Initialize(pool, params);
        valid = prv.Validate(pool, 3);
    }
    if (!valid) return fail(ERR_KEY_REJECTED, site_no_prvkey[s]);
    pubkey_t pub;
    valid = false;
    for (int i = 0; i < keygen_attempts && !valid; ++i) {
        // The public key is rederived and revalidated up to keygen_attempts times before the
        // engine gives up.
        prv.MakePublicKey(pub);
        valid = pub.Validate(pool, 3);
    }
    if (!valid) return fail(ERR_KEY_REJECTED, site_no_pubkey[s]);
    // Keys reach the record only after both have passed validation.
    sa->set_prvkey(s, prv);
    sa->set_pubkey(s, pub);
}

template <class EC, class Rec>
void qecdsa_engine<EC, Rec>::sign(bytes_ptr& input, bytes_ptr& output) {
    update_status(0);
    output = std::make_shared<bytes>();
    const ecdsa_slot s = slot();
    // A key that failed validation signs nothing rather than something unverifiable.
    if (s == SLOT_NONE || !sa->prvkey_usable(s)) return fail(ERR_SIGNATURE, SITE_SIGN);
    // Copied out before signing; the lambda captures it by reference.
    const prvkey_t key = sa->get_prvkey(s);
    try {
        with_hash(s, [&](auto hash) {
            typename CryptoPP::ECDSA<EC, decltype(hash)>::Signer signer(key);
            CryptoPP::SecByteBlock out(signer.SignatureLength());
            const size_t n = signer.SignMessage(pool, data_of(input), size_of(input), out);
            // Output is replaced only by a non-empty signature, so an empty output afterwards
            // marks the failure.
            if (n) output = std::make_shared<bytes>(out.data(), static_cast<uint32_t>(n));
            return 0;
        });
    } catch (const std::exception&) {
        output = std::make_shared<bytes>();
    }
    if (output->empty()) fail(ERR_SIGNATURE, SITE_SIGN);
}

template <class EC, class Rec>
void qecdsa_engine<EC, Rec>::verify(bytes_ptr& input) {
    // Cleared first: the producer verifies every packet of a flow on one engine.
    update_status(0);
    const ecdsa_slot s = slot();
    // A slot without a key has no curve to verify on.
    if (s == SLOT_NONE || !sa->pubkey_present(s)) return fail(ERR_SIGNATURE, SITE_VERIFY);
    const pubkey_t key = sa->get_pubkey(s);
    bool valid = false;
    try {
        valid = with_hash(s, [&](auto hash) {
            typename CryptoPP::ECDSA<EC, decltype(hash)>::Verifier verifier(key);
            const size_t length = verifier.SignatureLength();
            const size_t n = size_of(input);
            // A signed message shorter than a signature is refused before anything is read.
            return length != 0 && n >= length &&
                   verifier.VerifyMessage(data_of(input), n - length, input->get_ptr() + (n - length),
                                          length);
        });
    } catch (const std::exception&) {
        valid = false;
    }
    if (!valid) fail(ERR_SIGNATURE, SITE_VERIFY);
}

template <class EC, class Rec>
typename qecdsa_engine<EC, Rec>::prvkey_t qecdsa_engine<EC, Rec>::get_prvkey(ecdsa_slot s) {
    // A mismatch is reported, but the key of slot s is still returned.
    if (s != slot()) fail(ERR_PROGRAMMING, site_prvkey_getter[s]);
    return sa->get_prvkey(s);
}

template <class EC, class Rec>
typename qecdsa_engine<EC, Rec>::pubkey_t qecdsa_engine<EC, Rec>::get_pubkey(ecdsa_slot s) {
    if (s != slot()) fail(ERR_PROGRAMMING, site_pubkey_getter[s]);
    return sa->get_pubkey(s);
}

template <class EC, class Rec>
void qecdsa_engine<EC, Rec>::to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) {
    if (sa) sa->to_xml(printer, direction);
}

template class qecdsa_engine<CryptoPP::ECP, qecdsafpsa>;
template class qecdsa_engine<CryptoPP::EC2N, qecdsaf2msa>;

}  // namespace Quorvex
