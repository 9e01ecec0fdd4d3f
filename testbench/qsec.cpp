/*
 * Builds the shared descriptors of a security accelerator for IPsec, SRTP, MACsec, 802.11, WiMAX,
 * TLS, LTE and RLC flows, reads them back into records, and builds the job descriptors that point
 * at them. get_shared finds the kind in kBlocks and lets its block function fill a pdb from the
 * record and a context of random draws. shared_words then frames that block with a header and an
 * OPERATION word, and to_bytes writes each word most significant byte first. read_pdb and
 * describes run the other way: read_operation checks the framing, the kind's read function turns
 * words into readback steps, and read_record accepts them only when the record rebuilds the
 * identical words. The qsec object's qrand feeds both get_shared and get_desc.
 */
#include "qsec.h"

#include <functional>
#include <iostream>
#include <utility>
#include <vector>

#include "EnumString"
#include "qipsecsa.h"
#include "qkinds.h"
#include "qltesa.h"
#include "qmacsecsa.h"
#include "qsrtpsa.h"
#include "qtlsa.h"
#include "qwifisa.h"
#include "qwimaxsa.h"

namespace Quorvex {
namespace PlatformVx {

namespace {

// Base words: shared_words and get_desc OR lengths into the two headers, and read_operation tells
// sending from receiving by the command byte of the last two alone.
constexpr uint32_t kSharedHeader = 0xB8801200;
constexpr uint32_t kJobHeader = 0xB0801C00;
constexpr uint32_t kEncapOperation = 0x87000000;
constexpr uint32_t kDecapOperation = 0x86000000;

using bytes = qarray<uint8_t>;

// Reverses the four bytes, so 0x11223344 becomes 0x44332211; applying it twice gives the word
// back.
uint32_t bswap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

// The protocol data block of one flow and what its OPERATION word carries.
struct pdb {
    // The block's words in order; shared_words places them between the header and the OPERATION
    // word.
    std::vector<uint32_t> words;
    // Goes into bits 23..16 of the OPERATION word, where read_operation and the kind ranges in
    // kBlocks look for it.
    uint32_t protocol = 0;
    // Only its low 16 bits reach the OPERATION word.
    uint32_t info = 0;
    // Selects the encap or decap OPERATION command; blocks set it from the record's direction.
    bool encap = true;
    // Receiving flows of the windowed kinds say in the header whether the
    // record keeps an anti-replay window.
    bool window_flag = false;
    // With window_flag set and a receiving flow, this makes shared_words write 01 into header bits
    // 9..8 instead of the 10 the base header carries.
    bool windowless = false;

    // The kinds with an anti-replay window send when the record's direction is
    // ENCAP and receive otherwise.
    template <class Record>
    void windowed(Record& r, uint32_t arlen) {
        // Every direction other than ENCAP counts as receiving.
        encap = r.template get_field<direction_t>(DIRECTION) == ENCAP;
        window_flag = true;
        windowless = arlen == 0;
    }

    void add(uint32_t w) { words.push_back(w); }
    // High half first: 0x0000000100000002 adds 1 and then 2.
    void add64(uint64_t v) {
        add(uint32_t(v >> 32));
        add(uint32_t(v));
    }
    // Bytes packed into words, first byte most significant, the last word padded
    // with zeros; every word byte-swapped when e is not the array's own order.
    void add_bytes(const bytes& x, endian_t e) {
        // One word per four bytes, so a 6-byte salt adds two words.
        const qarray<uint32_t> w(x, e);
        for (uint32_t v : w) add(v);
    }
};

// Everything a kind's block may read besides its record.
// The draws a descriptor carries: taken from the random source while building,
// or the values read back from a descriptor when it is rebuilt to be checked.
struct context {
    // Byte order of the target; it decides how salts, IVs and the MACsec SCI land in words, while
    // fields passed as BIG ignore it.
    endian_t endian;
    qrand* rand = nullptr;  // null: rebuilding from read-back values, quietly
    // Read-back values used in place of draws when rand is null. The default 43 is the first of
    // the two values draw_lte_identifier can give.
    bool option = false;
    int lte_identifier = 43;
    uint32_t threshold = 0;

    // With a source, each call takes a fresh draw; without one, the stored read-back value comes
    // back every time.
    bool draw_option() const { return rand != nullptr ? rand->getbool() : option; }
    int draw_lte_identifier() const { return rand != nullptr ? rand->get_int("43..44") : lte_identifier; }
    uint32_t draw_threshold() const { return rand != nullptr ? rand->get_u32() : threshold; }
    // What the accelerator has no code for is said once, when the flow's
    // descriptor is built, and marks the descriptor as one that cannot run.
    void report(const std::string& line) const {
        left_out = true;
        if (rand != nullptr) std::cerr << line + "\n" << std::flush;  // one write: producers run side by side
    }
    // Mutable because blocks receive the context as const yet must be able to mark it.
    mutable bool left_out = false;
};

// The CCM word shared by the IPsec and TLS blocks: flags and nonce length of the
// CCM block B0 and of the counter block.
uint32_t ccm_word(uint32_t icvlen, uint32_t ivlen) {
    // For icvlen 16 and ivlen 11: l is 3, the flag byte is ((7 << 3) | 3) = 0x3B, and the word is
    // 0x7B030001. Readers take ivlen back as 14 minus bits 23..16, which gives 11 again.
    const uint32_t l = 14 - ivlen;
    return 0x40000001 | (l << 16) | (((((icvlen - 2) >> 1) << 3) | l) << 24);
}

// Reading a shared descriptor back: the words between header and OPERATION in
// order, never past them; a read beyond them marks the whole read failed.
class cursor {
public:
    // Starts after the header (index 1) and stops before the last word, the OPERATION.
    // read_operation only passes descriptors of at least two words, so end cannot wrap below zero.
    explicit cursor(const std::vector<uint32_t>& words) : w(words), at(1), end(words.size() - 1) {}

