// IPsec streams of the generator: the drawn record value by value and draw by
// draw against an independent model of the random source, the prf+ key
// material, the ICV and direction rules, the audit-log name, a complete
// AES-GCM stream whose packets Crypto++ decrypts on its own, and a given next
// header kept where extension headers make the tunnel.
#include <cryptopp/aes.h>
#include <cryptopp/gcm.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "hex.h"
#include "pinned_files.h"
#include "qikeprf.h"
#include "qipsec.h"
#include "qipsecsa.h"
#include "replay_judge.h"
#include "vectors.h"

using namespace Quorvex;
using qvtest::from_hex;
using qvtest::parse;
using qvtest::quorvex_doc;
using qvtest::refdraws;
using qvtest::stderr_of;

namespace {

const char* const kCiphers =
    "DES_CBC:TDES_CBC:AES_CBC:AES_CTR:AES_CCM:AES_GCM:CAMELLIA_CBC:CAMELLIA_CTR:CAMELLIA_CCM:CAMELLIA_GCM:"
    "CHACHA20_POLY1305";
const char* const kAuths =
    "NULL_AUTH:HMAC_MD5:HMAC_SHA1:HMAC_SHA2_224:HMAC_SHA2_256:HMAC_SHA2_384:HMAC_SHA2_512:HMAC_SHA3_224:"
    "HMAC_SHA3_256:HMAC_SHA3_384:HMAC_SHA3_512:AES_XCBC_MAC:AES_CMAC";
const char* const kPrfs =
    "PRF_HMAC_MD5:PRF_HMAC_SHA1:PRF_HMAC_SHA2_256:PRF_HMAC_SHA2_384:PRF_HMAC_SHA2_512:PRF_AES128_XCBC:"
    "PRF_AES128_CMAC";

std::vector<uint8_t> v(const qarray<uint8_t>& a) { return std::vector<uint8_t>(a.begin(), a.end()); }

template <class E>
E to(const std::string& name) {
    E value{};
    EXPECT_TRUE(EnumString<E>::To(value, name)) << name;
    return value;
}

// One IPsec stream drawn by engine() under the name "s" (mode 2 unless told).
struct drawing {
    std::unique_ptr<genvec> g;
    std::shared_ptr<tinyxml2::XMLDocument> input;
    std::string err;

    std::shared_ptr<qstream> stream() const {
        auto it = g->get_streams().find("s");
        return it == g->get_streams().end() ? nullptr : it->second;
    }
    std::shared_ptr<qipsecsa> record() const {
        std::shared_ptr<qipsecsa> sa;
        if (auto s = stream()) s->get_security(sa);
        return sa;
    }
};

drawing draw(uint64_t seed, const std::string& dir, const std::string& security_attributes,
             const std::string& format = "quorx") {
    drawing d;
    d.g = qvtest::empty_generator(seed, format);
    d.input = parse("<protocol prot=\"IPSEC\" dir=\"" + dir + "\"><security name=\"ipsecsa\" " +
                    security_attributes + "/></protocol>");
    const tinyxml2::XMLElement* p = d.input->FirstChildElement("protocol");
    d.g->set_streamname("s");
    d.err = stderr_of([&] { d.g->engine(p, p->FirstChildElement("security")); });
    return d;
}

}  // namespace

// Every draw of the case in its order, for a DECAP AES-CTR tunnel whose open
// parameters are all drawn; the record holds the drawn values and the keys
// come out of prf+ in the order cipher key, authentication key, salt, IV.
TEST(GenvecIpsec, DrawsEveryOpenParameterInItsOrder) {
    for (uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        drawing d = draw(seed, "DECAP",
                         "ver=\"IPV4\" cipher=\"AES_CTR\" auth=\"HMAC_SHA1\" mode=\"TUNNEL\" "
                         "nh=\"TCP\" arlen=\"64\"");
        auto sa = d.record();
        ASSERT_TRUE(sa) << d.err;

        refdraws ref(seed);
        const std::string picked = ref.pick("IPV4:IPV6");  // the frame's version pick
        ref.pick(kCiphers);
        ref.pick(kAuths);
        const std::string mode = ref.pick("TRANSPORT:TUNNEL");
        const std::string nh_spec = "0.." + std::to_string(EnumString<iana_t>::GetMap().size() - 1);
        if (mode == "TUNNEL") {
            iana_t nh;
            do nh = EnumString<iana_t>::GetIdx(static_cast<int>(ref.number(nh_spec)));
            while (nh == HOPOPT || nh == IPV6_ROUTE || nh == IPV6_FRAG || nh == AH || nh == IPV6_OPTS);
            if (picked == "IPV6") ref.pick("NOEXT:NOEXT");  // before `ver` replaces the version
        }
        const bool jumbogram = ref.boolean();
        const bool audit = ref.boolean();
        const std::string log = ref.name(6);
        const uint32_t icvlen = ref.number(ref.pick("8:12:16"));
        const uint32_t spi = ref.u32(), seqnum = ref.u32(), extseqnum = ref.u32();
        const std::vector<uint8_t> arwin = ref.bytes(8);
        const uint32_t ckeylen = ref.number(ref.pick("16:24:32"));
        const std::vector<uint8_t> keyseed = ref.bytes(32), nonce = ref.bytes(8);
        const prf_id_t prf = to<prf_id_t>(ref.pick(kPrfs));
        const bool bypassdf = ref.boolean(), bypassdscp = ref.boolean(), nat = ref.boolean();
        bool nchk = false;
        uint16_t natsrc = 0, natdst = 0;
        if (nat) {
            nchk = ref.boolean();
            natsrc = ref.u16();
            natdst = ref.u16();
        }
        const uint8_t dsecn = ref.u8();
        const uint16_t id = ref.u16();
        const uint32_t mtu = ref.range(1, 1500);
        const std::vector<uint8_t> src = ref.bytes(4), dst = ref.bytes(4);
        const uint32_t tfclen = ref.boolean() ? ref.range(1, 512) : 0;
        const bool usext = ref.boolean(), randiv = ref.boolean();
        EXPECT_TRUE(qvtest::advanced_by(*d.g->get_rand(), seed, ref.count())) << "seed " << seed;

        EXPECT_EQ(sa->get_field<direction_t>(DIRECTION), DECAP);
        EXPECT_EQ(sa->get_field<iana_t>(VERSION), IPV4);
        EXPECT_EQ(sa->get_field<ipmode_t>(MODE), TUNNEL);
        EXPECT_EQ(sa->get_field<iana_t>(NH), TCP);
        EXPECT_EQ(sa->get_field<cipher_t>(CIPHER), AES_CTR);
        EXPECT_EQ(sa->get_field<auth_t>(AUTH), HMAC_SHA1);
        EXPECT_EQ(sa->get_field<uint32_t>(ICVLEN), icvlen);
        EXPECT_EQ(sa->get_field<uint32_t>(SPI), spi);
        EXPECT_EQ(sa->get_field<uint32_t>(SEQNUM), seqnum);
        EXPECT_EQ(sa->get_field<uint32_t>(EXTSEQNUM), extseqnum);
        EXPECT_EQ(sa->get_field<uint32_t>(ARLEN), 64u);
        EXPECT_EQ(v(sa->get_field<qarray<uint8_t>>(ARWIN)), arwin);
        EXPECT_EQ(sa->get_field<bool>(NODEJUMBO), jumbogram);
        EXPECT_EQ(sa->get_field<bool>(AUDIT), audit);
        EXPECT_EQ(sa->get_field<std::string>(AUDITLOG), audit ? "./audit/ipsec_audit" + log + ".log" : "");
        EXPECT_FALSE(sa->get_field<bool>(SEQNUMOVRFLW)) << "drawn for ENCAP streams only";
        EXPECT_EQ(sa->get_field<bool>(BYPASSDF), bypassdf);
        EXPECT_EQ(sa->get_field<bool>(BYPASSDSCP), bypassdscp);
        EXPECT_EQ(sa->get_field<bool>(NAT), nat);
        EXPECT_EQ(sa->get_field<bool>(NCHK), nchk);
        EXPECT_EQ(sa->get_field<uint16_t>(NATSRC), natsrc);
        EXPECT_EQ(sa->get_field<uint16_t>(NATDST), natdst);
        EXPECT_EQ(sa->get_field<uint8_t>(DSECN), dsecn);
        EXPECT_EQ(sa->get_field<uint8_t>(TTLHOP), 255);
        EXPECT_EQ(sa->get_field<uint8_t>(FLAGS), bypassdf ? 0 : 2);
        EXPECT_EQ(sa->get_field<uint16_t>(ID), id);
        EXPECT_EQ(sa->get_field<uint32_t>(LABEL), 0u);
        EXPECT_EQ(sa->get_field<uint32_t>(MTU), mtu);
        EXPECT_EQ(v(sa->get_field<qarray<uint8_t>>(SOURCE)), src);
        EXPECT_EQ(v(sa->get_field<qarray<uint8_t>>(DESTINATION)), dst);
        EXPECT_EQ(sa->get_field<uint32_t>(HDRLEN), 20u);
        EXPECT_EQ(sa->get_field<uint32_t>(TFCLEN), tfclen);
        EXPECT_EQ(sa->get_field<bool>(USEXT), usext);
        EXPECT_EQ(sa->get_field<bool>(RANDIV), randiv);
        EXPECT_EQ(sa->get_field<uint64_t>(BYTECNT), 0u);
        EXPECT_EQ(sa->get_field<uint64_t>(LIFETIME), UINT64_MAX);

        // Key material: prf+ keyed by the seed's first bytes over the nonce.
        qarray<uint8_t> key(keyseed.data(), prf == PRF_HMAC_MD5 ? 16 : prf == PRF_HMAC_SHA1 ? 20 : 32, BIG);
        qarray<uint8_t> seed_bytes(nonce.data(), 8, BIG);
        auto material = std::make_shared<qarray<uint8_t>>();
        qikeprf().get_prfplus(prf, key, seed_bytes, material, ckeylen + 16 + 4 + 8);
        ASSERT_EQ(material->get_size(), ckeylen + 28);
        EXPECT_EQ(v(sa->get_field<qarray<uint8_t>>(CIPHERKEY)), v(material->extract(0, ckeylen)));
        EXPECT_EQ(v(sa->get_field<qarray<uint8_t>>(AUTHKEY)), v(material->extract(ckeylen, 16)));
        EXPECT_EQ(v(sa->get_field<qarray<uint8_t>>(SALT)), v(material->extract(ckeylen + 16, 4)));
        EXPECT_EQ(v(sa->get_field<qarray<uint8_t>>(IV)), v(material->extract(ckeylen + 20, 8)));
        EXPECT_FALSE(d.stream()->get_field<bool>(POSTPROCESS)) << "a DECAP stream is never post-processed";
    }
}

