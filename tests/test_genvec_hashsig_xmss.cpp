// XMSS streams of the generator: draws in their order against an independent
// model of the random source (key generation drawing the WOTS+ key, SK_PRF and
// SEED from the generator's source, so keys reproduce from the seed), the
// direction and post-processing by key mode, the error sites, and the written
// record read back with its keys, its signatures verifying under the drawn key.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "byte_arrays.h"
#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qxmss.h"
#include "qxmssa.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::arr;
using qvtest::refdraws;

namespace {

constexpr const char* kSets =
    "XMSS_SHA2_10_256:XMSS_SHA2_16_256:XMSS_SHA2_20_256:XMSS_SHA2_10_512:XMSS_SHA2_16_512:XMSS_SHA2_20_512:"
    "XMSS_SHAKE_10_256:XMSS_SHAKE_16_256:XMSS_SHAKE_20_256:XMSS_SHAKE_10_512:XMSS_SHAKE_16_512:XMSS_SHAKE_20_"
    "512";

qvtest::drawing draw(uint64_t seed, const std::string& dir, const std::string& attributes) {
    return qvtest::draw_stream(seed,
                               "<protocol prot=\"XMSS\" dir=\"" + dir + "\"><security name=\"xmssa\" " +
                                   attributes + "/></protocol>",
                               "zqx");
}

std::string engine_errors(const std::string& err) {
    std::string out;
    for (size_t at = err.find("In genvec::engine"); at != std::string::npos;
         at = err.find("In genvec::engine", at + 1))
        out += err.substr(at, err.find('\n', at) - at) + "\n";
    return out;
}

}  // namespace

TEST(GenvecXmss, DrawsInTheirOrderAndKeysReproduceFromTheSeed) {
    // Given keys are a pair of the engine's own, made on a source of the test's.
    std::string pub, prv;
    {
        auto own = std::make_shared<qrand>(77);
        qxmss maker(own, XMSS_SHA2_10_256);
        maker.gen_keypair();
        std::shared_ptr<qxmssa> keys;
        maker.get_security(keys);
        prv = keys->get_field<qarray<uint8_t>>(PRVKEY).to_string();
        pub = keys->get_field<qarray<uint8_t>>(PUBKEY).to_string();
    }
    struct row {
        const char* dir;
        std::string attributes;
        const char* mode;  // the key mode the stream ends with
        bool keygen;       // a key pair generated for XMSS_SHA2_10_256
    } rows[] = {
        {"ENCAP", "mode=\"GENKEYPAIR\"", "GENKEYPAIR", false},
        {"ENCAP", "mode=\"PKISIGN\" auth=\"XMSS_SHA2_10_256\"", "PKISIGN", true},
        {"DECAP", "auth=\"XMSS_SHA2_10_256\"", "PKIVERIFY", true},
        {"DECAP", "mode=\"PKISIGN\" auth=\"XMSS_SHA2_10_256\" prvkey=\"" + prv + "\"", "PKISIGN", true},
        {"DECAP", "auth=\"XMSS_SHA2_10_256\" prvkey=\"" + prv + "\" pubkey=\"" + pub + "\"", "PKIVERIFY",
         false},
    };
    for (const row& r : rows) {
        for (uint64_t seed : {1u, 2u}) {
            if (r.keygen && seed == 2) continue;  // one key generation per row is enough
            SCOPED_TRACE(std::string(r.dir) + " " + r.attributes.substr(0, 60) + " seed " +
                         std::to_string(seed));
            refdraws ref(seed);
            if (std::string(r.dir) == "ENCAP")
                ref.pick("GENKEYPAIR:PKISIGN");  // the key mode list: ENCAP only
            std::string alg = ref.pick(kSets);
            const std::string mode = r.mode;
            if (r.attributes.find("auth=") != std::string::npos)
                alg = r.attributes.substr(r.attributes.find("auth=") + 6, 16);
            std::vector<uint8_t> wots, prf, kseed;
            if (r.keygen) {
                wots = ref.bytes(67 * 32);
                prf = ref.bytes(32);
                kseed = ref.bytes(32);
            }

            qvtest::drawing d = draw(seed, r.dir, r.attributes);
            EXPECT_EQ(engine_errors(d.err), "");
            auto sa = d.record<qxmssa>();
            ASSERT_TRUE(sa);
            EXPECT_EQ(EnumString<keymode_t>::From(sa->get_field<keymode_t>(MODE)), mode);
            EXPECT_EQ(EnumString<xmss_algorithm_t>::From(sa->get_field<xmss_algorithm_t>(AUTH)), alg);
            EXPECT_EQ(d.stream()->get_field<direction_t>(DIRECTION), mode == "PKIVERIFY" ? DECAP : ENCAP);
            EXPECT_EQ(d.stream()->get_field<bool>(POSTPROCESS), mode == "PKISIGN");
            EXPECT_TRUE(d.advanced_by(seed, ref.count()));
            const qarray<uint8_t> sk = sa->get_field<qarray<uint8_t>>(PRVKEY),
                                  pk = sa->get_field<qarray<uint8_t>>(PUBKEY);
            if (r.keygen) {
                ASSERT_EQ(sk.get_size(), 2244u);
                EXPECT_EQ(sk.extract(4, 67 * 32), arr(wots));
                EXPECT_EQ(sk.extract(4 + 67 * 32, 32), arr(prf));
                EXPECT_EQ(pk.extract(36, 32), arr(kseed));
            } else if (mode == "GENKEYPAIR") {
                EXPECT_TRUE(sk.empty() && pk.empty());
            } else {
                EXPECT_EQ(pk.to_string(), pub);  // both keys given: used as they are, nothing drawn
                EXPECT_EQ(sk.get_size(), 2244u);
            }
        }
    }
}

