/*
 * RSA signing, verification, encryption and decryption for one engine. The key pair, padding and
 * encryption scheme are held in a shared qrsasa record (sa). Each operation first clears the
 * status and reads its scheme from the record, then reports any failure through fail() with an
 * error and a site code instead of throwing. Signing uses Crypto++ PKCS#1 v1.5 with SHA-1 or PSS
 * with SHA-256; encryption uses PKCS#1 v1.5 or OAEP with SHA-1. Verification expects the signature
 * appended to the message in one array, and the anonymous helpers turn every library exception
 * into an empty result or false.
 */
#include "qrsa.h"

#include <crypto++/oaep.h>
#include <crypto++/pssr.h>
#include <crypto++/sha.h>

#include <exception>

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using Pkcs15 = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>;
using Pss = CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA256>;
using PkcsEnc = CryptoPP::RSAES<CryptoPP::PKCS1v15>;
using OaepEnc = CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>;

// A null array counts as empty, so every helper below accepts a missing input.
uint32_t size_of(const std::shared_ptr<bytes>& b) { return b ? b->get_size() : 0; }
// Null for a null or empty array, so no pointer is taken into an array that has no bytes.
const uint8_t* data_of(const std::shared_ptr<bytes>& b) { return size_of(b) ? b->get_ptr() : nullptr; }

std::shared_ptr<bytes> bytes_of(const uint8_t* data, size_t n) {
    // An empty result is built by the default constructor instead of from the pointer; n is
    // narrowed to 32 bits.
    return n ? std::make_shared<bytes>(data, static_cast<uint32_t>(n)) : std::make_shared<bytes>();
}

// The whole input signed as the message; empty on any library failure.
template <class Scheme>
std::shared_ptr<bytes> signature(CryptoPP::RandomNumberGenerator& rng,
                                 const CryptoPP::InvertibleRSAFunction& key,
                                 const std::shared_ptr<bytes>& in) {
    try {
        typename Scheme::Signer signer(key);
        // The buffer is sized for the longest signature the key can give; only the n bytes
        // SignMessage reports are copied out.
        CryptoPP::SecByteBlock out(signer.MaxSignatureLength());
        const size_t n = signer.SignMessage(rng, data_of(in), size_of(in), out);
        return bytes_of(out, n);
    } catch (const std::exception&) {
        // Callers take an empty array as failure; sign() checks for it.
        return std::make_shared<bytes>();
    }
}

