// Ed25519 record and engine: RFC 8032 signatures, RFC 8410 key texts, the
// status words of every operation, the record's report-only validation and
// its copies, and the engine's typed access and stubs.
#include <crypto++/xed25519.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "hex.h"
#include "pk_records.h"
#include "qecdsaed.h"
#include "qecdsaedsa.h"
#include "qxml.h"
#include "vectors.h"

using namespace Quorvex;
using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using qvtest::stderr_of;
using qvtest::to_bytes;
using qvtest::upper_hex;

namespace {

// Copies the qarray's get_size() bytes, starting at get_ptr(), into a vector so that gtest and the
// hex helpers can compare them.
std::vector<uint8_t> of(const bytes& b) {
    return std::vector<uint8_t>(b.get_ptr(), b.get_ptr() + b.get_size());
}

// The engine packs its result into one status word: status_error takes the error number from it,
// and status_protocol, used further down, takes the protocol from it.
uint32_t error_of(qprotocol& e) { return status_error(e.get_status()); }

// A PKISIGN record holding the pair of the 32-byte secret.
std::shared_ptr<qecdsaedsa> record_of(const std::vector<uint8_t>& secret, ike_hash_t hash = HASH_SHA2_512) {
    // Builds the record directly rather than through an engine, in PKISIGN mode, with the given
    // hash and the curve25519 OID; the keys are added by the next steps.
    auto sa = std::make_shared<qecdsaedsa>(PKISIGN, hash, qecdsaedsa::curve25519());
    // The Crypto++ signer takes the 32-byte secret and derives the public half itself, so the
    // vector's public key can be checked against what the record later reports.
    CryptoPP::ed25519Signer signer(secret.data());
    // set_field validates the key pair it is given; a mismatched pair still gets stored but leaves
    // a stderr line and signer_valid() false.
    sa->set_field<CryptoPP::ed25519Signer>(EDDSA_SIGNKEY, signer);
    // The verifier is built from this same signer, so the record's two key fields always hold one
    // matching pair.
    sa->set_field<CryptoPP::ed25519Verifier>(EDDSA_VERIFYKEY, CryptoPP::ed25519Verifier(signer));
    return sa;
}

// Yields a record that already holds a generated key pair: signer_valid() holds for it and its key
// texts are non-empty in PKISIGN mode.
std::shared_ptr<qecdsaedsa> fresh_record() {
    // A null logger; the engine is expected to work without one.
    std::shared_ptr<InterfaceVx::qlogger> none;
    // An engine made from a hash and a curve starts in GENKEYPAIR mode and makes its own record.
    auto engine = std::make_shared<qecdsaed>(HASH_SHA2_512, qecdsaedsa::curve25519(), none);
    std::shared_ptr<qecdsaedsa> sa;
    // get_security hands out the engine's own record by shared pointer, so the record outlives the
    // engine that is dropped when this helper returns.
    engine->get_security(sa);
    // The mode moves from GENKEYPAIR to PKISIGN, because key texts are written only for keyed
    // modes.
    sa->set_key_mode(PKISIGN);
    return sa;
}

// The attributes of the record's `security` element.
std::map<std::string, std::string> attrs_by_name(qecdsaedsa& sa) {
    // The record's attributes are read the way a DECAP dump would write them, as name/value pairs
    // in document order.
    const auto attrs = qvtest::attrs_of(sa, DECAP);
    // This pins both the set of six attributes and their order, so adding, dropping or reordering
    // one fails every test that calls this helper.
    EXPECT_EQ(qvtest::attr_names(attrs), "name mode hash curve prvkey pubkey ");
    std::map<std::string, std::string> by_name;
    // The map drops the order, which was already checked above, so that callers can look up
    // attributes by name.
    for (const auto& [name, value] : attrs) by_name[name] = value;
    return by_name;
}

}  // namespace

