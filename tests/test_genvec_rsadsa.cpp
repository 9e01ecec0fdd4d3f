// RSA and DSA drawing and generation: key mode, direction, post-processing and
// engine modes in every generator mode; the packets of every key mode in
// memory and in the generated file (encryption streams expect the payload
// back, decryption packets carry the ciphertext and expect the payload); the
// bitsize pick and DSA's accepted sizes; the order of the draws; key texts;
// the numbered errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "pk_streams.h"
#include "qdsa.h"
#include "qdsasa.h"
#include "qrsa.h"
#include "qrsasa.h"
#include "qsignature.h"

using namespace Quorvex;
using qvtest::draw_stream;
using qvtest::engine_of;
using qvtest::engine_view;
using qvtest::one_stream_doc;
using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

namespace {

// Builds one protocol element whose security record is named rsasa for RSA and dsasa for any other
// prot, unless attrs already holds a name= attribute. For example, protocol("DSA", "DECAP",
// "bitsize=\"1024\"") gives <protocol prot="DSA" dir="DECAP"><security name="dsasa"
// bitsize="1024"/></protocol>.
std::string protocol(const char* prot, const std::string& dir, const std::string& attrs) {
    const std::string record = std::string(prot) == "RSA" ? "rsasa" : "dsasa";
    const bool named = attrs.find("name=") != std::string::npos;
    return std::string("<protocol prot=\"") + prot + "\" dir=\"" + dir + "\"><security " +
           (named ? "" : "name=\"" + record + "\" ") + attrs + "/></protocol>";
}

// A receiving engine of the kind on a copy of the stream's record.
std::shared_ptr<qprotocol> checker(protocol_t kind, qstream& stream, keymode_t mode) {
    // Any kind other than RSA gets a DSA engine. The key mode is set on the record before the
    // engine is built around it, so the engine works in that mode and not in the stream's own.
    if (kind == RSA) {
        std::shared_ptr<qrsasa> sa;
        stream.get_security(sa);
        sa->set_key_mode(mode);
        return std::make_shared<qrsa>(sa);
    }
    std::shared_ptr<qdsasa> sa;
    stream.get_security(sa);
    sa->set_key_mode(mode);
    return std::make_shared<qdsa>(sa);
}

// Verifies a signed message with the stream's keys in PKIVERIFY mode and returns the engine's
// status. The tests expect 0 for every packet that signing produced.
uint32_t verify_status(protocol_t kind, qstream& stream, const bytes& signed_msg) {
    auto engine = checker(kind, stream, PKIVERIFY);
    auto in = std::make_shared<bytes>(signed_msg);
    signature_of(engine)->verify(in);
    return engine->get_status();
}

// The EXPECT on the status reports a failed decryption here. An output left null comes back as
// empty bytes, so the caller's comparison fails instead of dereferencing null.
bytes decrypted(qstream& stream, const bytes& ciphertext) {
    auto engine = checker(RSA, stream, RSADECRYPT);
    auto in = std::make_shared<bytes>(ciphertext);
    bytes_ptr out;
    signature_of(engine)->decrypt(in, out);
    EXPECT_EQ(engine->get_status(), 0u);
    return out ? *out : bytes();
}

// One row per protocol kind, with the key modes that kind is drawn with.
struct kind_modes {
    const char* prot;
    protocol_t kind;
    std::vector<keymode_t> modes;
    // Bytes a signature adds to the payload. For RSA that is 1024 / 8 = 128.
    uint32_t siglen;  // 1024-bit keys
};
// DSA has no encryption modes, so its rows give 3 of the matrix's modes against RSA's 5.
const kind_modes kinds[] = {
    {"RSA", RSA, {GENKEYPAIR, PKISIGN, PKIVERIFY, RSAENCRYPT, RSADECRYPT}, 128},
    {"DSA", DSA, {GENKEYPAIR, PKISIGN, PKIVERIFY}, 40},
};

// Maps a receiving mode to the sending mode that produces its input: PKIVERIFY becomes PKISIGN,
// and RSA's RSADECRYPT becomes RSAENCRYPT. Every other mode maps to itself.
keymode_t sending_copy(protocol_t kind, keymode_t mode) {
    if (mode == PKIVERIFY) return PKISIGN;
    if (kind == RSA && mode == RSADECRYPT) return RSAENCRYPT;
    return mode;
}

}  // namespace

