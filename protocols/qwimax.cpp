// WiMAX MAC PDU encapsulation and decapsulation (IEEE 802.16 CCM and CRC-32).
#include "qwimax.h"

#include "ciphers.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

// Header bit masks: BIT7 is HT in byte 0 and ESF in byte 1, BIT6 is EC in byte 0 and CI in byte 1,
// and BIT3 is EH in the advanced header's byte 0.
constexpr uint8_t BIT7 = 0x80, BIT6 = 0x40, BIT3 = 0x08;
// 5 header bytes, then 4 zero bytes, then 4 PN bytes, which makes 13; the PN therefore starts at
// offset 9.
constexpr uint32_t nonce_size = 13;

bytes pn_bytes(uint32_t pn) {
    bytes b(4);
    // Least significant byte first: a PN of 0x01020304 becomes the bytes 04 03 02 01.
    for (uint32_t i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(pn >> (8 * i));
    return b;
}

uint32_t pn_of(const bytes& a, uint32_t at) {
    // The inverse of pn_bytes. The caller must make sure a holds at + 4 bytes.
    return uint32_t(a[at]) | uint32_t(a[at + 1]) << 8 | uint32_t(a[at + 2]) << 16 | uint32_t(a[at + 3]) << 24;
}

// Nonce: the header's first five bytes (zero where it is shorter), four zero bytes, the PN bytes.
bytes nonce_of(const bytes& header, const bytes& pn) {
    bytes n(nonce_size);
    for (uint32_t i = 0; i < 5 && i < header.get_size(); ++i) n[i] = header[i];
    n.update(9, pn);
    return n;
}

// CCM with an 8-byte tag over one PDU: `in` encrypted or decrypted into `out`,
// aad authenticated, the tag written. False when the cipher refuses the key
// or the PDU is too long for the nonce's length field.
bool ccm(cipher_t cipher, qmodes::dir_t dir, bytes key, bytes nonce, const bytes& in, const bytes& aad,
         bytes& out, bytes& tag) {
    // Any cipher other than AES_CCM selects SM4. The tag length is qwimax::icv_size.
    auto m =
        ciphers::get_cipher(cipher == AES_CCM ? qmodes::AES : qmodes::SM4, dir, qmodes::CCM, key.get_ptr(),
                            key.get_size(), nonce.get_ptr(), nonce.get_size(), qwimax::icv_size, 0, 0);
    // The by-value key is erased as soon as get_cipher has taken it, before either check below can
    // return.
    key.serase();
    // A false return is turned into ERR_PROGRAMMING by both encap and decap.
    if (!m->has_engine() || !qmodes::ccm_fits(nonce.get_size(), in.get_size())) return false;
    bytes text(in), a(aad);
    out = bytes(in.get_size());
    // Empty buffers are passed as nullptr with length 0, never as a pointer into an empty array.
    m->ProcessData(text.empty() ? nullptr : text.get_ptr(), out.empty() ? nullptr : out.get_ptr(),
                   text.get_size(), a.empty() ? nullptr : a.get_ptr(), a.get_size(), nullptr, 0);
    tag = bytes(qwimax::icv_size);
    m->result(tag.get_ptr(), qwimax::icv_size);
    return true;
}

}  // namespace

// The direction comes from the record, or is ENCAP when none is given. A null record is replaced
// by a default qwimaxsa, and because record is a reference, the caller gets that record back.
// init() must run before the window is built so that the header reflects the record.
qwimax::qwimax(std::shared_ptr<qrand>& r, std::shared_ptr<qwimaxsa>& record, std::string& list)
    : qprotocol(record ? record->get_field<direction_t>(DIRECTION) : ENCAP, r), conditions(list) {
    if (!record) record = std::make_shared<qwimaxsa>();
    sa = record;
    if (!rand) rand = std::make_shared<qrand>();
    init();
    // The window tracks PN, with ARLEN as its length and ARWIN as its bitmap.
    window = qwindow<uint32_t, uint32_t>::on_record(rand, WIMAX, *sa, {PN, PN, ARLEN, ARWIN}, false);
}

