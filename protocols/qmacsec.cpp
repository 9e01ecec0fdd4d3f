// MACsec encapsulation and decapsulation (IEEE 802.1AE; XPN after 802.1AEbw).
#include "qmacsec.h"

#include <algorithm>
#include <cstdlib>

#include "ciphers.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

// Flag bits of the TCI/AN byte, which sits at offset 14 of the SecTAG; passed_unchecked and
// forbidden_flags test combinations of them, and encap_packet and decap_packet branch on E, C and
// SC.
constexpr uint8_t TCI_ES = 0x40, TCI_SC = 0x20, TCI_SCB = 0x10, TCI_E = 0x08, TCI_C = 0x04;
// Offsets within these 20 bytes are 0 to 11 for the addresses, 12 for the EtherType, 14 for the
// TCI/AN, 15 for SL and 16 to 19 for PN; set_field and decap_packet index them directly.
constexpr uint32_t sectag_header = 20;  // addresses, EtherType, TCI/AN, SL, PN
constexpr uint32_t sci_length = 8;
// A record's ICVLEN is clamped to this, so a truncated ICV never reaches past the full tag that
// gcm writes.
constexpr uint32_t gcm_tag = qmacsec::max_icv;
// In XPN mode the salt must be exactly this long; salt_refused enforces it, because nonce XORs it
// over a 12-byte value.
constexpr uint32_t xpn_salt = 12;

// Big-endian read of four bytes; the caller must ensure at + 3 is inside the array. For example,
// bytes 81 00 00 05 at offset 12 give 0x81000005, which is_vlan_tag takes as a tag.
uint32_t read32(const bytes& a, uint32_t at) {
    return uint32_t(a[at]) << 24 | uint32_t(a[at + 1]) << 16 | uint32_t(a[at + 2]) << 8 | a[at + 3];
}

// The low 48 bits, most significant byte first.
bytes mac_address(uint64_t v) { return qprotocol::to_array(v).extract(2, 6); }

// For example, joined(1, 5) is 0x100000005, so an XPN and PN pair compares as one 64-bit count.
uint64_t joined(uint32_t high, uint32_t low) { return uint64_t(high) << 32 | low; }