// Covers 2 directions for each mode of each kind, which is 2 × (5 + 3) = 16 cases. The dir given
// in the XML is expected to be overridden by the key mode.
TEST(GenvecRsaDsa, DirectionKeyModeAndGeneratorModeMatrix) {
    for (const kind_modes& k : kinds)
        for (const char* dir : {"ENCAP", "DECAP"})
            for (keymode_t mode : k.modes) {
                const std::string xml = protocol(
                    k.prot, dir, "bitsize=\"1024\" mode=\"" + EnumString<keymode_t>::From(mode) + "\"");
                SCOPED_TRACE(xml);
                // Receiving modes give a DECAP stream even when the XML says ENCAP.
                const bool receiving = mode == PKIVERIFY || mode == RSADECRYPT;
                // Only the modes that send data the other side must check are post-processed.
                const bool postprocess = mode == PKISIGN || mode == RSAENCRYPT;
                // The mode the post-processing engine checks with. For RSA, RSAENCRYPT gives
                // RSADECRYPT; for DSA it is always PKIVERIFY.
                const keymode_t checking = k.kind == RSA && mode != PKISIGN ? RSADECRYPT : PKIVERIFY;

                // Modes 0 and 1: the engine on the sending copy.
                qvtest::temp_path file("genvec_rsadsa_matrix.quorx");
                // The same seed is drawn twice, once with no output path and once writing the
                // file. Both runs must give the same direction, flag and engine mode.
                for (const char* path : {static_cast<const char*>(nullptr), file.c_str()}) {
                    // Seed 5 in the zqx format.
                    auto d = draw_stream(5, xml, "zqx", path);
                    ASSERT_TRUE(d.stream()) << d.err;
                    // The direction follows the key mode, whatever dir the XML gives.
                    EXPECT_EQ(d.stream()->get_field<direction_t>(DIRECTION), receiving ? DECAP : ENCAP);
                    EXPECT_EQ(d.stream()->get_field<bool>(POSTPROCESS), postprocess);
                    const engine_view e = engine_of(*d.stream());
                    EXPECT_TRUE(e.has);
                    // The stream carries the sending counterpart's engine, so a PKIVERIFY stream
                    // holds a PKISIGN engine.
                    EXPECT_EQ(e.mode, sending_copy(k.kind, mode));
                }
                // Mode 2: only a post-processed stream has an engine, the checking one.
                auto d = draw_stream(5, xml, "quorx");
                ASSERT_TRUE(d.stream()) << d.err;
                const engine_view e = engine_of(*d.stream());
                EXPECT_EQ(e.has, postprocess);
                if (postprocess) {
                    EXPECT_EQ(e.mode, checking);
                }

                // Packets in memory, and the engine post-processing leaves.
                auto doc = one_stream_doc(xml, "0..60");
                // Builds every packet of the document in memory. The test expects error code 0 and
                // checks the first stream only.
                genvec g(doc, nullptr, 9);
                ASSERT_EQ(g.get_errcode(), 0u);
                auto stream = g.get_streams().begin()->second;
                std::shared_ptr<qsecass> held;
                const engine_view pp = engine_of(*stream);
                EXPECT_EQ(pp.has, postprocess);
                if (postprocess) {
                    EXPECT_EQ(pp.mode, checking);
                }
                const auto& packets = g.get_packet_map().begin()->second;
                // The test expects exactly three packets from this document.
                ASSERT_EQ(packets.size(), 3u);
                for (const auto& p : packets) {
                    bytes_ptr input, expected;
                    p->get_data(INPUT, input);
                    p->get_data(EXPECT, expected);
                    const uint32_t outlen = p->get_field<uint32_t>(OUTLEN);
                    // Every packet is expected to carry status 0, whatever the mode.
                    EXPECT_EQ(p->get_field<uint32_t>(STATUS), 0u);
                    switch (mode) {
                        // Signing outputs the payload followed by the signature. For RSA, a
                        // 20-byte payload gives outlen 20 + 128 = 148, and the expected buffer is
                        // bytes(148).
                        case PKISIGN:
                            EXPECT_EQ(outlen, input->get_size() + k.siglen);
                            EXPECT_EQ(*expected, bytes(input->get_size() + k.siglen));
                            break;
                        // The input is an already signed message with nothing expected back.
                        // Checking it against the stream's own keys must succeed, which shows the
                        // signature was made with those keys.
                        case PKIVERIFY:
                            EXPECT_EQ(outlen, 0u);
                            EXPECT_TRUE(expected->empty());
                            EXPECT_EQ(verify_status(k.kind, *stream, *input), 0u);
                            break;
                        // A 1024-bit RSA ciphertext is always 128 bytes long, whatever the payload
                        // size.
                        case RSAENCRYPT:
                            // The device's ciphertext is decrypted back into the payload.
                            EXPECT_EQ(outlen, 128u);
                            EXPECT_EQ(*expected, *input);
                            break;
                        case RSADECRYPT:
                            // The device decrypts the ciphertext into the payload.
                            EXPECT_EQ(input->get_size(), 128u);
                            EXPECT_EQ(outlen, expected->get_size());
                            EXPECT_EQ(decrypted(*stream, *input), *expected);
                            break;
                        // GENKEYPAIR carries no data in either direction.
                        default:
                            EXPECT_EQ(outlen, 0u);
                            EXPECT_TRUE(input->empty());
                            EXPECT_TRUE(expected->empty());
                    }
                }
            }
}

