// Values the drawing cannot keep: a name that is no name of its list and a
// number that does not parse leave the drawn value, with one line on standard
// error naming the attribute and the value, and change nothing that is drawn;
// a number the drawing must draw from and cannot read ends the stream (or the
// stream element) with an error naming the attribute.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "generator_input_page.h"
#include "genvec_input.h"
#include "replay_run.h"

namespace {

// The generated file and standard error of one generator input.
struct made {
    std::string file, err;
    uint32_t errcode;
};

made make(const std::string& body, const std::string& tag) {
    const qvtest::generation_result r =
        qvtest::generated_through_file(body, 77, testing::TempDir() + "genvec_names_" + std::to_string(getpid()) +
                                                     "_" + tag + ".quorx");
    return {r.file, r.err, r.errcode};
}

std::string stream(const std::string& protocol, const std::string& security) {
    return "<stream number=\"1\" packets=\"2\" datalen=\"16..32\"><protocol " + protocol + "><security " +
           security + "/></protocol></stream>";
}

struct kept_case {
    const char* protocol;  // with the value the drawing cannot keep
    const char* security;
    const char* same_protocol;  // the same input without it
    const char* same_security;
    const char* line;  // what the line on standard error names
};

const kept_case kKept[] = {
    // Names of the frame: an unknown kind or direction is drawn as if absent.
    {"prot=\"FOO\" dir=\"ENCAP\"", "name=\"macsecsa\"", "dir=\"ENCAP\"", "name=\"macsecsa\"",
     "the attribute prot=FOO is not a name of its list"},
    {"prot=\"TLS\" dir=\"BOGUS\"", "name=\"tlsa\"", "prot=\"TLS\"", "name=\"tlsa\"",
     "the attribute dir=BOGUS is not a name of its list"},
    // Name picks and name lookups of the kinds.
    {"prot=\"WIMAX\" dir=\"DECAP\"", "name=\"wimaxsa\" mode=\"ofdm_x\"", "prot=\"WIMAX\" dir=\"DECAP\"",
     "name=\"wimaxsa\"", "the attribute mode=OFDM_X is not a name of its list"},
    {"prot=\"TLS\" dir=\"ENCAP\"", "name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"NOSUCHNAME\"",
     "prot=\"TLS\" dir=\"ENCAP\"", "name=\"tlsa\" ver=\"TLS12\"",
     "the attribute ciphersuite=NOSUCHNAME is not a name of its list"},
    {"prot=\"ICMPP\" dir=\"ENCAP\"", "name=\"icmpsa\" msg=\"NOSUCHNAME\"", "prot=\"ICMPP\" dir=\"ENCAP\"",
     "name=\"icmpsa\"", "the attribute msg=NOSUCHNAME is not a name of its list"},
    {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" nh=\"NOSUCHNAME\"", "prot=\"IP\" dir=\"ENCAP\"",
     "name=\"ipsa\"", "the attribute nh=NOSUCHNAME is not a name of its list"},
    {"prot=\"WIFI\" dir=\"ENCAP\"", "name=\"wifisa\" kdfalg=\"NOSUCHNAME\"", "prot=\"WIFI\" dir=\"ENCAP\"",
     "name=\"wifisa\"", "the attribute kdfalg=NOSUCHNAME is not a name of its list"},
    {"prot=\"SRTP\" dir=\"ENCAP\"", "name=\"srtpsa\" mode=\"NOSUCHNAME\"", "prot=\"SRTP\" dir=\"ENCAP\"",
     "name=\"srtpsa\"", "the attribute mode=NOSUCHNAME is not a name of its list"},
    {"prot=\"SRTP\" dir=\"ENCAP\"", "name=\"srtpsa\" cipher=\"NOSUCHNAME\"", "prot=\"SRTP\" dir=\"ENCAP\"",
     "name=\"srtpsa\"", "the attribute cipher=NOSUCHNAME is not a name of its list"},
    // Literal queries of every width.
    {"prot=\"UDPP\" dir=\"ENCAP\"", "name=\"udpsa\" src=\"12x\"", "prot=\"UDPP\" dir=\"ENCAP\"",
     "name=\"udpsa\" src=\"12\"", "the attribute src=12x is not a number of 16 bits: it is read as 12"},
    {"prot=\"UDPP\" dir=\"ENCAP\"", "name=\"udpsa\" src=\"port\"", "prot=\"UDPP\" dir=\"ENCAP\"",
     "name=\"udpsa\"", "the attribute src=port is not a number of 16 bits: the value drawn for it stays"},
    {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV4\" ttl=\"300\"", "prot=\"IP\" dir=\"ENCAP\"",
     "name=\"ipsa\" ver=\"IPV4\" ttl=\"44\"",
     "the attribute ttl=300 is not a number of 8 bits: it is read as 44"},
    {"prot=\"TCPP\" dir=\"ENCAP\"", "name=\"tcpsa\" seqnum=\"abc\"", "prot=\"TCPP\" dir=\"ENCAP\"",
     "name=\"tcpsa\"", "the attribute seqnum=abc is not a number of 32 bits"},
    {"prot=\"MACSEC\" dir=\"ENCAP\"", "name=\"macsecsa\" sci=\"-5\"", "prot=\"MACSEC\" dir=\"ENCAP\"",
     "name=\"macsecsa\" sci=\"18446744073709551611\"",
     "the attribute sci=-5 is not a number of 64 bits: it is read as 18446744073709551611"},
    {"prot=\"TLS\" dir=\"ENCAP\"", "name=\"tlsa\" randiv=\"maybe\"", "prot=\"TLS\" dir=\"ENCAP\"",
     "name=\"tlsa\"", "the attribute randiv=maybe is not true or false"},
    {"prot=\"LTE\" dir=\"UPLINK\"", "name=\"ltesa\" snlen=\"twelve\"", "prot=\"LTE\" dir=\"UPLINK\"",
     "name=\"ltesa\"", "the attribute snlen=twelve is not a signed number of 32 bits"},
    // Numbers the drawn configuration does not read are named all the same.
    {"prot=\"CONFIDENT\" dir=\"ENC\"", "name=\"confidentsa\" cipher=\"AES_CBC\" count=\"12x\"",
     "prot=\"CONFIDENT\" dir=\"ENC\"", "name=\"confidentsa\" cipher=\"AES_CBC\"",
     "the attribute count=12x is not a number of 32 bits: it is read as 12"},
    {"prot=\"CONFIDENT\" dir=\"DEC\"", "name=\"confidentsa\" cipher=\"AES_GCM\" bearer=\"x\"",
     "prot=\"CONFIDENT\" dir=\"DEC\"", "name=\"confidentsa\" cipher=\"AES_GCM\"",
     "the attribute bearer=x is not a number of 8 bits: the value drawn for it stays"},
    {"prot=\"INTEGRITY\" dir=\"ENC\"", "name=\"integritysa\" auth=\"SHA1\" polynomial=\"12x\"",
     "prot=\"INTEGRITY\" dir=\"ENC\"", "name=\"integritysa\" auth=\"SHA1\"",
     "the attribute polynomial=12x is not a number of 32 bits: it is read as 12"},
    {"prot=\"INTEGRITY\" dir=\"DEC\"", "name=\"integritysa\" auth=\"CRC32_IEEE\" count=\"1y\"",
     "prot=\"INTEGRITY\" dir=\"DEC\"", "name=\"integritysa\" auth=\"CRC32_IEEE\"",
     "the attribute count=1y is not a number of 32 bits: it is read as 1"},
    {"prot=\"INTEGRITY\" dir=\"ENC\"", "name=\"integritysa\" auth=\"HMAC_SHA1\" fresh=\"12x\"",
     "prot=\"INTEGRITY\" dir=\"ENC\"", "name=\"integritysa\" auth=\"HMAC_SHA1\"",
     "the attribute fresh=12x is not a number of 32 bits"},
    {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV4\" label=\"12x\"", "prot=\"IP\" dir=\"ENCAP\"",
     "name=\"ipsa\" ver=\"IPV4\"", "the attribute label=12x is not a number of 32 bits: it is read as 12"},
    {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV6\" flags=\"6x\"", "prot=\"IP\" dir=\"DECAP\"",
     "name=\"ipsa\" ver=\"IPV6\"", "the attribute flags=6x is not a number of 8 bits: it is read as 6"},
    {"prot=\"IPSEC\" dir=\"ENCAP\"", "name=\"ipsecsa\" cipher=\"AES_CBC\" saltlen=\"12x\"",
     "prot=\"IPSEC\" dir=\"ENCAP\"", "name=\"ipsecsa\" cipher=\"AES_CBC\"",
     "the attribute saltlen=12x is not a number of 32 bits: it is read as 12"},
    {"prot=\"MACSEC\" dir=\"ENCAP\"", "name=\"macsecsa\" mode=\"AES_GCM_128\" usext=\"false\" xpn=\"12x\"",
     "prot=\"MACSEC\" dir=\"ENCAP\"", "name=\"macsecsa\" mode=\"AES_GCM_128\" usext=\"false\"",
     "the attribute xpn=12x is not a number of 32 bits: it is read as 12"},
    // Hash-based keys that are not used: a key pair is made when one of the
    // two is missing, none with GENKEYPAIR.
    {"prot=\"XMSS\" dir=\"ENCAP\"",
     "name=\"xmssa\" mode=\"GENKEYPAIR\" auth=\"XMSS_SHA2_10_256\" prvkey=\"0011\"",
     "prot=\"XMSS\" dir=\"ENCAP\"", "name=\"xmssa\" mode=\"GENKEYPAIR\" auth=\"XMSS_SHA2_10_256\"",
     "the attribute prvkey=<4 characters> is not used with mode=GENKEYPAIR"},
    {"prot=\"XMSS\" dir=\"DECAP\"", "name=\"xmssa\" auth=\"XMSS_SHA2_10_256\" pubkey=\"2233\"",
     "prot=\"XMSS\" dir=\"DECAP\"", "name=\"xmssa\" auth=\"XMSS_SHA2_10_256\"",
     "the attribute pubkey=2233 (2 bytes) is not used without prvkey"},
};

}  // namespace

