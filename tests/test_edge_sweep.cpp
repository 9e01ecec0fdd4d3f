// Streams of every kind with their attributes at the edges the drawing
// accepts: numbers a few packets below every wrap, windows absent and present,
// padding on and off, null ciphers, every direction, mode and TCI value. Each
// is generated in this process and replayed from memory and from its generated
// file by two responders serving its flow: every packet passes, or the
// generator refuses the stream with a numbered error.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "generator_input_page.h"
#include "replay_judge.h"

namespace {

// One sweep case: the attribute text for the protocol element, the attribute text for the security
// element, and an optional refusal number. Because refused has a default, a row written with only
// two strings expects every packet to pass.
struct row {
    // This text is spliced verbatim after "<protocol ", so it must be well-formed attribute text
    // with its quotes escaped. It carries the kind and the direction, plus AR for the kinds that
    // take a replay attribute.
    const char* protocol;  // attributes of <protocol>
    // This text is spliced between "<security " and "/>", so it closes no element of its own.
    // Every row names its record first and then gives the edge values under test.
    const char* security;  // attributes of <security>
    // A nonzero value becomes the expected refusal text "on line N " and requires that no flow
    // comes out of either path. Zero means the stream must be generated and replayed.
    int refused = 0;       // the numbered error the generator refuses the stream with, or 0
};

// AR is appended to the protocol attributes of the kinds below that carry it. It is undefined
// right after the table, so it cannot leak into later code.
#define AR "replay=\"NORMAL\""

// The edge values sit three below a power of two: 4294967293 is 2^32−3, 281474976710653 is 2^48−3,
// 18446744073709551613 is 2^64−3, and 65533 is 2^16−3. With packets="6", numbers ...93, ...94 and
// ...95 fill the range and the rest of the stream must cross the wrap. The LTE rows pair the same
// rule with snlen: for example, 4093 is 2^12−3 for snlen 12, 125 is 2^7−3 for snlen 7, 262141 is
// 2^18−3 for snlen 18, and 29 is 2^5−3 for snlen 5.
const row kRows[] = {
    // ---- IPsec: 32-bit numbers without rollover, with rollover and with ESN; windows; NAT; TFC; null parts.
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" cipher=\"AES_GCM\" seqnum=\"4294967293\" usext=\"false\" "
     "seqnumovrflw=\"false\" nat=\"false\" tfclen=\"0\" randiv=\"false\" audit=\"false\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" cipher=\"AES_CBC\" auth=\"HMAC_SHA1\" "
     "seqnum=\"4294967293\" "
     "usext=\"false\" seqnumovrflw=\"true\" nat=\"true\" tfclen=\"200\" randiv=\"true\" audit=\"false\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" ver=\"IPV6\" mode=\"TRANSPORT\" cipher=\"AES_CTR\" auth=\"AES_CMAC\" "
     "seqnum=\"4294967293\" "
     "extseqnum=\"7\" usext=\"true\" randiv=\"false\" tfclen=\"0\" audit=\"false\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" ver=\"IPV6\" mode=\"TUNNEL\" cipher=\"CHACHA20_POLY1305\" seqnum=\"4294967293\" "
     "extseqnum=\"4294967295\" usext=\"true\" randiv=\"false\" tfclen=\"0\" audit=\"false\""},
    {"prot=\"IPSEC\" dir=\"DECAP\" " AR,
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" cipher=\"AES_GCM\" arlen=\"0\" seqnum=\"4294967293\" "
     "usext=\"false\" nat=\"true\" audit=\"false\""},
    {"prot=\"IPSEC\" dir=\"DECAP\" " AR,
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" cipher=\"AES_CCM\" arlen=\"64\" seqnum=\"4294967293\" "
     "usext=\"false\" nat=\"false\" audit=\"false\""},
    {"prot=\"IPSEC\" dir=\"DECAP\" " AR,
     "name=\"ipsecsa\" ver=\"IPV6\" mode=\"TUNNEL\" cipher=\"CAMELLIA_CBC\" auth=\"HMAC_SHA2_512\" "
     "arlen=\"2048\" "
     "seqnum=\"4294967293\" extseqnum=\"3\" usext=\"true\" audit=\"false\""},
    {"prot=\"IPSEC\" dir=\"DECAP\" " AR,
     "name=\"ipsecsa\" ver=\"IPV6\" mode=\"TRANSPORT\" cipher=\"AES_CBC\" auth=\"NULL_AUTH\" arlen=\"0\" "
     "seqnum=\"4294967293\" extseqnum=\"9\" usext=\"true\" audit=\"false\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TRANSPORT\" cipher=\"NULL_CIPHER\" auth=\"HMAC_SHA2_256\" "
     "randiv=\"false\" tfclen=\"0\" audit=\"false\""},
    {"prot=\"IPSEC\" dir=\"DECAP\" " AR,
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" cipher=\"NULL_CIPHER\" auth=\"AES_XCBC_MAC\" "
     "arlen=\"32\" "
     "audit=\"false\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" " AR,
     "name=\"ipsecsa\" ver=\"IPV6\" mode=\"TUNNEL\" cipher=\"DES_CBC\" auth=\"HMAC_MD5\" randiv=\"true\" "
     "tfclen=\"1\" nat=\"true\" audit=\"false\""},