// Writes four RSA protocols, all marked ENCAP, into one generated file. It then checks the file
// both as XML and as the generator reads it back.
TEST(GenvecRsaDsa, GeneratedFileOfEveryRsaMode) {
    qvtest::temp_path file("genvec_rsadsa_file.quorx");
    std::string protocols;
    for (const char* mode : {"PKISIGN", "PKIVERIFY", "RSAENCRYPT", "RSADECRYPT"})
        protocols += protocol("RSA", "ENCAP", std::string("bitsize=\"1024\" mode=\"") + mode + "\"");
    auto doc = one_stream_doc(protocols, "0..60");
    { genvec g(doc, file.c_str(), 4); }
    auto out = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(out->LoadFile(file.c_str()), tinyxml2::XML_SUCCESS);
    // Read back (from its own copy of the file): each stream's record with its keys.
    auto again = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(again->LoadFile(file.c_str()), tinyxml2::XML_SUCCESS);
    // Reading the file back with no output path must succeed, so the key texts it wrote decode
    // again.
    genvec back(again, nullptr, 0);
    ASSERT_EQ(back.get_errcode(), 0u);
    int streams = 0;
    // Walks each stream element of the file, counting streams as it goes.
    for (auto* s = out->FirstChildElement("quorvex")->FirstChildElement("stream"); s;
         s = s->NextSiblingElement("stream"), ++streams) {
        const auto* sec = s->FirstChildElement("protocol")->FirstChildElement("security");
        const std::string mode = sec->Attribute("mode");
        SCOPED_TRACE(mode);
        // The file's dir reflects the key mode, not the ENCAP the document gave.
        EXPECT_STREQ(s->FirstChildElement("protocol")->Attribute("dir"),
                     mode == "PKIVERIFY" || mode == "RSADECRYPT" ? "DECAP" : "ENCAP");
        // Looks the stream up by its name attribute, so the stream element's name must match a
        // stream the reader built.
        qstream& stream = *back.get_streams().at(s->Attribute("name"));
        int packets = 0;
        // Each input element is paired with the output and expect elements that follow it.
        for (auto* in = s->FirstChildElement("input"); in; in = in->NextSiblingElement("input"), ++packets) {
            const auto* output = in->NextSiblingElement("output");
            const auto* expect = in->NextSiblingElement("expect");
            // An empty data element gives a null text, which is read as an empty string and so as
            // empty bytes.
            const bytes input(
                in->FirstChildElement("data")->GetText() ? in->FirstChildElement("data")->GetText() : "", BIG,
                false);
            const auto* edata = expect->FirstChildElement("data");
            const bytes expected(edata->GetText() ? edata->GetText() : "", BIG, false);
            // The file expects the payload back, because the checking side decrypts the device's
            // ciphertext.
            if (mode == "RSAENCRYPT") {
                EXPECT_EQ(output->UnsignedAttribute("len"), 128u);
                EXPECT_EQ(expected, input) << "the payload, as the checking side decrypts";
            } else if (mode == "RSADECRYPT") {
                EXPECT_EQ(input.get_size(), 128u);
                EXPECT_EQ(output->UnsignedAttribute("len"), expected.get_size());
                EXPECT_EQ(decrypted(stream, input), expected);
            } else if (mode == "PKISIGN") {
                EXPECT_EQ(output->UnsignedAttribute("len"), input.get_size() + 128);
            } else {
                EXPECT_EQ(output->UnsignedAttribute("len"), 0u);
                EXPECT_EQ(verify_status(RSA, stream, input), 0u);
            }
        }
        EXPECT_EQ(packets, 3);
    }
    EXPECT_EQ(streams, 4);
}