// Ed25519 signing is deterministic, so a record built from each vector's secret must give exactly
// the vector's public key and signature.
TEST(Qecdsaed, Rfc8032SignaturesFromTheVectorKeysVerify) {
    const auto blocks = qvtest::load_vectors("ed25519.txt");
    // Guards against an empty or cut-short vector file letting the loop pass without testing
    // anything.
    ASSERT_GE(blocks.size(), 3u);
    for (const auto& v : blocks) {
        SCOPED_TRACE(v.where());
        auto sa = record_of(v.bytes("secret_key"));
        // The public key is read through the PUBKEY field as a Crypto++ public-key object; its 32
        // raw bytes are compared as lower-case hex.
        const auto pub = sa->get_field<CryptoPP::ed25519PublicKey>(PUBKEY);
        EXPECT_EQ(qvtest::to_hex(pub.GetPublicKeyBytePtr(), 32), v.text("public_key"));
        qecdsaed engine(sa);
        bytes_ptr msg = to_bytes(v.bytes("msg")), sig;
        // sig starts out null; sign allocates the output buffer itself.
        engine.sign(msg, sig);
        EXPECT_EQ(engine.get_status(), 0u);
        EXPECT_EQ(qvtest::to_hex(of(*sig)), v.text("signature"));
        // verify takes one buffer holding the message followed by its 64-byte signature, so the
        // signature is appended to a copy of the message.
        bytes_ptr signed_msg = std::make_shared<bytes>(*msg);
        signed_msg->append(*sig);
        // A status of 0 means both the error and the protocol parts are clear.
        engine.verify(signed_msg);
        EXPECT_EQ(engine.get_status(), 0u);
    }
}

// One vector block carries the DER encodings expected for the record's prvkey and pubkey
// attributes.
TEST(Qecdsaed, KeyTextsAreTheRfc8410DerForms) {
    const auto v = qvtest::load_vectors("ed25519-der.txt").at(0);
    auto sa = record_of(v.bytes("secret_key"));
    auto attrs = attrs_by_name(*sa);
    EXPECT_EQ(attrs["name"], "ecdsaedsa");
    EXPECT_EQ(attrs["mode"], "PKISIGN");
    EXPECT_EQ(attrs["hash"], "HASH_SHA2_512");
    EXPECT_EQ(attrs["curve"], "curve25519");
    // Key attributes are written as upper-case hex of the DER bytes, so the vector's bytes are
    // formatted the same way before comparing.
    EXPECT_EQ(attrs["prvkey"], upper_hex(v.bytes("prvkey_der")));
    EXPECT_EQ(attrs["pubkey"], upper_hex(v.bytes("pubkey_der")));
}

// One record is walked through modes, hashes and curves, and after each change the test checks
// which key texts appear.
TEST(Qecdsaed, KeyTextsOnlyForAKeyedModeAndSha512) {
    auto sa = fresh_record();
    // In GENKEYPAIR mode the private text is blank even though the record holds a generated key.
    sa->set_key_mode(GENKEYPAIR);
    EXPECT_EQ(attrs_by_name(*sa)["prvkey"], "");
    // In PKIVERIFY mode the public key is written.
    sa->set_key_mode(PKIVERIFY);
    EXPECT_NE(attrs_by_name(*sa)["pubkey"], "");
    // Changing the hash alone to SHA2-256 blanks the public text, so key texts depend on the hash
    // as well as the mode.
    sa->set_field<ike_hash_t>(ECHASH, HASH_SHA2_256);
    EXPECT_EQ(attrs_by_name(*sa)["pubkey"], "");
    sa->set_field<ike_hash_t>(ECHASH, HASH_SHA2_512);
    // This OID differs from curve25519(), so the curve attribute reads "unknown"; the key texts
    // are still written, so the curve does not gate them.
    sa->set_field<CryptoPP::OID>(CURVE, CryptoPP::OID(1) + 3 + 101 + 112);
    auto attrs = attrs_by_name(*sa);
    EXPECT_EQ(attrs["curve"], "unknown");
    // The mode is still PKIVERIFY here, and the private text is written in that mode too.
    EXPECT_NE(attrs["prvkey"], "");
    // A record without keys writes empty key texts, never the bytes of a key
    // object that holds no key; its verifier refuses every signature.
    auto empty = std::make_shared<qecdsaedsa>(PKISIGN, HASH_SHA2_512, qecdsaedsa::curve25519());
    // The record was built with a mode, a hash and a curve but was never given keys.
    attrs = attrs_by_name(*empty);
    EXPECT_EQ(attrs["prvkey"], "");
    EXPECT_EQ(attrs["pubkey"], "");
    // A copy of the key-less record also writes an empty public text.
    EXPECT_EQ(attrs_by_name(*std::make_shared<qecdsaedsa>(empty))["pubkey"], "");
    // The key object is still handed out for a record that holds no key.
    const auto zero = empty->get_field<CryptoPP::ed25519PublicKey>(PUBKEY);
    EXPECT_EQ(qvtest::to_hex(zero.GetPublicKeyBytePtr(), 32), std::string(64, '0'));
    qecdsaed engine(empty);
    // 64 bytes is exactly one signature with an empty message, so this buffer passes the length
    // condition and the refusal has to come from the missing key.
    auto signed_msg = std::make_shared<bytes>(64);
    engine.verify(signed_msg);
    // Error 49 is the number every refused signature or failed signing reports in this file.
    EXPECT_EQ(error_of(engine), 49u);
}

