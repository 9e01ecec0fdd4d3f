// ECDSA engines through Crypto++: qecdsafp over prime-field curves (records
// qecdsafpsa), qecdsaf2m over binary-field curves (records qecdsaf2msa). One
// template serves both. Key generation fills the record's slot of its hash,
// signing uses that slot's private key and verification its public key, with
// SHA-256, SHA-384 or SHA-512 as the hash says. A signature is r followed by
// s, each as long as the curve's subgroup order in bytes (no DER): its length
// follows the curve, not the hash.
//
// They stand wherever an engine stands, but their packet operations are stubs
// that log; callers reach them through the signature interface and read the
// outcome from the status word (protocol ECDSAFP or ECDSAF2M):
//
//   error 5     hash other than SHA-256/384/512 for key generation; a key
//               getter of another slot than the hash's (the key is returned)
//   error 0x2C  no valid key found in 256 attempts
//   error 0x31  no signature made (hash, a private key that failed
//               validation), or a signature that does not verify (also a
//               signed message shorter than a signature)
//
// sign, verify and gen_keypair clear the status first. A curve the library
// does not know makes key generation throw. Keys and nonces come from the
// operating system's entropy, not from the seeded random source.
#pragma once

#include <crypto++/osrng.h>

#include <memory>

#include "qecdsasa.h"
#include "qheaderless.h"
#include "qlogger.h"
#include "qprotocol.h"
#include "qsignature.h"

namespace Quorvex {

template <class EC, class Rec>
class qecdsa_engine : public qheaderless, public qsignature {
public:
    using qsignature::bytes_ptr;
    using prvkey_t = typename Rec::prvkey_t;
    using pubkey_t = typename Rec::pubkey_t;

    enum site : uint32_t {
        SITE_KEYGEN_HASH = 268,
        SITE_SIGN = 333,
        SITE_VERIFY = 405,
    };
    // Per slot (256, 384, 512): key getter of another slot, no valid private
    // key, no valid public key.
    static constexpr uint32_t site_prvkey_getter[3] = {631, 646, 661};
    static constexpr uint32_t site_pubkey_getter[3] = {676, 691, 706};
    static constexpr uint32_t site_no_prvkey[3] = {144, 202, 260};
    static constexpr uint32_t site_no_pubkey[3] = {136, 194, 252};
    static constexpr int keygen_attempts = 256;

    // Works on the caller's record (shared); no logger.
    explicit qecdsa_engine(std::shared_ptr<Rec>& record) : qheaderless(ENCAP), sa(record) {}
    // A new record with the given hash and curve (key mode GENKEYPAIR), and a
    // key pair generated into the hash's slot.
    qecdsa_engine(ike_hash_t hash, CryptoPP::OID curve, std::shared_ptr<InterfaceVx::qlogger>& log);

    void gen_keypair() override;
    void sign(bytes_ptr& input, bytes_ptr& output) override;
    void verify(bytes_ptr& input) override;
    keymode_t key_mode() override { return sa->template get_field<keymode_t>(MODE); }

    // The record's keys of a slot; a slot other than the hash's sets error 5.
    prvkey_t get_prvkey(ecdsa_slot slot);
    pubkey_t get_pubkey(ecdsa_slot slot);
    prvkey_t get_prvkey256() { return get_prvkey(SLOT_256); }
    prvkey_t get_prvkey384() { return get_prvkey(SLOT_384); }
    prvkey_t get_prvkey512() { return get_prvkey(SLOT_512); }
    pubkey_t get_pubkey256() { return get_pubkey(SLOT_256); }
    pubkey_t get_pubkey384() { return get_pubkey(SLOT_384); }
    pubkey_t get_pubkey512() { return get_pubkey(SLOT_512); }

    // Exchanges the engine's record pointer with the caller's.
    void get_security(std::shared_ptr<Rec>& other) { sa.swap(other); }

    // No packets: the packet operations log "not implemented" (qheaderless).
    using qheaderless::get_field;
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

private:
    void fail(uint32_t error, uint32_t where) {
        update_status(make_status(ecdsa_family<EC>::kind, error, where));
    }
    const char* class_name() const override { return ecdsa_family<EC>::engine; }
    void notice(const std::string& line) override {
        if (logger) logger->template print<InterfaceVx::qlogger::ERROR>(line);
    }
    ecdsa_slot slot() { return ecdsa_slot_of(sa->template get_field<ike_hash_t>(ECHASH)); }

    std::shared_ptr<Rec> sa;
    std::shared_ptr<InterfaceVx::qlogger> logger;
    CryptoPP::AutoSeededRandomPool pool;
};

class qecdsafp : public qecdsa_engine<CryptoPP::ECP, qecdsafpsa> {
public:
    using qecdsa_engine::qecdsa_engine;
};

class qecdsaf2m : public qecdsa_engine<CryptoPP::EC2N, qecdsaf2msa> {
public:
    using qecdsa_engine::qecdsa_engine;
};

extern template class qecdsa_engine<CryptoPP::ECP, qecdsafpsa>;
extern template class qecdsa_engine<CryptoPP::EC2N, qecdsaf2msa>;

}  // namespace Quorvex
