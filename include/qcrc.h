// Cyclic redundancy check of any width from 1 to 32 bits, described by its
// polynomial, initial value (zero or all ones), input and output reflection and
// output complement.
#pragma once

#include <cstdint>

#include "qtypes.h"

namespace Quorvex {

// The flags a CRC computes with: zeroinit starts the register at 0 (otherwise
// all ones), swapin reflects each input byte, swapout reflects the register
// over the width and writes it least significant byte first, compout
// complements every output byte.
struct crc_flags {
    bool zeroinit, swapin, swapout, compout;
};

// A named CRC kind's own parameters: polynomial (without its top bit), width in
// bits, output bytes and the flags it computes with when the caller gives none.
struct crc_kind {
    auth_t kind;
    uint32_t polynomial, width, bytes;
    crc_flags flags;
};

// CRC5 ... CRC32_IEEE; nullptr for every other kind, CRC_POLY included.
const crc_kind* named_crc(auth_t kind);

// The flags a kind computes with, given the caller's: CRC5, CRC7, CRC8 (and
// any kind that is no CRC) start at zero without reflection or complement;
// CRC11, CRC12 and CRC16_CCITT keep zeroinit without reflection or complement;
// CRC16, CRC24, CRC32_IETF, CRC32_IEEE and CRC_POLY keep all four.
constexpr crc_flags crc_flags_used(auth_t kind, crc_flags given) {
    switch (kind) {
        case CRC16:
        case CRC24:
        case CRC32_IETF:
        case CRC32_IEEE:
        case CRC_POLY:
            return given;
        case CRC11:
        case CRC12:
        case CRC16_CCITT:
            return {given.zeroinit, false, false, false};
        default:
            return {true, false, false, false};
    }
}

class qcrc {
public:
    // CRC_POLY and the named kinds (CRC5 ... CRC32_IEEE) compute with the
    // polynomial (without its top bit, 0x04C11DB7 for CRC-32), width and flags
    // given, as they are given; a width of 0 or beyond 32 bits, or any other
    // kind, is refused with a line on standard error and gives no output.
    qcrc(auth_t kind, unsigned int polynomial, unsigned int width, bool zeroinit, bool swapin, bool swapout,
         bool compout);
    virtual ~qcrc();

    // Adds len bytes; returns the register.
    unsigned int ProcessData(const unsigned char* data, unsigned int len);
    // Output bytes: one per started 8 bits of the width; 0 for an engine without width.
    unsigned int result_size() const;
    // Writes result_size() bytes: most significant first, or, with swapout, the
    // register reflected over the width (kept so) least significant first;
    // compout complements every output byte. The register is not reset.
    void result(unsigned char* out);

    // Widths that are multiples of 8 run from a 256-entry table by default; the
    // bit-by-bit definition can be selected instead. Returns whether the table is used.
    bool set_table_driven(bool on);
    bool is_table_driven() const { return table_driven_; }

private:
    uint32_t shift_in(uint32_t reg, uint8_t d) const;

    auth_t kind_;
    uint32_t table_[256];
    uint32_t polynomial_;
    uint32_t mask_;
    uint32_t register_;
    uint32_t width_;
    bool zeroinit_;
    bool swapin_;
    bool swapout_;
    bool compout_;
    bool table_driven_;
};

}  // namespace Quorvex