bool equal_tags(const bytes& a, const bytes& b) {
    if (a.get_size() != b.get_size()) return false;
    // Arrays of different lengths have already returned false above.
    uint8_t diff = 0;  // no early exit: the time taken does not tell where a tag differs
    for (uint32_t i = 0; i < a.get_size(); ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

// AES-GCM over one frame: `in` is encrypted or decrypted into the result
// (nothing for an integrity-only frame), aad authenticated, tag written.
bool gcm(qmodes::dir_t dir, bytes key, bytes iv, bytes in, bytes aad, bytes& out, bytes& tag) {
    // A full-length tag is always requested, whatever ICVLEN says; callers truncate it.
    auto m = ciphers::get_cipher(qmodes::AES, dir, qmodes::GCM, key.get_ptr(), key.get_size(), iv.get_ptr(),
                                 iv.get_size(), gcm_tag, 0, 0);
    // The key argument is erased as soon as the cipher is built from it.
    key.serase();
    // Without an engine, false is returned and out and tag are left as they were.
    if (!m->has_engine()) return false;
    // The output matches the input size, so an integrity-only frame (empty in) yields an empty
    // output and only the aad is authenticated.
    out = bytes(in.get_size());
    m->ProcessData(in.empty() ? nullptr : in.get_ptr(), out.empty() ? nullptr : out.get_ptr(), in.get_size(),
                   aad.empty() ? nullptr : aad.get_ptr(), aad.get_size(), nullptr, 0);
    tag = bytes(gcm_tag);
    // The tag is always gcm_tag bytes long.
    m->result(tag.get_ptr(), gcm_tag);
    return true;
}

}  // namespace

qmacsec::qmacsec(std::shared_ptr<qrand>& r, std::shared_ptr<qmacsecsa>& record, std::string& list)
    : qprotocol(record ? record->get_field<direction_t>(DIRECTION) : ENCAP, r), conditions(list) {
    // With no record, the direction defaults to ENCAP, and a fresh record is created and written
    // back through the reference so the caller shares it.
    if (!record) record = std::make_shared<qmacsecsa>();
    sa = record;
    if (!rand) rand = std::make_shared<qrand>();
    scibytes = bytes(sci_length);
    header = bytes(12);
    // A mode whose name contains XPN turns USEXT on before the window is built, so the window and
    // nonce both use extended numbering.
    if (EnumString<macsecmode_t>::From(sa->get_field<macsecmode_t>(MODE)).find("XPN") != std::string::npos)
        sa->set_field<bool>(USEXT, true);
    msinit(sa->get_field<uint64_t>(SOURCE), sa->get_field<uint64_t>(DESTINATION),
           sa->get_field<uint64_t>(SCI), sa->get_field<uint16_t>(ETHERTYPE), sa->get_field<uint8_t>(SL));
    // The replay window is built from the record's PN, XPN, ARLEN and ARWIN.
    window = qwindow<uint32_t, uint32_t>::on_record(rand, MACSEC, *sa, {PN, XPN, ARLEN, ARWIN},
                                                    sa->get_field<bool>(USEXT));
}

void qmacsec::msinit(uint64_t source, uint64_t destination, uint64_t sci, uint16_t ethertype, uint8_t sl) {
    if (!has_record()) return;
    const std::string now = currentDateTime();
    // All three times get the same timestamp.
    for (field_t f : {CREATETIME, STARTTIME, STOPTIME}) sa->set_field<std::string>(f, now);
    // Built whole each time: a second call gives the same 20 bytes, not 28.
    header = mac_address(destination);
    header.append(mac_address(source));
    header.append(to_array(ethertype));
    header.append(to_array(sa->get_field<uint8_t>(TCIAN)));
    header.append(to_array(sl));
    // This is the stored PN; encap_packet later overwrites offset 16 with the number the frame
    // actually carries.
    header.append(to_array(sa->get_field<uint32_t>(PN)));
    scibytes = to_array(sci);
}

bool qmacsec::salt_refused() {
    if (!sa->get_field<bool>(USEXT) || sa->get_field<bytes>(SALT).get_size() == xpn_salt) return false;
    fail(ERR_SALT_SIZE, SITE_SALT);
    return true;
}

// Builds the 12-byte GCM IV. Without XPN, it is the 8 SCI bytes followed by the 4 PN bytes. With
// XPN, it is SSCI, XPN and PN (4 bytes each) XORed with the 12-byte salt. Returns false only when
// the salt length is refused.
bool qmacsec::nonce(const bytes& sci_bytes, uint32_t xpn, uint32_t pn, bytes& out) {
    if (!sa->get_field<bool>(USEXT)) {
        out = sci_bytes;
        out.append(to_array(pn));
        return true;
    }
    if (salt_refused()) return false;
    const bytes salt = sa->get_field<bytes>(SALT);
    out = to_array(sa->get_field<uint32_t>(SSCI));
    out.append(to_array(xpn));
    out.append(to_array(pn));
    out ^= salt;
    return true;
}

void qmacsec::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    // The status is reset per frame, so the later status check sees only failures raised for this
    // frame.
    status = 0;
    if (!output) output = std::make_shared<bytes>();
    if (!has_record()) return;
    qmacsecsa& rec = *sa;
    // A null input is treated as an empty payload.
    const bytes in = input ? *input : bytes();
    const uint8_t tci = rec.get_field<uint8_t>(TCIAN);
    if (forbidden_flags(tci)) {
        output->clear();
        fail(ERR_PROGRAMMING, SITE_TX_FLAGS);
        return;
    }
    if (!rec.get_field<bool>(INUSE) || !rec.get_field<bool>(ENTRANSMIT)) {
        output->clear();
        fail(ERR_PROGRAMMING, SITE_TX_ENABLE);
        return;
    }
    // A frame that cannot be protected is refused before SL, the number, the
    // record or the window move, and before a condition is drawn.
    if (salt_refused()) {
        output->clear();
        return;
    }
    // SL is derived from the payload length and also written into header byte 15.
    set_field(SL, short_length(in.get_size()));

    // Numbering, with the receiver's verdict for an injected condition.
    const uint32_t pn = rec.get_field<uint32_t>(PN), xpn = rec.get_field<uint32_t>(XPN);
    // Unsigned arithmetic makes pn 0xFFFFFFFF give wpn 0, which the rollover checks below catch.
    uint32_t wpn = pn + 1, wxpn = xpn;
    if (window->draws()) {
        // A receiver records no number of a frame it hands back unchecked: the
        // verdict for such a frame comes from a copy, and the window stays.
        auto model = !passed_unchecked(tci)
                         ? window
                         : std::make_shared<qwindow<uint32_t, uint32_t>>(
                               rand, MACSEC, window->top(), window->top_extension(),
                               rec.get_field<bool>(USEXT), rec.get_field<uint32_t>(ARLEN), window->bitmap());
        const auto c = model->inject(conditions, pn, xpn, "qmacsec::encap_packet()");
        wpn = c.number;
        // An injected error sets status, which routes the numbering below to header_only.
        if (c.error) fail(c.error, SITE_REPLAY);
    }
    // The record moves only with a frame that carries no condition and whose
    // number grew; any other frame carries its number in the header alone.
    auto header_only = [&] { header.update(16, to_array(wpn)); };
    if (rec.get_field<bool>(USEXT)) {
        // A wrap of the low number raises the extension. For example, pn 0xFFFFFFFF and wpn 0 make
        // wxpn become xpn + 1.
        if (wpn < 0x1000000u && pn >= 0xFF000000u) ++wxpn;
        // This happens only when XPN itself would wrap, for example xpn 0xFFFFFFFF giving wxpn 0.
        // The record is not moved.
        if (wxpn <= 0xFFFFFFu && xpn >= 0xFF000000u) {
            fail(ERR_ROLLOVER, SITE_ROLLOVER);
        } else if (status != 0) {
            header_only();
        } else if (wpn > pn || wxpn > xpn) {
            set_field(PN, wpn);
            rec.set_field<uint32_t>(XPN, wxpn);
        } else {
            header_only();
        }
    } else if (wpn <= 0xFFFFFFu && pn >= 0xFF000000u) {
        fail(ERR_ROLLOVER, SITE_ROLLOVER);
    } else if (status != 0 || wpn <= pn) {
        header_only();
    } else {
        set_field(PN, wpn);
    }

    bytes frame = header;
    // The SCI travels in the SecTAG only when SC is set, but the IV uses scibytes either way.
    if (tci & TCI_SC) frame.append(scibytes);
    bytes iv;
    if (!nonce(scibytes, wxpn, wpn, iv)) {
        output->clear();
        return;
    }
    const uint32_t icvlen = std::min(rec.get_field<uint32_t>(ICVLEN), gcm_tag);
    // Encryption needs both E and C. With E clear, the frame is integrity-only and the payload is
    // authenticated as aad.
    const bool encrypt = (tci & TCI_E) && (tci & TCI_C), protect = !passed_unchecked(tci);
    if (protect) {
        bytes aad = frame, text, tag;
        // Integrity-only: the plaintext payload is appended to the aad, and no text is encrypted.
        if (!encrypt) aad.append(in);
        if (!gcm(qmodes::ENCRYPT, rec.get_field<bytes>(SAKEY), iv, encrypt ? in : bytes(), aad, text, tag)) {
            fail(ERR_PROGRAMMING, SITE_TX_CIPHER);
            return;
        }
        frame.append(encrypt ? text : in);
        // Only the first icvlen bytes of the tag are sent.
        frame.append(tag.extract(0, icvlen));
    } else {
        frame.append(in);  // E without C: sent as it is, without ICV
    }

    // VLAN tags stand outside the protected region.
    bytes tags;
    // Only nonzero tags are added. They go in at offset 12, after the addresses, so they are
    // outside the authenticated bytes.
    for (field_t f : {VLANTAG1, VLANTAG2})
        if (const uint32_t t = rec.get_field<uint32_t>(f)) tags.append(to_array(t));
    frame.insert(12, tags);
    output->update(0, frame);
}