// Each row gives a bitsize attribute value, the sizes the record may end with, and the extra seed
// draws the attribute costs. It also gives the exact standard-error text, where an empty string
// means no line.
TEST(GenvecRsaDsa, BitsizePickAndTheSizesDsaTakes) {
    const struct {
        const char* prot;
        const char* bitsize;  // attribute value
        std::vector<int> sizes;
        uint64_t extra_draws;
        const char* line;  // on standard error
    } rows[] = {
        {"RSA", "2048", {2048}, 0, ""},
        {"RSA", "3078", {3078}, 0, ""},
        {"RSA", "1024:4096", {1024, 4096}, 1, ""},
        {"DSA", "2048:3072", {2048, 3072}, 1, ""},
        // A size no DSA key is made with: the nearest one, the line naming the attribute.
        {"DSA",
         "768",
         {1024},
         0,
         "In genvec::engine, for DSA the attribute bitsize=768 gives a modulus of 768 bits, which no DSA key "
         "is made with: using 1024\n"},
        {"DSA",
         "4096",
         {3072},
         0,
         "In genvec::engine, for DSA the attribute bitsize=4096 gives a modulus of 4096 bits, which no DSA "
         "key "
         "is made with: using 3072\n"},
        {"DSA",
         "768:768",
         {1024},
         1,
         "In genvec::engine, for DSA the attribute bitsize=768:768 gives a modulus of 768 bits, which no DSA "
         "key is made with: using 1024\n"},
    };
    // Each row is drawn at seed 3.
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.prot) + " " + r.bitsize);
        auto d = draw_stream(
            3, protocol(r.prot, "ENCAP", std::string("mode=\"GENKEYPAIR\" bitsize=\"") + r.bitsize + "\""));
        ASSERT_TRUE(d.stream()) << d.err;
        // Only DSA sizes outside the accepted ones write a line, and the line names the attribute
        // as given.
        EXPECT_EQ(d.err, r.line);
        const int size = std::string(r.prot) == "RSA" ? d.record<qrsasa>()->get_field<int>(BITSIZE)
                                                      : d.record<qdsasa>()->get_field<int>(BITSIZE);
        // With a colon list, the record's size must be one of the listed values, or the
        // replacement DSA takes.
        EXPECT_NE(std::find(r.sizes.begin(), r.sizes.end(), size), r.sizes.end()) << size;
        // RSA draws 4 values of its own and DSA 2, with mode and size given. A colon list adds one
        // draw, for example 2 + 1 = 3 for DSA with "2048:3072".
        const uint64_t own = std::string(r.prot) == "RSA" ? 4 : 2;
        EXPECT_TRUE(d.advanced_by(3, own + r.extra_draws));
    }
    // A drawn size no DSA key is made with is told as drawn.
    uint64_t seed = 1;
    // Searches for the first seed at which the reference sequence picks a key mode and then draws
    // 768 from DSA's size list. The loop ends only because such a seed exists.
    for (;; ++seed) {
        qvtest::refdraws ref(seed);
        ref.pick("GENKEYPAIR:PKISIGN");
        if (ref.number("768:1024:2048:3072") == 768) break;
    }
    // Two cases use the drawn size: no bitsize at all, and a range without a colon. In both, the
    // message must call the 768 drawn, not given, and name the 1024 used.
    for (const char* bitsize : {"", " bitsize=\"100..200\""}) {
        SCOPED_TRACE(bitsize);
        auto d = draw_stream(seed, protocol("DSA", "ENCAP", std::string("mode=\"GENKEYPAIR\"") + bitsize));
        ASSERT_TRUE(d.stream()) << d.err;
        EXPECT_NE(
            d.err.find("In genvec::engine, for DSA the drawn modulus of 768 bits, which no DSA key is made "
                       "with: using 1024\n"),
            std::string::npos)
            << d.err;
    }
    // A range without a colon leaves the drawn size.
    for (const char* prot : {"RSA", "DSA"}) {
        // Replays seed 3: a key-mode pick from the ENCAP list, then the size. RSA keeps the drawn
        // size as it is, while DSA must end with qdsa::accepted_size of it.
        qvtest::refdraws ref(3);
        ref.pick(std::string(prot) == "RSA" ? "GENKEYPAIR:PKISIGN:RSAENCRYPT" : "GENKEYPAIR:PKISIGN");
        const int drawn = static_cast<int>(
            ref.number(std::string(prot) == "RSA" ? "768:1024:2048:3078:4096:8192" : "768:1024:2048:3072"));
        auto d = draw_stream(3, protocol(prot, "ENCAP", "mode=\"GENKEYPAIR\" bitsize=\"100..200\""));
        ASSERT_TRUE(d.stream()) << d.err;
        if (std::string(prot) == "RSA")
            EXPECT_EQ(d.record<qrsasa>()->get_field<int>(BITSIZE), drawn);
        else
            EXPECT_EQ(d.record<qdsasa>()->get_field<int>(BITSIZE), qdsa::accepted_size(drawn));
    }
}