bool qwimax::advanced() const {
    const wimaxmode_t m = sa->get_field<wimaxmode_t>(MODE);
    // Only the two AGMH modes use the advanced header; every other mode uses the generic one.
    return m == AGMH_OFDM || m == AGMH_OFDMA;
}

void qwimax::init() {
    qwimaxsa& rec = *sa;
    header = bytes(generic_header);
    // The advanced header sets only FID (high nibble) and EH (bit 3) of byte 0, and returns before
    // any generic byte is written.
    if (advanced()) {
        header = bytes(advanced_header);
        header[0] = static_cast<uint8_t>(rec.get_field<uint8_t>(FID) << 4);
        if (rec.get_field<bool>(EH)) header[0] |= BIT3;
        return;
    }
    // TYPE is masked to 6 bits; for example, TYPE 0x45 with HT clear and EC set gives 0x40 | 0x05
    // = 0x45.
    header[0] =
        static_cast<uint8_t>((rec.get_field<bool>(HT) ? BIT7 : 0) | (rec.get_field<bool>(EC) ? BIT6 : 0) |
                             (rec.get_field<uint8_t>(TYPE) & 0x3F));
    header[1] =
        static_cast<uint8_t>((rec.get_field<bool>(ESF) ? BIT7 : 0) | (rec.get_field<bool>(CI) ? BIT6 : 0) |
                             (rec.get_field<uint8_t>(EKS) & 3) << 4);
    // CID is big-endian in bytes 3 and 4: 0x1234 gives 0x12 then 0x34. LENGTH and HCS are left as
    // allocated and are written only through set_field.
    const uint16_t cid = rec.get_field<uint16_t>(CID);
    header[3] = static_cast<uint8_t>(cid >> 8);
    header[4] = static_cast<uint8_t>(cid);
}

bool qwimax::begin(bytes_ptr& output) {
    status = 0;
    if (!output) output = std::make_shared<bytes>();
    output->clear();
    // With no record, encap and decap return at once, leaving output empty and status 0.
    return has_record();
}

bool qwimax::protect(qmodes::dir_t dir, const bytes& hdr, const bytes& pnb, const bytes& payload, bool ec,
                     bytes& out, bytes& tag) {
    // Header and PN are authenticated; with EC clear the payload too, and nothing is encrypted.
    bytes aad = hdr;
    aad.append(pnb);
    // With EC clear, the payload goes into the AAD and ccm gets an empty input, so out stays empty
    // and only the tag is produced.
    if (!ec) aad.append(payload);
    return ccm(sa->get_field<cipher_t>(CIPHER), dir, sa->get_field<bytes>(CIPHERKEY), nonce_of(hdr, pnb),
               ec ? payload : bytes(), aad, out, tag);
}

void qwimax::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    if (!begin(output)) return;
    qwimaxsa& rec = *sa;
    const bytes in = input ? bytes(*input, BIG) : bytes();
    const uint32_t pn = rec.get_field<uint32_t>(PN);
    // The last number: the next could only wrap to 0 and repeat a nonce.
    if (pn == 0xFFFFFFFFu) {
        fail(ERR_ROLLOVER, SITE_EXHAUSTED);
        return;
    }
    uint32_t wpn = pn;
    // A drawn condition may replace the PN with another number. The PDU is still built with that
    // number even when inject reports an error.
    if (window->draws()) {
        const auto c = window->inject(conditions, pn, pn, "qwimax::encap_packet()");
        wpn = c.number;
        if (c.error) fail(c.error, SITE_REPLAY);
    }

    const bytes pnb = pn_bytes(wpn);
    const bool ec = rec.get_field<bool>(EC);
    bytes text, tag;
    if (!protect(qmodes::ENCRYPT, header, pnb, in, ec, text, tag))
        return (void)fail(ERR_PROGRAMMING, SITE_TX_CIPHER);
    // The PDU is the header, 4 PN bytes, the payload (encrypted when EC is set), the tag, and,
    // with CI set, a CRC-32 over all of those.
    bytes pdu = header;
    pdu.append(pnb);
    pdu.append(ec ? text : in);
    pdu.append(tag);
    if (rec.get_field<bool>(CI)) pdu.append(crc32_le(pdu));
    output->update(0, pdu);

    // A plain packet moves the record; a drawn condition or a step back does not.
    if (status == 0) {
        // With a record PN of 5: a wpn of 5 stores 6, a wpn of 9 stores 9, and a wpn of 3 leaves
        // 5.
        if (wpn > pn)
            rec.set_field<uint32_t>(PN, wpn);
        else if (wpn == pn)
            rec.set_field<uint32_t>(PN, wpn + 1);
    }
}

