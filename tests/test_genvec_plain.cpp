// Integrity, confidentiality and memory-blob streams of the generator: each
// case's drawn record value by value and draw by draw against an independent
// model of the random source, the refusals, the error sites, the sending copy
// the engine is built on, post-processing of blob streams, read-back of a
// generated file, and named CRC streams generated and replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "hex.h"
#include "qconfident.h"
#include "qconfidentsa.h"
#include "qcrc.h"
#include "qintegrity.h"
#include "qintegritysa.h"
#include "qmemblob.h"
#include "qmemblobsa.h"
#include "record_xml.h"
#include "replay_judge.h"

using namespace Quorvex;
using qvtest::hex_ptr;
using qvtest::refdraws;
using qvtest::xml_of;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

// The integrity names in the order the models pick from. Every integrity model passes this list to
// its first pick, even when the element names the algorithm. That pick is compared draw for draw
// with the generator's, so a reordered list changes which name a seed picks. The refusal test also
// joins this list, in this order, into the message it expects.
const char* const kIntegrityAlgorithms =
    "MD5:SHA1:SHA224:SHA256:SHA384:SHA512:SHA3_224:SHA3_256:SHA3_384:SHA3_512:SHAKE128:SHAKE256:HMAC_MD5:"
    "HMAC_SHA1:HMAC_SHA2_224:HMAC_SHA2_256:HMAC_SHA2_384:HMAC_SHA2_512:HMAC_SHA3_224:HMAC_SHA3_256:"
    "HMAC_SHA3_384:HMAC_SHA3_512:AES_XCBC_MAC:AES_CMAC:AES_GMAC:SM3:SNOWA:ZUCA:CRC32_IEEE";
// The cipher names the drawn-cipher model picks from, after drawing its key length. The search for
// a seed that picks AES_CBC also uses this list. The refusal test expects the message to list
// exactly these names, in this order.
const char* const kConfidentCiphers =
    "DES_ECB:TDES_ECB:AES_ECB:SERPENT_ECB:ARIA_ECB:CAMELLIA_ECB:SEED_ECB:SM4_ECB:DES_CBC:TDES_CBC:AES_CBC:"
    "AES_CTR:AES_CCM:AES_GCM:SERPENT_CBC:SERPENT_CTR:SERPENT_CCM:SERPENT_GCM:CHACHA20:CHACHA20_POLY1305:"
    "ARIA_CBC:ARIA_CTR:ARIA_CCM:ARIA_GCM:CAMELLIA_CBC:CAMELLIA_CTR:CAMELLIA_CCM:CAMELLIA_GCM:SEED_CBC:"
    "SEED_CTR:SEED_CCM:SEED_GCM:SM4_CBC:SM4_CTR:SM4_CCM:SM4_GCM:SNOWE:SNOWV:SNOWV_GCM:ZUCE:ARC4";

// Copies a vector into a new shared qarray through its pointer-and-size constructor. The size is
// cast to uint32_t. The draws passed here are at most 32 bytes, so the cast keeps every length.
bytes_ptr array(const std::vector<uint8_t>& v) {
    return std::make_shared<bytes>(v.data(), static_cast<uint32_t>(v.size()));
}
// Parses an enum name with EnumString. An unknown name records a non-fatal failure that shows the
// text, and then the value-initialized enum is returned, so the calling test goes on.
template <class E>
E to(const std::string& name) {
    E value{};
    EXPECT_TRUE(EnumString<E>::To(value, name)) << name;
    return value;
}

// One drawing case: the protocol element, and the model of its draws giving
// the record and stream direction the case must register.
struct draw_case {
    // The protocol element text the generator draws from. It points into a std::string that must
    // outlive the case, which is why each test keeps its strings in locals.
    const char* protocol;
    // Takes the reference draws, consumes them in the generator's order, sets the direction the
    // stream must carry and returns the expected record. A null return means the draws did not
    // give the one algorithm the model can build.
    std::function<std::shared_ptr<qsecass>(refdraws&, direction_t&)> model;
};

// Draws one stream from the element at the seed and replays the same seed through the model. It
// then compares the record's XML written under the model's direction, the stream's DIRECTION field
// and a zero error code. Last, it checks that the generator's random source moved exactly as many
// draws as the model took. A model that skips or adds one draw fails even when the record happens
// to match.
template <class Rec>
void expect_case(const draw_case& c, uint64_t seed) {
    qvtest::drawing d = qvtest::draw_stream(seed, c.protocol);
    refdraws ref(seed);
    // Starts at NODIR, so a model that never sets the direction is compared against NODIR and
    // fails the direction check.
    direction_t dir = NODIR;
    std::shared_ptr<qsecass> want = c.model(ref, dir);
    auto got = d.record<Rec>();
    // Fatal only inside this helper: the calling loop goes on with the next seed and case, and the
    // failure names the protocol and the generator's message.
    ASSERT_TRUE(got) << c.protocol << d.err;
    // Both sides are written with the same direction, so the XML compares only the record's
    // content.
    EXPECT_EQ(xml_of(*got, dir), xml_of(*want, dir)) << c.protocol;
    EXPECT_EQ(d.stream()->template get_field<direction_t>(DIRECTION), dir) << c.protocol;
    EXPECT_EQ(d.g->get_errcode(), 0u) << c.protocol;
    // The count comes from the reference source after the model ran. This is what pins the order
    // and number of draws, not only their values.
    EXPECT_TRUE(d.advanced_by(seed, ref.count())) << c.protocol;
}

// Asks the stream for a record of type Rec. If the pointer stays null, the text "no record" is
// returned, which differs from any XML of a record.
template <class Rec>
std::string record_xml_as(qstream& s) {
    std::shared_ptr<Rec> r;
    s.get_security(r);
    return r ? xml_of(*r, s.get_field<direction_t>(DIRECTION)) : "no record";
}

// The stream's record as XML, written with the stream's direction.
std::string record_xml(qstream& s) {
    // Dispatches on the stream's TYPE to the record type of that kind. Any other kind yields
    // "another kind", so two streams of such kinds compare equal whatever they hold.
    switch (s.get_field<protocol_t>(TYPE)) {
        case INTEGRITY:
            return record_xml_as<qintegritysa>(s);
        case CONFIDENT:
            return record_xml_as<qconfidentsa>(s);
        case BLOB:
            return record_xml_as<qmemblobsa>(s);
        default:
            return "another kind";
    }
}

// Builds the element text, with the security attributes inserted verbatim. For example,
// protocol("BLOB", "ENCAP", "") gives <protocol prot="BLOB" dir="ENCAP"><security /></protocol>, a
// security element with no attributes.
std::string protocol(const char* prot, const char* dir, const std::string& security) {
    return std::string("<protocol prot=\"") + prot + "\" dir=\"" + dir + "\"><security " + security +
           "/></protocol>";
}

}  // namespace

// Each integrity case is checked at seeds 1, 2 and 3 against its model. The models show which
// given attributes replace a draw and which still cost one.
TEST(GenvecPlain, IntegrityDrawsInItsOrder) {
    // The model still draws the key length from 1..32 and the ICV length from the list, so the
    // given akeylen of 100 does not become the key length of the record.
    const std::string hmac =
        protocol("INTEGRITY", "ENC", "name=\"integritysa\" auth=\"HMAC_SHA2_256\" akeylen=\"100\"");
    // The lowercase name is accepted. With akeylen and icvlen given, only the pick and the 24 key
    // bytes are drawn.
    const std::string hmac24 = protocol(
        "INTEGRITY", "DEC", "name=\"integritysa\" auth=\"hmac_sha2_256\" akeylen=\"24\" icvlen=\"20\"");
    // SHA256 takes no key. The model draws the pick and the ICV length, and both the key and the
    // IV are empty arrays.
    const std::string sha = protocol("INTEGRITY", "ENC", "auth=\"SHA256\" akeylen=\"16\"");
    // The security's own dir="ENC" sets the direction against the element's DEC. The model expects
    // UPLINK, two 32-bit draws for count and fresh, and a 4-byte ICV.
    const std::string snow = protocol("INTEGRITY", "DEC", "auth=\"SNOWA\" dir=\"ENC\"");
    // The given count of 7 is written to the record, but the model still draws the 32-bit count
    // and throws it away, keeping the draw count the same as without it.
    const std::string zuc = protocol("INTEGRITY", "DEC", "auth=\"ZUCA\" count=\"7\"");
    // Read back, a named CRC's record says its kind's width and ICV length.
    const std::string crc =
        protocol("INTEGRITY", "DEC", "auth=\"CRC16\" akeylen=\"16\" icvlen=\"2\" authkey=\"0102\" iv=\"03\"");
    // No draw beyond the pick. The model expects the given polynomial, the width 16 from akeylen,
    // zeroinit true, swapin false, and the two further flags true, although the element does not
    // give them.
    const std::string poly =
        protocol("INTEGRITY", "ENC",
                 "auth=\"CRC_POLY\" akeylen=\"16\" polynomial=\"4129\" zeroinit=\"true\" swapin=\"false\"");
    // The ICV length is drawn from the two given values. The model then expects a 16-byte key and
    // a 12-byte IV, drawn in that order.
    const std::string gmac = protocol("INTEGRITY", "ENC", "auth=\"AES_GMAC\" icvlen=\"8:12\"");
    const std::string drawn = protocol("INTEGRITY", "ENC", "");
    // The order of draws inside each model is the contract: the pick first, then numbers, then key
    // bytes, then IV bytes.
    const draw_case cases[] = {
        {hmac.c_str(),
         [](refdraws& r, direction_t& dir) {
             // A name is picked even though the element names HMAC_SHA2_256. The result is
             // dropped, but the draw is counted.
             r.pick(kIntegrityAlgorithms);
             const uint32_t keylen = r.number("1..32");
             const uint32_t icv = r.number("8:12:16:20:24:32");
             auto key = array(r.bytes(keylen));
             auto iv = std::make_shared<bytes>();
             dir = ENC;
             return std::make_shared<qintegritysa>(HMAC_SHA2_256, key, iv, ENC, icv, 0, 0);
         }},
        {hmac24.c_str(),
         [](refdraws& r, direction_t& dir) {
             r.pick(kIntegrityAlgorithms);
             auto key = array(r.bytes(24));
             auto iv = std::make_shared<bytes>();
             dir = DEC;
             return std::make_shared<qintegritysa>(HMAC_SHA2_256, key, iv, DEC, 20, 0, 0);
         }},
        {sha.c_str(),
         [](refdraws& r, direction_t& dir) {
             r.pick(kIntegrityAlgorithms);
             const uint32_t icv = r.number("8:12:16:20:24:32");
             auto none = std::make_shared<bytes>();
             dir = ENC;
             return std::make_shared<qintegritysa>(SHA256, none, none, ENC, icv, 0, 0);
         }},
        {snow.c_str(),
         [](refdraws& r, direction_t& dir) {
             r.pick(kIntegrityAlgorithms);
             // Count is drawn before fresh. Swapping the two would still pass the value checks
             // only if both draws happened to be equal.
             const uint32_t count = r.u32(), fresh = r.u32();
             auto key = array(r.bytes(16));
             auto iv = std::make_shared<bytes>();
             dir = UPLINK;
             return std::make_shared<qintegritysa>(SNOWA, key, iv, UPLINK, 4, count, fresh);
         }},
        {zuc.c_str(),
         [](refdraws& r, direction_t& dir) {
             r.pick(kIntegrityAlgorithms);
             r.u32();
             // Drawn as a byte and masked to its low five bits, so the value lies in 0..31. For
             // example, a drawn 0xE7 gives 7.
             const uint32_t fresh = r.u8() & 0x1F;  // a bearer of 5 bits
             auto key = array(r.bytes(16));
             auto iv = std::make_shared<bytes>();
             dir = DOWNLINK;
             return std::make_shared<qintegritysa>(ZUCA, key, iv, DOWNLINK, 4, 7, fresh);
         }},
        {crc.c_str(),
         [](refdraws& r, direction_t& dir) {
             r.pick(kIntegrityAlgorithms);
             dir = DEC;
             // A record built from the kind alone. Its width and ICV length come from the CRC16
             // kind, and the given akeylen and icvlen must agree with them for the XML to match.
             return std::make_shared<qintegritysa>(CRC16);
         }},
        {poly.c_str(),
         [](refdraws& r, direction_t& dir) {
             r.pick(kIntegrityAlgorithms);
             dir = ENC;
             return std::make_shared<qintegritysa>(CRC_POLY, 4129, 16, true, false, true, true);
         }},
        {gmac.c_str(),
         [](refdraws& r, direction_t& dir) {
             r.pick(kIntegrityAlgorithms);
             const uint32_t icv = r.number("8:12");
             auto key = array(r.bytes(16));
             auto iv = array(r.bytes(12));
             dir = ENC;
             return std::make_shared<qintegritysa>(AES_GMAC, key, iv, ENC, icv, 0, 0);
         }},
    };
    // Eight cases at three seeds each.
    for (const draw_case& c : cases)
        for (uint64_t seed : {1u, 2u, 3u}) expect_case<qintegritysa>(c, seed);
}