// Each row runs one or two operations on a fresh engine and checks the error the status word then
// holds.
TEST(Qecdsaed, StatusOfEveryOperation) {
    auto good = fresh_record();
    auto weak = fresh_record();
    // Records whose hash is not SHA2-512 lose their keys when copied, which is why every SHA2-256
    // row below fails.
    weak->set_field<ike_hash_t>(ECHASH, HASH_SHA2_256);
    auto msg = std::make_shared<bytes>(std::string("00112233"), BIG, false);

    // This signer works on the good record itself, not on a copy, to make the signature the rows
    // verify.
    qecdsaed signer(good);
    bytes_ptr sig;
    signer.sign(msg, sig);
    // An Ed25519 signature is 64 bytes; ASSERT stops the test before the index arithmetic below
    // could run on a missing or short signature.
    ASSERT_EQ(sig->get_size(), 64u);
    auto signed_msg = std::make_shared<bytes>(*msg);
    signed_msg->append(*sig);
    // Flipping the lowest bit of the last byte changes only the signature part.
    auto flipped = std::make_shared<bytes>(*signed_msg);
    (*flipped)[flipped->get_size() - 1] ^= 0x01;
    // Flipping the top bit of the first byte changes only the message part.
    auto flipped_msg = std::make_shared<bytes>(*signed_msg);
    (*flipped_msg)[0] ^= 0x80;
    // 63 bytes is one byte short of a signature.
    auto short_msg = std::make_shared<bytes>(63);
    // Even an empty message gets a 64-byte signature, so this buffer ends up holding nothing but a
    // signature.
    auto only_sig = std::make_shared<bytes>();
    {
        // The scope keeps the empty message local; only its signature is kept in only_sig.
        bytes_ptr none = std::make_shared<bytes>(), empty_sig;
        signer.sign(none, empty_sig);
        // only_sig starts as an empty buffer and is replaced by the buffer that sign allocated.
        only_sig = empty_sig;
    }

    // Each row holds a description, the source record, the operation and the expected error
    // number.
    const struct {
        const char* what;
        std::shared_ptr<qecdsaedsa> record;
        std::function<void(qecdsaed&)> op;
        // 0 means success; for nonzero values the protocol part of the status is checked as well.
        uint32_t error;
    } table[] = {
        {"good signature", good, [&](qecdsaed& e) { e.verify(signed_msg); }, 0},
        {"signature byte flipped", good, [&](qecdsaed& e) { e.verify(flipped); }, 49},
        {"message byte flipped", good, [&](qecdsaed& e) { e.verify(flipped_msg); }, 49},
        {"shorter than a signature", good, [&](qecdsaed& e) { e.verify(short_msg); }, 49},
        {"empty message and its signature", good, [&](qecdsaed& e) { e.verify(only_sig); }, 0},
        {"verify after a failed verify", good,
         [&](qecdsaed& e) {
             // The failed verify comes first; the 0 expected afterwards shows that each operation
             // rewrites the status rather than keeping an earlier error.
             e.verify(flipped);
             e.verify(signed_msg);
         },
         0},
        {"keygen after a failed verify", good,
         [&](qecdsaed& e) {
             // A keygen after a failed verify also leaves the status clear.
             e.verify(flipped);
             e.gen_keypair();
         },
         0},
        {"SHA2-256 keygen", weak, [](qecdsaed& e) { e.gen_keypair(); }, 5},
        {"SHA2-256 verify", weak, [&](qecdsaed& e) { e.verify(signed_msg); }, 49},
        {"SHA2-256 sign", weak,
         [&](qecdsaed& e) {
             // The output is pre-filled with 8 bytes; a refused sign must leave it empty rather
             // than keep those bytes.
             bytes_ptr out = std::make_shared<bytes>(8);
             e.sign(msg, out);
             EXPECT_TRUE(out->empty());
         },
         49},
    };
    // Status is checked once, after the row's last operation.
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // Every row works on its own copy, so a row that generates keys cannot change what later
        // rows verify against.
        std::shared_ptr<qecdsaedsa> source = row.record, copy;
        // Copying the SHA2-256 record writes a stderr line, and stderr_of keeps that line out of
        // the test output.
        stderr_of([&] { copy = std::make_shared<qecdsaedsa>(source); });
        qecdsaed engine(copy);
        row.op(engine);
        EXPECT_EQ(error_of(engine), row.error);
        // Any reported error has to name ECDSAED as its protocol.
        if (row.error) {
            EXPECT_EQ(status_protocol(engine.get_status()), static_cast<uint32_t>(ECDSAED));
        }
    }
}

