// SSL, TLS and DTLS streams of the generator: the draw order for each version
// against an independent model of the random source, the key block through the
// TLS PRF, every suite of the four lists decoding in the engine and opening its
// own records, the rules by suite, refusals naming their cause, post-processing
// of streams with random IVs (file and memory) and the read-back of a generated
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../generator/genvec_lists.h"
#include "../generator/genvec_tls.h"
#include "byte_arrays.h"
#include "doc_page.h"
#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qtls.h"
#include "qtlsa.h"
#include "source_dir.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::arr;
using qvtest::parse;
using qvtest::quorvex_doc;
using qvtest::refdraws;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

// A plain substring test, so a token also matches inside longer words: "DES" is found in
// "3DES_EDE", and "256" is found in a hash name such as SHA256. The callers below order their
// checks with this in mind.
bool has(const std::string& name, const char* token) { return name.find(token) != std::string::npos; }

// The key bytes of a suite's bulk cipher, by its name (not by its hash's:
// TLS_RSA_WITH_AES_128_CBC_SHA256 is AES-128). A NULL cipher has no key: its
// length only places the MAC key in the key block.
uint32_t cipher_key_bytes(const std::string& name) {
    // A NULL cipher takes 32 when "256" occurs anywhere in the name and 16 otherwise. So
    // TLS_NULL_WITH_NULL_NULL and TLS_RSA_PSK_WITH_NULL_SHA384 give 16. The NULL_NULL test below
    // relies on that 16.
    if (has(name, "WITH_NULL_")) return has(name, "256") ? 32 : 16;
    // The tokens name the cipher's own size ("AES_256", not a bare "256"). This is why
    // TLS_RSA_WITH_AES_128_CBC_SHA256 still falls through to 16.
    if (has(name, "AES_256") || has(name, "CAMELLIA_256") || has(name, "ARIA_256") || has(name, "CHACHA20"))
        return 32;
    // "3DES_EDE" is tested before "DES" because "DES" is a substring of it; with the order
    // reversed, 3DES would give 8. Any other name, such as an AES_128 or RC4_128 suite, gives 16.
    return has(name, "3DES_EDE") ? 24 : has(name, "DES") ? 8 : 16;
}

// Wraps the attributes in a one-protocol document and returns qvtest's drawing, holding the record
// or the error text. A name="tlsa" attribute is added unless the caller supplies a name, which
// lets refusal rows pass another name.
qvtest::drawing draw(uint64_t seed, const std::string& dir, const std::string& attributes,
                     const std::string& format = "quorx") {
    // A plain substring search: any attribute text containing "name=" suppresses the default name.
    const std::string name = attributes.find("name=") == std::string::npos ? "name=\"tlsa\" " : "";
    return qvtest::draw_stream(
        seed, "<protocol prot=\"TLS\" dir=\"" + dir + "\"><security " + name + attributes + "/></protocol>",
        format);
}

// Any string other than the first three versions falls to the TLS12 list, "DTLS" included. The
// tests below rely on DTLS picking from, and being accepted against, the TLS12 list.
const char* list_of(const std::string& ver) {
    return ver == "SSL30"   ? genvec_lists::ssl30_suites
           : ver == "TLS10" ? genvec_lists::tls10_suites
           : ver == "TLS11" ? genvec_lists::tls11_suites
                            : genvec_lists::tls12_suites;
}

// Splits the colon-separated list text into its names in order. A leading or doubled colon would
// yield an empty item, which the count checks below would catch.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ':');) out.push_back(item);
    return out;
}

// Seals a payload with one engine on a copy of the record and opens it with
// another: the status of each and the opened payload.
struct trip {
    // Statuses of the sending engine just after construction, after sealing, and of the receiving
    // engine after opening; callers expect each to be 0.
    uint32_t built, sent, opened;
    bytes payload;
};
// The sender's record is forced to ENCAP, and both records lose any anti-replay window (ARLEN 0,
// empty ARWIN). The receiver's record keeps its drawn direction. Both engines share one qrand
// seeded with 5, so the random IVs the sender draws repeat from run to run.
trip round_trip(const std::shared_ptr<qtlsa>& sa, const bytes& payload) {
    auto rand = std::make_shared<qrand>(5);
    std::string normal = "NORMAL";
    auto tx_rec = std::make_shared<qtlsa>(const_cast<std::shared_ptr<qtlsa>&>(sa));
    auto rx_rec = std::make_shared<qtlsa>(const_cast<std::shared_ptr<qtlsa>&>(sa));
    tx_rec->set_field<direction_t>(DIRECTION, ENCAP);
    tx_rec->set_field<uint32_t>(ARLEN, 0);
    tx_rec->set_field<bytes>(ARWIN, bytes());
    rx_rec->set_field<uint32_t>(ARLEN, 0);
    rx_rec->set_field<bytes>(ARWIN, bytes());
    qtls tx(rand, tx_rec, normal), rx(rand, rx_rec, normal);
    // built is taken before any packet, so a failure while building the engine is told apart from
    // one while sealing.
    trip t{tx.get_status(), 0, 0, bytes()};
    auto in = std::make_shared<bytes>(payload), record = std::make_shared<bytes>(),
         out = std::make_shared<bytes>();
    // The sealed bytes land in record, and that same buffer is what the receiver opens.
    tx.encap_packet(in, record);
    t.sent = tx.get_status();
    rx.decap_packet(record, out);
    t.opened = rx.get_status();
    t.payload = *out;
    return t;
}

}  // namespace

