// Memory-blob record and engine: blob sizes, sealing and opening with every AES
// key size, tampering, refused keys, malformed blobs, status per operation,
// field access and XML. The blob bytes themselves are checked against an
// independent model in BlobOracle.python.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "field_reach_sweep.h"
#include "qmemblob.h"
#include "qmodes.h"
#include "record_xml.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::stderr_of;
using qvtest::xml_of;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

// Fills n bytes with start + 13*i, wrapping at 256, so each start value gives different keys and
// data. For example, pattern(3, 0x21) gives 0x21, 0x2E, 0x3B.
bytes pattern(uint32_t n, uint8_t start) {
    bytes a(n);
    for (uint32_t i = 0; i < n; ++i) a[i] = static_cast<uint8_t>(start + 13 * i);
    return a;
}

// Builds a record from keklen BKEK bytes and keylen blob-key bytes. The local arrays end when this
// function returns, so the record is relied on to hold its own bytes.
std::shared_ptr<qmemblobsa> record(uint32_t keklen, uint32_t keylen, direction_t dir = ENCAP) {
    bytes kek = pattern(keklen, 0x21), key = pattern(keylen, 0x5A);
    return std::make_shared<qmemblobsa>(dir, kek.get_ptr(), keklen, key.get_ptr(), keylen);
}

// Ties together a seeded random source, a record and the engine built from both. Each test seals
// and opens through one engine, so get_status reflects the last call.
struct blob_engine {
    std::shared_ptr<qrand> rand;
    std::shared_ptr<qmemblobsa> sa;
    std::shared_ptr<qmemblob> engine;
    blob_engine(std::shared_ptr<qmemblobsa> r, uint64_t seed = 1)
        : rand(std::make_shared<qrand>(seed)),
          sa(std::move(r)),
          engine(std::make_shared<qmemblob>(rand, sa)) {}

    // Sealing is encap_packet and opening is decap_packet. Each wraps the input in a fresh shared
    // array and returns whatever the engine put in out.
    bytes_ptr seal(const bytes& data) {
        auto in = std::make_shared<bytes>(data);
        bytes_ptr out;
        engine->encap_packet(in, out);
        return out;
    }
    bytes_ptr open(const bytes& blob) {
        auto in = std::make_shared<bytes>(blob);
        bytes_ptr out;
        engine->decap_packet(in, out);
        return out;
    }
};

// The masks keep the upper 16 bits, so the checks below compare only that half of a status.
const uint32_t kIcvFailure = make_status(BLOB, 6, 0) & 0xFFFF0000;
const uint32_t kKeySize = make_status(BLOB, 27, 0) & 0xFFFF0000;

}  // namespace

// With a 32-byte blob key, the blob is key + data + 16 + 8, padded with 1 to 16 bytes to whole
// blocks. One data byte gives 32+1+16+8 = 57, padded to 64. Eight data bytes give exactly 64, yet
// the blob is 80, so even whole blocks get a full 16-byte padding block.
TEST(QMemBlob, BlobSizesFollowTheDataLength) {
    struct {
        uint32_t data, blob;
    } const cases[] = {{0, 64}, {1, 64}, {8, 80}, {9, 80}, {24, 96}, {100, 160}};
    for (const auto& c : cases) {
        blob_engine b(record(32, 32));
        bytes_ptr blob = b.seal(pattern(c.data, 3));
        EXPECT_EQ(blob->get_size(), c.blob) << c.data << " data bytes";
        EXPECT_EQ(b.engine->get_status(), 0u);
    }
}

// Every BKEK and blob-key length AES takes is crossed with data lengths around one block and one
// long length. Each must seal to whole blocks and open back to the same bytes with a clear status.
TEST(QMemBlob, SealedBlobsOpenWithEveryAesKeySize) {
    for (uint32_t keklen : {16u, 24u, 32u})
        for (uint32_t keylen : {16u, 24u, 32u})
            for (uint32_t n : {0u, 1u, 15u, 16u, 17u, 333u}) {
                blob_engine b(record(keklen, keylen));
                const bytes data = pattern(n, 0x40);
                bytes_ptr blob = b.seal(data);
                EXPECT_EQ(blob->get_size() % 16, 0u);
                bytes_ptr back = b.open(*blob);
                EXPECT_EQ(b.engine->get_status(), 0u) << keklen << "/" << keylen << "/" << n;
                EXPECT_TRUE(*back == data) << keklen << "/" << keylen << "/" << n;
            }
}