    bool ok() const { return good; }
    uint32_t next() {
        // Past the block it yields 0 and clears good. read_record then rejects the whole read
        // through ok(), so a short block never reads the OPERATION as data.
        if (at >= end) {
            good = false;
            return 0;
        }
        return w[at++];
    }
    uint64_t next64() {
        // The high half is read in its own statement because the order in which the two operands
        // of | are evaluated is unspecified.
        const uint64_t hi = next();
        return hi << 32 | next();
    }
    // An array of n bytes as pdb::add_bytes wrote it for an array tagged `tag`.
    bytes next_bytes(uint32_t n, endian_t e, endian_t tag) {
        // Each word yields up to four bytes, most significant first, after undoing the swap
        // add_bytes made when e differed from the tag. With n = 6 it reads two words and drops the
        // last two bytes of the second.
        bytes out(n, tag);
        for (uint32_t i = 0; i < n; i += 4) {
            uint32_t v = next();
            if (e != tag) v = bswap32(v);
            for (uint32_t k = 0; k < 4 && i + k < n; ++k) out[i + k] = uint8_t(v >> (24 - 8 * k));
        }
        return out;
    }
    // An array as long as, and tagged as, the record's `like`.
    bytes next_like(const bytes& like, endian_t e) {
        return next_bytes(like.get_size(), e, like.get_endian());
    }

private:
    const std::vector<uint32_t>& w;
    size_t at;
    size_t end;
    bool good = true;
};

// The record fields read back from a descriptor. They are written into the
// record, which is then built again; when that gives other words, the values
// the record had are put back, in the order they were written.
template <class Record>
class readback {
public:
    using undo_t = std::vector<std::function<void(Record&)>>;