void qmacsec::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    status = 0;
    if (!output) output = std::make_shared<bytes>();
    if (!has_record()) return;
    qmacsecsa& rec = *sa;
    const bytes in = input ? *input : bytes();
    const uint32_t n = in.get_size();
    // Clears the output and reports ERR_MALFORMED at the short-frame site; every length check uses
    // it.
    auto malformed = [&] {
        output->clear();
        fail(ERR_MALFORMED, SITE_RX_SHORT);
    };
    auto refuse = [&](uint32_t error, site where) {
        output->clear();
        fail(error, where);
    };

    // VLAN tags: which are present, whether they match, where the SecTAG starts.
    if (n < 16) return malformed();
    const uint32_t w1 = read32(in, 12);
    uint32_t tags = 0;
    if (is_vlan_tag(w1)) {
        if (n < 20) return malformed();
        const uint32_t w2 = read32(in, 16);
        tags = is_vlan_tag(w2) ? 2 : 1;
        // A frame with one tag carries the one its sender puts first.
        const bool match = tags == 1 ? same_vlan(w1, first_tag(rec))
                                     : same_vlan(w1, rec.get_field<uint32_t>(VLANTAG1)) ||
                                           same_vlan(w2, rec.get_field<uint32_t>(VLANTAG2));
        if (!match) {
            fail(ERR_VLAN, SITE_RX_VLAN);
            // A VLAN mismatch passes the frame through unchanged and only sets the status.
            output->update(0, in);
            return;
        }
    }
    bytes frame = in.extract(0, 12);
    // The VLAN tags are removed, so the following offsets match the SecTAG layout that
    // encap_packet built.
    frame.append(in.extract(12 + 4 * tags, n - 12 - 4 * tags));
    const uint32_t size = frame.get_size();
    if (size < sectag_header) return malformed();
    const uint8_t tci = frame[14];
    const uint32_t hdrlen = tci & TCI_SC ? sectag_header + sci_length : sectag_header;
    const uint32_t icvlen = std::min(rec.get_field<uint32_t>(ICVLEN), gcm_tag);
    const bool passed = passed_unchecked(tci), encrypted = (tci & TCI_E) && (tci & TCI_C);
    // For example, with SC set and ICVLEN 16, at least 28 + 16 = 44 bytes are needed; passthrough
    // frames need only the header.
    if (size < hdrlen + (passed ? 0 : icvlen)) return malformed();

    // Packet number against the window; nothing moves before the ICV verifies.
    const uint32_t number = read32(frame, 16);
    const uint32_t pn = rec.get_field<uint32_t>(PN), xpn = rec.get_field<uint32_t>(XPN);
    // The window is used only when the record holds an ARWIN bitmap.
    const bool usext = rec.get_field<bool>(USEXT), windowed = !rec.get_field<bytes>(ARWIN).empty();
    uint32_t wxpn = xpn;
    if (windowed) {
        // A nonzero result is the error code refusing the frame before any state changes.
        if (const uint32_t r = window->check(number, wxpn)) return refuse(r, SITE_RX_WINDOW);
    } else if (number == 0 && pn == 0xFFFFFFFFu) {
        wxpn = xpn + 1;
    }
    if (forbidden_flags(tci)) return refuse(ERR_PROGRAMMING, SITE_RX_FLAGS);
    if (!rec.get_field<bool>(INUSE) || !rec.get_field<bool>(ENRECEIVE))
        return refuse(ERR_PROGRAMMING, SITE_RX_ENABLE);

    bytes iv;
    const bytes sci_bytes =
        tci & TCI_SC ? frame.extract(sectag_header, sci_length) : to_array(rec.get_field<uint64_t>(SCI));
    if (!nonce(sci_bytes, wxpn, number, iv)) {
        output->clear();
        return;
    }
    // Passthrough frames are returned whole, VLAN tags and SecTAG included, after the IV has been
    // built.
    if (passed) {
        output->update(0, in);  // E without C: neither protected nor checked
        return;
    }
    const bytes icv = frame.extract(size - icvlen, icvlen);
    bytes aad, text, tag, candidate;
    // For an encrypted frame, the aad is the SecTAG (with SCI) and the text lies between it and
    // the ICV. Otherwise everything before the ICV is aad.
    if (encrypted) {
        aad = frame.extract(0, hdrlen);
        text = frame.extract(hdrlen, size - hdrlen - icvlen);
    } else {
        aad = frame.extract(0, size - icvlen);
    }
    if (!gcm(qmodes::DECRYPT, rec.get_field<bytes>(SAKEY), iv, text, aad, candidate, tag)) {
        output->clear();
        fail(ERR_PROGRAMMING, SITE_RX_CIPHER);
        return;
    }
    // For an integrity-only frame, the payload is the authenticated bytes after the SecTAG.
    if (!encrypted) candidate = aad.extract(hdrlen, aad.get_size() - hdrlen);
    if (!equal_tags(tag.extract(0, icvlen), icv)) {
        // The unverified plaintext is erased before refusing.
        candidate.serase();
        return refuse(ERR_ICV, SITE_RX_ICV);
    }

    // Authentic: the window, PN and XPN move now. PN and XPN follow with or
    // without a window: the XPN of the frames after a wrap is found from them.
    if (windowed) window->commit(number, wxpn);
    // For example, with XPN, xpn 1 and pn 0xFFFFFFF0, a frame numbered 5 with wxpn 2 gives
    // 0x200000005 > 0x1FFFFFFF0, so PN becomes 5 and XPN becomes 2.
    if (usext ? joined(wxpn, number) > joined(xpn, pn) : number > pn) {
        set_field(PN, number);
        if (usext) rec.set_field<uint32_t>(XPN, wxpn);
    }
    if (windowed) rec.set_field<bytes>(ARWIN, window->bitmap());
    output->update(0, candidate);
}

