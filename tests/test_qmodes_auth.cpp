// Authentication and CRC side of the mode layer: hashes, HMACs, Poly1305-AES,
// SNOW 3G and ZUC integrity and the CRCs, through the factory.
#include <gtest/gtest.h>

#include "EnumString"
#include "ciphers.h"
#include "qmodes.h"
#include "stderr_capture.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::stderr_of;
using bytes = std::vector<uint8_t>;

namespace {

// Maps a kind name read from a vector file to its auth_t through EnumString. An unknown name
// records a test failure that shows the string, and the function then returns NONE_AUTH, so the
// loop goes on and the vector fails visibly instead of aborting the test.
auth_t auth_of(const std::string& name) {
    auth_t a = NONE_AUTH;
    EXPECT_TRUE(EnumString<auth_t>::To(a, name)) << name;
    return a;
}

// An empty key is passed as a null pointer with length 0, which is how the keyless kinds are
// built. dir is cast to qmodes::dir_t. count and fresh default to 0, and the tests set them only
// for SNOWA and ZUCA.
std::shared_ptr<qmodes> make_auth(auth_t a, bytes key = {}, int dir = 0, unsigned count = 0,
                                  unsigned fresh = 0) {
    return ciphers::get_auth(a, key.empty() ? nullptr : key.data(), key.size(),
                             static_cast<qmodes::dir_t>(dir), count, fresh);
}

// Feeds the whole message in one ProcessData call and then reads n bytes of result. Because n is
// the caller's tag length, truncated tags can be compared against vectors that list only a prefix.
bytes digest(qmodes& q, const bytes& msg, unsigned n) {
    q.ProcessData(msg.data(), msg.size());
    bytes out(n);
    q.result(out.data(), n);
    return out;
}

// The nine ASCII digits "123456789". The CRC tests below run over these bytes, and the catalogue's
// "check" values are compared against CRCs of this input.
const bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

}  // namespace

// The digest length is taken from the expected value, so each vector decides how many output bytes
// are compared. The SM3 file stores its digest as hex text, so its output is read at a fixed 32
// bytes and compared as text.
TEST(QmodesAuthVectors, Hashes) {
    for (const auto& v : qvtest::load_vectors("hashes.txt")) {
        SCOPED_TRACE(v.where());
        bytes expect = v.bytes("digest");
        auto q = make_auth(auth_of(v.text("auth")));
        EXPECT_EQ(qvtest::to_hex(digest(*q, v.bytes("msg"), expect.size())), qvtest::to_hex(expect));
    }
    for (const auto& v : qvtest::load_vectors("sm3.txt")) {
        SCOPED_TRACE(v.where());
        auto q = make_auth(SM3);
        EXPECT_EQ(qvtest::to_hex(digest(*q, v.bytes("msg"), 32)), v.text("digest"));
    }
}

// Both the key and the tag length come from the vector, so truncated HMACs in the file are checked
// as the prefix of the output.
TEST(QmodesAuthVectors, Hmacs) {
    for (const auto& v : qvtest::load_vectors("hmac.txt")) {
        SCOPED_TRACE(v.where());
        bytes mac = v.bytes("mac");
        auto q = make_auth(auth_of(v.text("auth")), v.bytes("key"));
        EXPECT_EQ(qvtest::to_hex(digest(*q, v.bytes("msg"), mac.size())), qvtest::to_hex(mac));
    }
}

// Each vector's key is passed as given. The second digest runs on the same object, so it only
// matches if result() has reset the state and kept the same nonce.
TEST(QmodesAuthVectors, Poly1305AesWithZeroNonce) {
    for (const auto& v : qvtest::load_vectors("poly1305-aes-zero-nonce.txt")) {
        SCOPED_TRACE(v.where());
        auto q = make_auth(POLY1305, v.bytes("key"));
        bytes msg = v.bytes("msg");
        EXPECT_EQ(qvtest::to_hex(digest(*q, msg, 16)), v.text("tag"));
        // The computation restarts after result, with the same nonce: the tag is reproducible.
        EXPECT_EQ(qvtest::to_hex(digest(*q, msg, 16)), v.text("tag"));
    }
}

