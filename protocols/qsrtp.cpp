// SRTP encapsulation and decapsulation.
#include "qsrtp.h"

#include <algorithm>
#include <exception>

#include "ciphers.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

// Each CSRC adds four bytes to this fixed header, so two CSRCs make 20 bytes.
constexpr uint32_t rtp_header = 12;
// protect() always computes these full widths, and ICVLEN truncates them when a packet is built or
// checked.
constexpr uint32_t aead_tag = 16;
constexpr uint32_t sha1_mac = 20;
// These are the only salt lengths protect() accepts for each family; any other length is refused
// with a salt-size error.
constexpr uint32_t hmac_salt = 14;
constexpr uint32_t aead_salt = 12;
constexpr uint8_t P_FLAG = 0x20, X_FLAG = 0x10;
// Every packet encap_packet builds carries this timestamp, replacing any TIMESTAMP set through
// set_field.
constexpr uint32_t fixed_timestamp = 0xAABBCCFF;
constexpr uint32_t widest_padding = 255;  // the count is one byte

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The caller must ensure at + 3 lies inside the array.
uint32_t read32(const bytes& a, uint32_t at) {
    return uint32_t(a[at]) << 24 | uint32_t(a[at + 1]) << 16 | uint32_t(a[at + 2]) << 8 | a[at + 3];
}
uint16_t read16(const bytes& a, uint32_t at) { return static_cast<uint16_t>(a[at] << 8 | a[at + 1]); }

// The 48-bit packet index.
uint64_t packet_index(uint32_t roc, uint16_t seq) { return uint64_t(roc) << 16 | seq; }

// The roll-over counter a received SEQ was sent under, judged against the last
// number verified (s_l, ROC): more than half the number space behind s_l comes
// from the period before, more than half ahead wraps into the next one. There
// is no period before the first; `beyond` tells that the next one would pass
// the last 48-bit index.
uint32_t estimated_roc(uint16_t seq, uint16_t last, uint32_t roc, bool& beyond) {
    // With last 0x0010, seq 0xFFF0 and roc 5, seq is 0xFFE0 ahead, so the result is 4; with roc 0
    // it stays 0. With last 0xFFF0, seq 0x0005 and roc 5, the result is 6.
    beyond = false;
    if (last < 0x8000) {
        if (seq > last && seq - last > 0x8000 && roc != 0) return roc - 1;
        return roc;
    }
    if (last - 0x8000 > seq) {
        // Set only when ROC is at its maximum, where roc + 1 wraps to 0.
        beyond = roc == 0xFFFFFFFFu;
        return roc + 1;
    }
    return roc;
}