// The rules that override drawn or given values, one row each.
TEST(GenvecIpsec, OverridesByCipherAuthenticationModeAndDirection) {
    struct row {
        const char* dir;
        const char* attributes;
        cipher_t cipher;
        auth_t auth;
        int icvlen;  // -1: one of 8, 12, 16
        uint32_t akeylen, saltlen, ivlen, arlen;
        iana_t nh;  // HOPOPT: not checked
    };
    const row rows[] = {
        {"ENCAP", "cipher=\"AES_GCM\" auth=\"HMAC_SHA1\"", AES_GCM, NONE_AUTH, -1, 0, 4, 8, 0, HOPOPT},
        {"ENCAP", "cipher=\"AES_CCM\" icvlen=\"8\"", AES_CCM, NONE_AUTH, 8, 0, 3, 8, 0, HOPOPT},
        {"ENCAP", "cipher=\"AES_CBC\" auth=\"NULL_AUTH\" icvlen=\"16\"", AES_CBC, NULL_AUTH, 0, 0, 0, 16, 0,
         HOPOPT},
        {"ENCAP", "cipher=\"AES_CBC\" auth=\"AES_CMAC\" icvlen=\"16\"", AES_CBC, AES_CMAC, 12, 16, 0, 16, 0,
         HOPOPT},
        {"ENCAP", "cipher=\"TDES_CBC\" auth=\"HMAC_SHA2_256\" icvlen=\"16\"", TDES_CBC, HMAC_SHA2_256, 16, 16,
         0, 8, 0, HOPOPT},
        {"ENCAP",
         "ver=\"IPV6\" mode=\"TRANSPORT\" nh=\"UDP\" cipher=\"AES_CTR\" auth=\"HMAC_MD5\" icvlen=\"12\"",
         AES_CTR, HMAC_MD5, 12, 16, 4, 8, 0, IPV6},
        {"ENCAP", "mode=\"transport\" ver=\"ipv4\" nh=\"TCP\" cipher=\"CHACHA20_POLY1305\" icvlen=\"16\"",
         CHACHA20_POLY1305, NONE_AUTH, 16, 0, 4, 8, 0, IPV4},
        {"ENCAP", "arlen=\"64\" cipher=\"AES_CBC\" auth=\"HMAC_SHA1\" icvlen=\"12\"", AES_CBC, HMAC_SHA1, 12,
         16, 0, 16, 0, HOPOPT},
        {"DECAP", "arlen=\"60..60\" cipher=\"AES_CBC\" auth=\"HMAC_SHA1\" icvlen=\"12\"", AES_CBC, HMAC_SHA1,
         12, 16, 0, 16, 60, HOPOPT},
    };
    for (const row& r : rows) {
        drawing d = draw(11, r.dir, r.attributes);
        auto sa = d.record();
        ASSERT_TRUE(sa) << r.attributes << "\n" << d.err;
        EXPECT_EQ(sa->get_field<cipher_t>(CIPHER), r.cipher) << r.attributes;
        EXPECT_EQ(sa->get_field<auth_t>(AUTH), r.auth) << r.attributes;
        const uint32_t icv = sa->get_field<uint32_t>(ICVLEN);
        if (r.icvlen < 0)
            EXPECT_TRUE(icv == 8 || icv == 12 || icv == 16) << icv;
        else
            EXPECT_EQ(icv, static_cast<uint32_t>(r.icvlen)) << r.attributes;
        EXPECT_EQ(sa->get_field<qarray<uint8_t>>(AUTHKEY).get_size(), r.auth == NULL_AUTH ? 0 : r.akeylen)
            << r.attributes;
        EXPECT_EQ(sa->get_field<qarray<uint8_t>>(SALT).get_size(), r.saltlen) << r.attributes;
        EXPECT_EQ(sa->get_field<qarray<uint8_t>>(IV).get_size(), r.ivlen) << r.attributes;
        EXPECT_EQ(sa->get_field<uint32_t>(ARLEN), r.arlen) << r.attributes;
        EXPECT_EQ(sa->get_field<qarray<uint8_t>>(ARWIN).get_size(), (r.arlen + 7) / 8) << r.attributes;
        if (r.nh != HOPOPT) {
            EXPECT_EQ(sa->get_field<iana_t>(NH), r.nh) << "transport carries its IP version";
        }
    }
}

TEST(GenvecIpsec, RandomIvSendingStreamsArePostProcessed) {
    drawing enc = draw(3, "ENCAP", "randiv=\"true\" tfclen=\"0\"");
    ASSERT_TRUE(enc.stream()) << enc.err;
    EXPECT_TRUE(enc.stream()->get_field<bool>(POSTPROCESS));
    std::shared_ptr<qprotocol> engine;
    enc.stream()->get_engine(engine);
    ASSERT_TRUE(engine) << "read back, a post-processed stream carries its receiving engine";
    EXPECT_EQ(engine->get_direction(), DECAP);

    drawing plain = draw(3, "ENCAP", "randiv=\"false\" tfclen=\"0\"");
    EXPECT_FALSE(plain.stream()->get_field<bool>(POSTPROCESS));
    drawing dec = draw(3, "DECAP", "randiv=\"true\" tfclen=\"7\"");
    EXPECT_FALSE(dec.stream()->get_field<bool>(POSTPROCESS));
}

TEST(GenvecIpsec, AuditLogNamesStayUnderTheWorkingDirectory) {
    for (uint64_t seed = 1; seed < 4; ++seed) {
        drawing drawn = draw(seed, "ENCAP", "audit=\"true\"");
        const std::string name = drawn.record()->get_field<std::string>(AUDITLOG);
        ASSERT_EQ(name.size(), std::string("./audit/ipsec_audit").size() + 6 + 4);
        EXPECT_EQ(name.substr(0, 19), "./audit/ipsec_audit");
        EXPECT_EQ(name.substr(25), ".log");
        EXPECT_EQ(draw(seed, "ENCAP", "audit=\"false\"").record()->get_field<std::string>(AUDITLOG), "");
    }
    EXPECT_EQ(draw(1, "ENCAP", "audit=\"true\" auditlog=\"logs/My_Audit.log\"")
                  .record()
                  ->get_field<std::string>(AUDITLOG),
              "logs/My_Audit.log")
        << "the name keeps its letter case";

    for (const char* refused : {"/tmp/ipsec.log", "../ipsec.log", "logs/../../ipsec.log"}) {
        drawing d = draw(1, "ENCAP", std::string("audit=\"true\" auditlog=\"") + refused + "\"");
        EXPECT_FALSE(d.stream()) << refused;
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        EXPECT_NE(d.err.find(std::string("In genvec::engine, for IPsec the audit log \"") + refused),
                  std::string::npos)
            << d.err;
    }
}

TEST(GenvecIpsec, UnknownAttributesAndRecordNamesFailTheStream) {
    drawing foo = draw(1, "ENCAP", "foo=\"bar\" cipher=\"AES_GCM\"");
    EXPECT_FALSE(foo.stream());
    EXPECT_NE(foo.err.find(
                  "In genvec::engine, on line 2493 for IPsec unknown attribute : foo, with value of : BAR"),
              std::string::npos)
        << foo.err;

    drawing d;
    d.g = qvtest::empty_generator(1, "quorx");
    d.input = parse("<protocol prot=\"IPSEC\" dir=\"ENCAP\"><security name=\"espsa\"/></protocol>");
    const tinyxml2::XMLElement* p = d.input->FirstChildElement("protocol");
    d.g->set_streamname("s");
    d.err = stderr_of([&] { d.g->engine(p, p->FirstChildElement("security")); });
    EXPECT_FALSE(d.stream());
    EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
    EXPECT_NE(d.err.find("on line 2387 for IPSEC unknown attribute : name, with value of : ESPSA"),
              std::string::npos)
        << d.err;
}