    // ---- TLS and DTLS: 64-bit and 48-bit numbers at their ends, windows, null suites, random IVs.
    {"prot=\"TLS\" dir=\"ENCAP\" " AR,
     "name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_GCM_SHA256\" randiv=\"false\" "
     "seqnum=\"18446744073709551613\""},
    {"prot=\"TLS\" dir=\"DECAP\" " AR,
     "name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_256_CBC_SHA256\" randiv=\"false\" "
     "encthenmac=\"true\" seqnum=\"18446744073709551613\""},
    {"prot=\"TLS\" dir=\"ENCAP\" " AR,
     "name=\"tlsa\" ver=\"DTLS\" ciphersuite=\"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA\" randiv=\"true\" "
     "epoch=\"65535\" seqnum=\"281474976710653\""},
    {"prot=\"TLS\" dir=\"DECAP\" " AR,
     "name=\"tlsa\" ver=\"DTLS\" ciphersuite=\"TLS_RSA_WITH_AES_256_GCM_SHA384\" randiv=\"false\" "
     "arlen=\"0\" "
     "epoch=\"65535\" seqnum=\"281474976710653\""},
    {"prot=\"TLS\" dir=\"DECAP\" " AR,
     "name=\"tlsa\" ver=\"DTLS\" ciphersuite=\"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256\" "
     "randiv=\"false\" "
     "arlen=\"64\" seqnum=\"281474976710653\""},
    {"prot=\"TLS\" dir=\"ENCAP\" " AR, "name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"TLS_NULL_WITH_NULL_NULL\""},
    {"prot=\"TLS\" dir=\"DECAP\" " AR,
     "name=\"tlsa\" ver=\"DTLS\" ciphersuite=\"TLS_NULL_WITH_NULL_NULL\" arlen=\"32\" "
     "seqnum=\"281474976710653\""},
    {"prot=\"TLS\" dir=\"ENCAP\" " AR,
     "name=\"tlsa\" ver=\"DTLS\" ciphersuite=\"TLS_PSK_WITH_NULL_SHA384\" seqnum=\"281474976710653\""},
    {"prot=\"TLS\" dir=\"DECAP\" " AR,
     "name=\"tlsa\" ver=\"TLS11\" ciphersuite=\"TLS_ECDHE_RSA_WITH_NULL_SHA\" randiv=\"false\""},
    {"prot=\"TLS\" dir=\"ENCAP\" " AR,
     "name=\"tlsa\" ver=\"SSL30\" ciphersuite=\"TLS_RSA_WITH_RC4_128_SHA\" randiv=\"false\""},
    {"prot=\"TLS\" dir=\"DECAP\" " AR,
     "name=\"tlsa\" ver=\"TLS10\" ciphersuite=\"TLS_DHE_PSK_WITH_3DES_EDE_CBC_SHA\" randiv=\"true\""},
    {"prot=\"TLS\" dir=\"ENCAP\" " AR,
     "name=\"tlsa\" ver=\"TLS10\" ciphersuite=\"TLS_RSA_WITH_AES_128_GCM_SHA256\"", 3961},
    {"prot=\"TLS13\" dir=\"ENCAP\"",
     "name=\"tlsa13\" ciphersuite=\"TLS_AES_256_GCM_SHA384\" seqnum=\"18446744073709551613\""},
    {"prot=\"TLS13\" dir=\"DECAP\"",
     "name=\"tlsa13\" ciphersuite=\"TLS_CHACHA20_POLY1305_SHA256\" seqnum=\"18446744073709551613\""},
    {"prot=\"TLS13\" dir=\"DECAP\"",
     "name=\"tlsa13\" ciphersuite=\"TLS_AES_128_CCM_8_SHA256\" type=\"HANDSHAKE\""},
    {"prot=\"TLS13\" dir=\"ENCAP\"", "name=\"tlsa13\" ciphersuite=\"TLS_AES_128_CCM_SHA256\""},
    {"prot=\"TLS13\" dir=\"ENCAP\"", "name=\"tlsa13\" ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA\"", 3631},

    // ---- UDP, TCP, ICMP and IP.
    {"prot=\"UDPP\" dir=\"ENCAP\"", "name=\"udpsa\" src=\"65535\" dst=\"0\""},
    {"prot=\"UDPP\" dir=\"DECAP\"", "name=\"udpsa\""},
    {"prot=\"TCPP\" dir=\"ENCAP\"", "name=\"tcpsa\" seqnum=\"4294967293\""},
    {"prot=\"TCPP\" dir=\"DECAP\"", "name=\"tcpsa\" seqnum=\"4294967293\" acknum=\"4294967295\""},
    {"prot=\"ICMPP\" dir=\"ENCAP\"", "name=\"icmpsa\" ver=\"ICMPV6\""},
    {"prot=\"ICMPP\" dir=\"DECAP\"", "name=\"icmpsa\" ver=\"ICMP\" id=\"65535\""},
    {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV4\" nh=\"UDP\" id=\"65535\""},
    {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV6\" nh=\"TCP\" label=\"1048575\""},
    {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV6\" nh=\"IPV4\""},
    {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV6\" nh=\"IPV6_NONXT\""},

    // ---- MACsec: 32-bit PN at its end, XPN across its low half and at its end, windows, every TCI.
    {"prot=\"MACSEC\" dir=\"ENCAP\" " AR,
     "name=\"macsecsa\" mode=\"AES_GCM_128\" pn=\"4294967293\" usext=\"false\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR,
     "name=\"macsecsa\" mode=\"AES_GCM_256\" pn=\"4294967293\" usext=\"false\" arlen=\"0\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR,
     "name=\"macsecsa\" mode=\"AES_GCM_128\" pn=\"4294967293\" usext=\"false\" arlen=\"32\""},
    {"prot=\"MACSEC\" dir=\"ENCAP\" " AR,
     "name=\"macsecsa\" mode=\"AES_GCM_XPN_128\" pn=\"4294967293\" xpn=\"0\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR,
     "name=\"macsecsa\" mode=\"AES_GCM_XPN_256\" pn=\"4294967293\" xpn=\"0\" arlen=\"0\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR,
     "name=\"macsecsa\" mode=\"AES_GCM_XPN_128\" pn=\"4294967293\" xpn=\"5\" arlen=\"64\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR,
     "name=\"macsecsa\" mode=\"AES_GCM_XPN_128\" pn=\"4294967293\" xpn=\"4294967295\" arlen=\"64\""},
    {"prot=\"MACSEC\" dir=\"ENCAP\" " AR, "name=\"macsecsa\" mode=\"NULL_MACSEC\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR, "name=\"macsecsa\" mode=\"NULL_MACSEC\" arlen=\"32\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR, "name=\"macsecsa\" mode=\"AES_GCM_128\" tcian=\"0\" arlen=\"32\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR, "name=\"macsecsa\" mode=\"AES_GCM_128\" tcian=\"4\" arlen=\"32\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR, "name=\"macsecsa\" mode=\"AES_GCM_128\" tcian=\"8\" arlen=\"32\""},
    {"prot=\"MACSEC\" dir=\"ENCAP\" " AR, "name=\"macsecsa\" mode=\"AES_GCM_128\" tcian=\"8\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR, "name=\"macsecsa\" mode=\"AES_GCM_256\" tcian=\"47\" arlen=\"32\""},
    {"prot=\"MACSEC\" dir=\"DECAP\" " AR, "name=\"macsecsa\" mode=\"AES_GCM_128\" tcian=\"77\" arlen=\"32\""},
    {"prot=\"MACSEC\" dir=\"ENCAP\" " AR, "name=\"macsecsa\" mode=\"AES_GCM_XPN_256\" tcian=\"30\""},
    // Transmission switched off: the sender says so in its status.
    {"prot=\"MACSEC\" dir=\"ENCAP\" " AR, "name=\"macsecsa\" mode=\"AES_GCM_128\" entransmit=\"false\""},

