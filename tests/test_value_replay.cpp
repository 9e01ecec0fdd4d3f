// Documented attribute values that reach the engines' less travelled paths:
// TLS records sent in clear, IPv6 extension headers, MACsec VLAN tags. Each
// row is generated in memory and through its generated file and replayed by
// two responders; every packet passes both ways, or the generator refuses the
// value with a numbered error naming the attribute.
#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "../generator/genvec_seams.h"
#include "generator_input_page.h"
#include "genvec.h"
#include "hex.h"
#include "qkinds.h"
#include "qlms.h"
#include "qlmsa.h"
#include "qtls.h"
#include "qwifi.h"
#include "qxmss.h"
#include "qxmssa.h"
#include "replay_judge.h"
#include "text_files.h"

namespace {

struct row {
    const char* protocol;        // attributes of <protocol>
    const char* security;        // attributes of <security>
    int refused = 0;             // the numbered error the stream is refused with, or 0
    const char* says = nullptr;  // a refusal without a number: what it says
    const char* datalen = "8..48";
};

#define AR "replay=\"NORMAL\""
#define CSRC15                                                                                     \
    "00000001000000020000000300000004000000050000000600000007000000080000000900000010000000110000" \
    "0012000000130000001400000015"
#define CSRC16 CSRC15 "00000016"

// TLS records of the types that travel in clear: a receiver hands back the
// alert's two bytes or the change-cipher-spec byte, not the whole payload.
const row kTlsRows[] = {
    {"prot=\"TLS\" dir=\"DECAP\" " AR, "name=\"tlsa\" ver=\"TLS12\" type=\"ALERT\""},
    {"prot=\"TLS\" dir=\"DECAP\" " AR, "name=\"tlsa\" ver=\"TLS10\" type=\"CHG_CIPHER_SPEC\""},
    {"prot=\"TLS\" dir=\"DECAP\" " AR, "name=\"tlsa\" ver=\"DTLS\" type=\"ALERT\" arlen=\"64\""},
    {"prot=\"TLS\" dir=\"DECAP\" " AR,
     "name=\"tlsa\" ver=\"SSL30\" type=\"CHG_CIPHER_SPEC\" randiv=\"true\""},
    {"prot=\"TLS\" dir=\"ENCAP\" " AR, "name=\"tlsa\" ver=\"TLS12\" type=\"ALERT\" randiv=\"true\""},
    {"prot=\"TLS\" dir=\"ENCAP\" " AR, "name=\"tlsa\" ver=\"DTLS\" type=\"CHG_CIPHER_SPEC\" randiv=\"true\""},
    {"prot=\"TLS\" dir=\"ENCAP\" " AR, "name=\"tlsa\" ver=\"TLS11\" type=\"ALERT\" randiv=\"false\""},
    {"prot=\"TLS13\" dir=\"DECAP\"", "name=\"tlsa13\" type=\"ALERT\""},
    {"prot=\"TLS13\" dir=\"DECAP\"", "name=\"tlsa13\" type=\"CHG_CIPHER_SPEC\""},
    {"prot=\"TLS13\" dir=\"ENCAP\"", "name=\"tlsa13\" type=\"ALERT\""},
    // A heartbeat record is never sent: nothing to expect from a sender, nothing for a receiver.
    {"prot=\"TLS\" dir=\"ENCAP\" " AR, "name=\"tlsa\" ver=\"TLS12\" type=\"HEARTBEAT\" randiv=\"true\""},
    {"prot=\"TLS13\" dir=\"ENCAP\"", "name=\"tlsa13\" type=\"HEARTBEAT\""},
    {"prot=\"TLS\" dir=\"DECAP\" " AR, "name=\"tlsa\" ver=\"TLS12\" type=\"HEARTBEAT\"", 3909},
    {"prot=\"TLS13\" dir=\"DECAP\"", "name=\"tlsa13\" type=\"heartbeat\"", 3603},
};

// MACsec VLAN tags: a receiver strips a tag of a TPID it knows and checks it
// against the tag its sender puts first; a word it cannot take for a tag is
// refused in a receiving stream, where no frame could verify.
const row kMacsecRows[] = {
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR, "name=\"macsecsa\" vlantag1=\"0\" vlantag2=\"2164260865\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR,
     "name=\"macsecsa\" vlantag1=\"0\" vlantag2=\"2292711426\" arlen=\"128\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR,
     "name=\"macsecsa\" vlantag1=\"2391212035\" vlantag2=\"2164260868\" arlen=\"64\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR, "name=\"macsecsa\" vlantag1=\"2164260865\" vlantag2=\"0\""},
    {"prot=\"MACSEC\" dir=\"ENCAP\" " AR, "name=\"macsecsa\" vlantag1=\"0\" vlantag2=\"2164260865\""},
    {"prot=\"MACSEC\" dir=\"ENCAP\" " AR, "name=\"macsecsa\" vlantag1=\"4294967295\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR, "name=\"macsecsa\" vlantag1=\"2296840193\"", 2990},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR, "name=\"macsecsa\" vlantag1=\"2296840193\" arlen=\"128\"", 2990},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR, "name=\"macsecsa\" vlantag1=\"4294967295\"", 2990},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR, "name=\"macsecsa\" vlantag1=\"2292711426\" vlantag2=\"305419896\"",
     2990},
    // An EtherType that is a TPID reads as a tag.
    {"prot=\"MACSEC\" dir=\"ENCAP\" " AR, "name=\"macsecsa\" ethtype=\"33024\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR, "name=\"macsecsa\" ethtype=\"33024\" vlantag1=\"0\"", 2991},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR,
     "name=\"macsecsa\" ethtype=\"36487\" vlantag1=\"2164260865\" vlantag2=\"0\"", 2991},
};

// IPv6 extension headers: the engine writes them between the fixed header and
// the payload under the record's next header, which the drawing never makes an
// extension header: a sending stream carries them as given, a receiving stream
// could never have them taken off.
const row kIpRows[] = {
    {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV6\" exthdr=\"3B00000000000000\""},
    {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV4\" exthdr=\"3B00000000000000\""},
    {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV4\" exthdr=\"3B00000000000000\""},
    {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV6\" exthdr=\"\""},
    {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV6\" exthdr=\"3B00000000000000\"", 1890},
    {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV6\" nh=\"UDP\" exthdr=\"3C00010400000000\"", 1890},
};

// Addresses: of the version's length they pass both ways; of a length no
// version has, or of the other version's beside a version given, they are
// refused in either direction, naming the attribute.
#define NO_VERSION " bytes is refused: an address has 4 bytes (IPV4) or 16 bytes (IPV6)"
const row kIpAddressRows[] = {
    {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV4\" dst=\"0A000002\" src=\"0A000001\""},
    {"prot=\"IP\" dir=\"DECAP\"",
     "name=\"ipsa\" ver=\"IPV6\" nh=\"UDP\" dst=\"2CA471130DF57DD4B55D49965D1C0D4D\""},
    {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV4\" dst=\"2CA471130DF57DD4B55D49965D1C0D4D\"", 0,
     "the attribute dst of 16 bytes is refused: ver=IPV4 takes addresses of 4 bytes"},
    {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV6\" dst=\"0A000002\" src=\"0A000001\" nh=\"UDP\"",
     0, "the attribute src of 4 bytes is refused: ver=IPV6 takes addresses of 16 bytes"},
    {"prot=\"IP\" dir=\"ENCAP\"",
     "name=\"ipsa\" ver=\"IPV6\" src=\"000102030405060708090A0B0C0D0E0F10111213\"", 0,
     "src of 20" NO_VERSION},
    {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV4\" dst=\"0A000002\" src=\"0A01\"", 0,
     "src of 2" NO_VERSION},
    {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV4\" nh=\"TCP\" src=\"0A0000010A000002\"", 0,
     "src of 8" NO_VERSION},
    {"prot=\"IP\" dir=\"DECAP\"",
     "name=\"ipsa\" ver=\"IPV6\" src=\""
     "000102030405060708090A0B0C0D0E0F000102030405060708090A0B0C0D0E0F\"",
     0, "src of 32" NO_VERSION},
};
#undef NO_VERSION

