// Streams of one test entry whose received packets find their flow by an
// identifier the packet carries (the IPsec SPI, the SRTP SSRC, the WiMAX CID,
// the MACsec addresses, the WiFi addresses with the key ID). A receiving
// stream's identifier is its own within the entry: one given to several
// streams is refused, naming the attribute and value; one drawn is drawn again
// until it is. Every case is generated in memory and through its generated
// file and replayed from each by two responders.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qkinds.h"
#include "qmacsecsa.h"
#include "qwifisa.h"
#include "qwimaxsa.h"
#include "replay_judge.h"

namespace {

struct row {
    const char* body;     // the stream elements of the input
    const char* refusal;  // what the refusal names, or "" when every packet passes
    // The direction is drawn: refused as above when a drawn direction receives, else passing.
    bool drawn_direction = false;
};

#define AR "replay=\"NORMAL\""
#define STREAMS(n) "<stream number=\"" #n "\" packets=\"5\" datalen=\"8..40\">"

const row kRows[] = {
    // A given identifier shared by the streams of one element, receiving.
    {STREAMS(2) "<protocol prot=\"SRTP\" dir=\"DECAP\" " AR "><security name=\"srtpsa\" "
                "cipher=\"AES_CTR_SHA1\" ssrc=\"305419896\"/></protocol></stream>",
     "ssrc=305419896"},
    {STREAMS(2) "<protocol prot=\"IPSEC\" dir=\"DECAP\" " AR "><security name=\"ipsecsa\" ver=\"IPV4\" "
                "mode=\"TUNNEL\" cipher=\"AES_GCM\" spi=\"4096\" audit=\"false\"/></protocol></stream>",
     "spi=4096"},
    {STREAMS(2) "<protocol prot=\"WIMAX\" dir=\"DECAP\" " AR "><security name=\"wimaxsa\" cipher=\"AES_CCM\" "
                "cid=\"4660\"/></protocol></stream>",
     "cid=4660"},
    {STREAMS(2) "<protocol prot=\"WIMAX\" dir=\"DECAP\" " AR "><security name=\"wimaxsa\" cipher=\"AES_CCM\" "
                "cid=\"0\"/></protocol></stream>",
     "cid=0"},
    {STREAMS(2) "<protocol prot=\"WIFI\" dir=\"DECAP\" " AR "><security name=\"wifisa\" cipher=\"AES_CCM\" "
                "addr1=\"1\" addr2=\"2\" addr3=\"3\" keyid=\"1\"/></protocol></stream>",
     "addr1=1 addr2=2 addr3=3 keyid=1"},
    {STREAMS(2) "<protocol prot=\"MACSEC\" dir=\"DECAP\" " AR "><security name=\"macsecsa\" "
                "mode=\"AES_GCM_128\" src=\"18838586676582\" dst=\"1\"/></protocol></stream>",
     "src=18838586676582 dst=1"},
    // Receiving under the direction names of other kinds (DEC, DOWNLINK) as under DECAP.
    {STREAMS(3) "<protocol prot=\"SRTP\" dir=\"DEC\" " AR "><security name=\"srtpsa\" "
                "cipher=\"AES_CTR_SHA1\" ssrc=\"5\"/></protocol></stream>",
     "ssrc=5"},
    {STREAMS(2) "<protocol prot=\"WIMAX\" dir=\"DOWNLINK\" " AR "><security name=\"wimaxsa\" "
                "cipher=\"AES_CCM\" cid=\"7\"/></protocol></stream>",
     "cid=7"},
    {STREAMS(1) "<protocol prot=\"IPSEC\" dir=\"UPLINK\" " AR "><security name=\"ipsecsa\" ver=\"IPV4\" "
                "mode=\"TUNNEL\" cipher=\"AES_GCM\" spi=\"4096\" audit=\"false\"/></protocol>"
                "<protocol prot=\"IPSEC\" dir=\"DEC\" " AR "><security name=\"ipsecsa\" ver=\"IPV4\" "
                "mode=\"TUNNEL\" cipher=\"AES_GCM\" spi=\"4096\" audit=\"false\"/></protocol></stream>",
     "spi=4096"},
    // Shared between a sending and a receiving stream: the received packet
    // could meet the sending stream's record.
    {STREAMS(1) "<protocol prot=\"IPSEC\" dir=\"ENCAP\" " AR "><security name=\"ipsecsa\" ver=\"IPV4\" "
                "mode=\"TUNNEL\" cipher=\"AES_GCM\" spi=\"4096\" audit=\"false\"/></protocol>"
                "<protocol prot=\"IPSEC\" dir=\"DECAP\" " AR "><security name=\"ipsecsa\" ver=\"IPV4\" "
                "mode=\"TUNNEL\" cipher=\"AES_GCM\" spi=\"4096\" audit=\"false\"/></protocol></stream>",
     "spi=4096"},
    {STREAMS(1) "<protocol prot=\"WIFI\" dir=\"ENCAP\" " AR "><security name=\"wifisa\" cipher=\"AES_GCM\" "
                "addr1=\"7\" addr2=\"8\" addr3=\"9\" keyid=\"2\"/></protocol>"
                "<protocol prot=\"WIGIG\" dir=\"DECAP\" " AR "><security name=\"wifisa\" cipher=\"SM4_CCM\" "
                "addr1=\"7\" addr2=\"8\" addr3=\"9\" keyid=\"2\"/></protocol></stream>",
     "addr1=7 addr2=8 addr3=9 keyid=2"},
    {STREAMS(2) "<protocol prot=\"MACSEC\"><security name=\"macsecsa\" src=\"281474976710653\" "
                "dst=\"2216304314892\"/></protocol></stream>",
     "src=281474976710653 dst=2216304314892", true},
    // Sending streams find their flow by its name: they may share one.
    {STREAMS(3) "<protocol prot=\"SRTP\" dir=\"ENCAP\" " AR "><security name=\"srtpsa\" "
                "cipher=\"AEAD_AES_128_GCM\" ssrc=\"305419896\"/></protocol></stream>",
     ""},
    // The same identifier under kinds that never meet, and distinct given ones.
    {STREAMS(1) "<protocol prot=\"SRTP\" dir=\"DECAP\" " AR "><security name=\"srtpsa\" "
                "cipher=\"AES_CTR_SHA1\" ssrc=\"4096\"/></protocol>"
                "<protocol prot=\"IPSEC\" dir=\"DECAP\" " AR "><security name=\"ipsecsa\" ver=\"IPV6\" "
                "mode=\"TRANSPORT\" cipher=\"AES_CBC\" auth=\"HMAC_SHA1\" spi=\"4096\" audit=\"false\"/>"
                "</protocol>"
                "<protocol prot=\"IPSEC\" dir=\"DECAP\" " AR "><security name=\"ipsecsa\" ver=\"IPV6\" "
                "mode=\"TRANSPORT\" cipher=\"AES_CBC\" auth=\"HMAC_SHA1\" spi=\"4097\" audit=\"false\"/>"
                "</protocol></stream>",
     ""},
    // Drawn identifiers: the WiFi key ID has four values, the WiMAX CID 65536
    // among hundreds of streams; a drawn value already taken is drawn again.
    {STREAMS(2) "<protocol prot=\"WIFI\" dir=\"DECAP\" " AR "><security name=\"wifisa\" cipher=\"AES_CCM\" "
                "addr1=\"1\" addr2=\"2\" addr3=\"3\"/></protocol></stream>",
     ""},
    {STREAMS(4) "<protocol prot=\"WIGIG\" dir=\"DECAP\" " AR "><security name=\"wifisa\" cipher=\"AES_GCM\" "
                "addr1=\"1\" addr2=\"2\" addr3=\"3\"/></protocol></stream>",
     ""},
    {STREAMS(2) "<protocol prot=\"MACSEC\" dir=\"DECAP\" " AR "><security name=\"macsecsa\" "
                "mode=\"AES_GCM_256\" src=\"5\"/></protocol></stream>",
     ""},
};

#undef STREAMS
#undef AR

// The identifiers by which the receiving streams' packets find their flows.
std::string finder(Quorvex::qstream& stream) {
    using namespace Quorvex;
    const protocol_t kind = stream.get_field<protocol_t>(TYPE);
    const std::string family = qkinds::record(kind);
    auto text = [](uint64_t v) { return std::to_string(v) + " "; };
    if (kind == WIFI || kind == WIGIG) {
        std::shared_ptr<qwifisa> r;
        stream.get_security(r);
        const uint8_t keyid = r->get_field<bool>(EXTIV) ? r->get_field<uint8_t>(KEYID) & 3 : 0;
        return family + text(r->get_field<uint64_t>(ADDR1) & 0xFFFFFFFFFFFF) +
               text(r->get_field<uint64_t>(ADDR2) & 0xFFFFFFFFFFFF) +
               text(r->get_field<uint64_t>(ADDR3) & 0xFFFFFFFFFFFF) + text(keyid);
    }
    if (kind == MACSEC) {
        std::shared_ptr<qmacsecsa> r;
        stream.get_security(r);
        return family + text(r->get_field<uint64_t>(DESTINATION) & 0xFFFFFFFFFFFF) +
               text(r->get_field<uint64_t>(SOURCE) & 0xFFFFFFFFFFFF);
    }
    if (kind == WIMAX) {
        std::shared_ptr<qwimaxsa> r;
        stream.get_security(r);
        return family + text(r->get_field<uint16_t>(CID));
    }
    return "";
}

}  // namespace