// A key pair that fails validation is still stored, but sign refuses to use it.
TEST(Qecdsaed, SigningWithAKeyThatFailedValidationGivesNoSignature) {
    // The record starts with no keys, so only the signer set below is validated.
    auto sa = std::make_shared<qecdsaedsa>(PKISIGN, HASH_SHA2_512, qecdsaedsa::curve25519());
    // A signer whose stored public half does not belong to its secret.
    CryptoPP::ed25519Signer a(std::vector<uint8_t>(32, 1).data());
    // The two signers come from two different 32-byte secrets, so b's public half cannot belong to
    // a's secret.
    CryptoPP::ed25519Signer b(std::vector<uint8_t>(32, 2).data());
    const auto& ka = static_cast<const CryptoPP::ed25519PrivateKey&>(a.GetPrivateKey());
    const auto& kb = static_cast<const CryptoPP::ed25519PrivateKey&>(b.GetPrivateKey());
    // The Crypto++ signer is built from a public key and a private key given separately, and it
    // accepts a pair that does not match.
    CryptoPP::ed25519Signer bad(kb.GetPublicKeyBytePtr(), ka.GetPrivateKeyBytePtr());
    // The check happens inside set_field and reports exactly one stderr line.
    const std::string err = stderr_of([&] { sa->set_field<CryptoPP::ed25519Signer>(EDDSA_SIGNKEY, bad); });
    EXPECT_EQ(err, "In qecdsaedsa::set_field(), invalid key for CryptoPP::ed25519::Signer\n");
    // signer_valid() reports the verdict that set_field reached.
    EXPECT_FALSE(sa->signer_valid());
    // Stored all the same.
    const auto stored = sa->get_field<CryptoPP::ed25519PrivateKey>(PRVKEY);
    EXPECT_EQ(qvtest::to_hex(stored.GetPrivateKeyBytePtr(), 32),
              qvtest::to_hex(ka.GetPrivateKeyBytePtr(), 32));
    // The engine works on the record directly, so it sees the failed verdict.
    qecdsaed engine(sa);
    bytes_ptr msg = std::make_shared<bytes>(10), sig;
    // sig is null before the call; sign allocates it even when it refuses, which is what lets the
    // test call sig->empty().
    engine.sign(msg, sig);
    EXPECT_EQ(error_of(engine), 49u);
    // A refused sign hands back an empty signature rather than one made with the mismatched key.
    EXPECT_TRUE(sig->empty());
    // A record that never received a private key signs nothing either.
    auto keyless = std::make_shared<qecdsaedsa>(PKISIGN, HASH_SHA2_512, qecdsaedsa::curve25519());
    // A record that was built but never given a key has no valid signer, so sign reports 49 here
    // too.
    qecdsaed none(keyless);
    none.sign(msg, sig);
    // The same msg and sig buffers are reused for this call.
    EXPECT_EQ(error_of(none), 49u);
}

