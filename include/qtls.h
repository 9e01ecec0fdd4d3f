// The SSL 3.0, TLS 1.0-1.2 and DTLS record engine (protocol TLS), and the key
// derivation of the TLS records: the TLS pseudo-random function and HKDF,
// chosen by the cipher suite's name, never by the protocol version.
//
// Records of content types HANDSHAKE and APPLICATION are protected under the
// suite of the engine's record: MAC-then-encrypt (CBC, RC4, NULL), AEAD (GCM,
// CCM, CCM_8, ChaCha20-Poly1305) or, with ENCTHENMAC and an HMAC suite,
// encrypt-then-MAC. CHANGE_CIPHER_SPEC and ALERT records travel in clear.
//
//   header  type, version (DTLS: FF FE, epoch, 48-bit sequence number), length
//   IV      the record's IV or a random one (RANDIV), when IVEX and the cipher has one
//   body    E(payload || ICV || padding), AEAD ciphertext || tag, or E(payload || padding) || ICV
//
// Deliberately: the length field counts neither the explicit IV nor the random
// first block of an implicit-IV CBC record; the MAC input and the AEAD's
// additional data are the 8-byte sequence number (DTLS: epoch and 48-bit
// number) followed by type, version and that length; CBC padding is p bytes of
// value p with no length byte, and the receiver does not check them; CCM
// suites run with a 3-byte salt and an 11-byte nonce; SSL 3.0 uses the HMAC of
// TLS.
//
// The engine shares its record with the caller and writes back SEQNUM, EPOCH
// and, receiving DTLS, the window (ARWIN), only for a record that was built
// cleanly or that authenticated.
//
// The derivation helpers are static and touch no engine: the generator calls
// them to turn random secrets into keys. Each result is a new array handed back
// through the caller's shared pointer; a refusal leaves that pointer as it was.
//
//   std::shared_ptr<qarray<uint8_t>> block;
//   qtls::get_prf(TLS_RSA_WITH_AES_128_GCM_SHA256, secret, label, seed, block, 48);
//   qtls::hkdf_extract(TLS_AES_128_GCM_SHA256, salt, ikm, prk);
//   qtls::hkdf_expand(TLS_AES_128_GCM_SHA256, 28, prk, info, okm);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qenums.h"
#include "qprotocol.h"
#include "qtlsa.h"
#include "qwindow.h"

namespace Quorvex {

class qtls : public qprotocol {
public:
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;
    using window_t = qwindow<uint64_t, uint16_t>;

