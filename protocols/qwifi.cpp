// 802.11 frame encapsulation and decapsulation (CCMP/GCMP-style AEAD, BIP-style
// integrity, FCS), header fields and the 802.11 key derivation.
#include "qwifi.h"

#include <algorithm>
#include <iostream>

#include "ciphers.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

// Nonce sizes per mode: CCM's 13 octets are a flags octet, Address 2 and six PN octets, and GCM's
// 12 drop the flags. Every tag is computed at 16 octets and then cut to ICVLEN.
constexpr uint32_t ccm_nonce = 13, gcm_nonce = 12, tag_size = 16;

// Writes the low n octets of value most significant first; for example, 0x0102 with n = 2 gives 01
// 02. The caller keeps at + n within b.
void put_be(bytes& b, uint32_t at, uint64_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
}

// Reads n octets as a big-endian number, the inverse of put_be.
uint64_t get_be(const bytes& b, uint32_t at, uint32_t n) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = v << 8 | b[at + i];
    return v;
}

// The six PN octets as the PN header and the nonces carry them: PN0 first.
bytes pn_octets(uint64_t pn) {
    // Lowest octet first: PN 0x010203040506 gives 06 05 04 03 02 01, and bits above 48 are
    // dropped.
    bytes b(6);
    for (uint32_t i = 0; i < 6; ++i) b[i] = static_cast<uint8_t>(pn >> (8 * i));
    return b;
}

// Where the PN header's octets sit after a MAC header of length p: PN0, PN1,
// reserved, key-id octet, PN2..PN5.
constexpr uint32_t pn_place[6] = {0, 1, 4, 5, 6, 7};

// Only these four ciphers go through an AEAD mode. Anything else must be a null cipher with CMAC
// or GMAC integrity, or protect refuses it.
bool aead(cipher_t c) { return c == AES_CCM || c == SM4_CCM || c == AES_GCM || c == SM4_GCM; }
bool ccm(cipher_t c) { return c == AES_CCM || c == SM4_CCM; }

}  // namespace

// The direction comes from the record when one is given, else ENCAP. A missing record or random
// source is replaced by a default one, and the caller's pointer sees the new record. The PN is
// masked before init and before the window is built, so the template, the window and the record
// all start from the same number.
qwifi::qwifi(std::shared_ptr<qrand>& r, std::shared_ptr<qwifisa>& record, std::string& list)
    : qprotocol(record ? record->get_field<direction_t>(DIRECTION) : ENCAP, r), conditions(list) {
    if (!record) record = std::make_shared<qwifisa>();
    sa = record;
    if (!rand) rand = std::make_shared<qrand>();
    // A frame carries 48 bits of PN: a record holding more counts as its low
    // 48 bits, so the window, the numbering and the receiver agree on one number.
    if (sa->get_field<uint64_t>(PN) > pn_mask)
        sa->set_field<uint64_t>(PN, sa->get_field<uint64_t>(PN) & pn_mask);
    init();
    window = qwindow<uint64_t, uint64_t>::on_record(rand, WIFI, *sa, {PN, PN, ARLEN, ARWIN}, false);
}

