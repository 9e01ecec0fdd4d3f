/*
 * Signs and verifies with DSA over SHA-1, keeping its keys in a shared qdsasa record. One
 * constructor shares an existing record; the others generate a key pair of a supported size or
 * build the private key from given integers, and both end in store(). store() derives the public
 * key and writes both keys and the size into the record. sign() and verify() clear the status
 * first and report failure through fail(); a failed signing leaves an empty signature.
 */
#include "qdsa.h"

#include <crypto++/sha.h>

#include <cstdlib>
#include <exception>
#include <iostream>

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using Scheme = CryptoPP::DSA2<CryptoPP::SHA1>;

uint32_t size_of(const std::shared_ptr<bytes>& b) { return b ? b->get_size() : 0; }
// An empty or absent buffer is passed as a null pointer with length 0 rather than a pointer into
// an empty array.
const uint8_t* data_of(const std::shared_ptr<bytes>& b) { return size_of(b) ? b->get_ptr() : nullptr; }

}  // namespace

qdsa::qdsa(std::shared_ptr<qdsasa>& record) : qheaderless(ENCAP), sa(record) {}

qdsa::qdsa(int bits, std::shared_ptr<InterfaceVx::qlogger>& log)
    : qheaderless(ENCAP), sa(std::make_shared<qdsasa>()), logger(log) {
    // The size must be in the record before gen_keypair() runs, because it reads the size from
    // there.
    sa->set_field<int>(BITSIZE, bits);
    gen_keypair();
}

qdsa::qdsa(int bits, CryptoPP::Integer a, CryptoPP::Integer b, CryptoPP::Integer c,
           std::shared_ptr<InterfaceVx::qlogger>& log)
    : qheaderless(ENCAP), sa(std::make_shared<qdsasa>()), logger(log) {
    qdsasa::prvkey_t prv;
    try {
        // a is taken as the modulus, (a - 1) / 2 as the subgroup order, b as the generator and c
        // as the private exponent. A throw stores nothing and leaves the record's default keys.
        prv.Initialize(a, (a - 1) / 2, b, c);
    } catch (const std::exception& e) {
        this->log(std::string("In qdsa::qdsa(), ") + e.what());
        fail(ERR_KEY_REJECTED, SITE_KEYGEN);
        return;
    }
    store(prv, bits);
}

int qdsa::accepted_size(int bits) {
    // Picks the nearest of 1024, 2048 and 3072. Only a strictly closer size replaces the current
    // one, so a tie keeps the smaller: 1536 gives 1024 and 2600 gives 3072.
    int best = 1024;
    for (int size : {2048, 3072})
        if (std::abs(bits - size) < std::abs(bits - best)) best = size;
    return best;
}

void qdsa::log(const std::string& text) {
    if (logger) logger->print<InterfaceVx::qlogger::ERROR>(text);
}

void qdsa::store(const qdsasa::prvkey_t& prv, int bits) {
    qdsasa::pubkey_t pub;
    // The public key is derived from the private one, so the two stored keys match.
    prv.MakePublicKey(pub);
    sa->set_field<qdsasa::prvkey_t>(PRVKEY, prv);
    sa->set_field<qdsasa::pubkey_t>(PUBKEY, pub);
    sa->set_field<int>(BITSIZE, bits);
}

void qdsa::gen_keypair() {
    update_status(0);
    const int asked = sa->get_field<int>(BITSIZE);
    const int bits = accepted_size(asked);
    // The library generates DSA domain parameters for these sizes only.
    if (bits != asked)
        std::cerr << "In qdsa::gen_keypair(), DSA modulus of " << asked << " bits not supported, using "
                  << bits << std::endl;
    qdsasa::prvkey_t prv;
    try {
        prv.GenerateRandomWithKeySize(pool, static_cast<unsigned>(bits));
    } catch (const std::exception& e) {
        log(std::string("In qdsa::gen_keypair(), ") + e.what());
        // A throw stores nothing and leaves the earlier keys in place.
        return fail(ERR_KEY_REJECTED, SITE_KEYGEN);
    }
    store(prv, bits);
}

void qdsa::sign(bytes_ptr& input, bytes_ptr& output) {
    update_status(0);
    output = std::make_shared<bytes>();
    // A key that failed validation signs nothing rather than something unverifiable.
    if (!sa->prvkey_usable()) return fail(ERR_SIGNATURE, SITE_SIGN);
    try {
        Scheme::Signer signer(sa->get_field<qdsasa::prvkey_t>(PRVKEY));
        CryptoPP::SecByteBlock out(signer.MaxSignatureLength());
        // SignMessage returns the length actually written; a zero length leaves output empty.
        const size_t n = signer.SignMessage(pool, data_of(input), size_of(input), out);
        if (n) output = std::make_shared<bytes>(out.data(), static_cast<uint32_t>(n));
    } catch (const std::exception&) {
        output = std::make_shared<bytes>();
    }
    if (output->empty()) fail(ERR_SIGNATURE, SITE_SIGN);
}

void qdsa::verify(bytes_ptr& input) {
    // Cleared first: the producer verifies every packet of a flow on one engine.
    update_status(0);
    bool valid = false;
    try {
        const qdsasa::pubkey_t key = sa->get_field<qdsasa::pubkey_t>(PUBKEY);
        // A key without group parameters verifies nothing (the library would follow a null pointer).
        if (key.GetGroupParameters().GetSubgroupOrder().IsZero()) return fail(ERR_SIGNATURE, SITE_VERIFY);
        Scheme::Verifier verifier(key);
        const size_t length = verifier.SignatureLength();
        const size_t n = size_of(input);
        // The signature is the last length bytes of input and the message is everything before it.
        // For example, 100 bytes with a 40-byte signature check bytes 0 to 59 against 60 to 99.
        valid = length != 0 && n >= length &&
                verifier.VerifyMessage(data_of(input), n - length, input->get_ptr() + (n - length), length);
    } catch (const std::exception&) {
        valid = false;
    }
    if (!valid) fail(ERR_SIGNATURE, SITE_VERIFY);
}

template <>
qdsasa::prvkey_t qdsa::get_field<qdsasa::prvkey_t>(field_t field) {
    // A wrong field is reported, but the stored private key is still returned.
    if (field != PRVKEY) fail(ERR_PROGRAMMING, SITE_FIELD_PRVKEY);
    return sa->get_field<qdsasa::prvkey_t>(PRVKEY);
}
template <>
qdsasa::pubkey_t qdsa::get_field<qdsasa::pubkey_t>(field_t field) {
    if (field != PUBKEY) fail(ERR_PROGRAMMING, SITE_FIELD_PUBKEY);
    return sa->get_field<qdsasa::pubkey_t>(PUBKEY);
}

void qdsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) {
    if (sa) sa->to_xml(printer, direction);
}

}  // namespace Quorvex