// IPsec extension headers (IPv6): one header whose first byte names its own
// type, written between the outer header and ESP. A receiver walks it by its
// type and length to ESP; bytes it cannot walk so are refused where a receiver
// reads them: a receiving stream, or a sending one whose output is checked by
// decapsulation (random IVs, TFC padding).
#define V6T "ver=\"IPV6\" mode=\"TUNNEL\" "
const row kIpsecExthdrRows[] = {
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" " V6T "randiv=\"false\" tfclen=\"0\" exthdr=\"3C00000000000000\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" " V6T "randiv=\"true\" exthdr=\"3C00000000000000\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR, "name=\"ipsecsa\" " V6T "tfclen=\"16\" exthdr=\"2C00000000000001\""},
    {"prot=\"IPSEC\" dir=\"DECAP\" " AR,
     "name=\"ipsecsa\" " V6T "exthdr=\"00010000000000000000000000000000\""},
    {"prot=\"IPSEC\" dir=\"DECAP\" " AR, "name=\"ipsecsa\" " V6T "exthdr=\"2B00000000000000\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" " V6T "randiv=\"false\" tfclen=\"0\" exthdr=\"8DC6B747970EA939210871DB8852B0F6\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" " V6T "randiv=\"true\" exthdr=\"8DC6B747970EA939210871DB8852B0F6\"", 2494},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR, "name=\"ipsecsa\" " V6T "tfclen=\"8\" exthdr=\"3C01000000000000\"",
     2494},
    {"prot=\"IPSEC\" dir=\"DECAP\" " AR, "name=\"ipsecsa\" " V6T "exthdr=\"3C\"", 2494},
    {"prot=\"IPSEC\" dir=\"DECAP\" " AR, "name=\"ipsecsa\" " V6T "exthdr=\"3B00000000000000\"", 2494},
    {"prot=\"IPSEC\" dir=\"DECAP\" " AR, "name=\"ipsecsa\" " V6T "exthdr=\"2B00000100000000\"", 2494},
    {"prot=\"IPSEC\" dir=\"DECAP\" " AR,
     "name=\"ipsecsa\" " V6T "exthdr=\"3C000000000000003C00000000000000\"", 2494},
};
#undef V6T

// An IPsec IV travels in every packet at the length the cipher carries (16
// for AES and Camellia CBC, else 8): one of another length, given or asked
// for, is refused in every direction, random or fixed; one of the cipher's
// length passes.
const row kIpsecIvRows[] = {
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" cipher=\"AES_GCM\" randiv=\"false\" tfclen=\"0\" "
     "iv=\"000102030405060708090A0B0C0D0E0F\"",
     0, "for IPSEC the attribute iv of 16 bytes is no AES_GCM IV length (8 bytes)"},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" cipher=\"AES_CBC\" randiv=\"false\" tfclen=\"16\" "
     "iv=\"000102030405060708090A0B0C0D0E0F\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR, "name=\"ipsecsa\" cipher=\"AES_CBC\" randiv=\"true\" ivlen=\"20\"",
     0, "for IPSEC the attribute ivlen=20 is no AES_CBC IV length (16 bytes)"},
    {"prot=\"IPSEC\" dir=\"DECAP\" " AR,
     "name=\"ipsecsa\" cipher=\"AES_CTR\" randiv=\"false\" iv=\"0001020304050607\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" cipher=\"CAMELLIA_GCM\" randiv=\"false\" tfclen=\"56\" "
     "iv=\"78498289985DA9CA54FA18F0786BB7DE\"",
     0, "for IPSEC the attribute iv of 16 bytes is no CAMELLIA_GCM IV length (8 bytes)"},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" cipher=\"AES_CBC\" randiv=\"false\" tfclen=\"1\" "
     "iv=\"000102030405060708090A0B0C0D0E0F1011\"",
     0, "for IPSEC the attribute iv of 18 bytes is no AES_CBC IV length (16 bytes)"},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" cipher=\"AES_CTR\" randiv=\"false\" tfclen=\"9\" ivlen=\"12\"", 0,
     "for IPSEC the attribute ivlen=12 is no AES_CTR IV length (8 bytes)"},
    {"prot=\"IPSEC\" dir=\"DECAP\" " AR,
     "name=\"ipsecsa\" cipher=\"AES_GCM\" randiv=\"false\" iv=\"000102030405060708090A0B0C0D0E0F\"", 0,
     "for IPSEC the attribute iv of 16 bytes is no AES_GCM IV length (8 bytes)"},
};

// ZUC-256 takes a 25-byte IV, GCM one of 12 or 16 bytes: an IV of another
// count is refused at generation, naming it, in either direction.
#define IV32 "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
const row kConfidentRows[] = {
    {"prot=\"CONFIDENT\" dir=\"ENC\"", "name=\"confidentsa\" cipher=\"ZUCE\" ckeylen=\"32\" iv=\"" IV32 "\"",
     0, "the attribute iv of 32 bytes is refused: ZUCE takes an IV of 25 bytes"},
    {"prot=\"CONFIDENT\" dir=\"DEC\"", "name=\"confidentsa\" cipher=\"ZUCE\" ckeylen=\"32\" iv=\"" IV32 "\"",
     0, "the attribute iv of 32 bytes is refused: ZUCE takes an IV of 25 bytes"},
    {"prot=\"CONFIDENT\" dir=\"ENC\"", "name=\"confidentsa\" cipher=\"ZUCE\" ckeylen=\"32\" iv=\"00010203\"",
     0, "the attribute iv of 4 bytes is refused: ZUCE takes an IV of 25 bytes"},
    {"prot=\"CONFIDENT\" dir=\"ENC\"", "name=\"confidentsa\" cipher=\"AES_GCM\" iv=\"" IV32 "\"", 0,
     "the attribute iv of 32 bytes is refused: AES_GCM takes an IV of 12 or 16 bytes"},
};
#undef IV32

// SRTP header extension and CSRC list: a sender carries the extension as the
// record holds it (its length field off too); a receiver splits the header by
// that field, so a receiving stream refuses what it could not split back. A
// CSRC list the header's four-bit count cannot count is refused both ways.
const row kSrtpRows[] = {
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR,
     "name=\"srtpsa\" ext=\"true\" exthdr=\"7BDB0906B52160D411C1696E15A8A2D6\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" ext=\"true\" exthdr=\"BEDE000112345678\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" ext=\"true\" exthdr=\"BEDE\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" ext=\"false\" exthdr=\"7BDB0906B52160D4\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR,
     "name=\"srtpsa\" ext=\"true\" exthdr=\"7BDB0906B52160D411C1696E15A8A2D6\"", 3307},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" ext=\"true\" exthdr=\"BEDE00011234\"", 3307},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" ext=\"true\" exthdr=\"BEDE0000AABBCCDD\"", 3307},
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR, "name=\"srtpsa\" csrc=\"" CSRC16 "\"", 0,
     "the attribute csrc of 64 bytes is refused: a header counts up to 15 CSRCs (60 bytes)"},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" csrc=\"" CSRC15 "\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" cc=\"2\" csrc=\"" CSRC16 "\"", 0,
     "the attribute csrc of 64 bytes is refused: a header counts up to 15 CSRCs (60 bytes)"},
// An MKI of another count than mkilen: the packets carry mkilen bytes of MKI
// as the record says, or the stream is refused naming the count.
#define MKI "name=\"srtpsa\" cipher=\"AES_CTR_SHA1\" mki=\"true\" mkidata=\"B95E202AFD745052BC785BB0\" "
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR, MKI "mkilen=\"12\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, MKI "mkilen=\"12\""},
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR, MKI "mkilen=\"5\"", 0,
     "the attribute mkidata of 12 bytes is refused: its packets carry an MKI of mkilen=5 bytes"},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, MKI "mkilen=\"0\"", 0,
     "the attribute mkidata of 12 bytes is refused: its packets carry an MKI of mkilen=0 bytes"},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, MKI "mkilen=\"20\"", 0,
     "the attribute mkidata of 12 bytes is refused: its packets carry an MKI of mkilen=20 bytes"},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, MKI "mkilen=\"11\"", 0,
     "the attribute mkidata of 12 bytes is refused: its packets carry an MKI of mkilen=11 bytes"},
#undef MKI
};

#undef CSRC16
#undef CSRC15
// SRTP's first header octet: `ver` gives it whole, its version, padding,
// extension and CSRC-count bits. The CSRC count follows `cc`, and the sender
// pads whenever the padding bit is set; an extension bit without `ext` makes
// packets no receiver reads: a sending stream expects them as its engine
// makes them, a receiving stream is refused.
const row kSrtpFirstOctetRows[] = {
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR, "name=\"srtpsa\" ver=\"143\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" ver=\"64\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR,
     "name=\"srtpsa\" ver=\"176\" pad=\"true\" ext=\"true\" blksize=\"4\""},
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR, "name=\"srtpsa\" ver=\"144\" ext=\"true\""},
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR, "name=\"srtpsa\" ver=\"250\" ext=\"false\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" ver=\"180\" ext=\"false\"", 3309},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" ver=\"144\" ext=\"false\"", 3309},
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR, "name=\"srtpsa\" ver=\"160\" pad=\"false\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" ver=\"160\" pad=\"false\""},
};

#undef AR

// A row as one stream of a few packets.
std::string body_of(const row& r) {
    return "<stream number=\"1\" packets=\"6\" datalen=\"" + std::string(r.datalen) + "\"><protocol " +
           std::string(r.protocol) + "><security " + r.security + "/></protocol></stream>";
}