// Lays out the template in a fixed order. First come 24 octets of frame control, ID, three
// addresses and sequence control. Then Address 4, QoS control and HT control follow when the frame
// control calls for them, and a zeroed PN header closes it. set_field and get_field derive their
// offsets from this same order: 24, plus 6, plus 2, plus 4.
void qwifi::init() {
    qwifisa& rec = *sa;
    const uint16_t fc = rec.get_field<uint16_t>(FRAMECTL);
    header = bytes(24);
    header.set_endian(BIG);
    header[0] = static_cast<uint8_t>(fc >> 8);
    header[1] = static_cast<uint8_t>(fc);
    // A WiGig control frame extension carries CTLEXT in the second octet, Protected Frame set.
    if (rec.get_field<protocol_t>(MODE) == WIGIG && (fc & 0x3F00) == 0x2600)
        header[1] = static_cast<uint8_t>(rec.get_field<wifictlext_t>(CTLEXT) << 4 | (fc & 0x0D) | 0x02);
    put_be(header, 2, rec.get_field<uint16_t>(ID), 2);
    put_be(header, 4, rec.get_field<uint64_t>(ADDR1), 6);
    put_be(header, 10, rec.get_field<uint64_t>(ADDR2), 6);
    put_be(header, 16, rec.get_field<uint64_t>(ADDR3), 6);
    put_be(header, 22, rec.get_field<uint16_t>(SEQCTL), 2);
    auto append_be = [&](uint64_t value, uint32_t n) {
        bytes b(n);
        put_be(b, 0, value, n);
        header.append(b);
    };
    if (four_addresses(fc)) append_be(rec.get_field<uint64_t>(ADDR4), 6);
    if (qos_data(fc)) append_be(rec.get_field<uint16_t>(QOSCTL), 2);
    if (ht_control(fc)) append_be(rec.get_field<uint32_t>(HTCTL), 4);
    const uint32_t p = header.get_size();
    header.append(bytes(pn_header));
    put_pn(rec.get_field<uint64_t>(PN));
    // The key-id octet holds the key id in its two low bits and the ExtIV flag as 0x04; KEYID 1
    // with EXTIV set gives 0x05.
    header[p + 3] =
        static_cast<uint8_t>((rec.get_field<uint8_t>(KEYID) & 3) | (rec.get_field<bool>(EXTIV) ? 4 : 0));
}

void qwifi::put_pn(uint64_t pn) {
    // The template must end in the PN header, so that header starts at the size minus pn_header.
    // Only the six PN places are written, leaving the reserved and key-id octets alone.
    const uint32_t p = header.get_size() - pn_header;
    const bytes o = pn_octets(pn);
    for (uint32_t i = 0; i < 6; ++i) header[p + pn_place[i]] = o[i];
}

bytes qwifi::nonce(uint16_t fc, const bytes& h, uint64_t pn) const {
    // h is the MAC header without its PN header, and Address 2 is read from octets 10 to 15. The
    // flags octet is built only for CCM, so CCM nonces come out at 13 octets and GCM ones at 12.
    const bytes a2 = h.extract(10, 6), pno = pn_octets(pn);
    bytes n;
    if (ccm(sa->get_field<cipher_t>(CIPHER))) {
        // Flags: the first QoS-control octet's upper half, 0x08 for management frames.
        uint8_t flags = 0;
        const uint32_t q = 24 + (four_addresses(fc) ? 6 : 0);
        // The QoS octet sits at 24, or at 30 with four addresses. The size test keeps a short
        // header from being read past, leaving the flags at 0.
        if (qos_data(fc) && q < h.get_size()) flags = h[q] & 0xF0;
        if (management(fc)) flags = static_cast<uint8_t>(flags + 0x08);
        n = bytes(1);
        n[0] = flags;
    }
    n.append(a2);
    n.append(pno);
    return n;
}

// Builds the additional authenticated data from the frame control and the header from octet 4 on,
// skipping the ID octets. a[20] and a[21] then hold sequence control, and a[22] or a[28] the QoS
// control. Every mask is skipped when its index lies past the AAD.
bytes qwifi::aad(uint16_t fc, const bytes& h) const {
    const bool null_cipher = sa->get_field<cipher_t>(CIPHER) == NULL_CIPHER;
    bytes a = h.extract(0, 2);
    a.append(null_cipher ? h.extract(4, 18) : h.extract(4, h.get_size() - 4));
    auto mask = [&a](uint32_t i, uint8_t m) {
        if (i < a.get_size()) a[i] &= m;
    };
    // For BIP only the frame control and the three addresses (2 + 18 octets) are covered, with
    // octet 1 masked by 0xE3 and no sequence or QoS masking.
    if (null_cipher) {
        mask(1, 0xE3);
        return a;
    }
    if (management(fc)) {
        mask(0, 0xF1);
        mask(1, 0xE3);
    }
    // Sequence control keeps only the upper half of its first octet; the second octet is zeroed.
    mask(20, 0xF0);
    mask(21, 0x00);
    if (qos_data(fc)) {
        mask(0, 0xF1);
        mask(1, 0xE2);
        const uint32_t q = four_addresses(fc) ? 28 : 22;
        // The QoS octet keeps its low bit when SPPCAP is set (0xF1) and loses it otherwise (0xF0);
        // the octet after it is zeroed.
        mask(q, sa->get_field<bool>(SPPCAP) ? 0xF1 : 0xF0);
        mask(q + 1, 0x00);
    }
    return a;
}

