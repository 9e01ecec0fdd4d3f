// Byte and word arrays with a byte-order tag: the container of every key, IV,
// header template, payload, window bitmap and test-vector buffer.
//
// qarray<T> is instantiated for uint8_t, uint16_t, uint32_t, uint64_t and char.
// Elements are kept in the order they were given; the tag only matters to the
// width conversions and to the text reader. Sizes and indices are 32-bit.
//
// Operations that meet a size mismatch or an out-of-range request print their
// report on standard error and leave the array unchanged; nothing throws except
// operator[] with an index outside the array (std::out_of_range), which is a
// programming fault and must never touch memory outside the storage.
//
// The heavy members are compiled once in core/qarray.cpp for the five element
// types; this header stays small because every unit includes it.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "qtypes.h"

namespace Quorvex {

template <typename T>
class qarray;

// Which width conversions exist, qarray<To>(const qarray<From>&, endian_t): the byte
// copy (reversed on a tag change), words to bytes and bytes to words (16, 32 and 64
// bits), the 32-bit word copy (swapped on a tag change) and 64-bit words split in two.
template <typename X>
constexpr bool qarray_is_word =
    std::is_same<X, uint16_t>::value || std::is_same<X, uint32_t>::value || std::is_same<X, uint64_t>::value;
template <typename To, typename From>
struct qarray_converts
    : std::integral_constant<bool, (std::is_same<To, uint8_t>::value &&
                                    (std::is_same<From, uint8_t>::value || qarray_is_word<From>)) ||
                                       (std::is_same<From, uint8_t>::value && qarray_is_word<To>) ||
                                       (std::is_same<To, uint32_t>::value &&
                                        (std::is_same<From, uint32_t>::value ||
                                         std::is_same<From, uint64_t>::value))> {};

// Out of line so that the header needs no <stdexcept>.
[[noreturn]] void qarray_index_fault(uint32_t index, uint32_t size);

template <typename T>
class qarray {
public:
    using value_type = T;

    // Empty array tagged BIG.
    qarray() = default;
    // n elements of value 0.
    explicit qarray(uint32_t n, endian_t e = BIG);
    // The len elements at data, in order; len 0 (or a null data) gives an empty array.
    qarray(const T* data, uint32_t len, endian_t e = BIG);
    // Text form: hexadecimal digits (raw false) or one element per character
    // (raw true). Byte arrays only. A refused text gives an empty array tagged e
    // and a report on standard error.
    template <typename U = T, typename std::enable_if<sizeof(U) == 1, int>::type = 0>
    qarray(const std::string& text, endian_t e = BIG, bool raw = false);
    // Width conversions and tagged copies (see qarray_converts); src is only read.
    template <typename U, typename std::enable_if<qarray_converts<T, U>::value, int>::type = 0>
    qarray(const qarray<U>& src, endian_t e);

    qarray(const qarray&) = default;
    qarray(qarray&&) noexcept = default;
    qarray& operator=(const qarray&) = default;
    qarray& operator=(qarray&&) noexcept = default;
    virtual ~qarray() = default;

    // Element access.
    uint32_t get_size() const { return static_cast<uint32_t>(m_data.size()); }
    bool empty() const { return m_data.empty(); }
    T& operator[](uint32_t i) {
        if (i >= m_data.size()) qarray_index_fault(i, get_size());
        return m_data[i];
    }
    const T& operator[](uint32_t i) const {
        if (i >= m_data.size()) qarray_index_fault(i, get_size());
        return m_data[i];
    }
    // Contiguous storage for bulk copies; get_size() elements are valid.
    T* get_ptr() { return m_data.data(); }
    const T* get_ptr() const { return m_data.data(); }
    T* begin() { return m_data.data(); }
    T* end() { return m_data.data() + m_data.size(); }
    const T* begin() const { return m_data.data(); }
    const T* end() const { return m_data.data() + m_data.size(); }
    // New elements are 0.
    void resize(uint32_t n) { m_data.resize(n); }
    void clear() { m_data.clear(); }
    endian_t get_endian() const { return m_endian; }
    void set_endian(endian_t e) { m_endian = e; }

    // Same elements (the tags are not compared).
    bool operator==(const qarray& rhs) const { return m_data == rhs.m_data; }
    bool operator!=(const qarray& rhs) const { return m_data != rhs.m_data; }

    // Removes the first n elements and returns them (tag BIG).
    qarray split(uint32_t n);
    // Copy of the n elements from idx (tag BIG); this array is unchanged.
    qarray extract(uint32_t idx, uint32_t n) const;
    // Inserts all elements of other before index pos (pos == size appends).
    void insert(uint32_t pos, const qarray& other);
    // Overwrites from index start with other, growing with zeros when needed.
    void update(uint32_t start, const qarray& other);
    // Adds the elements of other at the end.
    void append(qarray other);
    // Reverses the order of the elements.
    void reverse();
    // Reverses the byte order inside every element (no effect on byte arrays).
    void endian_swap();

    // Element-wise with an array of equal size; on a size mismatch nothing changes.
    qarray& operator^=(const qarray& rhs);
    qarray& operator+=(const qarray& rhs);  // modulo the element width, no carry
    qarray& operator&=(const qarray& rhs);

    // Secure erase: 35 overwriting passes, then the array is emptied (tag kept).
    void serase();

    // Hexadecimal text. Word arrays are written as their bytes, each element most
    // significant byte first. fmt false: digits only. fmt true: "_" every 4 bytes,
    // a new line every 16, framed by wrap (true: the XML element text form).
    std::string to_string(bool fmt = false, int indent = 0, bool wrap = false) const;
    // The same text appended to out, without a string of its own.
    void append_string(std::string& out, bool fmt = false, int indent = 0, bool wrap = false) const;
    // Side-by-side listing of this array (actual) against expect.
    std::string debug(const qarray& expect, int indent) const;

private:
    std::vector<T> m_data;
    endian_t m_endian = BIG;
};

extern template class qarray<uint8_t>;
extern template class qarray<uint16_t>;
extern template class qarray<uint32_t>;
extern template class qarray<uint64_t>;
extern template class qarray<char>;

// Whether the text constructor takes `text` without refusing it: hex digit
// pairs and the separators it skips.
bool hex_text_whole(const std::string& text);

}  // namespace Quorvex
