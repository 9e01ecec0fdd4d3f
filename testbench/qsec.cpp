#include "qsec.h"

#include <iostream>
#include <utility>
#include <vector>

#include "EnumString"
#include "qipsecsa.h"
#include "qltesa.h"
#include "qmacsecsa.h"
#include "qsrtpsa.h"
#include "qtlsa.h"
#include "qwifisa.h"
#include "qwimaxsa.h"

namespace Quorvex {
namespace PlatformVx {

namespace {

constexpr uint32_t kSharedHeader = 0xB8801200;
constexpr uint32_t kJobHeader = 0xB0801C00;
constexpr uint32_t kEncapOperation = 0x87000000;
constexpr uint32_t kDecapOperation = 0x86000000;

using bytes = qarray<uint8_t>;

// The protocol data block of one flow and what its OPERATION word carries.
struct pdb {
    std::vector<uint32_t> words;
    uint32_t protocol = 0;
    uint32_t info = 0;
    bool encap = true;
    // Receiving flows of the windowed kinds say in the header whether the
    // record keeps an anti-replay window.
    bool window_flag = false;
    bool windowless = false;

    // The kinds with an anti-replay window send when the record's direction is
    // ENCAP and receive otherwise.
    template <class Record>
    void windowed(Record& r, uint32_t arlen) {
        encap = r.template get_field<direction_t>(DIRECTION) == ENCAP;
        window_flag = true;
        windowless = arlen == 0;
    }