    // ---- SRTP: the 16-bit wrap into the ROC and the index's end, windows, padding, null cipher, MKI.
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR, "name=\"srtpsa\" cipher=\"AES_CTR_SHA1\" seqnum=\"65533\" roc=\"0\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR,
     "name=\"srtpsa\" cipher=\"AEAD_AES_128_GCM\" seqnum=\"65533\" roc=\"0\" arlen=\"0\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR,
     "name=\"srtpsa\" cipher=\"ARIA_128_CTR_HMAC_SHA1_80\" seqnum=\"65533\" roc=\"7\" arlen=\"64\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR,
     "name=\"srtpsa\" cipher=\"AEAD_AES_256_CCM_8\" seqnum=\"65533\" roc=\"4294967295\" arlen=\"64\""},
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR,
     "name=\"srtpsa\" cipher=\"AES_CTR_SHA1\" pad=\"true\" blksize=\"16\" mki=\"true\" ext=\"true\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR,
     "name=\"srtpsa\" cipher=\"ARIA_256_CTR_HMAC_SHA1_32\" pad=\"true\" blksize=\"16\" arlen=\"32\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" cipher=\"AES_CTR_SHA1\" pad=\"false\" arlen=\"32\""},
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR, "name=\"srtpsa\" cipher=\"NULL_SRTP\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" cipher=\"NULL_SRTP\" arlen=\"32\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR,
     "name=\"srtpsa\" cipher=\"NULL_SRTP\" pad=\"true\" blksize=\"32\" arlen=\"32\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR,
     "name=\"srtpsa\" cipher=\"AES_CTR_SHA1\" pad=\"true\" blksize=\"64\" arlen=\"0\""},
    // Header bits given through the version byte.
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR, "name=\"srtpsa\" cipher=\"AES_CTR_SHA1\" blksize=\"16\" ver=\"255\""},
    {"prot=\"SRTP\" dir=\"ENCAP\" " AR,
     "name=\"srtpsa\" cipher=\"AEAD_AES_128_GCM\" blksize=\"8\" ver=\"160\" pad=\"false\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR,
     "name=\"srtpsa\" cipher=\"AES_CTR_SHA1\" blksize=\"16\" ver=\"160\" arlen=\"32\""},
    {"prot=\"SRTP\" dir=\"DECAP\" " AR, "name=\"srtpsa\" cipher=\"NULL_SRTP\" icvlen=\"3\" arlen=\"32\""},

    // ---- WiMAX: PN at its end, windows, both modes, key lengths.
    {"prot=\"WIMAX\" dir=\"ENCAP\" " AR,
     "name=\"wimaxsa\" mode=\"OFDM\" cipher=\"AES_CCM\" pn=\"4294967293\""},
    {"prot=\"WIMAX\" dir=\"DECAP\" " AR,
     "name=\"wimaxsa\" mode=\"OFDMA\" cipher=\"SM4_CCM\" pn=\"4294967293\" arlen=\"0\""},
    {"prot=\"WIMAX\" dir=\"DECAP\" " AR,
     "name=\"wimaxsa\" mode=\"OFDM\" cipher=\"AES_CCM\" pn=\"4294967293\" arlen=\"64\""},
    {"prot=\"WIMAX\" dir=\"DECAP\" " AR, "name=\"wimaxsa\" cipher=\"AES_CCM\" ec=\"false\" arlen=\"32\""},
    {"prot=\"WIMAX\" dir=\"ENCAP\" " AR, "name=\"wimaxsa\" cipher=\"AES_CCM\" ckeylen=\"32\""},

    // ---- WiFi and WiGig: 48-bit PN at its end, windows, protected and integrity-only frames.
    {"prot=\"WIFI\" dir=\"ENCAP\" " AR,
     "name=\"wifisa\" cipher=\"AES_CCM\" framectl=\"4547\" pn=\"281474976710653\""},
    {"prot=\"WIFI\" dir=\"DECAP\" " AR,
     "name=\"wifisa\" cipher=\"AES_GCM\" framectl=\"4547\" pn=\"281474976710653\" arlen=\"0\""},
    {"prot=\"WIFI\" dir=\"DECAP\" " AR,
     "name=\"wifisa\" cipher=\"SM4_GCM\" framectl=\"4547\" pn=\"281474976710653\" arlen=\"64\""},
    {"prot=\"WIFI\" dir=\"ENCAP\" " AR,
     "name=\"wifisa\" cipher=\"NULL_CIPHER\" auth=\"AES_CMAC\" ckeylen=\"16\""},
    {"prot=\"WIFI\" dir=\"DECAP\" " AR,
     "name=\"wifisa\" cipher=\"NULL_CIPHER\" auth=\"AES_GMAC\" arlen=\"32\""},
    {"prot=\"WIGIG\" dir=\"DECAP\" " AR, "name=\"wifisa\" cipher=\"AES_GCM\" arlen=\"32\""},
    {"prot=\"WIGIG\" dir=\"ENCAP\" " AR, "name=\"wifisa\" cipher=\"SM4_CCM\""},

    // ---- LTE PDCP and RLC: COUNT a few PDUs below its end under every SN length, both links, null parts.
    {"prot=\"LTE\" dir=\"UPLINK\" " AR,
     "name=\"ltesa\" cipher=\"AES_CTR\" auth=\"AES_CMAC\" datctrl=\"1\" snlen=\"12\" seqnum=\"4093\" "
     "hfni=\"1048575\""},
    {"prot=\"LTE\" dir=\"DOWNLINK\" " AR,
     "name=\"ltesa\" cipher=\"SNOWE\" auth=\"SNOWA\" datctrl=\"1\" snlen=\"7\" seqnum=\"125\" "
     "hfni=\"1048000\""},
    {"prot=\"LTE\" dir=\"DOWNLINK\" " AR,
     "name=\"ltesa\" cipher=\"ZUCE\" auth=\"ZUCA\" datctrl=\"1\" snlen=\"18\" seqnum=\"262141\" "
     "hfni=\"16383\""},
    {"prot=\"LTE\" dir=\"UPLINK\" " AR,
     "name=\"ltesa\" cipher=\"SNOWV_GCM\" datctrl=\"1\" snlen=\"16\" seqnum=\"65533\" hfni=\"5\""},
    {"prot=\"LTE\" dir=\"DOWNLINK\" " AR,
     "name=\"ltesa\" cipher=\"SNOWV\" auth=\"SNOWVA\" datctrl=\"0\" snlen=\"5\" seqnum=\"29\""},
    {"prot=\"LTE\" dir=\"UPLINK\" " AR,
     "name=\"ltesa\" cipher=\"NULL_CIPHER\" auth=\"AES_CMAC\" datctrl=\"1\" snlen=\"12\""},
    {"prot=\"LTE\" dir=\"DOWNLINK\" " AR,
     "name=\"ltesa\" cipher=\"NULL_CIPHER\" auth=\"AES_CMAC\" datctrl=\"1\" snlen=\"18\""},
    {"prot=\"RLC\" dir=\"UPLINK\" " AR,
     "name=\"ltesa\" cipher=\"AES_CTR\" auth=\"AES_CMAC\" datctrl=\"1\" snlen=\"12\" seqnum=\"4093\" "
     "poll=\"1\""},
    {"prot=\"RLC\" dir=\"DOWNLINK\" " AR,
     "name=\"ltesa\" cipher=\"ZUCE\" auth=\"ZUCA\" datctrl=\"1\" snlen=\"7\" seqnum=\"125\" ext=\"1\""},
    {"prot=\"RLC\" dir=\"DOWNLINK\" " AR, "name=\"ltesa\" datctrl=\"0\" pdutype=\"0\""},
    {"prot=\"RLC\" dir=\"UPLINK\" " AR, "name=\"ltesa\" datctrl=\"0\" pdutype=\"2\""},

    // ---- Stand-alone integrity, confidentiality and memory blobs, every direction.
    {"prot=\"INTEGRITY\" dir=\"ENC\"", "name=\"integritysa\" auth=\"AES_GMAC\""},
    {"prot=\"INTEGRITY\" dir=\"DEC\"", "name=\"integritysa\" auth=\"HMAC_SHA3_512\""},
    {"prot=\"INTEGRITY\" dir=\"DEC\"", "name=\"integritysa\" auth=\"CRC5\""},
    {"prot=\"INTEGRITY\" dir=\"ENC\"",
     "name=\"integritysa\" auth=\"CRC_POLY\" akeylen=\"16\" polynomial=\"4129\" zeroinit=\"true\""},
    {"prot=\"INTEGRITY\" dir=\"DOWNLINK\"", "name=\"integritysa\" auth=\"ZUCA\""},
    {"prot=\"CONFIDENT\" dir=\"ENC\"", "name=\"confidentsa\" cipher=\"AES_GCM\""},
    {"prot=\"CONFIDENT\" dir=\"DEC\"", "name=\"confidentsa\" cipher=\"CHACHA20_POLY1305\""},
    {"prot=\"CONFIDENT\" dir=\"DEC\"", "name=\"confidentsa\" cipher=\"SNOWE\""},
    {"prot=\"CONFIDENT\" dir=\"ENCAP\"", "name=\"confidentsa\" cipher=\"AES_CBC\""},
    {"prot=\"CONFIDENT\" dir=\"UPLINK\"", "name=\"confidentsa\" cipher=\"AES_GCM\""},
    {"prot=\"CONFIDENT\" dir=\"DOWNLINK\"", "name=\"confidentsa\" cipher=\"AES_CTR\""},
    {"prot=\"BLOB\" dir=\"ENCAP\"", "name=\"memblobsa\" bkeklen=\"32\" blobkeylen=\"16\""},
    {"prot=\"BLOB\" dir=\"DECAP\"", "name=\"memblobsa\" bkeklen=\"16\" blobkeylen=\"32\""},

    // ---- Public-key and hash-based signatures, every key mode.
    {"prot=\"RSA\" dir=\"ENCAP\"", "name=\"rsasa\" mode=\"PKISIGN\" bitsize=\"1024\" padtype=\"PSS\""},
    {"prot=\"RSA\" dir=\"ENCAP\"", "name=\"rsasa\" mode=\"RSAENCRYPT\" bitsize=\"1024\" enc=\"OAEP_SHA\""},
    {"prot=\"RSA\" dir=\"DECAP\"", "name=\"rsasa\" mode=\"RSADECRYPT\" bitsize=\"1024\" enc=\"PKCS\""},
    {"prot=\"RSA\" dir=\"DECAP\"", "name=\"rsasa\" mode=\"PKIVERIFY\" bitsize=\"1024\" padtype=\"PKCS15\""},
    {"prot=\"RSA\" dir=\"ENCAP\"", "name=\"rsasa\" mode=\"GENKEYPAIR\" bitsize=\"1024\""},
    {"prot=\"DSA\" dir=\"ENCAP\"", "name=\"dsasa\" mode=\"PKISIGN\" bitsize=\"1024\""},
    {"prot=\"DSA\" dir=\"DECAP\"", "name=\"dsasa\" bitsize=\"1024\""},
    {"prot=\"ECDSAFP\" dir=\"ENCAP\"", "name=\"ecdsafpsa\" mode=\"PKISIGN\" curve=\"brainpoolP512r1\""},
    {"prot=\"ECDSAFP\" dir=\"DECAP\"", "name=\"ecdsafpsa\" curve=\"secp224r1\""},
    {"prot=\"ECDSAF2M\" dir=\"DECAP\"", "name=\"ecdsaf2msa\" curve=\"sect233k1\""},
    {"prot=\"ECDSAED\" dir=\"ENCAP\"", "name=\"ecdsaedsa\" mode=\"PKISIGN\""},
    {"prot=\"ECDSAED\" dir=\"DECAP\"", "name=\"ecdsaedsa\""},
    {"prot=\"LMS\" dir=\"ENCAP\"", "name=\"lmsa\" mode=\"PKISIGN\" otsauth=\"LMOTS_SHA256_N32_W8\""},
    {"prot=\"LMS\" dir=\"DECAP\"", "name=\"lmsa\" otsauth=\"LMOTS_SHA256_N32_W1\""},
    {"prot=\"XMSS\" dir=\"DECAP\"", "name=\"xmssa\" auth=\"XMSS_SHA2_10_256\""},
};

