#include "qcrc.h"

#include <cstring>
#include <iostream>

namespace Quorvex {

namespace {

uint32_t reflect(uint32_t v, unsigned int bits) {
    uint32_t r = 0;
    for (unsigned int k = 0; k < bits; ++k)
        if (v & (uint32_t(1) << k)) r |= uint32_t(1) << (bits - 1 - k);
    return r;
}

uint32_t width_mask(unsigned int width) { return width >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << width) - 1; }

}  // namespace

qcrc::qcrc(auth_t kind, unsigned int polynomial, unsigned int width, bool zeroinit, bool swapin, bool swapout,
           bool compout)
    : kind_(kind),
      polynomial_(polynomial),
      mask_(0),
      register_(0),  // stays 0 on the refused paths, so an unusable engine is still defined
      width_(width),
      zeroinit_(zeroinit),
      swapin_(swapin),
      swapout_(swapout),
      compout_(compout),
      table_driven_(false) {
    std::memset(table_, 0, sizeof(table_));
    // A width beyond 32 bits does not fit the register: treated as no width.
    if (width_ > 32) width_ = 0;
    if (width_ != 0) mask_ = width_mask(width_);
    const std::string& name = EnumString<auth_t>::From(kind);
    if (kind != CRC_POLY) {
        std::cerr << "In qcrc::qcrc(), invalid CRC requested: " << name << std::endl;
        if (kind >= CRC5 && kind <= CRC32_IEEE) {
            polynomial_ = 0x04C11DB7;
            width_ = 32;
            mask_ = 0xFFFFFFFFu;
        }
        return;
    }
    if (width_ == 0) {
        std::cerr << "In qcrc::qcrc(), invalid polynomial length for CRC: " << name << std::endl;
        return;
    }
    register_ = zeroinit ? 0 : mask_;
    set_table_driven(true);
}

qcrc::~qcrc() = default;

bool qcrc::set_table_driven(bool on) {
    table_driven_ = false;
    if (!on || width_ == 0 || width_ % 8 != 0) return false;
    // T[i]: the register after the eight bits of byte i, starting from 0.
    for (uint32_t i = 0; i < 256; ++i) table_[i] = shift_in(0, uint8_t(i));
    table_driven_ = true;
    return true;
}

// The definition: each bit of d, most significant first, against the register's top bit.
uint32_t qcrc::shift_in(uint32_t reg, uint8_t d) const {
    const uint32_t top = width_ - 1;
    for (int bit = 7; bit >= 0; --bit) {
        const uint32_t t = ((reg >> top) ^ (uint32_t(d) >> bit)) & 1;
        reg = (reg << 1) & mask_;
        if (t) reg ^= polynomial_ & mask_;
    }
    return reg;
}

unsigned int qcrc::ProcessData(const unsigned char* data, unsigned int len) {
    if (width_ == 0 || data == nullptr) return register_;
    const uint32_t shift = width_ - 8;
    for (unsigned int i = 0; i < len; ++i) {
        const uint8_t d = swapin_ ? uint8_t(reflect(data[i], 8)) : data[i];
        if (table_driven_)
            register_ = ((register_ << 8) ^ table_[((register_ >> shift) ^ d) & 0xFF]) & mask_;
        else
            register_ = shift_in(register_, d);
    }
    return register_;
}

unsigned int qcrc::result_size() const { return width_ == 0 ? 0 : ((width_ - 1) / 8) + 1; }

void qcrc::result(unsigned char* out) {
    const unsigned int n = result_size();
    if (n == 0 || out == nullptr) return;
    if (swapout_) {
        register_ = reflect(register_, width_);
        for (unsigned int k = 0; k < n; ++k) out[k] = uint8_t(register_ >> (8 * k));
    } else {
        for (unsigned int k = 0; k < n; ++k) out[k] = uint8_t(register_ >> (8 * (n - 1 - k)));
    }
    if (compout_)
        for (unsigned int k = 0; k < n; ++k) out[k] = uint8_t(~out[k]);
}

}  // namespace Quorvex