// Runs one protection pass and hands back the body (encrypted, decrypted, or unchanged for BIP)
// and the tag cut to ICVLEN. Both directions produce a tag, because decapsulation compares this
// computed tag with the received one. Returns false when no mode applies, the mode has no engine,
// or a CCM body is too long for its nonce; the key copy is erased on every path.
bool qwifi::protect(qmodes::dir_t dir, const bytes& n, const bytes& a, const bytes& body, bytes& out,
                    bytes& icv) {
    const cipher_t cipher = sa->get_field<cipher_t>(CIPHER);
    const auth_t auth = sa->get_field<auth_t>(AUTH);
    bytes key = sa->get_field<bytes>(CIPHERKEY), nb = n, ab = a, text = body;
    std::shared_ptr<qmodes> m;
    if (aead(cipher)) {
        // The SM4 variants select the SM4 block cipher and all others AES; the cipher picks CCM or
        // GCM as the mode.
        const auto block = (cipher == SM4_CCM || cipher == SM4_GCM) ? qmodes::SM4 : qmodes::AES;
        m = ciphers::get_cipher(block, dir, ccm(cipher) ? qmodes::CCM : qmodes::GCM, key.get_ptr(),
                                key.get_size(), nb.get_ptr(), nb.get_size(), tag_size, 0, 0);
        out = bytes(text.get_size());
        // Without an engine nothing is processed, and the false return below reports it.
        if (m->has_engine())
            m->ProcessData(text.empty() ? nullptr : text.get_ptr(), out.empty() ? nullptr : out.get_ptr(),
                           text.get_size(), ab.empty() ? nullptr : ab.get_ptr(), ab.get_size(), nullptr, 0);
    } else if (cipher == NULL_CIPHER && (auth == AES_CMAC || auth == AES_GMAC)) {
        // BIP: header and body authenticated, the body sent as it is.
        bytes data = ab;
        data.append(text);
        // BIP-CMAC runs the CMAC over the AAD and the body. BIP-GMAC passes the same octets to GCM
        // as AAD only, with the nonce, so no text is encrypted.
        if (auth == AES_CMAC) {
            m = ciphers::get_cipher(qmodes::AES, qmodes::ENCRYPT, qmodes::CMAC, key.get_ptr(), key.get_size(),
                                    nullptr, 0, tag_size, 0, 0);
            if (m->has_engine())
                m->ProcessData(data.get_ptr(), nullptr, data.get_size(), nullptr, 0, nullptr, 0);
        } else {
            m = ciphers::get_cipher(qmodes::AES, dir, qmodes::GCM, key.get_ptr(), key.get_size(),
                                    nb.get_ptr(), nb.get_size(), tag_size, 0, 0);
            if (m->has_engine())
                m->ProcessData(nullptr, nullptr, 0, data.get_ptr(), data.get_size(), nullptr, 0);
        }
        // The body goes out as it came in.
        out = text;
    } else {
        std::cerr << "In qwifi, Invalid integrity mode requested" << std::endl;
    }
    key.serase();
    // CCM's length field holds no longer body than its nonce leaves room for.
    if (!m || !m->has_engine() || (ccm(cipher) && !qmodes::ccm_fits(nb.get_size(), text.get_size())))
        return false;
    bytes tag(tag_size);
    m->result(tag.get_ptr(), tag_size);
    // Callers have checked ICVLEN against max_icv before this extract.
    icv = tag.extract(0, sa->get_field<uint32_t>(ICVLEN));
    return true;
}