// The two files store the third integrity input under different field names: "fresh" for SNOW 3G
// and "bearer" for ZUC. Both go into the factory's fresh parameter.
TEST(QmodesAuthVectors, SnowAndZucIntegrity) {
    struct File {
        const char* name;
        auth_t auth;
        const char* fresh;
    } files[] = {{"snow3g-uia2.txt", SNOWA, "fresh"}, {"zuc-eia3.txt", ZUCA, "bearer"}};
    for (const File& f : files) {
        for (const auto& v : qvtest::load_vectors(f.name)) {
            SCOPED_TRACE(v.where());
            auto q = make_auth(f.auth, v.bytes("key"), v.num("direction"), v.num("count"), v.num(f.fresh));
            bytes msg = v.bytes("msg"), mac(8, 0xAA);
            // For these kinds the length given to ProcessData is in bits, not bytes, taken from
            // length_bits. This lets vectors end partway through a byte.
            q->ProcessData(msg.data(), v.num("length_bits"));
            q->result(mac.data(), 8);  // four bytes of MAC-I, nothing more
            // mac was pre-filled with 0xAA. The first four bytes are the tag, and the check on the
            // last four proves that result wrote nothing past them although eight bytes were asked
            // for.
            EXPECT_EQ(qvtest::to_hex(bytes(mac.begin(), mac.begin() + 4)), v.text("mac"));
            EXPECT_EQ(bytes(mac.begin() + 4, mac.end()), bytes(4, 0xAA));
        }
    }
}

// get_crc with a zero polynomial, zero width and all flags false gives the same bytes as the
// get_auth path. So a zero width falls back to the kind's own parameters.
TEST(QmodesAuthVectors, Crc32ThroughBothConstructors) {
    auto a = make_auth(CRC32_IEEE);
    auto c = ciphers::get_crc(CRC32_IEEE, 0, 0, false, false, false, false);
    EXPECT_EQ(qvtest::to_hex(digest(*a, digits, 4)), "2639f4cb");
    EXPECT_EQ(qvtest::to_hex(digest(*c, digits, 4)), "2639f4cb");
}

TEST(QmodesAuthVectors, CrcPolyCatalogue) {
    // The parametrised engine through the mode layer: refin/refout map onto
    // swapin/swapout, an all-ones xorout onto compout.
    int tested = 0;
    for (const auto& v : qvtest::load_vectors("crc-catalogue.txt")) {
        unsigned width = v.num("width");
        // Width 32 is handled separately because shifting a 32-bit 1u by 32 is undefined. For
        // example, width 5 gives a mask of 0x1F.
        uint64_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
        // Catalogue entries whose refin and refout differ are skipped and are not counted in
        // tested.
        if (v.num("refin") != v.num("refout")) continue;
        SCOPED_TRACE(v.where() + " " + v.text("name"));
        // Only an init of zero maps onto zeroinit, and only an xorout equal to the mask maps onto
        // compout. Every other init or xorout value passes false.
        auto q = ciphers::get_crc(CRC_POLY, v.num("poly"), width, v.num("init") == 0, v.num("refin"),
                                  v.num("refout"), v.num("xorout") == mask);
        // Rounds the width up to whole bytes, for example width 5 gives 1 byte and width 24 gives
        // 3.
        unsigned n = (width + 7) / 8;
        bytes out = digest(*q, digits, n);
        uint64_t check = v.num("check"), got = 0;
        // A reflected output is read least significant byte first, otherwise most significant
        // first. For example, with width 16 and refout set, out[0] is the low byte.
        for (unsigned k = 0; k < n; ++k)
            got |= uint64_t(out[k]) << (v.num("refout") ? 8 * k : 8 * (n - 1 - k));
        // The mask drops any bits above the width that the padding byte might carry.
        EXPECT_EQ(got & mask, check);
        ++tested;
    }
    // Guards against a vector file that loads few or no usable entries, which would otherwise let
    // the loop pass with nothing checked.
    EXPECT_GT(tested, 10);
}

// Feeds a then b to one object. Kinds marked accumulates must equal a single digest of a followed
// by b. The other kinds must equal a digest of b alone, which shows that a second ProcessData call
// replaces the first.
TEST(QmodesAuthEdges, DigestAtOnceVersusAccumulating) {
    bytes a(10), b(20), ab;
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 7);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 13 + 1);
    ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    struct Case {
        auth_t auth;
        bytes key;
        unsigned n;
        bool accumulates;
    } cases[] = {{SHA256, {}, 32, false},   {HMAC_SHA2_256, bytes(32, 7), 32, false},
                 {MD5, {}, 16, false},      {SHA3_256, {}, 32, true},
                 {SHAKE128, {}, 20, true},  {SM3, {}, 32, true},
                 {CRC32_IEEE, {}, 4, true}, {POLY1305, bytes(32, 9), 16, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(EnumString<auth_t>::From(c.auth));
        auto two = make_auth(c.auth, c.key);
        two->ProcessData(a.data(), a.size());
        two->ProcessData(b.data(), b.size());
        bytes got(c.n);
        two->result(got.data(), c.n);
        auto one = make_auth(c.auth, c.key);
        EXPECT_EQ(got, digest(*one, c.accumulates ? ab : b, c.n));
        if (!c.accumulates) {  // and a single message of all 30 bytes differs
            auto whole = make_auth(c.auth, c.key);
            EXPECT_NE(got, digest(*whole, ab, c.n));
        }
    }
}