// Key lengths that ask for more key material than prf+ derives with the PRF
// drawn end the stream, the line naming the length attributes read and the
// PRF as drawn.
TEST(GenvecIpsec, KeyMaterialBeyondPrfPlusNamesTheLengthAttributes) {
    const struct {
        const char* security;
        const char* line;  // up to what depends on the PRF drawn
    } rows[] = {
        {"cipher=\"AES_CBC\" ckeylen=\"16\" ivlen=\"4294967295\"",
         "the attributes ckeylen=16 ivlen=4294967295 ask for 4294967327 bytes of key material (ckeylen 16, "
         "ivlen 4294967295, saltlen 0, akeylen 16)"},
        {"cipher=\"AES_CTR\" ckeylen=\"16\" saltlen=\"4294967293\"",
         "the attributes ckeylen=16 saltlen=4294967293 ask for 4294967333 bytes of key material (ckeylen 16, "
         "ivlen 8, saltlen 4294967293, akeylen 16)"},
        // A length the cipher does not read is not named.
        {"cipher=\"AES_GCM\" ckeylen=\"100000\" akeylen=\"100000\"",
         "the attribute ckeylen=100000 asks for 100012 bytes of key material (ckeylen 100000, ivlen 8, "
         "saltlen 4, akeylen 0)"},
        {"cipher=\"DES_CBC\" akeylen=\"20000\"",
         "the attribute akeylen=20000 asks for 20016 bytes of key material (ckeylen 8, ivlen 8, saltlen 0, "
         "akeylen 20000)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.security);
        for (uint64_t seed : {1, 2, 3}) {
            drawing d = draw(seed, "ENCAP", row.security);
            EXPECT_FALSE(d.stream());
            EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
            const std::string start = std::string("In genvec::engine, for IPsec ") + row.line;
            ASSERT_EQ(d.err.rfind(start, 0), 0u) << d.err;
            std::smatch m;
            const std::string tail = d.err.substr(start.size());
            ASSERT_TRUE(std::regex_match(tail, m,
                                         std::regex(", more than the (\\d+) bytes prf\\+ derives "
                                                    "with (PRF_\\w+) \\(drawn\\)\n")))
                << d.err;
            EXPECT_EQ(std::stoull(m[1]), qikeprf::most_bytes(to<prf_id_t>(m[2])));
        }
    }
}

// A given length or array is used as given or refused naming it: an IV or
// salt of another length than the cipher carries, an ICV beyond what the MAC
// or tag makes, an XCBC key that is no AES-128 key, an array of another byte
// count than its length attribute says. Each in both directions.
TEST(GenvecIpsec, GivenLengthsTheCipherDoesNotCarryAreRefusedByName) {
    const struct {
        const char* security;
        const char* line;
    } rows[] = {
        {"cipher=\"AES_CBC\" ivlen=\"8\" mode=\"TUNNEL\" randiv=\"false\"",
         "for IPSEC the attribute ivlen=8 is no AES_CBC IV length (16 bytes)"},
        {"cipher=\"AES_GCM\" ivlen=\"12\" mode=\"TUNNEL\" randiv=\"false\"",
         "for IPSEC the attribute ivlen=12 is no AES_GCM IV length (8 bytes)"},
        {"cipher=\"AES_CTR\" ivlen=\"16\" mode=\"TRANSPORT\"",
         "for IPSEC the attribute ivlen=16 is no AES_CTR IV length (8 bytes)"},
        {"cipher=\"AES_CTR\" saltlen=\"0\" mode=\"TRANSPORT\"",
         "for IPSEC the attribute saltlen=0 is no AES_CTR salt length (4 bytes)"},
        {"cipher=\"AES_CCM\" salt=\"CAFEBABE\"",
         "for IPSEC the attribute salt of 4 bytes is no AES_CCM salt length (3 bytes)"},
        {"cipher=\"AES_GCM\" iv=\"000102030405060708090A0B\"",
         "for IPSEC the attribute iv of 12 bytes is no AES_GCM IV length (8 bytes)"},
        {"cipher=\"NULL_CIPHER\" auth=\"HMAC_SHA1\" ivlen=\"8\"",
         "for IPSEC the attribute ivlen=8 is no NULL_CIPHER IV length (0 bytes)"},
        {"cipher=\"AES_GCM\" ckeylen=\"16\" cipherkey=\"000102030405060708090A0B0C0D0E0F1011121314151617\"",
         "for IPSEC the attribute cipherkey of 24 bytes is refused: ckeylen=16 asks for 16 bytes"},
        {"cipher=\"AES_CBC\" auth=\"HMAC_MD5\" icvlen=\"17\"",
         "for IPSEC the attribute icvlen=17 is no HMAC_MD5 ICV length (1 to 16 bytes)"},
        {"cipher=\"AES_CBC\" auth=\"HMAC_SHA2_256\" icvlen=\"0\"",
         "for IPSEC the attribute icvlen=0 is no HMAC_SHA2_256 ICV length (1 to 32 bytes)"},
        {"cipher=\"AES_CCM\" icvlen=\"5\"",
         "for IPSEC the attribute icvlen=5 is no AES_CCM tag length (4, 6, 8, 10, 12, 14 or 16 bytes)"},
        {"cipher=\"CHACHA20_POLY1305\" icvlen=\"17\"",
         "for IPSEC the attribute icvlen=17 is no CHACHA20_POLY1305 tag length (1 to 16 bytes)"},
        {"cipher=\"AES_CTR\" auth=\"AES_XCBC_MAC\" akeylen=\"32\"",
         "for IPSEC the attribute akeylen=32 is no AES_XCBC_MAC key length (16 bytes)"},
        {"cipher=\"AES_CBC\" auth=\"AES_CMAC\" authkey=\"000102030405060708090A0B0C0D0E0F10111213\"",
         "for IPSEC the attribute authkey of 20 bytes is no AES_CMAC key length (16, 24 or 32 bytes)"},
    };
    for (const auto& row : rows)
        for (const char* dir : {"ENCAP", "DECAP"}) {
            SCOPED_TRACE(std::string(dir) + " " + row.security);
            drawing d = draw(5, dir, row.security, "zqx");
            EXPECT_FALSE(d.stream());
            EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
            EXPECT_EQ(d.err, std::string("In genvec::engine, ") + row.line + "\n");
        }
}

// A key, salt or IV given without its length attribute is used whole, and the
// record's length says its byte count; the keys behind it are still prf+'s.
// Without an ICV, NONE_AUTH outside the combined modes says 0 bytes of it.
TEST(GenvecIpsec, ArraysGivenAloneAreUsedWholeWithTheirLength) {
    const std::vector<uint8_t> key32 =
        from_hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    const std::vector<uint8_t> key20 = from_hex("A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3");
    for (uint64_t seed : {1u, 2u, 3u}) {
        drawing gcm =
            draw(seed, "ENCAP", "cipher=\"AES_GCM\" cipherkey=\"" + qvtest::to_hex(key32) + "\"", "zqx");
        auto sa = gcm.record();
        ASSERT_TRUE(sa) << gcm.err;
        EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), 32u);
        EXPECT_EQ(v(sa->get_field<qarray<uint8_t>>(CIPHERKEY)), key32);

        drawing hmac = draw(seed, "DECAP",
                            "cipher=\"AES_CTR\" auth=\"HMAC_SHA1\" salt=\"CAFEBABE\" authkey=\"" +
                                qvtest::to_hex(key20) + "\"",
                            "zqx");
        sa = hmac.record();
        ASSERT_TRUE(sa) << hmac.err;
        EXPECT_EQ(sa->get_field<uint32_t>(AKEYLEN), 20u);
        EXPECT_EQ(v(sa->get_field<qarray<uint8_t>>(AUTHKEY)), key20);
        EXPECT_EQ(sa->get_field<uint32_t>(SALTLEN), 4u);
        EXPECT_EQ(v(sa->get_field<qarray<uint8_t>>(SALT)), from_hex("CAFEBABE"));

        drawing none = draw(seed, "ENCAP", "cipher=\"AES_CBC\" auth=\"NONE_AUTH\" icvlen=\"16\"", "zqx");
        sa = none.record();
        ASSERT_TRUE(sa) << none.err;
        EXPECT_EQ(sa->get_field<uint32_t>(ICVLEN), 0u);
    }
}

// ---- a whole stream ----

namespace {

const char* const kEspGcm =
    "<general seed=\"42\"/>"
    "<stream name=\"espgcm\" number=\"1\" packets=\"3\" datalen=\"100\"><protocol prot=\"IPSEC\" "
    "dir=\"ENCAP\" "
    "replay=\"NORMAL\"><security name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"UDP\" cipher=\"AES_GCM\" "
    "spi=\"4096\" seqnum=\"1\" extseqnum=\"0\" usext=\"false\" seqnumovrflw=\"false\" ckeylen=\"16\" "
    "cipherkey=\"FEFFE9928665731C6D6A8F9467308308\" saltlen=\"4\" salt=\"CAFEBABE\" ivlen=\"8\" "
    "iv=\"FACEDBADDECAF888\" icvlen=\"16\" randiv=\"false\" tfclen=\"0\" bypassdf=\"false\" "
    "bypassdscp=\"false\" "
    "nat=\"false\" dsecn=\"0\" ttl=\"64\" id=\"1\" mtu=\"1500\" hdrlen=\"20\" src=\"C0000201\" "
    "dst=\"C6336401\" "
    "jumbogram=\"false\" audit=\"false\"/></protocol></stream>";

uint16_t be16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// Internet checksum of the words of data (odd length padded with zero).
uint16_t inet_checksum(const std::vector<uint8_t>& data) {
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 2) sum += data[i] << 8 | (i + 1 < data.size() ? data[i + 1] : 0);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

}  // namespace

