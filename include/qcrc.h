// Cyclic redundancy check of any width from 1 to 32 bits, described by its
// polynomial, initial value (zero or all ones), input and output reflection and
// output complement.
#pragma once

#include <cstdint>

#include "qtypes.h"

namespace Quorvex {

class qcrc {
public:
    // Only CRC_POLY is accepted; polynomial without its top bit (0x04C11DB7 for
    // CRC-32). zeroinit starts the register at 0, otherwise at all ones.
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
