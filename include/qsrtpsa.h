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
#include "qrecord_params.h"
#include "qsecass.h"

namespace Quorvex {

// The values the full constructor takes, named, with the default record's values.
struct qsrtpsa_params {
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
    qarray<uint8_t> cipherkey = qarray<uint8_t>(16);
    uint32_t akeylen = 20;
    qarray<uint8_t> authkey = qarray<uint8_t>(20);
    uint32_t saltlen = 4;
    qarray<uint8_t> salt = qarray<uint8_t>(4);
    uint32_t mkilen = 0;
    qarray<uint8_t> mkidata;
    uint32_t cc = 0;
    qarray<uint32_t> csrc;
    uint32_t arlen = 0;
    qarray<uint8_t> arwin;
};

class qsrtpsa : public qsecass, private qsrtpsa_params {
public:
    using params = qsrtpsa_params;
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;
    using words_ptr = std::shared_ptr<qarray<uint32_t>>;

    qsrtpsa();
    // Every array stored tagged BIG, then the storing rules empty the arrays the
    // cipher, EXTENSION and MKI leave out.
    explicit qsrtpsa(params p);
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
    QV_RECORD_PARAMS_FIELDS(qsrtpsa)
    void apply_storing_rules();
};

}  // namespace Quorvex