TEST(GenvecIpsec, AesGcmTunnelStreamDecryptsUnderCryptoPP) {
    auto doc = parse(quorvex_doc("zqx", kEspGcm));
    genvec g(doc, nullptr, 1);
    ASSERT_EQ(g.get_errcode(), 0u);
    std::shared_ptr<qdata> data;
    g.get(data);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->get_flowcnt(), 1u);
    auto lists = data->get_packets();
    ASSERT_EQ(lists.size(), 1u);
    auto& packets = lists.begin()->second;
    ASSERT_EQ(packets.size(), 3u);

    const std::vector<uint8_t> key = from_hex("FEFFE9928665731C6D6A8F9467308308");
    uint32_t seq = 2;
    uint8_t iv_last = 0x88;
    for (auto& packet : packets) {
        std::shared_ptr<qarray<uint8_t>> in, exp;
        packet->get_data(INPUT, in);
        packet->get_data(EXPECT, exp);
        ASSERT_TRUE(in && exp);
        const std::vector<uint8_t> input = v(*in), out = v(*exp);
        ASSERT_EQ(input.size(), 108u) << "8-byte UDP header and 100 drawn bytes";
        ASSERT_EQ(out.size(), 308u) << "20 IPv4 + 8 ESP + 8 IV + 256 encrypted + 16 ICV";
        EXPECT_EQ(packet->get_field<uint32_t>(OUTLEN), 308u);
        EXPECT_EQ(packet->get_field<uint32_t>(STATUS), 0u);
        EXPECT_EQ(be16(input, 4), 108) << "UDP length";

        // Outer header, ESP header and IV.
        EXPECT_EQ(out[0], 0x45);
        EXPECT_EQ(be16(out, 2), 308);
        EXPECT_EQ(out[8], 64) << "TTL";
        EXPECT_EQ(out[9], 50) << "ESP";
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.begin() + 20), from_hex("C0000201C6336401"));
        EXPECT_EQ(inet_checksum(std::vector<uint8_t>(out.begin(), out.begin() + 20)), 0) << "header checksum";
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + 20, out.begin() + 24), from_hex("00001000"));
        EXPECT_EQ(be16(out, 24) << 16 | be16(out, 26), seq);
        std::vector<uint8_t> iv = from_hex("FACEDBADDECAF8");
        iv.push_back(iv_last);
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + 28, out.begin() + 36), iv);

        // RFC 4106: nonce salt | IV, AAD SPI | sequence number.
        std::vector<uint8_t> nonce = from_hex("CAFEBABE");
        nonce.insert(nonce.end(), iv.begin(), iv.end());
        std::vector<uint8_t> plain(256);
        CryptoPP::GCM<CryptoPP::AES>::Decryption gcm;
        gcm.SetKeyWithIV(key.data(), key.size(), nonce.data(), nonce.size());
        ASSERT_TRUE(gcm.DecryptAndVerify(plain.data(), out.data() + 292, 16, nonce.data(), nonce.size(),
                                         out.data() + 20, 8, out.data() + 36, 256))
            << "tag of packet " << seq;
        EXPECT_EQ(plain[254], 256 - 108 - 2) << "pad length";
        EXPECT_EQ(plain[255], 17) << "next header UDP";
        for (int k = 0; k < 146; ++k) ASSERT_EQ(plain[108 + k], k + 1) << "padding 1, 2, 3, ...";

        // The datagram travels with its checksum over the outer addresses;
        // the input carries the checksum over the datagram alone.
        std::vector<uint8_t> datagram(plain.begin(), plain.begin() + 108);
        std::vector<uint8_t> expected_input = datagram;
        expected_input[6] = input[6];
        expected_input[7] = input[7];
        EXPECT_EQ(expected_input, input);
        std::vector<uint8_t> pseudo = from_hex("C0000201C63364010011");
        pseudo.push_back(0);
        pseudo.push_back(108);
        pseudo.insert(pseudo.end(), datagram.begin(), datagram.end());
        EXPECT_EQ(inet_checksum(pseudo), 0) << "checksum under the pseudo-header";
        std::vector<uint8_t> alone = input;
        alone[6] = alone[7] = 0;
        EXPECT_EQ(be16(input, 6), inet_checksum(alone));
        ++seq;
        ++iv_last;
    }
}