// The RLC AM header's extension field has two bits (2: no length indicator),
// written beside the poll bit and the sequence number: a wider value would
// change those, or claim no length indicator where one is sent.
#define RLC_AM "name=\"ltesa\" datctrl=\"true\" snlen=\"12\" "
const row kRlcRows[] = {
    {"prot=\"RLC\" dir=\"UPLINK\"", RLC_AM "hdrext=\"0\"", 0, nullptr, "1500"},
    {"prot=\"RLC\" dir=\"DOWNLINK\"", RLC_AM "hdrext=\"1\"", 0, nullptr, "100..1500"},
    {"prot=\"RLC\" dir=\"UPLINK\"", RLC_AM "hdrext=\"2\"", 0, nullptr, "1500"},
    {"prot=\"RLC\" dir=\"DOWNLINK\"", RLC_AM "hdrext=\"3\"", 0, nullptr, "1500"},
    {"prot=\"RLC\" dir=\"UPLINK\"", RLC_AM "hdrext=\"6\"", 0, "the attribute hdrext=6 is no header extension",
     "1500"},
    {"prot=\"RLC\" dir=\"DOWNLINK\"", RLC_AM "hdrext=\"254\"", 0,
     "the attribute hdrext=254 is no header extension", "16"},
    // Other layouts do not carry it.
    {"prot=\"RLC\" dir=\"UPLINK\"", "name=\"ltesa\" datctrl=\"true\" snlen=\"7\" hdrext=\"254\"", 0, nullptr,
     "1500"},
    {"prot=\"LTE\" dir=\"UPLINK\"", "name=\"ltesa\" datctrl=\"true\" snlen=\"12\" hdrext=\"254\"", 0, nullptr,
     "1500"},
};

// Each row judged in memory and through its file.
template <size_t N>
void judge_rows(const row (&rows)[N], uint64_t seed, const std::string& tag) {
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.protocol) + " " + r.security);
        const std::string body = body_of(r);
        const std::string refusal = r.says      ? r.says
                                    : r.refused ? "on line " + std::to_string(r.refused) + " "
                                                : "";
        const qvtest::both_ways g = qvtest::expect_replays_alike_or_refused(
            body, seed + n, "value_replay_" + tag + std::to_string(n), refusal);
        if (!refusal.empty()) {
            EXPECT_TRUE(!g.memory.data || g.memory.data->get_flowcnt() == 0);
            EXPECT_TRUE(!g.file.data || g.file.data->get_flowcnt() == 0);
        }
        ++n;
    }
}

// `body` with `seed`, generated in memory and through its file and replayed:
// never a wrong verdict; a refusal's line on standard error goes to `refused`.
template <class OnRefusal>
void judge_body(const std::string& body, uint64_t seed, const std::string& tag, OnRefusal refused) {
    SCOPED_TRACE("<general seed=\"" + std::to_string(seed) + "\"/>" + body);
    const qvtest::replayed_input r = qvtest::replayed_both_ways(body, seed, tag + std::to_string(seed));
    const qvtest::verdict v = qvtest::judged(r);
    EXPECT_NE(v.is, qvtest::verdict::wrong) << v.why;
    if (v.is == qvtest::verdict::refused) refused(r.memory.err);
}

}  // namespace

TEST(ValueReplay, RlcHeaderExtensionsPassInTwoBitsOrAreRefused) { judge_rows(kRlcRows, 1400, "rlc_"); }

TEST(ValueReplay, TlsRecordsInClearPassFromMemoryAndFromTheirFile) { judge_rows(kTlsRows, 500, "tls_"); }

// Every content type, given alone or in a list with a heartbeat, in every
// direction, for every version of both TLS kinds (TLS with fixed and with
// random IVs): each passes from memory and from its file, or is refused as a
// heartbeat stream with nothing to receive or as a receiving stream of records
// in clear whose payloads are too short for their sender.
TEST(ValueReplay, EveryTlsContentTypeInEveryDirectionPassesOrIsRefusedAsAnUnsentHeartbeat) {
    std::vector<std::pair<std::string, std::string>> kinds;  // prot, security attributes but type
    for (const char* ver : {"SSL30", "TLS10", "TLS11", "TLS12", "DTLS"})
        for (const char* randiv : {"true", "false"})
            kinds.emplace_back("TLS",
                               std::string("name=\"tlsa\" ver=\"") + ver + "\" randiv=\"" + randiv + "\"");
    kinds.emplace_back("TLS13", "name=\"tlsa13\"");
    const char* const types[] = {"CHG_CIPHER_SPEC", "ALERT",     "HANDSHAKE",
                                 "APPLICATION",     "HEARTBEAT", "CHG_CIPHER_SPEC:HEARTBEAT",
                                 "HEARTBEAT:ALERT"};
    const char* const dirs[] = {"ENCAP", "DECAP", "ENC", "DEC", "UPLINK", "DOWNLINK", "NODIR"};
    uint64_t seed = 1400;
    for (const auto& k : kinds)
        for (const char* type : types)
            for (const char* dir : dirs) {
                const std::string body =
                    "<stream number=\"1\" packets=\"4\" datalen=\"0..24\"><protocol prot=\"" + k.first +
                    "\" dir=\"" + dir + "\" replay=\"NORMAL\"><security " + k.second + " type=\"" + type +
                    "\"/></protocol></stream>";
                judge_body(body, seed++, "value_replay_tls_type_", [](const std::string& err) {
                    EXPECT_TRUE(err.find("the attribute type=HEARTBEAT makes no record to receive") !=
                                    std::string::npos ||
                                err.find("its sender cannot make a packet") != std::string::npos)
                        << err;
                });
            }
}

// A receiving stream of records in clear whose payload range reaches below the
// bytes a record takes from its payload is refused, whichever packet is the
// first too short, and the refusal names the type with the payload range.
TEST(ValueReplay, AReceivingStreamOfRecordsInClearTooShortIsRefusedNamingItsType) {
    struct row {
        const char* prot;
        const char* security;  // record name and version
        const char* type;
    };
    const row rows[] = {
        {"TLS", "name=\"tlsa\" ver=\"TLS12\"", "ALERT"},
        {"TLS", "name=\"tlsa\" ver=\"DTLS\"", "ALERT"},
        {"TLS13", "name=\"tlsa13\"", "CHG_CIPHER_SPEC"},
        {"TLS13", "name=\"tlsa13\"", "ALERT"},
    };
    uint64_t seed = 3400;
    for (const row& r : rows)
        for (const char* datalen : {"0..6", "1..9", "0..64", "3"}) {
            const std::string body = "<stream number=\"1\" packets=\"8\" datalen=\"" + std::string(datalen) +
                                     "\"><protocol prot=\"" + r.prot + "\" dir=\"DECAP\"><security " +
                                     r.security + " type=\"" + r.type + "\"/></protocol></stream>";
            judge_body(body, seed++, "value_replay_clear_", [&](const std::string& err) {
                for (const std::string& named :
                     {std::string("type=") + r.type, std::string("datalen=") + datalen})
                    EXPECT_NE(err.find(named), std::string::npos) << err;
            });
        }
}

// Every sequence-number length the input page names, with data PDUs and with
// each control PDU type, sent and received, on both bearers: each passes from
// memory and from its file, or is refused naming snlen.
TEST(ValueReplay, EveryLteSequenceNumberLengthAndPduTypePassesOrIsRefused) {
    struct bearer {
        const char* prot;
        std::vector<int> snlens;
    };
    const bearer bearers[] = {{"LTE", {5, 7, 12, 15, 16, 18}}, {"RLC", {7, 12}}};
    const char* const pdus[] = {"datctrl=\"true\"",
                                "datctrl=\"false\"",
                                "datctrl=\"false\" pdutype=\"0\"",
                                "datctrl=\"false\" pdutype=\"1\"",
                                "datctrl=\"false\" pdutype=\"2\"",
                                "datctrl=\"false\" pdutype=\"3\""};
    uint64_t seed = 2400;
    for (const bearer& b : bearers)
        for (int snlen : b.snlens)
            for (const char* pdu : pdus)
                for (const char* dir : {"UPLINK", "DOWNLINK", "ENCAP", "DECAP"})
                    for (const char* cipher : {"", " cipher=\"SNOWV\"", " cipher=\"SNOWV_GCM\""}) {
                        const std::string body =
                            "<stream number=\"2\" packets=\"3\" datalen=\"0..40\"><protocol prot=\"" +
                            std::string(b.prot) + "\" dir=\"" + dir + "\"><security name=\"ltesa\" snlen=\"" +
                            std::to_string(snlen) + "\" " + pdu + cipher + "/></protocol></stream>";
                        judge_body(body, seed++, "value_replay_lte_", [&](const std::string& err) {
                            EXPECT_NE(err.find("snlen=" + std::to_string(snlen)), std::string::npos) << err;
                        });
                    }
}

TEST(ValueReplay, Ipv6ExtensionHeadersPassWhenSentAndAreRefusedWhenReceived) {
    judge_rows(kIpRows, 700, "ip_");
}

TEST(ValueReplay, IpAddressesOfTheVersionPassAndOthersAreRefusedBothWays) {
    judge_rows(kIpAddressRows, 800, "ip_address_");
}