// Pins each list's size and end names, so a reordering, truncation or addition in the generator's
// lists fails here first.
TEST(GenvecTls, SuiteListsHaveTheirNamesInOrder) {
    const struct {
        const char* ver;
        size_t count;
        const char *first, *last;
    } rows[] = {
        {"SSL30", 26, "TLS_NULL_WITH_NULL_NULL", "TLS_DH_ANON_WITH_3DES_EDE_CBC_SHA"},
        {"TLS10", 61, "TLS_NULL_WITH_NULL_NULL", "TLS_RSA_PSK_WITH_NULL_SHA384"},
        {"TLS11", 71, "TLS_NULL_WITH_NULL_NULL", "TLS_ECDHE_PSK_WITH_NULL_SHA384"},
        {"TLS12", 233, "TLS_AES_128_GCM_SHA256", "TLS_RSA_PSK_WITH_CHACHA20_POLY1305_SHA256"},
    };
    for (const auto& r : rows) {
        const auto names = split(list_of(r.ver));
        // SSL30 holds 26 names, TLS10 61, TLS11 71 and TLS12 233.
        EXPECT_EQ(names.size(), r.count) << r.ver;
        EXPECT_EQ(names.front(), r.first);
        EXPECT_EQ(names.back(), r.last);
    }
}

// A suite is taken when its name occurs inside the version's list text, so a
// version takes a few names its list does not hold, each part of a longer
// listed name. The page lists them per version: the same names as the lists
// give, each taken under its version and refused under a version that does
// not take it.
TEST(GenvecTls, ThePageNamesTheSuitesTakenInsideALongerListedName) {
    // For each version, the enum names that occur as substrings of the list text without being
    // whole items of it. These are the extra names the generator's substring acceptance lets
    // through.
    std::map<std::string, std::set<std::string>> computed;
    for (const char* ver : {"SSL30", "TLS10", "TLS11", "TLS12"}) {
        const std::vector<std::string> items = split(list_of(ver));
        // Creates an empty set, so a version with no such names still has a key to compare with
        // the page's "none" row.
        computed[ver];
        // Walks every enum name except TLS_NO_CIPHERSUITE, testing it against the raw list text
        // exactly as the acceptance rule does.
        for (const auto& entry : EnumString<tls_ciphersuite_t>::GetMap())
            if (entry.second != TLS_NO_CIPHERSUITE && has(list_of(ver), entry.first.c_str()) &&
                std::find(items.begin(), items.end(), entry.first) == items.end())
                computed[ver].insert(entry.first);
    }
    std::map<std::string, std::set<std::string>> paged;
    bool in_table = false;
    for (const std::string& line :
         qvtest::lines_of(qvtest::read_file(std::string(QV_SOURCE_DIR) + "/docs/generator-input.md"))) {
        // Any "### " heading switches the flag: it is set only under the named heading and cleared
        // under any other. Rows of other tables are therefore ignored.
        if (line.rfind("### ", 0) == 0) in_table = line == "### Names taken inside a longer listed name";
        // Skips prose, the header row beginning "| version", and the separator row, which starts
        // "|-" rather than "| ".
        if (!in_table || line.rfind("| ", 0) != 0 || line.rfind("| version", 0) == 0) continue;
        const std::vector<std::string> cells = qvtest::cells_of(line);
        ASSERT_EQ(cells.size(), 2u) << line;
        // Only the text before the first comma keys the row, so a cell such as "TLS12, DTLS" is
        // filed under TLS12.
        const std::string ver = cells[0].substr(0, cells[0].find(','));
        // The names are the code words of the second cell; a row with none must read exactly
        // "none".
        const std::vector<std::string> names = qvtest::code_words(cells[1]);
        paged[ver].insert(names.begin(), names.end());
        if (names.empty()) {
            EXPECT_EQ(cells[1], "none") << line;
        }
    }
    // Map equality checks both directions: the page may neither miss a computed name nor list one
    // the lists do not produce.
    EXPECT_EQ(paged, computed);
    EXPECT_EQ(computed["TLS12"].size(), 16u);
    EXPECT_EQ(computed["TLS11"].size(), 18u);
    EXPECT_EQ(computed["TLS10"].size(), 5u);
    // Each extra name is drawn under all four versions and under DTLS. A record must appear
    // exactly when the substring test on that version's list passes, and a refusal must name both
    // the suite and the version.
    for (const auto& v : computed)
        for (const std::string& name : v.second)
            for (const char* ver : {"SSL30", "TLS10", "TLS11", "TLS12", "DTLS"}) {
                SCOPED_TRACE(std::string(ver) + " " + name);
                auto d =
                    draw(2, "ENCAP", std::string("ver=\"") + ver + "\" ciphersuite=\"" + name + "\"", "zqx");
                const bool takes = has(list_of(ver), name.c_str());
                EXPECT_EQ(d.record<qtlsa>() != nullptr, takes) << d.err;
                if (!takes) {
                    EXPECT_NE(d.err.find("incorrect ciphersuite requested : " + name +
                                         ", for version requested : " + ver),
                              std::string::npos)
                        << d.err;
                }
            }
}