#undef AR

// One row: generated in memory and through its file, then replayed from each.
void sweep(const row& r, uint64_t seed, const std::string& tag) {
    // Wraps the row into one stream, number 1, of six packets whose data lengths range from 8 to
    // 48. The row's protocol text goes inside <protocol …> and its security text inside a
    // self-closing <security …/>. Six packets is enough to pass the wrap in every row that starts
    // three below it.
    const std::string body = "<stream number=\"1\" packets=\"6\" datalen=\"8..48\"><protocol " +
                             std::string(r.protocol) + "><security " + r.security + "/></protocol></stream>";
    const std::string refusal = r.refused ? "on line " + std::to_string(r.refused) + " " : "";
    // Generates the body in this process and through its written file, replays both, and returns
    // the two outcomes as memory and file. Each outcome has a data pointer and an err text. The
    // tag "edge_sweep_" plus the row index names the files, so that rows do not overwrite one
    // another.
    const qvtest::both_ways g =
        qvtest::expect_replays_alike_or_refused(body, seed, "edge_sweep_" + tag, refusal);
    // A refused row ends here after checking that no flow survived. The flow-count check below
    // would otherwise fail on it.
    if (r.refused) {
        // The null test comes first so that get_flowcnt is never called through an empty pointer.
        // A refusal may leave no data at all or data holding zero flows, and both outcomes are
        // accepted.
        EXPECT_TRUE(!g.memory.data || g.memory.data->get_flowcnt() == 0);
        // The file path is held to the same rule, so a refusal seen from memory alone would not
        // satisfy the row.
        EXPECT_TRUE(!g.file.data || g.file.data->get_flowcnt() == 0);
        return;
    }
    // Only the in-memory result is counted here: the body declares one stream, so exactly one flow
    // must come out. The generator's err text is appended to the failure message to show why the
    // count differs.
    if (g.memory.data) {
        EXPECT_EQ(g.memory.data->get_flowcnt(), 1u) << g.memory.err;
    }
}

}  // namespace