// The drawing reads `exthdr` only where its own draws (before `ver` and `mode`
// are read) give an IPv6 tunnel: each row over seeds until it has been read a
// few times; a seed where it was not read passes without it.
TEST(ValueReplay, IpsecExtensionHeadersPassWhereAReceiverWalksThemOrAreRefused) {
    int n = 0;
    for (const row& r : kIpsecExthdrRows) {
        SCOPED_TRACE(std::string(r.protocol) + " " + r.security);
        const std::string body = body_of(r);
        const std::string given = std::string(r.security).substr(std::string(r.security).find("exthdr="));
        int read = 0;
        for (uint64_t seed = 900; seed < 964 && read < 3; ++seed) {
            const qvtest::replayed_input g =
                qvtest::replayed_both_ways(body, seed, "value_replay_ipsec_exthdr_" + std::to_string(n++));
            const qvtest::verdict v = qvtest::judged(g);
            if (v.is == qvtest::verdict::refused) {
                ++read;
                EXPECT_NE(r.refused, 0) << "seed " << seed << ": " << g.memory.err;
                for (const std::string* err : {&g.memory.err, &g.file.err})
                    EXPECT_NE(err->find("on line " + std::to_string(r.refused) + " "), std::string::npos)
                        << *err;
                continue;
            }
            EXPECT_EQ(v.is, qvtest::verdict::passed) << "seed " << seed << ": " << v.why;
            if (g.file.file.find(given) == std::string::npos) continue;  // not read
            ++read;
            EXPECT_EQ(r.refused, 0) << "seed " << seed << " passed";
        }
        EXPECT_EQ(read, 3);
    }
}

TEST(ValueReplay, IpsecIvsOfAnotherLengthThanTheCipherCarriesAreRefused) {
    judge_rows(kIpsecIvRows, 1100, "ipsec_iv_");
}

TEST(ValueReplay, ConfidentIvsOfAnotherLengthAreRefusedByName) {
    judge_rows(kConfidentRows, 1200, "confident_");
}

TEST(ValueReplay, SrtpExtensionsAndCsrcListsPassOrAreRefusedWhereAReceiverCannotSplitThem) {
    judge_rows(kSrtpRows, 1000, "srtp_");
}

TEST(ValueReplay, MacsecVlanTagsPassOrAreRefused) { judge_rows(kMacsecRows, 600, "macsec_"); }

// Every hex attribute of every packet kind on the input page, given alone at
// lengths around and beyond what its record holds, in both directions: each
// passes from memory and from its file, or is refused alike both ways with a
// line on standard error. (The public-key and hash-based kinds take their keys as
// DER or as the record's key, and their key pairs take long: left out.)
TEST(ValueReplay, EveryHexAttributeOfThePagePassesOrIsRefusedAtEachLength) {
    using namespace Quorvex;
    uint64_t seed = 1300;
    int judged = 0;
    for (const qvtest::kind_section& section : qvtest::kind_sections(qvtest::generator_input_page()))
        for (const std::string& kind_name : section.kinds) {
            protocol_t kind = NOPROTO;
            ASSERT_TRUE(EnumString<protocol_t>::To(kind, kind_name)) << kind_name;
            if (qkinds::keyed(kind)) continue;
            const qkinds::directions d = qkinds::dirs(kind);
            const char* const dirs[2] = {d == qkinds::directions::link     ? "UPLINK"
                                         : d == qkinds::directions::cipher ? "ENC"
                                                                           : "ENCAP",
                                         d == qkinds::directions::link     ? "DOWNLINK"
                                         : d == qkinds::directions::cipher ? "DEC"
                                                                           : "DECAP"};
            for (const qvtest::attribute_row& a : section.rows) {
                if (a.values_cell.rfind("hex", 0) != 0) continue;
                for (uint32_t length : {0u, 1u, 12u, 20u, 64u})
                    for (const char* dir : dirs) {
                        std::string value;
                        for (uint32_t i = 0; i < length; ++i) {
                            static const char digits[] = "0123456789ABCDEF";
                            const uint32_t b = (i * 73 + length * 29 + 5) & 0xFF;
                            value += digits[b >> 4];
                            value += digits[b & 15];
                        }
                        const std::string body =
                            "<stream number=\"1\" packets=\"3\" datalen=\"16..64\"><protocol prot=\"" +
                            kind_name + "\" dir=\"" + dir + "\"><security name=\"" + section.record + "\" " +
                            a.name + "=\"" + value + "\"/></protocol></stream>";
                        SCOPED_TRACE("<general seed=\"" + std::to_string(seed) + "\"/>" + body);
                        const qvtest::replayed_input r = qvtest::replayed_both_ways(
                            body, seed, "value_replay_page_" + std::to_string(judged));
                        const qvtest::verdict v = qvtest::judged(r);
                        EXPECT_NE(v.is, qvtest::verdict::wrong) << v.why;
                        ++seed;
                        ++judged;
                    }
            }
        }
    EXPECT_GT(judged, 0);
}

// 802.11 packet numbers at the end of the 48 bits a frame carries and beyond,
// with and without a window and injected conditions, sent and received: the
// last ones pass from memory and from their file, and a number beyond 48 bits
// is refused naming the range (the two inputs the sweep found among them).
TEST(ValueReplay, WifiPacketNumbersBeyondFortyEightBitsAreRefused) {
    const struct {
        const char* pn;
        bool taken;
    } pns[] = {{"281474976710654", true},       // 2^48 - 2
               {"281474976710655", true},       // 2^48 - 1
               {"281474976710656", false},      // 2^48
               {"18446744073709551614", false},  // 2^64 - 2
               {"14924884127155083939", false}};
    const char* const windows[] = {"", " arlen=\"32\"", " arlen=\"64\""};
    uint64_t seed = 1400;
    for (const auto& pn : pns)
        for (const char* prot : {"WIFI", "WIGIG"})
            for (const char* dir : {"ENCAP", "DECAP"})
                for (const char* window : windows) {
                    // The widest window also injects conditions.
                    const bool inject = std::string(window).find("64") != std::string::npos;
                    const std::string body =
                        std::string("<stream number=\"1\" packets=\"2\" datalen=\"16\"><protocol prot=\"") +
                        prot + "\" dir=\"" + dir + "\"" + (inject ? " replay=\"NORMAL:REPLAY:LATE\"" : "") +
                        "><security name=\"wifisa\"" + window + " pn=\"" + pn.pn + "\"/></protocol></stream>";
                    SCOPED_TRACE("<general seed=\"" + std::to_string(seed) + "\"/>" + body);
                    qvtest::expect_replays_alike_or_refused(
                        body, seed, "value_replay_wifi_pn_" + std::to_string(seed),
                        pn.taken ? "" : std::string(" the attribute pn=") + pn.pn +
                                            " is out of range: it takes 0..281474976710655 (the 48 bits of its field)");
                    ++seed;
                }
}