// refdraws, seeded like the generator, models the random source. Each call below must match the
// generator's draw order, count and kind, because any extra, missing or reordered draw shifts
// every later value and the comparisons fail.
TEST(GenvecTls, DrawsEveryOpenParameterInItsOrder) {
    // No version given (drawn), and each list's version given; DTLS receiving
    // with a window.
    for (const std::string given : {"", "SSL30", "TLS10", "TLS11", "DTLS"}) {
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(given + " seed " + std::to_string(seed));
            const std::string dir = given == "DTLS" ? "DECAP" : "ENCAP";
            // arlen="64" rides with every explicit version, but only a receiving DTLS record keeps
            // it; all others are expected to show ARLEN 0.
            auto d = draw(seed, dir, given.empty() ? "" : "ver=\"" + given + "\" arlen=\"64\"");
            auto sa = d.record<qtlsa>();
            ASSERT_TRUE(sa) << d.err;

            refdraws ref(seed);
            const std::string type = ref.pick("HANDSHAKE:APPLICATION");
            // The version is drawn even when one is given, and the given one then overrides it.
            // Skipping this draw would shift every value after it.
            const std::string drawn = ref.pick("SSL30:TLS10:TLS11:TLS12:DTLS");
            const std::string ver = given.empty() ? drawn : given;
            // The suite is picked from the version's list text; a DTLS record picks from the TLS12
            // list through list_of.
            const std::string name = ref.pick(list_of(ver));
            // Sixteen bits are drawn for every version, and the result is kept only for DTLS.
            uint16_t epoch = ref.u16();
            if (ver != "DTLS") epoch = 0;
            // High word first. For example, high 0x12345678 and low 0x9ABCDEF0 give
            // 0x123456789ABCDEF0, and DTLS keeps 0x56789ABCDEF0.
            const uint64_t high = ref.u32();
            uint64_t seqnum = high << 32 | ref.u32();
            if (ver == "DTLS") seqnum &= 0xFFFFFFFFFFFFull;
            const bool aead = has(name, "GCM") || has(name, "CCM") || has(name, "CHACHA");
            uint32_t icvlen = 0;
            bool etm = false;
            // NULL_NULL draws nothing here. An AEAD suite takes a fixed tag without a draw: 8
            // bytes for CCM_8, otherwise 16. Other suites draw a MAC length from 8, 12 or 16, then
            // an encrypt-then-MAC flag, except for RC4, CTR and SSL30 records, which leave the
            // flag false and draw nothing for it.
            if (has(name, "WITH_NULL_NULL")) {
            } else if (aead) {
                icvlen = has(name, "CCM_8") ? 8 : 16;
            } else {
                icvlen = ref.number("8:12:16");
                if (!(has(name, "RC4") || has(name, "CTR") || ver == "SSL30")) etm = ref.boolean();
            }
            // Neither length is drawn. The MAC key is 16 bytes except for AEAD and NULL_NULL
            // suites, which have none.
            const uint32_t ckeylen = cipher_key_bytes(name);
            const uint32_t akeylen = aead || has(name, "WITH_NULL_NULL") ? 0 : 16;
            // The random-IV flag is drawn for every suite, even those that keep no IV.
            const bool randiv = ref.boolean();
            const bool counter = has(name, "GCM") || has(name, "CCM");
            // Checks run in order: RC4 and NULL-cipher suites take no IV; DES, 3DES, GCM and CCM
            // take 8; ChaCha20 takes 12; the rest take 16. Because "DES" also matches 3DES, both
            // land on 8.
            const uint32_t ivlen = has(name, "RC4") || has(name, "WITH_NULL") ? 0
                                   : has(name, "DES") || counter              ? 8
                                   : has(name, "CHACHA20")                    ? 12
                                                                              : 16;
            // Only GCM and CCM take a salt: 3 bytes for CCM (CCM_8 included) and 4 for GCM.
            const uint32_t saltlen = counter ? (has(name, "CCM") ? 3 : 4) : 0;
            // Secret, label and seed are 32 bytes each and drawn in that order; they feed the PRF
            // below.
            const bytes secret = arr(ref.bytes(32)), label = arr(ref.bytes(32)),
                        seed_bytes = arr(ref.bytes(32));
            const bool windowed = ver == "DTLS" && dir == "DECAP";
            bytes arwin;
            // The window is arlen bits drawn as bytes: 64 gives 8. The rules test further down
            // sees 4 bytes for an arlen of 32.
            if (windowed) arwin = arr(ref.bytes(8));
            const uint32_t mtu = ref.range(1, 1500);
            // Checks that the generator's source moved by exactly the model's number of draws, so
            // a draw the comparisons cannot see still fails here.
            EXPECT_TRUE(d.advanced_by(seed, ref.count()));

            tls_ciphersuite_t suite;
            ASSERT_TRUE(EnumString<tls_ciphersuite_t>::To(suite, name));
            EXPECT_EQ(EnumString<tlsver_t>::From(sa->get_field<tlsver_t>(VERSION)), ver);
            EXPECT_EQ(EnumString<tlstype_t>::From(sa->get_field<tlstype_t>(TYPE)), type);
            EXPECT_EQ(sa->get_field<tls_ciphersuite_t>(CIPHERSUITE), suite);
            EXPECT_EQ(sa->get_field<uint16_t>(EPOCH), epoch);
            EXPECT_EQ(sa->get_field<uint64_t>(SEQNUM), seqnum);
            EXPECT_EQ(sa->get_field<uint32_t>(ICVLEN), icvlen);
            EXPECT_EQ(sa->get_field<bool>(ENCTHENMAC), etm);
            EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), ckeylen);
            EXPECT_EQ(sa->get_field<uint32_t>(AKEYLEN), akeylen);
            EXPECT_EQ(sa->get_field<bool>(RANDIV), randiv);
            EXPECT_EQ(sa->get_field<uint32_t>(IVLEN), ivlen);
            EXPECT_EQ(sa->get_field<uint32_t>(SALTLEN), saltlen);
            EXPECT_TRUE(sa->get_field<bool>(IVEX));
            EXPECT_EQ(sa->get_field<uint32_t>(ARLEN), windowed ? 64u : 0u);
            EXPECT_EQ(sa->get_field<bytes>(ARWIN), arwin);
            EXPECT_EQ(sa->get_field<uint32_t>(MTU), mtu);

            // The key block, cut from its front: cipher key, MAC key, salt, IV.
            std::shared_ptr<bytes> block;
            // The block is asked for the full sum of lengths, the IV included even when random IVs
            // leave it uncut. For TLS_RSA_WITH_AES_128_CBC_SHA that is 16 + 16 + 0 + 16 = 48
            // bytes.
            qtls::get_prf(suite, secret, label, seed_bytes, block, ckeylen + akeylen + saltlen + ivlen);
            ASSERT_TRUE(block);
            // Each split takes bytes from the front, so the order (cipher key, MAC key, salt, IV)
            // must match the generator's or every key is misplaced.
            const bytes ckey = block->split(ckeylen), akey = block->split(akeylen),
                        salt = block->split(saltlen);
            const bytes iv = randiv ? bytes() : block->split(ivlen);
            // What the storage rules keep.
            EXPECT_EQ(sa->get_field<bytes>(CIPHERKEY), has(name, "WITH_NULL_") ? bytes() : ckey);
            EXPECT_EQ(sa->get_field<bytes>(AUTHKEY), has(name, "WITH_NULL_NULL") ? bytes() : akey);
            EXPECT_EQ(sa->get_field<bytes>(SALT), counter ? salt : bytes());
            EXPECT_EQ(sa->get_field<bytes>(IV), has(name, "WITH_NULL_") || has(name, "RC4") ? bytes() : iv);
        }
    }
}

