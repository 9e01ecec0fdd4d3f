// The memory-blob engine (protocol BLOB): seals data into a blob that carries
// its own key, and opens such blobs again with the key-encryption key alone.
//
// Blob before the outer encryption (K = blob key length, P = data length):
//
//   blob key (K) | AES-CCM ciphertext (P) | CCM tag (16) | padding 1, 2, .., n | nonce (8)
//
// n (1..16) makes the whole a multiple of 16 bytes; the CCM nonce is drawn from
// the random source handed to the constructor. The whole is then encrypted
// with AES-ECB under the BKEK. The blob format is this system's own.
//
// The engine shares its record with the caller (no copy) and never changes it.
// Every operation starts from status 0; a blob that does not open gives
// (BLOB, 6) and an empty output, a key that AES does not take (BLOB, 27) and an
// empty output.
#pragma once

#include <memory>

#include "qheaderless.h"
#include "qmemblobsa.h"
#include "qprotocol.h"

namespace Quorvex {

class qmemblob : public qheaderless {
public:
    // On the caller's record (shared), direction from its DIRECTION.
    qmemblob(std::shared_ptr<qrand>& rand, std::shared_ptr<qmemblobsa>& record);
    // On a record of its own made from raw key bytes, direction ENCAP.
    qmemblob(std::shared_ptr<qrand>& rand, const uint8_t* bkek, uint32_t bkeklen, const uint8_t* blobkey,
             uint32_t blobkeylen);
    // On a copy of record.
    qmemblob(std::shared_ptr<qrand>& rand, qmemblobsa& record);
    ~qmemblob() override;

    using qheaderless::decap_packet;
    using qheaderless::encap_packet;
    using qheaderless::get_field;
    // output is pointed at a new array with the sealed blob (the array it
    // pointed to is not written).
    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    // output is pointed at a new array with the data, or a new empty array.
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;

    // No header and no fields: each says so on standard error and changes
    // nothing (qheaderless).

    // The record's element, with `dir` (the record keeps it).
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;
    // Exchanges the engine's record pointer with the caller's.
    void get_security(std::shared_ptr<qmemblobsa>& other) { sa.swap(other); }

    static constexpr uint32_t nonce_len = 8;
    static constexpr uint32_t tag_len = 16;

private:
    const char* class_name() const override { return "qmemblob"; }
    const char* field_operation() const override { return "get_field"; }
    // Status (BLOB, error, site), output a new empty array.
    void refuse(bytes_ptr& output, uint32_t error, uint32_t site);

    std::shared_ptr<qrand> nonces;  // the constructor's random source
    std::shared_ptr<qmemblobsa> sa;
};

}  // namespace Quorvex
