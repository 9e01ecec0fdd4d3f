// Conventions of the public-key kinds shared by their drawing cases, packet
// generation and post-processing: key texts, their DER decoding, the record
// copies and engines of the keyed kinds (their rows of the engine adapter,
// qengines.h), and the keyed operation of one packet.
//
// A key text is upper-case hex of a DER encoding: the private key as PKCS #8
// PrivateKeyInfo, the public key as X.509 SubjectPublicKeyInfo (what the key
// records write as `prvkey` and `pubkey`).
#pragma once

#include <crypto++/filters.h>
#include <crypto++/hex.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "qarray.h"
#include "qprotocol.h"
#include "qrand.h"
#include "qsecass.h"
#include "qsignature.h"
#include "qstream.h"

namespace Quorvex {
namespace genvec_pk {

using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;
using engine_ptr = std::shared_ptr<qprotocol>;
using rand_ptr = std::shared_ptr<qrand>;
using record_ptr = std::shared_ptr<qsecass>;

// The two key texts a case reads or completes; empty until given.
struct key_texts {
    std::string prv, pub;
    // `prvkey` and `pubkey` take the upper-cased value as it is (a colon
    // stays part of the text); true when the attribute was one of them.
    bool take(const char* name, const std::string& upper_value);
    // Key completion is needed: a keyed mode with either text missing.
    bool incomplete() const { return prv.empty() || pub.empty(); }
};

// The DER bytes of a key text given in the attribute `which` ("prvkey" or
// "pubkey"). A text that is not an even number of hex digits throws, naming
// the attribute.
std::string der_of(const std::string& text, const char* which);

// Runs `load` over the DER bytes of a key text given in the attribute
// `which`; a text that does not load as a key of `kind` ("RSA") throws,
// naming the attribute.
void load_der(const std::string& text, const char* which, const char* kind,
              const std::function<void(CryptoPP::BufferedTransformation&)>& load);

// A key object of the dependency loaded from a key text (BER decoding).
template <class Key>
Key load_key(const std::string& text, const char* which, const char* kind) {
    Key key;
    load_der(text, which, kind, [&key](CryptoPP::BufferedTransformation& der) { key.Load(der); });
    return key;
}

// The key text of a key object.
template <class Key>
std::string text_of(const Key& key) {
    std::string text;
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(text));
    key.Save(encoder);
    encoder.MessageEnd();
    return text;
}

// Key mode list of the pick before the attribute loop.
const char* key_mode_list(protocol_t kind, direction_t dir);

// A copy of the record (as its kind's copy constructor makes it). These three
// throw for a kind that is not keyed, and for a record missing or of another kind.
record_ptr copy_record(protocol_t kind, const record_ptr& record);
// A copy of the stream's record.
record_ptr stream_record(protocol_t kind, qstream& stream);
// The kind's engine from the factory on the record.
engine_ptr engine_on(protocol_t kind, rand_ptr& rand, record_ptr& record);
// The record's key mode (the record must be a public-key record).
keymode_t mode_of(const record_ptr& record);

// The keyed operation of one generated packet, by the key mode of the
// stream's record: a key pair (in and out empty), a signature (out: zeros as
// long as payload and signature, the device's answer being checked by
// verification), an RSA encryption, or the signed message a receiving stream
// verifies (out: payload followed by signature, in empty).
void operate(qsignature& engine, keymode_t mode, bytes_ptr& in, bytes_ptr& out);

// The status a packet expects after its keyed operation made status
// `status`: a receiving stream's packet expects what verification of its
// signature reports, 0, when the signing succeeded (error byte 0), even where
// the signing reported its success with a site (XMSS); otherwise the
// operation's own status.
uint32_t expected_status(keymode_t mode, uint32_t status);

// The in-memory packet of a public-key stream: input, expected output and
// output length from in and out after operate().
void packet_arrays(protocol_t kind, keymode_t mode, const bytes_ptr& in, const bytes_ptr& out,
                   bytes_ptr& input, bytes_ptr& expected, uint32_t& outlen);

}  // namespace genvec_pk
}  // namespace Quorvex