// Every listed name of each version, DTLS included, is tried with both random-IV settings at seed
// 7.
TEST(GenvecTls, EverySuiteOfTheListsDecodesAndOpensItsOwnRecords) {
    // Each name of the four lists, drawn with its lengths and keys, builds an
    // engine without complaint that seals and opens a record; its PRF family
    // gives the key block.
    for (const char* ver : {"SSL30", "TLS10", "TLS11", "TLS12", "DTLS"}) {
        for (const std::string& name : split(list_of(ver))) {
            SCOPED_TRACE(std::string(ver) + " " + name);
            for (const char* randiv : {"false", "true"}) {
                auto d = draw(7, "ENCAP",
                              std::string("ver=\"") + ver + "\" ciphersuite=\"" + name + "\" randiv=\"" +
                                  randiv + "\"");
                auto sa = d.record<qtlsa>();
                ASSERT_TRUE(sa) << d.err;
                EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), cipher_key_bytes(name));
                // The payload is 17 bytes, one more than an AES block, so block-cipher suites must
                // pad and the opened bytes must still match exactly.
                const trip t = round_trip(sa, bytes("000102030405060708090A0B0C0D0E0F10"));
                // std::hex prints a failing status in hexadecimal.
                EXPECT_EQ(t.built, 0u) << std::hex << t.built;
                EXPECT_EQ(t.sent, 0u) << std::hex << t.sent;
                EXPECT_EQ(t.opened, 0u) << std::hex << t.opened;
                EXPECT_EQ(t.payload, bytes("000102030405060708090A0B0C0D0E0F10"));
            }
        }
    }
}

TEST(GenvecTls, RulesBySuiteAndAttributes) {
    auto ssl = draw(2, "ENCAP", "ver=\"SSL30\"");
    auto s = ssl.record<qtlsa>();
    ASSERT_TRUE(s) << ssl.err;
    // A drawn SSL30 suite must occur in the SSL30 list text, using the same substring test the
    // generator accepts by.
    EXPECT_NE(std::string(genvec_lists::ssl30_suites)
                  .find(EnumString<tls_ciphersuite_t>::From(s->get_field<tls_ciphersuite_t>(CIPHERSUITE))),
              std::string::npos);
    EXPECT_EQ(s->get_field<uint16_t>(EPOCH), 0u);
    EXPECT_FALSE(s->get_field<bool>(ENCTHENMAC));

    auto gcm = draw(3, "ENCAP", "ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_GCM_SHA256\"");
    auto g = gcm.record<qtlsa>();
    ASSERT_TRUE(g) << gcm.err;
    EXPECT_EQ(g->get_field<uint32_t>(AKEYLEN), 0u);
    EXPECT_EQ(g->get_field<uint32_t>(IVLEN), 8u);
    EXPECT_EQ(g->get_field<uint32_t>(SALTLEN), 4u);
    EXPECT_EQ(g->get_field<uint32_t>(ICVLEN), 16u);
    EXPECT_FALSE(g->get_field<bool>(ENCTHENMAC));

    // The suite with neither cipher nor MAC still reports CKEYLEN 16, from cipher_key_bytes, and
    // has no tag, MAC key, IV or salt.
    auto null = draw(3, "ENCAP", "ver=\"TLS12\" ciphersuite=\"TLS_NULL_WITH_NULL_NULL\"");
    auto n = null.record<qtlsa>();
    ASSERT_TRUE(n) << null.err;
    EXPECT_EQ(n->get_field<uint32_t>(ICVLEN), 0u);
    EXPECT_EQ(n->get_field<uint32_t>(AKEYLEN), 0u);
    EXPECT_EQ(n->get_field<uint32_t>(IVLEN), 0u);
    EXPECT_EQ(n->get_field<uint32_t>(CKEYLEN), 16u);
    EXPECT_TRUE(n->get_field<bytes>(SALT).empty());

    // DTLS keeps its epoch, numbers with 48 bits and draws its window only when receiving.
    auto dtls = draw(4, "DECAP", "ver=\"DTLS\" arlen=\"32\" epoch=\"9\"");
    auto dt = dtls.record<qtlsa>();
    ASSERT_TRUE(dt) << dtls.err;
    EXPECT_EQ(dt->get_field<uint16_t>(EPOCH), 9u);
    EXPECT_LT(dt->get_field<uint64_t>(SEQNUM), 1ull << 48);
    EXPECT_EQ(dt->get_field<bytes>(ARWIN).get_size(), 4u);
    // The same arlen on a sending DTLS record is dropped to 0.
    auto dtls_tx = draw(4, "ENCAP", "ver=\"DTLS\" arlen=\"32\"");
    EXPECT_EQ(dtls_tx.record<qtlsa>()->get_field<uint32_t>(ARLEN), 0u);

    // The same seed gives the same keys; a length attribute changes the block.
    const std::string cbc = "ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA\" randiv=\"false\"";
    auto a = draw(5, "ENCAP", cbc), b = draw(5, "ENCAP", cbc), c = draw(5, "ENCAP", cbc + " akeylen=\"20\"");
    EXPECT_EQ(a.record<qtlsa>()->get_field<bytes>(IV), b.record<qtlsa>()->get_field<bytes>(IV));
    EXPECT_NE(a.record<qtlsa>()->get_field<bytes>(IV), c.record<qtlsa>()->get_field<bytes>(IV));
    EXPECT_EQ(c.record<qtlsa>()->get_field<bytes>(AUTHKEY).get_size(), 20u);
}