// The reference draws must match both the record's values and the number of draws the stream took.
TEST(GenvecRsaDsa, DrawsInTheirOrder) {
    // RSA: key mode (either list), bitsize, padding, scheme; then the loop's colon values.
    for (const char* dir : {"ENCAP", "DECAP"}) {
        SCOPED_TRACE(dir);
        qvtest::refdraws ref(21);
        // A key mode is drawn from the direction's list even though the XML fixes GENKEYPAIR, and
        // the draw counts toward the total.
        ref.pick(std::string(dir) == "ENCAP" ? "GENKEYPAIR:PKISIGN:RSAENCRYPT" : "PKIVERIFY:RSADECRYPT");
        const int bits = static_cast<int>(ref.number("768:1024:2048:3078:4096:8192"));
        const std::string pad = ref.pick("PKCS15:PSS");
        // This first pick from PKCS:OAEP_SHA stands for the scheme draw and is discarded. The next
        // pick is the enc attribute's colon list, which comes after the record's own draws.
        ref.pick("PKCS:OAEP_SHA");
        const std::string enc = ref.pick("PKCS:OAEP_SHA");
        auto d = draw_stream(21, protocol("RSA", dir, "enc=\"PKCS:OAEP_SHA\" mode=\"GENKEYPAIR\""));
        ASSERT_TRUE(d.stream()) << d.err;
        EXPECT_TRUE(d.advanced_by(21, ref.count()));
        auto sa = d.record<qrsasa>();
        EXPECT_EQ(sa->get_field<int>(BITSIZE), bits);
        EXPECT_EQ(EnumString<rsapadtype_t>::From(sa->get_field<rsapadtype_t>(RSAPAD)), pad);
        EXPECT_EQ(EnumString<rsaenc_t>::From(sa->get_field<rsaenc_t>(RSAENC)), enc);
    }
    // DSA DECAP takes no key-mode draw: the bitsize is the first draw, and key
    // completion draws nothing from the seed.
    qvtest::refdraws ref(22);
    // Seed 22 with no bitsize: the size is the only draw, and DSA maps it through accepted_size.
    const int bits = static_cast<int>(ref.number("768:1024:2048:3072"));
    auto d = draw_stream(22, protocol("DSA", "DECAP", "mode=\"GENKEYPAIR\""));
    ASSERT_TRUE(d.stream()) << d.err;
    EXPECT_TRUE(d.advanced_by(22, 1));
    EXPECT_EQ(d.record<qdsasa>()->get_field<int>(BITSIZE), qdsa::accepted_size(bits));
    // With the size given and no mode, a DSA DECAP stream gets PKIVERIFY and still advances the
    // seed by exactly one draw.
    d = draw_stream(22, protocol("DSA", "DECAP", "bitsize=\"1024\""));
    ASSERT_TRUE(d.stream()) << d.err;
    EXPECT_EQ(d.record<qdsasa>()->key_mode(), PKIVERIFY);
    EXPECT_TRUE(d.advanced_by(22, 1));
}