// Walks every row of kRows in order. Row n gets seed 40+n and tag n, so each row generates
// reproducibly and writes to its own file.
TEST(EdgeSweep, EveryKindAtItsEdgesPassesFromMemoryAndFromItsFileOrIsRefusedWithANumber) {
    // The index doubles as the seed offset and the file tag. It must advance once per row, even
    // when a row fails, so that later rows keep their seeds.
    int n = 0;
    for (const row& r : kRows) {
        // Puts the row's protocol and security text on every failure reported inside sweep,
        // because the assertions there do not say which row they belong to.
        SCOPED_TRACE(std::string(r.protocol) + " " + r.security);
        sweep(r, 40 + n, std::to_string(n));
        ++n;
    }
}

namespace {

// A stream whose sender cannot make a packet, or whose engine cannot run as
// drawn: a receiving stream of it is refused at generation (never expecting
// the sender's error, which no receiver reports), and a sending stream
// expects exactly what its engine returns.
struct setup_row {
    // Attribute text spliced after "<protocol ", as in row.
    const char* protocol;
    // Attribute text spliced between "<security " and "/>".
    const char* security;
    // The text is handed to the helper as the refusal to expect. A null pointer is turned into the
    // empty string at the call site, so that row must generate and replay with every packet
    // passed.
    const char* refusal;  // a text the refusal's line holds, or nullptr: the stream replays PASSED
    // Attributes spliced into the <stream> element after number="1". Rows that test a size limit
    // override it, such as packets="2" datalen="65535", which keeps an oversized stream down to
    // two packets.
    const char* stream = "packets=\"6\" datalen=\"8..48\"";
};

// The receiving rows all carry a refusal text, since a receiver cannot report a sender's error.
// The sending rows carry a refusal only where the attribute has no layout at all. Elsewhere they
// give nullptr and accept whatever status the engine returns for each packet.
const setup_row kSetupRows[] = {
    // ---- Receiving streams. IPsec: every packet refused, or a packet no receiver reads.
    {"prot=\"IPSEC\" dir=\"DECAP\"", "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" ttl=\"0\"", "ttl=0"},
    {"prot=\"IPSEC\" dir=\"DECAP\"", "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TRANSPORT\" ttl=\"0\"", "ttl=0"},
    {"prot=\"IPSEC\" dir=\"DECAP\"", "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" hdrlen=\"0\"",
     "hdrlen=0"},
    {"prot=\"IPSEC\" dir=\"DECAP\"", "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" hdrlen=\"40\"",
     "hdrlen=40"},
    {"prot=\"IPSEC\" dir=\"DECAP\"", "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TRANSPORT\" hdrlen=\"60\"",
     "hdrlen=60"},
    {"prot=\"IPSEC\" dir=\"DECAP\"", "name=\"ipsecsa\" ver=\"IPV6\" mode=\"TUNNEL\" hdrlen=\"20\"",
     "hdrlen=20"},
    {"prot=\"IPSEC\" dir=\"DECAP\"",
     "name=\"ipsecsa\" cipher=\"AES_CBC\" auth=\"HMAC_SHA1\" randiv=\"false\" ivlen=\"12\"", "ivlen=12"},
    {"prot=\"IPSEC\" dir=\"DECAP\"", "name=\"ipsecsa\" cipher=\"AES_GCM\" randiv=\"false\" ivlen=\"16\"",
     "ivlen=16"},
    {"prot=\"IPSEC\" dir=\"DECAP\"", "name=\"ipsecsa\" cipher=\"AES_GCM\" icvlen=\"0\"", "icvlen=0"},
    {"prot=\"IPSEC\" dir=\"DECAP\"", "name=\"ipsecsa\" cipher=\"AES_GCM\" icvlen=\"64\"", "icvlen=64"},
    // A key the refusal names by its length only, never its bytes.
    {"prot=\"IPSEC\" dir=\"DECAP\"",
     "name=\"ipsecsa\" cipher=\"DES_CBC\" auth=\"HMAC_SHA1\" "
     "cipherkey=\"000102030405060708090A0B0C0D0E0F000102030405060708090A0B0C0D0E0F\"",
     "the attribute cipherkey of 32 bytes is refused"},
    {"prot=\"IPSEC\" dir=\"DECAP\"", "name=\"ipsecsa\" cipher=\"CHACHA20_POLY1305\" saltlen=\"3\"",
     "saltlen=3"},
    {"prot=\"IPSEC\" dir=\"DECAP\"",
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"UDP\" cipher=\"AES_GCM\"", "datalen=65535",
     "packets=\"2\" datalen=\"65535\""},
    // ---- Memory blobs, radio bearers, TLS and TLS 1.3.
    {"prot=\"BLOB\" dir=\"DECAP\"", "name=\"memblobsa\" blobkeylen=\"0\"", "blobkeylen=0"},
    {"prot=\"BLOB\" dir=\"DECAP\"", "name=\"memblobsa\" bkeklen=\"1\"", "bkeklen=1"},
    {"prot=\"BLOB\" dir=\"DECAP\"", "name=\"memblobsa\" bkeklen=\"33\"", "bkeklen=33"},
    {"prot=\"RLC\" dir=\"DOWNLINK\"", "name=\"ltesa\" cipher=\"AES_CTR\" datctrl=\"true\" snlen=\"12\"",
     "datalen=16384", "packets=\"2\" datalen=\"16384\""},
    {"prot=\"LTE\" dir=\"DOWNLINK\"",
     "name=\"ltesa\" cipher=\"SNOWE\" auth=\"SNOWA\" datctrl=\"true\" "
     "cipherkey=\"000102030405060708090A0B0C0D0E0F000102030405060708090A0B0C0D0E0F\"",
     "the attribute cipherkey of 32 bytes is refused"},
    {"prot=\"TLS\" dir=\"DECAP\"",
     "name=\"tlsa\" ver=\"SSL30\" ciphersuite=\"TLS_RSA_WITH_3DES_EDE_CBC_SHA\" ckeylen=\"16\"",
     "ckeylen=16"},
    // An IV given whole of another byte count than its length is refused by name.
    {"prot=\"TLS\" dir=\"DECAP\"",
     "name=\"tlsa\" ver=\"SSL30\" ciphersuite=\"TLS_RSA_WITH_3DES_EDE_CBC_SHA\" randiv=\"false\" "
     "iv=\"000102030405060708090A0B0C0D0E0F\"",
     "the attribute iv of 16 bytes is refused: "},
    {"prot=\"TLS\" dir=\"DECAP\"",
     "name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_GCM_SHA256\" randiv=\"false\" "
     "iv=\"000102030405060708090A0B0C0D0E0F\"",
     "the attribute iv of 16 bytes is refused: "},
    // A suite without an IV takes none: the IV given is not used.
    {"prot=\"TLS\" dir=\"DECAP\"",
     "name=\"tlsa\" ver=\"SSL30\" ciphersuite=\"TLS_RSA_WITH_RC4_128_SHA\" randiv=\"false\" "
     "iv=\"000102030405060708090A0B0C0D0E0F\"",
     nullptr},
    {"prot=\"TLS13\" dir=\"DECAP\"", "name=\"tlsa13\" ciphersuite=\"TLS_AES_128_CCM_8_SHA256\" icvlen=\"16\"",
     "icvlen=16"},
    {"prot=\"TLS13\" dir=\"DECAP\"", "name=\"tlsa13\" ciphersuite=\"TLS_AES_128_GCM_SHA256\" icvlen=\"8\"",
     "icvlen=8"},
    {"prot=\"TLS13\" dir=\"DECAP\"", "name=\"tlsa13\" ciphersuite=\"TLS_AES_128_GCM_SHA256\" ivlen=\"0\"",
     "ivlen=0"},
    {"prot=\"TLS13\" dir=\"DECAP\"", "name=\"tlsa13\" ciphersuite=\"TLS_AES_128_GCM_SHA256\" ckeylen=\"24\"",
     "ckeylen=24"},

    // ---- Sending streams: what the engine returns, error statuses included.
    // An IV or salt of another length than the cipher carries has no layout a
    // device follows: refused when sending too.
    {"prot=\"IPSEC\" dir=\"ENCAP\"", "name=\"ipsecsa\" cipher=\"CHACHA20_POLY1305\" saltlen=\"3\"",
     "saltlen=3 is no CHACHA20_POLY1305 salt length (4 bytes)"},
    {"prot=\"IPSEC\" dir=\"ENCAP\"",
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" cipher=\"AES_CBC\" auth=\"HMAC_SHA1\" ivlen=\"0\" "
     "randiv=\"false\" tfclen=\"0\" audit=\"false\"",
     "ivlen=0 is no AES_CBC IV length (16 bytes)"},
    {"prot=\"IPSEC\" dir=\"ENCAP\"",
     "name=\"ipsecsa\" ver=\"IPV6\" mode=\"TRANSPORT\" cipher=\"AES_CCM\" ivlen=\"0\" randiv=\"false\" "
     "tfclen=\"0\" audit=\"false\"",
     "ivlen=0 is no AES_CCM IV length (8 bytes)"},
    {"prot=\"IPSEC\" dir=\"ENCAP\"",
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" cipher=\"AES_CTR\" auth=\"HMAC_SHA2_256\" ivlen=\"3\" "
     "randiv=\"false\" tfclen=\"0\" audit=\"false\"",
     "ivlen=3 is no AES_CTR IV length (8 bytes)"},
    // A key length the cipher cannot take: every packet expects the engine's
    // error; one no cipher takes is refused.
    {"prot=\"IPSEC\" dir=\"ENCAP\"", "name=\"ipsecsa\" cipher=\"AES_GCM\" ckeylen=\"8\"", nullptr},
    {"prot=\"IPSEC\" dir=\"ENCAP\"", "name=\"ipsecsa\" cipher=\"AES_GCM\" ckeylen=\"20\"",
     "the attribute ckeylen=20 is refused: AES_GCM takes a key of 16, 24 or 32 bytes"},
    {"prot=\"IPSEC\" dir=\"ENCAP\"", "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" ttl=\"0\"", nullptr},
    {"prot=\"IPSEC\" dir=\"ENCAP\"",
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"UDP\" cipher=\"AES_GCM\"", nullptr,
     "packets=\"2\" datalen=\"65535\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\"",
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"IPV4\" hdrlen=\"40\"", nullptr},
    {"prot=\"IPSEC\" dir=\"ENCAP\"", "name=\"ipsecsa\" cipher=\"AES_CBC\" randiv=\"false\" ivlen=\"12\"",
     "ivlen=12 is no AES_CBC IV length (16 bytes)"},
    // An address of the other version's length beside a version given.
    {"prot=\"IPSEC\" dir=\"ENCAP\"", "name=\"ipsecsa\" ver=\"IPV4\" src=\"000102030405060708090A0B0C0D0E0F\"",
     "the attribute src of 16 bytes is refused: ver=IPV4 takes addresses of 4 bytes"},
    {"prot=\"IP\" dir=\"ENCAP\"",
     "name=\"ipsa\" ver=\"IPV4\" nh=\"UDP\" src=\"000102030405060708090A0B0C0D0E0F\"",
     "the attribute src of 16 bytes is refused: ver=IPV4 takes addresses of 4 bytes"},
    {"prot=\"IPSEC\" dir=\"UPLINK\"", "name=\"ipsecsa\" randiv=\"true\"", nullptr},
    {"prot=\"IPSEC\" dir=\"ENC\"", "name=\"ipsecsa\" randiv=\"true\"", nullptr},
    {"prot=\"TLS\" dir=\"UPLINK\"", "name=\"tlsa\" ver=\"TLS12\" randiv=\"true\"", nullptr},
    {"prot=\"TLS\" dir=\"ENCAP\"",
     "name=\"tlsa\" ver=\"SSL30\" ciphersuite=\"TLS_RSA_WITH_3DES_EDE_CBC_SHA\" randiv=\"false\" "
     "iv=\"000102030405060708090A0B0C0D0E0F\"",
     "the attribute iv of 16 bytes is refused: "},
    {"prot=\"BLOB\" dir=\"ENC\"", "name=\"memblobsa\"", nullptr},
    // A MACsec record receives in DOWNLINK as in DECAP.
    {"prot=\"MACSEC\" dir=\"DOWNLINK\"", "name=\"macsecsa\"", nullptr},
    {"prot=\"IP\" dir=\"ENC\"", "name=\"ipsa\" ver=\"IPV4\" nh=\"UDP\"", nullptr},
    {"prot=\"IP\" dir=\"DEC\"", "name=\"ipsa\" ver=\"IPV6\" nh=\"TCP\"", nullptr},
    {"prot=\"IP\" dir=\"DOWNLINK\"", "name=\"ipsa\" ver=\"IPV4\" nh=\"UDP\"", nullptr},
    {"prot=\"WIGIG\" dir=\"ENCAP\"", "name=\"wifisa\" cipher=\"AES_CCM\"", nullptr,
     "packets=\"2\" datalen=\"65536\""},
    {"prot=\"WIMAX\" dir=\"ENCAP\"", "name=\"wimaxsa\" cipher=\"AES_CCM\"", nullptr,
     "packets=\"2\" datalen=\"65536\""},
    {"prot=\"BLOB\" dir=\"ENCAP\"", "name=\"memblobsa\" blobkeylen=\"0\"",
     "the attribute blobkeylen=0 is refused: AES-CCM seals a blob's data under a key of 16, 24 or 32 bytes"},
    // An IV length the suite does not have makes no record of it.
    {"prot=\"TLS13\" dir=\"ENCAP\"", "name=\"tlsa13\" ciphersuite=\"TLS_AES_128_GCM_SHA256\" ivlen=\"0\"",
     "the attribute ivlen=0 is no IV length of TLS_AES_128_GCM_SHA256"},
};

}  // namespace