// Covers the stderr lines that the record constructors write, and how copies behave.
TEST(Qecdsaed, ConstructorLinesAndCopies) {
    // The same OID as in the earlier key-text test; it differs from curve25519().
    const CryptoPP::OID ed25519_oid = CryptoPP::OID(1) + 3 + 101 + 112;
    // The matching curve with SHA2-512 is the one combination that writes nothing.
    EXPECT_EQ(stderr_of([&] { qecdsaedsa(PKISIGN, HASH_SHA2_512, qecdsaedsa::curve25519()); }), "");
    std::string err;
    // The record is built inside the capture, so its line is caught while the OID it stored can
    // still be checked.
    err = stderr_of([&] {
        qecdsaedsa r(PKISIGN, HASH_SHA2_512, ed25519_oid);
        EXPECT_EQ(r.get_field<CryptoPP::OID>(CURVE), ed25519_oid);
    });
    // The constructor reports the curve but keeps the OID it was given.
    EXPECT_EQ(err, "In qecdsaedsa::qecdsaedsa(), unknown curve requested : 1.3.101.112\n");
    // With both the hash and the curve unrecognised, only the hash line appears.
    err = stderr_of([&] { qecdsaedsa(PKISIGN, HASH_SHA2_256, ed25519_oid); });
    EXPECT_EQ(err, "In qecdsaedsa::qecdsaedsa(), unknown field requested for ike_hash_t : HASH_SHA2_256\n");

    // A record built with no arguments.
    auto plain = std::make_shared<qecdsaedsa>();
    // Copying the default record writes the same hash line as constructing one with SHA2-256.
    err = stderr_of([&] { qecdsaedsa copy(plain); });
    EXPECT_EQ(err, "In qecdsaedsa::qecdsaedsa(), unknown field requested for ike_hash_t : HASH_SHA2_256\n");

    // A record that already holds a valid generated key pair.
    auto keyed = fresh_record();
    // A copy of a SHA2-512 record produces no stderr output.
    auto copy = std::make_shared<qecdsaedsa>(keyed);
    EXPECT_EQ(attrs_by_name(*copy), attrs_by_name(*keyed));
    // The copy carries the signer verdict along with the keys.
    EXPECT_TRUE(copy->signer_valid());
    // The copy's mode changes on its own; the source record keeps PKISIGN.
    copy->set_key_mode(PKIVERIFY);
    EXPECT_EQ(keyed->key_mode(), PKISIGN);
    // Without SHA2-512 the copy has no keys.
    keyed->set_field<ike_hash_t>(ECHASH, HASH_SHA2_384);
    // The copy is taken after the source's hash is changed to SHA2-384.
    std::shared_ptr<qecdsaedsa> bare;
    // The copy's stderr line is captured and not checked here.
    stderr_of([&] { bare = std::make_shared<qecdsaedsa>(keyed); });
    // Restoring SHA2-512 on the copy afterwards does not bring back keys it never took.
    bare->set_field<ike_hash_t>(ECHASH, HASH_SHA2_512);
    EXPECT_FALSE(bare->signer_valid());
    // Its public text therefore differs from the text of the copy that did take the keys.
    EXPECT_NE(attrs_by_name(*bare)["pubkey"], attrs_by_name(*copy)["pubkey"]);
}

