// DSA engine (Crypto++ DSA2<SHA1>): key generation into its record, signing
// and verification; signatures are r followed by s, each of the byte length of
// the subgroup order (no DER). It stands wherever an engine stands, but its
// packet operations are stubs that log; callers reach it through the signature
// interface and read the outcome from the status word. sign and verify clear
// the status first; nothing the library throws leaves the engine.
//
// The library takes moduli of 1024, 2048 and 3072 bits only: key generation
// for another size uses the nearest of them, says so on standard error and
// records the size used. Keys and nonces come from the operating system's
// entropy, not from the seeded random source.
#pragma once

#include <crypto++/osrng.h>

#include <memory>

#include "qdsasa.h"
#include "qheaderless.h"
#include "qlogger.h"
#include "qprotocol.h"
#include "qsignature.h"

namespace Quorvex {

class qdsa : public qheaderless, public qsignature {
public:
    using qsignature::bytes_ptr;

    enum site : uint32_t {
        SITE_KEYGEN = 101,        // 44: the library refused to generate a key
        SITE_SIGN = 222,          // 49: no signature made
        SITE_VERIFY = 252,        // 49: signature does not verify (also a message shorter than one)
        SITE_FIELD_PRVKEY = 363,  // 5: typed accessors, wrong field
        SITE_FIELD_PUBKEY = 379,
    };

    // Works on the caller's record (shared); no logger.
    explicit qdsa(std::shared_ptr<qdsasa>& sa);
    // A new record holding a key pair for a `bits`-bit modulus on domain
    // parameters drawn by the library.
    qdsa(int bits, std::shared_ptr<InterfaceVx::qlogger>& logger);
    // A new record holding the key of modulus a, generator b, subgroup order
    // (a - 1) / 2 and private exponent c, and its public key; BITSIZE := bits.
    qdsa(int bits, CryptoPP::Integer a, CryptoPP::Integer b, CryptoPP::Integer c,
         std::shared_ptr<InterfaceVx::qlogger>& logger);

    // The modulus size the library takes nearest to `bits` (1024, 2048, 3072).
    static int accepted_size(int bits);

    void gen_keypair() override;
    void sign(bytes_ptr& input, bytes_ptr& output) override;
    void verify(bytes_ptr& input) override;
    keymode_t key_mode() override { return sa->get_field<keymode_t>(MODE); }

    void get_security(std::shared_ptr<qdsasa>& other) { sa.swap(other); }

    // qdsasa::prvkey_t (PRVKEY), qdsasa::pubkey_t (PUBKEY); another field sets
    // error 5 and the key is returned all the same.
    template <class T>
    T get_field(field_t field);

    // No packets: the packet operations log "not implemented" (qheaderless).
    using qheaderless::get_field;
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

private:
    void fail(uint32_t error, site where) { update_status(make_status(DSA, error, where)); }
    void log(const std::string& text);
    const char* class_name() const override { return "qdsa"; }
    void notice(const std::string& line) override { log(line); }
    void store(const qdsasa::prvkey_t& prv, int bits);

    std::shared_ptr<qdsasa> sa;
    std::shared_ptr<InterfaceVx::qlogger> logger;
    CryptoPP::AutoSeededRandomPool pool;
};

}  // namespace Quorvex