namespace {

using bytes = Quorvex::qarray<uint8_t>;

// Counters read from a packet's own bytes by its kind's header layout.
uint64_t wifi_pn(const bytes& f) {  // PN0, PN1, reserved, key id, PN2 .. PN5 after the MAC header
    const uint32_t at = Quorvex::qwifi::mac_header_length(static_cast<uint16_t>(f[0] << 8 | f[1]));
    static const uint32_t place[6] = {0, 1, 4, 5, 6, 7};
    uint64_t pn = 0;
    for (int i = 5; i >= 0; --i) pn = pn << 8 | f[at + place[i]];
    return pn;
}
uint64_t dtls_epoch_and_number(const bytes& r) {  // epoch (bytes 3-4) above the 48-bit number (5-10)
    uint64_t n = 0;
    for (uint32_t i = 3; i < 11; ++i) n = n << 8 | r[i];
    return n;
}
uint64_t esp_number(const bytes& p) {  // after a 20-byte IPv4 header and the SPI
    return uint64_t{p[24]} << 24 | uint64_t{p[25]} << 16 | uint64_t{p[26]} << 8 | p[27];
}

struct counter_row {
    const char* protocol;
    const char* security;
    uint64_t (*counter)(const bytes&);  // a sending stream: its counter; null for a receiving one
    std::vector<uint64_t> sent;         // sending: the counters of its packets with status 0, in order;
                                        // receiving: as many packets before the stream ends
    uint32_t refused_status = 0;        // sending: the status of every other packet
    const char* says = nullptr;         // refused at generation with this line
};

#define WIFI_LAST 281474976710655ull
#define DTLS_LAST 281474976710655ull
constexpr uint32_t kWifiRanOut = 0x03030000u | Quorvex::qwifi::SITE_TX_EXHAUSTED;
constexpr uint32_t kDtlsRanOut = 0x08030000u | Quorvex::qtls::SITE_TX_EXHAUSTED;
const counter_row kCounterRows[] = {
    // 802.11: the record's PN is the last sent; nothing is numbered past 2^48 - 1.
    {"prot=\"WIFI\" dir=\"ENCAP\"",
     "name=\"wifisa\" cipher=\"AES_CCM\" pn=\"281474976710655\"",
     wifi_pn,
     {},
     kWifiRanOut},
    {"prot=\"WIFI\" dir=\"DECAP\"", "name=\"wifisa\" cipher=\"AES_CCM\" pn=\"281474976710655\"", nullptr, {}},
    {"prot=\"WIFI\" dir=\"ENCAP\"",
     "name=\"wifisa\" cipher=\"AES_GCM\" pn=\"281474976710654\"",
     wifi_pn,
     {WIFI_LAST},
     kWifiRanOut},
    {"prot=\"WIFI\" dir=\"DECAP\"",
     "name=\"wifisa\" cipher=\"AES_GCM\" pn=\"281474976710654\"",
     nullptr,
     {1}},
    {"prot=\"WIGIG\" dir=\"ENCAP\"",
     "name=\"wifisa\" cipher=\"NULL_CIPHER\" auth=\"AES_CMAC\" pn=\"281474976710653\"",
     wifi_pn,
     {WIFI_LAST - 1, WIFI_LAST},
     kWifiRanOut},
    {"prot=\"WIGIG\" dir=\"DECAP\" replay=\"NORMAL\"",
     "name=\"wifisa\" cipher=\"NULL_CIPHER\" auth=\"AES_GMAC\" arlen=\"32\" pn=\"281474976710653\"",
     nullptr,
     {1, 2}},
    {"prot=\"WIFI\" dir=\"ENCAP\"",
     "name=\"wifisa\" cipher=\"SM4_CCM\" pn=\"18446744073709551615\"",
     nullptr,
     {},
     0,
     "for WIFI the attribute pn=18446744073709551615 is out of range: it takes 0..281474976710655 (the 48 "
     "bits of its field)"},
    // DTLS: never one (epoch, number) pair twice; the last number is 2^48 - 1 in every epoch.
    {"prot=\"TLS\" dir=\"ENCAP\"",
     "name=\"tlsa\" ver=\"DTLS\" randiv=\"false\" epoch=\"65535\" seqnum=\"281474976710655\"",
     dtls_epoch_and_number,
     {},
     kDtlsRanOut},
    {"prot=\"TLS\" dir=\"DECAP\"",
     "name=\"tlsa\" ver=\"DTLS\" epoch=\"65535\" seqnum=\"281474976710655\"",
     nullptr,
     {}},
    {"prot=\"TLS\" dir=\"ENCAP\"",
     "name=\"tlsa\" ver=\"DTLS\" randiv=\"false\" epoch=\"7\" seqnum=\"281474976710653\"",
     dtls_epoch_and_number,
     {7ull << 48 | (DTLS_LAST - 2), 7ull << 48 | (DTLS_LAST - 1)},
     kDtlsRanOut},
    {"prot=\"TLS\" dir=\"DECAP\" replay=\"NORMAL\"",
     "name=\"tlsa\" ver=\"DTLS\" epoch=\"65535\" arlen=\"32\" seqnum=\"281474976710653\"",
     nullptr,
     {1, 2}},
    {"prot=\"TLS\" dir=\"DECAP\"",
     "name=\"tlsa\" ver=\"DTLS\" epoch=\"7\" seqnum=\"281474976710653\"",
     nullptr,
     {1, 2}},
    {"prot=\"TLS\" dir=\"ENCAP\"",
     "name=\"tlsa\" ver=\"DTLS\" seqnum=\"18446744073709551615\"",
     nullptr,
     {},
     0,
     "on line 3911 for TLS the attribute seqnum=18446744073709551615 is beyond the 48 bits a DTLS record "
     "carries"},
    // IPsec ESN with roll-over allowed: the 64-bit number wraps to 0 and counts on.
    {"prot=\"IPSEC\" dir=\"ENCAP\"",
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"IPV4\" nat=\"false\" randiv=\"false\" tfclen=\"0\" "
     "usext=\"true\" "
     "seqnumovrflw=\"true\" seqnum=\"4294967295\" extseqnum=\"4294967295\"",
     esp_number,
     {0, 1, 2, 3, 4}},
    {"prot=\"IPSEC\" dir=\"DECAP\"",
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nat=\"false\" usext=\"true\" seqnum=\"4294967294\" "
     "extseqnum=\"4294967295\"",
     nullptr,
     {1}},
};

#undef WIFI_LAST
#undef DTLS_LAST

}  // namespace

// Sending streams started at their last number, one or two before it, or past
// it: every packet with status 0 carries a new counter (read from its bytes),
// rising from the stream's first, and every other packet is the sender's
// run-out status with no bytes. Receiving streams of the same inputs end with
// the last packet sent and a line on standard error. Both replay PASSED from
// memory and from their file; a DTLS or 802.11 number wider than 48 bits is refused.
TEST(ValueReplay, CountersThatRunOutStopAndNoneRepeats) {
    using namespace Quorvex;
    uint64_t seed = 7;
    for (const counter_row& c : kCounterRows) {
        const std::string body = std::string("<stream number=\"1\" packets=\"5\" datalen=\"32\"><protocol ") +
                                 c.protocol + "><security " + c.security + "/></protocol></stream>";
        SCOPED_TRACE("<general seed=\"" + std::to_string(seed) + "\"/>" + body);
        const qvtest::both_ways g = qvtest::expect_replays_alike_or_refused(
            body, seed, "value_replay_counter_" + std::to_string(seed), c.says ? c.says : "");
        ++seed;
        if (c.says) continue;
        ASSERT_TRUE(g.memory.data);
        const qdata::packet_map packets = g.memory.data->get_packets();
        std::vector<std::shared_ptr<qpacket>> list;
        for (const auto& stream : packets) list.assign(stream.second.begin(), stream.second.end());
        if (!c.counter) {
            EXPECT_EQ(list.size(), c.sent.size());
            EXPECT_NE(g.memory.err.find("ran out of sequence numbers after " + std::to_string(c.sent.size()) +
                                        " of 5 packets"),
                      std::string::npos)
                << g.memory.err;
            continue;
        }
        ASSERT_EQ(list.size(), 5u);
        std::vector<uint64_t> sent;
        for (const auto& packet : list) {
            std::shared_ptr<bytes> expected;
            packet->get_data(EXPECT, expected);
            const bytes out = expected ? *expected : bytes();
            packet->get_data(EXPECT, expected);  // put the array back
            const uint32_t status = packet->get_field<uint32_t>(STATUS);
            if (status == 0) {
                ASSERT_GE(out.get_size(), 28u);
                sent.push_back(c.counter(out));
            } else {
                EXPECT_EQ(status, c.refused_status);
                EXPECT_TRUE(out.empty());
            }
        }
        EXPECT_EQ(sent, c.sent);
    }
}

TEST(ValueReplay, SrtpFirstOctetPassesOrIsRefusedWhenItsFlagsAreNotTheRecords) {
    judge_rows(kSrtpFirstOctetRows, 800, "srtp_octet_");
}

// Hash-based keys given by attribute. A pair made by the engine passes as
// given, also where it differs in what signing and verification do not read;
// keys of another length, keys that are not one pair, or a private key with no
// one-time key left are refused, the refusal naming the attribute.
namespace {

struct key_pair {
    std::string prv, pub;
};

// A pair made by a hash-based engine on a source of the test's own.
template <class Engine, class Record, class... Algorithms>
key_pair made_pair(uint64_t seed, Algorithms... algorithms) {
    auto rand = std::make_shared<Quorvex::qrand>(seed);
    Engine engine(rand, algorithms...);
    engine.gen_keypair();
    std::shared_ptr<Record> record;
    engine.get_security(record);
    return {qvtest::hex(record->template get_field<Quorvex::qarray<uint8_t>>(Quorvex::PRVKEY)),
            qvtest::hex(record->template get_field<Quorvex::qarray<uint8_t>>(Quorvex::PUBKEY))};
}

// The key text with the byte at `at` (from the end when negative) changed.
std::string flipped(std::string key, long at) {
    const size_t digit = 2 * static_cast<size_t>(at < 0 ? static_cast<long>(key.size() / 2) + at : at);
    key[digit] = key[digit] == '0' ? '1' : '0';
    return key;
}

// The key text with its first four bytes (the next one-time key) set to `index`.
std::string at_index(std::string key, uint32_t index) {
    char word[9];
    std::snprintf(word, sizeof word, "%08X", index);
    return key.replace(0, 8, word);
}

struct key_row {
    std::string protocol, security;
    std::string refusal = "";  // what the refusal says, or "" for an input that passes
    int packets = 3;
};

void judge_keys(const std::vector<key_row>& rows, uint64_t seed, const std::string& tag) {
    int n = 0;
    for (const key_row& r : rows) {
        SCOPED_TRACE(r.protocol + " " + r.security.substr(0, 160));
        const std::string body = "<stream number=\"1\" packets=\"" + std::to_string(r.packets) +
                                 "\" datalen=\"8..48\"><protocol " + r.protocol + "><security " + r.security +
                                 "/></protocol></stream>";
        const qvtest::both_ways g = qvtest::expect_replays_alike_or_refused(
            body, seed + n, "value_replay_" + tag + std::to_string(n), r.refusal);
        // A private key is never printed, whole or in part.
        const size_t at = r.security.find("prvkey=\"") + 8;
        const std::string prv = r.security.substr(at, std::min<size_t>(16, r.security.find('"', at) - at));
        if (prv.size() == 16) {
            for (const std::string* err : {&g.memory.err, &g.file.err})
                EXPECT_EQ(err->find(prv), std::string::npos) << *err;
        }
        ++n;
    }
}

std::string keys(const std::string& prv, const std::string& pub) {
    return "prvkey=\"" + prv + "\" pubkey=\"" + pub + "\"";
}

}  // namespace