// A field name the accessor type does not handle writes one line and falls back to the type's own
// field.
TEST(Qecdsaed, UnknownFieldLines) {
    // The record is in PKIVERIFY mode, so the keymode_t fallback must return PKIVERIFY.
    qecdsaedsa sa(PKIVERIFY, HASH_SHA2_512, qecdsaedsa::curve25519());
    // GENKEYPAIR is a starting value that a correct fallback overwrites.
    keymode_t got = GENKEYPAIR;
    // The requested ECHASH field is ignored, and the record's mode is returned in its place.
    EXPECT_EQ(stderr_of([&] { got = sa.get_field<keymode_t>(ECHASH); }),
              "In qecdsaedsa::get_field(), unknown field requested for keymode_t : ECHASH\n");
    EXPECT_EQ(got, PKIVERIFY);
    // Setting an OID on MODE writes a line and leaves the curve unchanged.
    EXPECT_EQ(stderr_of([&] { sa.set_field<CryptoPP::OID>(MODE, CryptoPP::OID(1) + 2); }),
              "In qecdsaedsa::set_field(), unknown field requested for CryptoPP::OID : MODE\n");
    EXPECT_EQ(sa.get_field<CryptoPP::OID>(CURVE), qecdsaedsa::curve25519());
}

// Every accessor type, on a field it does not reach: one line naming the
// type, the type's own field handed out all the same, and a record the
// setter left as it was.
TEST(Qecdsaed, EveryAccessorTypeAnswersOtherFieldsWithItsOwn) {
    // The secret is 32 bytes of 7, and the keys are valid.
    auto sa = record_of(std::vector<uint8_t>(32, 7));
    // The attributes are taken before any misdirected call, so the check at the end can show that
    // none of those calls changed the record.
    const auto before = attrs_by_name(*sa);
    // der_text of each key gives the reference texts that fallback results are compared against.
    const std::string prv = qecdsaedsa::der_text(sa->get_field<CryptoPP::ed25519PrivateKey>(PRVKEY));
    const std::string pub = qecdsaedsa::der_text(sa->get_field<CryptoPP::ed25519PublicKey>(PUBKEY));
    ASSERT_FALSE(prv.empty());
    // Turns a signer into the DER text of its private key, so that the signer fallbacks can be
    // compared with prv.
    const auto signer_text = [](const CryptoPP::ed25519Signer& s) {
        return qecdsaedsa::der_text(static_cast<const CryptoPP::ed25519PrivateKey&>(s.GetPrivateKey()));
    };
    // Turns a verifier into the DER text of its public key, so that the verifier fallbacks can be
    // compared with pub.
    const auto verifier_text = [](const CryptoPP::ed25519Verifier& v) {
        return qecdsaedsa::der_text(static_cast<const CryptoPP::ed25519PublicKey&>(v.GetPublicKey()));
    };
    // The line every get_field fallback writes begins with this prefix.
    const std::string get = "In qecdsaedsa::get_field(), unknown field requested for ";
    const std::string set = "In qecdsaedsa::set_field(), unknown field requested for ";
    // A signer from a different secret; if any misdirected setter stored its key, the attribute
    // comparison after the loop would fail.
    const CryptoPP::ed25519Signer other(std::vector<uint8_t>(32, 9).data());
    // Each case pairs one getter or setter call on a field its type does not handle with the exact
    // line it must write.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { EXPECT_EQ(sa->get_field<keymode_t>(CURVE), PKISIGN); }, get + "keymode_t : CURVE\n"},
        {[&] { sa->set_field<keymode_t>(ECHASH, PKIVERIFY); }, set + "keymode_t : ECHASH\n"},
        {[&] { EXPECT_EQ(sa->get_field<ike_hash_t>(MODE), HASH_SHA2_512); }, get + "ike_hash_t : MODE\n"},
        {[&] { sa->set_field<ike_hash_t>(CURVE, HASH_SHA2_256); }, set + "ike_hash_t : CURVE\n"},
        {[&] { EXPECT_EQ(sa->get_field<CryptoPP::OID>(PRVKEY), qecdsaedsa::curve25519()); },
         get + "CryptoPP::OID : PRVKEY\n"},
        {[&] { sa->set_field<CryptoPP::OID>(ECHASH, CryptoPP::OID(1)); }, set + "CryptoPP::OID : ECHASH\n"},
        {[&] { EXPECT_EQ(signer_text(sa->get_field<CryptoPP::ed25519Signer>(PRVKEY)), prv); },
         get + "CryptoPP::ed25519::Signer : PRVKEY\n"},
        {[&] { sa->set_field<CryptoPP::ed25519Signer>(PRVKEY, other); },
         set + "CryptoPP::ed25519::Signer : PRVKEY\n"},
        {[&] { EXPECT_EQ(verifier_text(sa->get_field<CryptoPP::ed25519Verifier>(PUBKEY)), pub); },
         get + "CryptoPP::ed25519::Verifier : PUBKEY\n"},
        {[&] { sa->set_field<CryptoPP::ed25519Verifier>(PUBKEY, CryptoPP::ed25519Verifier(other)); },
         set + "CryptoPP::ed25519::Verifier : PUBKEY\n"},
        {[&] { EXPECT_EQ(qecdsaedsa::der_text(sa->get_field<CryptoPP::ed25519PrivateKey>(PUBKEY)), prv); },
         get + "CryptoPP::ed25519PrivateKey : PUBKEY\n"},
        {[&] {
             sa->set_field<CryptoPP::ed25519PrivateKey>(
                 CURVE, static_cast<const CryptoPP::ed25519PrivateKey&>(other.GetPrivateKey()));
         },
         set + "CryptoPP::ed25519PrivateKey : CURVE\n"},
        {[&] { EXPECT_EQ(qecdsaedsa::der_text(sa->get_field<CryptoPP::ed25519PublicKey>(MODE)), pub); },
         get + "CryptoPP::ed25519PublicKey : MODE\n"},
        {[&] { sa->set_field<CryptoPP::ed25519PublicKey>(PRVKEY, {}); },
         set + "CryptoPP::ed25519PublicKey : PRVKEY\n"},
    };
    // Each call must write exactly one line, and only that line.
    for (auto& [call, line] : cases) EXPECT_EQ(stderr_of(call), line);
    // The setters changed nothing that the attributes show.
    EXPECT_EQ(attrs_by_name(*sa), before);
    // The validation verdict also survives the misdirected setters.
    EXPECT_TRUE(sa->signer_valid());
    // The keys each type serves on its own field.
    EXPECT_EQ(signer_text(sa->get_field<CryptoPP::ed25519Signer>(EDDSA_SIGNKEY)), prv);
    EXPECT_EQ(verifier_text(sa->get_field<CryptoPP::ed25519Verifier>(EDDSA_VERIFYKEY)), pub);
    // A copy takes the keys, whether they were set and the verdict, without validating again.
    std::shared_ptr<qecdsaedsa> copy;
    // The capture must stay empty, because the copy writes no validation line.
    EXPECT_EQ(stderr_of([&] { copy = std::make_shared<qecdsaedsa>(sa); }), "");
    EXPECT_EQ(attrs_by_name(*copy), before);
    EXPECT_TRUE(copy->signer_valid());
    // A record whose keys were never set.
    auto unset = std::make_shared<qecdsaedsa>(PKISIGN, HASH_SHA2_512, qecdsaedsa::curve25519());
    // Copying it writes nothing either, since its hash is SHA2-512.
    const auto unset_copy = std::make_shared<qecdsaedsa>(unset);
    EXPECT_EQ(attrs_by_name(*unset_copy)["prvkey"], "");
    EXPECT_EQ(attrs_by_name(*unset_copy)["pubkey"], "");
    // The copy keeps the record's key-less state and does not count as a valid signer.
    EXPECT_FALSE(unset_copy->signer_valid());
}

