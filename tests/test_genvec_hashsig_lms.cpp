// LMS streams of the generator: draws in their order against an independent
// model of the random source, key pairs that reproduce from the seed, the
// direction and post-processing by key mode, the error sites, and the written
// record read back (without its node stack) signing like the drawn one.
#include <gtest/gtest.h>

#include <string>

#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qlms.h"
#include "qlmsa.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::refdraws;

namespace {

qvtest::drawing draw(uint64_t seed, const std::string& dir, const std::string& attributes) {
    return qvtest::draw_stream(
        seed,
        "<protocol prot=\"LMS\" dir=\"" + dir + "\"><security name=\"lmsa\" " + attributes + "/></protocol>",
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

TEST(GenvecLms, DrawsInTheirOrderAndKeysReproduceFromTheSeed) {
    struct row {
        const char* dir;
        const char* attributes;
        const char* mode;  // given, or nullptr when drawn (ENCAP) or PKIVERIFY (DECAP)
        const char* ots;   // given, or nullptr when drawn
    } rows[] = {
        {"ENCAP", "", nullptr, nullptr},
        {"ENCAP", "mode=\"PKISIGN\" otsauth=\"LMOTS_SHA256_N32_W4\"", "PKISIGN", "LMOTS_SHA256_N32_W4"},
        {"ENCAP", "mode=\"GENKEYPAIR\"", "GENKEYPAIR", nullptr},
        {"DECAP", "", "PKIVERIFY", nullptr},
        {"DECAP", "mode=\"PKISIGN\"", "PKISIGN", nullptr},
        {"ENCAP", "otsauth=\"LMOTS_SHA256_N32_W1:LMOTS_SHA256_N32_W2\"", nullptr, nullptr},
    };
    for (const row& r : rows) {
        for (uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(r.dir) + " " + r.attributes + " seed " + std::to_string(seed));
            refdraws ref(seed);
            std::string mode = std::string(r.dir) == "ENCAP" ? ref.pick("GENKEYPAIR:PKISIGN") : "PKIVERIFY";
            std::string ots =
                ref.pick("LMOTS_SHA256_N32_W1:LMOTS_SHA256_N32_W2:LMOTS_SHA256_N32_W4:LMOTS_SHA256_N32_W8");
            if (r.mode) mode = r.mode;
            if (r.ots) ots = r.ots;
            const std::string attrs = r.attributes;
            if (attrs.find("W1:") != std::string::npos)
                ots = ref.pick("LMOTS_SHA256_N32_W1:LMOTS_SHA256_N32_W2");
            // key generation: I, then one SEED of 32 bytes per leaf of the H5 tree
            if (mode != "GENKEYPAIR") ref.skip(4 + 32 * 8);

            qvtest::drawing d = draw(seed, r.dir, r.attributes);
            EXPECT_EQ(engine_errors(d.err), "");
            auto sa = d.record<qlmsa>();
            ASSERT_TRUE(sa);
            EXPECT_EQ(EnumString<keymode_t>::From(sa->get_field<keymode_t>(MODE)), mode);
            EXPECT_EQ(EnumString<lmots_algorithm_t>::From(sa->get_field<lmots_algorithm_t>(AUTH)), ots);
            EXPECT_EQ(sa->get_field<lms_algorithm_t>(AUTH), LMS_SHA256_M32_H5);
            // receiving streams verify; signing streams are post-processed
            EXPECT_EQ(d.stream()->get_field<direction_t>(DIRECTION), mode == "PKIVERIFY" ? DECAP : ENCAP);
            EXPECT_EQ(d.stream()->get_field<bool>(POSTPROCESS), mode == "PKISIGN");
            EXPECT_TRUE(d.advanced_by(seed, ref.count()));
            const qarray<uint8_t> pub = sa->get_field<qarray<uint8_t>>(PUBKEY);
            EXPECT_EQ(pub.get_size(), mode == "GENKEYPAIR" ? 0u : 56u);

            // the same seed makes the same key pair
            auto again = draw(seed, r.dir, r.attributes).record<qlmsa>();
            EXPECT_EQ(again->get_field<qarray<uint8_t>>(PUBKEY), pub);
            EXPECT_EQ(again->get_field<qarray<uint8_t>>(PRVKEY), sa->get_field<qarray<uint8_t>>(PRVKEY));
        }
    }
    auto a = draw(1, "DECAP", "").record<qlmsa>(), b = draw(2, "DECAP", "").record<qlmsa>();
    EXPECT_NE(a->get_field<qarray<uint8_t>>(PUBKEY), b->get_field<qarray<uint8_t>>(PUBKEY));
}

TEST(GenvecLms, ErrorsWithTheirSites) {
    struct row {
        const char* attributes;
        const char* message;
    } rows[] = {
        {"name=\"xmssa\"", "on line 7555 for LMS unknown attribute : name, with value of : XMSSA"},
        {"hash=\"SHA256\"", "on line 7569 for LMS unknown attribute : hash, with value of : SHA256"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.attributes);
        qvtest::drawing d = qvtest::draw_stream(
            1,
            std::string("<protocol prot=\"LMS\" dir=\"ENCAP\"><security ") + r.attributes + "/></protocol>",
            "zqx");
        EXPECT_EQ(engine_errors(d.err), std::string("In genvec::engine, ") + r.message + "\n");
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        EXPECT_FALSE(d.record<qlmsa>());
    }
}

// The generated file carries the keys but not the node stack; read back, the
// record signs (its tree rebuilt from the private key) and verifies.
TEST(GenvecLms, RecordReadBackEqualsTheDrawnRecordAndSigns) {
    const std::string body =
        "<general seed=\"9\"/><stream number=\"2\" packets=\"2\">"
        "<protocol prot=\"LMS\" dir=\"ENCAP\"><security name=\"lmsa\" mode=\"PKISIGN\"/></protocol>"
        "<protocol prot=\"LMS\" dir=\"DECAP\"><security name=\"lmsa\"/></protocol></stream>";
    qvtest::stderr_capture captured;
    auto [written, drawn] = qvtest::written_and_drawn<qlmsa>(body, "genvec_lms_record.quorx");
    captured.text();
    EXPECT_NE(written.find("lmsa"), std::string::npos);
    EXPECT_EQ(written, drawn);
}
