// Engine base: checksum, padding, rounding, integer conversions, payload files.
#include <crypto++/aes.h>
#include <crypto++/filters.h>
#include <crypto++/gcm.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hex.h"
#include "qprotocol.h"
#include "qsecass.h"
#include "stderr_capture.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::hex;

namespace {

// The smallest engine: the base's helpers are what is under test.
class bare_engine : public qprotocol {
public:
    using qprotocol::qprotocol;
    void encap_packet(bytes_ptr&, bytes_ptr&) override {}
    void decap_packet(bytes_ptr&, bytes_ptr&) override {}
    qarray<uint8_t> get_hdr() override { return {}; }
    uint64_t get_field(field_t, qarray<uint8_t>&) override { return 0; }
    void set_hdr(qarray<uint8_t>&) override {}
    void set_field(field_t, uint64_t) override {}
    void to_xml(tinyxml2::XMLPrinter&, direction_t) override {}
};

}  // namespace

TEST(Checksum, Rfc1071AndEdgeCases) {
    bare_engine e(ENCAP);
    // RFC 1071 section 3 example: the words sum to DDF2, so the checksum is 220D.
    auto rfc = hex("0001F203F4F5F6F7");
    EXPECT_EQ(hex(e.checksum(UDP, DECAP, rfc, 0)), "220D");
    auto empty = qarray<uint8_t>();
    EXPECT_EQ(hex(e.checksum(UDP, ENCAP, empty, 0)), "FFFF");
    EXPECT_EQ(hex(e.checksum(UDP, DECAP, empty, 0)), "FFFF");
    // Odd length: the last byte is the high half of a word.
    auto odd = hex("010203");
    EXPECT_EQ(hex(e.checksum(UDP, DECAP, odd, 0)), hex(qprotocol::to_array(uint16_t(~(0x0102 + 0x0300)))));
    // A sum of FFFF gives FFFF on the sending side, never 0000.
    auto ones = hex("FFFF0000000000000000");
    EXPECT_EQ(hex(e.checksum(UDP, ENCAP, ones, 0)), "FFFF");
    EXPECT_EQ(e.get_status(), 0u);
}

TEST(Checksum, SendingIgnoresFieldAndReceivingVerifies) {
    bare_engine e(ENCAP);
    // 12-byte pseudo-header, then an 8-byte UDP header with junk in its checksum and 3 data bytes.
    auto buf =
        hex("C0A80001C0A800C7001100 0B"
            "1234 5678 000B ABCD 616263");
    auto sum = e.checksum(UDP, ENCAP, buf, 12);
    buf.update(18, sum);
    auto check = e.checksum(UDP, DECAP, buf, 12);
    EXPECT_EQ(hex(check), "0000");
    // An unknown header type on the sending side is a programming error, still summed.
    auto other = hex("0102");
    e.checksum(static_cast<iana_t>(50), ENCAP, other, 0);
    EXPECT_EQ(e.get_status(), make_status(PROTOCOL, 5, status_site(e.get_status())));
    // A header too short to hold its field is summed as it stands.
    bare_engine f(ENCAP);
    auto shortseg = hex("0102");
    EXPECT_EQ(hex(f.checksum(TCP, ENCAP, shortseg, 0)), "FEFD");
}

TEST(Padding, PatternsAndRounding) {
    bare_engine e(ENCAP);
    auto inc = e.pad(INCREMENT_PAD, 300);
    ASSERT_EQ(inc.get_size(), 300u);
    EXPECT_EQ(inc[0], 1);
    EXPECT_EQ(inc[254], 0xFF);
    EXPECT_EQ(inc[255], 0x00);
    EXPECT_EQ(inc[299], 0x2C);
    auto len = e.pad(LENGTH_PAD, 300);
    for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(len[i], 0x2C);
    auto zero = e.pad(ZERO_PAD, 5);
    EXPECT_EQ(hex(zero), "0000000000");
    // Random padding comes from the engine's source: two default-seeded engines agree.
    bare_engine g(ENCAP);
    EXPECT_EQ(hex(e.pad(RANDOM_PAD, 9)), hex(g.pad(RANDOM_PAD, 9)));
    EXPECT_EQ(e.pad(static_cast<pad_t>(4), 3).get_size(), 0u);
    EXPECT_EQ(status_error(e.get_status()), 5u);

    EXPECT_EQ(qprotocol::roundup(13, 0), 13u);
    EXPECT_EQ(qprotocol::roundup(16, 8), 16u);
    EXPECT_EQ(qprotocol::roundup(17, 8), 24u);
}