// 40 data bytes seal to 112 bytes (32+40+16+8 = 96, plus a full padding block). Flipping one bit
// at spots across the first 96 bytes must give the ICV status and an empty output, not partial
// data.
TEST(QMemBlob, AnyChangedByteOfTheEncryptedKeyOrBodyRefusesTheBlob) {
    blob_engine b(record(32, 32));
    const bytes_ptr blob = b.seal(pattern(40, 9));
    for (uint32_t i : {0u, 5u, 31u, 32u, 50u, 71u, 80u, 95u}) {
        bytes changed = *blob;
        changed[i] ^= 0x01;
        bytes_ptr out = b.open(changed);
        EXPECT_EQ(b.engine->get_status() & 0xFFFF0000, kIcvFailure) << "byte " << i;
        EXPECT_TRUE(out->empty()) << "byte " << i;
    }
}

// Two engines seeded alike give the same first blob, and a second seal on one engine differs. So
// the nonce comes from the seeded source and advances with it.
TEST(QMemBlob, NoncesComeFromTheGivenRandomSource) {
    blob_engine a(record(32, 32), 7), b(record(32, 32), 7);
    const bytes data = pattern(20, 1);
    bytes_ptr a1 = a.seal(data), a2 = a.seal(data), b1 = b.seal(data);
    EXPECT_TRUE(*a1 == *b1);
    EXPECT_FALSE(*a1 == *a2);
}

// Each pair has one length AES refuses (48, 20 or 0). Sealing then sets the key-size status and
// returns an empty, non-null blob.
TEST(QMemBlob, KeysThatAesRefusesGiveKeySizeStatusAndNoBlob) {
    struct {
        uint32_t keklen, keylen;
    } const cases[] = {{16, 48}, {20, 32}, {0, 32}, {32, 0}};
    for (const auto& c : cases) {
        blob_engine b(record(c.keklen, c.keylen));
        bytes_ptr blob;
        // stderr_of keeps the engine's report out of the test output; its text is not checked
        // here.
        stderr_of([&] { blob = b.seal(pattern(10, 1)); });
        EXPECT_EQ(b.engine->get_status() & 0xFFFF0000, kKeySize) << c.keklen << "/" << c.keylen;
        EXPECT_TRUE(blob->empty());
        // The record keeps what it was given.
        EXPECT_EQ(b.sa->get_field<bytes>(BLOBKEY).get_size(), c.keylen);
    }
}

TEST(QMemBlob, MalformedBlobsAreRefusedWithoutReadingPastThem) {
    blob_engine good(record(32, 32));
    // This blob is 80 bytes (32+9+16+8 = 65, padded to 80), and each case below must fail with the
    // ICV status.
    const bytes blob = *good.seal(pattern(9, 1));

    // Lengths the record claims and the blob cannot hold.
    auto long_kek = record(32, 32);
    // The lengths are raised to 64 while the keys stay 32 bytes, so they point past what the
    // record and the blob hold.
    long_kek->set_field<uint32_t>(BKEKLEN, 64);
    auto long_key = record(32, 32);
    long_key->set_field<uint32_t>(BLOBKEYLEN, 64);
    // 63 bytes is not a multiple of 16. 48 is whole blocks but under the 57 that a 32-byte key,
    // 16-byte tag, one padding byte and 8-byte nonce need. A 64-byte blob key needs 89, over the
    // 80 the blob has.
    struct {
        const char* what;
        std::shared_ptr<qmemblobsa> sa;
        bytes input;
    } const cases[] = {
        {"empty", record(32, 32), bytes()},
        {"not whole blocks", record(32, 32), blob.extract(0, 63)},
        {"shorter than key, tag, padding and nonce", record(32, 32), blob.extract(0, 48)},
        {"BKEKLEN above the BKEK", long_kek, blob},
        {"BLOBKEYLEN above the blob", long_key, blob},
    };
    for (const auto& c : cases) {
        blob_engine b(c.sa);
        bytes_ptr out = b.open(c.input);
        EXPECT_EQ(b.engine->get_status() & 0xFFFF0000, kIcvFailure) << c.what;
        EXPECT_TRUE(out->empty()) << c.what;
    }
}