// A size mismatch is answered at once; equal sizes are compared over every byte.
bool equal_tags(const bytes& a, const bytes& b) {
    if (a.get_size() != b.get_size()) return false;
    uint8_t diff = 0;  // no early exit: the time taken does not tell where a tag differs
    for (uint32_t i = 0; i < a.get_size(); ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

// The HMAC profiles' counter block: (00 00 || salt) XOR 0x10000 XOR
// (FFFFFFFF || ~SSRC) at bytes 8..15 XOR ((ROC XOR 0x10000) + SEQ) at bytes 12..15.
bytes counter_block(const bytes& salt, uint32_t ssrc, uint32_t roc, uint16_t seq) {
    bytes block(16);
    // The salt fills bytes 2..15; each remaining term of the formula is then XORed in place.
    for (uint32_t i = 0; i < hmac_salt; ++i) block[2 + i] = salt[i];
    // This is where the 0x10000 term lands.
    block[13] ^= 0x01;
    const bytes complement = qprotocol::to_array(static_cast<uint32_t>(~ssrc));
    for (uint32_t i = 0; i < 4; ++i) {
        block[8 + i] ^= 0xFF;
        block[12 + i] ^= complement[i];
    }
    // Computed in 32 bits, wrapping: roc 0 and seq 5 give 0x10005.
    const bytes index = qprotocol::to_array(static_cast<uint32_t>((roc ^ 0x10000u) + seq));
    for (uint32_t i = 0; i < 4; ++i) block[12 + i] ^= index[i];
    return block;
}

// The AEAD profiles' IV: 00 00 || SSRC || ROC || SEQ, XOR the 12-byte salt.
bytes aead_iv(const bytes& salt, uint32_t ssrc, uint32_t roc, uint16_t seq) {
    // Two leading bytes plus 4 + 4 + 2 number bytes make 12, the salt length protect() checks
    // before calling.
    bytes iv(2);
    iv.append(qprotocol::to_array(ssrc));
    iv.append(qprotocol::to_array(roc));
    iv.append(qprotocol::to_array(seq));
    iv ^= salt;
    return iv;
}

}  // namespace

// GCM and CCM are tested first, so a name containing them is AEAD whatever else it contains.
// Anything unmatched is UNKNOWN_FAMILY, which both packet methods refuse.
qsrtp::family_t qsrtp::family(srtpcipher_t cipher) {
    const std::string& name = EnumString<srtpcipher_t>::From(cipher);
    if (contains(name, "_GCM") || contains(name, "_CCM")) return AEAD_FAMILY;
    if (contains(name, "AES_CTR") || contains(name, "ARIA_128_CTR") || contains(name, "ARIA_192_CTR") ||
        contains(name, "ARIA_256_CTR"))
        return HMAC_FAMILY;
    if (cipher == NULL_SRTP) return NULL_FAMILY;
    return UNKNOWN_FAMILY;
}

uint32_t qsrtp::tag_length(srtpcipher_t cipher) {
    static const struct {
        const char* part;
        uint32_t length;
    } rules[] = {{"GCM_8", 8}, {"CCM_8", 8}, {"GCM_12", 12}, {"CCM_12", 12}, {"SHA1_32", 4}, {"SHA1_80", 10}};
    const std::string& name = EnumString<srtpcipher_t>::From(cipher);
    // The first rule whose part occurs in the name wins: a name with SHA1_80 gives 10.
    for (const auto& r : rules)
        if (contains(name, r.part)) return r.length;
    // Without a match, AES_CTR_SHA1 gets 10 and any other cipher the full 16.
    return cipher == AES_CTR_SHA1 ? 10 : 16;
}

qsrtp::qsrtp(std::shared_ptr<qrand>& r, std::shared_ptr<qsrtpsa>& record, std::string& list)
    : qprotocol(record ? record->get_field<direction_t>(DIRECTION) : ENCAP, r), conditions(list) {
    // The pointer is a reference, so the caller receives the new default record and shares it with
    // the engine.
    if (!record) record = std::make_shared<qsrtpsa>();
    sa = record;
    // The base copied the caller's random source; a null one is replaced so the window and ciphers
    // have one.
    if (!rand) rand = std::make_shared<qrand>();
    // The header is built before the window is bound to the record's SEQNUM, ROC, ARLEN and ARWIN.
    init();
    window = qwindow<uint16_t, uint32_t>::on_record(rand, SRTP, *sa, {SEQNUM, ROC, ARLEN, ARWIN}, true);
}

bool qsrtp::extension_whole(const bytes& exthdr) {
    // The word in bytes 2..3 counts 32-bit words after the four-byte preamble: a 2 means 12 bytes.
    return exthdr.get_size() >= 4 && exthdr.get_size() == 4 + 4 * uint64_t{read16(exthdr, 2)};
}

void qsrtp::init() {
    if (!has_record()) return;
    qsrtpsa& rec = *sa;
    const qarray<uint32_t> csrc = rec.get_field<qarray<uint32_t>>(CSRC);
    header = bytes(rtp_header + 4 * csrc.get_size());
    const bool extension = rec.get_field<bool>(EXTENSION);
    // Byte 0 takes the record's VERSION value as stored, ORed with the P and X flags.
    header[0] = rec.get_field<uint8_t>(VERSION) | (rec.get_field<bool>(PADDING) ? P_FLAG : 0) |
                (extension ? X_FLAG : 0);
    if (extension) {
        const bytes ext = rec.get_field<bytes>(EXTHDR);
        // A length word that disagrees with the extension's size is reported, but the header is
        // still built.
        if (ext.get_size() < 4 || read16(ext, 2) != (ext.get_size() - 4) / 4)
            fail(ERR_PROGRAMMING, SITE_EXTHDR);
    }
    header[1] = (rec.get_field<bool>(MARKER) ? 0x80 : 0) | (rec.get_field<uint8_t>(TYPE) & 0x7F);
    header.update(2, to_array(rec.get_field<uint16_t>(SEQNUM)));
    header.update(8, to_array(rec.get_field<uint32_t>(SSRC)));
    // ICVLEN is rewritten from the cipher on each init, overriding what the record held.
    rec.set_field<uint32_t>(ICVLEN, tag_length(rec.get_field<srtpcipher_t>(CIPHER)));
    for (uint32_t k = 0; k < csrc.get_size(); ++k) header.update(rtp_header + 4 * k, to_array(csrc[k]));
    // The low four bits become the CSRC count, whatever the VERSION value put there.
    header[0] = static_cast<uint8_t>((header[0] & 0xF0) | (csrc.get_size() & 0x0F));
}

// Serves both directions. Sending encrypts text in place and tags the ciphertext; receiving
// decrypts in place and tags the received ciphertext kept in plain. Returns false after reporting
// a wrong salt or a missing engine.
bool qsrtp::protect(bool sending, const bytes& aad, bytes& text, uint32_t ssrc, uint16_t seq, uint32_t roc,
                    bytes& tag) {
    qsrtpsa& rec = *sa;
    const srtpcipher_t cipher = rec.get_field<srtpcipher_t>(CIPHER);
    const std::string& name = EnumString<srtpcipher_t>::From(cipher);
    const site salt_site = sending ? SITE_TX_SALT : SITE_RX_SALT;
    const site cipher_site = sending ? SITE_TX_CIPHER : SITE_RX_CIPHER;
    const qmodes::dir_t dir = sending ? qmodes::ENCRYPT : qmodes::DECRYPT;
    // Uses ARIA when the name contains it, AES otherwise.
    const qmodes::cipher_t core = contains(name, "ARIA") ? qmodes::ARIA : qmodes::AES;
    bytes key = rec.get_field<bytes>(CIPHERKEY);
    const bytes salt = rec.get_field<bytes>(SALT);
    bytes plain = text;

    if (family(cipher) == HMAC_FAMILY) {
        if (salt.get_size() != hmac_salt) return fail(ERR_SALT_SIZE, salt_site), false;
        bytes iv = counter_block(salt, ssrc, roc, seq);
        auto ctr = ciphers::get_cipher(core, dir, qmodes::CTR, key.get_ptr(), key.get_size(), iv.get_ptr(),
                                       iv.get_size(), 0, 0, 0);
        bytes authkey = rec.get_field<bytes>(AUTHKEY);
        auto mac = ciphers::get_auth(HMAC_SHA1, authkey.get_ptr(), authkey.get_size(), qmodes::ENCRYPT, 0, 0);
        // The key copies are erased once the engines are built.
        key.serase();
        authkey.serase();
        if (!ctr->has_engine() || !mac->has_engine()) return fail(ERR_PROGRAMMING, cipher_site), false;
        // An empty payload skips the CTR pass, but the header and ROC are still authenticated.
        if (!text.empty())
            ctr->ProcessData(plain.get_ptr(), text.get_ptr(), text.get_size(), nullptr, 0, nullptr, 0);
        // The MAC covers the header, the encrypted payload and ROC.
        bytes covered = aad;
        covered.append(sending ? text : plain);
        // ROC enters the MAC as four big-endian bytes but is never sent.
        covered.append(to_array(roc));
        mac->ProcessData(covered.get_ptr(), covered.get_size());
        tag = bytes(sha1_mac);
        mac->result(tag.get_ptr(), sha1_mac);
        return true;
    }
    if (salt.get_size() != aead_salt) return fail(ERR_SALT_SIZE, salt_site), false;
    bytes iv = aead_iv(salt, ssrc, roc, seq);
    // CCM when the name says so, GCM otherwise. The header is the associated data, and empty
    // arrays go in as null pointers.
    auto m = ciphers::get_cipher(core, dir, contains(name, "_CCM") ? qmodes::CCM : qmodes::GCM, key.get_ptr(),
                                 key.get_size(), iv.get_ptr(), iv.get_size(), aead_tag, 0, 0);
    key.serase();
    if (!m->has_engine()) return fail(ERR_PROGRAMMING, cipher_site), false;
    bytes header_copy = aad;
    m->ProcessData(plain.empty() ? nullptr : plain.get_ptr(), text.empty() ? nullptr : text.get_ptr(),
                   text.get_size(), header_copy.empty() ? nullptr : header_copy.get_ptr(),
                   header_copy.get_size(), nullptr, 0);
    tag = bytes(aead_tag);
    m->result(tag.get_ptr(), aead_tag);
    return true;
}

void qsrtp::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    // Cleared first, so a nonzero status at the end means this call failed or carried a condition.
    status = 0;
    if (!output) output = std::make_shared<bytes>();
    if (!has_record()) return;
    qsrtpsa& rec = *sa;
    const srtpcipher_t cipher = rec.get_field<srtpcipher_t>(CIPHER);
    const family_t fam = family(cipher);
    // The P flag always comes with padding, at least its count byte: a
    // receiver reads the last byte of every packet flagged so as the count.
    // A block size of 0 pads to whole bytes (the count byte alone).
    const uint32_t blksize = std::max(rec.get_field<uint32_t>(BLKSIZE), 1u);
    const bool padded = (header[0] & P_FLAG) != 0;
    const bool with_mki = rec.get_field<bool>(MKI) && rec.get_field<uint32_t>(MKILEN) != 0;
    // Profiles this engine cannot protect, AEAD packets whose MKI their
    // receiver could not place, and padding whose count a byte cannot hold:
    // refused before anything is numbered.
    if (fam == UNKNOWN_FAMILY || (fam == AEAD_FAMILY && with_mki)) {
        output->clear();
        fail(ERR_PROGRAMMING, SITE_TX_PROFILE);
        return;
    }
    if (padded && blksize > widest_padding) {
        output->clear();
        fail(ERR_PROGRAMMING, SITE_TX_PADDING);
        return;
    }

    // Numbering, with the receiver's verdict for an injected condition.
    const uint16_t old_seq = rec.get_field<uint16_t>(SEQNUM);
    const uint32_t old_roc = rec.get_field<uint32_t>(ROC);
    // Plain numbering: SEQNUM 0xFFFF wraps to 0 and ROC steps up, say from 7 to 8.
    uint16_t seq = static_cast<uint16_t>(old_seq + 1);
    uint32_t roc = seq == 0 ? old_roc + 1 : old_roc;
    // With a window, window->inject picks the number from the conditions. ROC is then rederived:
    // 0xFFF8 to 0x0003 adds one, and 0x0002 to 0xFFF0 takes one.
    if (rec.get_field<uint32_t>(ARLEN) != 0) {
        const auto c = window->inject(conditions, old_seq, old_roc, "qsrtp::encap_packet()");
        seq = c.number;
        roc = old_roc;
        if (seq < 0x1000 && old_seq >= 0xF000) ++roc;
        if (seq >= 0xF000 && old_seq < 0x1000) --roc;
        // The condition's error stays in status, which later keeps the record from moving.
        if (c.error) fail(c.error, SITE_REPLAY);
    }
    header.update(2, to_array(seq));
    header.update(4, to_array(fixed_timestamp));

    bytes text = input ? *input : bytes();
    if (padded) {
        // The padding is part of the protected payload under every profile.
        uint32_t n = roundup(text.get_size(), blksize) - text.get_size();
        if (n == 0) n = blksize;
        text.append(pad(ZERO_PAD, n - 1));
        text.append(to_array(static_cast<uint8_t>(n)));
    }
    bytes aad = header;
    // EXTHDR is read from the record on every packet, so set_exthdr takes effect on the next one.
    if (rec.get_field<bool>(EXTENSION)) aad.append(rec.get_field<bytes>(EXTHDR));
    // Read back from the header, so set_field(SSRC) governs the IV and counter block.
    const uint32_t ssrc = read32(header, 8);

    bytes tag;
    try {
        // NULL profiles skip protection and leave the tag empty, so nothing is appended.
        if (fam != NULL_FAMILY && !protect(true, aad, text, ssrc, seq, roc, tag)) {
            output->clear();
            return;
        }
    } catch (const std::exception&) {
        output->clear();
        fail(ERR_PROGRAMMING, SITE_TX_CIPHER);
        return;
    }
    const uint32_t icvlen = std::min(rec.get_field<uint32_t>(ICVLEN), tag.get_size());
    bytes packet = aad;
    packet.append(text);
    // AEAD packets end with the tag; HMAC packets put the MKI before it.
    if (fam == AEAD_FAMILY) packet.append(tag.extract(0, icvlen));
    if (with_mki) packet.append(rec.get_field<bytes>(MKIDATA));
    if (fam == HMAC_FAMILY) packet.append(tag.extract(0, icvlen));
    output->update(0, packet);

    // The record moves only with a packet that carries no condition and whose
    // 48-bit index grew; the index running out is reported and moves nothing.
    if (roc == 0 && seq == 0 && old_roc == 0xFFFFFFFFu && old_seq == 0xFFFF) {
        fail(ERR_ROLLOVER, SITE_EXHAUSTED);
    } else if (status == 0 && packet_index(roc, seq) > packet_index(old_roc, old_seq)) {
        rec.set_field<uint32_t>(ROC, roc);
        rec.set_field<uint16_t>(SEQNUM, seq);
    }
}

