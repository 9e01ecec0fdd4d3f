// Generated streams of several kinds replayed by the software testbench, from
// memory and from their generated file: receiving streams whose sender runs out
// of numbers, every cipher and direction of confidentiality streams, WiMAX key
// lengths, LTE without ciphering, every injected condition on receiving streams,
// and SRTP across the wrap of its sequence number.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bench_run.h"
#include "genvec.h"
#include "replay_run.h"
#include "stderr_capture.h"
#include "testbench_common.h"

using namespace Quorvex;
using namespace Quorvex::InterfaceVx;
using namespace tbtest;

// A receiving stream whose sender runs out of sequence numbers ends with the
// last PDU sent: the PDUs it could not make (none, or a MACsec frame under a
// number already used) are no input a receiver can answer as the file says.
// ESP is the control: its sender still makes the wrapped packet, and the
// receiver reports the rollover the generator expects.
TEST(Testbench, ReceivingStreamsEndWhereTheirSenderRunsOutOfNumbers) {
    struct row {
        const char* protocol;
        const char* security;
        uint32_t packets;  // of the 6 asked for
    } rows[] = {
        {"prot=\"WIMAX\" dir=\"DECAP\" replay=\"NORMAL\"",
         "name=\"wimaxsa\" cipher=\"AES_CCM\" arlen=\"32\" pn=\"4294967293\"", 2},
        {"prot=\"MACSEC\" dir=\"DECAP\" replay=\"NORMAL\"",
         "name=\"macsecsa\" mode=\"AES_GCM_128\" arlen=\"32\" pn=\"4294967293\"", 2},
        {"prot=\"LTE\" dir=\"DOWNLINK\" replay=\"NORMAL\"",
         "name=\"ltesa\" cipher=\"AES_CTR\" auth=\"AES_CMAC\" datctrl=\"1\" snlen=\"12\" seqnum=\"4093\" "
         "hfni=\"1048575\"",
         2},
        {"prot=\"TLS\" dir=\"DECAP\" replay=\"NORMAL\"",
         "name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA\" randiv=\"false\" "
         "seqnum=\"18446744073709551613\"",
         2},
        {"prot=\"TLS13\" dir=\"DECAP\"",
         "name=\"tlsa13\" ciphersuite=\"TLS_AES_128_GCM_SHA256\" type=\"APPLICATION\" "
         "seqnum=\"18446744073709551613\"",
         2},
        {"prot=\"IPSEC\" dir=\"DECAP\" replay=\"NORMAL\"",
         "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" cipher=\"AES_GCM\" icvlen=\"16\" arlen=\"64\" "
         "seqnum=\"4294967293\" extseqnum=\"false\" seqnumovrflw=\"false\"",
         6},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.protocol);
        const std::string streams =
            std::string("<stream number=\"1\" packets=\"6\" datalen=\"20..60\"><protocol ") + r.protocol +
            "><security " + r.security + "/></protocol></stream>";
        std::shared_ptr<qdata> data;
        const std::string said = qvtest::stderr_of([&] { data = generate(streams, 31); });
        ASSERT_TRUE(data);
        EXPECT_EQ(data->get_pktcnt(), r.packets);
        if (r.packets < 6) {
            EXPECT_NE(said.find("its sender ran out of sequence numbers after " + std::to_string(r.packets) +
                                " of 6 packets"),
                      std::string::npos)
                << said;
        }
        const outcome o = run_bench(data, "tb_ran_out.log");
        EXPECT_EQ(o.errors, 0u) << o.log;
        EXPECT_EQ(o.packets, r.packets);

        // The generated file ends the stream the same way, its last packet named as the last.
        const qvtest::generation_result written =
            qvtest::generated_through_file(streams, 31, testing::TempDir() + "tb_ran_out.quorx");
        const std::string& file = written.file;
        EXPECT_EQ(count_of(file, "<input "), r.packets);
        // The last packet's three names, and the output and expectation that refer to them.
        EXPECT_EQ(count_of(file, "__last\""), 5u);
        ASSERT_TRUE(written.data);
        const outcome f = run_bench(written.data, "tb_ran_out_file.log");
        EXPECT_EQ(f.errors, 0u) << f.log;
        EXPECT_EQ(f.packets, r.packets);
    }
}