TEST(GenvecIpsec, AesGcmTunnelStreamWrittenAndReadBackMatchesMemory) {
    qvtest::temp_path out("genvec_espgcm.quorx");
    {
        auto doc = parse(quorvex_doc("zqx", kEspGcm));
        genvec writer(doc, out.c_str(), 1);
        ASSERT_EQ(writer.get_errcode(), 0u);
    }
    auto file = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(file->LoadFile(out.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* stream = file->FirstChildElement("quorvex")->FirstChildElement("stream");
    ASSERT_TRUE(stream);
    int n = 0;
    for (auto* e = stream->FirstChildElement("input"); e; e = e->NextSiblingElement("input"), ++n)
        EXPECT_STREQ(e->FirstChildElement("data")->Attribute("len"), "108");
    EXPECT_EQ(n, 3);
    for (auto* e = stream->FirstChildElement("output"); e; e = e->NextSiblingElement("output"))
        EXPECT_STREQ(e->Attribute("len"), "308");

    genvec back(file, nullptr, 0);
    std::shared_ptr<qdata> read;
    back.get(read);
    auto doc = parse(quorvex_doc("zqx", kEspGcm));
    genvec memory(doc, nullptr, 1);
    std::shared_ptr<qdata> made;
    memory.get(made);
    auto a = read->get_packets(), b = made->get_packets();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a.begin()->first, b.begin()->first);
    auto pa = a.begin()->second.begin(), pb = b.begin()->second.begin();
    ASSERT_EQ(a.begin()->second.size(), 3u);
    for (; pa != a.begin()->second.end(); ++pa, ++pb) {
        std::shared_ptr<qarray<uint8_t>> ia, ib, ea, eb;
        (*pa)->get_data(INPUT, ia);
        (*pb)->get_data(INPUT, ib);
        (*pa)->get_data(EXPECT, ea);
        (*pb)->get_data(EXPECT, eb);
        EXPECT_EQ(v(*ia), v(*ib));
        EXPECT_EQ(v(*ea), v(*eb));
    }
}

// From the seed to the last packet: the stream name, the record's draws, then
// per packet the payload, the UDP wrapper's ports and the three names, and
// nothing else (the engine draws no IV and no replay condition here).
TEST(GenvecIpsec, GeneratorDrawsOfAStreamFollowTheirOrder) {
    auto doc = parse(quorvex_doc("zqx", kEspGcm));
    genvec g(doc, nullptr, 1);
    std::shared_ptr<qdata> data;
    g.get(data);
    auto lists = data->get_packets();
    ASSERT_EQ(lists.size(), 1u);

    refdraws ref(42);
    const std::string stream_name = ref.name(11);
    ref.pick("IPV4:IPV6");
    ref.pick(kCiphers);
    ref.pick(kAuths);
    if (ref.pick("TRANSPORT:TUNNEL") == "TUNNEL") {
        const std::string nh_spec = "0.." + std::to_string(EnumString<iana_t>::GetMap().size() - 1);
        iana_t nh;
        do nh = EnumString<iana_t>::GetIdx(static_cast<int>(ref.number(nh_spec)));
        while (nh == HOPOPT || nh == IPV6_ROUTE || nh == IPV6_FRAG || nh == AH || nh == IPV6_OPTS);
    }
    ref.boolean();  // jumbogram
    ref.boolean();  // audit
    ref.name(6);
    ref.pick("8:12:16");
    ref.skip(3);           // SPI, sequence number, extended sequence number
    ref.pick("16:24:32");  // cipher key length
    ref.skip(8 + 2);       // key seed, nonce
    ref.pick(kPrfs);
    ref.skip(1 + 3);                       // sequence-number overflow; bypass DF, bypass DSCP, NAT
    ref.skip(1 + 1);                       // DSCP/ECN, identification
    ref.range(1, 1500);                    // MTU
    ref.skip(1 + 1);                       // addresses
    if (ref.boolean()) ref.range(1, 512);  // TFC padding
    ref.skip(2);                           // extended sequence numbers, random IV

    EXPECT_EQ(lists.begin()->first, stream_name);
    std::string prev = "begin";
    int i = 0;
    for (auto& packet : lists.begin()->second) {
        const std::vector<uint8_t> payload = ref.bytes(100);
        const uint16_t dst = ref.u16(), src = ref.u16();
        std::string names[3] = {ref.name(11), ref.name(11), ref.name(11)};
        if (++i == 3) names[0] += "__last";
        std::shared_ptr<qarray<uint8_t>> in;
        packet->get_data(INPUT, in);
        const std::vector<uint8_t> input = v(*in);
        EXPECT_EQ(std::vector<uint8_t>(input.begin() + 8, input.end()), payload);
        EXPECT_EQ(be16(input, 0), src);
        EXPECT_EQ(be16(input, 2), dst);
        EXPECT_EQ(packet->get_field<std::string>(NAME), names[0]);
        EXPECT_EQ(packet->get_field<std::string>(PREVIOUS), prev);
        prev = names[0];
    }
    EXPECT_TRUE(qvtest::advanced_by(*g.get_rand(), 42, ref.count()));
}

// The record written into the generated file reads back as the one drawn in
// memory, attribute for attribute, in both directions.
TEST(GenvecIpsec, RecordReadBackEqualsTheDrawnRecord) {
    for (const char* dir : {"ENCAP", "DECAP"}) {
        const std::string body = std::string("<general seed=\"9\"/><stream number=\"1\" packets=\"2\">") +
                                 "<protocol prot=\"IPSEC\" dir=\"" + dir +
                                 "\" replay=\"NORMAL\"><security name=\"ipsecsa\" arlen=\"32..2048\" "
                                 "cipher=\"AES_CBC:AES_CTR:AES_GCM:AES_CCM\"/></protocol></stream>";
        const auto [written, drawn] = qvtest::written_and_drawn<qipsecsa>(body, "genvec_ipsec_record.quorx");
        EXPECT_FALSE(written.empty());
        EXPECT_EQ(written, drawn) << dir;
    }
}

// ---- given values against a drawn cipher or authentication ----

namespace {

// The record as its generated file writes it (keys by their bytes).
std::string written(const drawing& d) {
    auto sa = d.record();
    return sa ? qvtest::xml_of(*sa, sa->get_field<direction_t>(DIRECTION)) : "no record: " + d.err;
}

bool one_of_names(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

}  // namespace

// An algorithm name IPsec does not run is refused at every seed, naming the
// attribute, the name and the list, whichever item a list would draw.
TEST(GenvecIpsec, NamesIpsecDoesNotRunAreRefusedAtEverySeed) {
    const std::string auths =
        "(NULL_AUTH, HMAC_MD5, HMAC_SHA1, HMAC_SHA2_224, HMAC_SHA2_256, HMAC_SHA2_384, HMAC_SHA2_512, "
        "HMAC_SHA3_224, HMAC_SHA3_256, HMAC_SHA3_384, HMAC_SHA3_512, AES_XCBC_MAC or AES_CMAC; NONE_AUTH "
        "beside a "
        "combined-mode cipher)";
    const struct {
        const char* security;
        std::string line;
    } rows[] = {
        {"auth=\"AES_GMAC\" cipher=\"AES_CBC\"",
         "for IPSEC the attribute auth=AES_GMAC is refused: AES_GMAC is no authentication IPsec runs " +
             auths},
        {"auth=\"hmac_sha1:AES_GMAC\"",
         "for IPSEC the attribute auth=HMAC_SHA1:AES_GMAC is refused: AES_GMAC is no authentication IPsec "
         "runs " +
             auths},
        {"cipher=\"AES_ECB\"",
         "for IPSEC the attribute cipher=AES_ECB is refused: AES_ECB is no cipher IPsec runs (DES_CBC, "
         "TDES_CBC, "
         "AES_CBC, AES_CTR, AES_CCM, AES_GCM, CAMELLIA_CBC, CAMELLIA_CTR, CAMELLIA_CCM, CAMELLIA_GCM, "
         "CHACHA20_POLY1305 or NULL_CIPHER)"},
    };
    for (const auto& row : rows)
        for (const char* dir : {"ENCAP", "DECAP"})
            for (uint64_t seed = 1; seed <= 16; ++seed) {
                SCOPED_TRACE(std::string(dir) + " " + row.security + " seed " + std::to_string(seed));
                drawing d = draw(seed, dir, row.security, "zqx");
                EXPECT_FALSE(d.stream());
                EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
                EXPECT_EQ(d.err, "In genvec::engine, " + row.line + "\n");
            }
}

// A key, IV or salt given alone (or a key length, or an authentication a
// combined-mode cipher would replace) is taken at every seed: a drawn cipher or
// authentication that cannot take it is drawn again among those that can. Where
// the first draw takes it, the record is the one the same cipher given by name
// makes: the draws did not move.
TEST(GenvecIpsec, AGivenKeyIvSaltOrAuthenticationSteersADrawnCipher) {
    const std::string k8 = "0001020304050607", k16 = k8 + "08090A0B0C0D0E0F", k24 = k16 + "1011121314151617";
    const struct row {
        std::string security;
        const char* choice;  // the attribute the drawing chooses
        std::function<bool(const std::string& choice)> takes;
        std::function<void(qipsecsa&)> holds;
    } rows[] = {
        {"ckeylen=\"16\"", "cipher",
         [](const std::string& c) {
             return !one_of_names(c, {"DES_CBC", "TDES_CBC", "CHACHA20_POLY1305"});
         },
         [](qipsecsa& sa) { EXPECT_EQ(sa.get_field<uint32_t>(CKEYLEN), 16u); }},
        {"cipherkey=\"" + k8 + "\"", "cipher", [](const std::string& c) { return c == "DES_CBC"; },
         [&](qipsecsa& sa) {
             EXPECT_EQ(sa.get_field<uint32_t>(CKEYLEN), 8u);
             EXPECT_EQ(v(sa.get_field<qarray<uint8_t>>(CIPHERKEY)), from_hex(k8));
         }},
        {"randiv=\"false\" iv=\"" + k16 + "\"", "cipher",
         [](const std::string& c) {
             return one_of_names(c, {"AES_CBC", "CAMELLIA_CBC"});
         },
         [&](qipsecsa& sa) { EXPECT_EQ(v(sa.get_field<qarray<uint8_t>>(IV)), from_hex(k16)); }},
        {"salt=\"CAFEBA\"", "cipher",
         [](const std::string& c) {
             return one_of_names(c, {"AES_CCM", "CAMELLIA_CCM"}) || c.find("CBC") != std::string::npos;
         },
         [](qipsecsa& sa) {
             const cipher_t c = sa.get_field<cipher_t>(CIPHER);
             if (c == AES_CCM || c == CAMELLIA_CCM) {
                 EXPECT_EQ(v(sa.get_field<qarray<uint8_t>>(SALT)), from_hex("CAFEBA"));
             }
         }},
        {"auth=\"HMAC_SHA1\"", "cipher",
         [](const std::string& c) {
             return c.find("CBC") != std::string::npos || c.find("CTR") != std::string::npos;
         },
         [](qipsecsa& sa) { EXPECT_EQ(sa.get_field<auth_t>(AUTH), HMAC_SHA1); }},
        {"cipher=\"AES_CBC\" auth=\"AES_XCBC_MAC:AES_CMAC\" authkey=\"" + k24 + "\"", "auth",
         [](const std::string& a) { return a == "AES_CMAC"; },
         [&](qipsecsa& sa) {
             EXPECT_EQ(sa.get_field<auth_t>(AUTH), AES_CMAC);
             EXPECT_EQ(v(sa.get_field<qarray<uint8_t>>(AUTHKEY)), from_hex(k24));
         }},
    };
    for (const row& r : rows)
        for (const char* dir : {"ENCAP", "DECAP"})
            for (uint64_t seed = 1; seed <= 16; ++seed) {
                SCOPED_TRACE(std::string(dir) + " " + r.security + " seed " + std::to_string(seed));
                drawing d = draw(seed, dir, r.security, "zqx");
                auto sa = d.record();
                ASSERT_TRUE(sa) << d.err;
                r.holds(*sa);
                // What the seed draws without the value.
                const std::string without = std::string(r.choice) == "auth"
                                                ? "cipher=\"AES_CBC\" auth=\"AES_XCBC_MAC:AES_CMAC\""
                                                : "";
                auto first = draw(seed, dir, without, "zqx").record();
                ASSERT_TRUE(first);
                const std::string drawn = std::string(r.choice) == "cipher"
                                              ? EnumString<cipher_t>::From(first->get_field<cipher_t>(CIPHER))
                                              : EnumString<auth_t>::From(first->get_field<auth_t>(AUTH));
                if (r.takes(drawn)) {
                    drawing drawn_by_name;
                    const std::string named = std::string(r.choice) == "cipher"
                                                  ? r.security + " cipher=\"" + drawn + "\""
                                                  // (a list of one name: the same one draw)
                                                  : "cipher=\"AES_CBC\" auth=\"" + drawn + ":" + drawn +
                                                        "\" authkey=\"" + k24 + "\"";
                    drawn_by_name = draw(seed, dir, named, "zqx");
                    EXPECT_EQ(written(d), written(drawn_by_name));
                    // The same line, but for the cipher named as drawn.
                    EXPECT_EQ(std::regex_replace(d.err, std::regex(" \\(drawn\\)"), ""), drawn_by_name.err);
                } else {
                    const std::string chosen =
                        std::string(r.choice) == "cipher"
                            ? EnumString<cipher_t>::From(sa->get_field<cipher_t>(CIPHER))
                            : EnumString<auth_t>::From(sa->get_field<auth_t>(AUTH));
                    EXPECT_TRUE(r.takes(chosen)) << chosen;
                    EXPECT_EQ(d.err, "");
                }
            }
}

// A receiving stream whose cipher cannot take the given key length is
// refused at generation, naming the attribute and what the cipher (or every
// cipher it is drawn from) takes; so is a sending stream whose length no
// cipher takes (no IPsec cipher, or none of those drawn from). A sending
// stream that names a cipher beside another cipher's key length keeps the
// length, and its packets expect the engine's error.
TEST(GenvecIpsec, AKeyLengthTheCipherCannotTakeRefusesAReceivingStreamNamingIt) {
    const std::string every = "the ciphers it is drawn from take keys of 8, 16, 24 or 32 bytes";
    const struct {
        std::string security;
        std::string line;
        bool sending_refused;
    } rows[] = {
        {"cipher=\"DES_CBC\" ckeylen=\"16\"", "ckeylen=16 is refused: DES_CBC takes a key of 8 bytes", false},
        {"cipher=\"CHACHA20_POLY1305\" cipherkey=\"000102030405060708090A0B0C0D0E0F\"",
         "cipherkey of 16 bytes is refused: CHACHA20_POLY1305 takes a key of 32 bytes", false},
        {"cipher=\"DES_CBC:TDES_CBC\" ckeylen=\"16\"",
         "ckeylen=16 is refused: the ciphers it is drawn from take keys of 8 or 24 bytes", true},
        {"ckeylen=\"20\"", "ckeylen=20 is refused: " + every, true},
        {"ckeylen=\"7\"", "ckeylen=7 is refused: " + every, true},
        {"ckeylen=\"48\"", "ckeylen=48 is refused: " + every, true},
        {"ckeylen=\"64\"", "ckeylen=64 is refused: " + every, true},
        {"cipherkey=\"000102030405060708090A0B0C0D0E0F10111213\"",
         "cipherkey of 20 bytes is refused: " + every, true},
        {"cipher=\"AES_CBC\" ckeylen=\"20\"",
         "ckeylen=20 is refused: AES_CBC takes a key of 16, 24 or 32 bytes", true},
    };
    for (const auto& row : rows)
        for (uint64_t seed = 1; seed <= 16; ++seed) {
            SCOPED_TRACE(row.security + " seed " + std::to_string(seed));
            const std::string line = "In genvec::engine, for IPSEC the attribute " + row.line + "\n";
            drawing receiving = draw(seed, "DECAP", row.security, "zqx");
            EXPECT_FALSE(receiving.stream());
            EXPECT_EQ(receiving.err, line);
            drawing sending = draw(seed, "ENCAP", row.security, "zqx");
            if (row.sending_refused) {
                EXPECT_FALSE(sending.stream());
                EXPECT_EQ(sending.err, line);
                continue;
            }
            ASSERT_TRUE(sending.record()) << sending.err;
            EXPECT_EQ(sending.record()->get_field<qarray<uint8_t>>(CIPHERKEY).get_size(),
                      sending.record()->get_field<uint32_t>(CKEYLEN));
        }
}

// A given value that the cipher, authentication, direction, mode or version
// does not use, or that the drawing replaces, gets one line naming it and what
// the file carries (the algorithm with " (drawn)" when the seed drew it), and
// changes no byte: the record is the one drawn without it.
TEST(GenvecIpsec, ValuesTheStreamDoesNotUseGetOneLineAndChangeNoByte) {
    const struct {
        const char* dir;
        uint64_t seed;
        const char* security;  // without the value
        const char* value;
        const char* line;  // after "In genvec, for IPSEC the attribute "
    } rows[] = {
        {"ENCAP", 1, "cipher=\"NULL_CIPHER\"", "iv=\"00\"",
         "iv=00 is not used (NULL_CIPHER carries no IV): the file carries ivlen=0 and no iv"},
        {"DECAP", 2, "cipher=\"NULL_CIPHER\"", "cipherkey=\"0001020304050607\"",
         "cipherkey=<16 characters> is not used (NULL_CIPHER takes no key): the file carries no cipherkey"},
        {"ENCAP", 1, "cipher=\"AES_GCM\"", "auth=\"HMAC_SHA1\"",
         "auth=HMAC_SHA1 is not used (AES_GCM carries its own tag): the file carries auth=NONE_AUTH"},
        {"DECAP", 1, "cipher=\"AES_CCM\"", "akeylen=\"20\"",
         "akeylen=20 is not used (AES_CCM carries its own tag): the file carries akeylen=0"},
        {"ENCAP", 1, "cipher=\"AES_CBC\"", "saltlen=\"4\"",
         "saltlen=4 is not used (AES_CBC takes no salt): the file carries saltlen=0"},
        {"DECAP", 1, "cipher=\"DES_CBC\"", "salt=\"CAFEBABE\"",
         "salt=<8 characters> is not used (DES_CBC takes no salt): the file carries no salt"},
        {"ENCAP", 1, "cipher=\"AES_CBC\" auth=\"NULL_AUTH\"", "icvlen=\"65\"",
         "icvlen=65 is not used (NULL_AUTH computes no ICV): the file carries icvlen=0"},
        {"DECAP", 1, "cipher=\"AES_CBC\" auth=\"NULL_AUTH\"", "authkey=\"00010203\"",
         "authkey=<8 characters> is not used (NULL_AUTH computes no ICV): the file carries no authkey"},
        {"ENCAP", 1, "cipher=\"AES_CTR\" auth=\"AES_CMAC\"", "icvlen=\"16\"",
         "icvlen=16 is not used (AES_CMAC sends AES-CMAC-96's 12 bytes): the file carries icvlen=12"},
        {"DECAP", 1, "cipher=\"AES_GCM\" randiv=\"true\"", "iv=\"0001020304050607\"",
         "iv=0001020304050607 is not used (randiv=true draws an IV for every packet): the file carries an "
         "empty iv"},
        {"ENCAP", 1, "", "arlen=\"64\"",
         "arlen=64 is not used (a sending stream keeps no anti-replay window): the file carries arlen=0"},
        {"DECAP", 1, "", "seqnumovrflw=\"true\"",
         "seqnumovrflw=true is not used (only a sending stream reads it): the file carries "
         "seqnumovrflw=false"},
        {"ENCAP", 1, "mode=\"TRANSPORT\" ver=\"IPV4\"", "nh=\"UDP\"",
         "nh=UDP is not used (transport mode keeps the packet's own IP header, whose version is the next "
         "header): the file carries nh=IPV4"},
        {"ENCAP", 1, "mode=\"TRANSPORT\"", "bypassdf=\"false\"",
         "bypassdf=false is not used (transport mode keeps the packet's own IP header): the file carries "
         "bypassdf=true"},
        {"ENCAP", 1, "ver=\"IPV6\"", "id=\"5\"",
         "id=5 is not used (an IPv6 header has no identification): the file carries id=1"},
        {"DECAP", 1, "ver=\"IPV4\" mode=\"TUNNEL\" nat=\"false\"", "natsrc=\"4500\"",
         "natsrc=4500 is not used (nat=false sends no UDP encapsulation): the file carries natsrc=0"},
        // Where the seed drew what does not use it, the line says so. Seed 2
        // draws AES_CBC with NULL_AUTH; seed 1 draws randiv true.
        {"ENCAP", 2, "", "salt=\"CAFEBABE\"",
         "salt=<8 characters> is not used (AES_CBC (drawn) takes no salt): the file carries no salt"},
        {"DECAP", 2, "", "icvlen=\"20\"",
         "icvlen=20 is not used (NULL_AUTH (drawn) computes no ICV): the file carries icvlen=0"},
        {"ENCAP", 1, "cipher=\"AES_CBC\"", "iv=\"000102030405060708090A0B0C0D0E0F\"",
         "iv=000102030405060708090A0B0C0D0E0F is not used (randiv=true (drawn) draws an IV for every "
         "packet): "
         "the file carries an empty iv"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.dir) + " " + row.security + " " + row.value);
        drawing without = draw(row.seed, row.dir, row.security, "zqx");
        drawing with = draw(row.seed, row.dir, std::string(row.security) + " " + row.value, "zqx");
        ASSERT_TRUE(with.record()) << with.err;
        EXPECT_EQ(without.err, "");
        EXPECT_EQ(with.err, std::string("In genvec, for IPSEC the attribute ") + row.line + "\n");
        EXPECT_EQ(written(with), written(without));
    }
}

// NAT ports given alone are taken where the seed draws a tunnel with NAT
// traversal; elsewhere the line names what the seed drew (nat=false in a
// tunnel, or transport mode) as drawn, and the bytes are those drawn without
// them.
TEST(GenvecIpsec, NatPortsNotUsedNameWhatTheSeedDrew) {
    int taken = 0, tunnel = 0, transport = 0;
    for (const char* attribute : {"natsrc", "natdst"})
        for (const char* dir : {"ENCAP", "DECAP"})
            for (uint64_t seed = 1; seed <= 16; ++seed) {
                SCOPED_TRACE(std::string(dir) + " " + attribute + " seed " + std::to_string(seed));
                drawing without = draw(seed, dir, "", "zqx");
                drawing with = draw(seed, dir, std::string(attribute) + "=\"4500\"", "zqx");
                auto sa = with.record();
                ASSERT_TRUE(sa) << with.err;
                if (sa->get_field<bool>(NAT)) {
                    ++taken;
                    EXPECT_EQ(with.err, "");
                    continue;
                }
                const bool in_tunnel = sa->get_field<ipmode_t>(MODE) == TUNNEL;
                ++(in_tunnel ? tunnel : transport);
                EXPECT_EQ(with.err, std::string("In genvec, for IPSEC the attribute ") + attribute +
                                        "=4500 is not used (" +
                                        (in_tunnel ? "nat=false (drawn)" : "transport mode (drawn)") +
                                        " sends no UDP encapsulation): the file carries " + attribute +
                                        "=0\n");
                EXPECT_EQ(written(with), written(without));
            }
    EXPECT_GT(taken, 0);
    EXPECT_GT(tunnel, 0);
    EXPECT_GT(transport, 0);
}

// A header length given alone is that of the version drawn: a version whose
// outer header has another length is drawn again among those whose header has
// it, so the stream is made at every seed, both ways; where the first draw
// takes it, the record is the one drawn without it.
TEST(GenvecIpsec, AGivenHeaderLengthSteersADrawnVersion) {
    for (const auto& given : {std::make_pair("20", IPV4), std::make_pair("40", IPV6)})
        for (const char* dir : {"ENCAP", "DECAP"})
            for (uint64_t seed = 1; seed <= 16; ++seed) {
                SCOPED_TRACE(std::string(dir) + " hdrlen=" + given.first + " seed " + std::to_string(seed));
                drawing with = draw(seed, dir, std::string("hdrlen=\"") + given.first + "\"", "zqx");
                auto sa = with.record();
                ASSERT_TRUE(sa) << with.err;
                EXPECT_EQ(with.err, "");
                EXPECT_EQ(sa->get_field<iana_t>(VERSION), given.second);
                EXPECT_EQ(sa->get_field<uint32_t>(HDRLEN), std::stoul(given.first));
                drawing without = draw(seed, dir, "", "zqx");
                if (without.record()->get_field<iana_t>(VERSION) == given.second) {
                    EXPECT_EQ(written(with), written(without));
                }
            }
    // A version given stays; the header length it cannot take is refused.
    drawing named = draw(1, "DECAP", "ver=\"IPV6\" hdrlen=\"20\"", "zqx");
    EXPECT_FALSE(named.stream());
    EXPECT_NE(named.err.find("for IPSEC a receiving stream is refused: its sender cannot make a packet with "
                             "ver=IPV6 hdrlen=20"),
              std::string::npos)
        << named.err;
}

// The length rules that stay: a length valid for some of the ciphers drawn
// from is refused where the drawn one cannot take it, naming that cipher as
// drawn; one none of them takes is refused at every seed, naming what they take.
TEST(GenvecIpsec, LengthsValidForSomeCiphersNameTheDrawnOne) {
    int taken = 0;
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        drawing d = draw(seed, "DECAP", "randiv=\"false\" ivlen=\"8\"", "zqx");
        if (auto sa = d.record()) {
            EXPECT_EQ(sa->get_field<uint32_t>(IVLEN), 8u);
            ++taken;
        } else {
            EXPECT_TRUE(d.err ==
                            "In genvec::engine, for IPSEC the attribute ivlen=8 is no AES_CBC (drawn) IV "
                            "length (16 bytes)\n" ||
                        d.err ==
                            "In genvec::engine, for IPSEC the attribute ivlen=8 is no CAMELLIA_CBC (drawn) "
                            "IV length (16 bytes)\n")
                << d.err;
        }
        drawing none = draw(seed, "ENCAP", "randiv=\"false\" iv=\"0001020304\"", "zqx");
        EXPECT_EQ(
            none.err,
            "In genvec::engine, for IPSEC the attribute iv of 5 bytes is no IV length of the ciphers it "
            "is drawn from (8 or 16 bytes)\n");
    }
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, 16);
}