// Unlike the integrity models, these draw no cipher pick when the cipher is named. Only the case
// without a cipher picks one.
TEST(GenvecPlain, ConfidentialityDrawsInItsOrder) {
    const std::string gcm =
        protocol("CONFIDENT", "DEC", "name=\"confidentsa\" cipher=\"AES_GCM\" icvlen=\"16\"");
    const std::string ctr = protocol("CONFIDENT", "ENC", "cipher=\"AES_CTR\"");
    const std::string ctr16 = protocol(
        "CONFIDENT", "ENC", "cipher=\"AES_CTR\" ckeylen=\"24\" iv=\"00CF3BA3E3CC6CC2887CA4115725F521\"");
    const std::string zuc256 = protocol("CONFIDENT", "ENC", "cipher=\"ZUCE\" ckeylen=\"32\" count=\"9\"");
    const std::string zuc24 = protocol("CONFIDENT", "DEC", "cipher=\"ZUCE\" ckeylen=\"24\"");
    const std::string snow = protocol("CONFIDENT", "DEC", "cipher=\"SNOWE\" dir=\"ENC\" bearer=\"3\"");
    const std::string ccm = protocol("CONFIDENT", "ENC", "cipher=\"SM4_CCM\" aadlen=\"5000\" icvlen=\"11\"");
    const std::string drawn = protocol("CONFIDENT", "ENC", "ckeylen=\"16:32\"");
    const draw_case cases[] = {
        {gcm.c_str(),
         [](refdraws& r, direction_t& dir) {
             // The key length, the AAD length and the ICV length are drawn in that order. The ICV
             // list stops at 12, so the given icvlen of 16 is not the record's.
             const uint32_t keylen = r.number("16:24:32");
             const uint32_t aad = r.number("0..4096");
             const uint32_t icv = r.number("8:9:10:11:12");
             auto key = array(r.bytes(keylen));
             // The GCM model draws a 16-byte IV.
             auto iv = array(r.bytes(16));
             dir = DEC;
             return std::make_shared<qconfidentsa>(AES_GCM, DEC, key, iv, icv, aad, 0, 0);
         }},
        {ctr.c_str(),
         [](refdraws& r, direction_t& dir) {
             const uint32_t keylen = r.number("16:24:32");
             auto key = array(r.bytes(keylen));
             // Twelve drawn bytes form the nonce, and the block counter 00000001 is appended,
             // giving the 16-byte IV the record holds.
             auto iv = array(r.bytes(12));
             iv->append(*hex_ptr("00000001"));
             dir = ENC;
             return std::make_shared<qconfidentsa>(AES_CTR, ENC, key, iv, 0, 0, 0, 0);
         }},
        {ctr16.c_str(),
         [](refdraws& r, direction_t& dir) {
             auto key = array(r.bytes(24));
             // The 12 nonce bytes are drawn and thrown away although the IV is given whole, so the
             // draw count matches a stream that drew its IV.
             r.bytes(12);
             dir = ENC;
             auto iv = hex_ptr("00CF3BA3E3CC6CC2887CA4115725F521");
             return std::make_shared<qconfidentsa>(AES_CTR, ENC, key, iv, 0, 0, 0, 0);
         }},
        {zuc256.c_str(),
         [](refdraws& r, direction_t& dir) {
             auto key = array(r.bytes(32));
             // A 25-byte IV whose first eight bytes are masked to six bits each. For example, a
             // drawn 0xFF becomes 0x3F.
             auto iv = array(r.bytes(25));
             for (uint32_t i = 0; i < 8; ++i) (*iv)[i] &= 0x3F;
             dir = DOWNLINK;
             return std::make_shared<qconfidentsa>(ZUCE, DOWNLINK, key, iv, 0, 0, 0, 0);
         }},
        {zuc24.c_str(),
         [](refdraws& r, direction_t& dir) {
             // The given ckeylen of 24 is not used: the model draws 16 or 32. With 16, a count and
             // a bearer in 0..31 are drawn before the key and the IV is empty. With 32, neither is
             // drawn and the IV is the 25 masked bytes.
             const uint32_t keylen = r.number("16:32");
             uint32_t count = 0, bearer = 0;
             if (keylen == 16) {
                 count = r.u32();
                 bearer = r.number("0..31");
             }
             auto key = array(r.bytes(keylen));
             // The IV draw has zero length for a 16-byte key, so no bytes are consumed on that
             // path.
             auto iv = array(r.bytes(keylen == 32 ? 25 : 0));
             for (uint32_t i = 0; i < 8 && keylen == 32; ++i) (*iv)[i] &= 0x3F;
             dir = UPLINK;
             return std::make_shared<qconfidentsa>(ZUCE, UPLINK, key, iv, 0, 0, count,
                                                   static_cast<uint8_t>(bearer));
         }},
        {snow.c_str(),
         [](refdraws& r, direction_t& dir) {
             // The security's dir="ENC" gives DOWNLINK against the element's DEC. The bearer is
             // drawn and discarded, and the given bearer of 3 is the record's.
             const uint32_t count = r.u32();
             r.number("0..31");
             auto key = array(r.bytes(16));
             auto iv = std::make_shared<bytes>();
             dir = DOWNLINK;
             return std::make_shared<qconfidentsa>(SNOWE, DOWNLINK, key, iv, 0, 0, count, 3);
         }},
        {ccm.c_str(),
         [](refdraws& r, direction_t& dir) {
             // The given aadlen of 5000 is not kept: the model draws the AAD length in 0..4096.
             // The given icvlen of 11 is kept.
             const uint32_t aad = r.number("0..4096");
             auto key = array(r.bytes(16));
             auto iv = array(r.bytes(12));  // a CCM nonce, not a block
             dir = ENC;
             return std::make_shared<qconfidentsa>(SM4_CCM, ENC, key, iv, 11, aad, 0, 0);
         }},
        {drawn.c_str(),
         [](refdraws& r, direction_t& dir) {
             // A key length drawn in the loop, then the cipher after it.
             uint32_t keylen = r.number("16:32");
             // The cipher is picked only after the key length drawn from the given list.
             const std::string name = r.pick(kConfidentCiphers);
             dir = ENC;
             // Only AES_CBC is modelled. For any other pick the model returns null and cannot
             // stand for the record, so this case runs only at a seed that picks AES_CBC.
             if (name != "AES_CBC") return std::shared_ptr<qconfidentsa>();
             auto key = array(r.bytes(keylen));
             auto iv = array(r.bytes(16));
             return std::make_shared<qconfidentsa>(AES_CBC, ENC, key, iv, 0, 0, 0, 0);
         }},
    };
    for (const draw_case& c : cases) {
        // The drawn-cipher case is skipped here. The other seven run at seeds 1 through 4.
        if (&c == &cases[7]) continue;  // below, with a seed that draws AES_CBC
        for (uint64_t seed : {1u, 2u, 3u, 4u}) expect_case<qconfidentsa>(c, seed);
    }
    // Replays the model's first two draws at seeds 1, 2 and so on, and stops at the first seed
    // whose pick is AES_CBC. The case is then checked at that seed alone. The loop has no bound,
    // so it ends only if some seed picks AES_CBC.
    uint64_t seed = 1;
    for (;; ++seed) {
        refdraws r(seed);
        r.number("16:32");
        if (r.pick(kConfidentCiphers) == "AES_CBC") break;
    }
    expect_case<qconfidentsa>(cases[7], seed);
}