TEST(ValueReplay, GivenXmssKeysPassAsAPairOrAreRefusedByName) {
    using namespace Quorvex;
    const key_pair k = made_pair<qxmss, qxmssa>(41, XMSS_SHA2_10_256);
    ASSERT_EQ(k.prv.size(), 2 * 2244u);
    ASSERT_EQ(k.pub.size(), 2 * 68u);
    const std::string sign = "prot=\"XMSS\" dir=\"ENCAP\"", verify = "prot=\"XMSS\" dir=\"DECAP\"";
    const std::string sha2 = "name=\"xmssa\" auth=\"XMSS_SHA2_10_256\" ",
                      shake = "name=\"xmssa\" auth=\"XMSS_SHAKE_10_256\" ";
    const std::string signs = sha2 + "mode=\"PKISIGN\" ";
    const std::string short_prv = "on line 7437 for XMSS the attribute prvkey=";
    std::vector<key_row> rows = {
        // Keys of the engine's own pair.
        {sign, signs + keys(k.prv, k.pub)},
        {verify, sha2 + keys(k.prv, k.pub)},
        {verify, sha2 + "mode=\"PKIVERIFY\" " + keys(k.prv, k.pub), "", 1},
        // The OID and SK_PRF are read by neither: another value still makes a pair.
        {sign, signs + keys(k.prv, at_index(k.pub, 0x10))},
        {verify, sha2 + keys(flipped(k.prv, 4 + 67 * 32), k.pub)},
        // A private key up to its last one-time key signs it; past it, a signing
        // stream's sender says so in its status, a receiving stream ends.
        {sign, signs + keys(at_index(k.prv, 1023), k.pub), "", 1},
        {sign, signs + keys(at_index(k.prv, 1022), k.pub)},
        {verify, sha2 + keys(at_index(k.prv, 1022), k.pub)},
        {sign, signs + keys(at_index(k.prv, 1024), k.pub), "", 2},
        // A parameter set the engine signs with no key of: a signing stream's sender says so.
        {sign, "name=\"xmssa\" auth=\"XMSS_SHA2_10_192\" mode=\"PKISIGN\" " + keys(k.prv, k.pub), "", 2},
        // Lengths the parameter set has no key of.
        {sign,
         signs + keys("A88C5C6E0406FFDAE67E9175616F28A159AEC65670D89691", "0AAA53F24856D9CAD5DF968F1A79AEEB"),
         short_prv + "<24 bytes> is not an XMSS private key of 2244 bytes for XMSS_SHA2_10_256"},
        {verify, sha2 + keys("54ECC2184AF76B011372DCFC59CEDBC6", "1F6804C1"), short_prv},
        {"prot=\"XMSS\"", shake + "mode=\"PKIVERIFY\" " + keys("1E75E8D657DF88B1", "0970D211"), short_prv},
        {sign, signs + keys(k.prv + "00", k.pub), short_prv},
        {sign, signs + keys(k.prv.substr(2), k.pub), short_prv},
        {sign, signs + keys(k.prv, k.pub.substr(0, 2 * 64)),
         "on line 7438 for XMSS the attribute pubkey=" + k.pub.substr(0, 64) +
             "... (64 bytes) is not an XMSS public key of 68 bytes for XMSS_SHA2_10_256"},
        {verify, sha2 + keys(k.prv, k.pub + "00"), "on line 7438 for XMSS the attribute pubkey="},
        // Not one pair: the public key's root or SEED is not the private key's.
        {sign, signs + keys(k.prv, flipped(k.pub, -64)),
         "on line 7439 for XMSS the attributes prvkey=<2244 bytes> and pubkey="},
        {verify, sha2 + keys(k.prv, flipped(k.pub, -1)), "on line 7439 for XMSS"},
        // ... or both carry a root that the one-time keys do not make.
        {sign, signs + keys(flipped(k.prv, -64), flipped(k.pub, -64)), "on line 7440 for XMSS"},
        {verify, sha2 + keys(flipped(k.prv, 4), k.pub), "on line 7440 for XMSS"},
        // A receiving stream whose sender can make no signature.
        {verify, sha2 + keys(at_index(k.prv, 1024), k.pub),
         "on line 7441 for XMSS a receiving stream with prvkey=<2244 bytes> is refused: its sender has no "
         "one-time key left (index 1024 of 1024)"},
        {verify, sha2 + keys(at_index(k.prv, 0xFFFFFFFF), k.pub), "on line 7441 for XMSS"},
        {verify, "name=\"xmssa\" auth=\"XMSS_SHAKE_20_192\" " + keys(k.prv, k.pub),
         "on line 7442 for XMSS a receiving stream with auth=XMSS_SHAKE_20_192 is refused: its sender signs "
         "with no key of that parameter set"},
    };
    for (uint32_t bytes : {4u, 20u, 32u, 64u})
        for (const std::string& auth : {sha2, shake}) {
            const std::string key = std::string(2 * bytes, 'C');
            rows.push_back({sign, auth + "mode=\"PKISIGN\" " + keys(key, key), short_prv});
            rows.push_back({verify, auth + keys(key, key), short_prv});
        }
    judge_keys(rows, 1400, "xmss_keys_");
}

TEST(ValueReplay, GivenLmsKeysPassAsAPairOrAreRefusedByName) {
    using namespace Quorvex;
    const key_pair k = made_pair<qlms, qlmsa>(43, LMS_SHA256_M32_H5, LMOTS_SHA256_N32_W8);
    const long leaf = 24 + 32 * 34;  // bytes of one leaf's LM-OTS key: type, I, q, 34 chain values
    ASSERT_EQ(k.prv.size(), 2 * (4 + 32 * leaf));
    ASSERT_EQ(k.pub.size(), 2 * 56u);
    const std::string sign = "prot=\"LMS\" dir=\"ENCAP\"", verify = "prot=\"LMS\" dir=\"DECAP\"";
    const std::string lms = "name=\"lmsa\" auth=\"LMS_SHA256_M32_H5\" otsauth=\"LMOTS_SHA256_N32_W8\" ";
    const std::string signs = lms + "mode=\"PKISIGN\" ";
    const std::string short_prv = "on line 7591 for LMS the attribute prvkey=";
    const std::string bad_pub = "on line 7592 for LMS the attribute pubkey=";
    const std::string w4_pub = k.pub.substr(0, 8) + "00000003" + k.pub.substr(16);  // another LM-OTS type
    std::vector<key_row> rows = {
        // Keys of the engine's own pair.
        {sign, signs + keys(k.prv, k.pub)},
        {verify, lms + keys(k.prv, k.pub)},
        {verify, lms + "mode=\"PKIVERIFY\" " + keys(k.prv, k.pub), "", 1},
        // What neither signing nor verification reads: the public key's tree
        // type (any LMS type's key has 56 bytes), a leaf's type code, bytes
        // after the last leaf.
        {sign, signs + keys(k.prv, at_index(k.pub, 6))},
        {verify, lms + keys(flipped(k.prv, 4 + 3 * leaf + 3), k.pub)},
        {verify, lms + keys(k.prv + "00112233", k.pub)},
        // Up to the last leaf; past it a signing stream's sender says so, a
        // receiving stream ends.
        {sign, signs + keys(at_index(k.prv, 31), k.pub), "", 1},
        {verify, lms + keys(at_index(k.prv, 30), k.pub)},
        {sign, signs + keys(at_index(k.prv, 32), k.pub), "", 2},
        {verify, lms + keys(at_index(k.prv, 32), k.pub),
         "on line 7595 for LMS a receiving stream with prvkey=<" + std::to_string(4 + 32 * leaf) +
             " bytes> is refused: its sender has no one-time key left (leaf 32 of 32)"},
        // Lengths and types the algorithms have no key of.
        {sign, signs + keys(k.prv.substr(0, k.prv.size() - 2), k.pub),
         short_prv + "<" + std::to_string(4 + 32 * leaf - 1) +
             " bytes> is shorter than an LMS private key of " + std::to_string(4 + 32 * leaf) +
             " bytes for LMS_SHA256_M32_H5 with LMOTS_SHA256_N32_W8"},
        {verify, lms + keys(k.prv, k.pub.substr(2)), bad_pub},
        {sign, signs + keys(k.prv, k.pub + "00"), bad_pub},
        {verify, lms + keys(k.prv, at_index(k.pub, 4)), bad_pub},
        {sign, signs + keys(k.prv, w4_pub),
         bad_pub + w4_pub.substr(0, 64) +
             "... (56 bytes) is not an LMS public key of 56 bytes for LMS_SHA256_M32_H5 with "
             "LMOTS_SHA256_N32_W8"},
        // Not one pair: a leaf that is not the public key's, a root the leaves do not make.
        {sign, signs + keys(k.prv, flipped(k.pub, 8)), "on line 7593 for LMS the attributes prvkey="},
        {verify, lms + keys(flipped(k.prv, 4 + 5 * leaf + 23), k.pub), "on line 7593 for LMS"},
        {sign, signs + keys(k.prv, flipped(k.pub, -1)), "on line 7594 for LMS"},
        {verify, lms + keys(flipped(k.prv, 4 + 7 * leaf + 24 + 5), k.pub), "on line 7594 for LMS"},
    };
    for (uint32_t bytes : {4u, 20u, 32u, 64u}) {
        const std::string key = std::string(2 * bytes, 'C');
        rows.push_back({sign, signs + keys(key, key), short_prv});
        rows.push_back({verify, lms + keys(key, key), short_prv});
    }
    judge_keys(rows, 1500, "lms_keys_");
}