// Keeps the cached header bytes and the record in step: the EtherType at offset 12, SL at 15 and
// PN at 16. SCI also refreshes scibytes.
void qmacsec::set_field(field_t field, uint64_t value) {
    if (!has_record()) return;
    qmacsecsa& rec = *sa;
    const direction_t dir = rec.get_field<direction_t>(DIRECTION);
    switch (field) {
        case ETHERTYPE:
            header.update(12, to_array(static_cast<uint16_t>(value)));
            rec.set_field<uint16_t>(ETHERTYPE, static_cast<uint16_t>(value));
            return;
        case SL:
            header.update(15, to_array(static_cast<uint8_t>(value)));
            rec.set_field<uint8_t>(SL, static_cast<uint8_t>(value));
            return;
        case TCIAN:
            rec.set_field<uint8_t>(TCIAN, static_cast<uint8_t>(value));
            return;
        case PN:
            header.update(16, to_array(static_cast<uint32_t>(value)));
            rec.set_field<uint32_t>(PN, static_cast<uint32_t>(value));
            return;
        case XPN:
        case SSCI:
            rec.set_field<uint32_t>(field, static_cast<uint32_t>(value));
            return;
        case SCI:
            scibytes = to_array(value);
            rec.set_field<uint64_t>(SCI, value);
            return;
        case PROTECTFRAMES:
            rec.set_field<bool>(PROTECTFRAMES, value != 0);
            return;
        case ENRECEIVE:
        case ENTRANSMIT:
            // ENRECEIVE is accepted only in a receiving direction, and ENTRANSMIT only in a
            // sending one. Enabling stamps STARTTIME and disabling stamps STOPTIME.
            if (field == ENRECEIVE ? is_receiving(dir) : is_sending(dir)) {
                rec.set_field<bool>(field, value != 0);
                rec.set_field<std::string>(value != 0 ? STARTTIME : STOPTIME, currentDateTime());
                return;
            }
            break;
        default:
            break;
    }
    // Reached by unlisted fields and by an enable set in the wrong direction.
    fail(ERR_PROGRAMMING, SITE_SET);
}