TEST(GenvecNames, UnknownNamesAndUnparsableNumbersKeepTheDrawAndNameTheAttribute) {
    int n = 0;
    for (const kept_case& c : kKept) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.security);
        const made with = make(stream(c.protocol, c.security), "with" + std::to_string(n));
        const made without = make(stream(c.same_protocol, c.same_security), "without" + std::to_string(n));
        ++n;
        EXPECT_EQ(with.errcode, 0u) << with.err;
        EXPECT_NE(with.err.find(c.line), std::string::npos) << with.err;
        EXPECT_EQ(with.err.find("\n"), with.err.size() - 1) << "one line: " << with.err;
        EXPECT_EQ(without.err.find("In genvec, the attribute"), std::string::npos) << without.err;
        // Nothing drawn moves: the file is the one made without the attribute.
        EXPECT_EQ(with.file, without.file);
    }
}

// A hex text that is no whole bytes changes nothing, as an empty one,
// and the line names the attribute and its text.
TEST(GenvecNames, HexTextsThatAreNoBytesChangeNothingAndNameTheAttribute) {
    const struct {
        const char* protocol;
        const char* security;  // "%s" where the hex text goes
    } cases[] = {
        {"prot=\"SRTP\" dir=\"ENCAP\"", "name=\"srtpsa\" salt=\"%s\""},
        {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV6\" exthdr=\"%s\""},
        {"prot=\"TLS\" dir=\"ENCAP\"", "name=\"tlsa\" ver=\"TLS12\" randiv=\"false\" iv=\"%s\""},
        {"prot=\"MACSEC\" dir=\"ENCAP\"", "name=\"macsecsa\" sakey=\"%s\""},
    };
    int n = 0;
    for (const auto& c : cases)
        for (const char* text : {"randiv", "0G", "ABC", "12 34 5"}) {
            const auto with_text = [&](const std::string& value) {
                std::string security = c.security;
                security.replace(security.find("%s"), 2, value);
                return make(stream(c.protocol, security), "hex" + std::to_string(n++));
            };
            const made bad = with_text(text), empty = with_text("");
            SCOPED_TRACE(std::string(c.security) + " with " + text);
            std::string name = c.security;
            name = name.substr(0, name.find("=\"%s")).substr(name.rfind(' ', name.find("=\"%s")) + 1);
            // Keying material is shown by its length only.
            const bool secret = name == "salt" || name == "sakey";
            const std::string shown =
                secret ? "<" + std::to_string(std::strlen(text)) + " characters>" : text;
            EXPECT_NE(
                bad.err.find("the attribute " + name + "=" + shown + " is not whole bytes of hexadecimal"),
                std::string::npos)
                << bad.err;
            EXPECT_EQ(empty.err.find("In genvec, the attribute"), std::string::npos) << empty.err;
            EXPECT_EQ(bad.errcode, empty.errcode);
            EXPECT_EQ(bad.file, empty.file);
        }
}