// Inputs whose cipher or authentication the drawing steered replay PASSED at
// every seed, from memory and from their file, sending and receiving.
TEST(GenvecIpsec, SteeredInputsReplayPassed) {
    for (const char* security : {"ckeylen=\"16\"", "cipherkey=\"0001020304050607\"", "auth=\"HMAC_SHA1\"",
                                 "randiv=\"false\" iv=\"000102030405060708090A0B0C0D0E0F\"", "hdrlen=\"40\""})
        for (const char* dir : {"ENCAP", "DECAP"})
            for (uint64_t seed = 1; seed <= 16; ++seed) {
                SCOPED_TRACE(std::string(dir) + " " + security + " seed " + std::to_string(seed));
                const std::string body =
                    std::string(
                        "<stream name=\"s\" number=\"1\" packets=\"3\" datalen=\"1..100\">"
                        "<protocol prot=\"IPSEC\" dir=\"") +
                    dir + "\" replay=\"NORMAL\"><security name=\"ipsecsa\" " + security +
                    "/></protocol></stream>";
                qvtest::expect_replays_alike_or_refused(body, seed, "ipsec_steered");
            }
}

// ---- a given next header in the tunnel extension headers make ----

namespace {

// Destination options of 8 bytes: its first byte becomes the outer header's
// next header and is replaced by the one it chains to.
const char* const kExtensionHeaders = "3C00000000000000";

// Next headers given, a name or a list, and what else is given beside them:
// the version drawn (IPv4 or IPv6), from a list, or IPv6; the mode drawn
// alone or from a list. Extension headers make each an IPv6 tunnel.
const char* const kGivenNextHeaders[] = {"UDP", "TCP", "IPV4", "IPV6", "udp", "UDP:TCP"};
const char* const kBesideNextHeader[] = {"", "ver=\"IPV6\" ", "ver=\"IPV4:IPV6\" ",
                                         "mode=\"TRANSPORT:TUNNEL\" "};

std::string next_header_given(const char* beside, const char* nh) {
    return std::string(beside) + "nh=\"" + nh + "\"";
}
std::string with_extension_headers(const std::string& security) {
    return security + " exthdr=\"" + kExtensionHeaders + "\"";
}

// The next headers a given name or list names.
std::vector<iana_t> next_headers_named(const std::string& given) {
    std::vector<iana_t> out;
    for (size_t at = 0;;) {
        const size_t end = given.find(':', at);
        std::string name = given.substr(at, end - at);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out.push_back(to<iana_t>(name));
        if (end == std::string::npos) return out;
        at = end + 1;
    }
}
bool names_next_header(const std::string& given, unsigned number) {
    for (iana_t nh : next_headers_named(given))
        if (static_cast<unsigned>(nh) == number) return true;
    return false;
}

// Generator input of one IPsec stream of three packets.
std::string one_stream(const char* dir, const std::string& security) {
    return std::string(
               "<stream number=\"1\" packets=\"3\" datalen=\"0..90\">"
               "<protocol prot=\"IPSEC\" dir=\"") +
           dir + "\" replay=\"NORMAL\"><security name=\"ipsecsa\" " + security + "/></protocol></stream>";
}

// That input generated in memory at a seed, and its stream's record.
struct generated_stream {
    std::unique_ptr<genvec> g;
    std::string err;
    std::shared_ptr<qipsecsa> record() const {
        std::shared_ptr<qipsecsa> sa;
        if (g && g->get_streams().size() == 1) g->get_streams().begin()->second->get_security(sa);
        return sa;
    }
};
generated_stream generate(const char* dir, const std::string& security, uint64_t seed) {
    generated_stream out;
    auto doc = parse(quorvex_doc("zqx", one_stream(dir, security)));
    out.err = stderr_of([&] { out.g = std::make_unique<genvec>(doc, nullptr, seed); });
    return out;
}

// Whether the seed draws a transport for the stream without extension headers.
bool draws_transport(const char* dir, const std::string& security, uint64_t seed) {
    const auto sa = generate(dir, security, seed).record();
    EXPECT_TRUE(sa);
    return sa && sa->get_field<ipmode_t>(MODE) == TRANSPORT;
}

// Where ESP starts behind a packet's IPv6 header: its extension headers
// walked, and the UDP header of NAT traversal passed.
size_t esp_offset_v6(const std::vector<uint8_t>& packet) {
    uint8_t next = packet[6];
    size_t at = 40;
    while ((next == 0 || next == 43 || next == 60) && at + 2 <= packet.size()) {
        next = packet[at];
        at += (packet[at + 1] + 1) * 8u;
    }
    if (next == 17) return at + 8;
    EXPECT_EQ(next, 50) << "the header chain leads to ESP";
    return at;
}

}  // namespace