TEST(GenvecPlain, BlobDrawsInItsOrder) {
    // Both lengths are given, so the model draws the 16 KEK bytes and then the 24 blob key bytes,
    // with no number draws.
    const std::string sizes =
        protocol("BLOB", "ENCAP", "name=\"memblobsa\" bkeklen=\"16\" blobkeylen=\"24\"");
    // The KEK length is drawn from the list. The blob key is expected at 32 bytes when no length
    // is given.
    const std::string pick = protocol("BLOB", "DECAP", "bkeklen=\"16:24\"");
    // An 18-byte bkek under bkeklen 16, and the security's dir="DECAP" against the element's
    // ENCAP.
    const std::string given = protocol(
        "BLOB", "ENCAP", "dir=\"DECAP\" bkeklen=\"16\" bkek=\"00112233445566778899AABBCCDDEEFF0011\"");
    const draw_case cases[] = {
        {sizes.c_str(),
         [](refdraws& r, direction_t& dir) {
             auto kek = r.bytes(16), key = r.bytes(24);
             dir = ENCAP;
             return std::make_shared<qmemblobsa>(ENCAP, kek.data(), 16, key.data(), 24);
         }},
        {pick.c_str(),
         [](refdraws& r, direction_t& dir) {
             const uint32_t keklen = r.number("16:24");
             auto kek = r.bytes(keklen), key = r.bytes(32);
             dir = DECAP;
             return std::make_shared<qmemblobsa>(DECAP, kek.data(), keklen, key.data(), 32);
         }},
        {given.c_str(),
         [](refdraws& r, direction_t& dir) {
             // Sixteen KEK bytes are still drawn and discarded, so the given KEK changes no later
             // draw.
             r.bytes(16);
             auto key = r.bytes(32);
             auto kek = hex_ptr("00112233445566778899AABBCCDDEEFF");  // cut to its length
             dir = DECAP;
             // The record takes 16 bytes of the given KEK, matching bkeklen.
             return std::make_shared<qmemblobsa>(DECAP, kek->get_ptr(), 16, key.data(), 32);
         }},
    };
    // Three blob cases at three seeds each.
    for (const draw_case& c : cases)
        for (uint64_t seed : {1u, 2u, 3u}) expect_case<qmemblobsa>(c, seed);
}

// "A, B or C" of a colon list.
std::string listed(const std::string& list) {
    std::vector<std::string> names;
    for (size_t from = 0, to; from < list.size(); from = to + 1) {
        // The last name has no colon after it. Here find returns npos, and min clamps it to the
        // size, so the substring runs to the end.
        to = std::min(list.find(':', from), list.size());
        names.push_back(list.substr(from, to - from));
    }
    std::string out;
    for (size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return out;
}

// A refused stream is not left out silently: the generation fails with it.
// An algorithm name the kind does not run is refused naming the attribute and
// what the kind runs, also as one item of a list.
TEST(GenvecPlain, RefusalsPrintRegisterNothingAndFailTheGeneration) {
    // What INTEGRITY runs is longer than what it draws from: POLY1305, the named CRCs and CRC_POLY
    // are added after the drawn list, in this order.
    const std::string integrity_runs =
        listed(std::string(kIntegrityAlgorithms) +
               ":POLY1305:CRC5:CRC7:CRC8:CRC11:CRC12:CRC16:CRC16_CCITT:CRC24:CRC32_IETF:CRC_POLY");
    const std::string confident_runs = listed(kConfidentCiphers);
    // Builds the exact message, ending in a newline. The value quoted after the attribute keeps
    // its case as the generator wrote it; the rows show "sha1:none_auth" expected as
    // "SHA1:NONE_AUTH".
    auto refused = [](const char* kind, const char* attribute, const char* value, const char* name,
                      const char* what, const std::string& runs) {
        return std::string("In genvec::engine, for ") + kind + " the attribute " + attribute + "=" + value +
               " is refused: " + name + " is no " + what + " " + kind + " runs (" + runs + ")\n";
    };
    struct row {
        std::string protocol;
        std::string message;
        // The number of draws the generator must have taken before refusing. For example, the list
        // "sha1:none_auth" costs two picks before NONE_AUTH is refused, and NULL_CIPHER named
        // alone costs none.
        uint64_t draws;  // taken before the refusal
    };
    // Each row expects the whole stderr text, no registered stream and ERR_DRAW. The CRC_POLY row
    // without a polynomial is refused by a different message, from gen().
    const row rows[] = {
        {protocol("INTEGRITY", "ENC", "auth=\"NULL_AUTH\""),
         refused("INTEGRITY", "auth", "NULL_AUTH", "NULL_AUTH", "algorithm", integrity_runs), 1},
        {protocol("INTEGRITY", "DEC", "auth=\"SNOWVA\""),
         refused("INTEGRITY", "auth", "SNOWVA", "SNOWVA", "algorithm", integrity_runs), 1},
        {protocol("INTEGRITY", "ENC", "auth=\"sha1:none_auth\""),
         refused("INTEGRITY", "auth", "SHA1:NONE_AUTH", "NONE_AUTH", "algorithm", integrity_runs), 2},
        {protocol("INTEGRITY", "ENC", "auth=\"CRC_POLY\" akeylen=\"16\""),
         "In genvec::gen(), polynomial must be supplied for CRC_POLY\n", 1},
        {protocol("CONFIDENT", "ENC", "cipher=\"DES40_CBC\" ckeylen=\"1..5\""),
         refused("CONFIDENT", "cipher", "DES40_CBC", "DES40_CBC", "cipher", confident_runs), 1},
        {protocol("CONFIDENT", "DEC", "cipher=\"NULL_CIPHER\""),
         refused("CONFIDENT", "cipher", "NULL_CIPHER", "NULL_CIPHER", "cipher", confident_runs), 0},
        {protocol("CONFIDENT", "ENC", "cipher=\"NULL_CIPHER:AES_CBC\""),
         refused("CONFIDENT", "cipher", "NULL_CIPHER:AES_CBC", "NULL_CIPHER", "cipher", confident_runs), 1},
    };
    for (const row& r : rows) {
        // Every row uses seed 5, so the draw counts above are checked against the same starting
        // point.
        qvtest::drawing d = qvtest::draw_stream(5, r.protocol);
        EXPECT_EQ(d.err, r.message) << r.protocol;
        EXPECT_FALSE(d.stream()) << r.protocol;
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW) << r.protocol;
        EXPECT_TRUE(d.advanced_by(5, r.draws)) << r.protocol;
    }
}

// Attributes unknown to the kind, and values no algorithm or blob can use, are refused with the
// message checked after its "In genvec::engine, " prefix. Values appear uppercased in the message,
// for example name="x" as X.
TEST(GenvecPlain, UnknownAttributesAndBadValuesAreEngineErrors) {
    struct row {
        std::string protocol;
        const char* text;
    } const rows[] = {
        {protocol("INTEGRITY", "ENC", "name=\"confidentsa\""),
         "on line 5332 for INTEGRITY unknown attribute : name, with value of : CONFIDENTSA"},
        {protocol("INTEGRITY", "ENC", "cipher=\"aes_cbc\""),
         "on line 5354 for INTEGRITY unknown attribute : cipher, with value of : AES_CBC"},
        {protocol("CONFIDENT", "ENC", "name=\"x\""),
         "on line 5693 for CONFIDENT unknown attribute : name, with value of : X"},
        {protocol("CONFIDENT", "ENC", "auth=\"md5\""),
         "on line 5710 for CONFIDENT unknown attribute : auth, with value of : MD5"},
        {protocol("BLOB", "ENCAP", "name=\"blobsa\""),
         "on line 7273 for BLOB unknown attribute : name, with value of : BLOBSA"},
        {protocol("BLOB", "ENCAP", "blob=\"1\""),
         "on line 7287 for BLOB unknown attribute : blob, with value of : 1"},
        // A CRC width must fit a 32-bit CRC; absent, the refusal says so.
        {protocol("INTEGRITY", "ENC", "auth=\"CRC_POLY\" polynomial=\"7\""),
         "for INTEGRITY the attribute auth=CRC_POLY is refused: its CRC_POLY width (1 to 32 bits) is akeylen, "
         "which is not given"},
        {protocol("INTEGRITY", "ENC", "auth=\"CRC_POLY\" polynomial=\"7\" akeylen=\"33\""),
         "CRC_POLY width (akeylen) 33 outside 1..32"},
        // A given key shorter than its length, and lengths of no AES key.
        {protocol("BLOB", "ENCAP", "bkek=\"0011\""),
         "for BLOB the attribute bkek of 2 bytes is refused: AES-ECB encrypts a blob under a key of 16, 24 "
         "or 32 bytes"},
        {protocol("BLOB", "ENCAP", "blobkeylen=\"16\" blobkey=\"00\""),
         "for BLOB the attribute blobkey of 1 bytes is refused: blobkeylen=16 asks for 16 bytes"},
        {protocol("BLOB", "ENCAP", "bkeklen=\"4000000000\""),
         "for BLOB the attribute bkeklen=4000000000 is refused: AES-ECB encrypts a blob under a key of 16, "
         "24 "
         "or 32 bytes"},
        // A key or IV of a count the algorithm does not take, or than its given length.
        {protocol("CONFIDENT", "ENC",
                  "cipher=\"AES_CBC\" ckeylen=\"16\" "
                  "cipherkey=\"00EBD38068B46F4B492740EAC0C7A2F8ABD3562514151617\""),
         "for CONFIDENT the attribute cipherkey of 24 bytes is refused: AES_CBC takes a key of ckeylen=16 "
         "bytes"},
        {protocol("CONFIDENT", "ENC", "cipher=\"AES_CBC\" cipherkey=\"00010203\""),
         "for CONFIDENT the attribute cipherkey of 4 bytes is refused: AES_CBC takes a key of 16, 24 or 32 "
         "bytes"},
        {protocol("CONFIDENT", "ENC", "cipher=\"TDES_CBC\" cipherkey=\"00CF3BA3E3CC6CC2887CA4115725F521\""),
         "for CONFIDENT the attribute cipherkey of 16 bytes is refused: TDES_CBC takes a key of 24 bytes"},
        {protocol("CONFIDENT", "ENC", "cipher=\"AES_CBC\" iv=\"0001020304050607\""),
         "for CONFIDENT the attribute iv of 8 bytes is refused: AES_CBC takes an IV of 16 bytes"},
        {protocol("CONFIDENT", "DEC", "cipher=\"AES_CCM\" iv=\"00CF3BA3E3CC6CC2887CA4115725F521\""),
         "for CONFIDENT the attribute iv of 16 bytes is refused: AES_CCM takes an IV of 8 or 12 bytes"},
        {protocol("CONFIDENT", "ENC", "cipher=\"AES_CTR\" iv=\"00CF3BA3E3CC6CC2887CA4115725F5210011\""),
         "for CONFIDENT the attribute iv of 18 bytes is refused: AES_CTR takes an IV of 12 or 16 bytes"},
        {protocol("CONFIDENT", "ENC", "cipher=\"AES_ECB\" iv=\"00CF3BA3E3CC6CC2887CA4115725F521\""),
         "for CONFIDENT the attribute iv of 16 bytes is refused: AES_ECB takes no IV"},
        {protocol("INTEGRITY", "ENC",
                  "auth=\"HMAC_SHA2_256\" akeylen=\"16\" "
                  "authkey=\"00067880F5E256C7C47EEF1BB4E86325E82DCEBCDFAD870F21490F3DAED05397\""),
         "for INTEGRITY the attribute authkey of 32 bytes is refused: HMAC_SHA2_256 takes a key of "
         "akeylen=16 bytes"},
        {protocol("INTEGRITY", "ENC",
                  "auth=\"HMAC_SHA1\" authkey=\"000B98662B491C8D32738E05929A6A1991737511AB\""),
         "for INTEGRITY the attribute authkey of 21 bytes is refused: HMAC_SHA1 takes a key of up to 20 "
         "bytes"},
        {protocol("INTEGRITY", "ENC",
                  "auth=\"AES_XCBC_MAC\" "
                  "authkey=\"00067880F5E256C7C47EEF1BB4E86325E82DCEBCDFAD870F21490F3DAED05397\""),
         "for INTEGRITY the attribute authkey of 32 bytes is refused: AES_XCBC_MAC takes a key of 16 bytes"},
        {protocol("INTEGRITY", "DEC", "auth=\"AES_CMAC\" authkey=\"0001020304\""),
         "for INTEGRITY the attribute authkey of 5 bytes is refused: AES_CMAC takes a key of 16, 24 or 32 "
         "bytes"},
        {protocol("INTEGRITY", "ENC", "auth=\"SHA256\" authkey=\"00CF3BA3E3CC6CC2887CA4115725F521\""),
         "for INTEGRITY the attribute authkey of 16 bytes is refused: SHA256 takes no key"},
        {protocol("INTEGRITY", "ENC", "auth=\"SHA256\" iv=\"0001020304\""),
         "for INTEGRITY the attribute iv of 5 bytes is refused: SHA256 takes no IV"},
        {protocol("INTEGRITY", "ENC", "auth=\"AES_GMAC\" iv=\"0001020304050607\""),
         "for INTEGRITY the attribute iv of 8 bytes is refused: AES_GMAC takes an IV of 12 or 16 bytes"},
    };
    // Every row must leave no stream and set ERR_DRAW. No draw count is checked here.
    for (const row& r : rows) {
        qvtest::drawing d = qvtest::draw_stream(5, r.protocol, "zqx");
        EXPECT_EQ(d.err, std::string("In genvec::engine, ") + r.text + "\n") << r.protocol;
        EXPECT_FALSE(d.stream()) << r.protocol;
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW) << r.protocol;
    }
}

