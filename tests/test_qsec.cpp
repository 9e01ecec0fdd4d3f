// CAAM descriptor builder: every descriptor below is written out word by word
// from the field layouts of the accelerator's shared and job descriptors, not
// computed by the builder, so a changed bit anywhere shows.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "genvec_input.h"
#include "hex.h"
#include "qipsecsa.h"
#include "qltesa.h"
#include "qmacsecsa.h"
#include "qrand.h"
#include "qsec.h"
#include "qsrtpsa.h"
#include "qtlsa.h"
#include "qwifisa.h"
#include "qwimaxsa.h"
#include "qxml.h"
#include "record_xml.h"
#include "stderr_capture.h"

using namespace Quorvex;
using PlatformVx::qsec;
using qvtest::hex;

namespace {

using bytes = qarray<uint8_t>;
using words = std::vector<uint32_t>;

// sgt_t carries the descriptor's byte order and pointer size. The seed drives the builder's random
// draws, so equal seeds give equal descriptors.
qsec builder(endian_t e, uint32_t ptrsize = 8, unsigned long seed = 1) {
    qsec::sgt_t s;
    s.endian = e;
    s.ptrsize = ptrsize;
    return qsec(s, seed);
}

// The descriptor's words, each read most significant byte first.
words words_of(const qarray<unsigned char>& d) {
    // A descriptor is a whole number of 32-bit words. The loop below stops before any trailing
    // partial word.
    EXPECT_EQ(d.get_size() % 4, 0u);
    words w;
    for (uint32_t i = 0; i + 3 < d.get_size(); i += 4)
        w.push_back(uint32_t(d[i]) << 24 | uint32_t(d[i + 1]) << 16 | uint32_t(d[i + 2]) << 8 | d[i + 3]);
    return w;
}

struct shared_case {
    const char* name;
    protocol_t kind;
    endian_t endian;
    std::function<std::shared_ptr<qsecass>()> record;
    words expect;
    // Most cases draw nothing that reaches their words, so seed 1 is enough. The TLS cases choose
    // a seed for their option bit.
    unsigned long seed = 1;  // the builder's
};

// The first seed (from 1) whose first truth-value draws are the given ones.
unsigned long seed_drawing(std::initializer_list<bool> draws) {
    // Each seed gets a fresh qrand, and its first draws are compared in order. The && stops
    // drawing at the first mismatch, which is harmless because the seed is already rejected by
    // then.
    for (unsigned long s = 1; s < 1000; ++s) {
        qrand r(s);
        bool all = true;
        for (bool d : draws) all = all && r.getbool() == d;
        if (all) return s;
    }
    // Returns 0 after recording a failure when no seed up to 999 fits.
    ADD_FAILURE() << "no seed draws the values asked for";
    return 0;
}

template <class R>
std::shared_ptr<R> make(const std::function<void(R&)>& fill) {
    // The record is default-built and then filled by the caller's function.
    auto r = std::make_shared<R>();
    fill(*r);
    return r;
}

// Sets direction and mode first, then lets the case add its own fields.
std::shared_ptr<qsecass> macsec(direction_t dir, macsecmode_t mode,
                                const std::function<void(qmacsecsa&)>& more) {
    return make<qmacsecsa>([&](qmacsecsa& r) {
        r.set_field<direction_t>(DIRECTION, dir);
        r.set_field<macsecmode_t>(MODE, mode);
        more(r);
    });
}

const std::vector<shared_case>& macsec_cases() {
    // Each list starts with the header word, whose low byte is the word count (0xB8861207 heads 7
    // words) and whose bits 9..8 read 2, or 1 for a receiving flow with no window. It ends with
    // the operation word, 0x87 on top when sending and 0x86 when receiving.
    static const std::vector<shared_case> cases = {
        {"encap GCM-AES-128",
         MACSEC,
         BIG,
         [] {
             return macsec(ENCAP, AES_GCM_128, [](qmacsecsa& r) {
                 // Under BIG the 64-bit SCI fills two words high half first: 0x00112233 then
                 // 0x44556677.
                 r.set_field<uint64_t>(SCI, 0x0011223344556677ull);
                 r.set_field<uint8_t>(TCIAN, 0x2C);
                 r.set_field<uint16_t>(ETHERTYPE, 0x88E5);
                 r.set_field<uint32_t>(PN, 5);
             });
         },
         {0xB8861207, 0, 0x00112233, 0x44556677, 0x88E52C00, 5, 0x87030001}},
        {"encap XPN adds salt, XPN, PN and SSCI",
         MACSEC,
         BIG,
         [] {
             return macsec(ENCAP, AES_GCM_XPN_128, [](qmacsecsa& r) {
                 r.set_field<uint64_t>(SCI, 0x0102030405060708ull);
                 r.set_field<uint8_t>(TCIAN, 0x0C);
                 r.set_field<uint16_t>(ETHERTYPE, 0x88E5);
                 // The 12-byte salt fills three words in byte order, between the Ethertype word
                 // and the XPN, PN and SSCI words.
                 r.set_field<bytes>(SALT, hex("000102030405060708090A0B"));
                 r.set_field<uint32_t>(XPN, 1);
                 r.set_field<uint32_t>(PN, 2);
                 r.set_field<uint32_t>(SSCI, 3);
             });
         },
         {0xB88B120C, 0, 0x01020304, 0x05060708, 0x88E50C00, 0x00010203, 0x04050607, 0x08090A0B, 1, 2, 3,
          0x87030001}},
        {"decap XPN little-endian with window",
         MACSEC,
         LITTLE,
         [] {
             // Under LITTLE the SCI and salt words have their bytes swapped (salt A0A1A2A3 gives
             // 0xA3A2A1A0), but the window words keep their order: 8000000000000001 gives
             // 0x80000000, 0x00000001.
             return macsec(DECAP, AES_GCM_XPN_256, [](qmacsecsa& r) {
                 r.set_field<uint64_t>(SCI, 0x0011223344556677ull);
                 r.set_field<uint32_t>(ARLEN, 32);
                 r.set_field<uint32_t>(SSCI, 0x01020304);
                 r.set_field<bytes>(SALT, hex("A0A1A2A3A4A5A6A7A8A9AAAB"));
                 r.set_field<uint32_t>(XPN, 7);
                 r.set_field<uint32_t>(PN, 9);
                 r.set_field<bytes>(ARWIN, hex("8000000000000001"));
             });
         },
         {0xB88C120D, 0x2040, 0x33221100, 0x77665544, 0x01020304, 0xA3A2A1A0, 0xA7A6A5A4, 0xABAAA9A8, 7, 9,
          0x80000000, 0x00000001, 0x86030001}},
        {"decap without window marks the header",
         MACSEC,
         BIG,
         [] {
             return macsec(DECAP, AES_GCM_128, [](qmacsecsa& r) {
                 r.set_field<uint64_t>(SCI, 0x0011223344556677ull);
                 // Without a window, the header's bits 9..8 read 1 (0xB8861107), and the word
                 // after the header is 0.
                 r.set_field<uint32_t>(PN, 1);
             });
         },
         {0xB8861107, 0, 0x00112233, 0x44556677, 0, 1, 0x86030001}},
    };
    return cases;
}

// Builds a WiMAX record from six values; an empty window string gives an empty array.
std::shared_ptr<qsecass> wimax(direction_t dir, wimaxmode_t mode, bool ci, uint32_t pn, uint32_t arlen,
                               const char* arwin) {
    return make<qwimaxsa>([&](qwimaxsa& r) {
        r.set_field<direction_t>(DIRECTION, dir);
        r.set_field<wimaxmode_t>(MODE, mode);
        r.set_field<bool>(CI, ci);
        r.set_field<uint32_t>(PN, pn);
        r.set_field<uint32_t>(ARLEN, arlen);
        r.set_field<bytes>(ARWIN, hex(arwin));
    });
}

const std::vector<shared_case>& wimax_cases() {
    // Sending cases end with 0x87 and receiving ones with 0x86. Only the OFDMA receiving case has
    // a 64-bit window, giving 9 words and 0x40 among them.
    static const std::vector<shared_case> cases = {
        {"encap OFDM",
         WIMAX,
         BIG,
         [] { return wimax(ENCAP, OFDM, false, 7, 0, ""); },
         {0xB8851206, 0, 0, 0x43010001, 7, 0x87050201}},
        {"encap AGMH OFDMA carries no mode information",
         WIMAX,
         BIG,
         [] { return wimax(ENCAP, AGMH_OFDMA, true, 1, 0, ""); },
         {0xB8851206, 1, 0, 0x43010001, 1, 0x87050000}},
        {"decap OFDMA with window",
         WIMAX,
         BIG,
         [] { return wimax(DECAP, OFDMA, true, 0x11223344, 64, "FFFFFFFFFFFFFFFF"); },
         {0xB8881209, 0x41, 0, 0x43010001, 0x11223344, 0x40, 0xFFFFFFFF, 0xFFFFFFFF, 0x86050231}},
        {"decap without window",
         WIMAX,
         BIG,
         [] { return wimax(DECAP, OFDM, false, 3, 0, ""); },
         {0xB8861107, 0, 0, 0x43010001, 3, 0, 0x86050201}},
    };
    return cases;
}

// The defaults describe a sending WIFI flow with an 8-byte ICV and no window.
struct wifi_values {
    direction_t dir = ENCAP;
    protocol_t mode = WIFI;
    uint16_t framectl = 0, seqctl = 0, qosctl = 0;
    uint64_t pn = 0;
    uint8_t keyid = 0;
    uint32_t icvlen = 8, arlen = 0;
    bool fcs = false;
};

// MODE and CIPHER are the constructor's alone.
std::shared_ptr<qsecass> wifi(const wifi_values& v) {
    // params is filled in a lambda because MODE and CIPHER are set only through the constructor.
    // The cipher follows the mode: AES_GCM for WIGIG, AES_CCM otherwise.
    return std::make_shared<qwifisa>([&] {
        qwifisa::params p;
        p.direction = v.dir;
        p.mode = v.mode;
        p.cipher = v.mode == WIGIG ? AES_GCM : AES_CCM;
        p.pn = v.pn;
        p.framectl = v.framectl;
        p.seqctl = v.seqctl;
        p.qosctl = v.qosctl;
        p.keyid = v.keyid;
        p.icvlen = v.icvlen;
        p.cipherkey = bytes(16);
        p.arlen = v.arlen;
        // The window array holds arlen bits: 64 gives 8 bytes, and 0 gives an empty array.
        p.arwin = bytes(v.arlen / 8);
        p.fcs = v.fcs;
        return p;
    }());
}

const std::vector<shared_case>& wifi_cases() {
    // Every WiFi descriptor is 8 words long. Receiving ones keep bits 9..8 at 1 (0xB8871108), even
    // the WiGig case with a 64-bit window.
    static const std::vector<shared_case> cases = {
        {"encap, plain header",
         WIFI,
         BIG,
         [] {
             wifi_values v;
             // The 48-bit PN 0x123456789ABC spans two words: 0x1234 in the low half of the third
             // word and 0x56789ABC in the fourth.
             v.fcs = true, v.pn = 0x123456789ABCull, v.seqctl = 0x10, v.keyid = 2;
             return wifi(v);
         },
         {0xB8871208, 0x00180001, 0x47081234, 0x56789ABC, 0x00000010, 2, 0x01000001, 0x8704AC04}},
        {"encap, the last header word",
         WIFI,
         BIG,
         [] {
             wifi_values v;
             v.framectl = 0x0001, v.icvlen = 16, v.pn = 0x100000000ull, v.seqctl = 0xFFFF, v.keyid = 1;
             return wifi(v);
         },
         {0xB8871208, 0x001C0000, 0x4F080001, 0, 0x0001FFFF, 1, 0x01000001, 0x8704AC04}},
        {"WiGig decap with fourth address, QoS and window",
         WIGIG,
         BIG,
         [] {
             wifi_values v;
             v.dir = DECAP, v.mode = WIGIG, v.framectl = 0x11C1, v.qosctl = 0xA700, v.icvlen = 16,
             v.arlen = 64;
             v.pn = 5, v.seqctl = 0x1234, v.keyid = 3;
             return wifi(v);
         },
         {0xB8871208, 0x00241000, 0x4FA00000, 5, 0x11C11234, 0, 0x01000001, 0x8604AC04}},
        {"decap without window",
         WIFI,
         BIG,
         [] {
             wifi_values v;
             v.dir = DECAP, v.framectl = 0x2001, v.fcs = true, v.pn = 0xFFFFFFFFFFFFull;
             return wifi(v);
         },
         {0xB8871108, 0x00180001, 0x4700FFFF, 0xFFFFFFFF, 0x20010000, 0, 0x01000001, 0x8604AC04}},
    };
    return cases;
}

std::shared_ptr<qsecass> tls(direction_t dir, tlsver_t version, tls_ciphersuite_t suite,
                             const std::function<void(qtlsa&)>& more) {
    // Type APPLICATION and no explicit IV are the defaults, and the case's own function may
    // override them.
    return make<qtlsa>([&](qtlsa& r) {
        r.set_field<direction_t>(DIRECTION, dir);
        r.set_field<tlsver_t>(VERSION, version);
        r.set_field<tls_ciphersuite_t>(CIPHERSUITE, suite);
        r.set_field<tlstype_t>(TYPE, APPLICATION);
        r.set_field<bool>(IVEX, false);
        more(r);
    });
}

const std::vector<shared_case>& tls_cases() {
    // Each case's seed makes the builder's first truth draw match bit 1 of the second word.
    // 0x17030203 has it set and asks for seed_drawing({true}); 0x17030301 has it clear and asks
    // for {false}.
    static const std::vector<shared_case> cases = {
        {"TLS 1.1 encap AES-CBC with the option bit",
         TLS,
         BIG,
         [] {
             return tls(ENCAP, TLS11, TLS_RSA_WITH_AES_128_CBC_SHA, [](qtlsa& r) {
                 // The 64-bit sequence number fills two words: 0x100000002 gives 1 then 2.
                 r.set_field<uint64_t>(SEQNUM, 0x100000002ull);
                 r.set_field<bytes>(IV, hex("000102030405060708090A0B0C0D0E0F"));
                 r.set_field<uint32_t>(ICVLEN, 20);
                 r.set_field<bool>(IVEX, true);
             });
         },
         {0xB889120A, 0x17030203, 1, 2, 0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F, 0x14000000,
          0x870A002F},
         seed_drawing({true})},
        {"TLS 1.2 encap AES-GCM",
         TLS,
         BIG,
         [] {
             return tls(ENCAP, TLS12, TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, [](qtlsa& r) {
                 r.set_field<uint64_t>(SEQNUM, 0x10);
                 r.set_field<bytes>(SALT, hex("DEADBEEF"));
                 r.set_field<uint32_t>(ICVLEN, 16);
                 r.set_field<bool>(IVEX, true);
             });
         },
         {0xB8861207, 0x17030301, 0, 0x10, 0xDEADBEEF, 0x10000000, 0x870BC02F},
         seed_drawing({false})},
        {"DTLS decap AES-GCM with epoch and window, little-endian",
         TLS,
         LITTLE,
         [] {
             return tls(DECAP, DTLS, TLS_RSA_WITH_AES_128_GCM_SHA256, [](qtlsa& r) {
                 r.set_field<uint16_t>(EPOCH, 3);
                 r.set_field<uint64_t>(SEQNUM, 0x123456789ABCull);
                 r.set_field<bytes>(SALT, hex("01020304"));
                 r.set_field<uint32_t>(ARLEN, 64);
                 r.set_field<bytes>(ARWIN, hex("00000000000000FF"));
                 r.set_field<uint32_t>(ICVLEN, 16);
             });
         },
         {0xB8881209, 0x17FFFE00, 0x00031234, 0x56789ABC, 0x04030201, 0, 0xFF, 0x10000000, 0x860C009C},
         seed_drawing({false})},
        {"DTLS decap AES-CCM-8 with window",
         TLS,
         BIG,
         [] {
             return tls(DECAP, DTLS, TLS_RSA_WITH_AES_128_CCM_8, [](qtlsa& r) {
                 r.set_field<uint16_t>(EPOCH, 1);
                 r.set_field<uint64_t>(SEQNUM, 5);
                 r.set_field<bytes>(IV, hex("A0A1A2A3A4A5A6A7"));
                 r.set_field<uint32_t>(IVLEN, 8);
                 r.set_field<uint32_t>(ICVLEN, 8);
                 r.set_field<uint32_t>(ARLEN, 32);
                 r.set_field<bytes>(ARWIN, hex("80000000"));
                 r.set_field<bool>(IVEX, true);
             });
         },
         {0xB889120A, 0x17FFFE03, 0x00010000, 5, 0xA0A1A2A3, 0xA4A5A6A7, 0x5E060001, 0x80000000, 0x08000000,
          0x860CC0A0},
         seed_drawing({true})},
        {"TLS 1.0 decap RC4 without window",
         TLS,
         BIG,
         [] {
             return tls(DECAP, TLS10, TLS_RSA_WITH_RC4_128_SHA, [](qtlsa& r) {
                 // With RC4 only the low 32 bits of the sequence number are written: 0x55667788,
                 // in one word.
                 r.set_field<uint64_t>(SEQNUM, 0x1122334455667788ull);
                 r.set_field<uint32_t>(ICVLEN, 20);
             });
         },
         {0xB8841105, 0x17030102, 0x55667788, 0x14000000, 0x86090005},
         seed_drawing({true})},
        {"SSL 3.0 encap NULL cipher carries the first word only",
         TLS,
         BIG,
         [] {
             // With the NULL cipher the descriptor keeps only the header, one further word and the
             // operation word.
             return tls(ENCAP, SSL30, TLS_RSA_WITH_NULL_SHA, [](qtlsa& r) {
                 r.set_field<tlstype_t>(TYPE, HANDSHAKE);
                 r.set_field<bool>(IVEX, true);
             });
         },
         {0xB8821203, 0x16030001, 0x87080002},
         seed_drawing({false})},
    };
    return cases;
}

std::shared_ptr<qsecass> lte(direction_t dir, int snlen, uint32_t hfni, uint8_t bearer, cipher_t cipher,
                             auth_t auth) {
    // One record class serves both LTE and RLC; the kind passed to get_shared tells them apart.
    return make<qltesa>([&](qltesa& r) {
        r.set_field<direction_t>(DIRECTION, dir);
        r.set_field<int>(SNLEN, snlen);
        r.set_field<uint32_t>(HFNI, hfni);
        r.set_field<uint8_t>(BEARER, bearer);
        r.set_field<cipher_t>(CIPHER, cipher);
        r.set_field<auth_t>(AUTH, auth);
    });
}

const std::vector<shared_case>& lte_cases() {
    // Bits 23..16 of the operation word read 0x42 for LTE and 0x32 for RLC here. The top byte is
    // 0x87 for uplink and 0x86 for downlink.
    static const std::vector<shared_case> cases = {
        {"uplink 12-bit SN",
         LTE,
         BIG,
         [] { return lte(UPLINK, 12, 5, 3, SNOWE, SNOWA); },
         {0xB8841205, 0, 0x5000, 0x1C000000, 0x87420000}},
        {"downlink 7-bit SN",
         LTE,
         BIG,
         [] { return lte(DOWNLINK, 7, 0x0ABCDE, 31, AES_CTR, AES_CMAC); },
         {0xB8841205, 2, 0x055E6F00, 0xF8000000, 0x86420000}},
        {"RLC uplink ZUC",
         RLC,
         BIG,
         [] { return lte(UPLINK, 7, 1, 2, ZUCE, ZUCA); },
         {0xB8841205, 2, 0x80, 0x14000000, 0x87320003}},
    };
    return cases;
}

std::shared_ptr<qsecass> srtp(direction_t dir, srtpcipher_t cipher, uint32_t icvlen,
                              const std::function<void(qsrtpsa&)>& more) {
    // Direction, cipher and ICV length come first, and the case's function adds the rest.
    return make<qsrtpsa>([&](qsrtpsa& r) {
        r.set_field<direction_t>(DIRECTION, dir);
        r.set_field<srtpcipher_t>(CIPHER, cipher);
        r.set_field<uint32_t>(ICVLEN, icvlen);
        more(r);
    });
}

const std::vector<shared_case>& srtp_cases() {
    // A 14-byte salt fills four words with zero padding at the end: 1C1D gives 0x1C1D0000.
    static const std::vector<shared_case> cases = {
        {"encap AES-CM HMAC-SHA1-80",
         SRTP,
         BIG,
         [] {
             return srtp(ENCAP, AES_CTR_SHA1, 10, [](qsrtpsa& r) {
                 r.set_field<bytes>(SALT, hex("101112131415161718191A1B1C1D"));
                 r.set_field<uint32_t>(ROC, 7);
             });
         },
         {0xB88A120B, 0x00000A00, 0, 0, 0x10111213, 0x14151617, 0x18191A1B, 0x1C1D0000, 0, 7, 0x87020D07}},
        {"encap GCM-12 with MKI, little-endian",
         SRTP,
         LITTLE,
         [] {
             // Under LITTLE the two MKI bytes CAFE come out as 0x0000FECA.
             return srtp(ENCAP, AEAD_AES_128_GCM_12, 12, [](qsrtpsa& r) {
                 r.set_field<bool>(MKI, true);
                 r.set_field<bytes>(MKIDATA, hex("CAFE"));
                 r.set_field<bytes>(SALT, hex("000102030405060708090A0B"));
                 r.set_field<uint32_t>(ROC, 3);
             });
         },
         {0xB88B120C, 0x00020C04, 0, 0, 0x03020100, 0x07060504, 0x0B0A0908, 0, 0, 3, 0x0000FECA, 0x87021300}},
        {"decap GCM-16, 128-packet window with MKI and extension header, little-endian",
         SRTP,
         LITTLE,
         [] {
             // A 128-bit window takes four words after the ROC word, and only its last byte is set
             // here.
             return srtp(DECAP, AEAD_AES_128_GCM, 16, [](qsrtpsa& r) {
                 r.set_field<bool>(MKI, true);
                 r.set_field<bytes>(MKIDATA, hex("01020304"));
                 r.set_field<bytes>(EXTHDR, hex("BEDE000112345678"));
                 r.set_field<uint32_t>(ARLEN, 128);
                 r.set_field<bytes>(SALT, hex("202122232425262728292A2B"));
                 r.set_field<uint16_t>(SEQNUM, 0xBEEF);
                 r.set_field<uint32_t>(ROC, 1);
                 r.set_field<bytes>(ARWIN, hex("00000000000000000000000000000001"));
             });
         },
         {0xB88E120F, 0x08041084, 0, 0, 0x23222120, 0x27262524, 0x2B2A2928, 0, 0xBEEF, 1, 0, 0, 0, 1,
          0x86021400}},
        {"decap CCM-8, 64-packet window",
         SRTP,
         BIG,
         [] {
             return srtp(DECAP, AEAD_AES_256_CCM_8, 8, [](qsrtpsa& r) {
                 r.set_field<uint32_t>(ARLEN, 64);
                 r.set_field<bytes>(SALT, hex("000000000000000000000000"));
                 r.set_field<uint16_t>(SEQNUM, 5);
                 r.set_field<bytes>(ARWIN, hex("F000000000000000"));
             });
         },
         {0xB88C120D, 0x00000840, 0, 0, 0, 0, 0, 0x5A020000, 5, 0, 0xF0000000, 0, 0x86020E00}},
        {"decap NULL without window",
         SRTP,
         BIG,
         [] {
             // An empty salt leaves its words at 0; with no window the header's bits 9..8 read 1.
             return srtp(DECAP, NULL_SRTP, 0, [](qsrtpsa& r) {
                 r.set_field<bytes>(SALT, bytes());
                 r.set_field<uint16_t>(SEQNUM, 1);
                 r.set_field<uint32_t>(ROC, 2);
             });
         },
         {0xB8871108, 0, 0, 0, 0, 1, 2, 0x86020B00}},
    };
    return cases;
}

struct ipsec_values {
    // The defaults are a sending IPv4 transport flow with AES_GCM, a 16-byte ICV, an 8-byte IV,
    // TCP next header and a 20-byte header length.
    direction_t dir = ENCAP;
    iana_t version = IPV4;
    ipmode_t mode = TRANSPORT;
    cipher_t cipher = AES_GCM;
    auth_t auth = NONE_AUTH;
    uint32_t icvlen = 16;
    uint32_t ivlen = 8;
    const char* salt = "";
    const char* iv = "";
    uint32_t spi = 0, seqnum = 0, extseqnum = 0, arlen = 0, hdrlen = 20, label = 0;
    const char* arwin = "";
    iana_t nh = TCP;
    bool usext = false, randiv = false, bypassdscp = false, bypassdf = false, seqnumovrflw = false;
    uint8_t ttl = 0, dsecn = 0, flags = 0;
    uint16_t id = 0, fragoff = 0;
    const char* src = "";
    const char* dst = "";
};

std::shared_ptr<qsecass> ipsec(const ipsec_values& v) {
    // Every field is set on every record, so a field a case leaves alone still holds its default
    // from ipsec_values, and hex("") gives an empty array.
    return make<qipsecsa>([&](qipsecsa& r) {
        r.set_field<direction_t>(DIRECTION, v.dir);
        r.set_field<iana_t>(VERSION, v.version);
        r.set_field<ipmode_t>(MODE, v.mode);
        r.set_field<cipher_t>(CIPHER, v.cipher);
        r.set_field<auth_t>(AUTH, v.auth);
        r.set_field<uint32_t>(ICVLEN, v.icvlen);
        r.set_field<uint32_t>(IVLEN, v.ivlen);
        r.set_field<bytes>(SALT, hex(v.salt));
        r.set_field<bytes>(IV, hex(v.iv));
        r.set_field<uint32_t>(SPI, v.spi);
        r.set_field<uint32_t>(SEQNUM, v.seqnum);
        r.set_field<uint32_t>(EXTSEQNUM, v.extseqnum);
        r.set_field<uint32_t>(ARLEN, v.arlen);
        r.set_field<uint32_t>(HDRLEN, v.hdrlen);
        r.set_field<uint32_t>(LABEL, v.label);
        r.set_field<bytes>(ARWIN, hex(v.arwin));
        r.set_field<iana_t>(NH, v.nh);
        r.set_field<bool>(USEXT, v.usext);
        r.set_field<bool>(RANDIV, v.randiv);
        r.set_field<bool>(BYPASSDSCP, v.bypassdscp);
        r.set_field<bool>(BYPASSDF, v.bypassdf);
        r.set_field<bool>(SEQNUMOVRFLW, v.seqnumovrflw);
        r.set_field<uint8_t>(TTLHOP, v.ttl);
        r.set_field<uint8_t>(DSECN, v.dsecn);
        r.set_field<uint8_t>(FLAGS, v.flags);
        r.set_field<uint16_t>(ID, v.id);
        r.set_field<uint16_t>(FRAGOFFSET, v.fragoff);
        r.set_field<bytes>(SOURCE, hex(v.src));
        r.set_field<bytes>(DESTINATION, hex(v.dst));
    });
}

const std::vector<shared_case>& ipsec_cases() {
    // Word counts follow the layout: 11 words for transport, 16 for IPv4 tunnel with outer header,
    // 24 for IPv6 with outer header, and 9 or 7 when receiving, with or without window.
    static const std::vector<shared_case> cases = {
        {"encap transport IPv4 AES-GCM-16",
         IPSEC,
         BIG,
         [] {
             ipsec_values v;
             v.salt = "DEADBEEF";
             v.iv = "0102030405060708";
             v.spi = 0x1000, v.seqnum = 0x10, v.extseqnum = 2;
             v.usext = true, v.bypassdf = true, v.ttl = 5;
             return ipsec(v);
         },
         {0xB88A120B, 0xE006091C, 2, 0x10, 0xDEADBEEF, 0, 0x01020304, 0x05060708, 0x1000, 20, 0x87011300}},
        {"encap tunnel IPv4 AES-CBC HMAC-SHA1-96 with outer header, little-endian",
         IPSEC,
         LITTLE,
         [] {
             ipsec_values v;
             v.mode = TUNNEL, v.cipher = AES_CBC, v.auth = HMAC_SHA1, v.icvlen = 12, v.ivlen = 16;
             v.iv = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF";
             v.spi = 0xC0FFEE, v.seqnum = 1, v.nh = IPV4;
             v.randiv = true, v.bypassdscp = true, v.seqnumovrflw = true;
             v.ttl = 255, v.dsecn = 0x2E, v.flags = 2, v.id = 0x1234;
             // The outer addresses are written in their byte order even under LITTLE: C0000201
             // gives 0xC0000201.
             v.src = "C0000201", v.dst = "C6336407";
             return ipsec(v);
         },
         {0xB88F1210, 0xF004096D, 0, 1, 0xA0A1A2A3, 0xA4A5A6A7, 0xA8A9AAAB, 0xACADAEAF, 0x00C0FFEE, 20,
          0x452E0000, 0x12344000, 0xFF320000, 0xC0000201, 0xC6336407, 0x87010C02}},
        {"encap transport IPv6 AES-CTR XCBC with outer header, little-endian",
         IPSEC,
         LITTLE,
         [] {
             ipsec_values v;
             v.version = IPV6, v.cipher = AES_CTR, v.auth = AES_XCBC_MAC, v.icvlen = 12;
             v.salt = "11223344", v.iv = "0102030405060708";
             v.spi = 0x100, v.seqnum = 3, v.hdrlen = 40, v.nh = UDP, v.usext = true;
             v.ttl = 1, v.dsecn = 0xAB, v.label = 0x12345;
             // Each 16-byte IPv6 address takes four words, and only its first and last words are
             // nonzero here.
             v.src = "20010DB8000000000000000000000001", v.dst = "20010DB8000000000000000000000002";
             return ipsec(v);
         },
         {0xB8971218, 0x2011061E, 0,          3,          0x44332211, 1,          0,          0,
          0,          0x04030201, 0x08070605, 0x100,      40,         0x6AB12345, 0x00003201, 0x20010DB8,
          0,          0,          1,          0x20010DB8, 0,          0,          2,          0x87010D05}},
        {"encap NULL cipher AES-CMAC",
         IPSEC,
         BIG,
         [] {
             ipsec_values v;
             v.cipher = NULL_CIPHER, v.auth = AES_CMAC, v.icvlen = 12, v.spi = 1, v.seqnum = 1;
             return ipsec(v);
         },
         {0xB88A120B, 0x0006090C, 0, 1, 0, 0, 0, 0, 1, 20, 0x87010B08}},
        {"encap NULL cipher SHA1 with a 20-byte ICV",
         IPSEC,
         BIG,
         [] {
             ipsec_values v;
             v.cipher = NULL_CIPHER, v.auth = SHA1, v.icvlen = 20;
             return ipsec(v);
         },
         {0xB88A120B, 0x0006090C, 0, 0, 0, 0, 0, 0, 0, 20, 0x87010B07}},
        {"encap 3DES-CBC HMAC-SHA2-512",
         IPSEC,
         BIG,
         [] {
             ipsec_values v;
             // Bits 15..0 of the operation word change with the cipher and authentication pair,
             // while the sending top byte and IPsec byte stay 0x8701.
             v.cipher = TDES_CBC, v.auth = HMAC_SHA2_512, v.icvlen = 32, v.iv = "1112131415161718", v.spi = 2;
             return ipsec(v);
         },
         {0xB88A120B, 0x0006090C, 0, 0, 0x11121314, 0x15161718, 0, 0, 2, 20, 0x8701030E}},
        {"decap tunnel IPv4 AES-CCM-16 HMAC-SHA2-256 with window",
         IPSEC,
         BIG,
         [] {
             ipsec_values v;
             v.dir = DECAP, v.mode = TUNNEL, v.cipher = AES_CCM, v.auth = HMAC_SHA2_256, v.icvlen = 16;
             v.salt = "AABBCC", v.iv = "0102030405060708", v.arlen = 64, v.arwin = "0000000000000003";
             v.extseqnum = 1, v.seqnum = 0x20, v.usext = true, v.bypassdscp = true, v.bypassdf = true,
             v.ttl = 2;
             return ipsec(v);
         },
         {0xB8881209, 0xD014193D, 0xAABBCC00, 0x7E060001, 1, 0x20, 0, 3, 0x8601100C}},
        {"decap transport IPv4 AES-CBC HMAC-MD5-128 without window",
         IPSEC,
         BIG,
         [] {
             ipsec_values v;
             v.dir = DECAP, v.cipher = AES_CBC, v.auth = HMAC_MD5, v.icvlen = 16, v.ivlen = 16;
             v.iv = "000102030405060708090A0B0C0D0E0F";
             // A receiving flow without window ends after seven words and keeps bits 9..8 of the
             // header at 1.
             return ipsec(v);
         },
         {0xB8861107, 0x0014092C, 0, 0, 0, 0, 0x86010C06}},
    };
    return cases;
}

void expect_cases(const std::vector<shared_case>& cases) {
    // Each case gets a fresh builder with its own byte order and seed, so no draw carries over
    // from an earlier case.
    for (const shared_case& c : cases) {
        SCOPED_TRACE(c.name);
        qsec sec = builder(c.endian, 8, c.seed);
        std::shared_ptr<qarray<unsigned char>> out;
        const std::string err = qvtest::stderr_of(
            [&] { EXPECT_TRUE(sec.get_shared(out, c.kind, c.record())) << "every algorithm named"; });
        EXPECT_EQ(err, "");
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(words_of(*out), c.expect);
    }
}

TEST(QsecShared, MacsecDescriptors) { expect_cases(macsec_cases()); }
TEST(QsecShared, WimaxDescriptors) { expect_cases(wimax_cases()); }
TEST(QsecShared, WifiAndWigigDescriptors) { expect_cases(wifi_cases()); }
TEST(QsecShared, TlsSslAndDtlsDescriptors) { expect_cases(tls_cases()); }
TEST(QsecShared, LteAndRlcDescriptors) { expect_cases(lte_cases()); }
TEST(QsecShared, SrtpDescriptors) { expect_cases(srtp_cases()); }
TEST(QsecShared, IpsecDescriptors) { expect_cases(ipsec_cases()); }

// A kind the builder has no layout for gets a header and one zero word, plus a notice on standard
// error listing the kinds it does handle.
TEST(QsecShared, UnsupportedKindGetsTheTwoWordDescriptor) {
    qsec sec = builder(BIG);
    std::shared_ptr<qarray<unsigned char>> out;
    const std::string err = qvtest::stderr_of([&] { sec.get_shared(out, UDPP, nullptr); });
    EXPECT_EQ(err,
              "In qsec.get_shared(), unknown type requested : UDPP\n"
              "SEC/CAAM supports the following protocols : IPSEC,\n"
              " MACSEC, SRTP, TLS, SSL, WIFI, WIMAX, LTE, and RLC\n");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(*out, hex("B881120200000000"));
}

// A record that is not of the kind's class (or none at all) is never read as
// one: the flow gets the two-word descriptor and the reason.
TEST(QsecShared, RecordOfAnotherClassIsNotRead) {
    const struct {
        protocol_t kind;
        std::shared_ptr<qsecass> record;
        const char* line;
    } cases[] = {
        {IPSEC, macsec(ENCAP, AES_GCM_128, [](qmacsecsa&) {}),
         "In qsec.get_shared(), the record given for IPSEC is no qipsecsa record\n"},
        {MACSEC, nullptr, "In qsec.get_shared(), the record given for MACSEC is no qmacsecsa record\n"},
        {RLC, wimax(ENCAP, OFDM, false, 0, 0, ""),
         "In qsec.get_shared(), the record given for RLC is no qltesa record\n"},
    };
    for (const auto& c : cases) {
        qsec sec = builder(BIG);
        std::shared_ptr<qarray<unsigned char>> out;
        const std::string err = qvtest::stderr_of([&] { sec.get_shared(out, c.kind, c.record); });
        EXPECT_EQ(err, c.line);
        ASSERT_NE(out, nullptr);
        // 0xB8811202 is the header of a two-word descriptor, followed by a single zero word.
        EXPECT_EQ(words_of(*out), (words{0xB8811202, 0}));
    }
}

// What the accelerator has no code for is named on standard error and left out;
// the rest of the descriptor stands, and the builder says the flow cannot run.
TEST(QsecShared, UnsupportedAlgorithmsAreLeftOutAndNamed) {
    const struct {
        const char* name;
        protocol_t kind;
        std::function<std::shared_ptr<qsecass>()> record;
        words expect;
        const char* lines;
    } cases[] = {
        {"IPsec Serpent with HMAC-SHA2-224",
         IPSEC,
         [] {
             ipsec_values v;
             v.cipher = SERPENT_CBC, v.auth = HMAC_SHA2_224, v.icvlen = 16, v.spi = 3;
             return ipsec(v);
         },
         {0xB8861207, 0x0006090C, 0, 0, 3, 20, 0x87010000},
         "In qsec.get_shared(), unknown cipher requested : SERPENT_CBC\n"
         "In qsec.get_shared(), unknown authentication mode requested : HMAC_SHA2_224\n"},
        {"SRTP ARIA profile",
         SRTP,
         [] {
             return srtp(ENCAP, ARIA_128_CTR_HMAC_SHA1_80, 10, [](qsrtpsa& r) {
                 r.set_field<bytes>(SALT, hex("0102030405060708090A0B0C0D0E"));
                 r.set_field<uint32_t>(ROC, 4);
             });
         },
         {0xB88A120B, 0x00000A00, 0, 0, 0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0000, 0, 4, 0x87020000},
         "In qsec::get_shared(), SEC does not support this SRTP cipher\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qsec sec = builder(BIG);
        std::shared_ptr<qarray<unsigned char>> out;
        const std::string err =
            qvtest::stderr_of([&] { EXPECT_FALSE(sec.get_shared(out, c.kind, c.record())); });
        EXPECT_EQ(err, c.lines);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(words_of(*out), c.expect);
    }
}

// LTE control plane with 5-bit sequence numbers: the identifier is drawn
// between 0x43 and 0x44, and the two carry their algorithms differently.
TEST(QsecShared, LteFiveBitIdentifierFollowsTheSeed) {
    // For each identifier the seed is searched so that the builder's draw picks it, and then both
    // descriptors are checked.
    for (int id : {0x43, 0x44}) {
        const int draw = id == 0x43 ? 43 : 44;
        unsigned long seed = 1;
        while (seed < 1000 && qrand(seed).get_int("43..44") != draw) ++seed;
        ASSERT_LT(seed, 1000u);
        qsec sec = builder(BIG, 8, seed);
        std::shared_ptr<qarray<unsigned char>> out;
        sec.get_shared(out, LTE, lte(UPLINK, 5, 1, 0, ZUCE, AES_CMAC));
        // The algorithms sit differently in the low half of the operation word: 0x0003 under 0x43
        // but 0x0302 under 0x44.
        const uint32_t operation = id == 0x43 ? 0x87430003 : 0x87440302;
        EXPECT_EQ(words_of(*out), (words{0xB8841205, 0, 0x20, 0x04000000, operation})) << id;
    }
}

// The option bit of the first word is drawn afresh for every TLS flow.
TEST(QsecShared, TlsOptionBitFollowsTheSeedFlowByFlow) {
    const unsigned long seed = 4242;
    // A second qrand with the builder's seed predicts its draws, provided each of these flows
    // takes exactly one truth draw.
    qrand r(seed);
    qsec sec = builder(BIG, 8, seed);
    for (int flow = 0; flow < 8; ++flow) {
        std::shared_ptr<qarray<unsigned char>> out;
        sec.get_shared(out, TLS, tls(ENCAP, TLS12, TLS_RSA_WITH_NULL_SHA, [](qtlsa&) {}));
        // A true draw sets bit 1 of the second word, which gives 0x17030302.
        const uint32_t option = r.getbool() ? 2 : 0;
        EXPECT_EQ(words_of(*out), (words{0xB8821203, 0x17030300 | option, 0x870B0002})) << flow;
    }
}

TEST(QsecShared, RlcDownlinkThresholdIsDrawn) {
    const unsigned long seed = 77;
    // The builder's first 32-bit draw, shifted left by 12, becomes the fifth word of an RLC
    // downlink descriptor.
    const uint32_t threshold = qrand(seed).get_u32() << 12;
    qsec sec = builder(BIG, 8, seed);
    std::shared_ptr<qarray<unsigned char>> out;
    sec.get_shared(out, RLC, lte(DOWNLINK, 12, 2, 1, SNOWE, SNOWA));
    EXPECT_EQ(words_of(*out), (words{0xB8851206, 0, 0x2000, 0x08000000, threshold, 0x86320002}));
}

struct job_case {
    // One job: pointer size, byte order, the two form draws, then the address and length of the
    // shared descriptor, the input and the output, each with its scatter-gather flag.
    const char* name;
    uint32_t ptrsize;
    endian_t endian;
    bool long_in, long_out;
    unsigned long shaddr;
    unsigned int shlen;
    unsigned long inaddr;
    unsigned int inlen;
    bool insgt;
    unsigned long outaddr;
    unsigned int outlen;
    bool outsgt;
    words expect;
};

TEST(QsecJob, Descriptors) {
    // Inline input puts the length in the pointer command (0xF0000040); the long form puts it in
    // its own word after the address (0xF1400000, 0x2000, 0x40). A scatter-gather flag sets bit
    // 24. With 8-byte pointers the high word comes first under BIG (1, 0x2000) and last under
    // LITTLE.
    const job_case cases[] = {
        {"4-byte pointers, both inline",
         4,
         BIG,
         false,
         false,
         0x1000,
         9,
         0x2000,
         0x40,
         false,
         0x3000,
         0x50,
         false,
         {0xB0891C07, 0, 0x1000, 0xF0000040, 0x2000, 0xF8000050, 0x3000}},
        {"4-byte pointers, both with length words, scatter-gather",
         4,
         BIG,
         true,
         true,
         0x1000,
         9,
         0x2000,
         0x40,
         true,
         0x3000,
         0x50,
         true,
         {0xB0891C09, 0, 0x1000, 0xF1400000, 0x2000, 0x40, 0xF9400000, 0x3000, 0x50}},
        {"8-byte pointers big-endian, inline scatter-gather input",
         8,
         BIG,
         false,
         true,
         0x100002000ul,
         9,
         0x200000010ul,
         16,
         true,
         0x30,
         0x20,
         false,
         {0xB0891C0B, 0, 1, 0x2000, 0xF1000010, 2, 0x10, 0xF8400000, 0, 0x30, 0x20}},
        {"8-byte pointers little-endian, inline output",
         8,
         LITTLE,
         true,
         false,
         0x100002000ul,
         9,
         0x200000010ul,
         16,
         false,
         0x30,
         0x20,
         false,
         {0xB0891C0B, 0, 0x2000, 1, 0xF0400000, 0x10, 2, 16, 0xF8000020, 0x30, 0}},
        {"4-byte pointers keep the low 32 bits",
         4,
         BIG,
         false,
         false,
         0x700001000ul,
         9,
         0x2000,
         1,
         false,
         0x3000,
         1,
         false,
         {0xB0891C07, 0, 0x1000, 0xF0000001, 0x2000, 0xF8000001, 0x3000}},
        {"a shared length from 128 on reaches the command bits",
         4,
         BIG,
         false,
         false,
         0x1000,
         256,
         0x2000,
         4,
         false,
         0x3000,
         4,
         false,
         {0xB1801C07, 0, 0x1000, 0xF0000004, 0x2000, 0xF8000004, 0x3000}},
    };
    for (const job_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed makes the builder's first two truth draws match long_in and long_out, in that
        // order, which chooses the input and output forms.
        qsec sec = builder(c.endian, c.ptrsize, seed_drawing({c.long_in, c.long_out}));
        // Whatever the buffer held before is replaced.
        auto out = std::make_shared<qarray<unsigned char>>(44);
        sec.get_desc(out, c.shaddr, c.shlen, c.inaddr, c.inlen, c.insgt, c.outaddr, c.outlen, c.outsgt);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(words_of(*out), c.expect);
    }
}

// Every job draws its two forms afresh: the same builder gives the forms of the
// seed's successive draw pairs.
TEST(QsecJob, FormsFollowTheSeedJobByJob) {
    const unsigned long seed = 12345;
    qrand r(seed);
    qsec sec = builder(BIG, 4, seed);
    for (int job = 0; job < 8; ++job) {
        // Two draws per job, the input form first, so this qrand follows the builder only if every
        // job takes exactly two.
        const bool in = r.getbool(), out_long = r.getbool();
        std::shared_ptr<qarray<unsigned char>> out;
        sec.get_desc(out, 0x10, 5, 0x20, 6, false, 0x30, 7, false);
        // The header is filled in last, once the word count is known, and the next word is 0. The
        // third word is the shared descriptor's address.
        words expect{0, 0, 0x10};
        if (in)
            expect.insert(expect.end(), {0xF0400000, 0x20, 6});
        else
            expect.insert(expect.end(), {0xF0000006, 0x20});
        if (out_long)
            expect.insert(expect.end(), {0xF8400000, 0x30, 7});
        else
            expect.insert(expect.end(), {0xF8000007, 0x30});
        // Shared length 5 shows as 0x85 in bits 23..16, and the low byte is the word count: 7 with
        // both forms inline, 9 with both long.
        expect[0] = 0xB0851C00 | uint32_t(expect.size());
        EXPECT_EQ(words_of(*out), expect) << job;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading shared descriptors back

namespace {

// The inverse of words_of: each word becomes four bytes, most significant first.
qarray<unsigned char> bytes_of(const words& w) {
    qarray<unsigned char> out(uint32_t(w.size() * 4));
    for (size_t i = 0; i < w.size(); ++i)
        for (uint32_t k = 0; k < 4; ++k) out[uint32_t(4 * i + k)] = uint8_t(w[i] >> (24 - 8 * k));
    return out;
}

// The direction of a record of any of the classes R.
template <class... R>
direction_t direction_of(qsecass& r) {
    // Stays NODIR if the record is of none of the classes listed.
    direction_t d = NODIR;
    // take reads DIRECTION only when the dynamic_cast reached the record's class. The fold tries
    // every listed class in turn.
    const auto take = [&](auto* record) {
        if (record != nullptr) d = record->template get_field<direction_t>(DIRECTION);
    };
    (take(dynamic_cast<R*>(&r)), ...);
    return d;
}

// The record as written to a generated file, under its own direction.
std::string xml_of(qsecass& r) {
    // Comparing two records' written XML under their own direction compares every field they
    // write.
    return qvtest::xml_of(r, direction_of<qipsecsa, qmacsecsa, qsrtpsa, qtlsa, qwifisa, qwimaxsa, qltesa>(r));
}

direction_t other_direction(direction_t d) {
    // ENCAP and DECAP swap, and UPLINK goes to DOWNLINK. Anything else, DOWNLINK included, maps to
    // UPLINK.
    return d == ENCAP ? DECAP : d == DECAP ? ENCAP : d == UPLINK ? DOWNLINK : UPLINK;
}

std::vector<shared_case> every_golden_case() {
    // All golden cases in one list, each still carrying its own kind, byte order and seed.
    std::vector<shared_case> all;
    for (const auto* cases : {&macsec_cases(), &wifi_cases(), &wimax_cases(), &tls_cases(), &lte_cases(),
                              &srtp_cases(), &ipsec_cases()})
        all.insert(all.end(), cases->begin(), cases->end());
    return all;
}

}  // namespace

// Every golden descriptor: its OPERATION word read back fits the flow's kind and
// direction and no other, and its block reads back into the record's own values
// (nothing written differs, nothing is said on standard error).
TEST(QsecRead, GoldenDescriptorsReadBack) {
    for (const shared_case& c : every_golden_case()) {
        SCOPED_TRACE(c.name);
        // The golden words are turned back into bytes, most significant first, as words_of reads
        // them.
        const qarray<unsigned char> shared = bytes_of(c.expect);
        qsec::operation_t op;
        ASSERT_TRUE(qsec::read_operation(shared, op));
        const uint32_t operation = c.expect.back();
        // The fields of the operation read back agree with the last word: 0x87 on top means
        // sending, bits 23..16 give the protocol, and bits 15..0 give the info.
        EXPECT_EQ(op.encap, operation >> 24 == 0x87);
        EXPECT_EQ(op.protocol, (operation >> 16) & 0xFF);
        EXPECT_EQ(op.info, operation & 0xFFFF);
        EXPECT_EQ(op.words, c.expect.size());
        // The window flag is set exactly when bits 9..8 of the header read 2.
        EXPECT_EQ(op.window, ((c.expect[0] >> 8) & 3) == 2);

        auto original = c.record();
        // A second, identical record is the target of read_pdb, so any field it reads wrongly
        // shows in the XML comparison.
        auto read = c.record();
        const direction_t dir =
            direction_of<qipsecsa, qmacsecsa, qsrtpsa, qtlsa, qwifisa, qwimaxsa, qltesa>(*original);
        EXPECT_TRUE(op.fits(c.kind, dir));
        // The operation must fit only its own direction, and identify only its own kind among the
        // others listed.
        EXPECT_FALSE(op.fits(c.kind, other_direction(dir)));
        for (protocol_t other : {IPSEC, SRTP, MACSEC, WIMAX, TLS, RLC, LTE, UDPP})
            if (other != c.kind) {
                EXPECT_FALSE(op.identifies(other)) << EnumString<protocol_t>::From(other);
            }

        const std::string err = qvtest::stderr_of([&] {
            // Describing and reading must both succeed without a word on standard error.
            EXPECT_TRUE(qsec::describes(shared, c.kind, c.endian, *original));
            EXPECT_TRUE(qsec::read_pdb(shared, c.kind, c.endian, *read));
        });
        EXPECT_EQ(err, "");
        EXPECT_EQ(xml_of(*read), xml_of(*original));
    }
}

// WiFi and WiGig share their identifier; LTE and RLC send UPLINK.
TEST(QsecRead, OperationFitsKindAndDirection) {
    // Builds a descriptor with seed 1 and reads only its operation word back.
    const auto op_of = [](protocol_t kind, std::shared_ptr<qsecass> record) {
        qsec sec = builder(BIG);
        std::shared_ptr<qarray<unsigned char>> out;
        sec.get_shared(out, kind, record);
        qsec::operation_t op;
        EXPECT_TRUE(qsec::read_operation(*out, op));
        return op;
    };
    // wifi({}) uses the defaults: a sending WIFI flow.
    const qsec::operation_t wifi_op = op_of(WIFI, wifi({}));
    const qsec::operation_t uplink = op_of(LTE, lte(UPLINK, 12, 1, 1, SNOWE, SNOWA));
    const qsec::operation_t rlc_down = op_of(RLC, lte(DOWNLINK, 12, 1, 1, SNOWE, SNOWA));
    const struct {
        const qsec::operation_t& op;
        protocol_t kind;
        direction_t dir;
        bool fits;
    } cases[] = {
        {wifi_op, WIFI, ENCAP, true},   {wifi_op, WIGIG, ENCAP, true},    {wifi_op, WIFI, DECAP, false},
        {wifi_op, WIMAX, ENCAP, false}, {uplink, LTE, UPLINK, true},      {uplink, LTE, ENCAP, false},
        {uplink, RLC, UPLINK, false},   {rlc_down, RLC, DOWNLINK, true},  {rlc_down, RLC, DECAP, true},
        {rlc_down, RLC, UPLINK, false}, {rlc_down, LTE, DOWNLINK, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.op.fits(c.kind, c.dir), c.fits)
            << EnumString<protocol_t>::From(c.kind) << " " << EnumString<direction_t>::From(c.dir);
}

// Anything the builder does not write for a described kind cannot be read, and
// the caller's operation is left as it was; bytes after the descriptor are not
// looked at.
TEST(QsecRead, OperationRefusesWhatItCannotRead) {
    // The TLS 1.2 AES-GCM golden descriptor, with each case below changing one word or the length.
    const words good{0xB8861207, 0x17030301, 0, 0x10, 0xDEADBEEF, 0x10000000, 0x870BC02F};
    // Returns a copy of the good words with word i replaced.
    const auto with = [&](size_t i, uint32_t w) {
        words v = good;
        v[i] = w;
        return v;
    };
    // Without its last word the header still counts 7, so the lengths no longer agree with the
    // bytes.
    words truncated = good;
    truncated.pop_back();
    words longer = good;
    longer.push_back(0xFFFFFFFF);
    const struct {
        const char* name;
        qarray<unsigned char> shared;
        bool readable;
    } cases[] = {
        {"the descriptor", bytes_of(good), true},
        {"followed by more bytes", bytes_of(longer), true},
        {"no bytes", qarray<unsigned char>(), false},
        {"one word", bytes_of({0xB8801201}), false},
        {"not whole words", hex("B8811202000000"), false},
        {"an unsupported kind's", bytes_of({0xB8811202, 0}), false},
        {"one word short of its header", bytes_of(truncated), false},
        {"lengths disagree", bytes_of(with(0, 0xB8851207)), false},
        {"other header command", bytes_of(with(0, 0xB0861207)), false},
        {"header bits 9..8 00", bytes_of(with(0, 0xB8861007)), false},
        {"header bits 9..8 11", bytes_of(with(0, 0xB8861307)), false},
        {"sending flow marked windowless", bytes_of(with(0, 0xB8861107)), false},
        {"another command", bytes_of(with(6, 0x850BC02F)), false},
        {"an unknown protocol identifier", bytes_of(with(6, 0x8706C02F)), false},
        {"receiving flow marked windowless", bytes_of(with(6, 0x860BC02F)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qsec::operation_t op;
        // The protocol is preset to 0x99 so a refusal can be seen to leave the caller's operation
        // untouched.
        op.protocol = 0x99;
        EXPECT_EQ(qsec::read_operation(c.shared, op), c.readable);
        if (!c.readable) {
            EXPECT_EQ(op.protocol, 0x99u);
        }
        // The pointer form reads only the bytes it is given.
        const std::vector<uint8_t> exact(c.shared.begin(), c.shared.end());
        // The copy holds exactly the given bytes, so a read past the end would be outside the
        // buffer.
        EXPECT_EQ(qsec::read_operation(exact.data(), exact.size(), op), c.readable);
    }
    qsec::operation_t op;
    // A null pointer is refused even with a nonzero length.
    EXPECT_FALSE(qsec::read_operation(nullptr, 28, op));
}

namespace {

// One record field a shared descriptor carries: how to change it in a record
// and whether two records hold the same value.
template <class R>
struct carried {
    // The field's name from EnumString labels failures and keys the change counts.
    std::string name;
    std::function<void(R&)> change;
    std::function<bool(R&, R&)> same;
};

template <class T>
T changed(T v) {
    // Booleans flip and bytes are inverted, so an empty array stays as it was. Directions swap and
    // enums XOR 0x5A into their value. Other integers XOR a 0x5A pattern cut to their width: 0x5A
    // for uint8_t, 0x5A5A for uint16_t.
    if constexpr (std::is_same_v<T, bool>) {
        return !v;
    } else if constexpr (std::is_same_v<T, bytes>) {
        for (uint8_t& b : v) b ^= 0xFF;
        return v;
    } else if constexpr (std::is_same_v<T, direction_t>) {
        return other_direction(v);
    } else if constexpr (std::is_enum_v<T>) {
        return T(int32_t(v) ^ 0x5A);
    } else {
        return T(v ^ T(0x5A5A5A5A5A5A5A5Aull));
    }
}

template <class T, class R>
carried<R> field(field_t f, std::function<T(T)> change = changed<T>) {
    // change reads the field, changes it and writes it back; same compares the field in two
    // records through get_field.
    return {EnumString<field_t>::From(f),
            [f, change](R& r) { r.template set_field<T>(f, change(r.template get_field<T>(f))); },
            [f](R& a, R& b) { return a.template get_field<T>(f) == b.template get_field<T>(f); }};
}

// What each kind's words carry, by the field layouts.
std::vector<carried<qipsecsa>> ipsec_carried(qipsecsa& r) {
    using R = qipsecsa;
    // What the layout carries depends on direction, mode, IP version and cipher, all read from the
    // drawn record before any copy is changed.
    const bool encap = r.get_field<direction_t>(DIRECTION) == ENCAP;
    const bool tunnel = r.get_field<ipmode_t>(MODE) == TUNNEL;
    const iana_t version = r.get_field<iana_t>(VERSION);
    const cipher_t cipher = r.get_field<cipher_t>(CIPHER);
    std::vector<carried<R>> out{
        field<direction_t, R>(DIRECTION),
        field<ipmode_t, R>(MODE, [](ipmode_t m) { return m == TUNNEL ? TRANSPORT : TUNNEL; }),
        field<bool, R>(USEXT),
        field<bool, R>(BYPASSDSCP),
        field<uint32_t, R>(HDRLEN),
        field<uint32_t, R>(EXTSEQNUM),
        field<uint32_t, R>(SEQNUM)};
    // A salt is carried only for the counter-based and AEAD ciphers, and an IV length only for
    // AES_CCM.
    if (cipher == AES_CTR || cipher == AES_CCM || cipher == AES_GCM) out.push_back(field<bytes, R>(SALT));
    if (cipher == AES_CCM) out.push_back(field<uint32_t, R>(IVLEN));
    // Only sending flows carry the IV, and only for the ciphers listed.
    if (encap && (cipher == DES_CBC || cipher == TDES_CBC || cipher == AES_CBC || cipher == AES_CTR ||
                  cipher == AES_CCM || cipher == AES_GCM))
        out.push_back(field<bytes, R>(IV));
    if (encap) {
        for (auto f : {field<bool, R>(RANDIV), field<bool, R>(SEQNUMOVRFLW), field<uint32_t, R>(SPI),
                       field<iana_t, R>(NH)})
            out.push_back(f);
        // Only tunnel or IPv6 flows carry an outer header, and only for IPv4 and IPv6.
        if ((tunnel || version == IPV6) && (version == IPV4 || version == IPV6)) {
            for (auto f : {field<uint8_t, R>(DSECN), field<uint8_t, R>(TTLHOP), field<bytes, R>(SOURCE),
                           field<bytes, R>(DESTINATION)})
                out.push_back(f);
            if (version == IPV4) {
                out.push_back(field<uint16_t, R>(ID));
                // These changes stay within the 3-bit flags, 13-bit fragment offset and 20-bit
                // flow label of the IPv4 and IPv6 headers, so the changed value can still be
                // carried.
                out.push_back(field<uint8_t, R>(FLAGS, [](uint8_t f) { return uint8_t(f ^ 5); }));
                out.push_back(field<uint16_t, R>(FRAGOFFSET, [](uint16_t f) { return uint16_t(f ^ 0x155); }));
            } else {
                out.push_back(field<uint32_t, R>(LABEL, [](uint32_t l) { return l ^ 0x5A5A5; }));
            }
        }
    } else {
        // Receiving flows carry the window instead of the sending fields.
        out.push_back(field<bytes, R>(ARWIN));
    }
    return out;
}

std::vector<carried<qmacsecsa>> macsec_carried(qmacsecsa& r) {
    using R = qmacsecsa;
    const bool encap = r.get_field<direction_t>(DIRECTION) == ENCAP;
    const macsecmode_t mode = r.get_field<macsecmode_t>(MODE);
    // Salt, XPN and SSCI are carried only in the two XPN modes.
    const bool xpn = mode == AES_GCM_XPN_128 || mode == AES_GCM_XPN_256;
    std::vector<carried<R>> out{field<direction_t, R>(DIRECTION), field<uint64_t, R>(SCI),
                                field<uint32_t, R>(PN)};
    if (encap) {
        out.push_back(field<uint8_t, R>(TCIAN));
        out.push_back(field<uint16_t, R>(ETHERTYPE));
    } else {
        // The window length is changed by XOR 0x5A, which keeps it a small value.
        out.push_back(field<uint32_t, R>(ARLEN, [](uint32_t a) { return a ^ 0x5A; }));
        out.push_back(field<bytes, R>(ARWIN));
    }
    if (xpn)
        for (auto f : {field<bytes, R>(SALT), field<uint32_t, R>(XPN), field<uint32_t, R>(SSCI)})
            out.push_back(f);
    return out;
}

std::vector<carried<qsrtpsa>> srtp_carried(qsrtpsa& r) {
    using R = qsrtpsa;
    const bool encap = r.get_field<direction_t>(DIRECTION) == ENCAP;
    const bool mki = r.get_field<bool>(MKI);
    std::vector<carried<R>> out{field<direction_t, R>(DIRECTION),
                                field<uint32_t, R>(ICVLEN, [](uint32_t i) { return i ^ 0x5A; }),
                                field<bool, R>(MKI), field<bytes, R>(SALT), field<uint32_t, R>(ROC)};
    if (!encap) out.push_back(field<uint16_t, R>(SEQNUM));
    // A sending flow with MKI carries the MKI data in the place where other flows carry the
    // window.
    out.push_back(encap && mki ? field<bytes, R>(MKIDATA) : field<bytes, R>(ARWIN));
    return out;
}

std::vector<carried<qtlsa>> tls_carried(qtlsa& r) {
    using R = qtlsa;
    const bool encap = r.get_field<direction_t>(DIRECTION) == ENCAP;
    const tls_ciphersuite_t suite = r.get_field<tls_ciphersuite_t>(CIPHERSUITE);
    const bool dtls = r.get_field<tlsver_t>(VERSION) == DTLS;
    std::vector<carried<R>> out{
        field<direction_t, R>(DIRECTION),
        field<tlsver_t, R>(VERSION, [](tlsver_t v) { return v == TLS10 ? TLS12 : TLS10; }),
        field<tls_ciphersuite_t, R>(CIPHERSUITE, [](tls_ciphersuite_t) { return TLS_NULL_WITH_NULL_NULL; }),
        field<tlstype_t, R>(TYPE, [](tlstype_t t) { return t == HANDSHAKE ? ALERT : HANDSHAKE; }),
        field<bool, R>(IVEX)};
    // The suite is classified by its name. CTR suites count as CBC here, GCM only when not CBC,
    // and CCM only when neither.
    const bool rc4 = qtlsa::named(suite, "RC4");
    const bool cbc = qtlsa::named(suite, "CBC") || qtlsa::named(suite, "CTR");
    const bool gcm = !cbc && qtlsa::named(suite, "GCM");
    const bool ccm = !cbc && !gcm && qtlsa::named(suite, "CCM");
    // RC4 descriptors carry the low 32 bits of the sequence number.
    if (rc4 || cbc || gcm || ccm) {
        // XOR 0x5A5A5A5A touches only the low 32 bits, which is all an RC4 descriptor carries, so
        // the read can restore the drawn value.
        out.push_back(field<uint64_t, R>(SEQNUM, [](uint64_t s) { return s ^ 0x5A5A5A5A; }));
        out.push_back(field<uint32_t, R>(ICVLEN, [](uint32_t i) { return i ^ 0x5A; }));
    }
    if (cbc || gcm || ccm) {
        if (dtls) out.push_back(field<uint16_t, R>(EPOCH));
        // Only receiving DTLS flows carry a window; the GCM suites carry the salt where the others
        // carry the IV.
        if (dtls && !encap) out.push_back(field<bytes, R>(ARWIN));
        out.push_back(gcm ? field<bytes, R>(SALT) : field<bytes, R>(IV));
    }
    if (ccm) out.push_back(field<uint32_t, R>(IVLEN, [](uint32_t i) { return i ^ 3; }));
    return out;
}

std::vector<carried<qwifisa>> wifi_carried(qwifisa& r) {
    using R = qwifisa;
    std::vector<carried<R>> out{field<direction_t, R>(DIRECTION),
                                field<bool, R>(FCS),
                                field<uint32_t, R>(ICVLEN, [](uint32_t i) { return i == 8 ? 16 : 8; }),
                                field<uint64_t, R>(PN, [](uint64_t p) { return p ^ 0x5A5A5A5A5A5Aull; }),
                                field<uint16_t, R>(FRAMECTL),
                                field<uint16_t, R>(SEQCTL)};
    // Sending flows carry the key id, and receiving ones the window length.
    if (r.get_field<direction_t>(DIRECTION) == ENCAP)
        out.push_back(field<uint8_t, R>(KEYID));
    else
        out.push_back(field<uint32_t, R>(ARLEN, [](uint32_t a) { return a ^ 0x5A; }));
    return out;
}

std::vector<carried<qwimaxsa>> wimax_carried(qwimaxsa& r) {
    using R = qwimaxsa;
    std::vector<carried<R>> out{field<direction_t, R>(DIRECTION), field<bool, R>(CI), field<uint32_t, R>(PN)};
    if (r.get_field<direction_t>(DIRECTION) != ENCAP) {
        out.push_back(field<uint32_t, R>(ARLEN));
        out.push_back(field<bytes, R>(ARWIN));
    }
    const wimaxmode_t mode = r.get_field<wimaxmode_t>(MODE);
    // The mode is carried only for OFDM and OFDMA. AGMH_OFDMA carries no mode information in its
    // operation word.
    if (mode == OFDM || mode == OFDMA)
        out.push_back(field<wimaxmode_t, R>(MODE, [](wimaxmode_t m) { return m == OFDM ? OFDMA : OFDM; }));
    return out;
}

std::vector<carried<qltesa>> lte_carried(qltesa&) {
    using R = qltesa;
    // Only direction, HFNI and bearer go round the descriptor, so only they are changed.
    return {field<direction_t, R>(DIRECTION), field<uint32_t, R>(HFNI, [](uint32_t h) { return h ^ 0x15; }),
            field<uint8_t, R>(BEARER, [](uint8_t b) { return uint8_t(b ^ 0x0A); })};
}

// A drawn record of each kind and direction through its descriptor and back:
// a copy with every carried field changed reads back to the drawn record.
template <class R>
void round_trip(protocol_t kind, const std::string& prot, const std::string& security,
                std::vector<carried<R>> (*carries)(R&)) {
    // LTE and RLC use UPLINK and DOWNLINK. The other kinds use ENCAP, DECAP, and DECAP with a 64-
    // or 128-bit window set through the security element's arlen attribute.
    const bool bearer = kind == LTE || kind == RLC;
    const std::vector<std::pair<std::string, std::string>> directions =
        bearer ? std::vector<std::pair<std::string, std::string>>{{"UPLINK", ""}, {"DOWNLINK", ""}}
               : std::vector<std::pair<std::string, std::string>>{
                     {"ENCAP", ""}, {"DECAP", ""}, {"DECAP", "arlen=\"64\" "}, {"DECAP", "arlen=\"128\" "}};
    // Every carried field is changed in some of the copies (an empty array
    // cannot be).
    std::map<std::string, int> changes;
    // Each direction is tried with seeds 1 to 10 under both byte orders, giving 20 records per
    // direction.
    for (const auto& [dir, window] : directions)
        for (uint64_t seed = 1; seed <= 10; ++seed)
            for (endian_t e : {BIG, LITTLE}) {
                SCOPED_TRACE(prot + " " + dir + " " + window + "seed " + std::to_string(seed) +
                             (e == LITTLE ? " LITTLE" : " BIG"));
                // draw_stream draws a record from the protocol XML with the seed; d.err holds the
                // reason when no record comes out.
                qvtest::drawing d = qvtest::draw_stream(seed, "<protocol prot=\"" + prot + "\" dir=\"" + dir +
                                                                  "\"><security " + window + "name=\"" +
                                                                  security + "\"/></protocol>");
                std::shared_ptr<R> drawn = d.record<R>();
                ASSERT_TRUE(drawn) << d.err;
                qsec sec = builder(e, 8, seed);
                std::shared_ptr<qarray<unsigned char>> shared;
                // The builder's standard error is discarded; only the descriptor it leaves in
                // shared is used.
                qvtest::stderr_of([&] { sec.get_shared(shared, kind, drawn); });
                const std::vector<carried<R>> fields = carries(*drawn);
                // read starts as a copy of the drawn record with every carried field changed, so
                // the descriptor must describe the drawn record and not this copy.
                R read(*drawn);
                for (const carried<R>& f : fields) f.change(read);
                // Counts, per field, the copies where the change really took, since an empty array
                // cannot change.
                for (const carried<R>& f : fields) changes[f.name] += f.same(read, *drawn) ? 0 : 1;
                EXPECT_TRUE(qsec::describes(*shared, kind, e, *drawn));
                EXPECT_FALSE(qsec::describes(*shared, kind, e, read));
                qvtest::stderr_capture captured;
                // The capture covers only read_pdb, which must read the descriptor silently.
                const bool readable = qsec::read_pdb(*shared, kind, e, read);
                EXPECT_EQ(captured.text(), "");
                ASSERT_TRUE(readable);
                // After reading, every carried field is back at its drawn value, and the whole
                // written record matches.
                for (const carried<R>& f : fields) EXPECT_TRUE(f.same(read, *drawn)) << f.name;
                EXPECT_EQ(xml_of(read), xml_of(*drawn));
            }
    // A field whose change never took would leave its round trip untested, so each field must
    // change in at least one copy.
    for (const auto& [name, count] : changes) EXPECT_GT(count, 0) << name << " never changed";
}

}  // namespace

TEST(QsecRead, DrawnIpsecRecordsRoundTrip) { round_trip<qipsecsa>(IPSEC, "IPSEC", "ipsecsa", ipsec_carried); }
TEST(QsecRead, DrawnMacsecRecordsRoundTrip) {
    round_trip<qmacsecsa>(MACSEC, "MACSEC", "macsecsa", macsec_carried);
}
TEST(QsecRead, DrawnSrtpRecordsRoundTrip) { round_trip<qsrtpsa>(SRTP, "SRTP", "srtpsa", srtp_carried); }
TEST(QsecRead, DrawnTlsRecordsRoundTrip) { round_trip<qtlsa>(TLS, "TLS", "tlsa", tls_carried); }
TEST(QsecRead, DrawnWifiRecordsRoundTrip) {
    // WiFi and WiGig share the record class and the field list, but each kind gets its own run.
    round_trip<qwifisa>(WIFI, "WIFI", "wifisa", wifi_carried);
    round_trip<qwifisa>(WIGIG, "WIGIG", "wifisa", wifi_carried);
}
TEST(QsecRead, DrawnWimaxRecordsRoundTrip) { round_trip<qwimaxsa>(WIMAX, "WIMAX", "wimaxsa", wimax_carried); }
TEST(QsecRead, DrawnLteAndRlcRecordsRoundTrip) {
    round_trip<qltesa>(LTE, "LTE", "ltesa", lte_carried);
    round_trip<qltesa>(RLC, "RLC", "ltesa", lte_carried);
}

// Every single-bit change of every golden descriptor no longer describes the
// record (but for a drawn bit), and is either refused, with the record left as
// it was, or read into a record whose descriptor is exactly the changed one.
TEST(QsecRead, ChangedDescriptorsAreRefusedOrDescribeTheRecordRead) {
    // Both totals must be nonzero, so some single-bit changes are read and some are refused.
    int accepted = 0, refused = 0;
    for (const shared_case& c : every_golden_case()) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.expect.size(); ++i)
            for (int bit = 0; bit < 32; ++bit) {
                words changed = c.expect;
                // One bit of one word flips, checked for every bit of every word.
                changed[i] ^= 1u << bit;
                auto record = c.record();
                const std::string before = xml_of(*record);
                // Only the TLS option bit is the builder's draw among these words.
                const bool drawn_bit = c.kind == TLS && i == 1 && bit == 1;
                EXPECT_EQ(qsec::describes(bytes_of(changed), c.kind, c.endian, *record), drawn_bit)
                    << "word " << i << " bit " << bit;
                // describes only compares and must leave the record untouched.
                EXPECT_EQ(xml_of(*record), before);
                if (!qsec::read_pdb(bytes_of(changed), c.kind, c.endian, *record)) {
                    ++refused;
                    // A refused descriptor leaves the record exactly as it was.
                    EXPECT_EQ(xml_of(*record), before) << "word " << i << " bit " << bit;
                    continue;
                }
                ++accepted;
                // The TLS option bit is the builder's one draw for these flows.
                const unsigned long seed = c.kind == TLS ? seed_drawing({(changed[1] & 2) != 0}) : 1;
                qsec sec = builder(c.endian, 8, seed);
                std::shared_ptr<qarray<unsigned char>> out;
                qvtest::stderr_of([&] { sec.get_shared(out, c.kind, record); });
                // Whatever read_pdb accepted must rebuild into exactly the changed words, so no
                // bit is read into the record without also being written back.
                EXPECT_EQ(words_of(*out), changed) << "word " << i << " bit " << bit;
            }
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

// A descriptor is read only as the kind, record class and layout it was built
// for; the record is left as it was otherwise.
TEST(QsecRead, DescriptorOfAnotherKindClassOrLayoutIsRefused) {
    // Builds with seed 1 and returns the descriptor's bytes.
    const auto shared_of = [](protocol_t kind, std::shared_ptr<qsecass> r) {
        qsec sec = builder(BIG);
        std::shared_ptr<qarray<unsigned char>> out;
        sec.get_shared(out, kind, r);
        return *out;
    };
    // The plain MACsec, MACsec XPN and IPsec AES-GCM descriptors are read against kinds, record
    // classes or layouts they were not built for.
    const qarray<unsigned char> plain = shared_of(MACSEC, macsec_cases()[0].record());
    const qarray<unsigned char> xpn = shared_of(MACSEC, macsec_cases()[1].record());
    const qarray<unsigned char> ipsec_gcm = shared_of(IPSEC, ipsec_cases()[0].record());
    const struct {
        const char* name;
        const qarray<unsigned char>& shared;
        protocol_t kind;
        std::function<std::shared_ptr<qsecass>()> record;
    } cases[] = {
        {"MACsec descriptor read as IPsec", plain, IPSEC, ipsec_cases()[0].record},
        {"MACsec descriptor into an IPsec record", plain, MACSEC, ipsec_cases()[0].record},
        {"XPN descriptor into a record without XPN", xpn, MACSEC, macsec_cases()[0].record},
        {"descriptor without XPN into an XPN record", plain, MACSEC, macsec_cases()[1].record},
        {"AES-GCM descriptor into an AES-CBC record", ipsec_gcm, IPSEC, ipsec_cases()[1].record},
        {"a kind without block", plain, UDPP, macsec_cases()[0].record},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh record, so a partial read would show as a change in its XML.
        auto record = c.record();
        const std::string before = xml_of(*record);
        // Every mismatch is refused, whether it is in the kind, the record's class or the layout,
        // and the record stays as it was.
        EXPECT_FALSE(qsec::read_pdb(c.shared, c.kind, BIG, *record));
        EXPECT_EQ(xml_of(*record), before);
    }
}