TEST(QMemBlob, APaddingByteReachingIntoTheKeyIsRefused) {
    // A blob whose padding byte claims 255 bytes, sealed by hand under the same BKEK.
    auto sa = record(32, 32);
    // The byte just before the last eight is set to 255, far more than a 64-byte blob holds.
    // Encrypting in place with AES-ECB under the record's BKEK builds the blob without the engine.
    bytes plain = pattern(64, 0);
    plain[64 - 9] = 255;
    bytes kek = sa->get_field<bytes>(BKEK);
    auto ecb = std::make_shared<qmodes>(qmodes::AES, qmodes::ENCRYPT, qmodes::ECB, kek.get_ptr(), 32, nullptr,
                                        0, 0, 0, 0);
    ecb->ProcessData(plain.get_ptr(), plain.get_ptr(), 64, nullptr, 0, nullptr, 0);
    blob_engine b(sa);
    bytes_ptr out = b.open(plain);
    EXPECT_EQ(b.engine->get_status() & 0xFFFF0000, kIcvFailure);
    EXPECT_TRUE(out->empty());
}

// A failed open leaves a non-zero status, yet the next open of the untouched blob reports zero, so
// each operation starts with a cleared status.
TEST(QMemBlob, EachOperationStartsFromAClearStatus) {
    blob_engine b(record(32, 32));
    const bytes data = pattern(12, 2);
    bytes blob = *b.seal(data);
    bytes bad = blob;
    bad[0] ^= 0xFF;
    b.open(bad);
    ASSERT_NE(b.engine->get_status(), 0u);
    bytes_ptr back = b.open(blob);
    EXPECT_EQ(b.engine->get_status(), 0u);
    EXPECT_TRUE(*back == data);
}

TEST(QMemBlob, OpeningUsesTheRecordsBlobKeyLength) {
    // A 16-byte blob key: opening with a fixed 32 would take tag bytes as key.
    blob_engine b(record(32, 16));
    const bytes data = pattern(33, 8);
    bytes_ptr blob = b.seal(data);
    // 33 data bytes with a 16-byte key make 16+33+16+8 = 73, padded by 7 to 80.
    EXPECT_EQ(blob->get_size(), 16u + 33 + 16 + 7 + 8);
    EXPECT_TRUE(*b.open(*blob) == data);
    EXPECT_EQ(b.engine->get_status(), 0u);
}

TEST(QMemBlob, ConstructorsAndRecordExchange) {
    auto rand = std::make_shared<qrand>(3);
    bytes kek = pattern(16, 1), key = pattern(24, 2);
    // The pointer constructor builds its own record, defaults to ENCAP, and keeps the 16-byte BKEK
    // and 24-byte blob key it was given.
    qmemblob raw(rand, kek.get_ptr(), 16, key.get_ptr(), 24);
    EXPECT_EQ(raw.get_direction(), ENCAP);
    std::shared_ptr<qmemblobsa> held;
    raw.get_security(held);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->get_field<bytes>(BKEK) == kek);
    EXPECT_EQ(held->get_field<uint32_t>(BLOBKEYLEN), 24u);

    // Shared: the engine and the caller hold one record.
    auto sa = record(32, 32, DECAP);
    qmemblob shared(rand, sa);
    EXPECT_EQ(shared.get_direction(), DECAP);
    std::shared_ptr<qmemblobsa> out;
    // get_security hands the shared record out once. The first call returns the caller's own
    // pointer; the second leaves out null.
    shared.get_security(out);
    EXPECT_EQ(out.get(), sa.get());
    shared.get_security(out);
    EXPECT_FALSE(out);

    // Copied: an independent record.
    qmemblob copied(rand, *sa);
    std::shared_ptr<qmemblobsa> copy;
    copied.get_security(copy);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), sa.get());
    EXPECT_EQ(xml_of(*copy, DECAP), xml_of(*sa, DECAP));
}