    // Reporting sites in the status word (bits 15..0); generated files carry them.
    enum site : uint32_t {
        SITE_GCM_CAMELLIA_KEY = 215,
        SITE_GCM_CAMELLIA_SALT = 224,
        SITE_GCM_CAMELLIA_ICV = 233,
        SITE_GCM_ARIA_KEY = 248,
        SITE_GCM_ARIA_SALT = 257,
        SITE_GCM_ARIA_ICV = 266,
        SITE_GCM_AES_KEY = 281,
        SITE_GCM_AES_SALT = 290,
        SITE_GCM_AES_ICV = 299,
        SITE_CCM_KEY = 314,
        SITE_CCM_SALT = 323,
        SITE_CCM8_ICV = 334,
        SITE_CCM_ICV = 345,
        SITE_CHACHA_KEY = 358,
        SITE_CHACHA_ICV = 367,
        SITE_NO_CIPHER = 381,    // suite names no known cipher
        SITE_NO_MAC = 415,       // suite names no known MAC
        SITE_TX_TYPE = 467,      // record TYPE not a content type
        SITE_RX_TYPE = 519,      // received first byte not a content type
        SITE_SET_VERSION = 909,  // set_field(VERSION) with an unknown version
        SITE_SET = 948,          // set_field of a field not served
        SITE_GET = 982,          // get_field(field) of a field not served
        SITE_GET_HEADER = 1027,  // get_field(field, header) of a field not served, or a short header
        SITE_MTE_REPLAY = 1110,
        SITE_MTE_LATE = 1114,
        SITE_MTE_ROLLOVER = 1118,
        SITE_MTE_ROLLUNDER = 1122,
        SITE_MTE_CRYPTO = 1385,  // MAC-then-encrypt: cipher or MAC refused, or the dependency failed
        SITE_MTE_WRAP = 1403,    // DTLS with a window: the number would pass 2^48 - 1
        SITE_ETM_REPLAY = 1523,
        SITE_ETM_LATE = 1527,
        SITE_ETM_ROLLOVER = 1531,
        SITE_ETM_ROLLUNDER = 1535,
        SITE_ETM_CRYPTO = 1710,
        SITE_ETM_WRAP = 1728,
        SITE_RX_WINDOW = 1858,      // DTLS window refused the record (decrypt-then-MAC path)
        SITE_RX_AEAD_ICV = 1921,    // GCM or CCM tag mismatch
        SITE_RX_CHACHA_ICV = 1970,  // ChaCha20-Poly1305 tag mismatch
        SITE_RX_MTE_ICV = 2110,     // HMAC mismatch (or padding past the data) of a MAC-then-encrypt record
        SITE_RX_CRYPTO = 2136,      // cipher or MAC refused, or the dependency failed
        SITE_RX_ETM_WINDOW = 2201,  // DTLS window refused the record (MAC-then-decrypt path)
        SITE_RX_ETM_ICV = 2264,     // HMAC mismatch of an encrypt-then-MAC record
        SITE_RX_ETM_CRYPTO = 2280,  // cipher refused on the MAC-then-decrypt path
        SITE_TX_SHORT = 2300,       // CHANGE_CIPHER_SPEC or ALERT input shorter than its body
        SITE_TX_IV = 2301,          // IV not IVLEN bytes, or ChaCha20-Poly1305 IV not 12
        SITE_TX_TOO_LONG = 2310,    // record body longer than its 16-bit length field says
        SITE_RX_SHORT = 2302,   // record shorter than its header, IV, blocks or ICV, or padding past the data
        SITE_NO_RECORD = 2303,  // the engine holds no record
        SITE_TX_EXHAUSTED = 2304,  // number 2^64 - 1 (DTLS without a window 2^48 - 1): no record
        SITE_KEY = 2305,           // CBC or RC4 key not the size the suite's cipher takes
        SITE_MAC_ICV = 2306,       // ICV longer than the MAC gives, or an ICV without a MAC
    };

    // The record is shared, not copied; `choices` is the colon list of replay_t
    // names from which a DTLS sender with a window draws one test condition per
    // record ("NORMAL" in the execution units).
    qtls(std::shared_ptr<qrand>& rand, std::shared_ptr<qtlsa>& record, std::string& choices);
    // With a payload file for the engine base.
    qtls(std::shared_ptr<qrand>& rand, std::shared_ptr<qtlsa>& record, std::string& file,
         std::string& choices);
    ~qtls() override = default;

    // Header template := type, version, 0, 0 (DTLS: 13 bytes with the record's
    // epoch and sequence number), then the suite's cipher, block size and MAC.
    // A key, salt or ICV length the suite does not take stays in the status
    // word, and every protected record then fails with it: no record is built
    // or opened under sizes that are not the suite's.
    void init(tlstype_t type, tlsver_t version);

    // The key bytes of the suite's bulk cipher, the size its name gives it
    // (AES_128 16, CAMELLIA_256 32, 3DES 24, DES and DES40 8, RC4 and SEED 16,
    // ChaCha20 32); 0 for a NULL cipher or a name of no known cipher.
    static uint32_t key_length(tls_ciphersuite_t suite);
    // The suite's MAC, by its name: an HMAC, NONE_AUTH for an AEAD suite,
    // NULL_AUTH for NULL_WITH_NULL_NULL or a name of no known MAC.
    static auth_t mac_of(tls_ciphersuite_t suite);

    using qprotocol::decap_packet;
    using qprotocol::encap_packet;
    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;