// Each row is drawn at seed 1, sending. It must yield no stream, error code ERR_DRAW, and text
// containing the engine prefix followed by the row's text. Values are echoed in upper case, as
// TLSA13 and BAR show.
TEST(GenvecTls, RefusalsNameTheirCause) {
    const struct {
        const char* attributes;
        const char* text;
    } rows[] = {
        {"name=\"tlsa13\"", "on line 3866 for TLS unknown attribute : name, with value of : TLSA13"},
        {"foo=\"bar\"", "on line 3908 for TLS unknown attribute : foo, with value of : BAR"},
        {"ver=\"SSL30\" ciphersuite=\"TLS_RSA_WITH_AES_128_GCM_SHA256\"",
         "on line 3936 for TLS incorrect ciphersuite requested : TLS_RSA_WITH_AES_128_GCM_SHA256, for "
         "version "
         "requested : SSL30"},
        {"ver=\"TLS10\" ciphersuite=\"TLS_AES_128_GCM_SHA256\"",
         "on line 3961 for TLS incorrect ciphersuite requested : TLS_AES_128_GCM_SHA256, for version "
         "requested "
         ": TLS10"},
        {"ver=\"TLS11\" ciphersuite=\"TLS_RSA_WITH_RC4_128_MD5\"",
         "on line 3986 for TLS incorrect ciphersuite requested : TLS_RSA_WITH_RC4_128_MD5, for version "
         "requested : TLS11"},
        {"ver=\"DTLS\" ciphersuite=\"TLS_RSA_WITH_RC4_128_MD5\"",
         "on line 4011 for TLS incorrect ciphersuite requested : TLS_RSA_WITH_RC4_128_MD5, for version "
         "requested : DTLS"},
        // Lengths are checked before the key block is derived or cut.
        {"ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA\" ckeylen=\"4294967290\"",
         "for TLS the attribute ckeylen=4294967290 is out of range: the key block holds a key of at most 128 "
         "bytes"},
        {"ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA\" akeylen=\"129\"",
         "for TLS the attribute akeylen=129 is out of range: the key block holds an HMAC key of at most 128 "
         "bytes"},
        {"ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA\" icvlen=\"65\"",
         "for TLS the attribute icvlen=65 is no MAC length of TLS_RSA_WITH_AES_128_CBC_SHA (HMAC_SHA1: 1 to "
         "20 "
         "bytes)"},
        // A CCM suite named without a hash derives with AES-CMAC, which needs an
        // AES key as its secret: a 32-byte secret gives its block; the refusal
        // of a function that computes nothing is covered by the PRF's own tests.
    };
    // d.g is the generator behind the drawing; its error code is read after the failed draw.
    for (const auto& row : rows) {
        auto d = draw(1, "ENCAP", row.attributes);
        EXPECT_FALSE(d.stream()) << row.attributes;
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW) << row.attributes;
        EXPECT_NE(d.err.find(std::string("In genvec::engine, ") + row.text), std::string::npos) << d.err;
    }
}

