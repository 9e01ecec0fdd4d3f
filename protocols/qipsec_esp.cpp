// IPsec ESP encapsulation and decapsulation (RFC 4303; AES-CTR RFC 3686, GCM
// RFC 4106, CCM RFC 4309, ChaCha20-Poly1305 RFC 7634, NAT traversal RFC 3948).
#include <algorithm>
#include <iostream>

#include "ciphers.h"
#include "qiphdr.h"
#include "qipsec.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

// Largest packet the engine builds or opens: the limit of one random draw, far
// above any jumbogram a test needs, so that a length field from an input file
// cannot ask for a huge allocation.
constexpr uint64_t max_packet = qrand::max_bytes;
constexpr uint8_t esp_protocol = ESP;
constexpr uint8_t no_next = IPV6_NONXT;

bool is_aead(cipher_t c) {
    return c == AES_GCM || c == AES_CCM || c == CAMELLIA_GCM || c == CAMELLIA_CCM || c == CHACHA20_POLY1305;
}
bool is_counter(cipher_t c) { return is_aead(c) || c == AES_CTR || c == CAMELLIA_CTR; }
bool is_cbc(cipher_t c) { return c == AES_CBC || c == CAMELLIA_CBC || c == TDES_CBC || c == DES_CBC; }

qmodes::cipher_t core_of(cipher_t c) {
    switch (c) {
        case CAMELLIA_CBC:
        case CAMELLIA_CTR:
        case CAMELLIA_GCM:
        case CAMELLIA_CCM:
            return qmodes::CAMELLIA;
        case TDES_CBC:
            return qmodes::TDES;
        case DES_CBC:
            return qmodes::DES;
        case CHACHA20_POLY1305:
            return qmodes::CHACHA20;
        default:
            return qmodes::AES;
    }
}

// Tag lengths an AEAD can produce: at most its 16 bytes; CCM encodes the
// length in its first block, which holds only 4, 6, ..., 16.
bool tag_length_ok(cipher_t c, uint32_t icvlen) {
    if (c == AES_CCM || c == CAMELLIA_CCM) return icvlen >= 4 && icvlen <= 16 && icvlen % 2 == 0;
    return icvlen >= 1 && icvlen <= 16;
}

// The ICV algorithms of the non-AEAD ciphers.
bool icv_supported(auth_t a) {
    return a == AES_XCBC_MAC || a == AES_CMAC || a == HMAC_MD5 || (a >= HMAC_SHA1 && a <= HMAC_SHA3_512);
}

// Whether a non-AEAD packet carries an ICV.
bool carries_icv(auth_t a) { return a != NULL_AUTH && a != NONE_AUTH; }