TEST(GenvecNames, NumbersTheDrawingCannotReadAndKindsDrawnForUnknownNamesAreNamedInTheError) {
    const struct {
        std::string body;
        const char* error;
    } cases[] = {
        {"<stream number=\"1\" packets=\"2\" datalen=\"abc\"><protocol prot=\"UDPP\"><security "
         "name=\"udpsa\"/></protocol></stream>",
         "on line 480 stream attribute datalen is no number, range a..b or list a:b of numbers : abc"},
        {"<stream number=\"1\" packets=\"2:x\"/>",
         "on line 480 stream attribute packets is no number, range a..b or list a:b of numbers : 2:x"},
        {"<stream number=\"1..y\"/>",
         "on line 480 stream attribute number is no number, range a..b or list a:b of numbers : 1..y"},
        {stream("prot=\"MACSEC\" dir=\"DECAP\"", "name=\"macsecsa\" arlen=\"32..x64\""),
         "the attribute arlen=32..X64 is no number, range a..b or list a:b of numbers"},
        {stream("prot=\"TLS\" dir=\"DECAP\"", "name=\"tlsa\" ver=\"DTLS\" arlen=\"32:abc:abc:abc:abc\""),
         "the attribute arlen=32:ABC:ABC:ABC:ABC is no number, range a..b or list a:b of numbers"},
        // A record name that fits no drawn kind names the kind that was asked for.
        {stream("prot=\"FOO\" dir=\"ENCAP\"", "name=\"udpsa\""), "drawn because prot=FOO names no kind"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const made m = make(c.body, "refused" + std::to_string(n++));
        EXPECT_NE(m.errcode, 0u);
        EXPECT_NE(m.err.find(c.error), std::string::npos) << m.err;
        EXPECT_EQ(m.file.find("<input"), std::string::npos) << "no packet is made";
    }
}

TEST(GenvecNames, GeneralNumbersThatDoNotParseAreNamed) {
    const made m = make(
        "<general seed=\"12x\" ptrsize=\"eight\"/>" + stream("prot=\"UDPP\" dir=\"ENCAP\"", "name=\"udpsa\""),
        "general");
    EXPECT_EQ(m.errcode, 0u) << m.err;
    EXPECT_NE(m.err.find("the attribute seed=12x is not a number of 64 bits"), std::string::npos) << m.err;
    EXPECT_NE(m.err.find("the attribute ptrsize=eight is not a number of 32 bits"), std::string::npos)
        << m.err;
}

// Every plain number of the page's tables, given a value that does not parse,
// is named by one line per stream, with the width the page gives, whether or
// not the configuration drawn for the stream reads it.
TEST(GenvecNames, EveryNumberOfThePageIsNamedOncePerStreamWhetherOrNotItIsRead) {
    static const std::regex width("^number ([ui])(8|16|32|64)\\b");
    constexpr int streams = 3;
    for (const qvtest::kind_section& s : qvtest::kind_sections(qvtest::generator_input_page())) {
        for (const std::string& kind : s.kinds) {
            for (const qvtest::attribute_row& row : s.rows) {
                std::smatch w;
                // The public-key sizes are read by the attribute loop, where a colon list draws.
                if (!std::regex_search(row.values_cell, w, width) || row.name == "bitsize") continue;
                const std::string what = w[1] == "i" ? "is not a signed number of 32 bits"
                                                     : "is not a number of " + w[2].str() + " bits";
                const std::string named = "the attribute " + row.name + "=12x ";
                for (uint64_t seed : {1, 2, 3}) {
                    SCOPED_TRACE(kind + " " + row.name + " seed " + std::to_string(seed));
                    const qvtest::generation_result r =
                        qvtest::generated_in_memory("<stream number=\"" + std::to_string(streams) +
                                                        "\" packets=\"1\" datalen=\"16\"><protocol prot=\"" +
                                                        kind + "\"><security name=\"" + s.record + "\" " +
                                                        row.name + "=\"12x\"/></protocol></stream>",
                                                    seed);
                    // A stream refused (12 bytes are no key, SPI or header length) names it all the same.
                    if (r.errcode) {
                        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
                        continue;
                    }
                    int lines = 0;
                    std::stringstream err(r.err);
                    for (std::string line; std::getline(err, line);)
                        if (line.find(named) != std::string::npos) {
                            ++lines;
                            EXPECT_NE(line.find(what), std::string::npos) << line;
                        }
                    EXPECT_EQ(lines, streams) << r.err;
                }
            }
        }
    }
}

namespace {

// The lines of a text that contain `what`.
int lines_with(const std::string& text, const std::string& what) {
    int n = 0;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) n += line.find(what) != std::string::npos;
    return n;
}

// Whether text holds a run of 6 or more of the key's characters in order.
bool holds_run_of(const std::string& text, const std::string& key) {
    constexpr size_t run = 6;
    for (size_t at = 0; at + run <= key.size(); ++at)
        if (text.find(key.substr(at, run)) != std::string::npos) return true;
    return false;
}

const char* const kKeyingAttributes[] = {"cipherkey", "authkey", "sakey", "salt",
                                         "prvkey",    "blobkey", "bkek",  "mkidata"};

}  // namespace