// A given length the suite's records do not have is refused naming the
// attribute, its value and what the suite takes, in either direction; a key,
// salt or IV given whole of another byte count than its length says likewise.
TEST(GenvecTls, GivenLengthsTheSuiteDoesNotTakeAreRefusedByName) {
    const struct {
        const char* suite;
        const char* attributes;
        const char* text;
    } rows[] = {
        {"TLS_RSA_WITH_AES_128_GCM_SHA256", "icvlen=\"12\"",
         "for TLS the attribute icvlen=12 is no tag length of TLS_RSA_WITH_AES_128_GCM_SHA256 (16 bytes)"},
        {"TLS_RSA_WITH_AES_128_CCM_8", "icvlen=\"16\"",
         "for TLS the attribute icvlen=16 is no tag length of TLS_RSA_WITH_AES_128_CCM_8 (8 bytes)"},
        {"TLS_RSA_WITH_AES_128_CBC_SHA", "icvlen=\"21\"",
         "for TLS the attribute icvlen=21 is no MAC length of TLS_RSA_WITH_AES_128_CBC_SHA (HMAC_SHA1: 1 to "
         "20 bytes)"},
        {"TLS_RSA_WITH_AES_128_CBC_SHA256", "icvlen=\"0\"",
         "for TLS the attribute icvlen=0 is no MAC length of TLS_RSA_WITH_AES_128_CBC_SHA256 (HMAC_SHA2_256: "
         "1 to 32 bytes)"},
        {"TLS_NULL_WITH_NULL_NULL", "icvlen=\"16\"",
         "for TLS the attribute icvlen=16 is no MAC length of TLS_NULL_WITH_NULL_NULL (0: its records carry "
         "no "
         "MAC)"},
        {"TLS_RSA_WITH_AES_128_GCM_SHA256", "akeylen=\"16\"",
         "for TLS the attribute akeylen=16 is no MAC key length of TLS_RSA_WITH_AES_128_GCM_SHA256 (0: its "
         "records carry no HMAC)"},
        {"TLS_RSA_WITH_AES_128_GCM_SHA256", "ivlen=\"12\"",
         "for TLS the attribute ivlen=12 is no IV length of TLS_RSA_WITH_AES_128_GCM_SHA256 (8 bytes)"},
        {"TLS_RSA_WITH_AES_128_CBC_SHA", "ivlen=\"8\"",
         "for TLS the attribute ivlen=8 is no IV length of TLS_RSA_WITH_AES_128_CBC_SHA (16 bytes)"},
        {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "ivlen=\"8\"",
         "for TLS the attribute ivlen=8 is no IV length of TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256 (12 "
         "bytes)"},
        {"TLS_RSA_WITH_RC4_128_SHA", "ivlen=\"16\" randiv=\"true\"",
         "for TLS the attribute ivlen=16 is no IV length of TLS_RSA_WITH_RC4_128_SHA (0: its cipher takes no "
         "IV)"},
        {"TLS_RSA_WITH_AES_128_GCM_SHA256", "saltlen=\"3\"",
         "for TLS the attribute saltlen=3 is no salt length of TLS_RSA_WITH_AES_128_GCM_SHA256 (4 bytes)"},
        {"TLS_RSA_WITH_AES_128_CCM", "saltlen=\"4\"",
         "for TLS the attribute saltlen=4 is no salt length of TLS_RSA_WITH_AES_128_CCM (3 bytes)"},
        {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "saltlen=\"4\"",
         "for TLS the attribute saltlen=4 is no salt length of TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256 "
         "(0: "
         "its nonce has no salt)"},
        {"TLS_RSA_WITH_AES_128_CBC_SHA", "saltlen=\"4\"",
         "for TLS the attribute saltlen=4 is no salt length of TLS_RSA_WITH_AES_128_CBC_SHA (0: its nonce "
         "has no "
         "salt)"},
        {"TLS_RSA_WITH_AES_128_CBC_SHA", "cipherkey=\"000102030405060708090A0B0C0D0E0F10\"",
         "for TLS the attribute cipherkey of 17 bytes is refused: TLS_RSA_WITH_AES_128_CBC_SHA takes a key "
         "of 16 "
         "bytes"},
        {"TLS_RSA_WITH_AES_256_CBC_SHA256", "ckeylen=\"32\" cipherkey=\"000102030405060708090A0B0C0D0E0F\"",
         "for TLS the attribute cipherkey of 16 bytes is refused: ckeylen=32 asks for 32 bytes"},
        {"TLS_RSA_WITH_AES_128_CBC_SHA", "akeylen=\"16\" authkey=\"0001\"",
         "for TLS the attribute authkey of 2 bytes is refused: akeylen=16 asks for 16 bytes"},
        {"TLS_RSA_WITH_AES_128_GCM_SHA256", "salt=\"000102\"",
         "for TLS the attribute salt of 3 bytes is refused: TLS_RSA_WITH_AES_128_GCM_SHA256 takes a salt of "
         "4 "
         "bytes"},
        {"TLS_RSA_WITH_AES_128_GCM_SHA256", "randiv=\"false\" iv=\"000102030405060708090A0B0C0D0E0F\"",
         "for TLS the attribute iv of 16 bytes is refused: TLS_RSA_WITH_AES_128_GCM_SHA256 takes an IV of 8 "
         "bytes"},
    };
    // Every row is tried sending and receiving. RC4 suites are drawn under SSL30, since the
    // refusal rows show TLS11 and DTLS refusing them; all other rows use TLS12.
    for (const auto& row : rows)
        for (const char* dir : {"ENCAP", "DECAP"}) {
            const std::string attributes = std::string("ver=\"") +
                                           (has(row.suite, "RC4") ? "SSL30" : "TLS12") + "\" ciphersuite=\"" +
                                           row.suite + "\" " + row.attributes;
            SCOPED_TRACE(std::string(dir) + " " + attributes);
            auto d = draw(1, dir, attributes, "zqx");
            EXPECT_FALSE(d.stream());
            EXPECT_NE(d.err.find(std::string("In genvec::engine, ") + row.text), std::string::npos) << d.err;
        }
    // The suites' own lengths, given, are taken as drawn.
    for (const char* given : {"ckeylen=\"16\" akeylen=\"0\" icvlen=\"16\" ivlen=\"8\" saltlen=\"4\"",
                              "ckeylen=\"16\" akeylen=\"0\" icvlen=\"8\" ivlen=\"8\" saltlen=\"3\""}) {
        const std::string suite =
            has(given, "\"3\"") ? "TLS_RSA_WITH_AES_128_CCM_8" : "TLS_RSA_WITH_AES_128_GCM_SHA256";
        auto d = draw(1, "DECAP", "ver=\"TLS12\" ciphersuite=\"" + suite + "\" " + given);
        EXPECT_TRUE(d.stream()) << d.err;
    }
}

