// Values the drawing cannot keep: a name that is no name of its list and a
// number that does not parse leave the drawn value, with one line on standard
// error naming the attribute and the value, and change nothing that is drawn;
// a number the drawing must draw from and cannot read ends the stream (or the
// stream element) with an error naming the attribute.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>

#include "generator_input_page.h"
#include "replay_run.h"

namespace {

// The generated file and standard error of one generator input.
struct made {
    std::string file, err;
    uint32_t errcode;
};

made make(const std::string& body, const std::string& tag) {
    const qvtest::generation_result r =
        qvtest::generated_through_file(body, 77, testing::TempDir() + "genvec_names_" + tag + ".quorx");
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