TEST(QmodesAuthEdges, ResultWritesAtMostLen) {
    // Short ICV buffers: every kind stops at len.
    struct Case {
        std::shared_ptr<qmodes> q;
        unsigned len;
    } cases[] = {{make_auth(HMAC_SHA2_256, bytes(32, 1)), 12},
                 {make_auth(SHA256), 3},
                 {make_auth(POLY1305, bytes(32, 2)), 8},
                 {make_auth(SNOWA, bytes(16, 3)), 2},
                 {make_auth(ZUCA, bytes(16, 4)), 1},
                 {ciphers::get_crc(CRC_POLY, 0x07, 8, true, false, false, false), 0},
                 {ciphers::get_crc(CRC_POLY, 0x1021, 16, false, false, false, false), 1},
                 {ciphers::get_crc(CRC_POLY, 0x5D6DCB, 24, false, false, false, false), 2}};
    for (auto& c : cases) {
        // Seventy bytes of 0xAA, larger than any tag requested here, so every untouched byte can
        // be checked.
        bytes out(70, 0xAA);
        // SNOWA and ZUCA take a length in bits, so 72 bits gives them the same nine bytes that the
        // other kinds get.
        c.q->ProcessData(digits.data(), c.q->get_auth() == SNOWA || c.q->get_auth() == ZUCA ? 72 : 9);
        // A len of 0, as for the CRC-8 case, must leave the whole buffer untouched.
        c.q->result(out.data(), c.len);
        EXPECT_EQ(bytes(out.begin() + c.len, out.end()), bytes(70 - c.len, 0xAA))
            << EnumString<auth_t>::From(c.q->get_auth());
    }
    // HMAC-SHA-256 truncated to 16 bytes is the front of the full MAC.
    auto full = make_auth(HMAC_SHA2_256, bytes(32, 0x42)), part = make_auth(HMAC_SHA2_256, bytes(32, 0x42));
    // One hundred bytes of 0x61 fed to two objects with the same key. One is read at 32 bytes and
    // the other at 16.
    bytes hundred(100, 0x61), f = digest(*full, hundred, 32), p = digest(*part, hundred, 16);
    EXPECT_EQ(p, bytes(f.begin(), f.begin() + 16));
    // A request beyond an accumulating digest is refused and writes nothing.
    auto sha3 = make_auth(SHA3_256);
    bytes big(40, 0xAA);
    // SHA3_256 gives 32 bytes, so asking for 40 is refused. stderr_of captures the message that
    // result prints.
    std::string err = stderr_of([&] { sha3->result(big.data(), 40); });
    EXPECT_EQ(big, bytes(40, 0xAA));
    // rfind with a start position of 0 matching at 0 checks that err begins with this prefix.
    EXPECT_EQ(err.rfind("In qmodes::result() exception caught : ", 0), 0u) << err;
}