    void add(uint32_t w) { words.push_back(w); }
    void add64(uint64_t v) {
        add(uint32_t(v >> 32));
        add(uint32_t(v));
    }
    // Bytes packed into words, first byte most significant, the last word padded
    // with zeros; every word byte-swapped when e is not the array's own order.
    void add_bytes(const bytes& x, endian_t e) {
        const qarray<uint32_t> w(x, e);
        for (uint32_t v : w) add(v);
    }
};

// Everything a kind's block may read besides its record.
struct context {
    endian_t endian;
    qrand& rand;
};

uint32_t bswap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

// The CCM word shared by the IPsec and TLS blocks: flags and nonce length of the
// CCM block B0 and of the counter block.
uint32_t ccm_word(uint32_t icvlen, uint32_t ivlen) {
    const uint32_t l = 14 - ivlen;
    return 0x40000001 | (l << 16) | (((((icvlen - 2) >> 1) << 3) | l) << 24);
}

// ---------------------------------------------------------------------------
// MACsec

void macsec_block(qmacsecsa& r, const context& c, pdb& p) {
    const macsecmode_t mode = r.get_field<macsecmode_t>(MODE);
    const bool xpn = mode == AES_GCM_XPN_128 || mode == AES_GCM_XPN_256;
    const uint32_t arlen = r.get_field<uint32_t>(ARLEN);
    p.protocol = 0x03;
    p.info = 0x0001;
    p.windowed(r, arlen);

    const uint32_t replay = arlen != 0 ? 0x40 : 0;
    p.add(p.encap ? 0 : (xpn ? replay | (arlen << 8) : replay));
    const uint64_t sci = r.get_field<uint64_t>(SCI);
    const uint32_t hi = uint32_t(sci >> 32), lo = uint32_t(sci);
    p.add(c.endian == LITTLE ? bswap32(hi) : hi);
    p.add(c.endian == LITTLE ? bswap32(lo) : lo);
    if (p.encap)
        p.add(uint32_t(r.get_field<uint8_t>(TCIAN)) << 8 | uint32_t(r.get_field<uint16_t>(ETHERTYPE)) << 16);
    else
        p.add(xpn ? r.get_field<uint32_t>(SSCI) : arlen);
    if (xpn) {
        p.add_bytes(r.get_field<bytes>(SALT), c.endian);
        p.add(r.get_field<uint32_t>(XPN));
        p.add(r.get_field<uint32_t>(PN));
        if (p.encap) p.add(r.get_field<uint32_t>(SSCI));
    } else {
        p.add(r.get_field<uint32_t>(PN));
    }
    if (!p.encap) p.add_bytes(r.get_field<bytes>(ARWIN), BIG);
}

// ---------------------------------------------------------------------------
// WiFi and WiGig (802.11 frame protection)

void wifi_block(qwifisa& r, const context&, pdb& p) {
    const uint32_t fc = r.get_field<uint16_t>(FRAMECTL);
    const uint32_t arlen = r.get_field<uint32_t>(ARLEN);
    const uint64_t pn = r.get_field<uint64_t>(PN);
    p.protocol = 0x04;
    p.info = 0xAC04;
    p.windowed(r, arlen);

    // MAC header length: the fourth address and the QoS control field when the
    // frame control says they are there, and room for the HT control field.
    const bool qos = (fc & 0x3100) == 0x1100;
    uint32_t header = 24;
    if ((fc & 0x30C0) == 0x10C0) header += 6;
    if (qos) header += 2;
    if ((fc & 0x3101) == 0x1101 || (fc & 0x3001) == 0x0001) header += 4;
    const uint32_t priority =
        (qos ? (uint32_t(r.get_field<uint16_t>(QOSCTL)) >> 8) & 0xF0 : 0) | ((fc & 0x3000) == 0 ? 8 : 0);

    uint32_t w0 = header << 16 | (uint32_t(r.get_field<bool>(FCS)) & 0xFF);
    if (!p.encap) w0 |= arlen << 6;
    p.add(w0);
    p.add(0x41000000 | (r.get_field<uint32_t>(ICVLEN) - 1) << 24 | priority << 16 | uint32_t(pn >> 32));
    p.add(uint32_t(pn));
    p.add(fc << 16 | r.get_field<uint16_t>(SEQCTL));
    p.add(p.encap ? r.get_field<uint8_t>(KEYID) : 0);
    p.add(0x01000001);
}

// ---------------------------------------------------------------------------
// WiMAX

void wimax_block(qwimaxsa& r, const context&, pdb& p) {
    const wimaxmode_t mode = r.get_field<wimaxmode_t>(MODE);
    const uint32_t arlen = r.get_field<uint32_t>(ARLEN);
    p.protocol = 0x05;
    p.info = mode == OFDM ? 0x0201 : mode == OFDMA ? 0x0231 : 0;
    p.windowed(r, arlen);

    uint32_t w0 = r.get_field<bool>(CI) ? 1 : 0;
    if (!p.encap && arlen != 0) w0 |= 0x40;
    p.add(w0);
    p.add(0);
    p.add(0x43010001);
    p.add(r.get_field<uint32_t>(PN));
    if (!p.encap) {
        p.add(arlen);
        p.add_bytes(r.get_field<bytes>(ARWIN), BIG);
    }
}

// ---------------------------------------------------------------------------
// LTE (PDCP) and RLC share the first three words.

uint32_t count_shift(int snlen) { return snlen == 12 ? 12 : snlen == 7 ? 7 : 5; }

void bearer_words(qltesa& r, pdb& p) {
    const direction_t dir = r.get_field<direction_t>(DIRECTION);
    const int snlen = r.get_field<int>(SNLEN);
    p.encap = dir == UPLINK;
    p.add(snlen == 7 ? 2 : 0);
    p.add(r.get_field<uint32_t>(HFNI) << count_shift(snlen));
    p.add(uint32_t(r.get_field<uint8_t>(BEARER)) << 27 | uint32_t(dir == UPLINK ? 1 : 0) << 26);
}

void lte_block(qltesa& r, const context& c, pdb& p) {
    p.protocol = 0x42;
    if (r.get_field<int>(SNLEN) == 5) {
        // The draw is between 43 and 44; the identifiers are 0x43 and 0x44.
        p.protocol = c.rand.get_int("43..44") == 43 ? 0x43 : 0x44;
        const cipher_t cipher = r.get_field<cipher_t>(CIPHER);
        const uint32_t ci = cipher == SNOWE ? 1 : cipher == AES_CCM ? 2 : cipher == ZUCE ? 3 : 0;
        if (p.protocol == 0x43) {
            p.info = ci;
        } else {
            const auth_t auth = r.get_field<auth_t>(AUTH);
            p.info = ci << 8 | (auth == SNOWA ? 1 : auth == AES_CMAC ? 2 : auth == ZUCA ? 3 : 0);
        }
    }
    bearer_words(r, p);
}

void rlc_block(qltesa& r, const context& c, pdb& p) {
    const cipher_t cipher = r.get_field<cipher_t>(CIPHER);
    p.protocol = 0x32;
    p.info = cipher == SNOWE ? 0x0002 : cipher == ZUCE ? 0x0003 : 0;
    bearer_words(r, p);
    if (r.get_field<direction_t>(DIRECTION) == DOWNLINK)
        p.add(c.rand.get_u32() << count_shift(r.get_field<int>(SNLEN)));
}

// ---------------------------------------------------------------------------
// SSL, TLS and DTLS records

uint32_t tls_protocol(tlsver_t version) {
    switch (version) {
        case SSL30:
            return 0x08;
        case TLS10:
            return 0x09;
        case TLS11:
            return 0x0A;
        case TLS12:
            return 0x0B;
        default:
            return 0x0C;  // DTLS
    }
}

void tls_block(qtlsa& r, const context& c, pdb& p) {
    const tlsver_t version = r.get_field<tlsver_t>(VERSION);
    const tls_ciphersuite_t suite = r.get_field<tls_ciphersuite_t>(CIPHERSUITE);
    const uint32_t arlen = r.get_field<uint32_t>(ARLEN);
    const uint32_t icvlen = r.get_field<uint32_t>(ICVLEN);
    const bool dtls = version == DTLS;
    p.protocol = tls_protocol(version);
    p.info = uint32_t(suite);
    p.windowed(r, arlen);

    // The option bit is drawn per flow.
    const uint32_t option = c.rand.getbool() ? 2 : 0;
    uint32_t w0 = uint32_t(r.get_field<tlstype_t>(TYPE)) << 24 | uint32_t(version) << 8 | option |
                  (uint32_t(r.get_field<bool>(IVEX)) & 0xFF);
    if (!p.encap) w0 |= arlen << 6;
    p.add(w0);

    const uint64_t seqnum = r.get_field<uint64_t>(SEQNUM);
    const uint64_t sequence = dtls ? uint64_t(r.get_field<uint16_t>(EPOCH)) << 48 | seqnum : seqnum;
    const auto window = [&] {
        if (dtls && !p.encap) p.add_bytes(r.get_field<bytes>(ARWIN), BIG);
    };
    if (qtlsa::named(suite, "RC4")) {
        p.add(uint32_t(seqnum));
    } else if (qtlsa::named(suite, "CBC") || qtlsa::named(suite, "CTR")) {
        p.add64(sequence);
        p.add_bytes(r.get_field<bytes>(IV), c.endian);
        window();
    } else if (qtlsa::named(suite, "GCM")) {
        p.add64(sequence);
        p.add_bytes(r.get_field<bytes>(SALT), c.endian);
        window();
    } else if (qtlsa::named(suite, "CCM")) {
        p.add64(sequence);
        p.add_bytes(r.get_field<bytes>(IV), c.endian);
        p.add(ccm_word(icvlen, r.get_field<uint32_t>(IVLEN)));
        window();
    } else {
        return;
    }
    p.add(icvlen << 24);
}

// ---------------------------------------------------------------------------
// SRTP

void srtp_block(qsrtpsa& r, const context& c, pdb& p) {
    const uint32_t arlen = r.get_field<uint32_t>(ARLEN);
    const uint32_t icvlen = r.get_field<uint32_t>(ICVLEN);
    const bool mki = r.get_field<bool>(MKI);
    const bytes mkidata = r.get_field<bytes>(MKIDATA);
    p.protocol = 0x02;
    p.windowed(r, arlen);

    uint32_t w0 =
        r.get_field<bytes>(EXTHDR).get_size() << 24 | mkidata.get_size() << 16 | icvlen << 8 | (mki ? 4 : 0);
    if (!p.encap && arlen == 64) w0 |= 0x40;
    if (!p.encap && arlen == 128) w0 = (w0 & ~0xFFu) | (mki ? 0x84 : 0x80);
    p.add(w0);
    p.add(0);
    p.add(0);
    p.add_bytes(r.get_field<bytes>(SALT), c.endian);

    const srtpcipher_t cipher = r.get_field<srtpcipher_t>(CIPHER);
    if (cipher == NULL_SRTP) {
        p.add(0);
        p.info = 0x0B00;
    } else if (cipher == AES_CTR_SHA1) {
        p.info = 0x0D07;
    } else if (cipher >= AEAD_AES_128_GCM && cipher <= AEAD_AES_256_GCM_12) {
        p.add(0);
        p.info = icvlen == 8 ? 0x1200 : icvlen == 12 ? 0x1300 : icvlen == 16 ? 0x1400 : 0;
    } else if (cipher >= AEAD_AES_128_CCM && cipher <= 13) {
        p.add(icvlen == 8 ? 0x5A020000 : icvlen == 12 ? 0x6A020000 : icvlen == 16 ? 0x7A020000 : 0x00020000);
        p.info = icvlen == 8 ? 0x0E00 : icvlen == 12 ? 0x0F00 : icvlen == 16 ? 0x1000 : 0;
    } else {
        std::cerr << "In qsec::get_shared(), SEC does not support this SRTP cipher" << std::endl;
    }
    p.add(p.encap ? 0 : r.get_field<uint16_t>(SEQNUM));
    p.add(r.get_field<uint32_t>(ROC));
    if (p.encap && mki)
        p.add_bytes(mkidata, c.endian);
    else
        p.add_bytes(r.get_field<bytes>(ARWIN), BIG);
}

// ---------------------------------------------------------------------------
// IPsec ESP

// The accelerator's authentication codes. The drawn records name the keyed
// forms (HMAC_*), which are the same algorithms with the same ICV lengths, so
// they take the same codes as the plain hash names.
bool ipsec_auth_info(auth_t auth, uint32_t icvlen, uint32_t& info) {
    switch (auth) {
        case NULL_AUTH:
        case NONE_AUTH:
            return true;
        case MD5:
        case HMAC_MD5:
            info |= icvlen == 12 ? 0x01 : 0x06;
            return true;
        case SHA1:
        case HMAC_SHA1:
            info |= icvlen == 12 ? 0x02 : 0x07;
            return true;
        case SHA256:
        case HMAC_SHA2_256:
            info |= 0x0C;
            return true;
        case SHA384:
        case HMAC_SHA2_384:
            info |= 0x0D;
            return true;
        case SHA512:
        case HMAC_SHA2_512:
            info |= 0x0E;
            return true;
        case AES_XCBC_MAC:
            info |= 0x05;
            return true;
        case AES_CMAC:
            info |= 0x08;
            return true;
        default:
            return false;
    }
}

// The outer IP header a tunnel (or IPv6) flow puts in front; addresses shorter
// than their place are written as far as they go.
bytes outer_header(qipsecsa& r, iana_t version) {
    const auto put = [](bytes& h, uint32_t at, const bytes& addr, uint32_t room) {
        for (uint32_t i = 0; i < addr.get_size() && i < room; ++i) h[at + i] = addr[i];
    };
    const uint8_t dsecn = r.get_field<uint8_t>(DSECN);
    const uint8_t ttl = r.get_field<uint8_t>(TTLHOP);
    if (version == IPV4) {
        bytes h(20);
        const uint16_t id = r.get_field<uint16_t>(ID);
        const uint16_t frag = r.get_field<uint16_t>(FRAGOFFSET);
        h[0] = 0x45;
        h[1] = dsecn;
        h[4] = uint8_t(id >> 8);
        h[5] = uint8_t(id);
        h[6] = uint8_t((r.get_field<uint8_t>(FLAGS) << 5) | ((frag >> 8) & 0x1F));
        h[7] = uint8_t(frag);
        h[8] = ttl;
        h[9] = 50;
        put(h, 12, r.get_field<bytes>(SOURCE), 4);
        put(h, 16, r.get_field<bytes>(DESTINATION), 4);
        return h;
    }
    if (version == IPV6) {
        bytes h(40);
        const uint32_t label = r.get_field<uint32_t>(LABEL);
        h[0] = uint8_t(0x60 | (dsecn >> 4));
        h[1] = uint8_t((dsecn << 4) | ((label >> 16) & 0x0F));
        h[2] = uint8_t(label >> 8);
        h[3] = uint8_t(label);
        h[6] = 50;
        h[7] = ttl;
        put(h, 8, r.get_field<bytes>(SOURCE), 16);
        put(h, 24, r.get_field<bytes>(DESTINATION), 16);
        return h;
    }
    return bytes();
}

void ipsec_block(qipsecsa& r, const context& c, pdb& p) {
    const iana_t version = r.get_field<iana_t>(VERSION);
    const uint32_t v6 = version == IPV6 ? 1 : 0;
    const uint32_t t = r.get_field<ipmode_t>(MODE) == TUNNEL ? 1 : 0;
    const uint32_t arlen = r.get_field<uint32_t>(ARLEN);
    const uint32_t icvlen = r.get_field<uint32_t>(ICVLEN);
    const uint32_t usext = r.get_field<bool>(USEXT) ? 1 : 0;
    const uint32_t dscp = r.get_field<bool>(BYPASSDSCP) ? 1 : 0;
    const uint32_t df = r.get_field<bool>(BYPASSDF) ? 1 : 0;
    const uint32_t ttl = r.get_field<uint8_t>(TTLHOP);
    const uint32_t family = v6 ? 0x600 : 0x900;
    p.protocol = 0x01;
    p.windowed(r, arlen);

    if (p.encap) {
        p.add(0x0C | t | v6 << 1 | usext << 4 | uint32_t(r.get_field<bool>(RANDIV)) << 5 |
              (dscp & 0xFF) << 6 | family | uint32_t(r.get_field<iana_t>(NH)) << 16 |
              uint32_t(r.get_field<bool>(SEQNUMOVRFLW)) << 28 | ttl << 29 | df << 30);
        p.add(r.get_field<uint32_t>(EXTSEQNUM));
        p.add(r.get_field<uint32_t>(SEQNUM));
    } else {
        p.add(0x2C | t | v6 << 1 | usext << 4 | arlen << 6 | family | r.get_field<uint32_t>(HDRLEN) << 16 |
              dscp << 28 | ttl << 29 | df << 31);
    }

    const cipher_t cipher = r.get_field<cipher_t>(CIPHER);
    const bytes salt = r.get_field<bytes>(SALT);
    const bytes iv = r.get_field<bytes>(IV);
    switch (cipher) {
        case NULL_CIPHER:
            for (int i = 0; i < 4; ++i) p.add(0);
            p.info = 0x0B00;
            break;
        case DES_CBC:
        case TDES_CBC:
            if (p.encap) p.add_bytes(iv, BIG);
            p.add(0);
            p.add(0);
            p.info = cipher == DES_CBC ? 0x0100 : 0x0300;
            break;
        case AES_CBC:
            if (p.encap) {
                p.add_bytes(iv, BIG);
            } else {
                p.add(0);
                p.add(0);
            }
            p.info = 0x0C00;
            break;
        case AES_CTR:
            p.add_bytes(salt, c.endian);
            for (int i = 0; i < 4; ++i) p.add((c.endian == LITTLE ? i == 0 : i == 3) ? 1 : 0);
            if (p.encap) p.add_bytes(iv, c.endian);
            p.info = 0x0D00;
            break;
        case AES_CCM:
            p.add_bytes(salt, c.endian);
            p.add(ccm_word(icvlen, r.get_field<uint32_t>(IVLEN)));
            if (p.encap) p.add_bytes(iv, c.endian);
            p.info = icvlen == 8 ? 0x0E00 : icvlen == 12 ? 0x0F00 : 0x1000;
            break;
        case AES_GCM:
            p.add_bytes(salt, c.endian);
            p.add(0);
            if (p.encap) p.add_bytes(iv, c.endian);
            p.info = icvlen == 8 ? 0x1100 : icvlen == 12 ? 0x1200 : 0x1300;
            break;
        default:
            std::cerr << "In qsec.get_shared(), unknown cipher requested : "
                      << EnumString<cipher_t>::From(cipher) << std::endl;
    }
    const auth_t auth = r.get_field<auth_t>(AUTH);
    if (!ipsec_auth_info(auth, icvlen, p.info))
        std::cerr << "In qsec.get_shared(), unknown authentication mode requested : "
                  << EnumString<auth_t>::From(auth) << std::endl;

    if (p.encap) {
        p.add(r.get_field<uint32_t>(SPI));
        p.add(r.get_field<uint32_t>(HDRLEN));
        if (t || v6) p.add_bytes(outer_header(r, version), BIG);
    } else {
        p.add(r.get_field<uint32_t>(EXTSEQNUM));
        p.add(r.get_field<uint32_t>(SEQNUM));
        p.add_bytes(r.get_field<bytes>(ARWIN), BIG);
    }
}

// ---------------------------------------------------------------------------
// Which kinds have a block, and the record class each reads.

template <class Record, void (*Block)(Record&, const context&, pdb&)>
bool with_record(qsecass* record, const context& c, pdb& p) {
    auto* r = dynamic_cast<Record*>(record);
    if (r == nullptr) return false;
    Block(*r, c, p);
    return true;
}

struct kind_block {
    protocol_t kind;
    const char* record_class;
    bool (*build)(qsecass*, const context&, pdb&);
};

const kind_block kBlocks[] = {
    {MACSEC, "qmacsecsa", with_record<qmacsecsa, macsec_block>},
    {WIFI, "qwifisa", with_record<qwifisa, wifi_block>},
    {WIGIG, "qwifisa", with_record<qwifisa, wifi_block>},
    {WIMAX, "qwimaxsa", with_record<qwimaxsa, wimax_block>},
    {LTE, "qltesa", with_record<qltesa, lte_block>},
    {RLC, "qltesa", with_record<qltesa, rlc_block>},
    {TLS, "qtlsa", with_record<qtlsa, tls_block>},
    {SRTP, "qsrtpsa", with_record<qsrtpsa, srtp_block>},
    {IPSEC, "qipsecsa", with_record<qipsecsa, ipsec_block>},
};

void unknown_kind(protocol_t kind) {
    std::cerr << "In qsec.get_shared(), unknown type requested : " << EnumString<protocol_t>::From(kind)
              << "\n"
              << "SEC/CAAM supports the following protocols : IPSEC,\n"
              << " MACSEC, SRTP, TLS, SSL, WIFI, WIMAX, LTE, and RLC" << std::endl;
}

std::shared_ptr<qarray<unsigned char>> to_bytes(const std::vector<uint32_t>& words) {
    auto out = std::make_shared<qarray<unsigned char>>(uint32_t(words.size() * 4));
    uint32_t i = 0;
    for (uint32_t w : words)
        for (int s = 24; s >= 0; s -= 8) (*out)[i++] = uint8_t(w >> s);
    return out;
}

}  // namespace

qsec::qsec(sgt_t s, unsigned long seed) : settings(std::move(s)), rand(std::make_shared<qrand>(seed)) {}

void qsec::get_shared(std::shared_ptr<qarray<unsigned char>>& out, protocol_t kind,
                      std::shared_ptr<qsecass> record) {
    const context c{settings.endian, *rand};
    pdb p;
    bool described = false;
    const kind_block* block = nullptr;
    for (const kind_block& b : kBlocks)
        if (b.kind == kind) block = &b;
    if (block == nullptr) {
        unknown_kind(kind);
    } else if (!(described = block->build(record.get(), c, p))) {
        // Reading another class's record as this kind's would describe garbage.
        std::cerr << "In qsec.get_shared(), the record given for " << EnumString<protocol_t>::From(kind)
                  << " is no " << block->record_class << " record" << std::endl;
    }

    std::vector<uint32_t> words{kSharedHeader};
    uint32_t operation = 0;
    if (described) {
        words.insert(words.end(), p.words.begin(), p.words.end());
        operation = (p.encap ? kEncapOperation : kDecapOperation) | p.protocol << 16 | (p.info & 0xFFFF);
    }
    words.push_back(operation);
    const uint32_t n = uint32_t(words.size());
    words[0] |= (n - 1) << 16 | n;
    if (described && p.window_flag && !p.encap && p.windowless) words[0] = (words[0] & ~0x300u) | 0x100;
    out = to_bytes(words);
}

void qsec::get_desc(std::shared_ptr<qarray<unsigned char>>& out, unsigned long shaddr, unsigned int shlen,
                    unsigned long inaddr, unsigned int inlen, bool insgt, unsigned long outaddr,
                    unsigned int outlen, bool outsgt) {
    std::vector<uint32_t> words{kJobHeader | shlen << 16, 0};
    const auto pointer = [&](unsigned long addr) {
        if (settings.ptrsize == 4) {
            words.push_back(uint32_t(addr));
            return;
        }
        const uint32_t hi = uint32_t(uint64_t(addr) >> 32), lo = uint32_t(addr);
        words.push_back(settings.endian == LITTLE ? lo : hi);
        words.push_back(settings.endian == LITTLE ? hi : lo);
    };
    // Both SEQ commands come in two forms, drawn per job: the length in a word of
    // its own after the pointer, or inline in the command word.
    const auto seq = [&](uint32_t command, unsigned long addr, uint32_t len, bool sgt) {
        if (rand->getbool()) {
            words.push_back(command | 0x00400000 | (sgt ? 0x01000000 : 0));
            pointer(addr);
            words.push_back(len);
        } else {
            words.push_back(command | (sgt ? 0x01000000 : 0) | len);
            pointer(addr);
        }
    };
    pointer(shaddr);
    seq(0xF0000000, inaddr, inlen, insgt);
    seq(0xF8000000, outaddr, outlen, outsgt);
    words[0] |= uint32_t(words.size());
    out = to_bytes(words);
}

}  // namespace PlatformVx
}  // namespace Quorvex