// Unlike the record, the engine reports a misdirected field through its status word, not through
// stderr.
TEST(Qecdsaed, EngineAccessorsAndConstructors) {
    std::shared_ptr<InterfaceVx::qlogger> none;
    // The engine is built from a hash and a curve, with a null logger.
    qecdsaed made(HASH_SHA2_512, qecdsaedsa::curve25519(), none);
    EXPECT_EQ(made.get_status(), 0u);
    // An engine made this way starts in GENKEYPAIR mode.
    EXPECT_EQ(made.key_mode(), GENKEYPAIR);
    // A correctly typed read leaves the status at 0.
    const auto pub = made.get_field<CryptoPP::ed25519PublicKey>(PUBKEY);
    EXPECT_EQ(made.get_status(), 0u);
    // Asking for the OID through MODE still returns the curve.
    EXPECT_EQ(made.get_field<CryptoPP::OID>(MODE), qecdsaedsa::curve25519());
    // That misdirected read sets error 5 in the engine's status.
    EXPECT_EQ(error_of(made), 5u);
    // A public-key read through MODE gives the same bytes as the read through PUBKEY.
    const auto same = made.get_field<CryptoPP::ed25519PublicKey>(MODE);
    EXPECT_EQ(qvtest::to_hex(same.GetPublicKeyBytePtr(), 32), qvtest::to_hex(pub.GetPublicKeyBytePtr(), 32));

    // Constructing an engine with SHA2-256 writes a stderr line, which is captured.
    std::shared_ptr<qecdsaed> weak;
    // The failed hash check shows up as error 5 right after construction.
    stderr_of([&] { weak = std::make_shared<qecdsaed>(HASH_SHA2_256, qecdsaedsa::curve25519(), none); });
    EXPECT_EQ(error_of(*weak), 5u);

    // Two engines on one record see each other's key generation; get_security
    // hands the record back.
    auto shared = fresh_record();
    // Both engines hold the same shared record.
    qecdsaed a(shared), b(shared);
    // The public text before generation, kept for comparison.
    const std::string before = attrs_by_name(*shared)["pubkey"];
    // Keys generated through engine a land in the record that engine b also holds.
    a.gen_keypair();
    std::shared_ptr<qecdsaedsa> back;
    // get_security returns that record itself, not a copy.
    b.get_security(back);
    EXPECT_EQ(back.get(), shared.get());
    // A changed public text shows that the new keys were written into the shared record.
    EXPECT_NE(attrs_by_name(*back)["pubkey"], before);
}

