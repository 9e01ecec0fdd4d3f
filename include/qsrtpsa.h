// The SRTP stream record: the RTP header values of one stream, its protection
// profile, the keys and salt as session keys (no key derivation), the MKI, the
// contributing sources and the anti-replay window. Written to XML as the
// `security` element "srtpsa".
//
// Fields are reached through get_field<T>/set_field<T> by field_t for the value
// types of the field list (qsrtpsa.cpp). A field a type does not serve leaves the
// record unchanged and prints one line on standard error.
//
// Storing rules of the constructors (an excluded array is stored empty, its
// length field unchanged): key and salt unless the profile is NULL_SRTP, the
// authentication key only for the HMAC profiles, the extension header only with
// EXTENSION, the MKI only with MKI.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qenums.h"
#include "qsecass.h"

namespace Quorvex {

class qsrtpsa : public qsecass {
public:
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;
    using words_ptr = std::shared_ptr<qarray<uint32_t>>;

    qsrtpsa();
    qsrtpsa(direction_t dir, protocol_t mode, srtpcipher_t cipher, uint32_t icvlen, uint32_t blksize,
            uint16_t seqnum, uint32_t roc, uint32_t ssrc, uint8_t version, uint8_t type, bool padding,
            bool extension, bytes_ptr exthdr, bool marker, bool mki, uint32_t ckeylen, bytes_ptr cipherkey,
            uint32_t akeylen, bytes_ptr authkey, uint32_t saltlen, bytes_ptr salt, uint32_t mkilen,
            bytes_ptr mkidata, uint32_t cc, words_ptr csrc, uint32_t arlen, qarray<uint8_t> arwin);
    // Copies every field (arrays tagged BIG), then applies the storing rules.
    qsrtpsa(const qsrtpsa& other);
    explicit qsrtpsa(const std::shared_ptr<qsrtpsa>& other);
    qsrtpsa& operator=(const qsrtpsa&) = delete;
    // Erases the keys and the salt.
    ~qsrtpsa() override;

    QV_DECLARE_RECORD_FIELDS

    // Stores `dir` as the record's DIRECTION, then writes the element.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) override;

    // The HMAC profiles: counter mode with HMAC-SHA1 (names holding "CTR").
    static bool hmac_profile(srtpcipher_t cipher);

private:
    void apply_storing_rules();

    direction_t direction = ENCAP;
    protocol_t mode = SRTP;
    srtpcipher_t cipher = AES_CTR_SHA1;
    uint32_t icvlen = 20;
    uint32_t blksize = 16;
    uint16_t seqnum = 0;
    uint32_t roc = 0;
    uint32_t ssrc = 0;
    uint8_t version = 0x80;
    uint8_t type = 0;
    bool padding = false;
    bool extension = false;
    qarray<uint8_t> exthdr;
    bool marker = false;
    bool mki = false;
    uint32_t ckeylen = 16;
    qarray<uint8_t> cipherkey;
    uint32_t akeylen = 20;
    qarray<uint8_t> authkey;
    uint32_t saltlen = 4;
    qarray<uint8_t> salt;
    uint32_t mkilen = 0;
    qarray<uint8_t> mkidata;
    uint32_t cc = 0;
    qarray<uint32_t> csrc;
    uint32_t arlen = 0;
    qarray<uint8_t> arwin;
};

}  // namespace Quorvex