// A key or IV given whole without its length, of a count the algorithm takes,
// is the record's as given; the draws after it are those of the element
// without it, so the rest of the file stays as it was.
TEST(GenvecPlain, AKeyOrIvGivenWholeIsTheRecordsAndMovesNoDraw) {
    // For each array given whole, compares a stream drawn with it to one drawn without it at the
    // same seed.
    struct row {
        const char* prot;
        const char* security;  // without the array
        const char* array;
        field_t field;
        const char* given;
    } const rows[] = {
        {"CONFIDENT", "cipher=\"AES_GCM\"", "iv", IV, "000102030405060708090A0B"},
        {"CONFIDENT", "cipher=\"CAMELLIA_CCM\"", "iv", IV, "0001020304050607"},
        {"CONFIDENT", "cipher=\"AES_CTR\"", "iv", IV, "00CF3BA3E3CC6CC2887CA4115725F521"},
        {"CONFIDENT", "cipher=\"ARIA_CBC\"", "cipherkey", CIPHERKEY,
         "00067880F5E256C7C47EEF1BB4E86325E82DCEBCDFAD870F21490F3DAED05397"},
        {"INTEGRITY", "auth=\"AES_GMAC\"", "iv", IV, "00CF3BA3E3CC6CC2887CA4115725F521"},
        {"INTEGRITY", "auth=\"AES_CMAC\"", "authkey", AUTHKEY,
         "00EBD38068B46F4B492740EAC0C7A2F8ABD3562514151617"},
        {"INTEGRITY", "auth=\"HMAC_SHA2_384\"", "authkey", AUTHKEY, "0001"},
    };
    for (const row& r : rows) {
        for (uint64_t seed : {3u, 4u, 5u}) {
            SCOPED_TRACE(std::string(r.security) + " " + r.array + " seed " + std::to_string(seed));
            // Integrity rows are drawn sending and confidentiality rows receiving.
            const char* dir = std::string(r.prot) == "INTEGRITY" ? "ENC" : "DEC";
            qvtest::drawing plain = qvtest::draw_stream(seed, protocol(r.prot, dir, r.security), "zqx");
            qvtest::drawing given = qvtest::draw_stream(
                seed, protocol(r.prot, dir, std::string(r.security) + " " + r.array + "=\"" + r.given + "\""),
                "zqx");
            ASSERT_TRUE(plain.stream() && given.stream()) << given.err;
            // The array is read from the record type of the row's kind.
            const bytes held = std::string(r.prot) == "INTEGRITY"
                                   ? given.record<qintegritysa>()->get_field<bytes>(r.field)
                                   : given.record<qconfidentsa>()->get_field<bytes>(r.field);
            EXPECT_EQ(qvtest::hex(held), qvtest::hex(bytes(std::string(r.given))));
            // The next 32-bit value from each generator's random source must match. So the given
            // array consumed exactly the draws that drawing it would have, and every later value
            // in the file is unchanged.
            EXPECT_EQ(plain.g->get_rand()->get_u32(), given.g->get_rand()->get_u32());
        }
    }
}

// Modes 0 and 1 build the stream's engine on the sending copy.
TEST(GenvecPlain, EnginesAreBuiltOnTheSendingCopy) {
    // The direction the engine must have, which for a receiving CBC stream or a DECAP blob is the
    // opposite of the element's direction. The SNOW and ZUC rows expect the link direction
    // instead.
    struct row {
        std::string protocol;
        direction_t engine_dir;
    } const rows[] = {
        {protocol("CONFIDENT", "DEC", "cipher=\"AES_CBC\""), ENC},
        {protocol("CONFIDENT", "ENC", "cipher=\"AES_GCM\""), ENC},
        {protocol("CONFIDENT", "DEC", "cipher=\"SNOWE\""), UPLINK},
        {protocol("CONFIDENT", "ENC", "cipher=\"ZUCE\""), DOWNLINK},
        {protocol("INTEGRITY", "DEC", "auth=\"HMAC_SHA1\""), DEC},
        {protocol("BLOB", "DECAP", ""), ENCAP},
    };
    for (const row& r : rows) {
        // Seed 9 for every row. The check fails on a missing stream before asking it for its
        // engine.
        qvtest::drawing d = qvtest::draw_stream(9, r.protocol, "zqx");
        std::shared_ptr<qprotocol> engine;
        ASSERT_TRUE(d.stream()) << r.protocol << d.err;
        d.stream()->get_engine(engine);
        ASSERT_TRUE(engine) << r.protocol;
        EXPECT_EQ(engine->get_direction(), r.engine_dir) << r.protocol;
    }
}

// A sealing (ENCAP) blob stream sets POSTPROCESS and carries an engine whose direction is DECAP. A
// DECAP stream has neither.
TEST(GenvecPlain, BlobStreamsPostProcessWhenTheySeal) {
    for (const char* dir : {"ENCAP", "DECAP"}) {
        const bool seals = std::string(dir) == "ENCAP";
        qvtest::drawing d = qvtest::draw_stream(4, protocol("BLOB", dir, ""));
        ASSERT_TRUE(d.stream()) << d.err;
        EXPECT_EQ(d.stream()->get_field<bool>(POSTPROCESS), seals);
        std::shared_ptr<qprotocol> engine;
        d.stream()->get_engine(engine);
        EXPECT_EQ(engine != nullptr, seals) << dir;
        if (engine) {
            EXPECT_EQ(engine->get_direction(), DECAP);
        }
    }
}