// These engine calls only report. get_hdr returns an empty array, get_field returns zero, and none
// of them sets the status.
TEST(QMemBlob, HeaderAndFieldOperationsOnlyReport) {
    blob_engine b(record(32, 32));
    bytes hdr;
    EXPECT_EQ(stderr_of([&] { EXPECT_TRUE(b.engine->get_hdr().empty()); }),
              "In qmemblob::get_hdr(), not implemented\n");
    EXPECT_EQ(stderr_of([&] { b.engine->set_hdr(hdr); }), "In qmemblob::set_hdr(), not implemented\n");
    EXPECT_EQ(stderr_of([&] { b.engine->set_field(BKEK, 1); }),
              "In qmemblob::set_field(), not implemented\n");
    EXPECT_NE(stderr_of([&] { EXPECT_EQ(b.engine->get_field(BKEK, hdr), 0u); }), "");
    EXPECT_EQ(b.engine->get_status(), 0u);
}

TEST(QMemBlobSa, DefaultsXmlAndLengthsApartFromKeys) {
    // The default record has 32-byte all-zero keys (64 hex zeros) and both lengths at 32.
    qmemblobsa sa;
    const std::string zeros(64, '0');
    EXPECT_EQ(xml_of(sa, ENCAP), "<security name=\"memblobsa\" dir=\"ENCAP\" bkeklen=\"32\" bkek=\"" + zeros +
                                     "\" blobkeylen=\"32\" blobkey=\"" + zeros + "\"/>\n");
    // Keys and lengths are set apart: a 16-byte BKEK leaves BKEKLEN at 32, and setting BLOBKEYLEN
    // to 16 leaves the blob key at 32 bytes.
    sa.set_field<bytes>(BKEK, pattern(16, 0));
    EXPECT_EQ(sa.get_field<uint32_t>(BKEKLEN), 32u);
    sa.set_field<uint32_t>(BLOBKEYLEN, 16);
    EXPECT_EQ(sa.get_field<bytes>(BLOBKEY).get_size(), 32u);
    // Writing the XML under DECAP stores DECAP as the record's direction.
    xml_of(sa, DECAP);
    EXPECT_EQ(sa.get_field<direction_t>(DIRECTION), DECAP);

    // The pointer constructor copies only the stated lengths from the 40-byte sources: 16 bytes
    // for BKEK and 24 for the blob key.
    qmemblobsa raw(DECAP, pattern(40, 1).get_ptr(), 16, pattern(40, 2).get_ptr(), 24);
    EXPECT_EQ(raw.get_field<bytes>(BKEK).get_size(), 16u);
    EXPECT_EQ(raw.get_field<bytes>(BLOBKEY).get_size(), 24u);
}