// Each refused build prints exactly one line but still returns an object. That object has no
// engine, leaves the output buffer untouched and reports "no engine" once ProcessData and result
// are called.
TEST(QmodesAuthMessages, RefusedKindsKeysAndWidths) {
    struct Case {
        std::function<std::shared_ptr<qmodes>()> build;
        const char* line;
    } cases[] = {
        {[] { return make_auth(POLY1305, bytes(16)); },
         "In qmodes::qmodes, for auth POLY1305 invalid key length : 16\n"},
        {[] { return make_auth(SM3, bytes(16)); },
         "In qmodes::qmodes, for auth SM3 invalid key length : 16\n"},
        {[] { return make_auth(CRC32_IEEE, bytes(4)); },
         "In qmodes::qmodes, for auth CRC32_IEEE invalid key length : 4\n"},
        {[] { return make_auth(SNOWA, bytes(8)); },
         "In qmodes::qmodes, for auth SNOWA invalid key length : 8\n"},
        {[] { return make_auth(AES_CMAC, bytes(16)); },
         "In ciphers::get_auth(), unknown authentication requested: AES_CMAC\n"},
        {[] { return make_auth(CRC16); },
         "In ciphers::get_auth(), unknown authentication requested: CRC16\n"},
        {[] { return ciphers::get_crc(CRC_POLY, 0x07, 0, true, false, false, false); },
         "In qmodes::qmodes, for CRC: CRC_POLY invalid key length : 0\n"},
        {[] { return ciphers::get_crc(CRC_POLY, 0x07, 33, true, false, false, false); },
         "In qmodes::qmodes, for CRC: CRC_POLY invalid key length : 33\n"},
        {[] { return ciphers::get_crc(CRC16, 0x8005, 33, false, false, false, false); },
         "In qmodes::qmodes, for CRC: CRC16 invalid key length : 33\n"},
        // qcrc refuses a kind that is no CRC itself; the object then gives no output.
        {[] { return ciphers::get_crc(SHA1, 0x07, 8, false, false, false, false); },
         "In qcrc::qcrc(), invalid CRC requested: SHA1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::shared_ptr<qmodes> q;
        EXPECT_EQ(stderr_of([&] { q = c.build(); }), c.line);
        ASSERT_TRUE(q);
        EXPECT_FALSE(q->has_engine());
        bytes out(8, 0xAA);
        std::string err = stderr_of([&] {
            q->ProcessData(digits.data(), digits.size());
            q->result(out.data(), 8);
        });
        EXPECT_EQ(out, bytes(8, 0xAA));
        EXPECT_NE(err.find("In qmodes::result(), no engine for "), std::string::npos) << err;
    }
}

namespace {

// How a named kind takes the caller's flags.
enum flag_rule { FROM_ZERO_PLAIN, ZEROINIT_ONLY, ALL_FOUR };

// The polynomial, width and flags here are what the kind must match when it is built with width 0.
struct named_kind {
    auth_t kind;
    unsigned polynomial, width;
    flag_rule rule;
    bool zeroinit, swapin, swapout, compout;  // its own flags, without the caller's
} const kNamed[] = {
    {CRC5, 0x07, 5, FROM_ZERO_PLAIN, true, false, false, false},
    {CRC7, 0x07, 7, FROM_ZERO_PLAIN, true, false, false, false},
    {CRC8, 0x07, 8, FROM_ZERO_PLAIN, true, false, false, false},
    {CRC11, 0x07, 11, ZEROINIT_ONLY, false, false, false, false},
    {CRC12, 0x07, 12, ZEROINIT_ONLY, false, false, false, false},
    {CRC16, 0x8005, 16, ALL_FOUR, false, true, true, true},
    {CRC16_CCITT, 0x1021, 16, ZEROINIT_ONLY, false, false, false, false},
    {CRC24, 0x864CFB, 24, ALL_FOUR, false, true, true, true},
    {CRC32_IETF, 0x1EDC6F41, 32, ALL_FOUR, false, true, true, true},
    {CRC32_IEEE, 0x04C11DB7, 32, ALL_FOUR, false, true, true, true},
};

// Gives fixed bytes from an index and a seed, so any failure can be reproduced. For example, with
// i = 0 and seed = 3 the byte is 51.
bytes pseudo_random(size_t n, unsigned seed) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 131 + seed * 17) ^ (i >> 3));
    return b;
}

}  // namespace