// Extension headers turn a drawn transport into an IPv6 tunnel; the next
// header given stays as given there, as in a tunnel drawn as such, at every
// seed, both ways. The seeds reach the turn from a drawn IPv4 and a drawn
// IPv6 transport.
TEST(GenvecIpsec, AGivenNextHeaderStaysWhereExtensionHeadersMakeATunnel) {
    for (const char* beside : kBesideNextHeader)
        for (const char* nh : kGivenNextHeaders)
            for (const char* dir : {"ENCAP", "DECAP"}) {
                const std::string given = next_header_given(beside, nh);
                int turned_from_v4 = 0, turned_from_v6 = 0;
                for (uint64_t seed = 1; seed <= 24; ++seed) {
                    SCOPED_TRACE(std::string(dir) + " " + with_extension_headers(given) + " seed " +
                                 std::to_string(seed));
                    const drawing d = draw(seed, dir, with_extension_headers(given), "zqx");
                    const auto sa = d.record();
                    ASSERT_TRUE(sa) << d.err;
                    EXPECT_EQ(d.err, "");
                    EXPECT_EQ(sa->get_field<ipmode_t>(MODE), TUNNEL);
                    EXPECT_EQ(sa->get_field<iana_t>(VERSION), IPV6);
                    EXPECT_EQ(v(sa->get_field<qarray<uint8_t>>(EXTHDR)), from_hex(kExtensionHeaders));
                    EXPECT_TRUE(names_next_header(nh, sa->get_field<iana_t>(NH)))
                        << EnumString<iana_t>::From(sa->get_field<iana_t>(NH));
                    // What the seed drew without the extension headers.
                    const auto alone = draw(seed, dir, given, "zqx").record();
                    ASSERT_TRUE(alone);
                    if (alone->get_field<ipmode_t>(MODE) == TRANSPORT)
                        ++(alone->get_field<iana_t>(VERSION) == IPV4 ? turned_from_v4 : turned_from_v6);
                }
                SCOPED_TRACE(std::string(dir) + " " + with_extension_headers(given));
                EXPECT_GT(turned_from_v6, 0);
                if (std::string(beside).empty()) {
                    EXPECT_GT(turned_from_v4, 0);
                }
            }
}

// The packets of those streams carry the next header given: in the ESP
// trailer, and as the form of what ESP carries (a bare segment, an IPv4 or
// IPv6 packet), read from the packets themselves with the NULL cipher; every
// status-0 packet of both directions at every seed.
TEST(GenvecIpsec, TheSteeredTunnelsPacketsCarryTheGivenNextHeader) {
    for (const char* beside : {"", "ver=\"IPV6\" "})
        for (const char* nh : {"UDP", "TCP", "IPV4", "IPV6", "UDP:TCP"})
            for (const char* dir : {"ENCAP", "DECAP"}) {
                const std::string given =
                    next_header_given(beside, nh) + " cipher=\"NULL_CIPHER\" randiv=\"false\" tfclen=\"0\"";
                const bool sending = std::string(dir) == "ENCAP";
                int read = 0, turned = 0;
                for (uint64_t seed = 1; seed <= 12; ++seed) {
                    SCOPED_TRACE(std::string(dir) + " " + with_extension_headers(given) + " seed " +
                                 std::to_string(seed));
                    turned += draws_transport(dir, given, seed);
                    const generated_stream s = generate(dir, with_extension_headers(given), seed);
                    const auto sa = s.record();
                    ASSERT_TRUE(sa) << s.err;
                    EXPECT_TRUE(names_next_header(nh, sa->get_field<iana_t>(NH)))
                        << EnumString<iana_t>::From(sa->get_field<iana_t>(NH));
                    const uint32_t icvlen = sa->get_field<uint32_t>(ICVLEN);
                    std::shared_ptr<qdata> data;
                    s.g->get(data);
                    ASSERT_TRUE(data);
                    const auto lists = data->get_packets();
                    ASSERT_EQ(lists.size(), 1u);
                    for (const qvtest::packet_view& p : qvtest::view(lists.begin()->second)) {
                        if (p.status != 0) continue;
                        const std::vector<uint8_t>& esp = sending ? p.expect : p.input;
                        const std::vector<uint8_t>& inner = sending ? p.input : p.expect;
                        ASSERT_GE(esp.size(), 40u + 8u + icvlen + 2u);
                        EXPECT_EQ(esp[0] >> 4, 6);
                        EXPECT_EQ(esp[6], 0x3C) << "the outer header names the extension headers given";
                        const size_t at = esp_offset_v6(esp);
                        ASSERT_LE(at + 8 + inner.size() + 2 + icvlen, esp.size());
                        // The trailer: pad length, next header, then the ICV.
                        const uint8_t next = esp[esp.size() - icvlen - 1];
                        EXPECT_TRUE(names_next_header(nh, next)) << "the trailer's next header " << int(next);
                        // What ESP carries is the inner packet (a segment's checksum covers the
                        // outer addresses there, the datagram alone in the inner one).
                        std::vector<uint8_t> carried(esp.begin() + at + 8,
                                                     esp.begin() + at + 8 + inner.size());
                        std::vector<uint8_t> expected = inner;
                        const int checksum = next == UDP ? 6 : next == TCP ? 16 : -1;
                        if (checksum >= 0 && inner.size() >= static_cast<size_t>(checksum) + 2) {
                            carried[checksum] = carried[checksum + 1] = 0;
                            expected[checksum] = expected[checksum + 1] = 0;
                        }
                        EXPECT_EQ(qvtest::to_hex(carried), qvtest::to_hex(expected));
                        // The inner packet has the form the next header names.
                        if (next == UDP) {
                            ASSERT_GE(inner.size(), 8u);
                            EXPECT_EQ(be16(inner, 4), inner.size()) << "a UDP datagram's length";
                        } else if (next == TCP) {
                            ASSERT_GE(inner.size(), 20u);
                            EXPECT_GE(inner[12] >> 4, 5) << "a TCP header's data offset";
                        } else if (next == IPV4) {
                            ASSERT_GE(inner.size(), 20u);
                            EXPECT_EQ(inner[0] >> 4, 4);
                            EXPECT_EQ(be16(inner, 2), inner.size()) << "an IPv4 packet's total length";
                        } else if (next == IPV6) {
                            ASSERT_GE(inner.size(), 40u);
                            EXPECT_EQ(inner[0] >> 4, 6);
                            EXPECT_EQ(be16(inner, 4) + 40u, inner.size())
                                << "an IPv6 packet's payload length";
                        }
                        ++read;
                    }
                }
                EXPECT_GT(read, 12) << dir << " " << given;
                EXPECT_GT(turned, 0) << dir << " " << given;
            }
}