// Each wrong-type or unknown access writes exactly one line and returns a fallback: zero, ENCAP,
// an empty array or a non-null empty shared array. The XML taken before and after shows the record
// unchanged.
TEST(QMemBlobSa, UnknownFieldsReportAndChangeNothing) {
    qmemblobsa sa;
    struct {
        std::function<void()> call;
        const char* line;
    } const cases[] = {
        {[&] { EXPECT_EQ(sa.get_field<uint32_t>(BKEK), 0u); },
         "In qmemblobsa::get_field(), unknown uint32_t field requested : BKEK\n"},
        {[&] { sa.set_field<uint32_t>(SPI, 1); },
         "In qmemblobsa::set_field(field, uint32_t), unknown uint32_t field requested : SPI\n"},
        {[&] { sa.set_field<direction_t>(BKEK, DECAP); },
         "In qmemblobsa::set_field(), unknown field requested for direction_t : BKEK\n"},
        {[&] { EXPECT_EQ(sa.get_field<direction_t>(BKEK), ENCAP); },
         "In qmemblobsa::get_field(), unknown field requested for direction_t : BKEK\n"},
        {[&] { EXPECT_TRUE(sa.get_field<bytes>(BKEKLEN).empty()); },
         "In qmemblobsa::get_field(), unknown qarray<uint8_t> field requested : BKEKLEN\n"},
        {[&] {
             auto p = sa.get_field<bytes_ptr>(DIRECTION);
             ASSERT_TRUE(p);
             EXPECT_TRUE(p->empty());
         },
         "In qmemblobsa::get_field(), unknown std::shared_ptr<qarray<uint8_t>> field requested : "
         "DIRECTION\n"},
    };
    const std::string before = xml_of(sa, ENCAP);
    for (const auto& c : cases) EXPECT_EQ(stderr_of(c.call), c.line);
    EXPECT_EQ(xml_of(sa, ENCAP), before);
}

// Which fields each accessor type reaches, with every other identifier's line
// and fallback; copies hand their arrays on tagged BIG.
TEST(QMemBlobSa, EveryAccessorReachesItsFieldsAndReportsEveryOther) {
    using qvtest::expect_reach;
    // A DECAP record with unequal key lengths, written back as DECAP so the XML keeps that
    // direction through the sweep.
    qmemblobsa sa(DECAP, pattern(16, 1).get_ptr(), 16, pattern(24, 2).get_ptr(), 24);
    const auto xml = [&] { return xml_of(sa, DECAP); };
    expect_reach<direction_t>(sa, {DIRECTION}, {DIRECTION},
                              {"In qmemblobsa::get_field(), unknown field requested for direction_t : ",
                               "In qmemblobsa::set_field(), unknown field requested for direction_t : "},
                              ENCAP, xml);
    // Only the two lengths are uint32_t fields, and here the set line names the type twice.
    expect_reach<uint32_t>(sa, {BKEKLEN, BLOBKEYLEN}, {BKEKLEN, BLOBKEYLEN},
                           {"In qmemblobsa::get_field(), unknown uint32_t field requested : ",
                            "In qmemblobsa::set_field(field, uint32_t), unknown uint32_t field requested : "},
                           0u, xml);
    expect_reach<bytes>(
        sa, {BKEK, BLOBKEY}, {BKEK, BLOBKEY},
        {"In qmemblobsa::get_field(), unknown qarray<uint8_t> field requested : ",
         "In qmemblobsa::set_field(field, qarray<uint8_t>), unknown qarray<uint8_t> field requested : "},
        bytes(), xml);
    // The shared-pointer accessor reaches the same two arrays as the plain one.
    expect_reach<bytes_ptr>(sa, {BKEK, BLOBKEY}, {BKEK, BLOBKEY},
                            {"In qmemblobsa::get_field(), unknown std::shared_ptr<qarray<uint8_t>> field "
                             "requested : ",
                             "In qmemblobsa::set_field(field, std::shared_ptr<qarray<uint8_t>>), unknown "
                             "std::shared_ptr<qarray<uint8_t>> field requested : "},
                            bytes_ptr(), xml);

    // An array tagged LITTLE keeps its tag in the record (the shared form reads
    // it back in order); a copy holds the same bytes tagged BIG.
    for (field_t f : {BKEK, BLOBKEY}) {
        // After a LITTLE-tagged write, the shared form reads the bytes back in the order given.
        sa.set_field<bytes>(f, bytes(std::string("0102"), LITTLE));
        EXPECT_EQ(sa.get_field<bytes_ptr>(f)->to_string(false, 0, false), "0102");
    }
    // The copy writes the same XML, but its arrays come back tagged BIG, so the shared form reads
    // "0201".
    qmemblobsa copy(sa);
    EXPECT_EQ(xml_of(copy, DECAP), xml());
    for (field_t f : {BKEK, BLOBKEY})
        EXPECT_EQ(copy.get_field<bytes_ptr>(f)->to_string(false, 0, false), "0201");
}