void qwifi::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    // status is reset so that only this frame's failures count; the PN update below depends on it.
    status = 0;
    if (!output) output = std::make_shared<bytes>();
    output->clear();
    qwifisa& rec = *sa;
    // The tag is 16 octets: a longer integrity value is not defined.
    if (rec.get_field<uint32_t>(ICVLEN) > max_icv) return (void)fail(ERR_ICV_SIZE, SITE_TX_ICVLEN);
    // Nonce and AAD are read from the template's MAC header (Address 2, the
    // addresses and sequence control): one set shorter than every MAC header
    // makes no frame, and moves no PN.
    if (header.get_size() < base_header + pn_header) return (void)fail(ERR_PROGRAMMING, SITE_TX_HEADER);
    const bytes in = input ? bytes(*input, BIG) : bytes();
    // The record's PN is the last number sent. Past 2^48 - 1 a frame could only
    // carry a number it already carried (the PN wraps to 0): no frame is made,
    // and nothing moves.
    const uint64_t recorded = rec.get_field<uint64_t>(PN) & pn_mask;
    if (recorded == pn_mask) return (void)fail(ERR_ROLLOVER, SITE_TX_EXHAUSTED);
    // Without injected conditions the next PN is the recorded one plus 1; for example, 5 gives 6.
    uint64_t pn = recorded + 1;
    // When the window draws conditions, the PN may be replaced by an injected number. The four
    // errors from ERR_LATE to ERR_ROLLUNDER index where[] in that order, so they must stay
    // consecutive. Such an error is reported, but the frame is still built.
    if (window->draws()) {
        const auto c = window->inject(conditions, recorded, recorded, "qwifi::encap_packet()");
        if (c.step > 0 && c.number > pn_mask) return (void)fail(ERR_ROLLOVER, SITE_TX_EXHAUSTED);
        pn = c.number & pn_mask;
        static const site where[] = {SITE_TX_LATE, SITE_TX_REPLAY, SITE_TX_ROLLOVER, SITE_TX_ROLLUNDER};
        if (c.error >= ERR_LATE && c.error <= ERR_ROLLUNDER) fail(c.error, where[c.error - ERR_LATE]);
    }
    // The record advances only to a larger PN and only when no error was reported; otherwise the
    // number goes into the template alone. An injected late or replayed PN is therefore sent
    // without moving the record. set_field(PN) writes the template too.
    if (get_field(PN) < pn && status == 0)
        set_field(PN, pn);
    else
        put_pn(pn);

    const uint16_t fc = framectl();
    // The nonce and the AAD are taken from the header without its PN header.
    const bytes h = header.extract(0, header.get_size() - pn_header);
    bytes body, icv;
    if (!protect(qmodes::ENCRYPT, nonce(fc, h, pn), aad(fc, h), in, body, icv))
        return (void)fail(ERR_PROGRAMMING, SITE_TX_PROTECT);
    bytes frame = header;
    frame.append(body);
    frame.append(icv);
    // The FCS covers header, body and ICV, and is appended after them.
    if (rec.get_field<bool>(FCS)) frame.append(crc32_le(frame));
    output->update(0, frame);
}