// A key whose text is no whole bytes is named by one line with its length,
// never by its digits: not through the array's own complaint either, and not
// when a generated file carrying such a text is read back. The public-key
// kinds, whose keys are DER text, refuse it with their own line.
TEST(GenvecNames, KeysThatAreNoWholeBytesAreNamedByTheirLengthOnly) {
    const std::string odd = "0011223344556677889AABBCCDDEEFF";  // 31 digits
    int cases = 0;
    for (const qvtest::kind_section& s : qvtest::kind_sections(qvtest::generator_input_page()))
        for (const std::string& kind : s.kinds)
            for (const qvtest::attribute_row& row : s.rows) {
                if (row.values_cell.rfind("hex", 0) != 0 ||
                    std::find_if(std::begin(kKeyingAttributes), std::end(kKeyingAttributes),
                                 [&](const char* k) { return row.name == k; }) == std::end(kKeyingAttributes))
                    continue;
                // XMSS key generation takes minutes; its prvkey is read as LMS's is.
                if (kind == "XMSS") continue;
                ++cases;
                const bool der = row.values_cell.find("DER") != std::string::npos;
                const std::string named =
                    row.name + "=<31 characters> is not " +
                    (der ? "hexadecimal" : "whole bytes of hexadecimal: the value drawn for it stays");
                for (uint64_t seed : {1, 6}) {
                    SCOPED_TRACE(kind + " " + row.name + " seed " + std::to_string(seed));
                    const qvtest::generation_result r = qvtest::written_to_file(
                        "<stream number=\"1\" packets=\"1\" datalen=\"16\"><protocol prot=\"" + kind +
                            "\"><security name=\"" + s.record + "\" " +
                            (der ? "mode=\"PKISIGN\" pubkey=\"00\" " : "") + row.name + "=\"" + odd +
                            "\"/></protocol></stream>",
                        seed, testing::TempDir() + "genvec_odd_key.quorx");
                    EXPECT_FALSE(holds_run_of(r.err, odd)) << r.err;
                    // One line of the generator (LMS key generation prints lines of its own).
                    EXPECT_EQ(lines_with(r.err, "In genvec"), 1) << r.err;
                    EXPECT_EQ(lines_with(r.err, named), 1) << r.err;
                    // The generated file with the key's text made odd, read back.
                    std::string file = r.file;
                    const size_t at = file.find(" " + row.name + "=\"");
                    if (at == std::string::npos) continue;
                    const size_t from = at + row.name.size() + 3;
                    file.replace(from, file.find('"', from) - from, odd);
                    auto doc = std::make_shared<tinyxml2::XMLDocument>();
                    ASSERT_EQ(doc->Parse(file.c_str()), tinyxml2::XML_SUCCESS);
                    const std::string back =
                        qvtest::stderr_of([&] { Quorvex::genvec reader(doc, nullptr, 0); });
                    EXPECT_FALSE(holds_run_of(back, odd)) << back;
                    EXPECT_EQ(lines_with(back, named), 1) << back;
                }
            }
    EXPECT_GE(cases, 20) << "the page's keying attributes were found";
}