bool equal_tags(const bytes& a, const uint8_t* b, uint32_t n) {
    if (a.get_size() != n) return false;
    uint8_t diff = 0;  // no early exit: the time taken does not tell where a tag differs
    for (uint32_t i = 0; i < n; ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

bytes be32(uint32_t v) { return qprotocol::to_array(v); }
uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void put16(bytes& a, uint32_t at, uint32_t v) {
    a[at] = static_cast<uint8_t>(v >> 8);
    a[at + 1] = static_cast<uint8_t>(v);
}
uint64_t joined(uint32_t high, uint32_t low) { return static_cast<uint64_t>(high) << 32 | low; }

// The cryptography of one packet, shared by both directions.
struct esp_crypto {
    qipsecsa& sa;
    cipher_t cipher;
    auth_t auth;
    uint32_t icvlen;
    bool usext;

    explicit esp_crypto(qipsecsa& record)
        : sa(record),
          cipher(record.get_field<cipher_t>(CIPHER)),
          auth(record.get_field<auth_t>(AUTH)),
          icvlen(record.get_field<uint32_t>(ICVLEN)),
          usext(record.get_field<bool>(USEXT)) {}

    // Whether the cipher (and, without AEAD, the ICV algorithm) is one ESP runs.
    bool supported() const {
        if (is_aead(cipher)) return tag_length_ok(cipher, icvlen);
        if (!is_cbc(cipher) && cipher != AES_CTR && cipher != CAMELLIA_CTR && cipher != NULL_CIPHER)
            return false;
        return !carries_icv(auth) || icv_supported(auth);
    }
    // Bytes after the encrypted data: the AEAD tag or the ICV.
    uint32_t trailer_icv() const { return is_aead(cipher) || carries_icv(auth) ? icvlen : 0; }

    // Additional data of the AEAD ciphers: SPI, [ESN high,] sequence number.
    bytes aad(const bytes& esphdr, uint32_t esn_high) const {
        if (!usext) return esphdr;
        bytes a = esphdr.extract(0, 4);
        a.append(be32(esn_high));
        a.append(esphdr.extract(4, 4));
        return a;
    }

    // Nonce of the AEAD ciphers or first counter block of CTR.
    bytes nonce(const bytes& iv) const {
        bytes n = sa.get_field<bytes>(SALT);
        n.append(iv);
        if (cipher == AES_CTR || cipher == CAMELLIA_CTR) n.append(be32(1));
        return n;
    }

    // Encrypts or decrypts len bytes of in into out. AEAD: tag receives the
    // computed tag (icvlen bytes); on decryption rx_tag is the received one.
    bool crypt(qmodes::dir_t dir, const bytes& iv, uint8_t* in, uint8_t* out, uint32_t len, bytes& aad_bytes,
               const uint8_t* rx_tag, bytes& tag) const {
        if (cipher == NULL_CIPHER) {
            std::copy(in, in + len, out);
            return true;
        }
        bytes key = sa.get_field<bytes>(CIPHERKEY);
        bytes n = is_cbc(cipher) ? iv : nonce(iv);
        // ChaCha20-Poly1305 runs on a 12-byte nonce only: salt and IV make it.
        if (cipher == CHACHA20_POLY1305 && n.get_size() != 12) return false;
        qmodes::mode_t mode = is_cbc(cipher)                                ? qmodes::CBC
                              : cipher == AES_CTR || cipher == CAMELLIA_CTR ? qmodes::CTR
                              : cipher == AES_GCM || cipher == CAMELLIA_GCM ? qmodes::GCM
                              : cipher == CHACHA20_POLY1305                 ? qmodes::AEAD
                                                                            : qmodes::CCM;
        // CCM writes the tag length into its first block: the record's ICV length
        // is the one a standard peer computes.
        const uint32_t tagsize = mode == qmodes::CCM || mode == qmodes::AEAD ? icvlen : 16;
        auto m = ciphers::get_cipher(core_of(cipher), dir, mode, key.get_ptr(), key.get_size(), n.get_ptr(),
                                     n.get_size(), tagsize, 0, 0);
        if (!m->has_engine()) return false;
        if (mode == qmodes::CBC && len % m->get_blocksize() != 0) return false;
        m->ProcessData(in, out, len, aad_bytes.get_ptr(), aad_bytes.get_size(), const_cast<uint8_t*>(rx_tag),
                       rx_tag ? icvlen : 0);
        if (is_aead(cipher)) {
            tag = bytes(icvlen);
            m->result(tag.get_ptr(), icvlen);
            // ChaCha20-Poly1305 marks a failed verification with a tag of FF
            // bytes; a received tag of FF bytes is checked by encrypting again.
            if (mode == qmodes::AEAD && rx_tag &&
                std::all_of(rx_tag, rx_tag + icvlen, [](uint8_t b) { return b == 0xFF; })) {
                bytes again(len);
                auto e = ciphers::get_cipher(core_of(cipher), qmodes::ENCRYPT, mode, key.get_ptr(),
                                             key.get_size(), n.get_ptr(), n.get_size(), tagsize, 0, 0);
                e->ProcessData(out, again.get_ptr(), len, aad_bytes.get_ptr(), aad_bytes.get_size(), nullptr,
                               0);
                e->result(tag.get_ptr(), icvlen);
            }
        }
        return true;
    }

    // The ICV over data (ESP header, IV, encrypted data[, ESN high]): icvlen bytes.
    bool icv(const bytes& data, bytes& out) const {
        bytes key = sa.get_field<bytes>(AUTHKEY);
        std::shared_ptr<qmodes> m;
        if (auth == AES_XCBC_MAC || auth == AES_CMAC)
            m = ciphers::get_cipher(qmodes::AES, qmodes::ENCRYPT,
                                    auth == AES_XCBC_MAC ? qmodes::XCBC_MAC : qmodes::CMAC, key.get_ptr(),
                                    key.get_size(), nullptr, 0, 16, 0, 0);
        else
            m = ciphers::get_auth(auth, key.get_ptr(), key.get_size(), qmodes::DECRYPT, 0, 0);
        if (!m->has_engine()) return false;
        bytes copy(data);
        out = bytes(icvlen);
        if (auth == AES_XCBC_MAC || auth == AES_CMAC)
            m->ProcessData(copy.get_ptr(), nullptr, copy.get_size(), nullptr, 0, nullptr, 0);
        else
            m->ProcessData(copy.get_ptr(), copy.get_size());
        m->result(out.get_ptr(), icvlen);
        return true;
    }
};

}  // namespace

void qipsec::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    status = 0;
    if (!has_record()) return;
    if (!output) output = std::make_shared<bytes>();
    if (unusable) {
        status = unusable;
        output->clear();
        return;
    }
    qipsecsa& sa = *security;
    bytes payload = input ? *input : bytes();
    const ipmode_t mode = sa.get_field<ipmode_t>(MODE);
    const iana_t version = sa.get_field<iana_t>(VERSION);
    const iana_t nh = sa.get_field<iana_t>(NH);
    const bool v6 = version == IPV6, randiv = sa.get_field<bool>(RANDIV);
    const esp_crypto crypto(sa);

    // Refusals that leave everything as it was.
    const uint32_t inner_header = nh == IPV4 ? iphdr::ipv4_header : iphdr::ipv6_header;
    if (mode == TRANSPORT && nh != IPV4 && nh != IPV6) {
        fail(ERR_PROGRAMMING, SITE_TRANSPORT_NH);
        return;
    }
    if (mode == TRANSPORT && payload.get_size() < inner_header) {
        fail(ERR_PROGRAMMING, SITE_TRANSPORT_LEN);
        return;
    }
    if (version_header() == 0 || (mode == TUNNEL && header.get_size() < version_header())) {
        fail(ERR_PROGRAMMING, SITE_VERSION);
        return;
    }
    // Sizes, before anything moves: the whole packet, and the 16-bit length field
    // that counts it: an IPv4 total length, or an IPv6 payload length that only
    // a tunnel can pass, by making the packet a jumbogram (transport mode keeps
    // the given header's own length fields).
    const bool nat = sa.get_field<bool>(NAT);
    const uint64_t ivlen = randiv ? sa.get_field<uint32_t>(IVLEN) : sa.get_field<bytes>(IV).get_size();
    const uint64_t inner = payload.get_size() - (mode == TRANSPORT ? inner_header : 0);
    const uint64_t body = inner + sa.get_field<uint32_t>(TFCLEN) + 2;
    const uint64_t esp_len = (v6 ? sa.get_field<bytes>(EXTHDR).get_size() : 0) + (nat ? 8 : 0) + 8 + ivlen +
                             (body + 255) / 256 * 256 + crypto.trailer_icv();
    const uint64_t hdr_len = mode == TRANSPORT ? inner_header : header.get_size() + (v6 ? 8 : 0);
    const bool header_v6 = mode == TRANSPORT ? nh == IPV6 : v6;
    const uint64_t counted = hdr_len + esp_len - (header_v6 ? iphdr::ipv6_header : 0);
    const bool jumbo_allowed = mode == TUNNEL && v6;
    if (hdr_len + esp_len > max_packet || (!jumbo_allowed && inner && counted > 0xFFFF)) {
        fail(ERR_PROGRAMMING, SITE_SIZE);
        return;
    }

    // Sequence number and the receiver's condition for this packet.
    const uint32_t seq = sa.get_field<uint32_t>(SEQNUM), ext = sa.get_field<uint32_t>(EXTSEQNUM);
    uint32_t s, x;
    if (sa.get_field<uint32_t>(ARLEN) == 0) {
        s = seq + 1;
        x = s == 0 ? ext + 1 : ext;
    } else {
        const auto c = window->inject(replay, seq, ext, "qipsec::encap_packet()");
        s = c.number;
        x = c.extension;
        if (c.error) fail(c.error, SITE_REPLAY);
    }

    // Framing: the header that starts the packet and the trailer's next header.
    // With NAT traversal the IP header announces the UDP header that carries ESP.
    const uint8_t carrier = nat ? static_cast<uint8_t>(UDP) : esp_protocol;
    bytes hdr;
    uint8_t trailer_nh;
    if (mode == TRANSPORT) {
        hdr = payload.split(inner_header);
        const uint32_t at = nh == IPV4 ? 9 : 6;
        trailer_nh = hdr[at];
        hdr[at] = carrier;
    } else {
        hdr = header;
        trailer_nh = static_cast<uint8_t>(nh);
        if (nat) hdr[v6 ? 6 : 9] = carrier;
    }

    // Sequence-number write-back: a packet carrying an injected condition moves
    // only the ESP header, never the record.
    const bool usext = sa.get_field<bool>(USEXT), overflow_ok = sa.get_field<bool>(SEQNUMOVRFLW);
    const bool wraps = s == 0 && seq == 0xFFFFFFFF && (!usext || (x == 0 && ext == 0xFFFFFFFF));
    if (!overflow_ok && wraps) {
        audit(AUDIT_ROLLOVER, hdr);
        fail(ERR_ROLLOVER, SITE_ROLLOVER);
    } else if (status == 0 && (wraps || (usext ? joined(x, s) > joined(ext, seq) : s > seq))) {
        // An allowed rollover counts on from 0 (with extended numbers the whole
        // 64-bit number wraps), never sending one number twice.
        set_field(SEQNUM, s);
        if (usext) set_field(EXTSEQNUM, x);
    } else {
        set_esphdr(s);
    }

    const bytes iv = randiv ? rand->getbyte(sa.get_field<uint32_t>(IVLEN)) : sa.get_field<bytes>(IV);

    // A bare UDP or TCP segment in a tunnel gets its checksum over the outer addresses.
    const uint32_t addr_len = v6 ? 16 : 4, addr_at = v6 ? 8 : 12;
    const uint8_t proto = static_cast<uint8_t>(nh);
    if (mode == TUNNEL && iphdr::transport_min(proto) && payload.get_size() >= iphdr::transport_min(proto) &&
        hdr.get_size() >= addr_at + 2 * addr_len) {
        bytes pseudo = iphdr::pseudo_buffer(proto, hdr.get_ptr() + addr_at,
                                            hdr.get_ptr() + addr_at + addr_len, addr_len, payload,
                                            payload.get_size());
        payload.update(iphdr::transport_sum_at(proto),
                       checksum(nh, ENCAP, pseudo, v6 ? iphdr::ipv6_header : 12));
    }

    // Plain text: payload, TFC bytes, padding to a multiple of 256, pad length, next header.
    const uint32_t tfclen = sa.get_field<uint32_t>(TFCLEN);
    const uint32_t plain_body = payload.get_size() + tfclen + 2;
    const uint32_t padlen = roundup(plain_body, 256) - plain_body;
    bytes plain = payload;
    plain.append(rand->getbyte(tfclen));
    plain.append(pad(INCREMENT_PAD, padlen));
    plain.append(to_array(static_cast<uint8_t>(padlen)));
    plain.append(to_array(trailer_nh));
    sa.set_field<uint64_t>(BYTECNT, sa.get_field<uint64_t>(BYTECNT) + crypto.icvlen + plain.get_size());

    if (!crypto.supported()) {
        fail(ERR_PROGRAMMING, SITE_ENCRYPT);
        return;
    }
    bytes aad = is_aead(crypto.cipher) ? crypto.aad(esphdr, x) : bytes();
    bytes enc(plain.get_size()), tag;
    if (!crypto.crypt(qmodes::ENCRYPT, iv, plain.get_ptr(), enc.get_ptr(), plain.get_size(), aad, nullptr,
                      tag)) {
        fail(ERR_PROGRAMMING, SITE_ENCRYPT);
        return;
    }
    enc.append(tag);
    bytes icv;
    if (!is_aead(crypto.cipher) && carries_icv(crypto.auth)) {
        bytes data = esphdr;
        data.append(iv);
        data.append(enc);
        if (usext) data.append(be32(x));
        if (!crypto.icv(data, icv)) {
            fail(ERR_PROGRAMMING, SITE_ENCRYPT);
            return;
        }
    }

    bytes exthdr = v6 ? sa.get_field<bytes>(EXTHDR) : bytes();
    const uint64_t after =
        uint64_t(exthdr.get_size()) + (nat ? 8 : 0) + 8 + iv.get_size() + enc.get_size() + icv.get_size();
    bool jumbo = false;
    if (mode == TUNNEL && !payload.empty()) {
        if (!v6) {
            const uint64_t total = hdr.get_size() + after;
            put16(hdr, 2, static_cast<uint32_t>(total));
            if (nh == IPV4 && payload.get_size() >= 7) {
                if (!sa.get_field<bool>(BYPASSDF))
                    hdr[6] = static_cast<uint8_t>((hdr[6] & 0x1F) | (payload[6] & 0xE0));
                if (!sa.get_field<bool>(BYPASSDSCP)) hdr[1] = payload[1];
            }
            if (nh == IPV6 && payload.get_size() >= 2 && !sa.get_field<bool>(BYPASSDSCP))
                hdr[1] = static_cast<uint8_t>((payload[0] & 0x0F) << 4 | payload[1] >> 4);
            hdr.update(10, checksum(IPV4, ENCAP, hdr, 0));
        } else {
            const uint64_t plen = hdr.get_size() - iphdr::ipv6_header + after;
            if (plen < 65536) {
                put16(hdr, 4, static_cast<uint32_t>(plen));
            } else {
                bytes length = be32(static_cast<uint32_t>(plen + 8));
                hdr.append(get_exthdr(JUMBOGRAM, static_cast<iana_t>(carrier), length, 0, 0));
                put16(hdr, 4, 0);
                hdr[6] = 0;
                jumbo = true;
            }
            if (!sa.get_field<bool>(BYPASSDSCP) && payload.get_size() >= 2 && (nh == IPV4 || nh == IPV6)) {
                const uint8_t tc = nh == IPV4
                                       ? payload[1]
                                       : static_cast<uint8_t>((payload[0] & 0x0F) << 4 | payload[1] >> 4);
                hdr[0] = static_cast<uint8_t>((hdr[0] & 0xF0) | tc >> 4);
                hdr[1] = static_cast<uint8_t>((hdr[1] & 0x0F) | (tc & 0x0F) << 4);
            }
        }
    }

    bytes out = hdr;
    if (!exthdr.empty()) {
        // EXTHDR's first byte is its own type: it takes the place of ESP in the
        // chain (after the jumbo Hop-by-Hop header, when there is one).
        out[jumbo ? hdr.get_size() - 8 : 6] = exthdr[0];
        exthdr[0] = carrier;
        out.append(exthdr);
    }
    const uint32_t udp_at = out.get_size();
    if (nat) {
        out.append(to_array(sa.get_field<uint16_t>(NATSRC)));
        out.append(to_array(sa.get_field<uint16_t>(NATDST)));
        out.append(bytes(4));
    }
    out.append(esphdr);
    out.append(iv);
    out.append(enc);
    out.append(icv);
    if (nat) {
        put16(out, udp_at + 4, iphdr::udp_length_field(out.get_size() - udp_at));
        if (sa.get_field<bool>(NCHK)) {
            bytes datagram = out.extract(udp_at, out.get_size() - udp_at);
            out.update(udp_at + 6, checksum(UDP, ENCAP, datagram, 0));
        }
    }

    if (version == IPV4) {
        const uint16_t id = static_cast<uint16_t>(get_field(ID, hdr) + 1);
        set_field(ID, id);
        sa.set_field<uint16_t>(ID, id);
    }
    if (!randiv && is_counter(crypto.cipher)) {
        bytes next = iv;
        bytes one(sa.get_field<uint32_t>(IVLEN));
        if (!one.empty()) one[one.get_size() - 1] = 1;
        next += one;
        sa.set_field<bytes>(IV, next);
    } else if (!randiv && is_cbc(crypto.cipher)) {
        sa.set_field<bytes>(IV, iv);
    }

    if (sa.get_field<uint8_t>(TTLHOP) == 0)
        fail(ERR_TTL_ZERO, SITE_TTL);
    else if (status == 0 && (nh == IPV6_NONXT || (mode == TRANSPORT && trailer_nh == no_next)))
        fail(ERR_DUMMY, SITE_DUMMY);
    output->update(0, out);
}