void qwifi::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    // Checks run before anything moves: size, window, FCS, then ICV. Only an authentic frame
    // updates the PN, the window bitmap and the output.
    status = 0;
    if (!output) output = std::make_shared<bytes>();
    output->clear();
    qwifisa& rec = *sa;
    const uint32_t icvlen = rec.get_field<uint32_t>(ICVLEN);
    if (icvlen > max_icv) return (void)fail(ERR_ICV_SIZE, SITE_RX_ICVLEN);
    const bytes in = input ? bytes(*input, BIG) : bytes();
    const bool with_fcs = rec.get_field<bool>(FCS);
    const uint32_t n = in.get_size(), trailer = icvlen + (with_fcs ? fcs_size : 0);
    // The header length follows the received frame control, the PN header's
    // place the record's: the frame must hold both, then ICV and FCS.
    const uint16_t rx_fc = n >= 2 ? static_cast<uint16_t>(in[0] << 8 | in[1]) : 0;
    // hlen places the body after the received header, while p is the record's header length, which
    // get_field(PN, ...) uses to find the PN.
    const uint32_t hlen = mac_header_length(rx_fc), p = mac_header_length(framectl());
    // For example, a 24-octet header, an 8-octet PN header, a 16-octet ICV and a 4-octet FCS need
    // at least 52 octets.
    if (n < 2 || n < std::max(hlen, p) + pn_header + trailer) return (void)fail(ERR_MALFORMED, SITE_RX_SHORT);
    const uint32_t end = n - trailer;  // end of the body
    bytes before_icv = in.extract(0, end);
    // Reading the PN from the frame cut before the ICV keeps the octets it reads inside the part
    // before the trailer.
    const uint64_t pn = get_field(PN, before_icv);
    const bytes h = in.extract(0, hlen), body = in.extract(hlen + pn_header, end - hlen - pn_header),
                received = in.extract(end, icvlen);

    // Number against the window; nothing moves before the FCS and the ICV pass.
    const bool windowed = !rec.get_field<bytes>(ARWIN).empty();
    uint64_t ext = pn;
    // check only tests the PN and fills ext; the commit after the ICV passes is what moves the
    // window.
    if (windowed)
        if (const uint32_t r = window->check(pn, ext)) return (void)fail(r, SITE_RX_WINDOW);
    // The FCS is recomputed over everything except its own last octets.
    if (with_fcs && !same_bytes(crc32_le(in.extract(0, n - fcs_size)), in.extract(n - fcs_size, fcs_size)))
        return (void)fail(ERR_CRC, SITE_RX_FCS);

    bytes plain, icv;
    if (!protect(qmodes::DECRYPT, nonce(rx_fc, h, pn), aad(rx_fc, h), body, plain, icv))
        return (void)fail(ERR_PROGRAMMING, SITE_RX_PROTECT);
    // On a mismatch the recovered plaintext is erased, and the site tells a BIP failure from an
    // AEAD one.
    if (!same_bytes(icv, received)) {
        plain.serase();
        return (void)fail(ERR_ICV,
                          rec.get_field<cipher_t>(CIPHER) == NULL_CIPHER ? SITE_RX_BIP : SITE_RX_ICV);
    }

    // Authentic: the PN and the window move now.
    if (windowed) {
        // Without a window (an empty ARWIN), the record's PN stays put on receipt.
        window->commit(pn, ext);
        if (get_field(PN) < pn) set_field(PN, pn);
        rec.set_field<bytes>(ARWIN, window->bitmap());
    }
    output->update(0, plain);
}

void qwifi::set_hdr(bytes& hdr) {
    // The PN and key octets are written into the template's last 8 octets.
    if (hdr.get_size() < pn_header) return (void)fail(ERR_PROGRAMMING, SITE_SET_HDR);
    // The template is replaced wholesale. The record's fields are not read back from it, so the
    // two can differ until fields are set again.
    header = hdr;
}