TEST(Conversions, ArraysAndNumbers) {
    EXPECT_EQ(hex(qprotocol::to_array(uint16_t(0x1234))), "1234");
    EXPECT_EQ(hex(qprotocol::to_array(uint64_t(1))), "0000000000000001");
    EXPECT_EQ(hex(qprotocol::to_array(uint8_t(0xAB))), "AB");
    EXPECT_EQ(hex(qprotocol::to_array(uint32_t(0xDEADBEEF))), "DEADBEEF");
    EXPECT_EQ(qprotocol::to_u16(hex("7F")), 0x7Fu);
    EXPECT_EQ(qprotocol::to_u32(hex("010203")), 0x010203u);
    EXPECT_EQ(qprotocol::to_u64(qarray<uint8_t>()), 0u);
    EXPECT_EQ(qprotocol::to_u8(hex("FE")), 0xFEu);
    const std::string err = qvtest::stderr_of([&] { EXPECT_EQ(qprotocol::to_u32(hex("0102030405")), 0u); });
    EXPECT_EQ(err, "In qprotocol::to_u32(), input too large : 5\n");
}

TEST(PayloadFile, SendingReadsRawReceivingWritesRaw) {
    const std::string name = "payload_file_test.bin";
    {
        std::ofstream f(name, std::ios::binary);
        f.write("\x01\x00\x02\x03\x04", 5);
    }
    {
        std::string file = name;
        bare_engine sender(ENC, file);  // a sending engine must not truncate what it reads
        ASSERT_TRUE(sender.hasfile());
        auto payload = std::make_shared<qarray<uint8_t>>();
        payload->resize(3);
        sender.get_data(payload);
        EXPECT_EQ(hex(*payload), "010002");  // zero bytes are data
        EXPECT_EQ(sender.get_status(), 0u);
        payload->resize(3);
        sender.get_data(payload);
        EXPECT_EQ(hex(*payload), "0304");
        EXPECT_EQ(status_error(sender.get_status()), 8u);  // short read at the end
    }
    {
        std::string file = name;
        bare_engine receiver(DECAP, file);
        auto payload = std::make_shared<qarray<uint8_t>>(hex("00FF00"));
        receiver.put_data(payload);
        EXPECT_EQ(receiver.get_status(), 0u);
    }
    std::ifstream in(name, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, std::string("\x00\xFF\x00", 3));
    std::remove(name.c_str());

    std::string missing = "no/such/dir/payload.bin";
    bare_engine lost(ENCAP, missing);
    EXPECT_FALSE(lost.hasfile());
    auto payload = std::make_shared<qarray<uint8_t>>();
    payload->resize(4);
    lost.get_data(payload);
    EXPECT_EQ(status_error(lost.get_status()), 10u);
    EXPECT_EQ(payload->get_size(), 0u);
}