TEST(GenvecXmss, ErrorsWithTheirSites) {
    struct row {
        const char* attributes;
        const char* message;
    } rows[] = {
        {"name=\"lmsa\" mode=\"GENKEYPAIR\"",
         "on line 7401 for XMSS unknown attribute : name, with value of : LMSA"},
        {"mode=\"GENKEYPAIR\" otsauth=\"W4\"",
         "on line 7415 for XMSS unknown attribute : otsauth, with value of : W4"},
        {"mode=\"PKISIGN\" auth=\"XMSS_SHA2_10_192\"",
         "on line 7436 for XMSS key generation refused : XMSS_SHA2_10_192"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.attributes);
        qvtest::drawing d = qvtest::draw_stream(
            1,
            std::string("<protocol prot=\"XMSS\" dir=\"ENCAP\"><security ") + r.attributes + "/></protocol>",
            "zqx");
        EXPECT_EQ(engine_errors(d.err), std::string("In genvec::engine, ") + r.message + "\n");
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        EXPECT_FALSE(d.record<qxmssa>());
    }
}

// The generated file carries the keys (and height, len, wintz): read back, the
// records equal the drawn ones, so the file's signatures verify under them.
TEST(GenvecXmss, RecordReadBackEqualsTheDrawnRecord) {
    const std::string body =
        "<general seed=\"9\"/><stream number=\"2\" packets=\"2\">"
        "<protocol prot=\"XMSS\" dir=\"ENCAP\"><security name=\"xmssa\" mode=\"PKISIGN\" "
        "auth=\"XMSS_SHA2_10_256\"/>"
        "</protocol><protocol prot=\"XMSS\" dir=\"DECAP\"><security name=\"xmssa\" "
        "auth=\"XMSS_SHA2_10_256\"/>"
        "</protocol></stream>";
    qvtest::stderr_capture captured;
    auto [written, drawn] = qvtest::written_and_drawn<qxmssa>(body, "genvec_xmss_record.quorx");
    captured.text();
    EXPECT_NE(written.find("prvkey=\"00000000"), std::string::npos);
    EXPECT_NE(written.find("height=\"10\" len=\"67\" wintz=\"16\""), std::string::npos);
    EXPECT_EQ(written, drawn);
}

// A receiving stream's packets expect what verification of their signature
// reports (0), not the status of the signing that made them; a signing
// stream's packets expect the signing status.
TEST(GenvecXmss, ExpectedStatusesAreTheReceiversAndTheSigners) {
    const std::string body =
        "<general seed=\"5\"/><stream number=\"1\" packets=\"2\">"
        "<protocol prot=\"XMSS\" dir=\"DECAP\"><security name=\"xmssa\" "
        "auth=\"XMSS_SHA2_10_256\"/></protocol>"
        "<protocol prot=\"XMSS\" dir=\"ENCAP\"><security name=\"xmssa\" mode=\"PKISIGN\" "
        "auth=\"XMSS_SHA2_10_256\"/>"
        "</protocol></stream>";
    qvtest::temp_path out("genvec_xmss_status.quorx");
    {
        auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", body));
        qvtest::stderr_capture captured;
        genvec writer(doc, out.c_str(), 1);
        captured.text();
        ASSERT_EQ(writer.get_errcode(), 0u);
    }
    tinyxml2::XMLDocument file;
    ASSERT_EQ(file.LoadFile(out.c_str()), tinyxml2::XML_SUCCESS);
    std::map<std::string, std::vector<std::string>> statuses;  // by mode
    for (auto* s = file.RootElement()->FirstChildElement("stream"); s; s = s->NextSiblingElement("stream")) {
        const std::string mode =
            s->FirstChildElement("protocol")->FirstChildElement("security")->Attribute("mode");
        for (auto* e = s->FirstChildElement("expect"); e; e = e->NextSiblingElement("expect"))
            statuses[mode].push_back(e->Attribute("status"));
    }
    EXPECT_EQ(statuses["PKIVERIFY"], (std::vector<std::string>{"0", "0"}));
    const std::string signed_ok = std::to_string(0x1E00035Fu);
    EXPECT_EQ(statuses["PKISIGN"], (std::vector<std::string>{signed_ok, signed_ok}));
}