// A blob's keys are AES keys: a length no AES key has, given or brought by a
// key given alone, is refused at every seed in both directions, naming it; a
// key given alone of an AES size sets its length and is written whole, and a
// key longer than its given length is cut to it with a line.
TEST(GenvecPlain, BlobKeysAreAesKeysAtEverySeed) {
    // Key texts in hex, two characters per byte: k16 is 16 bytes, k18 18, k24 24, k48 48 and k64
    // 64.
    const std::string k16 = "00CF3BA3E3CC6CC2887CA4115725F521", k18 = k16 + "1011",
                      k24 = k16 + "1011121314151617", k48 = k24 + k24, k64 = k48 + k16;
    const std::string kek = "AES-ECB encrypts a blob under a key of 16, 24 or 32 bytes",
                      key = "AES-CCM seals a blob's data under a key of 16, 24 or 32 bytes";
    // Refused rows leave both lengths at zero and the line empty. Taken rows give the lengths the
    // record must have, and the stderr line if one is printed.
    const struct {
        std::string security;
        std::string refused;  // after "for BLOB the attribute "; empty: taken
        uint32_t bkeklen = 0, blobkeylen = 0;
        std::string line = "";  // after "In genvec, for BLOB the attribute "
    } rows[] = {
        {"bkeklen=\"20\"", "bkeklen=20 is refused: " + kek},
        {"bkeklen=\"8\"", "bkeklen=8 is refused: " + kek},
        {"bkeklen=\"1024\"", "bkeklen=1024 is refused: " + kek},
        {"blobkeylen=\"64\"", "blobkeylen=64 is refused: " + key},
        {"blobkeylen=\"0\"", "blobkeylen=0 is refused: " + key},
        {"bkek=\"" + k48 + "\"", "bkek of 48 bytes is refused: " + kek},
        {"blobkey=\"" + k64 + "\"", "blobkey of 64 bytes is refused: " + key},
        {"bkeklen=\"20\" bkek=\"" + k24 + "\"", "bkeklen=20 is refused: " + kek},
        {"bkek=\"" + k16 + "\"", "", 16, 32},
        {"blobkey=\"" + k24 + "\"", "", 32, 24},
        {"bkeklen=\"24\" blobkeylen=\"16\"", "", 24, 16},
        {"bkeklen=\"16\" bkek=\"" + k18 + "\"", "", 16, 32,
         "bkek=<36 characters> is not used (bkeklen=16 takes its first 16 bytes): the file carries its first "
         "16 bytes\n"},
    };
    // Twelve rows, both directions and seeds 1 to 16, so each row has one outcome at every seed.
    for (const auto& row : rows)
        for (const char* dir : {"ENCAP", "DECAP"})
            for (uint64_t seed = 1; seed <= 16; ++seed) {
                SCOPED_TRACE(std::string(dir) + " " + row.security + " seed " + std::to_string(seed));
                auto d = qvtest::draw_stream(seed, protocol("BLOB", dir, row.security), "zqx");
                if (!row.refused.empty()) {
                    qvtest::expect_refused<qmemblobsa>(d, "for BLOB the attribute " + row.refused);
                    continue;
                }
                auto sa = d.record<qmemblobsa>();
                ASSERT_TRUE(sa) << d.err;
                EXPECT_EQ(d.err, row.line.empty() ? "" : "In genvec, for BLOB the attribute " + row.line);
                EXPECT_EQ(sa->get_field<uint32_t>(BKEKLEN), row.bkeklen);
                EXPECT_EQ(sa->get_field<bytes>(BKEK).get_size(), row.bkeklen);
                EXPECT_EQ(sa->get_field<uint32_t>(BLOBKEYLEN), row.blobkeylen);
                EXPECT_EQ(sa->get_field<bytes>(BLOBKEY).get_size(), row.blobkeylen);
                // Chooses which key the row gave. "bkeklen=" does not contain "bkek=", so only a
                // given bkek matches that search, and otherwise the blob key is looked for.
                const std::string given =
                    row.security.find("bkek=") != std::string::npos ? "bkek" : "blobkey";
                // For the row with only lengths, "blobkeylen=" has no "blobkey=\"", so nothing is
                // compared. For the k18 row, the hex is taken after the six characters bkek=" and
                // limited to 2 × 16 = 32 characters, the first 16 bytes.
                const size_t at = row.security.find(given + "=\"");
                if (at != std::string::npos) {
                    EXPECT_EQ(
                        qvtest::hex(sa->get_field<bytes>(given == "bkek" ? BKEK : BLOBKEY)),
                        qvtest::hex(bytes(row.security.substr(
                            at + given.size() + 2, 2 * (given == "bkek" ? row.bkeklen : row.blobkeylen)))));
                }
                // Seeds 1 and 2 also generate and replay a three-packet stream, which must replay
                // alike from memory and from its file, or be refused.
                if (seed <= 2) {
                    const std::string body =
                        "<stream name=\"b\" number=\"1\" packets=\"3\" datalen=\"1..100\">" +
                        protocol("BLOB", dir, row.security) + "</stream>";
                    qvtest::expect_replays_alike_or_refused(body, seed, "blob_keys");
                }
            }
}

// A generated file read back gives every stream the record it was drawn with,
// and a sealing blob stream its opening engine.
TEST(GenvecPlain, GeneratedFilesReadBackToTheDrawnRecords) {
    // Stream counts 1, 1, 1, 1, 2, 4, 1, 1, 1 and 2 add up to the 15 streams checked below. The
    // lists ENC:DEC and ENCAP:DECAP let the streams of one element take either direction.
    const std::string body =
        "<stream number=\"1\" packets=\"1\">" + protocol("INTEGRITY", "ENC", "auth=\"HMAC_SHA2_384\"") +
        "</stream><stream number=\"1\" packets=\"1\">" + protocol("INTEGRITY", "DEC", "auth=\"SNOWA\"") +
        "</stream><stream number=\"1\" packets=\"1\">" + protocol("INTEGRITY", "ENC", "auth=\"CRC16\"") +
        "</stream><stream number=\"1\" packets=\"1\">" +
        protocol("INTEGRITY", "ENC", "auth=\"CRC_POLY\" akeylen=\"12\" polynomial=\"2063\"") +
        "</stream><stream number=\"2\" packets=\"1\">" + protocol("INTEGRITY", "ENC:DEC", "") +
        "</stream><stream number=\"4\" packets=\"1\">" + protocol("CONFIDENT", "ENC:DEC", "") +
        "</stream><stream number=\"1\" packets=\"1\">" +
        protocol("CONFIDENT", "DEC", "cipher=\"ZUCE\" ckeylen=\"32\"") +
        "</stream><stream number=\"1\" packets=\"1\">" + protocol("CONFIDENT", "ENC", "cipher=\"SEED_CTR\"") +
        "</stream><stream number=\"1\" packets=\"1\">" + protocol("CONFIDENT", "DEC", "cipher=\"SNOWE\"") +
        "</stream><stream number=\"2\" packets=\"1\">" +
        protocol("BLOB", "ENCAP:DECAP", "bkeklen=\"16:24:32\"") + "</stream>";
    const uint64_t seed = 77;
    // Each generator gets its own parsed document. Both use seed 77: one only draws in memory, and
    // the other writes the file.
    auto in_memory = qvtest::parse(qvtest::quorvex_doc("zqx", body));
    genvec drawn(in_memory, nullptr, seed);
    qvtest::temp_path file("genvec_plain_readback.quorx");
    auto to_file = qvtest::parse(qvtest::quorvex_doc("zqx", body));
    genvec writer(to_file, file.c_str(), seed);
    ASSERT_EQ(writer.get_errcode(), 0u);
    auto generated = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(generated->LoadFile(file.c_str()), tinyxml2::XML_SUCCESS);
    std::string err;
    std::unique_ptr<genvec> back;
    // The reading generator's stderr is captured and shown with each failure, so a message printed
    // while reading explains the mismatch.
    err = qvtest::stderr_of([&] { back = std::make_unique<genvec>(generated, nullptr, seed); });
    EXPECT_EQ(back->get_errcode(), 0u) << err;

    // Streams are matched by name, so both generators must name their streams alike for the
    // lookups below to succeed.
    ASSERT_EQ(back->get_streams().size(), drawn.get_streams().size()) << err;
    ASSERT_EQ(drawn.get_streams().size(), 15u);
    for (const auto& [name, stream] : drawn.get_streams()) {
        SCOPED_TRACE(name);
        auto it = back->get_streams().find(name);
        ASSERT_NE(it, back->get_streams().end());
        const auto& again = it->second;
        const protocol_t kind = stream->get_field<protocol_t>(TYPE);
        const direction_t dir = stream->get_field<direction_t>(DIRECTION);
        EXPECT_EQ(again->get_field<protocol_t>(TYPE), kind);
        EXPECT_EQ(again->get_field<direction_t>(DIRECTION), dir);
        EXPECT_EQ(again->get_field<bool>(POSTPROCESS), stream->get_field<bool>(POSTPROCESS));
        // The record XML read from the file must equal the one drawn, written with each stream's
        // direction.
        EXPECT_EQ(record_xml(*again), record_xml(*stream));
        // Sealing blob streams open the device's blobs in both modes.
        std::shared_ptr<qprotocol> a, b;
        stream->get_engine(a);
        again->get_engine(b);
        // In both the drawing and the reading generator, only a sealing blob stream has an engine.
        EXPECT_EQ(a != nullptr, kind == BLOB && dir == ENCAP);
        EXPECT_EQ(b != nullptr, kind == BLOB && dir == ENCAP);
    }
}

namespace {

// The attributes of an element's child `name`, and the bytes of an element's `data`.
bytes data_of(const tinyxml2::XMLElement* e) {
    // Returns empty bytes when the element is null, has no data child, or that child has no text.
    const tinyxml2::XMLElement* d = e ? e->FirstChildElement("data") : nullptr;
    return d && d->GetText() ? qvtest::hex(d->GetText()) : bytes();
}

// The CRC a record's attributes describe, over data, as the CRC engine writes it.
bytes crc_said(const tinyxml2::XMLElement* sec, const bytes& data) {
    // Builds a CRC_POLY engine from the record's polynomial, width as akeylen, and its four flags,
    // in the order zeroinit, swapin, swapout, compout. A missing attribute reads as 0 or false, as
    // tinyxml2 gives by default.
    qcrc crc(CRC_POLY, sec->UnsignedAttribute("polynomial"), sec->UnsignedAttribute("akeylen"),
             sec->BoolAttribute("zeroinit"), sec->BoolAttribute("swapin"), sec->BoolAttribute("swapout"),
             sec->BoolAttribute("compout"));
    crc.ProcessData(data.get_ptr(), data.get_size());
    // The output is sized by the engine's result size, not by the record's icvlen. A mismatch
    // between the two then shows in the comparison.
    bytes out(crc.result_size());
    crc.result(out.get_ptr());
    return out;
}

}  // namespace

// Streams of every named CRC, sending and receiving, generated and replayed
// from memory and from their file: every packet passes, generation prints no
// refusal of the CRC, and every packet's CRC is the one the file's record
// describes (polynomial, width as akeylen, the four flags).
TEST(GenvecPlain, NamedCrcStreamsReplayAndComputeWhatTheirRecordSays) {
    // Ten named CRC kinds in both directions at seed 23. Payloads may be empty, since datalen
    // starts at 0.
    for (const char* kind : {"CRC5", "CRC7", "CRC8", "CRC11", "CRC12", "CRC16", "CRC16_CCITT", "CRC24",
                             "CRC32_IETF", "CRC32_IEEE"}) {
        for (const char* dir : {"ENC", "DEC"}) {
            SCOPED_TRACE(std::string(kind) + " " + dir);
            const std::string body = "<stream name=\"c\" number=\"1\" packets=\"3\" datalen=\"0..40\">" +
                                     protocol("INTEGRITY", dir, std::string("auth=\"") + kind + "\"") +
                                     "</stream>";
            // Returns the outcome from memory and the outcome from the written file. The checks
            // below read the file's text.
            const auto both =
                qvtest::expect_replays_alike_or_refused(body, 23, std::string("crc_") + kind + dir);
            for (const auto* made : {&both.memory, &both.file}) {
                // Neither outcome may print a refusal of the CRC or a missing engine.
                EXPECT_EQ(made->err.find("invalid CRC requested"), std::string::npos) << made->err;
                EXPECT_EQ(made->err.find("no engine"), std::string::npos) << made->err;
            }
            tinyxml2::XMLDocument file;
            ASSERT_EQ(file.Parse(both.file.file.c_str()), tinyxml2::XML_SUCCESS);
            const auto* stream = file.RootElement()->FirstChildElement("stream");
            ASSERT_NE(stream, nullptr);
            const auto* sec = stream->FirstChildElement("protocol")->FirstChildElement("security");
            // A missing icvlen reads as 0, which for DEC would strip nothing from the input.
            const uint32_t icvlen = sec->UnsignedAttribute("icvlen");
            int packets = 0;
            for (const auto* in = stream->FirstChildElement("input"); in;
                 in = in->NextSiblingElement("input")) {
                // Each input is read with the expect element that follows it, and that expect
                // element must report status 0.
                const auto* expect = in->NextSiblingElement("expect");
                ASSERT_NE(expect, nullptr);
                EXPECT_EQ(expect->UnsignedAttribute("status"), 0u);
                bytes data = data_of(in), icv = data_of(expect);
                // A receiving input ends in the CRC. Its last icvlen bytes must equal the expected
                // data, and are then cut off so the CRC is recomputed over the payload alone. For
                // example, a 10-byte input with icvlen 2 leaves an 8-byte payload.
                if (std::string(dir) == "DEC") {  // the payload followed by its CRC
                    ASSERT_GE(data.get_size(), icvlen);
                    EXPECT_EQ(qvtest::hex(data.extract(data.get_size() - icvlen, icvlen)), qvtest::hex(icv));
                    data.resize(data.get_size() - icvlen);
                }
                EXPECT_EQ(qvtest::hex(icv), qvtest::hex(crc_said(sec, data))) << "packet " << packets;
                ++packets;
            }
            // Exactly the three packets the stream asked for.
            EXPECT_EQ(packets, 3);
        }
    }
}