void qwifi::set_field(field_t field, uint64_t value) {
    // Writes one header field into both the template and the record. The offsets come from the
    // record's current frame control, so they assume the template was built for it.
    qwifisa& rec = *sa;
    const uint16_t fc = framectl();
    const uint32_t a4 = four_addresses(fc) ? 6 : 0, q = qos_data(fc) ? 2 : 0, h = ht_control(fc) ? 4 : 0;
    // One frame-control subfield: `bits` of the 16-bit value (t[0] high, t[1] low).
    auto fc_bits = [&](uint16_t bits, unsigned shift) {
        // For example, TYPE with value 2: (2 << 12) & 0x3000 gives 0x2000, which replaces bits 12
        // and 13 of the frame control. The same bits are then copied into template octets 0 and 1.
        const uint16_t v = static_cast<uint16_t>((fc & ~bits) | ((value << shift) & bits));
        rec.set_field<uint16_t>(FRAMECTL, v);
        header[0] = static_cast<uint8_t>((header[0] & ~(bits >> 8)) | (v >> 8 & bits >> 8));
        header[1] = static_cast<uint8_t>((header[1] & ~(bits & 0xFF)) | (v & bits & 0xFF));
    };
    // A write inside the template; a place beyond it (the frame control changed
    // since construction) is refused like a failed condition.
    auto put = [&](uint32_t at, uint32_t n) {
        // Refused when the field would run past the template; ID, the addresses and sequence
        // control ignore this result and set the record anyway.
        if (at + n > header.get_size()) return false;
        put_be(header, at, value, n);
        return true;
    };
    static const struct {
        field_t field;
        uint16_t bits;
        unsigned shift;
    } subfields[] = {{PROTVER, 0xC000, 14}, {TYPE, 0x3000, 12}, {SUBTYPE, 0x0F00, 8}, {TDS, 0x80, 7},
                     {FDS, 0x40, 6},        {MFRAG, 0x20, 5},   {RETRY, 0x10, 4},     {PWRMGMT, 0x08, 3},
                     {MDATA, 0x04, 2},      {WEP, 0x02, 1},     {ORDER, 0x01, 0}};
    for (const auto& s : subfields)
        if (s.field == field) return fc_bits(s.bits, s.shift);
    // The key-id octet is the fourth octet of the PN header, at p + 3.
    const uint32_t keyid_at = 24 + a4 + q + h + 3;
    switch (field) {
        case FRAMECTL:
            // Only the two frame-control octets change and the template keeps its optional fields.
            // Changing the address, QoS or HT bits therefore leaves offsets that put may then
            // refuse.
            rec.set_field<uint16_t>(FRAMECTL, static_cast<uint16_t>(value));
            put(0, 2);
            return;
        case CTLEXT:
            // Only a control frame of subtype 6 in the template takes CTLEXT: the value's low half
            // goes into the upper half of octet 1, whose lower half is set to 6.
            if ((header[0] & 0x30) == 0x20 && (header[1] & 0x0F) == 6) {
                header[1] = static_cast<uint8_t>(value << 4 | 0x06);
                rec.set_field<wifictlext_t>(CTLEXT, static_cast<wifictlext_t>(value & 0xF));
                return;
            }
            break;
        case ID:
            put(2, 2);
            rec.set_field<uint16_t>(ID, static_cast<uint16_t>(value));
            return;
        case ADDR1:
        case ADDR2:
        case ADDR3:
            put(field == ADDR1 ? 4 : field == ADDR2 ? 10 : 16, 6);
            rec.set_field<uint64_t>(field, value);
            return;
        case SEQCTL:
            put(22, 2);
            rec.set_field<uint16_t>(SEQCTL, static_cast<uint16_t>(value));
            return;
        case ADDR4:
            if (a4 && put(24, 6)) return rec.set_field<uint64_t>(ADDR4, value);
            break;
        case QOSCTL:
            if (q && put(24 + a4, 2)) return rec.set_field<uint16_t>(QOSCTL, static_cast<uint16_t>(value));
            break;
        case HTCTL:
            if (h && put(24 + a4 + q, 4)) return rec.set_field<uint32_t>(HTCTL, static_cast<uint32_t>(value));
            break;
        case EXTIV:
        case KEYID:
            if (keyid_at < header.get_size()) {
                const uint8_t m = field == EXTIV ? 0x04 : 0x03;
                // EXTIV puts the value's low bit at 0x04 and KEYID its two low bits at 0x03,
                // leaving the rest of the octet alone.
                const uint8_t v = static_cast<uint8_t>(field == EXTIV ? (value & 1) << 2 : value & 3);
                header[keyid_at] = static_cast<uint8_t>((header[keyid_at] & ~m) | v);
                if (field == EXTIV)
                    rec.set_field<bool>(EXTIV, value & 1);
                else
                    rec.set_field<uint8_t>(KEYID, static_cast<uint8_t>(value & 3));
                return;
            }
            break;
        case PN:
            // The template gets the low 48 bits through pn_octets, and the record gets the value
            // masked to 48 bits.
            put_pn(value);
            rec.set_field<uint64_t>(PN, value & pn_mask);
            return;
        default:
            break;
    }
    // Unknown fields and fields the current frame control does not carry end here.
    fail(ERR_PROGRAMMING, SITE_SET);
}