uint64_t qmacsec::get_field(field_t field) {
    if (!has_record()) return 0;
    qmacsecsa& rec = *sa;
    switch (field) {
        case DIRECTION:
            return rec.get_field<direction_t>(DIRECTION);
        case MODE:
            return rec.get_field<macsecmode_t>(MODE);
        case ARLEN:
        case CKEYLEN:
        case ICVLEN:
        case PN:
        case XPN:
        case SSCI:
            return rec.get_field<uint32_t>(field);
        case SOURCE:
        case DESTINATION:
        case SCI:
            return rec.get_field<uint64_t>(field);
        case ETHERTYPE:
            return rec.get_field<uint16_t>(field);
        case SL:
        case TCIAN:
            return rec.get_field<uint8_t>(field);
        case USEXT:
        case ENRECEIVE:
        case ENTRANSMIT:
        case PROTECTFRAMES:
        case INUSE:
            return rec.get_field<bool>(field) ? 1 : 0;
        case CREATETIME:
        case STARTTIME:
        case STOPTIME:
            // Times are returned as seconds since midnight.
            return seconds_of_day(rec.get_field<std::string>(field));
        default:
            fail(ERR_PROGRAMMING, SITE_GET);
            return 0;
    }
}

// Answers only the header-related fields, through get_field(field). Other fields fail only when a
// record exists.
uint64_t qmacsec::get_field(field_t field, bytes&) {
    switch (field) {
        case SOURCE:
        case DESTINATION:
        case ETHERTYPE:
        case SL:
        case TCIAN:
        case PN:
        case XPN:
        case SCI:
        case SSCI:
            return get_field(field);
        default:
            if (has_record()) fail(ERR_PROGRAMMING, SITE_GET_FRAME);
            return 0;
    }
}