// A key length the suite's cipher does not take stays as given with one line
// naming it; the engine refuses the key, so every record of a sending stream
// carries the key-size error, and a receiving stream is refused at generation
// naming the suite.
TEST(GenvecTls, AKeyLengthTheCipherDoesNotTakeIsKeptAndNoRecordIsMadeWithIt) {
    // Each row gives a ckeylen other than the suite's, with the engine status expected on every
    // sent packet; the statuses are compared as raw values.
    const struct {
        const char* suite;
        uint32_t ckeylen, status;
    } rows[] = {
        {"TLS_RSA_WITH_AES_128_CBC_SHA256", 32, 0x081B0901},  // AES-256 is not the suite's AES-128
        {"TLS_RSA_WITH_AES_256_CBC_SHA256", 16, 0x081B0901},
        {"TLS_RSA_WITH_AES_128_GCM_SHA256", 32, 0x081B0119},
        {"TLS_RSA_WITH_CAMELLIA_128_CBC_SHA256", 24, 0x081B0901},
        {"TLS_RSA_WITH_3DES_EDE_CBC_SHA", 16, 0x081B0901},
        {"TLS_RSA_WITH_RC4_128_SHA", 5, 0x081B0901},
        {"TLS_RSA_WITH_AES_128_CCM", 0, 0x081B013A},
    };
    for (const auto& row : rows) {
        const std::string suite = row.suite;
        // 3DES and RC4 suites are drawn under SSL30 and the rest under TLS12.
        const std::string ver = has(suite, "3DES") || has(suite, "RC4") ? "SSL30" : "TLS12";
        const std::string given = "ver=\"" + ver + "\" ciphersuite=\"" + suite +
                                  "\" type=\"APPLICATION\" ckeylen=\"" + std::to_string(row.ckeylen) + "\"";
        SCOPED_TRACE(given);
        for (const char* dir : {"ENCAP", "DECAP"}) {
            // A full document with seed 3 and three APPLICATION packets, so the status check below
            // covers several records.
            const std::string body = std::string("<general seed=\"3\"/><stream number=\"1\" packets=\"3\">") +
                                     "<protocol prot=\"TLS\" dir=\"" + dir + "\"><security name=\"tlsa\" " +
                                     given + "/></protocol></stream>";
            // Captures standard error for the generator's construction, so the one-line notices it
            // prints can be compared.
            qvtest::stderr_capture err;
            auto doc = parse(quorvex_doc("zqx", body));
            // A null output path keeps the generated streams in memory, where the packet map is
            // read.
            genvec g(doc, nullptr, 1);
            const std::string text = err.text();
            const std::string what = "for TLS the attribute ckeylen=" + std::to_string(row.ckeylen) +
                                     " is no key length of " + suite + " (" +
                                     std::to_string(cipher_key_bytes(suite)) + " bytes)";
            // A receiving stream yields an empty packet map and exactly one line of text, ending
            // in a newline.
            if (std::string(dir) == "DECAP") {
                // Refused at generation, naming the suite: its sender makes no record.
                EXPECT_TRUE(g.get_packet_map().empty());
                EXPECT_EQ(text, "In genvec::engine, " + what +
                                    ": a receiving stream is refused, its sender making no record with it\n");
                continue;
            }
            // A sending stream keeps the given length with a notice, and each of its three packets
            // carries the key-size status.
            EXPECT_NE(text.find("In genvec, " + what + ": kept"), std::string::npos) << text;
            ASSERT_EQ(g.get_packet_map().size(), 1u);
            const auto& packets = g.get_packet_map().begin()->second;
            ASSERT_EQ(packets.size(), 3u);
            for (const auto& p : packets) EXPECT_EQ(p->get_field<uint32_t>(STATUS), row.status) << std::hex;
        }
    }
}

// cut_key_block slices a block into cipher key, MAC key, salt and IV of the given lengths. With
// {16, 20, 4, 8} they start at offsets 0, 16, 36 and 40 and use all 48 bytes.
TEST(GenvecTls, AKeyBlockOfAnotherLengthIsRefusedNotCut) {
    // No listed suite's PRF gives a short block; a block missing or of another
    // length must still never be cut into short or empty keys.
    const genvec_tls::key_lengths lengths{16, 20, 4, 8};
    bytes whole(48);
    for (uint32_t i = 0; i < 48; ++i) whole[i] = uint8_t(i);
    const genvec_tls::key_material keys =
        genvec_tls::cut_key_block(std::make_shared<bytes>(whole), lengths, "TLS_RSA_WITH_AES_128_GCM_SHA256");
    EXPECT_EQ(keys.cipherkey, whole.extract(0, 16));
    EXPECT_EQ(keys.authkey, whole.extract(16, 20));
    EXPECT_EQ(keys.salt, whole.extract(36, 4));
    EXPECT_EQ(keys.iv, whole.extract(40, 8));
    const std::string text =
        "for TLS no key block of 48 bytes for ciphersuite : TLS_RSA_WITH_AES_128_GCM_SHA256";
    // A null pointer, an empty block, one byte short (47) and one byte over (49) must all throw
    // the same runtime_error naming the expected 48 bytes. The over-long block is refused rather
    // than truncated.
    for (const bytes_ptr& block :
         {bytes_ptr(), std::make_shared<bytes>(), std::make_shared<bytes>(47), std::make_shared<bytes>(49)}) {
        SCOPED_TRACE(block ? std::to_string(block->get_size()) + " bytes" : "no block");
        try {
            genvec_tls::cut_key_block(block, lengths, "TLS_RSA_WITH_AES_128_GCM_SHA256");
            // Reached only when no exception was thrown.
            ADD_FAILURE() << "cut";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), text);
        }
    }
}

namespace {

// The engine a stream keeps for post-processing, and the packets' inputs and
// expected outputs.
struct kept {
    // Null when the stream keeps no engine, as the last loop of the post-processing test checks.
    std::shared_ptr<qprotocol> engine;
    std::shared_ptr<qtlsa> record;
    std::vector<std::pair<bytes, bytes>> packets;
    bool postprocess = false;
};
// Reads the first stream and the first packet list, so g must have generated at least one of each.
// A packet missing its INPUT or EXPECT data contributes empty bytes.
kept kept_of(const genvec& g) {
    kept k;
    auto stream = g.get_streams().begin()->second;
    stream->get_engine(k.engine);
    stream->get_security(k.record);
    k.postprocess = stream->get_field<bool>(POSTPROCESS);
    for (const auto& p : g.get_packet_map().begin()->second) {
        bytes_ptr in, expected;
        p->get_data(INPUT, in);
        p->get_data(EXPECT, expected);
        k.packets.emplace_back(in ? *in : bytes(), expected ? *expected : bytes());
    }
    return k;
}

}  // namespace