    qarray<uint8_t> get_hdr() override;
    void set_hdr(qarray<uint8_t>& header) override;
    // VERSION, SEQNUM, MTU, TYPE, and EPOCH under DTLS; another field: error 5, 0.
    uint64_t get_field(field_t field) override;
    // From a received record: TYPE, VERSION, LENGTH, and under DTLS EPOCH and
    // SEQNUM (MTU from the record); a record shorter than the header: error 5, 0.
    uint64_t get_field(field_t field, qarray<uint8_t>& record) override;
    // TYPE, LENGTH (header), VERSION, SEQNUM, EPOCH (DTLS; record and header).
    void set_field(field_t field, uint64_t value) override;
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;
    // Exchanges the engine's record pointer with the caller's.
    void get_security(std::shared_ptr<qtlsa>& other) { record.swap(other); }

    cipher_t get_cipher() const { return cipher; }
    auth_t get_auth() const { return auth; }
    uint32_t get_blocksize() const { return blocksize; }

    // The TLS PRF, PRF(secret, label, seed) = P(secret, label || seed), by the
    // first token the suite's name contains:
    //   "_SHA256"          P_SHA256 (RFC 5246)
    //   "_SHA384"          P_SHA384
    //   "_MD5" or "_SHA"   P_MD5(S1) XOR P_SHA1(S2), the split PRF of RFC 2246
    //                      (S1, S2: the first and last ceil(n/2) secret bytes)
    //   "_CCM"             P_CMAC: the P_hash expansion with AES-CMAC keyed by the
    //                      secret (16, 24 or 32 bytes; another length is refused)
    //   "_NULL_NULL"       `length` zero bytes
    // So a TLS 1.2 suite named "..._SHA" gets the TLS 1.0 function and a CCM suite
    // named without a hash the CMAC one. Any other name computes nothing: `out` is
    // left as it was, silently. On success `out` holds exactly `length` bytes.
    static void get_prf(tls_ciphersuite_t suite, qarray<uint8_t> secret, qarray<uint8_t> label,
                        qarray<uint8_t> seed, bytes_ptr& out, unsigned int length);

    // HKDF-Extract (RFC 5869): prk = HMAC-Hash(salt, ikm), Hash chosen by "_SHA256"
    // (SHA-256), else "_SHA384" (SHA-384), else "_SHA" (SHA-1). An empty salt acts
    // as HashLen zero bytes. Another name: one line on standard error, `prk` kept.
    static void hkdf_extract(tls_ciphersuite_t suite, qarray<uint8_t>& salt, qarray<uint8_t>& ikm,
                             bytes_ptr& prk);

    // HKDF-Expand (RFC 5869): the first `length` bytes of T(1) || T(2) || ...,
    // T(i) = HMAC-Hash(prk, T(i-1) || info || i), the hash chosen as for the
    // extract. Length 0 gives an empty array. More than 255 blocks (the counter is
    // one byte), another name or a missing prk: one line on standard error, `okm`
    // kept.
    static void hkdf_expand(tls_ciphersuite_t suite, uint32_t length, bytes_ptr& prk, bytes_ptr& info,
                            bytes_ptr& okm);

    // What a receiver hands back for a record of `type` made from `payload`:
    // the payload, or the first byte or two of it for a record in clear.
    static qarray<uint8_t> returned_payload(tlstype_t type, const qarray<uint8_t>& payload);

private:
    struct protected_record;  // one record's header, IV, numbers and MAC header

    bool dtls() const { return record->get_field<tlsver_t>(VERSION) == DTLS; }
    bool hmac() const;
    bool aead() const;
    bool has_iv() const { return cipher != ARC4 && cipher != NULL_CIPHER; }
    uint32_t header_size() const { return dtls() ? 13 : 5; }
    void fail(uint32_t error, uint32_t site) { update_status(make_status(TLS, error, site)); }
    bool have_record();
    // The header template holds at least n bytes.
    void fit_header(uint32_t n);
    void put(uint32_t offset, uint64_t value, uint32_t n);