TEST(GenvecRsaDsa, KeyTexts) {
    // An empty logger is used for the local keys.
    std::shared_ptr<InterfaceVx::qlogger> none;
    // Makes 1024-bit RSA and DSA keys locally, and their DER texts become the given attributes
    // below.
    qrsa rsa_keys(1024, PKCS15, none);
    const std::string rprv = qrsasa::der_text(rsa_keys.get_field<CryptoPP::InvertibleRSAFunction>(PRVKEY));
    const std::string rpub = qrsasa::der_text(rsa_keys.get_field<CryptoPP::RSAFunction>(PUBKEY));
    qdsa dsa_keys(1024, none);
    const std::string dprv = qdsasa::der_text(dsa_keys.get_field<qdsasa::prvkey_t>(PRVKEY));
    const std::string dpub = qdsasa::der_text(dsa_keys.get_field<qdsasa::pubkey_t>(PUBKEY));
    const std::string rsa_given = "bitsize=\"1024\" prvkey=\"" + rprv + "\" pubkey=\"" + rpub + "\"";

    // Given texts decode into the record.
    auto d = draw_stream(1, protocol("RSA", "ENCAP", "mode=\"PKISIGN\" " + rsa_given));
    // Giving both RSA key texts keeps them: both decode back into the same texts.
    ASSERT_TRUE(d.record<qrsasa>()) << d.err;
    EXPECT_EQ(qrsasa::der_text(d.record<qrsasa>()->get_field<CryptoPP::InvertibleRSAFunction>(PRVKEY)), rprv);
    EXPECT_EQ(qrsasa::der_text(d.record<qrsasa>()->get_field<CryptoPP::RSAFunction>(PUBKEY)), rpub);
    // A single given key is dropped: a new pair replaces both.
    d = draw_stream(1, protocol("RSA", "ENCAP", "mode=\"PKISIGN\" bitsize=\"1024\" prvkey=\"" + rprv + "\""));
    ASSERT_TRUE(d.record<qrsasa>()) << d.err;
    EXPECT_NE(qrsasa::der_text(d.record<qrsasa>()->get_field<CryptoPP::InvertibleRSAFunction>(PRVKEY)), rprv);
    EXPECT_TRUE(d.record<qrsasa>()->prvkey_usable());
    // GENKEYPAIR ignores given keys.
    d = draw_stream(1, protocol("RSA", "ENCAP", "mode=\"GENKEYPAIR\" " + rsa_given));
    ASSERT_TRUE(d.record<qrsasa>()) << d.err;
    EXPECT_FALSE(d.record<qrsasa>()->prvkey_usable());

    // DSA with its domain texts all given keeps the given keys, so a generated
    // file read back keeps its keys.
    d = draw_stream(
        1, protocol("DSA", "DECAP",
                    "bitsize=\"1024\" prime=\"0ABC\" subprime=\"05\" generator=\"00AB\" prvkey=\"" + dprv +
                        "\" pubkey=\"" + dpub + "\""));
    ASSERT_TRUE(d.record<qdsasa>()) << d.err;
    EXPECT_EQ(qdsasa::der_text(d.record<qdsasa>()->get_field<qdsasa::prvkey_t>(PRVKEY)), dprv);
    EXPECT_EQ(qdsasa::der_text(d.record<qdsasa>()->get_field<qdsasa::pubkey_t>(PUBKEY)), dpub);
    EXPECT_TRUE(d.record<qdsasa>()->prvkey_usable());

    // Texts that do not decode, and keys the library cannot make, end the call
    // with a line that names the attribute.
    const struct {
        std::string xml, line;
    } refused[] = {
        {protocol("RSA", "ENCAP", "mode=\"PKISIGN\" bitsize=\"1024\" prvkey=\"XYZ\" pubkey=\"" + rpub + "\""),
         "the attribute prvkey=<3 characters> is not hexadecimal"},
        {protocol("RSA", "ENCAP",
                  "mode=\"PKISIGN\" bitsize=\"1024\" prvkey=\"" + rpub + "\" pubkey=\"" + rpub + "\""),
         "the attribute prvkey=<" + std::to_string(rpub.size()) + " characters> is no DER RSA private key"},
        {protocol("DSA", "DECAP",
                  "bitsize=\"1024\" prvkey=\"" + dprv + "\" pubkey=\"" + dpub.substr(0, 60) + "\""),
         "the attribute pubkey=" + dpub.substr(0, 60) + " is no DER DSA public key"},
        {protocol("RSA", "DECAP", "mode=\"PKIVERIFY\" bitsize=\"8\""),
         "for RSA the attribute bitsize=8 gives a modulus of 8 bits, which no key pair is made with: key "
         "generation refused"},
        {protocol("RSA", "DECAP", "mode=\"PKIVERIFY\" bitsize=\"8:8\""),
         "for RSA the attribute bitsize=8:8 gives a modulus of 8 bits, which no key pair is made with: key "
         "generation refused"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.xml.substr(0, 120));
        d = draw_stream(1, r.xml);
        EXPECT_FALSE(d.stream());
        // A refused key ends the draw with ERR_DRAW and no stream.
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        // rfind with position 0 tests that the message starts with the prefix and the row's text.
        EXPECT_EQ(d.err.rfind("In genvec::engine, " + r.line, 0), 0u) << d.err;
        // The message must not contain the start of the RSA private key text.
        EXPECT_EQ(d.err.find(rprv.substr(0, 40)), std::string::npos) << "no key text in the message";
    }
}

