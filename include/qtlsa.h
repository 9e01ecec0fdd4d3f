// Record of the SSL 3.0, TLS 1.0-1.2 and DTLS record engine: the suite, the
// protocol version, the content type, the DTLS epoch, the 64-bit record
// sequence number, the lengths, the IV, the cipher and MAC keys, the implicit
// salt of the AEAD suites, the anti-replay length and window, the MTU and three
// flags (random IV per record, IV carried in the record, encrypt-then-MAC).
// Written to XML as the `security` element "tlsa".
//
// Storage rules, by the suite's name, applied by the full constructor and the
// copies (not by the setters); an array left out is stored empty, the four
// length fields keep the values passed:
//   MAC key     unless the name holds "WITH_NULL_NULL"
//   cipher key  unless it holds "WITH_NULL_"
//   IV          unless it holds "WITH_NULL_" or "RC4"
//   salt        as the IV, and only for "_GCM", "_CCM" and "CHACHA20_POLY1305"
//
// Under DTLS the sequence number setter keeps the low 48 bits.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>

#include "qarray.h"
#include "qenums.h"
#include "qrecord_params.h"
#include "qsecass.h"

namespace Quorvex {

// The values the full constructor takes, named, with the default record's values.
struct qtlsa_params {
    direction_t direction = ENCAP;
    tls_ciphersuite_t suite = TLS_AES_128_GCM_SHA256;
    tlsver_t version = TLS12;
    tlstype_t type = APPLICATION;
    uint16_t epoch = 0;
    uint64_t seqnum = 0;
    uint32_t icvlen = 16;
    uint32_t ivlen = 12;
    qarray<uint8_t> iv = qarray<uint8_t>(12);
    uint32_t ckeylen = 16;
    qarray<uint8_t> cipherkey = qarray<uint8_t>(16);
    uint32_t akeylen = 32;
    qarray<uint8_t> authkey = qarray<uint8_t>(32);
    uint32_t saltlen = 4;
    qarray<uint8_t> salt = qarray<uint8_t>(4);
    uint32_t arlen = 0;
    qarray<uint8_t> arwin;
    uint32_t mtu = 0;
    bool randiv = false;
    bool ivex = true;
    bool encthenmac = false;
};

class qtlsa : public qsecass, private qtlsa_params {
public:
    using params = qtlsa_params;
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;

    // ENCAP, TLS_AES_128_GCM_SHA256, TLS12, APPLICATION, epoch and sequence
    // number 0, ICV 16, IV 12, cipher key 16, MAC key 32 and salt 4 zero bytes,
    // no window, MTU 0, explicit IV on (no storage rules applied).
    qtlsa() = default;
    // Every value as given, the window tagged BIG, then the storage rules.
    explicit qtlsa(params p);
    // Independent copy of every field (arrays tagged BIG), with the storage rules.
    qtlsa(const qtlsa& other);
    explicit qtlsa(const std::shared_ptr<qtlsa>& other);
    qtlsa& operator=(const qtlsa&) = delete;
    // Erases IV, keys and salt securely.
    ~qtlsa() override;

    QV_DECLARE_RECORD_FIELDS

    // Stores `dir` as the record's direction, then writes the record.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

    // Whether the suite's name contains `token`.
    static bool named(tls_ciphersuite_t suite, const char* token);

private:
    QV_RECORD_PARAMS_FIELDS(qtlsa)
    void apply_storage_rules();
    // What the suite leaves out of the written record: cipher key and IV, MAC key, salt.
    static bool null_cipher(const qtlsa& r);
    static bool null_mac(const qtlsa& r);
    static bool saltless(const qtlsa& r);
};

}  // namespace Quorvex