namespace {

// Streams generated from `streams` replay with two responders PASSED and
// without errors, once from memory and once from the file written for them.
void replays_from_memory_and_file(const std::string& streams, uint64_t seed, const std::string& tag) {
    std::shared_ptr<qdata> data;
    qvtest::stderr_of([&] { data = generate(streams, seed); });
    ASSERT_TRUE(data);
    ASSERT_GT(data->get_pktcnt(), 0u);
    bench_setup two;
    two.responders = 2;
    const outcome o = run_bench(data, "tb_" + tag + ".log", two);
    EXPECT_EQ(o.errors, 0u) << o.log;
    EXPECT_EQ(o.packets, data->get_pktcnt());
    EXPECT_EQ(count_of(o.log, " PASSED"), data->get_pktcnt()) << o.log;

    const std::string path = testing::TempDir() + "tb_" + tag + ".quorx";
    {
        auto doc = std::make_shared<tinyxml2::XMLDocument>();
        ASSERT_EQ(doc->Parse(("<?xml version=\"1.0\"?>\n<quorvex ver=\"5.2.2\" format=\"zqx\">" + streams +
                              "</quorvex>\n")
                                 .c_str()),
                  tinyxml2::XML_SUCCESS);
        qvtest::stderr_of([&] {
            genvec g(doc, path.c_str(), seed);
            EXPECT_EQ(g.get_errcode(), 0u);
        });
    }
    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(doc->LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
    std::remove(path.c_str());
    genvec back(doc, nullptr, 0);
    std::shared_ptr<qdata> replayed;
    back.get(replayed);
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->get_pktcnt(), data->get_pktcnt());
    const outcome f = run_bench(replayed, "tb_" + tag + "_file.log", two);
    EXPECT_EQ(f.errors, 0u) << f.log;
    EXPECT_EQ(f.packets, data->get_pktcnt());
    EXPECT_EQ(count_of(f.log, " PASSED"), data->get_pktcnt()) << f.log;
}

}  // namespace

// Confidentiality streams of every cipher the drawing takes, in every
// direction it accepts: the engine encrypts where the generator sends.
TEST(Testbench, ConfidentialityStreamsReplayInEveryDirection) {
    const char* const ciphers[] = {
        "DES_ECB",      "TDES_ECB",     "AES_ECB",      "SERPENT_ECB", "ARIA_ECB",
        "CAMELLIA_ECB", "SEED_ECB",     "SM4_ECB",      "DES_CBC",     "TDES_CBC",
        "AES_CBC",      "AES_CTR",      "AES_CCM",      "AES_GCM",     "SERPENT_CBC",
        "SERPENT_CTR",  "SERPENT_CCM",  "SERPENT_GCM",  "CHACHA20",    "CHACHA20_POLY1305",
        "ARIA_CBC",     "ARIA_CTR",     "ARIA_CCM",     "ARIA_GCM",    "CAMELLIA_CBC",
        "CAMELLIA_CTR", "CAMELLIA_CCM", "CAMELLIA_GCM", "SEED_CBC",    "SEED_CTR",
        "SEED_CCM",     "SEED_GCM",     "SM4_CBC",      "SM4_CTR",     "SM4_CCM",
        "SM4_GCM",      "SNOWE",        "SNOWV",        "SNOWV_GCM",   "ZUCE",
        "ARC4"};
    for (const char* dir : {"ENCAP", "DECAP", "ENC", "DEC", "UPLINK", "DOWNLINK"}) {
        SCOPED_TRACE(dir);
        std::string streams;
        for (const char* cipher : ciphers)
            streams +=
                std::string(
                    "<stream number=\"1\" packets=\"3\" datalen=\"1..60\"><protocol prot=\"CONFIDENT\" "
                    "dir=\"") +
                dir + "\"><security name=\"confidentsa\" cipher=\"" + cipher + "\"/></protocol></stream>";
        replays_from_memory_and_file(streams, 41, std::string("confident_") + dir);
    }
}