// Runs every kSetupRows entry through generation from memory and from file. Seed 900+n and tag
// "edge_setup_"+n keep these cases apart from the seeds and files of the first sweep.
TEST(EdgeSweep, AStreamWhoseSenderCannotRunIsRefusedWhenReceivingAndExpectsTheEngineWhenSending) {
    int n = 0;
    for (const setup_row& r : kSetupRows) {
        SCOPED_TRACE(std::string(r.protocol) + " " + r.security + " " + r.stream);
        // Unlike sweep, the stream attributes come from the row, so a row can shrink the packet
        // count or raise datalen to its limit. The protocol and security texts are spliced as
        // before.
        const std::string body = "<stream number=\"1\" " + std::string(r.stream) + "><protocol " +
                                 r.protocol + "><security " + r.security + "/></protocol></stream>";
        // A null refusal is passed as "", so the helper expects the stream to be generated and
        // replayed. Otherwise it expects the given text in the refusal.
        const qvtest::both_ways g = qvtest::expect_replays_alike_or_refused(
            body, 900 + n, "edge_setup_" + std::to_string(n), r.refusal ? r.refusal : "");
        // Only refused rows are checked for flows; neither path may keep one. A row with a null
        // refusal gets no flow-count check here, so its verdict rests on the helper alone.
        if (r.refusal) {
            EXPECT_TRUE(!g.memory.data || g.memory.data->get_flowcnt() == 0);
            EXPECT_TRUE(!g.file.data || g.file.data->get_flowcnt() == 0);
        }
        // Advances once per row so that seeds and file tags stay aligned with the table order.
        ++n;
    }
}