// ---- given values against a drawn algorithm ----

namespace {

// Gives the record's XML, or "no stream: " followed by the error, so a refused drawing never
// compares equal to a stream with a record.
std::string written_plain(const qvtest::drawing& d) {
    auto s = d.stream();
    return s ? record_xml(*s) : "no stream: " + d.err;
}

}  // namespace

// A key or IV given alone, or a key length, is taken at every seed: a drawn
// algorithm that cannot take it is drawn again among those that can; where
// the first draw takes it, the record is the one the algorithm given by name
// makes. A message never names a length nobody gave. (Seed 1 draws HMAC_MD5,
// seed 4 CRC32_IEEE, which has no use for a key or IV: it says so.)
TEST(GenvecPlain, AGivenKeyOrIvSteersADrawnAlgorithm) {
    // A 20-byte key and a 12-byte IV, both in hex.
    const std::string k20 = "00EBD38068B46F4B492740EAC0C7A2F8ABD35625";
    const std::string iv12 = "A0A1A2A3A4A5A6A7A8A9AAAB";
    const struct row {
        std::string security;
        // Tells whether the record holds the given value.
        std::function<bool(qintegritysa&)> uses;  // the given value
    } rows[] = {
        {"akeylen=\"20\" authkey=\"" + k20 + "\"",
         [&](qintegritysa& sa) {
             return qvtest::hex(sa.get_field<bytes>(AUTHKEY)) == qvtest::hex(bytes(k20));
         }},
        {"authkey=\"" + k20 + "\"",
         [&](qintegritysa& sa) {
             return qvtest::hex(sa.get_field<bytes>(AUTHKEY)) == qvtest::hex(bytes(k20));
         }},
        {"akeylen=\"24\"", [](qintegritysa& sa) { return sa.get_field<uint32_t>(AKEYLEN) == 24; }},
        {"iv=\"" + iv12 + "\"",
         [&](qintegritysa& sa) { return qvtest::hex(sa.get_field<bytes>(IV)) == qvtest::hex(bytes(iv12)); }},
    };
    for (const row& r : rows)
        for (const char* dir : {"ENC", "DEC"})
            for (uint64_t seed = 1; seed <= 16; ++seed) {
                SCOPED_TRACE(std::string(dir) + " " + r.security + " seed " + std::to_string(seed));
                auto d = qvtest::draw_stream(seed, protocol("INTEGRITY", dir, r.security), "zqx");
                auto sa = d.record<qintegritysa>();
                ASSERT_TRUE(sa) << d.err;
                const auth_t auth = sa->get_field<auth_t>(AUTH);
                const std::string name = EnumString<auth_t>::From(auth);
                // A record that holds the value prints nothing. One that leaves it must print the
                // line naming the algorithm as drawn and saying it takes no key or IV.
                if (r.uses(*sa)) {
                    EXPECT_EQ(d.err, "");
                } else {
                    // Only an algorithm without a key or IV leaves it, with a line.
                    EXPECT_NE(d.err.find(" is not used (" + name + " (drawn) takes no "), std::string::npos)
                        << d.err;
                }
                // At the same seed without the value, the first draw gives an algorithm. The value
                // is then given to that algorithm by name. If that algorithm takes the value, or
                // says it takes none, the steered record must equal the named one; otherwise the
                // steered drawing must have moved to another algorithm.
                auto first =
                    qvtest::draw_stream(seed, protocol("INTEGRITY", dir, ""), "zqx").record<qintegritysa>();
                ASSERT_TRUE(first);
                const auth_t drawn = first->get_field<auth_t>(AUTH);
                auto by_name = qvtest::draw_stream(
                    seed,
                    protocol("INTEGRITY", dir,
                             r.security + " auth=\"" + EnumString<auth_t>::From(drawn) + "\""),
                    "zqx");
                if (by_name.record<qintegritysa>() && (r.uses(*by_name.record<qintegritysa>()) ||
                                                       by_name.err.find(" takes no ") != std::string::npos))
                    EXPECT_EQ(written_plain(d), written_plain(by_name)) << "the first draw took it";
                else
                    EXPECT_NE(auth, drawn) << "drawn again";
            }
    // A 12-byte IV is no counter block: a counter mode drawn is drawn again.
    for (const char* security : {"cipherkey=\"00CF3BA3E3CC6CC2887CA4115725F521\"", "ckeylen=\"32\"",
                                 "iv=\"0001020304050607\"", "iv=\"000102030405060708090A0B\""})
        for (const char* dir : {"ENC", "DEC"})
            for (uint64_t seed = 1; seed <= 16; ++seed) {
                SCOPED_TRACE(std::string(dir) + " " + security + " seed " + std::to_string(seed));
                auto d = qvtest::draw_stream(seed, protocol("CONFIDENT", dir, security), "zqx");
                auto sa = d.record<qconfidentsa>();
                ASSERT_TRUE(sa) << d.err;
                EXPECT_EQ(d.err, "");
                // The attribute is the text before the first '='.
                const std::string attribute =
                    std::string(security).substr(0, std::string(security).find('='));
                if (attribute == "cipherkey") {
                    EXPECT_EQ(qvtest::hex(sa->get_field<bytes>(CIPHERKEY)),
                              qvtest::hex(bytes(std::string("00CF3BA3E3CC6CC2887CA4115725F521"))));
                } else if (attribute == "ckeylen") {
                    EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), 32u);
                } else {
                    // Strips the leading iv=" (four characters) and the closing quote. For
                    // example, iv="0001020304050607" is 21 characters, and substr(4, 16) leaves
                    // the 16 hex digits.
                    const std::string iv = std::string(security).substr(4, std::string(security).size() - 5);
                    EXPECT_EQ(qvtest::hex(sa->get_field<bytes>(IV)), qvtest::hex(bytes(iv)));
                }
            }
}

// Given lengths and keys that agree with each other and with the algorithm are
// kept; a key the algorithm cannot take is refused naming only what was given
// and what the algorithm takes.
TEST(GenvecPlain, GivenKeysAndLengthsTheAlgorithmTakesAreKept) {
    // At every seed and in both directions, the lengths given with a named algorithm that takes
    // them are kept. An HMAC_MD5 key of 20 bytes is refused, with akeylen naming the same 20.
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        for (const char* dir : {"ENC", "DEC"}) {
            auto cmac = qvtest::draw_stream(
                seed, protocol("INTEGRITY", dir, "auth=\"AES_CMAC\" akeylen=\"24\""), "zqx");
            ASSERT_TRUE(cmac.record<qintegritysa>()) << cmac.err;
            EXPECT_EQ(cmac.record<qintegritysa>()->get_field<bytes>(AUTHKEY).get_size(), 24u);
            auto gmac = qvtest::draw_stream(
                seed,
                protocol("INTEGRITY", dir,
                         "auth=\"AES_GMAC\" akeylen=\"32\" iv=\"00CF3BA3E3CC6CC2887CA4115725F521\""),
                "zqx");
            ASSERT_TRUE(gmac.record<qintegritysa>()) << gmac.err;
            EXPECT_EQ(gmac.record<qintegritysa>()->get_field<bytes>(AUTHKEY).get_size(), 32u);
            // A 16-byte IV with a 32-byte key for AES_GMAC prints nothing.
            EXPECT_EQ(gmac.err, "");
            auto md5 = qvtest::draw_stream(
                seed,
                protocol(
                    "INTEGRITY", dir,
                    "auth=\"HMAC_MD5\" akeylen=\"20\" authkey=\"00EBD38068B46F4B492740EAC0C7A2F8ABD35625\""),
                "zqx");
            qvtest::expect_refused<qintegritysa>(md5,
                                                 "for INTEGRITY the attribute authkey of 20 bytes is "
                                                 "refused: HMAC_MD5 takes a key of up to 16 bytes");
        }
    }
}

