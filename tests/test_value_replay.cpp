// Documented attribute values that reach the engines' less travelled paths:
// TLS records sent in clear, IPv6 extension headers, MACsec VLAN tags. Each
// row is generated in memory and through its generated file and replayed by
// two responders; every packet passes both ways, or the generator refuses the
// value with a numbered error naming the attribute.
#include <gtest/gtest.h>

#include <string>

#include "replay_judge.h"

namespace {

struct row {
    const char* protocol;  // attributes of <protocol>
    const char* security;  // attributes of <security>
    int refused = 0;       // the numbered error the stream is refused with, or 0
};

#define AR "replay=\"NORMAL\""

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

// SRTP's first header octet: `ver` gives it whole, its version, padding,
// extension and CSRC-count bits. The CSRC count follows `cc`, and the sender
// pads whenever the padding bit is set; an extension bit without `ext` makes
// packets no receiver reads: a sending stream expects them as its engine
// makes them, a receiving stream is refused.
const row kSrtpRows[] = {
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR, "name=\"srtpsa\" ver=\"143\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" ver=\"64\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR,
     "name=\"srtpsa\" ver=\"176\" pad=\"true\" ext=\"true\" blksize=\"4\""},
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR, "name=\"srtpsa\" ver=\"144\" ext=\"true\""},
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR, "name=\"srtpsa\" ver=\"250\" ext=\"false\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" ver=\"180\" ext=\"false\"", 3307},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" ver=\"144\" ext=\"false\"", 3307},
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR, "name=\"srtpsa\" ver=\"160\" pad=\"false\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" ver=\"160\" pad=\"false\""},
};

#undef AR

// Each row as one stream of a few packets, judged in memory and through its file.
template <size_t N>
void judge_rows(const row (&rows)[N], uint64_t seed, const std::string& tag) {
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.protocol) + " " + r.security);
        const std::string body = "<stream number=\"1\" packets=\"6\" datalen=\"8..48\"><protocol " +
                                 std::string(r.protocol) + "><security " + r.security +
                                 "/></protocol></stream>";
        const std::string refusal = r.refused ? "on line " + std::to_string(r.refused) + " " : "";
        const qvtest::both_ways g = qvtest::expect_replays_alike_or_refused(
            body, seed + n, "value_replay_" + tag + std::to_string(n), refusal);
        if (r.refused) {
            EXPECT_TRUE(!g.memory.data || g.memory.data->get_flowcnt() == 0);
            EXPECT_TRUE(!g.file.data || g.file.data->get_flowcnt() == 0);
        }
        ++n;
    }
}

}  // namespace

TEST(ValueReplay, TlsRecordsInClearPassFromMemoryAndFromTheirFile) { judge_rows(kTlsRows, 500, "tls_"); }

TEST(ValueReplay, Ipv6ExtensionHeadersPassWhenSentAndAreRefusedWhenReceived) {
    judge_rows(kIpRows, 700, "ip_");
}

TEST(ValueReplay, MacsecVlanTagsPassOrAreRefused) { judge_rows(kMacsecRows, 600, "macsec_"); }

TEST(ValueReplay, SrtpFirstOctetPassesOrIsRefusedWhenItsFlagsAreNotTheRecords) {
    judge_rows(kSrtpRows, 800, "srtp_");
}