void qwimax::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    if (!begin(output)) return;
    qwimaxsa& rec = *sa;
    const bytes in = input ? bytes(*input, BIG) : bytes();
    // Only the generic header is taken apart.
    if (advanced()) {
        fail(ERR_PROGRAMMING, SITE_RX_AGMH);
        return;
    }
    // CI is taken from the received byte 1, not from the record. The length guard tests n >= 2
    // first, so even a 1-byte input is rejected as short rather than indexed.
    const uint32_t n = in.get_size(), least = generic_header + pn_size + icv_size;
    const bool ci = n >= 2 && (in[1] & BIT6);
    if (n < least + (ci ? crc_size : 0)) {
        fail(ERR_MALFORMED, SITE_RX_SHORT);
        return;
    }
    // body drops the CRC. The text lies between the PN and the ICV, and textlen is zero when only
    // the fixed parts are present.
    const uint32_t body = ci ? n - crc_size : n;
    const uint32_t textlen = body - least;
    const bytes hdr = in.extract(0, generic_header), pnb = in.extract(generic_header, pn_size);
    const bytes text = in.extract(generic_header + pn_size, textlen),
                icv = in.extract(body - icv_size, icv_size);
    const uint32_t number = pn_of(in, generic_header);

    // Number against the window; nothing moves before the CRC and the ICV pass.
    const bool windowed = !rec.get_field<bytes>(ARWIN).empty();
    uint32_t ext = number;
    if (windowed)
        if (const uint32_t r = window->check(number, ext)) {
            fail(r, SITE_RX_WINDOW);
            return;
        }
    if (ci && !same_bytes(crc32_le(in.extract(0, body)), in.extract(body, crc_size))) {
        fail(ERR_CRC, SITE_RX_CRC);
        return;
    }
    // EC is read from the received header, so the record's EC setting plays no part in
    // decapsulation.
    const bool ec = in[0] & BIT6;
    bytes plain, tag;
    if (!protect(qmodes::DECRYPT, hdr, pnb, text, ec, plain, tag))
        return (void)fail(ERR_PROGRAMMING, SITE_RX_CIPHER);
    if (!same_bytes(tag, icv)) {
        // The unverified plaintext is erased, and output stays empty.
        plain.serase();
        fail(ERR_ICV, SITE_RX_ICV);
        return;
    }

    // Authentic: the PN and the window move now.
    if (windowed) {
        window->commit(number, ext);
        // The window's bitmap is written back to ARWIN, so the record carries the window state.
        rec.set_field<bytes>(ARWIN, window->bitmap());
    }
    // PN only moves forward; an older number accepted by the window leaves it unchanged.
    if (number > rec.get_field<uint32_t>(PN)) rec.set_field<uint32_t>(PN, number);
    // With EC clear, the authenticated payload is returned exactly as received.
    output->update(0, ec ? plain : text);
}