// Payloads beyond what a 16-bit length field says (the issue of a held-out
// sweep: an IPv6 receiving stream without jumbograms generated packets its
// own receiver refused, every one). A sender that cannot write the length
// says so in its status: a sending stream expects that status and passes, a
// receiving stream is refused naming the values; an IPv6 record that allows
// jumbograms sends them and its receiver takes them.
TEST(ValueReplay, PayloadsBeyondSixteenBitLengthsPassOrAreRefusedNamingTheValues) {
    const struct {
        const char* protocol;
        const char* security;
        const char* says;  // the refusal's words, or null: passes
    } rows[] = {
        {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV6\" jumbogram=\"false\"",
         "with ver=IPV6 jumbogram=false"},
        {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV6\" nh=\"UDP\" jumbogram=\"false\"",
         "with ver=IPV6 nh=UDP jumbogram=false"},
        {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV6\" nh=\"TCP\" jumbogram=\"true\"", nullptr},
        {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV6\" nh=\"TCP\" jumbogram=\"false\"", nullptr},
        {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV6\" nh=\"UDP\" jumbogram=\"true\"", nullptr},
        {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV4\" nh=\"TCP\"", "with ver=IPV4 nh=TCP"},
        {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV4\" nh=\"UDP\"", nullptr},
    };
    int n = 0;
    for (const auto& r : rows) {
        const std::string body = "<stream number=\"1\" packets=\"4\" datalen=\"65536\"><protocol " +
                                 std::string(r.protocol) + "><security " + r.security +
                                 "/></protocol></stream>";
        SCOPED_TRACE(body);
        const qvtest::both_ways g = qvtest::expect_replays_alike_or_refused(
            body, 67 + n, "long_" + std::to_string(n), r.says ? r.says : "");
        ++n;
        if (!r.says) continue;
        EXPECT_NE(g.memory.err.find("a payload of "), std::string::npos) << g.memory.err;
        EXPECT_NE(g.memory.err.find("(datalen=65536)"), std::string::npos) << g.memory.err;
    }
    // The issue's own stream, at a few seeds (its next header is drawn).
    for (uint64_t seed : {1u, 7u, 123456789u}) {
        const std::string body =
            "<stream packets=\"4\" datalen=\"65536\"><protocol prot=\"IP\" dir=\"DECAP\"><security "
            "name=\"ipsa\" ver=\"IPV6\" jumbogram=\"false\"/></protocol></stream>";
        judge_body(body, seed, "issue_", [](const std::string& err) {
            EXPECT_NE(err.find("jumbogram=false"), std::string::npos) << err;
        });
    }
}

namespace {

std::function<void(Quorvex::qarray<uint8_t>&)> receiver_fault;

// A fault in the receiver's input for as long as it lives.
struct faulted_receiver {
    explicit faulted_receiver(std::function<void(Quorvex::qarray<uint8_t>&)> fault) {
        receiver_fault = std::move(fault);
    }
    ~faulted_receiver() { receiver_fault = nullptr; }
    faulted_receiver(const faulted_receiver&) = delete;
    faulted_receiver& operator=(const faulted_receiver&) = delete;
};

}  // namespace

// This program's receiving check hands each packet through the fault a test
// sets (the generator's own passes it on untouched).
void Quorvex::genvec_seams::receiver_input(Quorvex::qarray<uint8_t>& packet) {
    if (receiver_fault) receiver_fault(packet);
}

// Generation runs a receiving stream's packets through the receiver the
// testbench runs them through. With that receiver's input faulted (a byte
// flipped at a chosen packet), the stream is refused in memory and through its
// file, naming the stream's values and the answer; the generated file stays
// well-formed and records the failure. Sending streams are not run through it.
TEST(ValueReplay, AReceivingStreamItsReceiverDoesNotTakeIsRefusedNamingTheValues) {
    const std::string receiving =
        "<stream number=\"1\" packets=\"4\" datalen=\"64\"><protocol prot=\"IP\" dir=\"DECAP\"><security "
        "name=\"ipsa\" ver=\"IPV4\" nh=\"TCP\"/></protocol></stream>";
    const std::string sending =
        "<stream number=\"1\" packets=\"4\" datalen=\"64\"><protocol prot=\"IP\" dir=\"ENCAP\"><security "
        "name=\"ipsa\" ver=\"IPV4\" nh=\"TCP\"/></protocol></stream>";
    // Unfaulted, both pass.
    qvtest::expect_replays_alike_or_refused(receiving, 5, "net_clean");
    int handed = 0;
    faulted_receiver fault([&handed](Quorvex::qarray<uint8_t>& packet) {
        if (++handed % 4 == 3 && packet.get_size() > 30) packet[30] ^= 0x01;  // a payload byte
    });
    const qvtest::generation_result memory = qvtest::generated_in_memory(receiving, 5);
    EXPECT_EQ(memory.errcode, Quorvex::genvec::ERR_GEN);
    EXPECT_TRUE(!memory.data || memory.data->get_pktcnt() == 0);
    for (const char* says : {"for IP a receiving stream is refused: its receiver does not take its packets",
                             "with ver=IPV4 nh=TCP in stream ", "packet 3 of 4, with a payload of ",
                             "(datalen=64)", "IP : Checksum error", "where the stream expects status 0"})
        EXPECT_NE(memory.err.find(says), std::string::npos) << says << "\n" << memory.err;

    const std::string path = qvtest::private_path("net.quorx");
    const qvtest::generation_result file = qvtest::generated_through_file(receiving, 5, path);
    EXPECT_EQ(file.errcode, Quorvex::genvec::ERR_GEN);
    EXPECT_NE(file.err.find("its receiver does not take its packets with ver=IPV4 nh=TCP"), std::string::npos)
        << file.err;
    tinyxml2::XMLDocument written;
    ASSERT_EQ(written.Parse(file.file.c_str()), tinyxml2::XML_SUCCESS) << file.file;
    const tinyxml2::XMLElement* failed = written.RootElement()->LastChildElement("general");
    ASSERT_TRUE(failed && failed->Attribute("failed")) << file.file;
    EXPECT_STREQ(failed->Attribute("failed"), "0x0F052161");

    const qvtest::generation_result sent = qvtest::generated_in_memory(sending, 5);
    EXPECT_EQ(sent.errcode, 0u) << sent.err;
}