uint64_t qwifi::get_field(field_t field) {
    // Answers from the record, with frame-control subfields decoded from the record's frame
    // control.
    qwifisa& rec = *sa;
    const uint16_t fc = framectl();
    const bool data = (fc & 0x3000) == 0x1000;
    const bool qos_read = qos_data(fc) && (fc & 0x3F00) != 0x1B00;
    const bool ht_read = ((fc & 0x3F01) != 0x1B01 && (fc & 0x3101) == 0x1101) || (fc & 0x3001) == 0x0001;
    switch (field) {
        case FRAMECTL:
            return fc;
        case PROTVER:
            return fc >> 14;
        case TYPE:
            return (fc >> 12) & 3;
        case SUBTYPE:
            return (fc >> 8) & 0xF;
        case CTLEXT:
            if ((fc & 0x3000) == 0x2000 && (fc & 0x0F) == 6) return (fc >> 4) & 0xF;
            break;
        case TDS:
        case FDS:
        case MFRAG:
        case RETRY:
            // Data frames only. For example, frame control 0x1880 gives TDS 1 and FDS 0, from bits
            // 7 and 6 of the low octet.
            if (data) return (fc >> (7 - (field == TDS ? 0 : field == FDS ? 1 : field == MFRAG ? 2 : 3))) & 1;
            break;
        case PWRMGMT:
            return (fc >> 3) & 1;
        case MDATA:
            return (fc >> 2) & 1;
        case WEP:
            return (fc >> 1) & 1;
        case ORDER:
            return fc & 1;
        case ID:
        case SEQCTL:
            return rec.get_field<uint16_t>(field);
        case ADDR1:
        case ADDR2:
        case ADDR3:
        case PN:
            return rec.get_field<uint64_t>(field);
        case ADDR4:
            if (four_addresses(fc)) return rec.get_field<uint64_t>(ADDR4);
            break;
        case QOSCTL:
            if (qos_read) return rec.get_field<uint16_t>(QOSCTL);
            break;
        case HTCTL:
            if (ht_read) return rec.get_field<uint32_t>(HTCTL);
            break;
        case EXTIV:
            return rec.get_field<bool>(EXTIV) ? 1 : 0;
        case KEYID:
            return rec.get_field<uint8_t>(KEYID);
        case HDRLEN:
            return mac_header_length(fc);
        default:
            break;
    }
    fail(ERR_PROGRAMMING, SITE_GET);
    // All ones marks the failure, together with the status set by fail.
    return ~uint64_t{0};
}

uint64_t qwifi::get_field(field_t field, bytes& f) {
    // Reads a field out of a received frame, with offsets taken from the record's frame control
    // rather than the frame's own. Each read checks that the last octet it needs lies inside the
    // frame. HDRLEN is returned without looking at the frame.
    const uint16_t fc = framectl();
    const uint32_t a4 = four_addresses(fc) ? 6 : 0, q = qos_data(fc) ? 2 : 0, h = ht_control(fc) ? 4 : 0;
    const uint32_t p = 24 + a4 + q + h, n = f.get_size();
    const bool qos_read = qos_data(fc) && (fc & 0x3F00) != 0x1B00;
    const bool ht_read = ((fc & 0x3F01) != 0x1B01 && (fc & 0x3101) == 0x1101) || (fc & 0x3001) == 0x0001;
    // Each read only from a frame that holds the octets it reads.
    auto holds = [n](uint32_t last) { return last < n; };
    switch (field) {
        case FRAMECTL:
            if (holds(1)) return get_be(f, 0, 2);
            break;
        case PROTVER:
            if (holds(0)) return f[0] >> 6;
            break;
        case TYPE:
            if (holds(0)) return (f[0] >> 4) & 3;
            break;
        case SUBTYPE:
            if (holds(0)) return f[0] & 0x0F;
            break;
        case CTLEXT:
            if (holds(1) && (f[0] & 0x30) == 0x20 && (f[1] & 0x0F) == 6) return f[1] >> 4;
            break;
        case TDS:
        case FDS:
        case MFRAG:
        case RETRY:
            if (holds(1) && (f[0] & 0x30) == 0x10)
                return (f[1] >> (7 - (field == TDS ? 0 : field == FDS ? 1 : field == MFRAG ? 2 : 3))) & 1;
            break;
        case PWRMGMT:
        case MDATA:
        case WEP:
        case ORDER:
            if (holds(1))
                return (f[1] >> (field == PWRMGMT ? 3 : field == MDATA ? 2 : field == WEP ? 1 : 0)) & 1;
            break;
        case ID:
            if (holds(3)) return get_be(f, 2, 2);
            break;
        case ADDR1:
        case ADDR2:
        case ADDR3: {
            const uint32_t at = field == ADDR1 ? 4 : field == ADDR2 ? 10 : 16;
            if (holds(at + 5)) return get_be(f, at, 6);
            break;
        }
        case SEQCTL:
            if (holds(23)) return get_be(f, 22, 2);
            break;
        case ADDR4:
            if (a4 && holds(29)) return get_be(f, 24, 6);
            break;
        case QOSCTL:
            if (qos_read && holds(25 + a4)) return get_be(f, 24 + a4, 2);
            break;
        case HTCTL:
            if (ht_read && holds(27 + a4 + q)) return get_be(f, 24 + a4 + q, 4);
            break;
        case PN:
            if (holds(p + 7)) {
                uint64_t v = 0;
                // Octets are taken from PN5 down to PN0, so f[p+7] is the most significant and
                // f[p] the least, the inverse of put_pn.
                for (uint32_t i = 6; i-- > 0;) v = v << 8 | f[p + pn_place[i]];
                return v;
            }
            break;
        case EXTIV:
            if (holds(p + 3)) return (f[p + 3] >> 2) & 1;
            break;
        case KEYID:
            if (holds(p + 3)) return f[p + 3] & 3;
            break;
        case HDRLEN:
            return p;
        default:
            break;
    }
    fail(ERR_PROGRAMMING, SITE_GET_FRAME);
    return ~uint64_t{0};
}