// Such streams replay PASSED, from memory and from their file, both ways, at
// the seeds whose draws made a tunnel of a transport.
TEST(GenvecIpsec, AGivenNextHeaderInASteeredTunnelReplaysPassed) {
    int n = 0;
    for (const char* nh : {"UDP", "IPV4"})
        for (const char* dir : {"ENCAP", "DECAP"})
            for (uint64_t seed = 1; seed <= 8; ++seed) {
                const std::string given = next_header_given("", nh);
                if (!draws_transport(dir, given, seed)) continue;
                SCOPED_TRACE(std::string(dir) + " " + with_extension_headers(given) + " seed " +
                             std::to_string(seed));
                qvtest::expect_replays_alike_or_refused(one_stream(dir, with_extension_headers(given)), seed,
                                                        "ipsec_nh_" + std::to_string(n++));
            }
    EXPECT_GT(n, 3);
}

// An extension header a receiver cannot walk to ESP (its first byte, which
// moves into the header before it, names ESP, UDP or TCP) given alone: a
// sending stream draws neither random IVs nor TFC padding, whose packets a
// receiver would read, and passes at every seed; a receiving stream is
// refused at every seed naming it, and so is a sending one whose given
// randiv or tfclen has it read. A header a receiver walks passes both ways.
TEST(GenvecIpsec, AnExtensionHeaderNoReceiverWalksSteersDrawnRandomIvAndPadding) {
    struct exthdr_case {
        const char* exthdr;
        bool walked;
    };
    const exthdr_case cases[] = {{"3200000000000000", false},
                                 {"1100000000000000", false},
                                 {"0600000000000000", false},
                                 {"3C00000000000000", true}};
    int n = 0;
    for (const exthdr_case& c : cases)
        for (uint64_t seed = 1; seed <= 16; ++seed) {
            auto body = [&](const char* dir, const std::string& more) {
                return std::string("<stream name=\"s\" number=\"1\" packets=\"3\" datalen=\"1..100\">"
                                   "<protocol prot=\"IPSEC\" dir=\"") +
                       dir + "\" replay=\"NORMAL\"><security name=\"ipsecsa\" exthdr=\"" + c.exthdr + "\"" +
                       more + "/></protocol></stream>";
            };
            const std::string given = std::string("exthdr=") + c.exthdr;
            SCOPED_TRACE(given + " seed " + std::to_string(seed));
            const qvtest::both_ways sent =
                qvtest::expect_replays_alike_or_refused(body("ENCAP", ""), seed, "exthdr_" + std::to_string(n++));
            EXPECT_NE(sent.file.file.find("exthdr=\"" + std::string(c.exthdr) + "\""), std::string::npos);
            if (!c.walked) {
                EXPECT_NE(sent.file.file.find("tfclen=\"0\""), std::string::npos);
                EXPECT_NE(sent.file.file.find("randiv=\"false\""), std::string::npos);
            }
            qvtest::expect_replays_alike_or_refused(
                body("DECAP", ""), seed, "exthdr_" + std::to_string(n++),
                c.walked ? "" : "a receiving stream with " + given + " is refused");
            if (c.walked) continue;
            qvtest::expect_replays_alike_or_refused(
                body("ENCAP", " randiv=\"true\""), seed, "exthdr_" + std::to_string(n++),
                "a sending stream checked by decapsulation (randiv=true) with " + given + " is refused");
            qvtest::expect_replays_alike_or_refused(
                body("ENCAP", " tfclen=\"16\""), seed, "exthdr_" + std::to_string(n++),
                "a sending stream checked by decapsulation (tfclen=16) with " + given + " is refused");
        }
}

namespace {

// Extension headers a receiver walks to ESP (the first byte goes into the
// header before them; their length decides the walk), given alone or beside
// NAT traversal.
const char* const kWalkedExtensionHeaders[] = {"3C00000000000000", "2B00000000000000", "0000000000000000",
                                               "3C010000000000000000000000000000"};
const char* const kBesideWalkedHeaders[] = {"", "nat=\"true\" "};

}  // namespace

// A header a receiver walks leaves a sending stream's random IV and TFC
// padding drawn (only a header no receiver walks turns them off): drawn both
// ways across seeds 1 to 8, and at the seeds whose drawing without it is an
// IPv6 tunnel, those of that drawing.
TEST(GenvecIpsec, AnExtensionHeaderAReceiverWalksKeepsTheDrawnRandomIvAndPadding) {
    for (const char* exthdr : kWalkedExtensionHeaders) {
        ASSERT_TRUE(qipsec::exthdr_walked(qvtest::hex(exthdr))) << exthdr;
        for (const char* beside : kBesideWalkedHeaders) {
            const std::string given = std::string(beside) + "exthdr=\"" + exthdr + "\"";
            std::set<bool> randivs, padded;  // at seeds 1 to 8
            int alike = 0, drawn_on = 0;     // seeds drawing an IPv6 tunnel without it; those with either on
            for (uint64_t seed = 1; seed <= 32; ++seed) {
                SCOPED_TRACE(given + " seed " + std::to_string(seed));
                const generated_stream with = generate("ENCAP", given, seed);
                const auto sa = with.record();
                ASSERT_TRUE(sa) << with.err;
                const bool randiv = sa->get_field<bool>(RANDIV);
                const uint32_t tfclen = sa->get_field<uint32_t>(TFCLEN);
                if (seed <= 8) {
                    randivs.insert(randiv);
                    padded.insert(tfclen != 0);
                }
                const generated_stream without = generate("ENCAP", beside, seed);
                const auto plain = without.record();
                ASSERT_TRUE(plain) << without.err;
                if (plain->get_field<iana_t>(VERSION) != IPV6 || plain->get_field<ipmode_t>(MODE) != TUNNEL)
                    continue;
                ++alike;
                drawn_on += plain->get_field<bool>(RANDIV) || plain->get_field<uint32_t>(TFCLEN) != 0;
                EXPECT_EQ(randiv, plain->get_field<bool>(RANDIV));
                EXPECT_EQ(tfclen, plain->get_field<uint32_t>(TFCLEN));
            }
            EXPECT_EQ(randivs.size(), 2u) << given;
            EXPECT_EQ(padded.size(), 2u) << given;
            EXPECT_GT(drawn_on, 2) << given << ": " << alike << " seeds drew an IPv6 tunnel without it";
        }
    }
}

// Such inputs both ways at seeds 1 to 8 keep the files they give, byte for
// byte: steering for headers no receiver walks moves none of theirs.
TEST(GenvecIpsec, InputsGivingAHeaderAReceiverWalksKeepTheirBytes) {
    // By header, then alone and beside nat, then sending and receiving.
    const char* const hashes[] = {
        "954ae51b40804c321f50b40c8f5ce6dd57abee6835db241880c3ba54865f1c0f",
        "95a2d6392b08e8454769ee37597887a471d0bdf719d780051de146949d97c975",
        "0255588f6a81135231dd74774c0e9be9f74b68a8044c581b008b073475079f78",
        "916a4649f5e22abfd44c2981ea2d21afdcc4f7da16f500ba63c4f740958984df",
        "1e0d3c29cf7cde06f43850ee0d9715c64f7f1a81b8eefd9daba4d7d377950817",
        "5c50741e586cedbe63906868cff778311e4c6d0e35756ffce0aecf8413c34f15",
        "030515517a8f1fd1475c4162031908942be67025678820801bf27d95e1cdacb9",
        "3d83e6663e3cb67662982870e3119bac122114bd82d35f5d0c743fd24f8ef029",
        "cdb8a108f3bdba162a972cfafe27589ea85c439cf724644dea3bb1ccc9d34f3d",
        "ed47825cb08a7a025d815517e4dd8252d84a50897e07757425aef5ab2987fa54",
        "e6f6daa7f7313007997c7f8c2cb17ea9df3b4bf4053831ef4874d001c21978fc",
        "50a04d681f09c903abe8ecbdb5202d53223b236f70da5716112e5d6798a036e3",
        "551a81e20dcb2293963dbf1d318ca0f5cc7f4354235497a8e76f28517dfb2ae1",
        "e08679a2c6d01ff9459e60d5465e9e14418b1cc799bb70cfc1263477d869a8b4",
        "347f8ec04e6ae7efd75ab493fb0922d34e656e0bfe5a8c771e9e871b621024f3",
        "df72158af556890ff326db6eb4048ad4086d815a18a19fd0f96949f0f951860d",
    };
    std::vector<qvtest::pinned_input> pins;
    size_t i = 0;
    for (const char* exthdr : kWalkedExtensionHeaders)
        for (const char* beside : kBesideWalkedHeaders)
            for (const char* dir : {"ENCAP", "DECAP"})
                pins.push_back({one_stream(dir, std::string(beside) + "exthdr=\"" + exthdr + "\""),
                                {1, 2, 3, 4, 5, 6, 7, 8},
                                hashes[i++]});
    qvtest::expect_pinned(pins);
}