// The receiving check leaves no trace: a generation's standard error and
// audit log are what the stream's own engines leave, from memory and through
// a file. The baseline runs no check: the IPsec stream without a packet (its
// sender audits nothing per packet), the INTEGRITY stream sent (its sender
// prints per packet what the received one's does, at the same seed). What the
// check's own thread writes to standard error is dropped too.
TEST(ValueReplay, TheReceivingCheckWritesNeitherStandardErrorNorAnAuditLog) {
    const struct {
        const char* checked;   // six packets received; AUDIT stands for the audit log's name
        const char* baseline;  // the same stream's engines, without the check
    } rows[] = {
        {"packets=\"6\"><protocol prot=\"IPSEC\" dir=\"DECAP\" replay=\"NORMAL:REPLAY:LATE\"><security "
         "name=\"ipsecsa\" audit=\"true\" arlen=\"64\" auditlog=\"AUDIT\"",
         "packets=\"0\"><protocol prot=\"IPSEC\" dir=\"DECAP\" replay=\"NORMAL:REPLAY:LATE\"><security "
         "name=\"ipsecsa\" audit=\"true\" arlen=\"64\" auditlog=\"AUDIT\""},
        {"packets=\"6\"><protocol prot=\"INTEGRITY\" dir=\"DEC\"><security name=\"integritysa\" "
         "auth=\"CRC32_IETF\"",
         "packets=\"6\"><protocol prot=\"INTEGRITY\" dir=\"ENC\"><security name=\"integritysa\" "
         "auth=\"CRC32_IETF\""},
    };
    const std::string marker = "a line of the check's own thread";
    int n = 0;
    for (const auto& r : rows)
        for (bool through_file : {false, true}) {
            struct left {
                std::string err, audit;
                uint32_t packets = 0;
            };
            auto generate = [&](const char* given) {
                const std::string audit =
                    "silent_check_" + std::to_string(getpid()) + "_" + std::to_string(n++) + ".log";
                std::string stream = given;
                const size_t at = stream.find("AUDIT");
                if (at != std::string::npos) stream.replace(at, 5, audit);
                const std::string body =
                    "<stream number=\"1\" datalen=\"32\" " + stream + "/></protocol></stream>";
                SCOPED_TRACE(body);
                const qvtest::generation_result g =
                    through_file
                        ? qvtest::generated_through_file(body, 31337, qvtest::private_path("silent.quorx"))
                        : qvtest::generated_in_memory(body, 31337);
                EXPECT_EQ(g.errcode, 0u) << g.err;
                left l;
                l.err = g.err;
                if (at != std::string::npos) {
                    l.audit = qvtest::slurp(audit);
                    std::remove(audit.c_str());
                }
                if (g.data)
                    for (const auto& stream_packets : g.data->get_packets())
                        l.packets += stream_packets.second.size();
                if (through_file) l.packets = qvtest::count_of(g.file, "<expect ");
                return l;
            };
            SCOPED_TRACE(std::string(r.checked) + (through_file ? " through a file" : " in memory"));
            const left baseline = generate(r.baseline);
            left checked;
            {
                faulted_receiver speaking(
                    [&marker](Quorvex::qarray<uint8_t>&) { std::cerr << marker << std::endl; });
                checked = generate(r.checked);
            }
            EXPECT_EQ(checked.packets, 6u);
            EXPECT_EQ(checked.err.find(marker), std::string::npos) << checked.err;
            EXPECT_EQ(checked.err, baseline.err);
            EXPECT_EQ(checked.audit, baseline.audit);
            EXPECT_EQ(checked.audit.find("IPsec Audit"), std::string::npos) << checked.audit;
        }
}

// Every kind with a packet header, sent and received, with payloads at and
// beyond 16 bits of length: each passes from memory and from its file, or is
// refused naming the payload length. No length field a sender cuts short
// reaches a vector.
TEST(ValueReplay, EveryKindWithPayloadsBeyondSixteenBitsPassesOrIsRefusedNamingTheLength) {
    const struct {
        const char* kind;
        const char* record;
        const char* send;
        const char* receive;
    } kinds[] = {
        {"UDPP", "udpsa", "ENCAP", "DECAP"},        {"TCPP", "tcpsa", "ENCAP", "DECAP"},
        {"ICMPP", "icmpsa", "ENCAP", "DECAP"},      {"IP", "ipsa", "ENCAP", "DECAP"},
        {"IPSEC", "ipsecsa", "ENCAP", "DECAP"},     {"TLS", "tlsa", "ENCAP", "DECAP"},
        {"TLS13", "tlsa13", "ENCAP", "DECAP"},      {"MACSEC", "macsecsa", "ENCAP", "DECAP"},
        {"SRTP", "srtpsa", "ENCAP", "DECAP"},       {"WIFI", "wifisa", "ENCAP", "DECAP"},
        {"WIGIG", "wifisa", "ENCAP", "DECAP"},      {"WIMAX", "wimaxsa", "ENCAP", "DECAP"},
        {"LTE", "ltesa", "UPLINK", "DOWNLINK"},     {"RLC", "ltesa", "UPLINK", "DOWNLINK"},
        {"INTEGRITY", "integritysa", "ENC", "DEC"}, {"CONFIDENT", "confidentsa", "ENC", "DEC"},
        {"BLOB", "memblobsa", "ENCAP", "DECAP"},
    };
    uint64_t seed = 6500;
    for (const auto& k : kinds)
        for (const char* dir : {k.send, k.receive}) {
            const std::string body =
                std::string("<stream number=\"1\" packets=\"2\" datalen=\"65535:65536:70000\">") +
                "<protocol prot=\"" + k.kind + "\" dir=\"" + dir + "\"><security name=\"" + k.record +
                "\"/></protocol></stream>";
            judge_body(body, ++seed, std::string("long_") + k.kind + "_", [](const std::string& err) {
                EXPECT_NE(err.find("datalen="), std::string::npos) << err;
            });
        }
}

// DTLS and 802.11 numbers are 48 bits wide: 2^32 follows 2^32 - 1 like any
// other number, with and without a window, sent and received. Six packets
// from 2^32 - 2 on: every one has status 0, and each carries (in its own
// bytes) the number after the one before; both replay PASSED from memory and
// from their file.
TEST(ValueReplay, FortyEightBitCountersPassTwoToTheThirtyTwoWithStatusZero) {
    using namespace Quorvex;
    struct crossing {
        const char* prot;
        const char* security;
        uint64_t (*counter)(const bytes&);
        uint64_t first;  // the first packet's counter
    };
    const uint64_t before = 4294967294ull;  // 2^32 - 2
    const crossing rows[] = {
        {"TLS", "name=\"tlsa\" ver=\"DTLS\" randiv=\"false\" epoch=\"3\" seqnum=\"4294967294\"",
         dtls_epoch_and_number, 3ull << 48 | before},
        {"WIFI", "name=\"wifisa\" pn=\"4294967294\"", wifi_pn, before + 1},
        {"WIGIG", "name=\"wifisa\" cipher=\"AES_GCM\" pn=\"4294967294\"", wifi_pn, before + 1},
    };
    uint64_t seed = 6700;
    for (const crossing& c : rows)
        for (const char* dir : {"ENCAP", "DECAP"})
            for (const char* window : {"", " arlen=\"64\""}) {
                const bool sending = std::string(dir) == "ENCAP";
                const std::string body =
                    std::string("<stream number=\"1\" packets=\"6\" datalen=\"32\"><protocol prot=\"") +
                    c.prot + "\" dir=\"" + dir + "\" replay=\"NORMAL\"><security " + c.security + window +
                    "/></protocol></stream>";
                SCOPED_TRACE("<general seed=\"" + std::to_string(seed) + "\"/>" + body);
                const qvtest::both_ways g = qvtest::expect_replays_alike_or_refused(
                    body, seed, "value_replay_2p32_" + std::to_string(seed));
                ++seed;
                for (const auto& data : {g.memory.data, g.file.data}) {
                    ASSERT_TRUE(data);
                    std::vector<std::shared_ptr<qpacket>> list;
                    for (const auto& stream : data->get_packets())
                        list.assign(stream.second.begin(), stream.second.end());
                    ASSERT_EQ(list.size(), 6u);
                    // A receiver holding a window takes the number after its top: one past the record's.
                    uint64_t want =
                        c.first + (!sending && *window && c.counter == dtls_epoch_and_number ? 1 : 0);
                    for (const auto& packet : list) {
                        EXPECT_EQ(packet->get_field<uint32_t>(STATUS), 0u);
                        const field_t carrier = sending ? EXPECT : INPUT;
                        std::shared_ptr<bytes> held;
                        packet->get_data(carrier, held);
                        const bytes wire = held ? *held : bytes();
                        packet->get_data(carrier, held);  // put the array back
                        ASSERT_GE(wire.get_size(), 32u);
                        EXPECT_EQ(c.counter(wire), want);
                        ++want;
                    }
                }
            }
}

// Every injected condition on a receiving DTLS or 802.11 stream whose window
// passes 2^32: the status its sender presets is the one its receiver reports,
// so each replays PASSED.
TEST(ValueReplay, InjectedConditionsAcrossTwoToTheThirtyTwoAreWhatTheReceiverReports) {
    const char* const records[] = {
        "prot=\"TLS\" dir=\"DECAP\" replay=\"NORMAL:SHIFT:WINDOW:REPLAY:LATE:ROLLOVER:ROLLUNDER\"><security "
        "name=\"tlsa\" ver=\"DTLS\" epoch=\"3\" seqnum=\"4294967290\"",
        "prot=\"TLS\" dir=\"DECAP\" replay=\"NORMAL:ROLLOVER:ROLLUNDER\"><security name=\"tlsa\" "
        "ver=\"DTLS\" "
        "epoch=\"0\" seqnum=\"4\"",
        "prot=\"WIFI\" dir=\"DECAP\" replay=\"NORMAL:SHIFT:WINDOW:REPLAY:LATE:ROLLOVER:ROLLUNDER\"><security "
        "name=\"wifisa\" pn=\"4294967290\"",
        "prot=\"WIFI\" dir=\"DECAP\" replay=\"NORMAL:ROLLOVER:ROLLUNDER\"><security name=\"wifisa\" pn=\"4\"",
    };
    uint64_t seed = 6800;
    for (const char* r : records)
        for (int n = 0; n < 4; ++n, ++seed) {
            const std::string body =
                std::string("<stream number=\"1\" packets=\"12\" datalen=\"16\"><protocol ") + r +
                " arlen=\"64\"/></protocol></stream>";
            SCOPED_TRACE("<general seed=\"" + std::to_string(seed) + "\"/>" + body);
            qvtest::expect_replays_alike_or_refused(body, seed,
                                                    "value_replay_2p32_cond_" + std::to_string(seed));
        }
}