void qsrtp::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    status = 0;
    if (!output) output = std::make_shared<bytes>();
    if (!has_record()) return;
    qsrtpsa& rec = *sa;
    const bytes in = input ? *input : bytes();
    const uint32_t n = in.get_size();
    // Each refusal clears the output before reporting.
    auto refuse = [&](uint32_t error, site where) {
        output->clear();
        fail(error, where);
    };
    const srtpcipher_t cipher = rec.get_field<srtpcipher_t>(CIPHER);
    const family_t fam = family(cipher);
    const bool with_mki = rec.get_field<bool>(MKI) && rec.get_field<uint32_t>(MKILEN) != 0;
    if (fam == UNKNOWN_FAMILY || (fam == AEAD_FAMILY && with_mki))
        return refuse(ERR_PROGRAMMING, SITE_RX_PROFILE);

    // Header, extension, MKI and tag must all fit in the packet.
    if (n < rtp_header) return refuse(ERR_MALFORMED, SITE_RX_SHORT);
    // Sizes come from the packet's own header, not the record: 12 bytes plus four per CSRC.
    uint32_t aadlen = rtp_header + 4 * (in[0] & 0x0F);
    if (in[0] & X_FLAG) {
        if (n < aadlen + 4) return refuse(ERR_MALFORMED, SITE_RX_SHORT);
        // The preamble was checked to fit before its length word is read; a word of 1 adds 8
        // bytes.
        aadlen += 4 + 4 * uint32_t(read16(in, aadlen + 2));
    }
    // NULL profiles carry no tag; others take ICVLEN, capped at the family's full width.
    const uint32_t icvlen = fam == NULL_FAMILY ? 0
                                               : std::min(rec.get_field<uint32_t>(ICVLEN),
                                                          fam == HMAC_FAMILY ? sha1_mac : aead_tag);
    const uint32_t mkilen = with_mki ? rec.get_field<uint32_t>(MKILEN) : 0;
    // Summed in 64 bits, so a large extension length cannot wrap past the check.
    if (uint64_t(n) < uint64_t(aadlen) + icvlen + mkilen) return refuse(ERR_MALFORMED, SITE_RX_SHORT);
    const bytes aad = in.extract(0, aadlen);
    // The tag is the last icvlen bytes, with the MKI just before it; the body lies between header
    // and MKI.
    const bytes received_tag = in.extract(n - icvlen, icvlen);
    bytes body = in.extract(aadlen, n - aadlen - icvlen - mkilen);

    // The number against the window, or without one the roll-over counter it
    // was sent under; nothing moves before the tag verifies.
    const uint16_t seq = read16(in, 2);
    const uint16_t last = rec.get_field<uint16_t>(SEQNUM);
    const uint32_t last_roc = rec.get_field<uint32_t>(ROC);
    uint32_t roc = last_roc;
    // A stored window bitmap selects the window check, and its nonzero result becomes the
    // refusal's error.
    const bool windowed = !rec.get_field<bytes>(ARWIN).empty();
    if (windowed) {
        if (const uint32_t r = window->check(seq, roc)) return refuse(r, SITE_RX_WINDOW);
    } else {
        bool beyond = false;
        // Without a window, ROC is estimated from SEQNUM alone, and an index past the last 48-bit
        // value is refused.
        roc = estimated_roc(seq, last, last_roc, beyond);
        if (beyond) return refuse(ERR_ROLLOVER, SITE_RX_INDEX);
    }

    bytes text = body, tag;
    try {
        if (fam != NULL_FAMILY) {
            // The SSRC comes from the received header, not the record.
            if (!protect(false, aad, text, read32(in, 8), seq, roc, tag)) {
                output->clear();
                return;
            }
            // Only the first icvlen computed bytes are compared.
            if (!equal_tags(tag.extract(0, icvlen), received_tag)) {
                text.serase();
                return refuse(ERR_ICV, SITE_RX_ICV);
            }
        }
    } catch (const std::exception&) {
        fail(ERR_PROGRAMMING, SITE_RX_CIPHER);
        return;
    }
    // Padding is stripped under every profile, as every profile pads.
    if (in[0] & P_FLAG) {
        // The count is the last decrypted byte: 10 bytes ending in 03 keep 7. A count of 0, or one
        // beyond the payload, is refused.
        const uint32_t count = text.empty() ? 0 : text[text.get_size() - 1];
        if (count == 0 || count > text.get_size()) {
            text.serase();
            return refuse(ERR_MALFORMED, SITE_RX_PADDING);
        }
        text.resize(text.get_size() - count);
    }

    // Authentic: the window, SEQNUM and ROC move now, to the newest number
    // verified.
    uint16_t newest = seq;
    uint32_t newest_roc = roc;
    if (windowed) {
        window->commit(seq, roc);
        // newest is taken from the window rather than this packet; the record follows it only if
        // it is ahead.
        newest = window->top();
        newest_roc = window->top_extension();
        rec.set_field<bytes>(ARWIN, window->bitmap());
    }
    // The record only moves forward, and the template header's SEQNUM follows it.
    if (packet_index(newest_roc, newest) > packet_index(last_roc, last)) {
        rec.set_field<uint16_t>(SEQNUM, newest);
        rec.set_field<uint32_t>(ROC, newest_roc);
        header.update(2, to_array(newest));
    }
    // Plaintext is written only after both tag and padding have passed.
    output->update(0, text);
}