// A given value the algorithm does not use, or that the drawing replaces,
// gets one line naming it and what the file carries, and changes no byte: the
// record is the one drawn without it. Seed 1 draws HMAC_MD5, seed 4 CRC32_IEEE.
TEST(GenvecPlain, ValuesTheAlgorithmDoesNotUseGetOneLineAndChangeNoByte) {
    // Each row draws at its seed with and without the value. Without it, nothing is printed. With
    // it, exactly one line is printed, matching the pattern, and the record is the same.
    const struct {
        const char* prot;
        uint64_t seed;
        const char* security;  // without the value
        const char* value;
        const char* line;  // a pattern, after "In genvec, for <KIND> the attribute "
    } rows[] = {
        {"INTEGRITY", 1, "auth=\"CRC32_IEEE\"", "iv=\"A0A1A2A3\"",
         "iv=A0A1A2A3 is not used \\(CRC32_IEEE takes no IV\\): the file carries no iv"},
        {"INTEGRITY", 1, "auth=\"CRC16\"", "authkey=\"0001\"",
         "authkey=<4 characters> is not used \\(CRC16 takes no key\\): the file carries no authkey"},
        {"INTEGRITY", 1, "auth=\"CRC32_IEEE\"", "polynomial=\"5\"",
         "polynomial=5 is not used \\(CRC32_IEEE computes with its own parameters\\): the file carries "
         "polynomial=79764919"},
        {"INTEGRITY", 1, "auth=\"CRC16\"", "akeylen=\"5\"",
         "akeylen=5 is not used \\(CRC16 takes no key \\(the file writes its CRC width\\)\\): the file "
         "carries "
         "akeylen=16"},
        {"INTEGRITY", 1, "auth=\"HMAC_MD5\"", "akeylen=\"20\"",
         "akeylen=20 is not used \\(HMAC_MD5 takes a key of up to 16 bytes\\): the file carries "
         "akeylen=[0-9]+"},
        {"INTEGRITY", 1, "auth=\"SHA256\"", "akeylen=\"16\"",
         "akeylen=16 is not used \\(SHA256 takes no key\\): the file carries akeylen=0"},
        {"INTEGRITY", 1, "auth=\"SHA224\"", "icvlen=\"28\"",
         "icvlen=28 is not used \\(SHA224 gives an ICV of up to 24 bytes\\): the file carries icvlen=[0-9]+"},
        {"INTEGRITY", 1, "auth=\"HMAC_SHA1\"", "count=\"3\"",
         "count=3 is not used \\(HMAC_SHA1 does not read it \\(only SNOWA and ZUCA do\\)\\): the file "
         "carries "
         "count=0"},
        {"INTEGRITY", 1, "auth=\"AES_GMAC\"", "ivlen=\"16\"",
         "ivlen=16 is not used \\(AES_GMAC sets it\\): the file carries ivlen=12"},
        {"INTEGRITY", 4, "", "iv=\"A0A1A2A3\"",
         "iv=A0A1A2A3 is not used \\(CRC32_IEEE \\(drawn\\) takes no IV\\): the file carries no iv"},
        {"CONFIDENT", 1, "cipher=\"AES_GCM\"", "icvlen=\"16\"",
         "icvlen=16 is not used \\(AES_GCM takes a tag of 8 to 12 bytes\\): the file carries icvlen=[0-9]+"},
        {"CONFIDENT", 1, "cipher=\"AES_CBC\"", "aadlen=\"16\"",
         "aadlen=16 is not used \\(AES_CBC takes no additional data\\): the file carries aadlen=0"},
        {"CONFIDENT", 1, "cipher=\"DES_CBC\"", "ckeylen=\"16\"",
         "ckeylen=16 is not used \\(DES_CBC takes a key of 8 bytes\\): the file carries ckeylen=8"},
        {"CONFIDENT", 1, "cipher=\"AES_CTR\"", "bearer=\"3\"",
         "bearer=3 is not used \\(AES_CTR does not read it \\(only SNOWE, and ZUCE with a 16-byte key, "
         "do\\)\\): the file carries bearer=0"},
    };
    // Both directions use the same row, seed and pattern.
    for (const auto& row : rows)
        for (const char* dir : {"ENC", "DEC"}) {
            SCOPED_TRACE(std::string(dir) + " " + row.security + " " + row.value);
            auto without = qvtest::draw_stream(row.seed, protocol(row.prot, dir, row.security), "zqx");
            auto with = qvtest::draw_stream(
                row.seed, protocol(row.prot, dir, std::string(row.security) + " " + row.value), "zqx");
            ASSERT_TRUE(with.stream()) << with.err;
            EXPECT_EQ(without.err, "");
            // regex_match must match the whole stderr text, including its final newline, so a
            // second line fails the row.
            EXPECT_TRUE(std::regex_match(with.err, std::regex(std::string("In genvec, for ") + row.prot +
                                                              " the attribute " + row.line + "\n")))
                << with.err;
            EXPECT_EQ(written_plain(with), written_plain(without));
        }
}

// A number or flag that only some algorithms read, given alone: taken where
// the seed draws one that reads it; elsewhere its line names the algorithm
// drawn, as drawn, and the bytes are those drawn without it.
TEST(GenvecPlain, AValueTheDrawnAlgorithmDoesNotReadNamesItAsDrawn) {
    // Attributes only some algorithms read, each given alone with no algorithm named.
    const struct {
        const char* prot;
        const char* attribute;
        const char* value;
    } rows[] = {
        {"INTEGRITY", "count", "1"},      {"INTEGRITY", "fresh", "1"},      {"INTEGRITY", "swapin", "false"},
        {"INTEGRITY", "swapout", "true"}, {"INTEGRITY", "compout", "true"}, {"CONFIDENT", "count", "1"},
        {"CONFIDENT", "bearer", "1"},
    };
    for (const auto& row : rows)
        for (const char* dir : {"ENC", "DEC"})
            for (uint64_t seed = 1; seed <= 16; ++seed) {
                // The text searched for in the record's XML. A record that writes it exactly,
                // preceded by a space, has taken the value.
                const std::string given = std::string(row.attribute) + "=\"" + row.value + "\"";
                SCOPED_TRACE(std::string(row.prot) + " " + dir + " " + given + " seed " +
                             std::to_string(seed));
                auto without = qvtest::draw_stream(seed, protocol(row.prot, dir, ""), "zqx");
                auto with = qvtest::draw_stream(seed, protocol(row.prot, dir, given), "zqx");
                ASSERT_TRUE(with.stream()) << with.err;
                const std::string record = written_plain(with);
                // Where the drawn algorithm reads the value, the record writes it and nothing is
                // printed.
                if (record.find(" " + given) != std::string::npos) {
                    EXPECT_EQ(with.err, "");
                    continue;
                }
                // The name of the algorithm or cipher drawn, which the line must carry followed by
                // "(drawn)".
                const std::string name =
                    std::string(row.prot) == "INTEGRITY"
                        ? EnumString<auth_t>::From(with.record<qintegritysa>()->get_field<auth_t>(AUTH))
                        : EnumString<cipher_t>::From(
                              with.record<qconfidentsa>()->get_field<cipher_t>(CIPHER));
                // The line must say either that the algorithm does not read the value, naming
                // those that do, or that it computes with its own parameters. It must then give
                // the value the file carries.
                EXPECT_TRUE(std::regex_match(
                    with.err,
                    std::regex(std::string("In genvec, for ") + row.prot + " the attribute " + row.attribute +
                               "=" + row.value + " is not used \\(" + name +
                               " \\(drawn\\) (does not read it \\(only [^)]*\\)|computes with its own "
                               "parameters)\\): the file carries " +
                               row.attribute + "=\\w+\n")))
                    << with.err;
                // An unread value changes no byte: the record equals the one drawn without it.
                EXPECT_EQ(record, written_plain(without));
            }
}

// A number whose range is the algorithm's steers a drawn algorithm as a key
// does: a FRESH beyond ZUCA's 5-bit bearer, a CRC_POLY of a list without its
// polynomial or with a width it does not compute with. Each input has one
// outcome at every seed, both directions: taken by an algorithm that takes the
// number (or by one that does not read it, with its line), or, where no
// listed algorithm takes it, refused naming it and the algorithm's range.
TEST(GenvecPlain, NumbersWhoseRangeIsTheAlgorithmsSteerADrawnAlgorithm) {
    // The refusal of a fresh beyond five bits. "%s" is replaced by "" when ZUCA is named alone,
    // and by " (drawn)" when a list drew it.
    const std::string zuca_range =
        "for INTEGRITY the attribute fresh=40 is out of range: ZUCA%s takes a bearer of 0..31 (the 5 bits of "
        "its "
        "field)";
    auto refusal = [&](const char* drawn) {
        std::string out = zuca_range;
        // Replaces the single "%s". For example, refusal(" (drawn)") gives "...: ZUCA (drawn)
        // takes a bearer of 0..31 ...".
        return out.replace(out.find("%s"), 2, drawn);
    };
    const struct {
        std::string security;
        std::string auths;   // the algorithms the record may have; empty: refused
        std::string writes;  // the record writes it
        std::string says;    // refused: the message; taken: a line every seed prints ("": none)
        std::string never;   // an algorithm the record never has
    } rows[] = {
        {"auth=\"ZUCA:SNOWA\" fresh=\"40\"", "SNOWA", " fresh=\"40\"", "", ""},
        {"auth=\"SNOWA:ZUCA\" fresh=\"4294967295\"", "SNOWA", " fresh=\"4294967295\"", "", ""},
        {"auth=\"SNOWA:ZUCA\" fresh=\"31\"", "SNOWA:ZUCA", " fresh=\"31\"", "", ""},
        {"fresh=\"40\"", kIntegrityAlgorithms, "", "", "ZUCA"},
        {"auth=\"ZUCA:SHA1\" fresh=\"40\"", "SHA1", "",
         "In genvec, for INTEGRITY the attribute fresh=40 is not used (SHA1 (drawn) does not read it (only "
         "SNOWA and ZUCA do)): the file carries fresh=0\n",
         ""},
        {"auth=\"ZUCA\" fresh=\"40\"", "", "", refusal(""), ""},
        {"auth=\"ZUCA:ZUCA\" fresh=\"40\"", "", "", refusal(" (drawn)"), ""},
        {"auth=\"CRC_POLY:CRC16\"", "CRC16", "", "", ""},
        {"auth=\"CRC_POLY:HMAC_SHA2_512\" polynomial=\"4129\" akeylen=\"40\"", "HMAC_SHA2_512",
         " akeylen=\"40\"",
         "In genvec, for INTEGRITY the attribute polynomial=4129 is not used (HMAC_SHA2_512 (drawn) does not "
         "read it (only CRC_POLY does)): the file carries polynomial=0\n",
         ""},
        {"auth=\"CRC_POLY:HMAC_SHA2_512\" polynomial=\"4129\" akeylen=\"16\"", "CRC_POLY:HMAC_SHA2_512",
         " akeylen=\"16\"", "", ""},
    };
    for (const auto& row : rows)
        for (const char* dir : {"ENC", "DEC"}) {
            std::set<std::string> drawn;
            for (uint64_t seed = 1; seed <= 16; ++seed) {
                SCOPED_TRACE(std::string(dir) + " " + row.security + " seed " + std::to_string(seed));
                auto d = qvtest::draw_stream(seed, protocol("INTEGRITY", dir, row.security), "zqx");
                auto sa = d.record<qintegritysa>();
                if (row.auths.empty()) {
                    qvtest::expect_refused<qintegritysa>(d, row.says);
                    continue;
                }
                ASSERT_TRUE(sa) << d.err;
                const std::string name = EnumString<auth_t>::From(sa->get_field<auth_t>(AUTH));
                drawn.insert(name);
                // Membership in the colon list is tested with colons wrapped around both sides.
                // For example, ":SNOWA:ZUCA:" contains ":ZUCA:", and "SNOW" alone would not match
                // a whole name.
                EXPECT_NE((":" + row.auths + ":").find(":" + name + ":"), std::string::npos) << name;
                EXPECT_NE(name, row.never);
                // An empty expected text is found in any record, so rows that write nothing
                // particular pass this check.
                EXPECT_NE(written_plain(d).find(row.writes), std::string::npos) << written_plain(d);
                // Stderr is checked only when the row expects a line, or when SNOWA or ZUCA was
                // drawn, since those read fresh and must print nothing.
                if (!row.says.empty() || name == "SNOWA" || name == "ZUCA") {
                    EXPECT_EQ(d.err, row.says);
                }
            }
            // A list of algorithms that all take the number keeps the draws of each.
            if (row.auths.find(':') != std::string::npos && row.auths != kIntegrityAlgorithms) {
                EXPECT_EQ(drawn.size(), 2u) << row.security;
            }
        }
}