void qwifi::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) { sa->to_xml(printer, dir); }

void qwifi::kdf(auth_t alg, bytes_ptr& key, bytes_ptr& label, bytes_ptr& context, bytes_ptr& out,
                uint32_t bits) {
    // Counter-mode HMAC KDF: block i is the HMAC of i as two big-endian octets, then the label,
    // the context and the bit length as two big-endian octets. Blocks are joined until
    // ceil(bits/8) octets exist, and the rest is cut. For example, 384 bits with HMAC-SHA-256 need
    // 48 octets: two 32-octet blocks, with 16 octets dropped.
    if (alg != HMAC_SHA1 && alg != HMAC_SHA2_256 && alg != HMAC_SHA2_384 && alg != HMAC_SHA2_512) {
        std::cerr << "In qwifi::kdf(), unsupported PRF mode : " << EnumString<auth_t>::From(alg) << std::endl;
        return;
    }
    const uint64_t n = (uint64_t{bits} + 7) / 8;
    bytes k = key ? bytes(*key, BIG) : bytes(), result;
    // The HMAC shortens a key longer than its block by hashing it, as the KDF asks.
    auto mac = ciphers::get_auth(alg, k.empty() ? nullptr : k.get_ptr(), k.get_size(), qmodes::ENCRYPT, 0, 0);
    // The key copy is erased once the HMAC is keyed.
    k.serase();
    bytes tail = label ? bytes(*label, BIG) : bytes();
    if (context) tail.append(bytes(*context, BIG));
    bytes length(2);
    // Only the low 16 bits of bits go into the length field.
    put_be(length, 0, bits & 0xFFFF, 2);
    tail.append(length);
    for (uint16_t i = 1; result.get_size() < n; ++i) {
        bytes block(2);
        put_be(block, 0, i, 2);
        block.append(tail);
        mac->ProcessData(block.get_ptr(), block.get_size());
        bytes h(64);
        // The result is read into 64 octets and then cut to the hash length: 20, 32, 48 or 64.
        mac->result(h.get_ptr(), 64);
        h.resize(alg == HMAC_SHA1 ? 20 : alg == HMAC_SHA2_256 ? 32 : alg == HMAC_SHA2_384 ? 48 : 64);
        result.append(h);
    }
    out = std::make_shared<bytes>(result.extract(0, static_cast<uint32_t>(n)));
    // The uncut blocks are erased after the output copy is made.
    result.serase();
}

}  // namespace Quorvex