namespace {

// The value of `attribute` on the first `element` of a generated file, or "".
std::string file_value(const std::string& file, const std::string& element, const std::string& attribute) {
    std::smatch m;
    const std::regex tag("<" + element + " [^>]*\\b" + attribute + "=\"([^\"]*)\"");
    return std::regex_search(file, m, tag) ? m[1].str() : "";
}

}  // namespace

// A name its list does not hold keeps the drawn value, and its one line says
// for which kind and stream, what was drawn instead and which names come
// closest; the file is the one made without the attribute.
TEST(GenvecNames, AMisspelledNameNamesKindStreamDrawnValueAndTheClosestNames) {
    const struct {
        const char* protocol;  // with the name misspelled, or the security attributes
        const char* security;
        const char* same_protocol;
        const char* same_security;
        const char* attribute;
        const char* close;  // a name the line must offer
    } cases[] = {
        {"prot=\"IPSEC\" dir=\"ENCAP\"", "name=\"ipsecsa\" cipher=\"aes_gmc\"",
         "prot=\"IPSEC\" dir=\"ENCAP\"", "name=\"ipsecsa\"", "cipher", "AES_GCM"},
        {"prot=\"IPSEC\" dir=\"DECAP\"", "name=\"ipsecsa\" mode=\"TUNNLE\"", "prot=\"IPSEC\" dir=\"DECAP\"",
         "name=\"ipsecsa\"", "mode", "TUNNEL"},
        {"prot=\"TLS13\" dir=\"ENCAP\"", "name=\"tlsa13\" ciphersuite=\"TLS_AES_128_GCM_SHA265\"",
         "prot=\"TLS13\" dir=\"ENCAP\"", "name=\"tlsa13\"", "ciphersuite", "TLS_AES_128_GCM_SHA256"},
        {"prot=\"TLS\" dir=\"DECAP\"",
         "name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_GCM_SHA265\"",
         "prot=\"TLS\" dir=\"DECAP\"", "name=\"tlsa\" ver=\"TLS12\"", "ciphersuite",
         "TLS_RSA_WITH_AES_128_GCM_SHA256"},
        {"prot=\"INTEGRITY\" dir=\"ENC\"", "name=\"integritysa\" auth=\"HMAC_SAH1\"",
         "prot=\"INTEGRITY\" dir=\"ENC\"", "name=\"integritysa\"", "auth", "HMAC_SHA1"},
        {"prot=\"WIMAX\" dir=\"ENCAP\"", "name=\"wimaxsa\" cipher=\"AES_CMM\"",
         "prot=\"WIMAX\" dir=\"ENCAP\"", "name=\"wimaxsa\"", "cipher", "AES_CCM"},
        {"prot=\"ECDSAED\"", "name=\"ecdsaedsa\" mode=\"PKISING\"", "prot=\"ECDSAED\"", "name=\"ecdsaedsa\"",
         "mode", "PKISIGN"},
        {"prot=\"TLS13\" dir=\"DECPA\"", "name=\"tlsa13\"", "prot=\"TLS13\"", "name=\"tlsa13\"", "dir",
         "DECAP"},
        {"prot=\"IPSCE\" dir=\"ENCAP\"", "name=\"ipsecsa\"", "dir=\"ENCAP\"", "name=\"ipsecsa\"", "prot",
         "IPSEC"},
    };
    int n = 0;
    for (const auto& c : cases)
        for (uint64_t seed : {2, 5, 9}) {
            SCOPED_TRACE(std::string(c.protocol) + " " + c.security + " seed " + std::to_string(seed));
            const auto made_at = [&](const char* protocol, const char* security) {
                return qvtest::generated_through_file(
                    stream(protocol, security), seed,
                    testing::TempDir() + "genvec_misspelled" + std::to_string(n++) + ".quorx");
            };
            const qvtest::generation_result with = made_at(c.protocol, c.security),
                                            without = made_at(c.same_protocol, c.same_security);
            // Public-key pairs come from the system's entropy: their files
            // differ run to run but for what was drawn.
            if (std::strcmp(c.protocol, "prot=\"ECDSAED\"") == 0)
                EXPECT_EQ(file_value(with.file, "security", "mode"),
                          file_value(without.file, "security", "mode"));
            else
                EXPECT_EQ(with.file, without.file) << "nothing drawn moves";
            EXPECT_EQ(lines_with(with.err, "is not a name of its list"), 1) << with.err;
            std::smatch line;
            ASSERT_TRUE(std::regex_search(with.err, line,
                                          std::regex("In genvec, the attribute " + std::string(c.attribute) +
                                                     "=[^\n]* is not a name of its list[^\n]*")))
                << with.err;
            const std::string said = line[0];
            const bool frame = std::strcmp(c.attribute, "prot") == 0 || std::strcmp(c.attribute, "dir") == 0;
            // The kind and stream: as the file names them, or the refusal of a
            // kind drawn for an unknown one that fits no record.
            std::string kind = file_value(with.file, "protocol", "prot"), drawn;
            std::smatch refused;
            if (kind.empty() &&
                std::regex_search(with.err, refused, std::regex("under the kind ([A-Z0-9]+) drawn because")))
                kind = refused[1];
            ASSERT_FALSE(kind.empty()) << with.err;
            EXPECT_NE(said.find("for " + kind + " in stream "), std::string::npos) << said;
            const std::string name = file_value(with.file, "stream", "name");
            if (!name.empty()) {
                EXPECT_NE(said.find("in stream " + name + ";"), std::string::npos) << said;
            }
            EXPECT_NE(said.find(c.close), std::string::npos) << said;
            drawn = std::strcmp(c.attribute, "prot") == 0
                        ? kind
                        : file_value(with.file, frame ? "protocol" : "security", c.attribute);
            ASSERT_FALSE(drawn.empty()) << with.file;
            EXPECT_NE(said.find("the value drawn for it stays: " + drawn + " ("), std::string::npos) << said;
        }
}