// A flag that is no truth value gets its line at every seed, whichever
// algorithm is drawn (one that reads it as one that does not), and changes
// no byte.
TEST(GenvecPlain, AFlagThatIsNoTruthValueIsNamedAtEverySeed) {
    // Four flags, each with no algorithm named or with a CRC_POLY of width 16, in both directions
    // at 16 seeds. The CRC_POLY text ends in a space, so the flag is appended after it.
    for (const char* flag : {"zeroinit", "swapin", "swapout", "compout"})
        for (const std::string& auth :
             {std::string(), std::string("auth=\"CRC_POLY\" akeylen=\"16\" polynomial=\"4129\" ")})
            for (const char* dir : {"ENC", "DEC"})
                for (uint64_t seed = 1; seed <= 16; ++seed) {
                    SCOPED_TRACE(auth + dir + " " + flag + " seed " + std::to_string(seed));
                    auto without = qvtest::draw_stream(seed, protocol("INTEGRITY", dir, auth), "zqx");
                    auto with = qvtest::draw_stream(
                        seed, protocol("INTEGRITY", dir, auth + flag + "=\"maybe\""), "zqx");
                    ASSERT_TRUE(with.stream()) << with.err;
                    // The same line whether or not the drawn algorithm reads the flag. The value
                    // drawn for the flag is kept.
                    EXPECT_EQ(with.err, std::string("In genvec, the attribute ") + flag +
                                            "=maybe is not true or false: the value drawn for it stays\n");
                    EXPECT_EQ(written_plain(with), written_plain(without));
                }
}

// A 12-byte IV given to a counter mode is its nonce: the record carries the
// counter block, and a line says so (naming the cipher as drawn where the
// list drew it).
TEST(GenvecPlain, ATwelveByteIvOfACounterModeGetsItsLine) {
    // A 12-byte nonce. The record's IV must be this nonce followed by the counter 00000001, 16
    // bytes in all.
    const std::string iv = "000102030405060708090A0B";
    for (const char* cipher : {"AES_CTR", "SM4_CTR:ARIA_CTR"})
        for (const char* dir : {"ENC", "DEC"})
            for (uint64_t seed = 1; seed <= 4; ++seed) {
                SCOPED_TRACE(std::string(cipher) + " " + dir + " seed " + std::to_string(seed));
                auto d = qvtest::draw_stream(
                    seed,
                    protocol("CONFIDENT", dir, std::string("cipher=\"") + cipher + "\" iv=\"" + iv + "\""),
                    "zqx");
                auto sa = d.record<qconfidentsa>();
                ASSERT_TRUE(sa) << d.err;
                EXPECT_EQ(qvtest::hex(sa->get_field<bytes>(IV)), qvtest::hex(bytes(iv + "00000001")));
                const std::string name = EnumString<cipher_t>::From(sa->get_field<cipher_t>(CIPHER));
                // The cipher is written "(drawn)" only when the element gave a list, found by the
                // colon in the cipher text.
                EXPECT_EQ(d.err, "In genvec, for CONFIDENT the attribute iv=" + iv + " is not used (" + name +
                                     (std::strchr(cipher, ':') ? " (drawn)" : "") +
                                     " appends the block counter 00000001 to a 12-byte nonce): the file "
                                     "carries an iv of 16 bytes\n");
            }
}

// A named CRC read back from a file uses its kind's parameters: a record that
// says others (a hand-edited polynomial, width, ICV length or flag) is refused
// on reading, naming the attribute; CRC_POLY takes what its record says.
TEST(GenvecPlain, ANamedCrcRecordWithOtherParametersIsRefusedOnReading) {
    // Each row writes a receiving stream of a named CRC with seed 5 and reads it back. It is read
    // first unedited, which must print nothing and give one stream, and then with one attribute
    // changed, which must be refused.
    const struct {
        const char* auth;
        const char* from;
        const char* to;
        const char* line;
    } rows[] = {
        {"CRC32_IEEE", "polynomial=\"79764919\"", "polynomial=\"79764918\"",
         "for INTEGRITY the attribute polynomial=79764918 is refused: CRC32_IEEE computes with "
         "polynomial=79764919"},
        {"CRC32_IEEE", "akeylen=\"32\"", "akeylen=\"31\"",
         "for INTEGRITY the attribute akeylen=31 is refused: CRC32_IEEE computes with akeylen=32"},
        {"CRC16", "icvlen=\"2\"", "icvlen=\"4\"",
         "for INTEGRITY the attribute icvlen=4 is refused: CRC16 computes with icvlen=2"},
        {"CRC16", "swapin=\"true\"", "swapin=\"false\"",
         "for INTEGRITY the attribute swapin=false is refused: CRC16 computes with swapin=true"},
        {"CRC8", "zeroinit=\"true\"", "zeroinit=\"false\"",
         "for INTEGRITY the attribute zeroinit=false is refused: CRC8 computes with zeroinit=true"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.auth) + " " + row.to);
        const std::string body = "<stream name=\"c\" number=\"1\" packets=\"2\" datalen=\"8..40\">" +
                                 protocol("INTEGRITY", "DEC", std::string("auth=\"") + row.auth + "\"") +
                                 "</stream>";
        qvtest::temp_path file("genvec_plain_crc_edit.quorx");
        {
            auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", body));
            genvec writer(doc, file.c_str(), 5);
            ASSERT_EQ(writer.get_errcode(), 0u);
        }
        std::string text = qvtest::slurp(file.c_str());
        for (bool edited : {false, true}) {
            std::string read = text;
            if (edited) {
                const size_t at = read.find(row.from);
                // Fails with the start of the file shown when the attribute to edit is not written
                // as expected.
                ASSERT_NE(at, std::string::npos) << read.substr(0, 600);
                read.replace(at, std::string(row.from).size(), row.to);
            }
            auto doc = qvtest::parse(read);
            std::unique_ptr<genvec> back;
            // Read with seed 0. Reading a file draws nothing the checks depend on.
            const std::string err =
                qvtest::stderr_of([&] { back = std::make_unique<genvec>(doc, nullptr, 0); });
            if (!edited) {
                EXPECT_EQ(err, "");
                EXPECT_EQ(back->get_streams().size(), 1u);
                continue;
            }
            // An edited record is refused with the whole message, sets ERR_DRAW and registers no
            // stream.
            EXPECT_EQ(err, std::string("In genvec::engine, ") + row.line + "\n");
            EXPECT_EQ(back->get_errcode(), genvec::ERR_DRAW);
            EXPECT_TRUE(back->get_streams().empty());
        }
    }
    // CRC_POLY computes with its record's parameters: the same edit is read.
    const std::string poly =
        "<stream name=\"c\" number=\"1\" packets=\"1\">" +
        protocol("INTEGRITY", "ENC", "auth=\"CRC_POLY\" akeylen=\"32\" polynomial=\"79764919\"") +
        "</stream>";
    qvtest::temp_path file("genvec_plain_crcpoly_edit.quorx");
    {
        auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", poly));
        genvec writer(doc, file.c_str(), 5);
    }
    std::string text = qvtest::slurp(file.c_str());
    // A CRC_POLY record keeps its polynomial, so the same kind of edit is read and taken.
    const size_t at = text.find("polynomial=\"79764919\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 22, "polynomial=\"79764918\"");
    auto doc = qvtest::parse(text);
    genvec back(doc, nullptr, 0);
    ASSERT_EQ(back.get_streams().size(), 1u);
    std::shared_ptr<qintegritysa> sa;
    back.get_streams().begin()->second->get_security(sa);
    // The record holds the edited polynomial, not the one written.
    EXPECT_EQ(sa->get_field<uint32_t>(POLYNOMIAL), 79764918u);
}

// Inputs whose algorithm the drawing steered replay PASSED at every seed, from
// memory and from their file, both directions.
TEST(GenvecPlain, SteeredInputsReplayPassed) {
    // Inputs from the steering tests above, including lists and values out of range of one
    // algorithm. Each is generated and replayed at 16 seeds in both directions.
    const struct {
        const char* prot;
        const char* security;
    } rows[] = {
        {"INTEGRITY", "akeylen=\"20\" authkey=\"00EBD38068B46F4B492740EAC0C7A2F8ABD35625\""},
        {"INTEGRITY", "iv=\"A0A1A2A3A4A5A6A7A8A9AAAB\""},
        {"CONFIDENT", "cipherkey=\"00CF3BA3E3CC6CC2887CA4115725F521\""},
        {"CONFIDENT", "ckeylen=\"32\""},
        {"INTEGRITY", "auth=\"ZUCA:SNOWA\" fresh=\"40\""},
        {"INTEGRITY", "fresh=\"40\""},
        {"INTEGRITY", "auth=\"CRC_POLY:HMAC_SHA2_512\" polynomial=\"4129\" akeylen=\"40\""},
    };
    for (const auto& row : rows)
        for (const char* dir : {"ENC", "DEC"})
            for (uint64_t seed = 1; seed <= 16; ++seed) {
                SCOPED_TRACE(std::string(dir) + " " + row.security + " seed " + std::to_string(seed));
                const std::string body = "<stream name=\"s\" number=\"1\" packets=\"3\" datalen=\"1..100\">" +
                                         protocol(row.prot, dir, row.security) + "</stream>";
                // Every packet must pass from memory and from the file, or the stream must be
                // refused alike in both.
                qvtest::expect_replays_alike_or_refused(body, seed, "plain_steered");
            }
}
