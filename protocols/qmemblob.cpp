// The memory-blob engine: sealing and opening.
#include "qmemblob.h"

#include <iostream>

#include "ciphers.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

// Site codes passed to make_status through refuse; they show which check rejected a blob.
enum : uint32_t {
    SITE_NO_RECORD = 700,
    SITE_SEAL_BLOBKEY = 710,
    SITE_SEAL_BKEK = 711,
    SITE_OPEN_BKEKLEN = 720,
    SITE_OPEN_LENGTH = 721,
    SITE_OPEN_BKEK = 722,
    SITE_OPEN_PADDING = 723,
    SITE_OPEN_BLOBKEY = 724,
    SITE_OPEN_TAG = 725,
};

// The key length is passed separately from the array, so decap_packet can use the stored BKEKLEN.
// A tag length of tag_len is passed for every mode.
std::shared_ptr<qmodes> aes(qmodes::dir_t dir, qmodes::mode_t mode, bytes& key, uint32_t keylen,
                            bytes* nonce) {
    return ciphers::get_cipher(qmodes::AES, dir, mode, key.get_ptr(), keylen,
                               nonce ? nonce->get_ptr() : nullptr, nonce ? nonce->get_size() : 0,
                               qmemblob::tag_len, 0, 0);
}

}  // namespace

// The record may be null; encap_packet and decap_packet then refuse with SITE_NO_RECORD.
qmemblob::qmemblob(std::shared_ptr<qrand>& rand, std::shared_ptr<qmemblobsa>& record)
    : qheaderless(record ? record->get_field<direction_t>(DIRECTION) : ENCAP), nonces(rand), sa(record) {}

qmemblob::qmemblob(std::shared_ptr<qrand>& rand, const uint8_t* bkek, uint32_t bkeklen,
                   const uint8_t* blobkey, uint32_t blobkeylen)
    : qheaderless(ENCAP),
      nonces(rand),
      sa(std::make_shared<qmemblobsa>(ENCAP, bkek, bkeklen, blobkey, blobkeylen)) {}

qmemblob::qmemblob(std::shared_ptr<qrand>& rand, qmemblobsa& record)
    : qheaderless(record.get_field<direction_t>(DIRECTION)),
      nonces(rand),
      sa(std::make_shared<qmemblobsa>(record)) {}

qmemblob::~qmemblob() = default;

// Every refusal sets the status and replaces the output with an empty array.
void qmemblob::refuse(bytes_ptr& output, uint32_t error, uint32_t site) {
    update_status(make_status(BLOB, error, site));
    output = std::make_shared<bytes>();
}

void qmemblob::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    update_status(0);
    if (!sa || !nonces) return refuse(output, ERR_PROGRAMMING, SITE_NO_RECORD);
    bytes key = sa->get_field<bytes>(BLOBKEY);
    bytes data = input ? bytes(*input, BIG) : bytes();
    // Each call draws a fresh nonce, which is stored at the end of the blob.
    bytes nonce = nonces->getbyte(nonce_len);

    auto ccm = aes(qmodes::ENCRYPT, qmodes::CCM, key, key.get_size(), &nonce);
    if (!ccm->has_engine()) return refuse(output, ERR_CIPHER_KEY_SIZE, SITE_SEAL_BLOBKEY);
    bytes sealed(data.get_size());
    ccm->ProcessData(data.get_ptr(), sealed.get_ptr(), data.get_size(), nullptr, 0, nullptr, 0);
    bytes tag(tag_len);
    ccm->result(tag.get_ptr(), tag_len);

    // The blob is laid out as blob key, sealed data, tag, padding and nonce, all encrypted below
    // under the BKEK in ECB.
    bytes blob = key;
    blob.append(sealed);
    blob.append(tag);
    // n is between 1 and 16 and brings the blob to whole blocks. An already aligned length gets
    // 16, so at least one padding byte always exists; decap_packet reads the byte before the nonce
    // as this count.
    const uint32_t n = 16 - (blob.get_size() + nonce_len) % 16;
    blob.append(pad(INCREMENT_PAD, n));
    blob.append(nonce);
    key.serase();

    bytes kek = sa->get_field<bytes>(BKEK);
    auto ecb = aes(qmodes::ENCRYPT, qmodes::ECB, kek, kek.get_size(), nullptr);
    kek.serase();
    if (!ecb->has_engine()) return refuse(output, ERR_CIPHER_KEY_SIZE, SITE_SEAL_BKEK);
    // ECB encrypts the blob in place.
    ecb->ProcessData(blob.get_ptr(), blob.get_ptr(), blob.get_size(), nullptr, 0, nullptr, 0);
    output = std::make_shared<bytes>(blob);
}

void qmemblob::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    update_status(0);
    if (!sa) return refuse(output, ERR_PROGRAMMING, SITE_NO_RECORD);
    bytes blob = input ? bytes(*input, BIG) : bytes();
    const uint64_t keylen = sa->get_field<uint32_t>(BLOBKEYLEN);
    const uint32_t keklen = sa->get_field<uint32_t>(BKEKLEN);
    bytes kek = sa->get_field<bytes>(BKEK);
    // Nothing is read outside the arrays: the BKEK must hold its length, the
    // blob must be whole blocks with room for key, tag, one padding byte and nonce.
    if (keklen > kek.get_size()) return refuse(output, ERR_ICV, SITE_OPEN_BKEKLEN);
    // The 1 in the sum is the minimum padding byte that encap_packet always writes.
    if (blob.get_size() % 16 != 0 || blob.get_size() < keylen + tag_len + 1 + nonce_len)
        return refuse(output, ERR_ICV, SITE_OPEN_LENGTH);

    // Only keklen bytes of the BKEK are used as the key.
    auto ecb = aes(qmodes::DECRYPT, qmodes::ECB, kek, keklen, nullptr);
    kek.serase();
    if (!ecb->has_engine()) return refuse(output, ERR_CIPHER_KEY_SIZE, SITE_OPEN_BKEK);
    ecb->ProcessData(blob.get_ptr(), blob.get_ptr(), blob.get_size(), nullptr, 0, nullptr, 0);

    const uint32_t size = blob.get_size();
    bytes nonce = blob.extract(size - nonce_len, nonce_len);
    const uint32_t n = blob[size - nonce_len - 1];
    // The padding may not reach into the tag or the key.
    if (keylen + tag_len + n + nonce_len > size) return refuse(output, ERR_ICV, SITE_OPEN_PADDING);
    const uint32_t k = static_cast<uint32_t>(keylen);
    const uint32_t datalen = size - k - tag_len - n - nonce_len;
    bytes key = blob.extract(0, k);
    bytes sealed = blob.extract(k, datalen);
    bytes tag = blob.extract(k + datalen, tag_len);
    blob.serase();

    auto ccm = aes(qmodes::DECRYPT, qmodes::CCM, key, k, &nonce);
    key.serase();
    if (!ccm->has_engine()) return refuse(output, ERR_CIPHER_KEY_SIZE, SITE_OPEN_BLOBKEY);
    bytes data(datalen);
    ccm->ProcessData(sealed.get_ptr(), data.get_ptr(), datalen, nullptr, 0, nullptr, 0);
    bytes computed(tag_len);
    ccm->result(computed.get_ptr(), tag_len);
    // On a mismatch, the decrypted data is erased and nothing is output.
    if (!(computed == tag)) {
        data.serase();
        return refuse(output, ERR_ICV, SITE_OPEN_TAG);
    }
    output = std::make_shared<bytes>(data);
}

void qmemblob::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    if (sa) sa->to_xml(printer, dir);
}

}  // namespace Quorvex