// An attribute the record does not know ends the draw. The whole message must match, with its
// number and the value upper-cased.
TEST(GenvecRsaDsa, NumberedErrors) {
    const struct {
        const char* prot;
        const char* attrs;
        const char* message;
    } table[] = {
        {"RSA", "name=\"dsasa\"", "on line 6095 for RSA unknown attribute : name, with value of : DSASA"},
        {"RSA", "curve=\"x\"", "on line 6108 for RSA unknown attribute : curve, with value of : X"},
        {"DSA", "name=\"rsasa\"", "on line 6299 for DSA unknown attribute : name, with value of : RSASA"},
        {"DSA", "padtype=\"PSS\"", "on line 6312 for DSA unknown attribute : padtype, with value of : PSS"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.attrs);
        auto d = draw_stream(1, protocol(row.prot, "ENCAP", std::string("mode=\"GENKEYPAIR\" ") + row.attrs));
        EXPECT_FALSE(d.stream());
        EXPECT_EQ(d.err, std::string("In genvec::engine, ") + row.message + "\n");
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
    }
    // Record names in any letter case; a `dir` attribute changes nothing.
    for (const char* prot : {"RSA", "DSA"}) {
        // Record names are matched whatever their letter case. A dir attribute on the security
        // element does not override the protocol's DECAP.
        const std::string name = std::string(prot) == "RSA" ? "RsaSa" : "dsaSA";
        auto d =
            draw_stream(1, protocol(prot, "DECAP", "name=\"" + name + "\" dir=\"ENCAP\" bitsize=\"1024\""));
        ASSERT_TRUE(d.stream()) << d.err;
        EXPECT_EQ(d.stream()->get_field<direction_t>(DIRECTION), DECAP);
    }
}