// The names a misspelled name's line offers are the kind's own: each given
// alone in its place is taken as given at every seed, neither refused, nor
// drawn anew, nor named by a line of its own (WiMAX is offered no AES_CBC,
// WiGig no IP for its mode, IP no AH for its next header).
TEST(GenvecNames, TheNamesAMisspellingsLineOffersAreTheKindsOwn) {
    const struct {
        const char* prot;
        const char* dir;
        const char* record;
        const char* attribute;
        const char* misspelled;
        const char* beside;  // attributes given with it, which the names need
    } cases[] = {
        {"WIMAX", "ENCAP", "wimaxsa", "cipher", "AES_CMM", ""},
        {"WIFI", "ENCAP", "wifisa", "cipher", "AES_CMM", ""},
        {"WIFI", "DECAP", "wifisa", "auth", "AES_CMC", ""},
        {"WIGIG", "ENCAP", "wifisa", "kdfalg", "HMAC_SHA", ""},
        {"WIGIG", "ENCAP", "wifisa", "mode", "WIGG", ""},
        {"WIFI", "DECAP", "wifisa", "mode", "WIFII", ""},
        {"WIMAX", "DECAP", "wimaxsa", "mode", "OFD", ""},
        {"WIMAX", "ENCAP", "wimaxsa", "mode", "OFD", ""},
        {"TLS", "DECAP", "tlsa", "type", "HEARTBEET", ""},
        {"TLS13", "ENCAP", "tlsa13", "type", "HANDSHAK", ""},
        {"SRTP", "ENCAP", "srtpsa", "mode", "SRPT", ""},
        {"LTE", "UPLINK", "ltesa", "cipher", "SNOWW", ""},
        {"RLC", "DOWNLINK", "ltesa", "auth", "ZUCC", ""},
        {"IPSEC", "ENCAP", "ipsecsa", "cipher", "AES_GMC", ""},
        {"IPSEC", "DECAP", "ipsecsa", "auth", "HMAC_SHA11", ""},
        {"IPSEC", "ENCAP", "ipsecsa", "nh", "UDPP", "mode=\"TUNNEL\" "},
        {"IP", "ENCAP", "ipsa", "nh", "AHH", ""},
        {"IP", "DECAP", "ipsa", "nh", "IPV6_FRAGG", ""},
        {"ICMPP", "ENCAP", "icmpsa", "msg", "ECHORQSTT", ""},
        {"CONFIDENT", "ENC", "confidentsa", "cipher", "AES_CBB", ""},
        {"INTEGRITY", "DEC", "integritysa", "auth", "HMAC_SHA11", ""},
        {"MACSEC", "ENCAP", "macsecsa", "mode", "AES_GCM_129", ""},
        {"MACSEC", "DECAP", "macsecsa", "mode", "AES_GMC_XPN", ""},
        {"MACSEC", "ENCAP", "macsecsa", "mode", "DRIVE", ""},
        {"SRTP", "DECAP", "srtpsa", "cipher", "AES_CTR_SHA2", ""},
        {"TLS13", "ENCAP", "tlsa13", "ciphersuite", "TLS_AES_128_GCM_SHA265", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.prot) + " " + c.attribute + "=" + c.misspelled);
        const std::string protocol = std::string("prot=\"") + c.prot + "\" dir=\"" + c.dir + "\"";
        const auto made_with = [&](const std::string& value, uint64_t seed) {
            return qvtest::written_to_file(
                stream(protocol, std::string("name=\"") + c.record + "\" " + c.beside + c.attribute + "=\"" +
                                     value + "\""),
                seed, testing::TempDir() + "genvec_offered" + std::to_string(n++) + ".quorx");
        };
        const qvtest::generation_result d = made_with(c.misspelled, 1);
        std::smatch offered;
        ASSERT_TRUE(std::regex_search(d.err, offered,
                                      std::regex("; (it takes|the closest names it takes:) ([^)]*)\\)")))
            << d.err;
        std::string names = std::regex_replace(offered[2].str(), std::regex(",? or |, "), " ");
        std::istringstream words(names);
        int seen = 0;
        for (std::string name; words >> name; ++seen)
            for (uint64_t seed : {1, 2, 3}) {
                SCOPED_TRACE(name + " offered, then given alone, seed " + std::to_string(seed));
                const qvtest::generation_result alone = made_with(name, seed);
                EXPECT_EQ(alone.errcode, 0u) << alone.err;
                EXPECT_EQ(alone.err.find(std::string("the attribute ") + c.attribute + "="),
                          std::string::npos)
                    << alone.err;
                EXPECT_EQ(file_value(alone.file, "security", c.attribute), name) << alone.err;
            }
        EXPECT_GE(seen, 1) << d.err;
    }
}