    void send_in_clear(const qarray<uint8_t>& in, qarray<uint8_t>& out, uint32_t body);
    void protect(const qarray<uint8_t>& in, qarray<uint8_t>& out, bool etm);
    // The sender's numbers ran out: error 3 at the path's site, no record.
    void ran_out(qarray<uint8_t>& out, bool windowed, bool etm);
    void open(const qarray<uint8_t>& in, qarray<uint8_t>& out, bool etm);

    // Cryptography of one record; each throws std::runtime_error when the
    // dependency refuses.
    qarray<uint8_t> icv_of(const qarray<uint8_t>& data) const;
    qarray<uint8_t> nonce(const qarray<uint8_t>& iv, const qarray<uint8_t>& mac_header) const;
    // Encrypts or decrypts text in place and returns the first ICVLEN bytes of
    // the tag of the ciphertext.
    qarray<uint8_t> seal(bool encrypt, qarray<uint8_t>& text, const qarray<uint8_t>& aad,
                         const qarray<uint8_t>& nonce) const;
    // CBC, RC4 or NULL over text in place.
    void crypt(bool encrypt, qarray<uint8_t>& text, const qarray<uint8_t>& iv) const;

    uint32_t blocksize = 0;
    std::shared_ptr<qtlsa> record;
    std::string choices;
    std::shared_ptr<window_t> window;  // DTLS only
    qarray<uint8_t> header = qarray<uint8_t>(5);
    cipher_t cipher = AES_GCM;
    auth_t auth = NONE_AUTH;
    // What construction left in the status word: a record in clear starts
    // from it, not from what an earlier record of the same engine left.
    uint32_t init_status = 0;
};

// What both TLS engines send for a record of each content type: a heartbeat
// sends nothing, change-cipher-spec and alert records go in clear with a body
// of 1 and 2 bytes, handshake and application records are protected, and any
// other type is refused.
namespace tls_send {
template <class InClear, class Protect, class Refuse>
void by_type(tlstype_t type, InClear in_clear, Protect protect, Refuse refuse) {
    switch (type) {
        case HEARTBEAT:
            return;
        case CHG_CIPHER_SPEC:
            return in_clear(1u);
        case ALERT:
            return in_clear(2u);
        case HANDSHAKE:
        case APPLICATION:
            return protect();
        default:
            return refuse();
    }
}

// One record sent by both engines: by_type, except that a heartbeat empties
// the output whatever it held (a device hands in a buffer of the input's size).
template <class InClear, class Protect, class Refuse>
void send(tlstype_t type, qarray<uint8_t>& out, InClear in_clear, Protect protect, Refuse refuse) {
    if (type == HEARTBEAT) return out.clear();
    by_type(type, in_clear, protect, refuse);
}

// The part of a payload that a record of `type` carries, which is what a
// receiver hands back: all of it for a protected record; for a record in clear
// the 1- or 2-byte body that comes after the `lead` input bytes the sender
// puts in front of it, nothing when the payload is too short for them (the
// sender refuses it); nothing of a heartbeat or of a record of another type.
inline qarray<uint8_t> carried(tlstype_t type, const qarray<uint8_t>& payload, uint32_t lead) {
    qarray<uint8_t> kept;
    by_type(
        type,
        [&](uint32_t body) {
            if (payload.get_size() >= lead + body) kept = payload.extract(lead, body);
        },
        [&] { kept = payload; }, [] {});
    return kept;
}
}  // namespace tls_send

// The one HKDF behind qtls::hkdf_* and qtls13::hkdf_*; `who` names the class in
// the lines on standard error ("qtls", "qtls13").
namespace tls_kdf {
void hkdf_extract(const char* who, tls_ciphersuite_t suite, qarray<uint8_t>& salt, qarray<uint8_t>& ikm,
                  std::shared_ptr<qarray<uint8_t>>& prk);
void hkdf_expand(const char* who, tls_ciphersuite_t suite, uint32_t length,
                 std::shared_ptr<qarray<uint8_t>>& prk, std::shared_ptr<qarray<uint8_t>>& info,
                 std::shared_ptr<qarray<uint8_t>>& okm);
}  // namespace tls_kdf

}  // namespace Quorvex