    template <class T>
    void put(field_t field, T value) {
        // Queues a step that, when applied, saves the field's current value, writes the read-back
        // value, and records an undo step restoring the saved one.
        sets.push_back([field, value](Record& r, undo_t& undo) {
            T old = r.template get_field<T>(field);
            r.template set_field<T>(field, value);
            undo.push_back([field, old](Record& back) { back.template set_field<T>(field, old); });
        });
    }
    // Maps the OPERATION's encap flag to the record's sending or receiving value; LTE and RLC pass
    // UPLINK and DOWNLINK.
    void direction(bool encap, direction_t sending = ENCAP, direction_t receiving = DECAP) {
        put<direction_t>(DIRECTION, encap ? sending : receiving);
    }
    // Nothing touches the record until this runs; the steps run in the order put was called.
    undo_t apply(Record& r) const {
        undo_t undo;
        for (const auto& set : sets) set(r, undo);
        return undo;
    }

private:
    std::vector<std::function<void(Record&, undo_t&)>> sets;
};

// ---------------------------------------------------------------------------
// MACsec

void macsec_block(qmacsecsa& r, const context& c, pdb& p) {
    const macsecmode_t mode = r.get_field<macsecmode_t>(MODE);
    const bool xpn = mode == AES_GCM_XPN_128 || mode == AES_GCM_XPN_256;
    const uint32_t arlen = r.get_field<uint32_t>(ARLEN);
    p.protocol = 0x03;
    p.info = 0x0001;
    p.windowed(r, arlen);

    // Word 0 is 0 for sending flows. For receiving flows it is 0x40 when a window is kept, and XPN
    // modes add the window length from bit 8, so receiving XPN with arlen 64 gives 0x4040.
    const uint32_t replay = arlen != 0 ? 0x40 : 0;
    p.add(p.encap ? 0 : (xpn ? replay | (arlen << 8) : replay));
    const uint64_t sci = r.get_field<uint64_t>(SCI);
    const uint32_t hi = uint32_t(sci >> 32), lo = uint32_t(sci);
    // The two SCI halves are swapped for a LITTLE target; macsec_read applies the same swap, which
    // undoes it.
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

// Mirrors macsec_block word for word. MODE is never read back, since it decides the layout being
// read.
bool macsec_read(qmacsecsa& r, const qsec::operation_t& op, cursor& at, context& c,
                 readback<qmacsecsa>& back) {
    const macsecmode_t mode = r.get_field<macsecmode_t>(MODE);
    const bool xpn = mode == AES_GCM_XPN_128 || mode == AES_GCM_XPN_256;
    const auto key_order = [&](uint32_t w) { return c.endian == LITTLE ? bswap32(w) : w; };
    back.direction(op.encap);
    const uint32_t w0 = at.next();
    const uint64_t sci_hi = key_order(at.next());
    back.put<uint64_t>(SCI, sci_hi << 32 | key_order(at.next()));
    const uint32_t w3 = at.next();
    if (op.encap) {
        back.put<uint8_t>(TCIAN, uint8_t(w3 >> 8));
        back.put<uint16_t>(ETHERTYPE, uint16_t(w3 >> 16));
    } else if (xpn) {
        // Undoes the arlen << 8 of word 0: 0x4040 gives 64.
        back.put<uint32_t>(ARLEN, w0 >> 8);
        back.put<uint32_t>(SSCI, w3);
    } else {
        back.put<uint32_t>(ARLEN, w3);
    }
    if (xpn) {
        back.put<bytes>(SALT, at.next_like(r.get_field<bytes>(SALT), c.endian));
        back.put<uint32_t>(XPN, at.next());
        back.put<uint32_t>(PN, at.next());
        if (op.encap) back.put<uint32_t>(SSCI, at.next());
    } else {
        back.put<uint32_t>(PN, at.next());
    }
    if (!op.encap) back.put<bytes>(ARWIN, at.next_like(r.get_field<bytes>(ARWIN), BIG));
    return true;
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
    // Starts from 24 bytes and adds 6, 2 and 4 as the frame control bits demand. For fc 0x11C0 the
    // fourth-address and QoS tests hold and the HT test does not, so header is 32.
    uint32_t header = 24;
    if ((fc & 0x30C0) == 0x10C0) header += 6;
    if (qos) header += 2;
    if ((fc & 0x3101) == 0x1101 || (fc & 0x3001) == 0x0001) header += 4;
    // Bits 15..12 of QOSCTL move to bits 7..4 for QoS frames, and 8 is added when fc bits 13..12
    // are both clear.
    const uint32_t priority =
        (qos ? (uint32_t(r.get_field<uint16_t>(QOSCTL)) >> 8) & 0xF0 : 0) | ((fc & 0x3000) == 0 ? 8 : 0);

    // Header length in bits 31..16 and the FCS flag in bit 0; receiving flows add the window
    // length from bit 6.
    uint32_t w0 = header << 16 | (uint32_t(r.get_field<bool>(FCS)) & 0xFF);
    if (!p.encap) w0 |= arlen << 6;
    p.add(w0);
    // ICVLEN − 1 is ORed over 0x41000000, so bit 24 is always set and read-back gives an even
    // length. For example, 8 gives 0x47 and reads back as 7 + 1.
    p.add(0x41000000 | (r.get_field<uint32_t>(ICVLEN) - 1) << 24 | priority << 16 | uint32_t(pn >> 32));
    p.add(uint32_t(pn));
    p.add(fc << 16 | r.get_field<uint16_t>(SEQCTL));
    p.add(p.encap ? r.get_field<uint8_t>(KEYID) : 0);
    p.add(0x01000001);
}

// The header length and priority follow from the frame control and QoS fields;
// the ICV length is read as the even length it is for every 802.11 cipher.
bool wifi_read(qwifisa&, const qsec::operation_t& op, cursor& at, context&, readback<qwifisa>& back) {
    back.direction(op.encap);
    const uint32_t w0 = at.next();
    const uint32_t w1 = at.next();
    const uint32_t w2 = at.next();
    const uint32_t w3 = at.next();
    const uint32_t w4 = at.next();
    back.put<bool>(FCS, (w0 & 1) != 0);
    // Takes the window length back from bits 15..6 of word 0.
    if (!op.encap) back.put<uint32_t>(ARLEN, (w0 >> 6) & 0x3FF);
    back.put<uint32_t>(ICVLEN, ((w1 >> 24) & 0x3F) + 1);
    // Only the low 16 bits of word 1 are taken as PN bits 47..32.
    back.put<uint64_t>(PN, uint64_t(w1 & 0xFFFF) << 32 | w2);
    back.put<uint16_t>(FRAMECTL, uint16_t(w3 >> 16));
    back.put<uint16_t>(SEQCTL, uint16_t(w3));
    if (op.encap) back.put<uint8_t>(KEYID, uint8_t(w4));
    return true;
}

// ---------------------------------------------------------------------------
// WiMAX

void wimax_block(qwimaxsa& r, const context&, pdb& p) {
    const wimaxmode_t mode = r.get_field<wimaxmode_t>(MODE);
    const uint32_t arlen = r.get_field<uint32_t>(ARLEN);
    p.protocol = 0x05;
    // Modes other than OFDM and OFDMA get info 0.
    p.info = mode == OFDM ? 0x0201 : mode == OFDMA ? 0x0231 : 0;
    p.windowed(r, arlen);

    uint32_t w0 = r.get_field<bool>(CI) ? 1 : 0;
    // Receiving flows with a window set bit 6 of word 0, beside CI in bit 0.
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

bool wimax_read(qwimaxsa& r, const qsec::operation_t& op, cursor& at, context&, readback<qwimaxsa>& back) {
    back.direction(op.encap);
    back.put<bool>(CI, (at.next() & 1) != 0);
    // Skips the two fixed words wimax_block writes after word 0.
    at.next();
    at.next();
    back.put<uint32_t>(PN, at.next());
    if (!op.encap) {
        back.put<uint32_t>(ARLEN, at.next());
        back.put<bytes>(ARWIN, at.next_like(r.get_field<bytes>(ARWIN), BIG));
    }
    // MODE is written back only when info names one of the two modes; otherwise the record's mode
    // stays.
    if (op.info == 0x0201) back.put<wimaxmode_t>(MODE, OFDM);
    if (op.info == 0x0231) back.put<wimaxmode_t>(MODE, OFDMA);
    return true;
}

// ---------------------------------------------------------------------------
// LTE (PDCP) and RLC share the first three words.

uint32_t count_shift(int snlen) { return snlen == 12 ? 12 : snlen == 7 ? 7 : 5; }

// Writes the three words LTE and RLC share: 2 for 7-bit sequence numbers, HFNI shifted past the
// sequence number bits, and the bearer in bits 31..27 with uplink in bit 26. With a 12-bit SN,
// HFNI 3 gives 0x3000. Uplink counts as sending.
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
    // Only 5-bit sequence numbers draw an identifier and fill info; other lengths keep protocol
    // 0x42 and info 0.
    if (r.get_field<int>(SNLEN) == 5) {
        // The draw is between 43 and 44; the identifiers are 0x43 and 0x44.
        p.protocol = c.draw_lte_identifier() == 43 ? 0x43 : 0x44;
        const cipher_t cipher = r.get_field<cipher_t>(CIPHER);
        const uint32_t ci = cipher == SNOWE ? 1 : cipher == AES_CCM ? 2 : cipher == ZUCE ? 3 : 0;
        // Under 0x43 info holds the cipher code alone; otherwise the cipher code moves to bits
        // 15..8 and the authentication code fills the low byte.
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
    // Downlink flows append a drawn threshold, shifted by the same amount as HFNI.
    if (r.get_field<direction_t>(DIRECTION) == DOWNLINK)
        p.add(c.draw_threshold() << count_shift(r.get_field<int>(SNLEN)));
}

// The sequence-number length that places the HFN is the record's.
void bearer_read(qltesa& r, const qsec::operation_t& op, cursor& at, readback<qltesa>& back) {
    back.direction(op.encap, UPLINK, DOWNLINK);
    // Word 0 is skipped: it follows from SNLEN, which stays the record's.
    at.next();
    back.put<uint32_t>(HFNI, at.next() >> count_shift(r.get_field<int>(SNLEN)));
    back.put<uint8_t>(BEARER, uint8_t(at.next() >> 27));
}

bool lte_read(qltesa& r, const qsec::operation_t& op, cursor& at, context& c, readback<qltesa>& back) {
    // Every identifier other than 0x43 is stored as 44; the rebuild draws it only when SNLEN is 5.
    c.lte_identifier = op.protocol == 0x43 ? 43 : 44;
    bearer_read(r, op, at, back);
    return true;
}

bool rlc_read(qltesa& r, const qsec::operation_t& op, cursor& at, context& c, readback<qltesa>& back) {
    bearer_read(r, op, at, back);
    // The threshold is not a record field: it goes into the context so the rebuild repeats the
    // same draw.
    if (!op.encap) c.threshold = at.next() >> count_shift(r.get_field<int>(SNLEN));
    return true;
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
            // Any version not named above gets this identifier too.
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
    // The suite's enum value itself becomes the OPERATION info, so tls_read can turn info straight
    // back into a suite.
    p.info = uint32_t(suite);
    p.windowed(r, arlen);

    // The option bit is drawn per flow.
    const uint32_t option = c.draw_option() ? 2 : 0;
    // Type in bits 31..24, version from bit 8, the drawn option in bit 1 and IVEX in bit 0;
    // receiving flows add the window length from bit 6.
    uint32_t w0 = uint32_t(r.get_field<tlstype_t>(TYPE)) << 24 | uint32_t(version) << 8 | option |
                  (uint32_t(r.get_field<bool>(IVEX)) & 0xFF);
    if (!p.encap) w0 |= arlen << 6;
    p.add(w0);

    const uint64_t seqnum = r.get_field<uint64_t>(SEQNUM);
    // DTLS puts the epoch in the top 16 bits: epoch 1 with seqnum 5 gives 0x0001000000000005.
    const uint64_t sequence = dtls ? uint64_t(r.get_field<uint16_t>(EPOCH)) << 48 | seqnum : seqnum;
    const auto window = [&] {
        // Only receiving DTLS flows carry the window bytes.
        if (dtls && !p.encap) p.add_bytes(r.get_field<bytes>(ARWIN), BIG);
    };
    // The suite's name decides the layout. RC4 carries only the low 32 bits of the sequence
    // number, yet it still ends with the ICV word.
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
        // A suite matching no name ends the block after word 0, with no ICV word.
        return;
    }
    p.add(icvlen << 24);
}

tlsver_t tls_version(uint32_t protocol) {
    switch (protocol) {
        case 0x08:
            return SSL30;
        case 0x09:
            return TLS10;
        case 0x0A:
            return TLS11;
        case 0x0B:
            return TLS12;
        default:
            return DTLS;
    }
}

// The suite comes from the OPERATION word; an RC4 descriptor carries the low 32
// bits of the sequence number only.
bool tls_read(qtlsa& r, const qsec::operation_t& op, cursor& at, context& c, readback<qtlsa>& back) {
    const auto suite = tls_ciphersuite_t(op.info);
    // An info value with an empty enum name is no suite the record could hold, so the read fails.
    if (EnumString<tls_ciphersuite_t>::From(suite).empty()) return false;
    const tlsver_t version = tls_version(op.protocol);
    const bool dtls = version == DTLS;
    back.direction(op.encap);
    back.put<tlsver_t>(VERSION, version);
    back.put<tls_ciphersuite_t>(CIPHERSUITE, suite);
    const uint32_t w0 = at.next();
    back.put<tlstype_t>(TYPE, tlstype_t(w0 >> 24));
    back.put<bool>(IVEX, (w0 & 1) != 0);
    // Bit 1 is kept as the option so the rebuild repeats this descriptor's draw.
    c.option = (w0 & 2) != 0;

    const auto sequence = [&] {
        const uint64_t s = at.next64();
        if (dtls) {
            back.put<uint16_t>(EPOCH, uint16_t(s >> 48));
            // Drops the epoch bits so SEQNUM holds only the low 48 bits.
            back.put<uint64_t>(SEQNUM, s & 0xFFFFFFFFFFFFull);
        } else {
            back.put<uint64_t>(SEQNUM, s);
        }
    };
    const auto window = [&] {
        if (dtls && !op.encap) back.put<bytes>(ARWIN, at.next_like(r.get_field<bytes>(ARWIN), BIG));
    };
    if (qtlsa::named(suite, "RC4")) {
        // The record keeps its own high 32 bits, since the descriptor holds only the low ones.
        back.put<uint64_t>(SEQNUM, (r.get_field<uint64_t>(SEQNUM) & ~0xFFFFFFFFull) | at.next());
    } else if (qtlsa::named(suite, "CBC") || qtlsa::named(suite, "CTR")) {
        sequence();
        back.put<bytes>(IV, at.next_like(r.get_field<bytes>(IV), c.endian));
        window();
    } else if (qtlsa::named(suite, "GCM")) {
        sequence();
        back.put<bytes>(SALT, at.next_like(r.get_field<bytes>(SALT), c.endian));
        window();
    } else if (qtlsa::named(suite, "CCM")) {
        sequence();
        back.put<bytes>(IV, at.next_like(r.get_field<bytes>(IV), c.endian));
        back.put<uint32_t>(IVLEN, 14 - ((at.next() >> 16) & 0xFF));
        window();
    } else {
        // Nothing more is read; the rebuild's comparison still decides.
        return true;
    }
    // ICVLEN sits in bits 31..24 of the last block word.
    back.put<uint32_t>(ICVLEN, at.next() >> 24);
    return true;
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

    // EXTHDR length in bits 31..24, MKI data length in bits 23..16, ICV length in bits 15..8, and
    // the MKI flag in bit 2.
    uint32_t w0 =
        r.get_field<bytes>(EXTHDR).get_size() << 24 | mkidata.get_size() << 16 | icvlen << 8 | (mki ? 4 : 0);
    // A receiving 64-entry window sets bit 6. A 128-entry window instead replaces the low byte
    // with 0x80, or 0x84 when MKI is kept.
    if (!p.encap && arlen == 64) w0 |= 0x40;
    if (!p.encap && arlen == 128) w0 = (w0 & ~0xFFu) | (mki ? 0x84 : 0x80);
    p.add(w0);
    p.add(0);
    p.add(0);
    p.add_bytes(r.get_field<bytes>(SALT), c.endian);

    const srtpcipher_t cipher = r.get_field<srtpcipher_t>(CIPHER);
    // NULL_SRTP and the GCM range add one zero word after the salt, the CCM range adds a word
    // chosen by ICV length, and AES_CTR_SHA1 adds none. Any other cipher is reported, but the
    // remaining words are still written.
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
        c.report("In qsec::get_shared(), SEC does not support this SRTP cipher");
    }
    // Only receiving flows carry SEQNUM; sending flows write 0.
    p.add(p.encap ? 0 : r.get_field<uint16_t>(SEQNUM));
    p.add(r.get_field<uint32_t>(ROC));
    // Sending flows with MKI carry the MKI data; every other flow, sending without MKI included,
    // carries the window bytes.
    if (p.encap && mki)
        p.add_bytes(mkidata, c.endian);
    else
        p.add_bytes(r.get_field<bytes>(ARWIN), BIG);
}

// The cipher that lays the block out and the anti-replay length are the
// record's; the MKI value is carried only by sending flows.
bool srtp_read(qsrtpsa& r, const qsec::operation_t& op, cursor& at, context& c, readback<qsrtpsa>& back) {
    back.direction(op.encap);
    const uint32_t w0 = at.next();
    // Bit 2 of word 0 is the MKI flag srtp_block set.
    const bool mki = (w0 & 4) != 0;
    back.put<uint32_t>(ICVLEN, (w0 >> 8) & 0xFF);
    back.put<bool>(MKI, mki);
    at.next();
    at.next();
    back.put<bytes>(SALT, at.next_like(r.get_field<bytes>(SALT), c.endian));
    const srtpcipher_t cipher = r.get_field<srtpcipher_t>(CIPHER);
    // Skips the extra word srtp_block writes after the salt, for NULL_SRTP and for ciphers from
    // AEAD_AES_128_GCM through 13.
    if (cipher == NULL_SRTP || (cipher >= AEAD_AES_128_GCM && cipher <= 13)) at.next();
    const uint32_t seqnum = at.next();
    if (!op.encap) back.put<uint16_t>(SEQNUM, uint16_t(seqnum));
    back.put<uint32_t>(ROC, at.next());
    if (op.encap && mki)
        back.put<bytes>(MKIDATA,
                        at.next_bytes((w0 >> 16) & 0xFF, c.endian, r.get_field<bytes>(MKIDATA).get_endian()));
    else
        back.put<bytes>(ARWIN, at.next_like(r.get_field<bytes>(ARWIN), BIG));
    return true;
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
            // An ICV length of 12 picks one code; every other length picks the other.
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
    // Copies at most room bytes: a 16-byte address in an IPv4 header writes only its first 4.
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
        // The three FLAGS bits take the top of byte 6, and the fragment offset's high 5 bits sit
        // below them.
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
        // DSECN is split across bytes 0 and 1, so 0xB8 gives a byte 0 of 0x6B and a high nibble of
        // 8 in byte 1.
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
    // A version other than IPV4 or IPV6 gives an empty array, so add_bytes then adds no words.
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

    // Sending flows pack mode (bit 0), IPv6 (bit 1), USEXT (bit 4), RANDIV (bit 5), BYPASSDSCP
    // (bit 6), the family code and NH (bits 23..16) into word 0. Sequence numbers follow.
    // Receiving flows put the window length from bit 6 and HDRLEN from bit 16 instead.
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
    // The cipher picks the words after word 0 and the high byte of info. IVs appear only in
    // sending flows, except that receiving AES_CBC writes two zero words in their place.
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
            // Four counter words, one of them 1: the last for a BIG target and the first for a
            // LITTLE one, so BIG gives 0, 0, 0, 1.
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
            c.report("In qsec.get_shared(), unknown cipher requested : " +
                     EnumString<cipher_t>::From(cipher));
    }
    const auth_t auth = r.get_field<auth_t>(AUTH);
    // The authentication code is ORed into info's low byte, below the cipher code; AES_GCM with
    // ICV 16 and NULL_AUTH gives 0x1300.
    if (!ipsec_auth_info(auth, icvlen, p.info))
        c.report("In qsec.get_shared(), unknown authentication mode requested : " +
                 EnumString<auth_t>::From(auth));