void qsrtp::set_field(field_t field, uint64_t value, uint32_t index) {
    if (!has_record()) return;
    // Bits of the first two header bytes: byte, mask, shift.
    static const struct {
        field_t field;
        uint32_t byte;
        uint8_t mask, shift;
    } bits[] = {{VERSION, 0, 0xC0, 6}, {PADDING, 0, 0x20, 5}, {EXTENSION, 0, 0x10, 4},
                {CC, 0, 0x0F, 0},      {MARKER, 1, 0x80, 7},  {PT, 1, 0x7F, 0}};
    // Values are shifted and masked, so extra bits drop: PT 0x85 stores 0x05.
    for (const auto& b : bits)
        if (b.field == field) {
            header[b.byte] = static_cast<uint8_t>((header[b.byte] & ~b.mask) | ((value << b.shift) & b.mask));
            return;
        }
    switch (field) {
        // SEQNUM changes both header and record, and ROC only the record. TIMESTAMP, SSRC and CSRC
        // change only the header.
        case SEQNUM:
            header.update(2, to_array(static_cast<uint16_t>(value)));
            sa->set_field<uint16_t>(SEQNUM, static_cast<uint16_t>(value));
            return;
        case ROC:
            sa->set_field<uint32_t>(ROC, static_cast<uint32_t>(value));
            return;
        case TIMESTAMP:
            // encap_packet overwrites this with the fixed timestamp on each packet.
            header.update(4, to_array(static_cast<uint32_t>(value)));
            return;
        case SSRC:
            header.update(8, to_array(static_cast<uint32_t>(value)));
            return;
        case CSRC:
            // The index must name an existing slot: a 20-byte header has slots 0 and 1.
            if (header.get_size() < rtp_header || index >= (header.get_size() - rtp_header) / 4) {
                fail(ERR_MALFORMED, SITE_CSRC);
                return;
            }
            header.update(rtp_header + 4 * index, to_array(static_cast<uint32_t>(value)));
            return;
        default:
            fail(ERR_PROGRAMMING, SITE_FIELD);
            return;
    }
}