// Key sizes above 16384 bits are refused at the draw in both formats. The size may come from
// bitsize, from a colon list, or from the modulus of a given key.
TEST(GenvecRsaDsa, KeySizesAboveTheLargestAreRefused) {
    // A size the drawing never picks may be given up to twice its largest;
    // beyond that, making the key (or any use of it) would take hours.
    std::shared_ptr<InterfaceVx::qlogger> none;
    qrsa rsa_keys(1024, PKCS15, none);
    const std::string rprv = qrsasa::der_text(rsa_keys.get_field<CryptoPP::InvertibleRSAFunction>(PRVKEY));
    const std::string rpub = qrsasa::der_text(rsa_keys.get_field<CryptoPP::RSAFunction>(PUBKEY));
    // 2^20000 + 1 has 20001 bits, the size the messages report.
    const CryptoPP::Integer huge = CryptoPP::Integer::Power2(20000) + CryptoPP::Integer::One();
    CryptoPP::RSAFunction big_pub;
    big_pub.Initialize(huge, 65537);
    CryptoPP::InvertibleRSAFunction big_prv;
    // The other parts of this private key are small numbers; the rows look only at its modulus
    // size.
    big_prv.Initialize(huge, 65537, 3, 5, 7, 1, 1, 1);
    const std::string bprv = qrsasa::der_text(big_prv), bpub = qrsasa::der_text(big_pub);

    const char* const too_large =
        "on line 6112 for RSA bitsize 100000 is above the largest key size of 16384 bits";
    const struct {
        const char* format;
        std::string attrs;
        // An empty message means the row is accepted.
        std::string message;  // empty: accepted
    } rows[] = {
        {"zqx", "mode=\"GENKEYPAIR\" bitsize=\"100000\"", too_large},
        {"quorx", "mode=\"GENKEYPAIR\" bitsize=\"100000\"", too_large},
        {"zqx", "mode=\"GENKEYPAIR\" bitsize=\"100000:100000\"", too_large},
        {"quorx", "mode=\"PKIVERIFY\" bitsize=\"100000\" prvkey=\"" + rprv + "\" pubkey=\"" + rpub + "\"",
         too_large},
        {"quorx", "mode=\"PKIVERIFY\" bitsize=\"1024\" prvkey=\"" + rprv + "\" pubkey=\"" + bpub + "\"",
         "on line 6118 for RSA pubkey of 20001 bits is above the largest key size of 16384 bits"},
        {"zqx", "mode=\"PKISIGN\" bitsize=\"1024\" prvkey=\"" + bprv + "\" pubkey=\"" + rpub + "\"",
         "on line 6117 for RSA prvkey of 20001 bits is above the largest key size of 16384 bits"},
        {"quorx", "mode=\"GENKEYPAIR\" bitsize=\"16384\"", ""},
        {"zqx", "mode=\"GENKEYPAIR\" bitsize=\"16384\"", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.format) + " " + r.attrs.substr(0, 60));
        auto d = draw_stream(1, protocol("RSA", "ENCAP", r.attrs), r.format);
        if (r.message.empty()) {
            ASSERT_TRUE(d.stream()) << d.err;
            // An accepted row must keep its size of exactly 16384.
            EXPECT_EQ(d.record<qrsasa>()->get_field<int>(BITSIZE), 16384);
            continue;
        }
        EXPECT_FALSE(d.stream());
        EXPECT_EQ(d.err, "In genvec::engine, " + r.message + "\n");
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
    }
}

// A key size no RSA pair is made with is refused at every seed and in every
// key mode, the key-pair mode included (its packets would each expect the
// error of a pair it cannot make); a small size pairs are made with is taken.
TEST(GenvecRsaDsa, RsaSizesNoPairIsMadeWithAreRefusedInEveryKeyMode) {
    // Three mode settings are tried: no mode, GENKEYPAIR alone, and a colon list that can draw
    // either. Each runs in both directions over seeds 1 to 16, and bitsize=1 must be refused every
    // time with the same single line.
    for (const char* mode : {"", "mode=\"GENKEYPAIR\" ", "mode=\"GENKEYPAIR:PKISIGN\" "})
        for (const char* dir : {"ENCAP", "DECAP"})
            for (uint64_t seed = 1; seed <= 16; ++seed) {
                SCOPED_TRACE(std::string(dir) + " " + mode + " seed " + std::to_string(seed));
                auto d = draw_stream(seed, protocol("RSA", dir, std::string(mode) + "bitsize=\"1\""), "zqx");
                EXPECT_FALSE(d.stream());
                EXPECT_EQ(
                    d.err,
                    "In genvec::engine, for RSA the attribute bitsize=1 gives a modulus of 1 bits, which no "
                    "key pair is made with: key generation refused\n");
                EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
            }
    // A 512-bit size is taken and kept as given, so the refusal applies only to sizes no pair can
    // be made with.
    auto small = draw_stream(1, protocol("RSA", "ENCAP", "mode=\"GENKEYPAIR\" bitsize=\"512\""), "zqx");
    ASSERT_TRUE(small.stream()) << small.err;
    EXPECT_EQ(small.record<qrsasa>()->get_field<int>(BITSIZE), 512);
}