bool qmacsec::passed_unchecked(uint8_t tci) { return (tci & (TCI_E | TCI_C)) == TCI_E; }

// ES together with SC, or SC together with SCB, is refused on both sending and receiving.
bool qmacsec::forbidden_flags(uint8_t tci) {
    return (tci & (TCI_ES | TCI_SC)) == (TCI_ES | TCI_SC) || (tci & (TCI_SC | TCI_SCB)) == (TCI_SC | TCI_SCB);
}

bool qmacsec::is_vlan_tag(uint32_t word) {
    // The top 16 bits of the word are the tag protocol identifier, checked against three values.
    const uint32_t tpid = word >> 16;
    return tpid == 0x8100 || tpid == 0x88A8 || tpid == 0x8E87;
}

// The mask skips bits 12 to 15, so 0x81000005 and 0x8100E005 match: the identifier and the 12-bit
// VLAN ID must agree.
bool qmacsec::same_vlan(uint32_t a, uint32_t b) { return ((a ^ b) & 0xFFFF0FFFu) == 0; }

uint32_t qmacsec::first_tag(qmacsecsa& record) {
    const uint32_t tag1 = record.get_field<uint32_t>(VLANTAG1);
    return tag1 != 0 ? tag1 : record.get_field<uint32_t>(VLANTAG2);
}

// For a string whose time part is 10:30:05, this returns 36000 + 1800 + 5 = 37805.
uint32_t qmacsec::seconds_of_day(const std::string& time) {
    // "YYYY-MM-DD.HH:MM:SS": the pieces between '.' and ':' after the date.
    uint32_t parts[3] = {0, 0, 0};
    size_t at = time.find('.');
    for (uint32_t& p : parts) {
        // A missing piece makes the whole result 0.
        if (at == std::string::npos || at + 1 >= time.size()) return 0;
        p = static_cast<uint32_t>(std::strtoul(time.c_str() + at + 1, nullptr, 10));
        at = time.find_first_of(".:", at + 1);
    }
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

void qmacsec::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    if (sa) sa->to_xml(printer, dir);
}

}  // namespace Quorvex