// Every direction name of the page on every kind, given on the protocol
// element (several streams of one element) or on the security element: the
// sending names (ENCAP, ENC, UPLINK) send and the receiving ones (DECAP, DEC,
// DOWNLINK) receive, whatever the kind's own pair, and every stream passes
// from memory and from its file. The public-key kinds take their direction
// from the key mode the name selects: one stream each, at quick sizes (XMSS,
// whose trees take seconds, goes as LMS does).
TEST(EdgeSweep, EveryDirectionNameOfEveryKindPassesFromMemoryAndFromItsFile) {
    // The direction names are read from the input page itself, not from a list in this test. A
    // name added to the page is therefore swept here on its own.
    const std::string& page = qvtest::generator_input_page();
    // Looks up the page's row for the dir attribute. Its second cell holds the allowed values.
    const std::vector<std::string> dir_row = qvtest::protocol_row(page, "dir");
    // The row must have at least two cells before dir_row[1] is read. If it does not, the test
    // stops here instead of indexing past the end.
    ASSERT_GT(dir_row.size(), 1u);
    // Splits that cell into its code words; with the six names from the comment above, that gives
    // ENCAP, ENC, UPLINK, DECAP, DEC and DOWNLINK.
    const std::vector<std::string> directions = qvtest::code_words(dir_row[1]);
    // Pins the count at six, so a change to the page's direction list fails here visibly instead
    // of silently shrinking the sweep.
    ASSERT_EQ(directions.size(), 6u);
    // Marks the public-key kinds and the extra security attributes each needs to run at a quick
    // size. ECDSAFP and ECDSAED map to an empty string but still count as keyed: they get one
    // stream per direction and no security-side direction.
    const std::map<std::string, std::string> keyed = {{"RSA", " bitsize=\"1024\""},
                                                      {"DSA", " bitsize=\"1024\""},
                                                      {"ECDSAFP", ""},
                                                      {"ECDSAF2M", " curve=\"sect233k1\""},
                                                      {"ECDSAED", ""},
                                                      {"LMS", " auth=\"LMS_SHA256_M32_H5\""}};
    // Counts bodies, not kinds. It sets seed 700+n and the file tag for each body, so both bodies
    // of one kind and direction get their own seed.
    int n = 0;
    // Each page section lists the kinds that share one record name. s.record becomes the name
    // attribute of the security element for all of them.
    for (const qvtest::kind_section& s : qvtest::kind_sections(page)) {
        for (const std::string& kind : s.kinds) {
            // XMSS is skipped entirely, so this test makes no stream for it.
            if (kind == "XMSS") continue;
            const auto k = keyed.find(kind);
            // The text begins with a quote that closes the number attribute opened by the caller,
            // as in number="3 followed by this text. For kind UDPP the protocol element becomes
            // <protocol prot="UDPP", left open for a dir attribute or the closing bracket.
            const std::string open = "\" packets=\"2\" datalen=\"8..32\"><protocol prot=\"" + kind + "\"";
            // Left unclosed so that a direction can still be appended on the security element. A
            // keyed kind's extra attributes, such as bitsize="1024" for RSA, follow the name.
            const std::string record =
                "<security name=\"" + s.record + "\"" + (k == keyed.end() ? "" : k->second);
            // Every direction name goes with every kind, whatever pair that kind uses by itself.
            // This is the mapping the test comment states: the sending names send and the
            // receiving names receive.
            for (const std::string& dir : directions) {
                // The first body puts dir on the protocol element. A non-keyed kind declares
                // number="3", so one element stands for three streams that must all pass. A keyed
                // kind declares number="1" and gets only this body.
                std::vector<std::string> bodies = {
                    "<stream number=\"" + std::string(k == keyed.end() ? "3" : "1") + open + " dir=\"" + dir +
                    "\">" + record + "/></protocol></stream>"};
                // Only non-keyed kinds also get a second body, with number="1" and dir moved onto
                // the security element. For UDPP with ENC that body reads <protocol
                // prot="UDPP"><security name="udpsa" dir="ENC"/>.
                if (k == keyed.end())
                    bodies.push_back("<stream number=\"1" + open + ">" + record + " dir=\"" + dir +
                                     "\"/></protocol></stream>");
                for (const std::string& body : bodies) {
                    // Puts the whole body on any failure, since the kind, direction and placement
                    // alone would not tell the two bodies apart.
                    SCOPED_TRACE(body);
                    // No refusal text is passed, so every body must generate and replay from both
                    // memory and file. The returned outcomes are not inspected further here.
                    qvtest::expect_replays_alike_or_refused(body, 700 + n, "edge_dir_" + std::to_string(n));
                    // Advances per body, so the second body of a kind and direction gets the next
                    // seed and its own file.
                    ++n;
                }
            }
        }
    }
}