// The last signature-length bytes of the input against the bytes before them.
template <class Scheme>
bool verified(const CryptoPP::RSAFunction& key, const std::shared_ptr<bytes>& in) {
    try {
        typename Scheme::Verifier verifier(key);
        // The signature length is the modulus length, e.g. 256 bytes for a 2048-bit key. A
        // 300-byte input is then a 44-byte message followed by the signature, and an input under
        // 256 bytes is rejected before the library sees it.
        const size_t length = verifier.SignatureLength();
        const size_t n = size_of(in);
        if (length == 0 || n < length) return false;
        return verifier.VerifyMessage(data_of(in), n - length, in->get_ptr() + (n - length), length);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// Takes keys and schemes from an existing record and reads the bit size from it. No key is
// generated and no logger is set, so log() prints nothing.
qrsa::qrsa(std::shared_ptr<qrsasa>& record)
    : qheaderless(ENCAP), bits(record->get_field<int>(BITSIZE)), sa(record) {}

// The encryption scheme follows the padding: PKCS15 selects PKCS, and any other padding selects
// OAEP_SHA. The key pair is generated at once, so construction can end in a failed status.
qrsa::qrsa(int b, rsapadtype_t pad, std::shared_ptr<InterfaceVx::qlogger>& log)
    : qheaderless(ENCAP),
      bits(b),
      sa(std::make_shared<qrsasa>(b, GENKEYPAIR, pad, pad == PKCS15 ? PKCS : OAEP_SHA)),
      logger(log) {
    gen_keypair();
}

void qrsa::log(const std::string& text) {
    // Without a logger the text is dropped; with one it is printed at ERROR level.
    if (logger) logger->print<InterfaceVx::qlogger::ERROR>(text);
}

// Only MODE is served; any other field is a programming error and yields GENKEYPAIR.
template <>
keymode_t qrsa::get_field<keymode_t>(field_t field) {
    if (field == MODE) return sa->get_field<keymode_t>(MODE);
    fail(ERR_PROGRAMMING, SITE_FIELD_MODE);
    return GENKEYPAIR;
}
// A wrong field is reported, but the private key is still returned.
template <>
CryptoPP::InvertibleRSAFunction qrsa::get_field<CryptoPP::InvertibleRSAFunction>(field_t field) {
    if (field != PRVKEY) fail(ERR_PROGRAMMING, SITE_FIELD_PRVKEY);
    return sa->get_field<CryptoPP::InvertibleRSAFunction>(PRVKEY);
}
// As with the private key, a wrong field is reported and PUBKEY is returned anyway.
template <>
CryptoPP::RSAFunction qrsa::get_field<CryptoPP::RSAFunction>(field_t field) {
    if (field != PUBKEY) fail(ERR_PROGRAMMING, SITE_FIELD_PUBKEY);
    return sa->get_field<CryptoPP::RSAFunction>(PUBKEY);
}

void qrsa::gen_keypair() {
    update_status(0);
    CryptoPP::InvertibleRSAFunction prv;
    try {
        // Generates a fresh key of the constructor's bit size from pool. On a library exception
        // the record keeps its old keys and the error text is logged.
        prv.Initialize(pool, bits);
    } catch (const std::exception& e) {
        log(std::string("In qrsa::gen_keypair(), ") + e.what());
        return fail(ERR_KEY_REJECTED, SITE_KEYGEN);
    }
    CryptoPP::RSAFunction pub;
    // The public half is rebuilt from the modulus and public exponent, so PUBKEY holds no private
    // parts.
    pub.Initialize(prv.GetModulus(), prv.GetPublicExponent());
    sa->set_field<CryptoPP::InvertibleRSAFunction>(PRVKEY, prv);
    sa->set_field<CryptoPP::RSAFunction>(PUBKEY, pub);
}

// An unknown padding returns before output is touched, so output keeps whatever it held.
void qrsa::sign(bytes_ptr& input, bytes_ptr& output) {
    update_status(0);
    const rsapadtype_t pad = sa->get_field<rsapadtype_t>(RSAPAD);
    if (pad != PKCS15 && pad != PSS) {
        log("In qrsa::sign(), invalid padding type: " + EnumString<rsapadtype_t>::From(pad));
        return fail(ERR_PROGRAMMING, SITE_SIGN_PAD);
    }
    // A key that failed validation signs nothing rather than something unverifiable.
    output = std::make_shared<bytes>();
    if (!sa->prvkey_usable()) return fail(ERR_SIGNATURE, SITE_SIGN);
    const auto key = sa->get_field<CryptoPP::InvertibleRSAFunction>(PRVKEY);
    // PKCS15 signs with SHA-1 PKCS#1 v1.5; PSS, the only other accepted padding, signs with
    // SHA-256.
    output = pad == PKCS15 ? signature<Pkcs15>(pool, key, input) : signature<Pss>(pool, key, input);
    // An empty signature comes only from a library exception, and output stays empty.
    if (output->empty()) fail(ERR_SIGNATURE, SITE_SIGN);
}

void qrsa::verify(bytes_ptr& input) {
    // Cleared first: the producer verifies every packet of a flow on one engine.
    update_status(0);
    const rsapadtype_t pad = sa->get_field<rsapadtype_t>(RSAPAD);
    // The public key is read before the padding check. Success leaves the cleared status; only a
    // failed check or an unknown padding sets one.
    const auto key = sa->get_field<CryptoPP::RSAFunction>(PUBKEY);
    if (pad == PKCS15) {
        if (!verified<Pkcs15>(key, input)) fail(ERR_SIGNATURE, SITE_VERIFY_PKCS15);
    } else if (pad == PSS) {
        if (!verified<Pss>(key, input)) fail(ERR_SIGNATURE, SITE_VERIFY_PSS);
    } else {
        fail(ERR_PROGRAMMING, SITE_VERIFY_PAD);
    }
}

namespace {

template <class Scheme>
bool encrypted(CryptoPP::RandomNumberGenerator& rng, const CryptoPP::RSAFunction& key,
               const std::shared_ptr<bytes>& in, std::shared_ptr<bytes>& out, bool& too_long) {
    typename Scheme::Encryptor encryptor(key);
    // The limit depends on the scheme: for a 2048-bit key it is 245 bytes under PKCS#1 v1.5 and
    // 214 under OAEP with SHA-1. An input that is too long leaves out untouched.
    too_long = size_of(in) > encryptor.FixedMaxPlaintextLength();
    if (too_long) return false;
    // The ciphertext always has the modulus length, whatever the plaintext length.
    auto ciphertext = std::make_shared<bytes>(static_cast<uint32_t>(encryptor.FixedCiphertextLength()));
    encryptor.Encrypt(rng, data_of(in), size_of(in), ciphertext->get_ptr());
    out = ciphertext;
    return true;
}

}  // namespace

void qrsa::encrypt(bytes_ptr& input, bytes_ptr& output) {
    update_status(0);
    const rsaenc_t enc = sa->get_field<rsaenc_t>(RSAENC);
    if (enc != PKCS && enc != OAEP_SHA) {
        log("In qrsa::encrypt(), invalid encrypt scheme: " + EnumString<rsaenc_t>::From(enc));
        return fail(ERR_PROGRAMMING, SITE_ENCRYPT_SCHEME);
    }
    // Reset before encrypting, so every failure below leaves an empty output.
    output = std::make_shared<bytes>();
    const auto key = sa->get_field<CryptoPP::RSAFunction>(PUBKEY);
    bool too_long = false;
    try {
        if (enc == PKCS ? encrypted<PkcsEnc>(pool, key, input, output, too_long)
                        : encrypted<OaepEnc>(pool, key, input, output, too_long))
            return;
    } catch (const std::exception&) {
        output = std::make_shared<bytes>();
    }
    // Reached on a rejected length or an exception. too_long is set only by the length check, so
    // an exception before or after that check is reported as a programming error.
    fail(too_long ? ERR_RSA_LENGTH : ERR_PROGRAMMING, too_long ? SITE_ENCRYPT_LENGTH : SITE_ENCRYPT);
}

namespace {

// The plaintext byte for byte; `coding` false when the padding does not
// decode, `length` false when the input is not one ciphertext of the key.
template <class Scheme>
std::shared_ptr<bytes> decrypted(CryptoPP::RandomNumberGenerator& rng,
                                 const CryptoPP::InvertibleRSAFunction& key, const std::shared_ptr<bytes>& in,
                                 bool& coding, bool& length) {
    typename Scheme::Decryptor decryptor(key);
    // Only an input of exactly the ciphertext length is decrypted; anything else reports a length
    // problem with coding false.
    length = size_of(in) == decryptor.FixedCiphertextLength();
    coding = false;
    if (!length) return std::make_shared<bytes>();
    CryptoPP::SecByteBlock plain(decryptor.FixedMaxPlaintextLength());
    try {
        const CryptoPP::DecodingResult r = decryptor.Decrypt(rng, in->get_ptr(), size_of(in), plain);
        coding = r.isValidCoding;
        // Only messageLength bytes of the plaintext buffer belong to the message.
        if (coding) return bytes_of(plain, r.messageLength);
    } catch (const std::exception&) {
        coding = false;
    }
    return std::make_shared<bytes>();
}

}  // namespace

void qrsa::decrypt(bytes_ptr& input, bytes_ptr& output) {
    update_status(0);
    // Cleared first, so every failure path leaves an empty output.
    output = std::make_shared<bytes>();
    const rsaenc_t enc = sa->get_field<rsaenc_t>(RSAENC);
    if (enc != PKCS && enc != OAEP_SHA) return fail(ERR_PROGRAMMING, SITE_DECRYPT_SCHEME);
    // A key that failed validation or is absent is a programming error here, not a signature error
    // as in sign().
    if (!sa->prvkey_usable()) return fail(ERR_PROGRAMMING, SITE_DECRYPT_KEY);
    const auto key = sa->get_field<CryptoPP::InvertibleRSAFunction>(PRVKEY);
    bool coding = false, length = false;
    try {
        output = enc == PKCS ? decrypted<PkcsEnc>(pool, key, input, coding, length)
                             : decrypted<OaepEnc>(pool, key, input, coding, length);
    } catch (const std::exception&) {
        output = std::make_shared<bytes>();
    }
    // Length is checked first. A rejected length also leaves coding false, and only the length
    // error is reported. A Decryptor that throws while being built leaves length false and is
    // reported the same way.
    if (!length) return fail(ERR_RSA_LENGTH, enc == PKCS ? SITE_PKCS_LENGTH : SITE_OAEP_LENGTH);
    if (!coding) fail(ERR_RSA_ENCODING, enc == PKCS ? SITE_PKCS_CODING : SITE_OAEP_CODING);
}

void qrsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) {
    // Without a record nothing is written.
    if (sa) sa->to_xml(printer, direction);
}

}  // namespace Quorvex