    // Sending flows end with SPI, HDRLEN and, for tunnel or IPv6 flows, the outer header.
    // Receiving flows end with both sequence numbers and the window bytes.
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

// The outer header's fields; an address keeps what its place does not hold.
void outer_header_read(qipsecsa& r, iana_t version, cursor& at, readback<qipsecsa>& back) {
    const auto address = [&](field_t field, const bytes& h, uint32_t at_byte, uint32_t room) {
        // Starts from the record's own address, so bytes beyond room stay as they were: an IPv4
        // header leaves bytes 4 and up of a 16-byte address untouched.
        bytes a = r.get_field<bytes>(field);
        for (uint32_t i = 0; i < a.get_size() && i < room; ++i) a[i] = h[at_byte + i];
        back.put<bytes>(field, a);
    };
    if (version == IPV4) {
        // Read as BIG on both sides, so no swap is undone.
        const bytes h = at.next_bytes(20, BIG, BIG);
        back.put<uint8_t>(DSECN, h[1]);
        back.put<uint16_t>(ID, uint16_t(h[4] << 8 | h[5]));
        back.put<uint8_t>(FLAGS, uint8_t(h[6] >> 5));
        back.put<uint16_t>(FRAGOFFSET, uint16_t((h[6] & 0x1F) << 8 | h[7]));
        back.put<uint8_t>(TTLHOP, h[8]);
        address(SOURCE, h, 12, 4);
        address(DESTINATION, h, 16, 4);
    } else if (version == IPV6) {
        const bytes h = at.next_bytes(40, BIG, BIG);
        back.put<uint8_t>(DSECN, uint8_t((h[0] & 0x0F) << 4 | h[1] >> 4));
        back.put<uint32_t>(LABEL, uint32_t(h[1] & 0x0F) << 16 | uint32_t(h[2]) << 8 | h[3]);
        back.put<uint8_t>(TTLHOP, h[7]);
        address(SOURCE, h, 8, 16);
        address(DESTINATION, h, 24, 16);
    }
}

// The IP version, cipher, authentication, ICV length and anti-replay length
// are the record's (the words carry them only mixed with other values or as
// codes), as are the TTL and don't-fragment bits of the first word.
bool ipsec_read(qipsecsa& r, const qsec::operation_t& op, cursor& at, context& c, readback<qipsecsa>& back) {
    const iana_t version = r.get_field<iana_t>(VERSION);
    back.direction(op.encap);
    const uint32_t w0 = at.next();
    // Bit 0 of word 0 is the tunnel bit; it also decides below whether an outer header follows.
    const bool tunnel = (w0 & 1) != 0;
    back.put<ipmode_t>(MODE, tunnel ? TUNNEL : TRANSPORT);
    back.put<bool>(USEXT, (w0 >> 4) & 1);
    if (op.encap) {
        back.put<bool>(RANDIV, (w0 >> 5) & 1);
        back.put<bool>(BYPASSDSCP, (w0 >> 6) & 1);
        back.put<iana_t>(NH, iana_t((w0 >> 16) & 0xFF));
        back.put<bool>(SEQNUMOVRFLW, (w0 >> 28) & 1);
        back.put<uint32_t>(EXTSEQNUM, at.next());
        back.put<uint32_t>(SEQNUM, at.next());
    } else {
        back.put<uint32_t>(HDRLEN, (w0 >> 16) & 0xFFF);
        back.put<bool>(BYPASSDSCP, (w0 >> 28) & 1);
    }

    const auto salt = [&] { back.put<bytes>(SALT, at.next_like(r.get_field<bytes>(SALT), c.endian)); };
    const auto iv = [&](endian_t e) {
        // Only sending flows carry an IV, as in ipsec_block.
        if (op.encap) back.put<bytes>(IV, at.next_like(r.get_field<bytes>(IV), e));
    };
    const auto skip = [&](int n) {
        for (int i = 0; i < n; ++i) at.next();
    };
    switch (r.get_field<cipher_t>(CIPHER)) {
        case NULL_CIPHER:
            skip(4);
            break;
        case DES_CBC:
        case TDES_CBC:
            iv(BIG);
            skip(2);
            break;
        case AES_CBC:
            iv(BIG);
            if (!op.encap) skip(2);
            break;
        case AES_CTR:
            salt();
            skip(4);
            iv(c.endian);
            break;
        case AES_CCM:
            salt();
            back.put<uint32_t>(IVLEN, 14 - ((at.next() >> 16) & 0xFF));
            iv(c.endian);
            break;
        case AES_GCM:
            salt();
            skip(1);
            iv(c.endian);
            break;
        default:
            // Unknown ciphers add no words in ipsec_block either, so nothing is read here.
            break;
    }

    if (op.encap) {
        back.put<uint32_t>(SPI, at.next());
        back.put<uint32_t>(HDRLEN, at.next());
        if (tunnel || version == IPV6) outer_header_read(r, version, at, back);
    } else {
        back.put<uint32_t>(EXTSEQNUM, at.next());
        back.put<uint32_t>(SEQNUM, at.next());
        back.put<bytes>(ARWIN, at.next_like(r.get_field<bytes>(ARWIN), BIG));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Which kinds have a block, the record class each reads and the protocol
// identifiers its OPERATION word may carry.

// The descriptor's words: header, block, OPERATION (0 without a block).
std::vector<uint32_t> shared_words(const pdb* p) {
    std::vector<uint32_t> words{kSharedHeader};
    uint32_t operation = 0;
    if (p != nullptr) {
        words.insert(words.end(), p->words.begin(), p->words.end());
        // Sending IPsec with info 0x1300 gives 0x87011300. Without a block, the word stays 0.
        operation = (p->encap ? kEncapOperation : kDecapOperation) | p->protocol << 16 | (p->info & 0xFFFF);
    }
    words.push_back(operation);
    const uint32_t n = uint32_t(words.size());
    // n counts all words, header and OPERATION included. Twelve words add 0x000B000C: n − 1 in
    // bits 22..16 and n in the low bits.
    words[0] |= (n - 1) << 16 | n;
    // Only receiving flows of the windowed kinds that keep no window get mark 01; every other
    // descriptor keeps the 10 of the base header.
    if (p != nullptr && p->window_flag && !p->encap && p->windowless) words[0] = (words[0] & ~0x300u) | 0x100;
    return words;
}

template <class Record, void (*Block)(Record&, const context&, pdb&)>
bool with_record(qsecass* record, const context& c, pdb& p) {
    // A record of another class fails the cast, so the block is not built and get_shared writes a
    // descriptor with OPERATION 0.
    auto* r = dynamic_cast<Record*>(record);
    if (r == nullptr) return false;
    Block(*r, c, p);
    return true;
}

// Reads the words, writes what they carry into the record, builds the
// descriptor again from it with the draws read back, and keeps the record so
// only when the words are the same.
template <class Record, void (*Block)(Record&, const context&, pdb&),
          bool (*Read)(Record&, const qsec::operation_t&, cursor&, context&, readback<Record>&)>
bool read_record(qsecass& record, const std::vector<uint32_t>& words, const qsec::operation_t& op, endian_t e,
                 bool keep) {
    auto* r = dynamic_cast<Record*>(&record);
    if (r == nullptr) return false;
    context c{e};
    cursor at(words);
    readback<Record> back;
    // A failed read or a block that runs short returns here, before any value has been written to
    // the record.
    if (!Read(*r, op, at, c, back) || !at.ok()) return false;
    // Without `keep` only the draws are taken from the words.
    const auto undo = keep ? back.apply(*r) : typename readback<Record>::undo_t();
    pdb p;
    Block(*r, c, p);
    // Header and OPERATION are compared too, so the rebuild must give the same protocol, info and
    // length.
    if (shared_words(&p) == words) return true;
    // Restores the values saved by apply, in the order the fields were written.
    for (const auto& step : undo) step(*r);
    return false;
}

// first_id to last_id is the range of OPERATION protocol bytes that identifies the kind.
struct kind_block {
    protocol_t kind;
    const char* record_class;
    uint32_t first_id, last_id;
    bool (*build)(qsecass*, const context&, pdb&);
    bool (*read)(qsecass&, const std::vector<uint32_t>&, const qsec::operation_t&, endian_t, bool);
};

#define QV_SEC_KIND(kind, Record, first, last, block, reader) \
    { kind, #Record, first, last, with_record<Record, block>, read_record<Record, block, reader> }

// WIFI and WIGIG share identifier 0x04, so an OPERATION word cannot tell them apart. block_of
// always finds the first entry listed for a kind.
const kind_block kBlocks[] = {
    QV_SEC_KIND(IPSEC, qipsecsa, 0x01, 0x01, ipsec_block, ipsec_read),
    QV_SEC_KIND(SRTP, qsrtpsa, 0x02, 0x02, srtp_block, srtp_read),
    QV_SEC_KIND(MACSEC, qmacsecsa, 0x03, 0x03, macsec_block, macsec_read),
    QV_SEC_KIND(WIFI, qwifisa, 0x04, 0x04, wifi_block, wifi_read),
    QV_SEC_KIND(WIGIG, qwifisa, 0x04, 0x04, wifi_block, wifi_read),
    QV_SEC_KIND(WIMAX, qwimaxsa, 0x05, 0x05, wimax_block, wimax_read),
    QV_SEC_KIND(TLS, qtlsa, 0x08, 0x0C, tls_block, tls_read),
    QV_SEC_KIND(RLC, qltesa, 0x32, 0x32, rlc_block, rlc_read),
    QV_SEC_KIND(LTE, qltesa, 0x42, 0x44, lte_block, lte_read),
};
#undef QV_SEC_KIND

const kind_block* block_of(protocol_t kind) {
    for (const kind_block& b : kBlocks)
        if (b.kind == kind) return &b;
    return nullptr;
}

void unknown_kind(protocol_t kind) {
    std::cerr << "In qsec.get_shared(), unknown type requested : " + EnumString<protocol_t>::From(kind) +
                     "\nSEC/CAAM supports the following protocols : IPSEC,\n"
                     " MACSEC, SRTP, TLS, SSL, WIFI, WIMAX, LTE, and RLC\n"
              << std::flush;
}

// Writes each word most significant byte first, whatever settings.endian says; read_shared packs
// the bytes back the same way.
std::shared_ptr<qarray<unsigned char>> to_bytes(const std::vector<uint32_t>& words) {
    auto out = std::make_shared<qarray<unsigned char>>(uint32_t(words.size() * 4));
    uint32_t i = 0;
    for (uint32_t w : words)
        for (int s = 24; s >= 0; s -= 8) (*out)[i++] = uint8_t(w >> s);
    return out;
}

}  // namespace

qsec::qsec(sgt_t s, unsigned long seed) : settings(std::move(s)), rand(std::make_shared<qrand>(seed)) {}

// out is always set. An unknown kind or a record of the wrong class gets just a header and a zero
// OPERATION, two words in all. The return value is false only when a block called report(), so
// those two cases still return true.
bool qsec::get_shared(std::shared_ptr<qarray<unsigned char>>& out, protocol_t kind,
                      std::shared_ptr<qsecass> record) {
    context c{settings.endian, rand.get()};
    pdb p;
    bool described = false;
    const kind_block* block = block_of(kind);
    if (block == nullptr) {
        unknown_kind(kind);
    } else if (!(described = block->build(record.get(), c, p))) {
        // Reading another class's record as this kind's would describe garbage.
        std::cerr << "In qsec.get_shared(), the record given for " + EnumString<protocol_t>::From(kind) +
                         " is no " + block->record_class + " record\n"
                  << std::flush;
    }
    out = to_bytes(shared_words(described ? &p : nullptr));
    return !c.left_out;
}

// Builds a job descriptor: the job header with shlen in bits 16 and up, a zero word, the shared
// descriptor's pointer, and one SEQ command each for input and output. The word count is ORed into
// the header last. With 8-byte pointers that gives 10 to 12 words, depending on the two drawn
// forms.
void qsec::get_desc(std::shared_ptr<qarray<unsigned char>>& out, unsigned long shaddr, unsigned int shlen,
                    unsigned long inaddr, unsigned int inlen, bool insgt, unsigned long outaddr,
                    unsigned int outlen, bool outsgt) {
    std::vector<uint32_t> words{kJobHeader | shlen << 16, 0};
    const auto pointer = [&](unsigned long addr) {
        // Four-byte pointers take one word. Wider ones take two, low half first for a LITTLE
        // target and high half first otherwise.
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
            // The inline form ORs len into the command word's low bits and writes no length word.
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

bool qsec::operation_t::identifies(protocol_t kind) const {
    const kind_block* block = block_of(kind);
    return block != nullptr && protocol >= block->first_id && protocol <= block->last_id;
}

// A descriptor fits only when its command agrees with whether direction is the kind's sending
// direction.
bool qsec::operation_t::fits(protocol_t kind, direction_t direction) const {
    return identifies(kind) && encap == (direction == qkinds::sending_direction(kind));
}

bool qsec::read_operation(const uint8_t* data, size_t size, operation_t& op) {
    if (data == nullptr || size < 8 || size % 4 != 0) return false;
    const auto word = [&](size_t i) {
        return uint32_t(data[4 * i]) << 24 | uint32_t(data[4 * i + 1]) << 16 |
               uint32_t(data[4 * i + 2]) << 8 | data[4 * i + 3];
    };
    // Header: 0xB8801200 with the length in words in bits 6..0, the same less
    // one in bits 22..16, and bits 9..8 at 10 or (receiving, no window) 01.
    // A descriptor of 128 to 255 words (a window of thousands of bits) fills
    // bit 7 and bit 23 too: its length is then the size given, which the
    // header's low byte and bits 23..16 must repeat.
    const uint32_t header = word(0);
    const bool long_form = (header & 0x80) != 0;
    // The short form reads the length from bits 6..0, and bytes after those n words are ignored.
    // The long form takes every word of size.
    const uint32_t n = long_form ? uint32_t(size / 4) : header & 0x7F;
    const uint32_t mark = (header >> 8) & 3;
    const bool lengths =
        long_form ? n <= 0xFF && (header & 0xFF) == n && ((header >> 16) & 0xFF) == (0x80 | (n - 1))
                  : (header & 0x00800080) == 0x00800000 && ((header >> 16) & 0x7F) == n - 1;
    // Checks the fixed header bits, both length fields, at least a header and an OPERATION word,
    // enough bytes for n words, and a mark of 01 or 10.
    if ((header & 0xFF00FC00) != 0xB8001000 || !lengths || n < 2 || size / 4 < n || (mark != 1 && mark != 2))
        return false;
    const uint32_t operation = word(n - 1);
    const uint32_t command = operation & 0xFF000000;
    if (command != kEncapOperation && command != kDecapOperation) return false;
    operation_t read;
    read.encap = command == kEncapOperation;
    read.protocol = (operation >> 16) & 0xFF;
    read.info = operation & 0xFFFF;
    read.words = n;
    read.window = mark == 2;
    // shared_words writes mark 01 only for receiving flows, so a sending descriptor with 01 is
    // refused.
    if (read.encap && !read.window) return false;
    bool known = false;
    // The protocol byte only has to fall in some kind's range here; read_shared then checks it
    // against the kind asked for.
    for (const kind_block& b : kBlocks) known = known || read.identifies(b.kind);
    if (!known) return false;
    op = read;
    return true;
}

bool qsec::read_operation(const qarray<unsigned char>& shared, operation_t& op) {
    return read_operation(shared.get_ptr(), shared.get_size(), op);
}

namespace {

// Reads the descriptor as one of `kind` into the record (keep) or only
// against it.
bool read_shared(const qarray<unsigned char>& shared, protocol_t kind, endian_t endian, qsecass& record,
                 bool keep) {
    qsec::operation_t op;
    const kind_block* block = block_of(kind);
    if (block == nullptr || !qsec::read_operation(shared, op) || !op.identifies(kind)) return false;
    // Packs the bytes back into words most significant first, taking only the op.words words the
    // header counts.
    std::vector<uint32_t> words(op.words);
    for (uint32_t i = 0; i < op.words; ++i)
        for (uint32_t k = 0; k < 4; ++k) words[i] = words[i] << 8 | shared[4 * i + k];
    return block->read(record, words, op, endian, keep);
}

}  // namespace

// The record is changed only when its read-back values rebuild the very same words; otherwise it
// is left as it was.
bool qsec::read_pdb(const qarray<unsigned char>& shared, protocol_t kind, endian_t endian, qsecass& record) {
    return read_shared(shared, kind, endian, record, true);
}

// Never changes the record. Only the descriptor's draws are read, and the record's current fields
// must rebuild the same words.
bool qsec::describes(const qarray<unsigned char>& shared, protocol_t kind, endian_t endian, qsecass& record) {
    return read_shared(shared, kind, endian, record, false);
}

}  // namespace PlatformVx
}  // namespace Quorvex