// Every named kind is the CRC_POLY of its parameters: without a width its own
// polynomial, width and flags (whatever flags are passed); with a width the
// polynomial and width given, and the caller's flags as far as the kind takes them.
TEST(QmodesAuthCrc, NamedKindsAreCrcPolyWithTheirParameters) {
    const bytes data = pseudo_random(77, 3);
    for (const named_kind& k : kNamed) {
        SCOPED_TRACE(EnumString<auth_t>::From(k.kind));
        std::string err = stderr_of([&] {
            // f covers all 16 flag combinations. Bit 0 is zeroinit, bit 1 swapin, bit 2 swapout
            // and bit 3 compout.
            for (unsigned f = 0; f < 16; ++f) {
                // With polynomial and width 0, the kind must ignore the flags and match CRC_POLY
                // built with its own table row.
                auto own = ciphers::get_crc(k.kind, 0, 0, f & 1, f & 2, f & 4, f & 8);
                auto poly = ciphers::get_crc(CRC_POLY, k.polynomial, k.width, k.zeroinit, k.swapin, k.swapout,
                                             k.compout);
                const unsigned n = (k.width + 7) / 8;
                EXPECT_EQ(digest(*own, data, n), digest(*poly, data, n)) << "own parameters, flags " << f;

                // Moves the width through 1 to 32 as f changes. For example, CRC8 with f = 3 gives
                // 1 + (21 + 8) % 32 = 30. The polynomial is shifted right by f bits.
                const unsigned width = 1 + (f * 7 + k.width) % 32, polynomial = 0x9E3779B9u >> f;
                const bool z = f & 1, i = f & 2, o = f & 4, c = f & 8;
                auto given = ciphers::get_crc(k.kind, polynomial, width, z, i, o, c);
                auto same = k.rule == ALL_FOUR ? ciphers::get_crc(CRC_POLY, polynomial, width, z, i, o, c)
                            : k.rule == ZEROINIT_ONLY
                                ? ciphers::get_crc(CRC_POLY, polynomial, width, z, 0, 0, 0)
                                : ciphers::get_crc(CRC_POLY, polynomial, width, 1, 0, 0, 0);
                const unsigned m = (width + 7) / 8;
                EXPECT_EQ(digest(*given, data, m), digest(*same, data, m))
                    << "width " << width << " flags " << f;
            }
        });
        // No combination may print anything, so every width from 1 to 32 is accepted.
        EXPECT_EQ(err, "");
    }
}

// CRC32_IEEE keeps the dependency's CRC-32 for its standard parameters, and
// its bytes are the parametrised engine's with the same parameters, over
// every length and however the data is cut; other parameters are computed.
TEST(QmodesAuthCrc, Crc32IeeeIsTheParametrisedCrcWithItsParameters) {
    // Lengths run from 0 to 294 in steps of 7, which includes empty data.
    for (unsigned n = 0; n < 300; n += 7) {
        const bytes data = pseudo_random(n, n);
        auto standard = ciphers::get_crc(CRC32_IEEE, 0x04C11DB7, 32, false, true, true, true);
        auto poly = ciphers::get_crc(CRC_POLY, 0x04C11DB7, 32, false, true, true, true);
        // Splits the data at a third, so the standard path is fed in two calls. With n = 0 both
        // calls are empty.
        const size_t cut = n / 3;
        standard->ProcessData(data.data(), cut);
        standard->ProcessData(data.data() + cut, n - cut);
        bytes a(4);
        standard->result(a.data(), 4);
        EXPECT_EQ(a, digest(*poly, data, 4)) << n;
    }
    // Setting zeroinit on CRC32_IEEE gives the same bytes as CRC_POLY with the same flags, and
    // bytes different from those the standard parameters give.
    auto from_zero = ciphers::get_crc(CRC32_IEEE, 0x04C11DB7, 32, true, true, true, true);
    auto poly = ciphers::get_crc(CRC_POLY, 0x04C11DB7, 32, true, true, true, true);
    EXPECT_EQ(digest(*from_zero, digits, 4), digest(*poly, digits, 4));
    auto standard = ciphers::get_crc(CRC32_IEEE, 0x04C11DB7, 32, false, true, true, true);
    EXPECT_NE(digest(*from_zero, digits, 4), digest(*standard, digits, 4));
}

// The digest size the length checks hold ICVs to is the one the dependency's
// HMAC gives; every other kind has none.
TEST(QmodesAuthEdges, HmacDigestSizeIsTheDependencysDigest) {
    // Sixteen zero bytes, a key that every HMAC kind accepts here.
    unsigned char key[16] = {};
    // Walks every auth_t value up to CRC_POLY and treats the range from HMAC_MD5 to HMAC_SHA3_512
    // as the HMAC kinds.
    for (int a = 0; a <= static_cast<int>(CRC_POLY); ++a) {
        const auto auth = static_cast<auth_t>(a);
        const bool hmac = auth >= HMAC_MD5 && auth <= HMAC_SHA3_512;
        if (!hmac) {
            EXPECT_EQ(qmodes::hmac_digest_size(auth), 0u) << EnumString<auth_t>::From(auth);
            continue;
        }
        auto m = ciphers::get_auth(auth, key, sizeof key, qmodes::ENCRYPT, 0, 0);
        ASSERT_TRUE(m && m->has_engine()) << EnumString<auth_t>::From(auth);
        // The size that hmac_digest_size reports must equal the tag length of a built HMAC object.
        EXPECT_EQ(qmodes::hmac_digest_size(auth), m->get_taglen()) << EnumString<auth_t>::From(auth);
    }
}