// Edits only the cached header bytes, except PN, which goes to the record. The record's own fields
// are not changed, so rebuilding the header from the record would undo these edits.
void qwimax::set_field(field_t field, uint64_t value) {
    if (!has_record()) return;
    const bool agmh = advanced();
    const uint8_t v = static_cast<uint8_t>(value);
    auto put = [&](uint32_t at, uint8_t mask, uint8_t bits) {
        // Only the bits in mask change; for example, put(1, 0x30, 0x20) on 0xC5 gives 0xE5.
        header[at] = static_cast<uint8_t>((header[at] & ~mask) | (bits & mask));
    };
    switch (field) {
        case TYPE:
            return put(0, 0x3F, v);
        case HT:
            return put(0, BIT7, (v & 1) ? BIT7 : 0);
        case EC:
            return put(0, BIT6, (v & 1) ? BIT6 : 0);
        case ESF:
            return put(1, BIT7, (v & 1) ? BIT7 : 0);
        case CI:
            return put(1, BIT6, (v & 1) ? BIT6 : 0);
        case EKS:
            return put(1, 0x30, static_cast<uint8_t>((v & 3) << 4));
        case FID:
            // FID and EH exist only in the advanced header; in generic mode they fall through to
            // fail.
            if (agmh) return put(0, 0xF0, static_cast<uint8_t>((v & 0xF) << 4));
            break;
        case EH:
            if (agmh) return put(0, BIT3, (v & 1) ? BIT3 : 0);
            break;
        case LENGTH: {
            // LENGTH holds 11 bits. In generic mode, 0x2A5 puts 2 in the low 3 bits of byte 1 and
            // 0xA5 in byte 2. In advanced mode, the same bits go into bytes 0 and 1.
            const uint32_t at = agmh ? 0 : 1;
            put(at, 7, static_cast<uint8_t>(value >> 8));
            header[at + 1] = v;
            return;
        }
        case CID:
            // The advanced header has no CID or HCS bytes.
            if (!agmh) {
                header[3] = static_cast<uint8_t>(value >> 8);
                header[4] = v;
                return;
            }
            break;
        case HCS:
            if (!agmh) return put(5, 0xFF, v);
            break;
        case PN:
            sa->set_field<uint32_t>(PN, static_cast<uint32_t>(value));
            return;
        default:
            break;
    }
    // Reached by any field the current header layout does not hold, and by any field not listed
    // above.
    fail(ERR_PROGRAMMING, SITE_SET);
}

uint64_t qwimax::get_field(field_t field, bytes& pdu) {
    // Every field is read in the generic layout, and only from a PDU that holds it.
    static const struct {
        field_t field;
        uint32_t last;  // index of the field's last byte
    } reach[] = {{HT, 0},  {EC, 0},     {TYPE, 0}, {ESF, 1}, {CI, 1},
                 {EKS, 1}, {LENGTH, 2}, {CID, 4},  {HCS, 5}, {PN, generic_header + pn_size - 1}};
    for (const auto& r : reach) {
        if (r.field != field || pdu.get_size() <= r.last) continue;
        auto at = [&](uint32_t i) -> uint64_t { return pdu[i]; };
        switch (field) {
            case HT:
                return at(0) >> 7;
            case EC:
                return (at(0) >> 6) & 1;
            case TYPE:
                return at(0) & 0x3F;
            case ESF:
                return at(1) >> 7;
            case CI:
                return (at(1) >> 6) & 1;
            case EKS:
                return (at(1) >> 4) & 3;
            case LENGTH:
                return (at(1) & 7) << 8 | at(2);
            case CID:
                return at(3) << 8 | at(4);
            case HCS:
                return at(5);
            default:
                // Only PN reaches this case, and it is read little-endian right after the generic
                // header.
                return pn_of(pdu, generic_header);
        }
    }
    // The error is reported only when a record exists; the all-ones value is returned either way.
    if (sa) fail(ERR_PROGRAMMING, SITE_GET_PDU);
    return ~uint64_t{0};
}

void qwimax::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    // Writes nothing when there is no record.
    if (sa) sa->to_xml(printer, dir);
}

}  // namespace Quorvex