// The closest names a line offers, nearest first and, of names as near, in
// the order of the attribute's list: for short misspellings, near ones and
// far ones, and the empty name.
TEST(GenvecNames, TheClosestNamesAreOfferedNearestFirstInTheListsOrder) {
    const struct {
        const char* protocol;
        const char* security;
        const char* offered;  // the line's end
    } cases[] = {
        {"prot=\"TLS\" dir=\"ENCAP\"",
         "name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_GCM_SHA265\"",
         "TLS_RSA_WITH_AES_128_GCM_SHA256, TLS_PSK_WITH_AES_128_GCM_SHA256, TLS_RSA_WITH_AES_128_CBC_SHA256"},
        {"prot=\"TLS\" dir=\"ENCAP\"", "name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"TLS_ECDHE_WITH_AES\"",
         "TLS_ECDH_RSA_WITH_NULL_SHA, TLS_ECDHE_RSA_WITH_NULL_SHA, TLS_ECDHE_PSK_WITH_NULL_SHA"},
        {"prot=\"TLS\" dir=\"ENCAP\"", "name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"X\"",
         "TLS_RSA_WITH_NULL_MD5, TLS_RSA_WITH_NULL_SHA, TLS_PSK_WITH_NULL_SHA"},
        {"prot=\"IPSEC\" dir=\"ENCAP\"", "name=\"ipsecsa\" cipher=\"AES_GMC\"", "AES_GCM, AES_CBC, AES_CCM"},
        {"prot=\"IPSEC\" dir=\"ENCAP\"", "name=\"ipsecsa\" cipher=\"CAMELIA_CBC\"",
         "CAMELLIA_CBC, CAMELLIA_CTR, CAMELLIA_CCM"},
        {"prot=\"INTEGRITY\" dir=\"ENC\"", "name=\"integritysa\" auth=\"HMAC_SAH1\"",
         "HMAC_SHA1, HMAC_MD5, HMAC_SHA2_512"},
        {"prot=\"INTEGRITY\" dir=\"ENC\"", "name=\"integritysa\" auth=\"SHA\"", "SHA1, SM3, MD5"},
        {"prot=\"CONFIDENT\" dir=\"ENC\"", "name=\"confidentsa\" cipher=\"AES\"", "ARC4, AES_ECB, AES_CBC"},
        {"prot=\"CONFIDENT\" dir=\"ENC\"", "name=\"confidentsa\" cipher=\"\"", "ZUCE, ARC4, SNOWE"},
        {"prot=\"ICMPP\" dir=\"ENCAP\"", "name=\"icmpsa\" msg=\"ECHO\"", "ECHORQST, ALTHOST, PARAM"},
        {"prot=\"ICMPP\" dir=\"ENCAP\"", "name=\"icmpsa\" code=\"NOHOSTS\"", "NOHOST, NOPORT, NOROUTE"},
        {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" nh=\"UDPP\"", "UDP, DDP, DGP"},
        {"prot=\"TLS13\" dir=\"DECPA\"", "name=\"tlsa13\"", "DECAP, DEC, ENCAP"},
        {"prot=\"LTE\" dir=\"UPLINK\"", "name=\"ltesa\" cipher=\"SNOWW\"", "SNOWE, SNOWV, ZUCE"},
        {"prot=\"SRTP\" dir=\"DECAP\"", "name=\"srtpsa\" cipher=\"AES_CTR_SHA2\"",
         "AES_CTR_SHA1, NULL_SRTP, AEAD_AES_128_CCM"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.security);
        const made m = make(stream(c.protocol, c.security), "closest" + std::to_string(n++));
        EXPECT_EQ(lines_with(m.err, "is not a name of its list"), 1) << m.err;
        EXPECT_NE(m.err.find(std::string("; the closest names it takes: ") + c.offered + ")\n"),
                  std::string::npos)
            << m.err;
    }
}

// A value the drawing replaces after the misspelled name was read (a
// combined-mode cipher takes no authentication) is named as the file carries
// it, in the one line that names the attribute.
TEST(GenvecNames, AMisspelledNamesLineSaysWhatTheFileCarries) {
    for (uint64_t seed : {1, 2, 3}) {
        const qvtest::drawing d =
            qvtest::draw_input(seed, "IPSEC", "ENCAP", "ipsecsa", "cipher=\"AES_GCM\" auth=\"HMAC_SHA3\"");
        EXPECT_EQ(lines_with(d.err, "auth=HMAC_SHA3"), 1) << d.err;
        EXPECT_NE(d.err.find("the value drawn for it is replaced: the file carries NONE_AUTH ("),
                  std::string::npos)
            << d.err;
    }
}
