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

// Without flags from the caller a kind starts at all ones and reflects and
// complements, as far as it takes flags at all. CRC5, CRC7, CRC11 and CRC12
// carry CRC8's polynomial whatever their width.
constexpr crc_flags kDefaultFlags = {false, true, true, true};
constexpr crc_kind kNamed[] = {
    {CRC5, 0x07, 5, 1, crc_flags_used(CRC5, kDefaultFlags)},
    {CRC7, 0x07, 7, 1, crc_flags_used(CRC7, kDefaultFlags)},
    {CRC8, 0x07, 8, 1, crc_flags_used(CRC8, kDefaultFlags)},
    {CRC11, 0x07, 11, 2, crc_flags_used(CRC11, kDefaultFlags)},
    {CRC12, 0x07, 12, 2, crc_flags_used(CRC12, kDefaultFlags)},
    {CRC16, 0x8005, 16, 2, crc_flags_used(CRC16, kDefaultFlags)},
    {CRC16_CCITT, 0x1021, 16, 2, crc_flags_used(CRC16_CCITT, kDefaultFlags)},
    {CRC24, 0x864CFB, 24, 3, crc_flags_used(CRC24, kDefaultFlags)},
    {CRC32_IETF, 0x1EDC6F41, 32, 4, crc_flags_used(CRC32_IETF, kDefaultFlags)},
    {CRC32_IEEE, 0x04C11DB7, 32, 4, crc_flags_used(CRC32_IEEE, kDefaultFlags)},
};

}  // namespace

const crc_kind* named_crc(auth_t kind) {
    for (const crc_kind& k : kNamed)
        if (k.kind == kind) return &k;
    return nullptr;
}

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
    const std::string& name = EnumString<auth_t>::From(kind);
    if (kind != CRC_POLY && !named_crc(kind)) {
        std::cerr << "In qcrc::qcrc(), invalid CRC requested: " << name << std::endl;
        width_ = 0;
        return;
    }
    // A width beyond 32 bits does not fit the register: treated as no width.
    if (width_ > 32) width_ = 0;
    if (width_ != 0) mask_ = width_mask(width_);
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