// The packet and header operations do nothing; each one writes a "not implemented" line to the
// engine's logger.
TEST(Qecdsaed, PacketOperationsAreStubsThatLog) {
    // The process id keeps the log file name apart from other test processes running at the same
    // time.
    const std::string path = "qecdsaed_stubs_" + std::to_string(getpid()) + ".log";
    // The logger writes to the file at path; the other two arguments are passed as given.
    auto logger = std::make_shared<InterfaceVx::qlogger>(path, false, 4);
    auto engine_ptr = std::make_shared<qecdsaed>(HASH_SHA2_512, qecdsaedsa::curve25519(), logger);
    qecdsaed& engine = *engine_ptr;
    // out starts empty, so the check below shows that neither stub wrote into it.
    bytes_ptr in = std::make_shared<bytes>(4), out = std::make_shared<bytes>();
    // Each call below writes its own line to the log.
    engine.encap_packet(in, out);
    engine.decap_packet(in, out);
    qarray<uint8_t> hdr;
    engine.set_hdr(hdr);
    // set_field is given a uint64_t through MODE here, a form the record-typed overloads do not
    // use.
    engine.set_field(MODE, uint64_t{1});
    // The stubs return an empty header and 0 from get_field.
    EXPECT_EQ(engine.get_hdr().get_size(), 0u);
    // The stubs also leave the status clear.
    EXPECT_EQ(engine.get_field(MODE, hdr), 0u);
    EXPECT_EQ(engine.get_status(), 0u);
    EXPECT_TRUE(out->empty());
    // The engine is released first and then the test's own pointer, so the logger has no owner
    // left before the file is read.
    engine_ptr.reset();
    logger.reset();
    // The whole log is read as one string.
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The log file is removed before the checks, so a failing check does not leave it behind.
    std::remove(path.c_str());
    // Each stub's line names the stub's own method.
    for (const char* op : {"encap_packet", "decap_packet", "set_hdr", "set_field", "get_hdr", "get_field"})
        EXPECT_NE(text.find(std::string("In qecdsaed::") + op + "(), not implemented"), std::string::npos)
            << op;
}