TEST(FlowIdentifiers, ASharedGivenIdentifierIsRefusedAndEveryOtherInputPassesBothWays) {
    int n = 0;
    for (const row& r : kRows) {
        for (uint64_t seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(std::string(r.body) + " seed " + std::to_string(seed));
            const bool refused = r.drawn_direction ? qvtest::generated_in_memory(r.body, seed).errcode != 0
                                                   : *r.refusal != '\0';
            const qvtest::both_ways g = qvtest::expect_replays_alike_or_refused(
                r.body, seed, "flow_id_" + std::to_string(n++), refused ? std::string(r.refusal) : "");
            if (refused) {
                EXPECT_EQ(g.memory.errcode, Quorvex::genvec::ERR_DRAW);
                EXPECT_EQ(g.file.errcode, Quorvex::genvec::ERR_DRAW);
            }
        }
    }
}

// Hundreds of receiving WiMAX streams draw CIDs from 65536 values: some seeds
// draw one twice, and each such CID is drawn again, so every receiving
// stream's CID is its own and every packet finds its flow.
TEST(FlowIdentifiers, DrawnIdentifiersOfReceivingStreamsAreDistinct) {
    const std::string body =
        "<stream number=\"400\" packets=\"1\" datalen=\"8\"><protocol prot=\"WIMAX\" dir=\"DECAP\" "
        "replay=\"NORMAL\"><security name=\"wimaxsa\" cipher=\"AES_CCM\"/></protocol></stream>"
        "<stream number=\"4\" packets=\"1\" datalen=\"8\"><protocol prot=\"WIFI:WIGIG\" dir=\"DECAP\" "
        "replay=\"NORMAL\"><security name=\"wifisa\" addr1=\"1\" addr2=\"2\" addr3=\"3\" extiv=\"true\"/>"
        "</protocol></stream>";
    for (uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const qvtest::both_ways g =
            qvtest::expect_replays_alike_or_refused(body, seed, "flow_id_many_" + std::to_string(seed));
        ASSERT_TRUE(g.memory.data);
        std::set<std::string> seen;
        for (auto& [name, stream] : g.memory.data->get_flows()) {
            const std::string id = finder(*stream);
            EXPECT_TRUE(seen.insert(id).second) << name << " shares " << id;
        }
    }
}