void qipsec::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    status = 0;
    if (!has_record()) return;
    if (!output) output = std::make_shared<bytes>();
    if (unusable) {
        status = unusable;
        output->clear();
        return;
    }
    qipsecsa& sa = *security;
    const bytes in = input ? *input : bytes();
    const uint8_t* p = in.get_ptr();
    const uint32_t n = in.get_size();
    const esp_crypto crypto(sa);
    // A packet shorter or less consistent than its own fields say: error, nothing out.
    auto malformed = [&](site where) {
        output->clear();
        fail(ERR_MALFORMED, where);
    };
    auto give_input = [&](uint32_t error, site where) {
        fail(error, where);
        output->update(0, in);
    };

    const uint32_t ip_header =
        sa.get_field<iana_t>(VERSION) == IPV4 ? iphdr::ipv4_header : iphdr::ipv6_header;
    if (n < ip_header) return malformed(SITE_RX_SHORT);
    const uint8_t version_nibble = p[0] >> 4;
    uint8_t next = version_nibble == 6 ? p[6] : p[9];
    if ((version_nibble == 4 && p[8] == 0) || (version_nibble == 6 && p[7] == 0))
        fail(ERR_TTL_ZERO, SITE_RX_TTL);

    // IPv6 extension headers up to ESP. With NAT traversal the UDP header follows
    // whether the carrier is announced as UDP (as encapsulation writes it) or as
    // ESP (as other senders write it).
    const bool nat = sa.get_field<bool>(NAT);
    auto carrier = [&](uint8_t value) { return value == esp_protocol || (nat && value == UDP); };
    uint32_t off = ip_header;
    while (!carrier(next)) {
        const iphdr::ext_step step = iphdr::ext_header(next, p + off, n - off);
        switch (step.kind) {
            case iphdr::ext_kind::header:
                next = step.next;
                off += step.len;
                continue;
            case iphdr::ext_kind::truncated:
                return give_input(ERR_EXT_LENGTH, SITE_RX_EXTLEN);
            case iphdr::ext_kind::nonext:
                return give_input(ERR_DUMMY, SITE_RX_NONXT);
            case iphdr::ext_kind::route:
                if (version_nibble == 6) {
                    bytes forwarded = in;
                    const uint32_t r = iphdr::route0_forward(forwarded, off);
                    static const site where[] = {SITE_RX_ROUTE_ODD, SITE_RX_SEGMENTS, SITE_RX_MULTICAST,
                                                 SITE_RX_ROUTE_TYPE};
                    if (r == ERR_NONE || r == ERR_TTL_ZERO) {
                        if (r == ERR_TTL_ZERO) fail(ERR_TTL_ZERO, SITE_RX_ROUTE_TTL);
                        output->update(0, forwarded);
                    } else {
                        give_input(r, where[std::min<uint32_t>(r - ERR_EXT_LENGTH, 3)]);
                    }
                    return;
                }
                [[fallthrough]];
            case iphdr::ext_kind::upper: {
                bytes walked = in.extract(0, off);
                audit(AUDIT_FORMAT, walked);
                fail(ERR_PROGRAMMING, SITE_RX_UNKNOWN);
                return;
            }
        }
    }

    // UDP encapsulation, ESP header, IV, encrypted data, ICV.
    if (nat) {
        if (n - off < 8) return malformed(SITE_RX_SHORT);
        off += 8;
    }
    const uint32_t header_end = off;  // start of the ESP header
    // The header checksum of the first 20 bytes, as a sender computes it.
    auto ipv4_sum = [this](const bytes& packet) {
        bytes first = packet.extract(0, iphdr::ipv4_header);
        return checksum(IPV4, ENCAP, first, 0);
    };
    if (n - off < 8) return malformed(SITE_RX_SHORT);
    const bytes rx_esp = in.extract(off, 8);
    off += 8;
    bytes audit_header = in.extract(0, sa.get_field<ipmode_t>(MODE) == TUNNEL ? off : header_end);

    const uint32_t s = read32(rx_esp.get_ptr() + 4);
    const uint32_t seq = sa.get_field<uint32_t>(SEQNUM), ext = sa.get_field<uint32_t>(EXTSEQNUM);
    const bool usext = sa.get_field<bool>(USEXT), windowed = !sa.get_field<bytes>(ARWIN).empty();
    uint32_t x = ext;
    if (windowed) {
        if (const uint32_t r = window->check(s, x)) {
            audit(AUDIT_ANTIREPLAY, audit_header);
            output->clear();
            fail(r, SITE_RX_WINDOW);
            return;
        }
    } else if (usext) {
        if (s >> 24 == 0x00 && seq >> 24 == 0xFF) x = ext + 1;
        if (s >> 24 == 0xFF && seq >> 24 == 0x00) x = ext - 1;
    }

    if (!crypto.supported()) {
        fail(ERR_PROGRAMMING, SITE_RX_DECRYPT);
        return;
    }
    const uint32_t ivlen = sa.get_field<uint32_t>(IVLEN), icvlen = crypto.trailer_icv();
    if (uint64_t(n - off) < uint64_t(ivlen) + icvlen + 2) return malformed(SITE_RX_SHORT);
    const bytes iv = in.extract(off, ivlen);
    off += ivlen;
    const uint32_t enclen = n - off - icvlen;
    const uint32_t block = crypto.cipher == DES_CBC || crypto.cipher == TDES_CBC ? 8 : 16;
    if (is_cbc(crypto.cipher) && enclen % block != 0) return malformed(SITE_RX_SHORT);
    const uint8_t* rx_icv = p + n - icvlen;

    // Verify first; nothing about the packet is believed before that.
    bytes dec(enclen), tag;
    bool authentic;
    if (is_aead(crypto.cipher)) {
        bytes aad = crypto.aad(rx_esp, x);
        bytes enc = in.extract(off, enclen);
        if (!crypto.crypt(qmodes::DECRYPT, iv, enc.get_ptr(), dec.get_ptr(), enclen, aad, rx_icv, tag)) {
            fail(ERR_PROGRAMMING, SITE_RX_DECRYPT);
            return;
        }
        authentic = equal_tags(tag, rx_icv, icvlen);
    } else {
        authentic = true;
        if (icvlen) {
            bytes data = in.extract(header_end, n - icvlen - header_end);
            if (usext) data.append(be32(x));
            bytes icv;
            if (!crypto.icv(data, icv)) {
                fail(ERR_PROGRAMMING, SITE_RX_DECRYPT);
                return;
            }
            authentic = equal_tags(icv, rx_icv, icvlen);
        }
    }
    if (!authentic) {
        dec.serase();
        output->clear();
        audit(AUDIT_ICV, audit_header);
        fail(ERR_ICV, SITE_RX_ICV);
        if (sa.get_field<ipmode_t>(MODE) == TRANSPORT && !is_aead(crypto.cipher)) {
            // The received header alone comes back, as for an empty payload.
            bytes restored = in.extract(0, ip_header);
            if (version_nibble == 4) {
                restored[9] = esp_protocol;
                restored.update(10, ipv4_sum(restored));
            } else {
                restored[6] = esp_protocol;
            }
            output->update(0, restored);
        }
        return;
    }

    if (!is_aead(crypto.cipher)) {
        bytes enc = in.extract(off, enclen);
        bytes none;
        if (!crypto.crypt(qmodes::DECRYPT, iv, enc.get_ptr(), dec.get_ptr(), enclen, none, nullptr, tag)) {
            fail(ERR_PROGRAMMING, SITE_RX_DECRYPT);
            return;
        }
    }
    // Trailer: pad length and next header; the padding bytes themselves are not tested.
    const uint8_t h = dec[enclen - 1], padlen = dec[enclen - 2];
    const uint64_t strip = uint64_t(padlen) + 2 + sa.get_field<uint32_t>(TFCLEN);
    if (h != no_next && strip > enclen) return malformed(SITE_RX_TRAILER);

    // Authentic and whole: now the window, the sequence numbers and the byte count move.
    if (windowed) {
        window->commit(s, x);
        if (joined(x, s) > joined(ext, seq)) {
            set_field(SEQNUM, s);
            sa.set_field<uint32_t>(EXTSEQNUM, x);
        }
        sa.set_field<bytes>(ARWIN, window->bitmap());
    } else if (usext) {
        set_field(SEQNUM, s);
        sa.set_field<uint32_t>(EXTSEQNUM, x);
    }
    sa.set_field<uint64_t>(BYTECNT, sa.get_field<uint64_t>(BYTECNT) + enclen + icvlen);

    if (h == no_next) {
        audit(AUDIT_DUMMY, audit_header);
        fail(ERR_DUMMY, SITE_RX_DUMMY);
        return;
    }
    bytes payload = dec.split(static_cast<uint32_t>(enclen - strip));

    if (sa.get_field<ipmode_t>(MODE) == TRANSPORT) {
        // The packet as it was given to encapsulation: the fixed IP header with its
        // protocol back, without the extension and UDP headers encapsulation added.
        bytes restored = in.extract(0, ip_header);
        if (version_nibble == 4) {
            restored[9] = h;
            restored.update(10, ipv4_sum(restored));
        } else {
            restored[6] = h;
        }
        restored.append(payload);
        output->update(0, restored);
        return;
    }

    if (status == 0 && !payload.empty()) {
        const bool outer4 = version_nibble == 4;
        const uint8_t outer_tc = outer4 ? p[1] : static_cast<uint8_t>((p[0] & 0x0F) << 4 | p[1] >> 4);
        if (h == IPV4 && payload.get_size() >= iphdr::ipv4_header) {
            if (payload[8] == 0) fail(ERR_TTL_ZERO, SITE_RX_INNER_TTL);
            if (outer4 && !sa.get_field<bool>(BYPASSDF))
                payload[6] = static_cast<uint8_t>((payload[6] & 0x1F) | (p[6] & 0xE0));
            if (!sa.get_field<bool>(BYPASSDSCP)) payload[1] = outer_tc;
            bytes inner = payload.extract(0, iphdr::ipv4_header);
            payload.update(10, checksum(IPV4, ENCAP, inner, 0));
        } else if (h == IPV6 && payload.get_size() >= iphdr::ipv6_header) {
            if (payload[7] == 0) fail(ERR_TTL_ZERO, SITE_RX_INNER_TTL);
            if (!sa.get_field<bool>(BYPASSDSCP)) {
                payload[0] = static_cast<uint8_t>((payload[0] & 0xF0) | outer_tc >> 4);
                payload[1] = static_cast<uint8_t>((payload[1] & 0x0F) | (outer_tc & 0x0F) << 4);
            }
        } else if (iphdr::transport_min(h) && payload.get_size() >= iphdr::transport_min(h)) {
            const uint32_t addr_len = outer4 ? 4 : 16, addr_at = outer4 ? 12 : 8;
            // An IPv4-sized header whose version says 6 holds no IPv6 addresses.
            if (n < addr_at + 2 * addr_len) return malformed(SITE_RX_SHORT);
            bytes pseudo = iphdr::pseudo_buffer(h, p + addr_at, p + addr_at + addr_len, addr_len, payload,
                                                payload.get_size());
            bytes sum = checksum(static_cast<iana_t>(h), DECAP, pseudo, outer4 ? 12 : iphdr::ipv6_header);
            if (sum[0] != 0 || sum[1] != 0)
                fail(ERR_CHECKSUM, SITE_RX_CHECKSUM);
            else
                payload.update(iphdr::transport_sum_at(h),
                               checksum(static_cast<iana_t>(h), ENCAP, payload, 0));
        }
    }
    output->update(0, payload);
}

}  // namespace Quorvex
