// PDCP and RLC PDU layouts: one row per layer and sequence-number length.
#include "qltepdu.h"

namespace Quorvex {
namespace lte_pdu {

namespace {

// Header bytes of a PDU; a byte past its end reads as 0 and is remembered.
class octets {
public:
    // Keeps a reference to the PDU and never copies it, so the PDU must outlive this reader.
    explicit octets(const bytes& pdu) : p(pdu) {}
    // A read past the end returns 0 and sets past instead of failing. Callers read every byte they
    // need first and then check past once, so a short PDU becomes a verdict rather than an
    // out-of-range read.
    uint32_t operator[](uint32_t i) {
        if (i < p.get_size()) return p[i];
        past = true;
        return 0;
    }
    uint32_t size() const { return p.get_size(); }
    bool past = false;

private:
    const bytes& p;
};

// Header bytes, each value taken modulo 256.
bytes of(std::initializer_list<uint32_t> values) {
    // Each value is cut to its low 8 bits. For example, a 12-bit sn of 0x1A3 passed whole as the
    // second value becomes the byte 0xA3.
    bytes out(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (uint32_t v : values) out[i++] = static_cast<uint8_t>(v);
    return out;
}

// The record values a layout reads.
struct view {
    // Holds the record by reference, so a build function can write through it as well as read, as
    // the RLC rows do with LENGTHIND.
    qltesa& r;
    bool d() { return r.get_field<bool>(DATACTRL); }
    uint32_t u8(field_t f) { return r.get_field<uint8_t>(f); }
    uint32_t u16(field_t f) { return r.get_field<uint16_t>(f); }
    uint32_t u32(field_t f) { return r.get_field<uint32_t>(f); }
    bool flag(field_t f) { return r.get_field<bool>(f); }
};

// ---- data PDU layouts ----

// Builds the header; may change the payload (RLC SUFI) and the record (LENGTHIND).
using build_fn = bytes (*)(view v, uint32_t sn, bytes& payload);
// Sequence number and length indicator of a received PDU.
using sn_fn = uint32_t (*)(octets& b, uint16_t& li);
// Header length of a received data PDU.
using length_fn = uint32_t (*)(octets& b, uint16_t li);

// One row per protocol and SNLEN pair. build writes a header, sn parses one, and length gives its
// size; find_layout takes the first matching row.
struct layout {
    protocol_t type;
    int snlen;
    build_fn build;
    sn_fn sn;
    length_fn length;
};

// Used by rows whose header size does not depend on the header's contents.
uint32_t fixed1(octets&, uint16_t) { return 1; }
uint32_t fixed2(octets&, uint16_t) { return 2; }
uint32_t fixed3(octets&, uint16_t) { return 3; }
uint32_t fixed5(octets&, uint16_t) { return 5; }

uint32_t sn5(octets& b, uint16_t&) { return b[0] & 0x1F; }
uint32_t sn7(octets& b, uint16_t&) { return b[0] & 0x7F; }
uint32_t sn12(octets& b, uint16_t&) { return (b[0] & 0x0F) << 8 | b[1]; }
// A control PDU (D/C clear) carries the number one byte later, as a status report's FMS.
uint32_t sn15(octets& b, uint16_t&) {
    // Example: bytes 0x81 0x02 have bit 7 set, so sn = (0x01 << 8) | 0x02 = 258. With bit 7 clear,
    // bytes 1 and 2 are read instead.
    return b[0] & 0x80 ? (b[0] & 0x7F) << 8 | b[1] : (b[1] & 0x7F) << 8 | b[2];
}
// Skips the type byte and the two identity bytes that the sidelink build writes ahead of the
// number.
uint32_t sn16(octets& b, uint16_t&) { return b[3] << 8 | b[4]; }
// Example: bytes 0x02 0x10 0x20 give (2 << 16) | 0x1020 = 135200.
uint32_t sn18(octets& b, uint16_t&) { return (b[0] & 3) << 16 | b[1] << 8 | b[2]; }

// The 14-bit RLC length indicator in two bytes, each with its low bit as the E bit.
uint16_t li14(uint32_t hi, uint32_t lo) { return static_cast<uint16_t>((hi >> 1) << 7 | lo >> 1); }

// Byte 0 holds the sn in its top 7 bits and E in bit 0. With E set, bit 0 of byte 1 chooses a
// 14-bit or a 7-bit length indicator. Without E, the length indicator is the PDU size minus the
// 1-byte header.
uint32_t rlc_sn7(octets& b, uint16_t& li) {
    const uint32_t sn = b[0] >> 1;
    if (b[0] & 1)
        li = b[1] & 1 ? li14(b[1], b[2]) : static_cast<uint16_t>(b[1] >> 1);
    else
        li = static_cast<uint16_t>(b.size() - 1);
    return sn;
}
uint32_t rlc_sn12(octets& b, uint16_t& li) {
    // The sn is the low 7 bits of byte 0 followed by the top 5 bits of byte 1. The low 2 bits of
    // byte 1 are HDREXT; the value 2 means no length indicator, so the payload is the size minus
    // 2.
    const uint32_t sn = (b[0] & 0x7F) << 5 | b[1] >> 3;
    if ((b[1] & 3) == 2)
        li = static_cast<uint16_t>(b.size() - 2);
    else
        li = b[2] & 1 ? li14(b[2], b[3]) : static_cast<uint16_t>(b[2] >> 1);
    return sn;
}
// Mirrors the 7-bit build: a length indicator of 125 or less fits one byte (2-byte header), and
// 126 or more takes two (3-byte header).
uint32_t rlc_length7(octets& b, uint16_t li) { return !(b[0] & 1) ? 1 : li > 125 ? 3 : 2; }
// Mirrors the 12-bit build, which switches to a two-byte length indicator from 125 up. So li 124
// gives 3 and li 125 gives 4.
uint32_t rlc_length12(octets& b, uint16_t li) { return (b[1] & 3) == 2 ? 2 : li < 125 ? 3 : 4; }

// Each header written by a row's build is parsed back by the same row's sn and length functions,
// so the bit positions of the three must change together.
const layout layouts[] = {
    {LTE, 5, [](view, uint32_t sn, bytes&) { return of({sn & 0x1F}); }, sn5, fixed1},
    {LTE, 7, [](view v, uint32_t sn, bytes&) { return of({v.d() << 7 | (sn & 0x7F)}); }, sn7, fixed1},
    {LTE, 12,
     [](view v, uint32_t sn, bytes&) {
         // The D/C bit and the top 4 sn bits share byte 0, and of() cuts sn to its low byte for
         // byte 1.
         return of({v.d() << 7 | (sn >> 8 & 0x0F), sn});
     },
     sn12, fixed2},
    {LTE, 15,
     [](view v, uint32_t sn, bytes&) {
         return of({v.d() << 7 | (sn >> 8 & 0x7F), sn});
     },
     sn15, fixed2},
    // Sidelink: PGK index and PTK identity without integrity, SDU type and K_D-sess identity with it.
    // The PGK index has the 5 bits below the PDU type.
    {LTE, 16,
     [](view v, uint32_t sn, bytes&) {
         // Both header forms are 5 bytes with the sn in bytes 3 and 4, which is why this row pairs
         // sn16 with fixed5.
         const bool plain =
             v.r.get_field<cipher_t>(CIPHER) != SNOWV_GCM && v.r.get_field<auth_t>(AUTH) == NULL_AUTH;
         if (plain) {
             const uint32_t ptk = v.u16(PTKINDENT);
             return of({v.u8(PDUTYPE) << 5 | (v.u8(PGKINDEX) & 0x1F), ptk >> 8, ptk, sn >> 8, sn});
         }
         const uint32_t kdid = v.u16(KDID);
         return of({v.u8(SDUTYPE) << 5, kdid >> 8, kdid, sn >> 8, sn});
     },
     sn16, fixed5},
    {LTE, 18,
     [](view v, uint32_t sn, bytes&) {
         // Example: sn 135200 gives bytes 0x02, 0x10, 0x20, with D/C in bit 7 of byte 0.
         return of({v.d() << 7 | (sn >> 16 & 3), sn >> 8, sn});
     },
     sn18, fixed3},
    {RLC, 5,
     [](view v, uint32_t sn, bytes&) { return of({v.d() << 6 | v.flag(EXTENSION) << 5 | (sn & 0x1F)}); }, sn5,
     fixed1},
    // UM: the E bit announces a length indicator of 7 bits, or of 14 bits in two bytes.
    {RLC, 7,
     [](view v, uint32_t sn, bytes& payload) {
         // The payload size is stored in LENGTHIND before the E bit is checked, so the record
         // holds it even when the header carries no length indicator.
         const uint32_t len = payload.get_size();
         v.r.set_field<uint16_t>(LENGTHIND, static_cast<uint16_t>(len));
         if (!v.flag(EXTENSION)) return of({sn << 1});
         if (len < 126) return of({sn << 1 | 1, len << 1});
         // Example: len 200 gives byte 1 = (3 & 0xFE) | 1 = 0x03 and byte 2 = 400 mod 256 = 0x90;
         // li14(0x03, 0x90) reads back 128 + 72 = 200.
         return of({sn << 1 | 1, (len >> 6 & 0xFE) | 1, len << 1});
     },
     rlc_sn7, rlc_length7},
    // AM: HDREXT 2 has no length indicator; with the poll bit SUFI follows the SDU.
    {RLC, 12,
     [](view v, uint32_t sn, bytes& payload) {
         // len is taken before any SUFI is appended, so LENGTHIND and the encoded length indicator
         // count only the SDU bytes.
         const uint32_t len = payload.get_size(), hdrext = v.u8(HDREXT), poll = v.flag(POLLBIT);
         v.r.set_field<uint16_t>(LENGTHIND, static_cast<uint16_t>(len));
         const uint32_t b0 = v.d() << 7 | (sn >> 5 & 0x7F), b1 = (sn & 0x1F) << 3 | poll << 2;
         if (carries_sufi(v.r)) payload.append(v.r.get_field<bytes>(SUFI));
         if (hdrext == 2) return of({b0, b1 | 2});
         if (len < 125) return of({b0, b1 | 1, len << 1});
         // Example: len 300 gives 0x05 then 0x58; li14 reads back (2 << 7) | 44 = 300.
         return of({b0, b1 | hdrext, len >> 6 | 1, len << 1});
     },
     rlc_sn12, rlc_length12},
};

// Returns nullptr when no row matches. Callers turn that into false or verdict::no_rule.
const layout* find_layout(qltesa& r) {
    const protocol_t type = r.get_field<protocol_t>(TYPE);
    const int snlen = r.get_field<int>(SNLEN);
    for (const layout& l : layouts)
        if (l.type == type && l.snlen == snlen) return &l;
    return nullptr;
}

// ---- control PDUs ----

// FMS, then HRW and NMP, of PDCP status reports by SNLEN; empty for a length without one.
bytes fms_bytes(int snlen, uint32_t type, uint32_t fms) {
    // Example: snlen 12, type 0, fms 0x345 give 0x03 then 0x45. Any other SNLEN yields an empty
    // header, which empty_control_pdu looks for.
    switch (snlen) {
        case 12:
            return of({type << 4 | (fms >> 8 & 0x0F), fms});
        case 15:
            return of({type << 4, fms >> 8 & 0x7F, fms});
        case 18:
            return of({type << 4 | (fms >> 16 & 3), fms >> 8, fms});
        default:
            return bytes();
    }
}
// Example: for snlen 12, hrw 0xABC and nmp 0x123 pack into 0xAB, 0xC1, 0x23, with hrw and nmp
// sharing the middle byte.
bytes wlan_tail(int snlen, uint32_t hrw, uint32_t nmp) {
    switch (snlen) {
        case 12:
            return of({hrw >> 4, (hrw & 0x0F) << 4 | (nmp >> 8 & 0x0F), nmp});
        case 15:
            return of({hrw >> 8 & 0x7F, hrw, nmp >> 8 & 0x7F, nmp});
        case 18:
            return of({hrw >> 10, hrw >> 2, (hrw & 3) << 6 | (nmp >> 16 & 3), nmp >> 8, nmp});
        default:
            return bytes();
    }
}
// RLC RESET and RESET ACK: type, RSN and the 20-bit HFN indicator.
bytes reset(view v, uint32_t type) {
    // Bits 19-12 of HFNI go in byte 1, bits 11-4 in byte 2, and bits 3-0 in the top nibble of byte
    // 3. This is why header_length counts 4 bytes for an RLC type 1 PDU.
    const uint32_t hfni = v.u32(HFNI);
    return of({type << 4 | v.flag(RSN) << 3, hfni >> 12, hfni >> 4, (hfni & 0x0F) << 4});
}

bool is_rlc(qltesa& r) { return r.get_field<protocol_t>(TYPE) == RLC; }

}  // namespace

bool has_format(qltesa& record) { return find_layout(record) != nullptr; }

// True only for RLC 12-bit PDUs whose DATACTRL and POLLBIT are set and whose HDREXT is not 2. The
// 12-bit build checks this before appending SUFI to the payload.
bool carries_sufi(qltesa& record) {
    return is_rlc(record) && record.get_field<int>(SNLEN) == 12 && record.get_field<bool>(DATACTRL) &&
           record.get_field<bool>(POLLBIT) && record.get_field<uint8_t>(HDREXT) != 2;
}

// On false, header is left untouched. On success, the payload may have grown by the SUFI bytes.
bool data_header(qltesa& record, uint32_t sn, bytes& payload, bytes& header) {
    const layout* l = find_layout(record);
    if (!l) return false;
    header = l->build(view{record}, sn, payload);
    return true;
}

// The case is chosen by the record's PDUTYPE, not by any PDU bytes. Every case but the unknown one
// returns true, even when the header it writes is empty.
bool control_header(qltesa& record, uint32_t sn, bytes& payload, bytes& header) {
    view v{record};
    const uint32_t type = v.u8(PDUTYPE);
    const bool rlc = is_rlc(record);
    const int snlen = record.get_field<int>(SNLEN);
    switch (type) {
        case 0:
            if (rlc) {
                header = of({0});
                header.append(record.get_field<bytes>(SUFI));
            } else {
                header = fms_bytes(snlen, 0, v.u32(FMS));
                if (!header.empty()) header.append(record.get_field<bytes>(BITMAP));
            }
            return true;
        case 1:
            // Type 1 is refused only when both a cipher and an integrity algorithm are set.
            if (record.get_field<cipher_t>(CIPHER) != NULL_CIPHER &&
                record.get_field<auth_t>(AUTH) != NULL_AUTH)
                return false;
            if (rlc) {
                header = reset(v, 1);
            } else {
                // The PDCP form moves the payload into the header and leaves the payload empty.
                header = of({1u << 4});
                header.append(payload);
                payload.clear();
            }
            return true;
        case 2:
            if (rlc) {
                header = reset(v, 2);
            } else {
                header = fms_bytes(snlen, 2, v.u32(FMS));
                if (!header.empty()) header.append(wlan_tail(snlen, v.u32(HRW), v.u32(NMP)));
            }
            return true;
        case 3:
            // Only the low byte of sn is kept. For example, 0x1234 becomes 0x34.
            header = of({sn});  // end marker
            return true;
        default:
            return false;
    }
}

// Builds a control header with sn 0 and an empty payload and tests whether it comes out empty. For
// example, a PDCP status report with SNLEN 7 has no FMS layout. Data records give false at once.
bool empty_control_pdu(qltesa& record) {
    if (record.get_field<bool>(DATACTRL)) return false;
    bytes payload, header;
    return control_header(record, 0, payload, header) && header.empty();
}

// Layouts without a D/C bit, and protocols other than LTE and RLC, always count as data. Otherwise
// bit 7 of byte 0 decides, and an empty PDU counts as data.
bool is_data(qltesa& record, const bytes& pdu) {
    const protocol_t type = record.get_field<protocol_t>(TYPE);
    const int snlen = record.get_field<int>(SNLEN);
    if (type == LTE && (snlen == 5 || snlen == 16)) return true;
    if (type == RLC && (snlen == 5 || snlen == 7)) return true;
    if (type != LTE && type != RLC) return true;
    return pdu.empty() || (pdu[0] & 0x80) != 0;
}

// sn and lengthind are written only on ok. li starts from the caller's value because the PDCP sn
// functions leave it unchanged.
verdict read_sn(qltesa& record, const bytes& pdu, uint32_t& sn, uint16_t& lengthind) {
    const layout* l = find_layout(record);
    if (!l) return verdict::no_rule;
    octets b(pdu);
    uint16_t li = lengthind;
    const uint32_t value = l->sn(b, li);
    if (b.past) return verdict::short_pdu;
    sn = value;
    lengthind = li;
    return verdict::ok;
}

// For control PDUs, bits 4-6 of byte 0 choose the size. A status report (type 0 or 2) is all
// header, so an empty one gives n == 0 and is reported as short_pdu.
verdict header_length(qltesa& record, const bytes& pdu, uint16_t lengthind, uint32_t& length) {
    octets b(pdu);
    uint32_t n = 0;
    if (!is_data(record, pdu)) {
        const uint32_t type = b[0] >> 4 & 7;
        if (record.get_field<uint8_t>(PDUTYPE) == 3)
            n = 1;
        else if (type == 1)
            n = is_rlc(record) ? 4 : 1;
        else if (type == 0 || type == 2)
            n = pdu.get_size();  // all header, no payload
        else
            n = 1;
    } else {
        const layout* l = find_layout(record);
        if (!l) return verdict::no_rule;
        n = l->length(b, lengthind);
    }
    if (b.past || n > pdu.get_size() || n == 0) return verdict::short_pdu;
    length = n;
    return verdict::ok;
}

// Most values come from the PDU bytes. POLLBIT, EXTENSION, HDREXT and LENGTHIND are taken from the
// record instead.
bool read_field(qltesa& record, field_t field, const bytes& pdu, uint64_t& value) {
    octets b(pdu);
    view v{record};
    const bool rlc = is_rlc(record);
    const int snlen = record.get_field<int>(SNLEN);
    // RLC RESET and RESET ACK carry RSN and the HFN indicator.
    auto reset_pdu = [&] {
        // The top nibble of byte 0 is the control type that the reset builder writes.
        const uint32_t t = b[0] >> 4;
        return rlc && (t == 1 || t == 2);
    };
    value = 0;
    // value is already 0 when these PDCP-only refusals return false.
    if ((field == HFNI || field == SUFI) && !rlc) return false;  // RLC fields
    uint64_t x = 0;
    switch (field) {
        case DATACTRL:
            x = b[0] >> 7;
            break;
        case PDUTYPE:
            x = b[0] >> 4 & 7;
            break;
        case POLLBIT:
        case EXTENSION:
            x = v.flag(field);
            break;
        case HDREXT:
            x = v.u8(HDREXT);
            break;
        case LENGTHIND:
            x = v.u16(LENGTHIND);
            break;
        case SEQNUM:
            switch (snlen) {
                case 5:
                    x = b[0] & 0x1F;
                    break;
                case 7:
                    x = rlc ? b[0] >> 1 : b[0] & 0x7F;
                    break;
                case 12:
                    x = rlc ? (b[0] & 0x7F) << 5 | b[1] >> 3 : (b[0] & 0x0F) << 8 | b[1];
                    break;
                case 15:
                    // Reads only the data form (bytes 0-1). The control form that sn15 handles is
                    // not distinguished here.
                    x = (b[0] & 0x7F) << 8 | b[1];
                    break;
                case 16:
                    x = b[3] << 8 | b[4];
                    break;
                case 18:
                    x = (b[0] & 3) << 16 | b[1] << 8 | b[2];
                    break;
                default:
                    break;
            }
            break;
        case PGKINDEX:
            x = b[0] & 0x1F;
            break;
        case SDUTYPE:
            x = b[0] >> 5;
            break;
        case PTKINDENT:
        case KDID:
            x = b[1] << 8 | b[2];
            break;
        case RSN:
            // Non-reset PDUs give 0 instead of reading bit 3.
            x = reset_pdu() ? b[0] >> 3 & 1 : 0;
            break;
        case HFNI:
            x = reset_pdu() ? b[1] << 12 | b[2] << 4 | b[3] >> 4 : 0;
            break;
        case SUFI:
            // A first byte below 16 means the top nibble, the control type, is 0, as in the RLC
            // status header byte 0 that precedes the SUFI.
            x = b[0] < 16 ? uint64_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3] : 0;
            break;
        case FMS:
            x = snlen == 12   ? (b[0] & 0x0F) << 8 | b[1]
                : snlen == 15 ? (b[1] & 0x7F) << 8 | b[2]
                : snlen == 18 ? (b[0] & 3) << 16 | b[1] << 8 | b[2]
                              : 0;
            break;
        case HRW:
            x = snlen == 12   ? b[2] << 4 | b[3] >> 4
                : snlen == 15 ? (b[3] & 0x7F) << 8 | b[4]
                : snlen == 18 ? b[3] << 10 | b[4] << 2 | b[5] >> 6
                              : 0;
            // The parsed HRW is also stored in the record, but only when every byte it needed was
            // present.
            if (!b.past) record.set_field<uint32_t>(HRW, static_cast<uint32_t>(x));
            break;
        case NMP:
            x = snlen == 12   ? (b[3] & 0x0F) << 8 | b[4]
                : snlen == 15 ? (b[5] & 0x7F) << 8 | b[6]
                : snlen == 18 ? (b[5] & 3) << 16 | b[6] << 8 | b[7]
                              : 0;
            break;
        case BITMAPLEN: {
            // The first bitmap bytes the PDU holds, at most four.
            const uint32_t start = snlen == 12 ? 2 : snlen == 15 || snlen == 18 ? 3 : pdu.get_size();
            for (uint32_t i = start; i < pdu.get_size() && i < start + 4; ++i) x = x << 8 | pdu[i];
            value = x;
            return true;
        }
        default:
            return false;
    }
    // Any read past the end discards the value and reports false.
    value = b.past ? 0 : x;
    return !b.past;
}

}  // namespace lte_pdu
}  // namespace Quorvex