// Payload-file names come from input files. Written, a name must keep to the
// working directory (relative, no "..", no symbolic link, a regular file with a
// single link); read, it must name a regular file. Refused names leave the
// engine without a file, with a line on standard error, and nothing outside the
// working directory changes.
TEST(PayloadFile, NamesFromInputFilesAreHeldToTheSafeForm) {
    char root_template[] = "/tmp/quorvex_payload_XXXXXX";
    ASSERT_NE(mkdtemp(root_template), nullptr);
    const std::string root = root_template, outside = root + "/outside.bin";
    const std::string precious = "precious\n";
    std::ofstream(outside, std::ios::binary) << precious;
    ASSERT_EQ(mkdir((root + "/work").c_str(), 0775), 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir((root + "/work").c_str()), 0);
    ASSERT_EQ(symlink("../outside.bin", "link.bin"), 0);
    ASSERT_EQ(symlink("..", "linkdir"), 0);
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    ASSERT_EQ(mkdir("dir", 0775), 0);
    ASSERT_EQ(link(outside.c_str(), "hard.bin"), 0);

    struct row {
        std::string name;
        bool readable;  // a regular file (through whatever path) that may be read
    } rows[] = {
        {outside, true},
        {"../outside.bin", true},
        {"link.bin", true},
        {"linkdir/outside.bin", true},
        {"hard.bin", true},
        {"fifo", false},
        {"dir", false},
        {"/dev/zero", false},
        {"dir/../../outside.bin", true},
    };
    for (const row& r : rows) {
        std::string name = r.name;
        qvtest::stderr_capture captured;
        bare_engine writer(DECAP, name);
        const std::string write_err = captured.text();
        EXPECT_FALSE(writer.hasfile()) << r.name;
        EXPECT_NE(write_err.find("In qprotocol::qprotocol(), payload file \"" + r.name + "\" not opened : "),
                  std::string::npos)
            << r.name << ": " << write_err;
        auto data = std::make_shared<qarray<uint8_t>>(hex("DEADBEEF"));
        writer.put_data(data);
        EXPECT_EQ(status_error(writer.get_status()), 12u) << r.name;

        qvtest::stderr_capture captured_err;
        bare_engine reader(ENCAP, name);
        const std::string read_err = captured_err.text();
        EXPECT_EQ(reader.hasfile(), r.readable) << r.name << ": " << read_err;
        auto got = std::make_shared<qarray<uint8_t>>(4);
        reader.get_data(got);
        if (r.readable) {
            EXPECT_EQ(read_err, "") << r.name;
            EXPECT_EQ(hex(*got), "70726563") << r.name;
        } else {
            EXPECT_NE(read_err.find("not a regular file"), std::string::npos) << r.name << ": " << read_err;
            EXPECT_EQ(status_error(reader.get_status()), 10u) << r.name;
            EXPECT_EQ(got->get_size(), 0u) << r.name;
        }
    }
    // A name that keeps to the form is written, its directories made on the way.
    {
        std::string name = "made/on/the/way.bin";
        bare_engine writer(DECAP, name);
        ASSERT_TRUE(writer.hasfile());
        auto data = std::make_shared<qarray<uint8_t>>(hex("0102"));
        writer.put_data(data);
        EXPECT_EQ(writer.get_status(), 0u);
    }
    std::ifstream made("made/on/the/way.bin", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(made)), std::istreambuf_iterator<char>()),
              std::string("\x01\x02"));

    ASSERT_EQ(chdir(here), 0);
    std::ifstream in(outside, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), precious);
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(root)) entries.push_back(e.path().filename());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"outside.bin", "work"})) << "nothing made outside";
    std::filesystem::remove_all(root);
}

TEST(Engine, DestroyedThroughBasePointer) {
    std::shared_ptr<qprotocol> e = std::make_shared<bare_engine>(DECAP);
    EXPECT_EQ(e->get_field(SPI), 0u);
    EXPECT_EQ(e->get_direction(), DECAP);
    EXPECT_EQ(qprotocol::currentDateTime().size(), 19u);
}

// Data-block obscuring: AES-256-GCM under 44 drawn bytes (IV, then key), checked
// against Crypto++'s own GCM; it opens again only when the source repeats its draw.
TEST(Obscuring, EncryptdatAndDecryptdat) {
    auto source = std::make_shared<qrand>(7);
    bare_engine e(ENCAP, source);
    auto input = std::make_shared<qarray<uint8_t>>(hex("000102030405060708090A0B0C0D0E0F10111213"));
    const auto plain = *input;
    auto sealed = std::make_shared<qarray<uint8_t>>();
    e.encryptdat(input, sealed);
    ASSERT_EQ(sealed->get_size(), 36u);
    EXPECT_EQ(input->get_size(), 0u);  // erased

    qrand again(7);
    auto key = again.getbyte(44);
    auto iv = key.split(12);
    CryptoPP::GCM<CryptoPP::AES>::Encryption gcm;
    gcm.SetKeyWithIV(key.get_ptr(), key.get_size(), iv.get_ptr(), iv.get_size());
    std::string expect;
    CryptoPP::StringSource(
        std::string(reinterpret_cast<const char*>(plain.get_ptr()), plain.get_size()), true,
        new CryptoPP::AuthenticatedEncryptionFilter(gcm, new CryptoPP::StringSink(expect), false, 16));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sealed->get_ptr()), sealed->get_size()), expect);

    source->seed(7);
    auto opened = std::make_shared<qarray<uint8_t>>();
    e.decryptdat(sealed, opened);
    EXPECT_EQ(hex(*opened), hex(plain));
    EXPECT_EQ(e.get_status(), 0u);

    // A wrong tag, or a source that moved on: the output is left alone and the check reported.
    source->seed(7);
    (*sealed)[35] ^= 0x80;
    auto untouched = std::make_shared<qarray<uint8_t>>(hex("AA"));
    e.decryptdat(sealed, untouched);
    EXPECT_EQ(hex(*untouched), "AA");
    EXPECT_EQ(status_error(e.get_status()), 6u);
    auto tiny = std::make_shared<qarray<uint8_t>>(hex("0102"));
    e.decryptdat(tiny, untouched);
    EXPECT_EQ(hex(*untouched), "AA");
}