uint64_t qsrtp::get_field(field_t field, bytes& packet, uint32_t index) {
    // ROC is not in the packet, so it comes from the record, or 0 without one.
    if (field == ROC) return has_record() ? sa->get_field<uint32_t>(ROC) : 0;
    // How many bytes the packet must hold for the field.
    uint64_t need = 0;
    switch (field) {
        case VERSION:
        case PADDING:
        case EXTENSION:
        case CC:
            need = 1;
            break;
        case MARKER:
        case PT:
            need = 2;
            break;
        case SEQNUM:
            need = 4;
            break;
        case TIMESTAMP:
            need = 8;
            break;
        case SSRC:
            need = 12;
            break;
        case CSRC:
            need = rtp_header + 4 * uint64_t(index) + 4;
            break;
        default:
            fail(ERR_PROGRAMMING, SITE_FIELD);
            return 0;
    }
    // The CSRC index must also be below the packet's own count. A failure returns 0, which only
    // status tells apart from a real zero.
    if (packet.get_size() < need || (field == CSRC && index >= uint32_t(packet[0] & 0x0F))) {
        fail(ERR_MALFORMED, SITE_CSRC);
        return 0;
    }
    switch (field) {
        case VERSION:
            return packet[0] >> 6;
        case PADDING:
            return (packet[0] >> 5) & 1;
        case EXTENSION:
            return (packet[0] >> 4) & 1;
        case CC:
            return packet[0] & 0x0F;
        case MARKER:
            return packet[1] >> 7;
        case PT:
            return packet[1] & 0x7F;
        case SEQNUM:
            return read16(packet, 2);
        case TIMESTAMP:
            return read32(packet, 4);
        case SSRC:
            return read32(packet, 8);
        default:
            return read32(packet, rtp_header + 4 * index);
    }
}

bytes qsrtp::get_exthdr() { return has_record() ? sa->get_field<bytes>(EXTHDR) : bytes(); }

// Only the record changes; encap_packet reads it again for the next packet.
void qsrtp::set_exthdr(bytes& ext) {
    if (has_record()) sa->set_field<bytes>(EXTHDR, ext);
}

void qsrtp::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    if (sa) sa->to_xml(printer, dir);
}

}  // namespace Quorvex