// A sending stream with random IVs and encrypt-then-MAC is generated to a file, regenerated in
// memory from the same document, and the file is read back. All three must agree.
TEST(GenvecTls, PostProcessedStreamsExpectThePayloadAndOpenTheDevicesRecords) {
    const std::string body =
        "<general seed=\"13\"/><stream number=\"1\" packets=\"4\" datalen=\"1..90\"><protocol prot=\"TLS\" "
        "dir=\"ENCAP\"><security name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA\" "
        "randiv=\"true\" encthenmac=\"true\"/></protocol></stream>";
    qvtest::temp_path out("genvec_tls_postprocess.quorx");
    {
        auto doc = parse(quorvex_doc("zqx", body));
        genvec writer(doc, out.c_str(), 1);
        ASSERT_EQ(writer.get_errcode(), 0u);
    }
    auto doc = parse(quorvex_doc("zqx", body));
    genvec memory(doc, nullptr, 1);
    auto file = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(file->LoadFile(out.c_str()), tinyxml2::XML_SUCCESS);
    // Built from the loaded file, with 0 as its last argument where the generators above pass 1.
    genvec back(file, nullptr, 0);
    ASSERT_EQ(memory.get_errcode(), 0u);
    ASSERT_EQ(back.get_errcode(), 0u);

    // The file: each expect holds the payload, each output the record's length.
    tinyxml2::XMLDocument view;
    ASSERT_EQ(view.LoadFile(out.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* s = view.FirstChildElement("quorvex")->FirstChildElement("stream");
    ASSERT_TRUE(s);
    const tinyxml2::XMLElement* input = s->FirstChildElement("input");
    const tinyxml2::XMLElement* output = s->FirstChildElement("output");
    const tinyxml2::XMLElement* expect = s->FirstChildElement("expect");
    ASSERT_TRUE(input && output && expect);
    // The written expect holds the input payload itself, while the output records a length larger
    // than the payload's.
    EXPECT_STREQ(expect->FirstChildElement("data")->GetText(), input->FirstChildElement("data")->GetText());
    EXPECT_GT(output->UnsignedAttribute("len"), expect->FirstChildElement("data")->UnsignedAttribute("len"));

    const kept mem = kept_of(memory), rb = kept_of(back);
    for (const kept* k : {&mem, &rb}) {
        EXPECT_TRUE(k->postprocess);
        ASSERT_TRUE(k->engine);
        ASSERT_EQ(k->packets.size(), 4u);
        // After post-processing, each packet's expected bytes equal its input: the kept engine
        // yields the payload rather than a fixed record.
        for (const auto& [in, expected] : k->packets) EXPECT_EQ(in, expected) << "the payload comes back";
    }
    EXPECT_EQ(mem.packets, rb.packets);
    // Memory: a receiving engine whose record keeps no window.
    std::shared_ptr<qtlsa> held;
    // The memory engine's record must be receiving and windowless, so repeated or reordered device
    // records are not refused.
    std::dynamic_pointer_cast<qtls>(mem.engine)->get_security(held);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->get_field<direction_t>(DIRECTION), DECAP);
    EXPECT_EQ(held->get_field<uint32_t>(ARLEN), 0u);
    std::dynamic_pointer_cast<qtls>(mem.engine)->get_security(held);

    // The device's records (fresh IVs of its own) open under both engines.
    auto device_record = std::make_shared<qtlsa>(const_cast<std::shared_ptr<qtlsa>&>(rb.record));
    device_record->set_field<direction_t>(DIRECTION, ENCAP);
    auto rand = std::make_shared<qrand>(99);
    std::string normal = "NORMAL";
    qtls device(rand, device_record, normal);
    for (const auto& [in, expected] : mem.packets) {
        auto payload = std::make_shared<bytes>(in), record = std::make_shared<bytes>();
        device.encap_packet(payload, record);
        ASSERT_EQ(device.get_status(), 0u);
        for (const kept* k : {&mem, &rb}) {
            auto opened = std::make_shared<bytes>();
            k->engine->decap_packet(record, opened);
            EXPECT_EQ(k->engine->get_status(), 0u);
            EXPECT_EQ(*opened, in);
        }
    }

    // Without random IVs, or receiving, nothing is post-processed.
    for (const char* other : {"dir=\"ENCAP\"><security name=\"tlsa\" randiv=\"false\"/>",
                              "dir=\"DECAP\"><security name=\"tlsa\" randiv=\"true\"/>"}) {
        auto d = parse(
            quorvex_doc("zqx", std::string("<stream number=\"1\" packets=\"2\"><protocol prot=\"TLS\" ") +
                                   other + "</protocol></stream>"));
        genvec g(d, nullptr, 1);
        const kept k = kept_of(g);
        EXPECT_FALSE(k.postprocess) << other;
        EXPECT_FALSE(k.engine) << other;
    }
}

// A generated file reads back as the drawn records, and its packets are the
// partners the records make: sending streams open under a receiver, receiving
// streams (DTLS with a window among them) under the record itself.
TEST(GenvecTls, GeneratedFileReadsBackAsTheDrawnRecords) {
    // Four protocols in one stream mix directions and versions, covering a receiving DTLS record
    // with a window and sending records with fixed IVs.
    const std::string body =
        "<general seed=\"17\"/><stream number=\"1\" packets=\"5\">"
        "<protocol prot=\"TLS\" dir=\"ENCAP\"><security name=\"tlsa\" ver=\"SSL30\" "
        "randiv=\"false\"/></protocol>"
        "<protocol prot=\"TLS\" dir=\"DECAP\"><security name=\"tlsa\" ver=\"TLS11\"/></protocol>"
        "<protocol prot=\"TLS\" dir=\"DECAP\"><security name=\"tlsa\" ver=\"DTLS\" arlen=\"64\"/></protocol>"
        "<protocol prot=\"TLS\" dir=\"ENCAP\"><security name=\"tlsa\" ver=\"DTLS\" "
        "randiv=\"false\"/></protocol>"
        "</stream>";
    // Returns the written file's text and the text of the drawn records; they must be equal, and
    // the written text must carry the record name.
    const auto [written, drawn] = qvtest::written_and_drawn<qtlsa>(body, "genvec_tls_readback.quorx");
    EXPECT_NE(written.find("name=\"tlsa\""), std::string::npos) << written;
    EXPECT_EQ(written, drawn);
}