// WiMAX streams of every key length their cipher takes, sending and receiving.
TEST(Testbench, WimaxStreamsReplayWithEveryKeyLength) {
    const std::pair<const char*, const char*> keys[] = {
        {"AES_CCM", "16"}, {"AES_CCM", "24"}, {"AES_CCM", "32"}, {"SM4_CCM", "16"}};
    std::string streams;
    for (const char* dir : {"ENCAP", "DECAP"})
        for (const auto& [cipher, ckeylen] : keys)
            streams +=
                std::string(
                    "<stream number=\"1\" packets=\"4\" datalen=\"1..60\"><protocol prot=\"WIMAX\" dir=\"") +
                dir + "\" replay=\"NORMAL\"><security name=\"wimaxsa\" mode=\"OFDM\" cipher=\"" + cipher +
                "\" ckeylen=\"" + ckeylen + "\" arlen=\"64\"/></protocol></stream>";
    replays_from_memory_and_file(streams, 43, "wimax_keys");
}

// LTE bearers without ciphering, with each integrity algorithm, both ways.
TEST(Testbench, LteNullCipherStreamsReplayWithEveryIntegrity) {
    std::string streams;
    for (const char* dir : {"UPLINK", "DOWNLINK"})
        for (const char* auth : {"SNOWA", "ZUCA", "AES_CMAC", "SNOWVA"})
            streams +=
                std::string(
                    "<stream number=\"1\" packets=\"4\" datalen=\"1..60\"><protocol prot=\"LTE\" dir=\"") +
                dir + "\"><security name=\"ltesa\" cipher=\"NULL_CIPHER\" auth=\"" + auth +
                "\" datctrl=\"1\" snlen=\"12\"/></protocol></stream>";
    replays_from_memory_and_file(streams, 47, "lte_null_cipher");
}

// Receiving streams of every kind with a window, each drawing every injected
// condition (ROLLOVER jumps to just below the wrap, where the sender's numbers
// soon run out): every packet's expected status is what the receiver reports.
TEST(Testbench, ReceivingStreamsWithEveryInjectedConditionPass) {
    const std::string all = "replay=\"NORMAL:SHIFT:WINDOW:REPLAY:LATE:ROLLOVER:ROLLUNDER\"";
    const std::string streams =
        "<stream number=\"2\" packets=\"40\" datalen=\"20..60\">"
        "<protocol prot=\"IPSEC\" dir=\"DECAP\" " +
        all +
        "><security name=\"ipsecsa\" ver=\"IPV4\" "
        "mode=\"TUNNEL\" cipher=\"AES_GCM\" icvlen=\"16\" arlen=\"64\"/></protocol>"
        "<protocol prot=\"IPSEC\" dir=\"DECAP\" " +
        all +
        "><security name=\"ipsecsa\" ver=\"IPV6\" "
        "mode=\"TRANSPORT\" cipher=\"AES_CBC\" auth=\"HMAC_SHA2_256\" icvlen=\"16\" arlen=\"64\" "
        "usext=\"true\"/></protocol>"
        "<protocol prot=\"MACSEC\" dir=\"DECAP\" " +
        all +
        "><security name=\"macsecsa\" mode=\"AES_GCM_128\" "
        "arlen=\"32\"/></protocol>"
        "<protocol prot=\"MACSEC\" dir=\"DECAP\" " +
        all +
        "><security name=\"macsecsa\" "
        "mode=\"AES_GCM_XPN_256\" arlen=\"64\"/></protocol>"
        "<protocol prot=\"SRTP\" dir=\"DECAP\" " +
        all +
        "><security name=\"srtpsa\" cipher=\"AEAD_AES_128_GCM\" "
        "arlen=\"32\"/></protocol>"
        "<protocol prot=\"WIMAX\" dir=\"DECAP\" " +
        all +
        "><security name=\"wimaxsa\" cipher=\"AES_CCM\" "
        "arlen=\"64\"/></protocol>"
        "<protocol prot=\"WIFI\" dir=\"DECAP\" " +
        all +
        "><security name=\"wifisa\" cipher=\"AES_GCM\" "
        "framectl=\"4547\" arlen=\"32\"/></protocol>"
        "<protocol prot=\"TLS\" dir=\"DECAP\" " +
        all +
        "><security name=\"tlsa\" ver=\"DTLS\" "
        "ciphersuite=\"TLS_RSA_WITH_AES_256_GCM_SHA384\" arlen=\"32\" randiv=\"false\"/></protocol>"
        "</stream>";
    for (uint64_t seed : {2u, 6u}) {
        SCOPED_TRACE(seed);
        std::shared_ptr<qdata> data;
        qvtest::stderr_of([&] { data = generate(streams, seed); });
        ASSERT_TRUE(data);
        const outcome o = run_bench(data, "tb_every_condition.log");
        EXPECT_EQ(o.errors, 0u) << o.log.substr(0, 4000);
        EXPECT_EQ(o.packets, data->get_pktcnt());
        EXPECT_GT(o.packets, 300u);
    }
}

