// The generator's output pinned: a fixed input naming every kind
// (tests/golden/every_kind.zqx), generated with its own seed, must give a file
// whose bytes hash to the value below once the public-key key texts,
// signatures and ciphertexts are masked (they come from the operating system's
// entropy). Any change of a draw anywhere, of a record's written form or of a
// packet changes the hash. A change that is meant to alter the output updates
// kPinned in the same commit and says why.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <regex>
#include <string>

#include "genvec_input.h"
#include "pinned_files.h"
#include "source_dir.h"

namespace {

// Drawn numbers stay within the fields that carry them (WiFi addresses of 48
// bits, WiMAX type, EKS and FID, the SRTP payload type, IPv4 flags, a ZUCA
// bearer, an LTE HFN within the bits COUNT keeps, a PGK index of 5 bits):
// the records change, the packets do not. The ICMP stream names the version ICMP.
const char* const kPinned = "5996e78ca3bc7cb98805cc4e321190fc6faf1d070f4bd1e659d7789ea551466d";

}  // namespace

TEST(GenvecGolden, EveryKindGivesThePinnedFile) {
    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(doc->LoadFile((std::string(QV_SOURCE_DIR) + "/tests/golden/every_kind.zqx").c_str()),
              tinyxml2::XML_SUCCESS);
    const qvtest::generated_file file = qvtest::generate_file(doc, "genvec_golden.quorx", 1);
    ASSERT_EQ(file.errcode, 0u) << file.err;
    const std::string& text = file.text;
    const std::string masked = qvtest::entropy_masked(text);
    // Every kind is there, and the masks took what they must.
    for (const char* kind :
         {"UDPP", "TCPP", "ICMPP",   "IP",       "IPSEC",   "TLS",       "TLS13",     "MACSEC",
          "SRTP", "WIFI", "WIMAX",   "LTE",      "RLC",     "INTEGRITY", "CONFIDENT", "BLOB",
          "RSA",  "DSA",  "ECDSAFP", "ECDSAF2M", "ECDSAED", "XMSS",      "LMS"})
        EXPECT_NE(text.find(std::string("<protocol prot=\"") + kind + "\""), std::string::npos) << kind;
    EXPECT_NE(text.find("mode=\"WIGIG\""), std::string::npos);
    EXPECT_EQ(std::regex_search(masked,
                                std::regex("<security name=\"(rsasa|dsasa|ecdsa\\w*)\"[^>]*key=\"[0-9A-F]")),
              false);
    EXPECT_EQ(qvtest::sha256_hex(masked), kPinned) << "the generated file changed; its masked text:\n"
                                                   << masked.substr(0, 3000);
}
