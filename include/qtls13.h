// The TLS 1.3 record-layer engine (protocol TLS13): protects and opens records
// of content types HANDSHAKE and APPLICATION under AES-GCM, AES-CCM, AES-CCM
// with an 8-byte tag or ChaCha20-Poly1305, chosen from the suite's name of its
// record, or passes them through under the null suite; CHANGE_CIPHER_SPEC and
// ALERT records travel in clear.
//
// Protected record: type, 03 03, length L, then the AEAD encryption of the
// inner plaintext (payload || the record's TYPE byte) and the first ICVLEN bytes
// of the tag. Deliberately, the additional data is the 8-byte sequence number
// followed by the 5-byte header (not the header alone), CCM always runs with a
// 16-byte tag (CCM_8 sends its first 8 bytes), and the outer content type is the
// record's TYPE. The nonce is IV XOR (00000000 || sequence number).
//
// The engine shares its record with the caller and writes back only SEQNUM
// (+1 after every protected record sent or accepted). A record refused at
// construction (suite, key, IV or tag length) is reported on every protected
// record, each answered with an empty output.
#pragma once

#include <memory>
#include <string>

#include "qprotocol.h"
#include "qtlsa13.h"

namespace Quorvex {

class qtls13 : public qprotocol {
public:
    // Reporting sites in the status word (bits 15..0).
    enum site : uint32_t {
        SITE_SUITE = 1,        // suite names no supported protection
        SITE_KEY = 2,          // key length wrong for the suite
        SITE_ICV = 3,          // ICVLEN wrong for the suite
        SITE_IV = 4,           // IVLEN or the IV array not 12 bytes
        SITE_TYPE = 10,        // record TYPE or received first byte outside 20..24, or an empty record
        SITE_CIPHER = 11,      // cipher refused or the dependency failed
        SITE_EXHAUSTED = 12,   // sequence number 2^64 - 1: no further record
        SITE_SHORT = 13,       // record or CCS/ALERT input shorter than its fields
        SITE_ICV_CHECK = 14,   // tag mismatch
        SITE_INNER = 15,       // inner plaintext all zero or its type byte outside 20..24
        SITE_TOO_LONG = 16,    // record body longer than its 16-bit length field says
        SITE_GET = 20,         // get_field(field) of a field not served
        SITE_GET_HEADER = 21,  // get_field(field, header) of a field not served, or a short header
        SITE_SET = 22,         // set_field of a field not served
        SITE_NO_RECORD = 23,   // no record (built on an empty pointer, or handed out by get_security)
    };

    qtls13(std::shared_ptr<qrand>& rand, std::shared_ptr<qtlsa13>& record, std::string& conditions);
    // With a payload file for the engine base (read on the sending side).
    qtls13(std::shared_ptr<qrand>& rand, std::shared_ptr<qtlsa13>& record, std::string& file,
           std::string& conditions);
    ~qtls13() override = default;

    // Header := type 03 03 00 00; decodes the suite and checks key, tag and IV
    // lengths. A failure stays in the status word and in the engine.
    void init(tlstype_t type);

    using qprotocol::decap_packet;
    using qprotocol::encap_packet;
    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;

    qarray<uint8_t> get_hdr() override;
    void set_hdr(qarray<uint8_t>& header) override;
    // VERSION 0x0304, SEQNUM, MTU, TYPE; another field: error 5, 0.
    uint64_t get_field(field_t field) override;
    // From a received header: TYPE, VERSION, LENGTH (MTU from the record).
    uint64_t get_field(field_t field, qarray<uint8_t>& header) override;
    // SEQNUM (record), LENGTH and TYPE (header); another field: error 5.
    void set_field(field_t field, uint64_t value) override;
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;
    // Exchanges the engine's record pointer with the caller's.
    void get_security(std::shared_ptr<qtlsa13>& other) { record.swap(other); }

    cipher_t get_cipher() const { return cipher; }
    auth_t get_auth() const { return auth; }

    // HKDF for TLS 1.3 key derivation: the same as qtls::hkdf_extract and
    // qtls::hkdf_expand, with "qtls13" in their lines on standard error.
    static void hkdf_extract(tls_ciphersuite_t suite, qarray<uint8_t>& salt, qarray<uint8_t>& ikm,
                             bytes_ptr& prk);
    static void hkdf_expand(tls_ciphersuite_t suite, uint32_t length, bytes_ptr& prk, bytes_ptr& info,
                            bytes_ptr& okm);

    // A record in clear takes its length field from the first bytes of its input.
    static constexpr uint32_t clear_lead = 2;
    // What a receiver hands back for a record of `type` made from `payload`:
    // the payload, or for a record in clear the byte or two after its length field.
    static qarray<uint8_t> returned_payload(tlstype_t type, const qarray<uint8_t>& payload);
    // Writes into the first bytes of a payload for a record in clear of
    // `type` the length of the body it carries, so that the record made from
    // it holds a true length field; other payloads, and one too short for a
    // length field, stay as they are.
    static void lead_with_length(tlstype_t type, qarray<uint8_t>& payload);

private:
    bool aead() const { return cipher == AES_GCM || cipher == AES_CCM || cipher == CHACHA20_POLY1305; }
    void fail(uint32_t error, uint32_t site) { update_status(make_status(TLS13, error, site)); }
    // False, with error 5, when the engine holds no record.
    bool have_record();
    void send_in_clear(const qarray<uint8_t>& in, qarray<uint8_t>& out, uint32_t body);
    void protect(const qarray<uint8_t>& in, qarray<uint8_t>& out);
    void open(const qarray<uint8_t>& in, qarray<uint8_t>& out);
    // The AEAD of one record: encrypts (or decrypts) text in place under the
    // record's key and nonce and returns the first ICVLEN bytes of the tag of
    // the ciphertext; a refused cipher sets error 5 and returns nothing.
    qarray<uint8_t> seal(bool encrypt, qarray<uint8_t>& text, qarray<uint8_t> aad);

    std::shared_ptr<qtlsa13> record;
    std::string conditions;  // kept, never read: TLS 1.3 records draw no test condition
    qarray<uint8_t> header = qarray<uint8_t>(5);
    cipher_t cipher = AES_GCM;
    auth_t auth = NONE_AUTH;
    // What init refused: reported on every protected record, and the status a
    // record in clear starts from (not what an earlier record left).
    uint32_t init_status = 0;
};

}  // namespace Quorvex