// SRTP streams across the wrap of their 16-bit sequence number, sending and
// receiving, with and without a window, padded or not with and without a
// block size, on every profile family: two responders on the one flow pass
// every packet, replayed from memory and from the generated file alike.
TEST(Testbench, SrtpStreamsAcrossTheSequenceWrapPassFromMemoryAndFromTheFile) {
    const struct row {
        const char* dir;
        const char* security;
    } rows[] = {
        {"DECAP", "cipher=\"AES_CTR_SHA1\""},
        {"DECAP", "cipher=\"AEAD_AES_128_GCM_8\""},
        {"DECAP", "cipher=\"NULL_SRTP\""},
        {"DECAP", "cipher=\"AEAD_AES_256_GCM\" arlen=\"64\""},
        {"DECAP", "cipher=\"ARIA_128_CTR_HMAC_SHA1_32\" arlen=\"32\" pad=\"true\" blksize=\"16\""},
        {"DECAP", "cipher=\"ARIA_256_CTR_HMAC_SHA1_80\" pad=\"true\""},
        {"DECAP", "cipher=\"NULL_SRTP\" pad=\"true\" blksize=\"8\""},
        {"DECAP", "cipher=\"NULL_SRTP\" pad=\"true\""},
        {"DECAP", "cipher=\"AEAD_AES_128_CCM\" pad=\"true\" blksize=\"16\""},
        {"DECAP", "cipher=\"AEAD_ARIA_128_GCM\" arlen=\"64\" pad=\"true\""},
        {"ENCAP", "cipher=\"AES_CTR_SHA1\" pad=\"true\" blksize=\"16\""},
        {"ENCAP", "cipher=\"ARIA_192_CTR_HMAC_SHA1_80\" pad=\"true\""},
        {"ENCAP", "cipher=\"NULL_SRTP\" pad=\"true\" blksize=\"32\""},
        {"ENCAP", "cipher=\"AEAD_AES_256_CCM_12\" pad=\"true\" blksize=\"16\""},
        {"ENCAP", "cipher=\"AEAD_AES_128_GCM\""},
    };
    bench_setup two;
    two.responders = 2;
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.dir) + " " + r.security);
        const std::string streams = std::string("<stream number=\"1\" packets=\"10\" datalen=\"0..40\">") +
                                    "<protocol prot=\"SRTP\" dir=\"" + r.dir +
                                    "\" replay=\"NORMAL\"><security name=\"srtpsa\" seqnum=\"65531\" " +
                                    r.security + "/></protocol></stream>";
        std::shared_ptr<qdata> data = generate(streams, 11);
        ASSERT_TRUE(data);
        // Every packet is expected to pass as a plain one: no refusal agreed on both sides.
        for (const auto& [name, list] : data->get_packets())
            for (const auto& p : list) EXPECT_EQ(p->get_field<uint32_t>(STATUS), 0u) << name;
        const outcome o = run_bench(data, "tb_srtp_wrap.log", two);
        EXPECT_EQ(o.errors, 0u) << o.log.substr(0, 3000);
        EXPECT_EQ(o.packets, 10u);

        const qvtest::generation_result written =
            qvtest::generated_through_file(streams, 11, testing::TempDir() + "tb_srtp_wrap.quorx");
        ASSERT_TRUE(written.data);
        const outcome f = run_bench(written.data, "tb_srtp_wrap_file.log", two);
        EXPECT_EQ(f.errors, 0u) << f.log.substr(0, 3000);
        EXPECT_EQ(f.packets, 10u);
    }
}
