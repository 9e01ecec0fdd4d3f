// Byte and word arrays: conversions, in-place operations, secure erase and the
// hexadecimal text form.
#include "qarray.h"

#include <cryptopp/osrng.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include "qstderr.h"

namespace Quorvex {

namespace {

// Largest element count an array may reach, matching the uint32_t counts the methods take; size
// checks add in 64 bits so a sum cannot wrap before it is compared with this.
constexpr uint64_t kMaxSize = UINT32_MAX;
// Indents beyond this are clamped: they only widen the text and a wild value must
// not turn into a huge allocation.
constexpr int kMaxIndent = 256;

// Reports go out in one write so that lines of concurrent reports do not mix.
void report(const std::string& text) {
    // Writes nothing while qstderr::here() returns true.
    if (!qstderr::here()) std::fwrite(text.data(), 1, text.size(), stderr);
}

// Reverses the byte order of one element; one-byte elements come back unchanged, and the 2, 4 and
// 8 byte cases use the compiler's byte-swap builtins.
template <typename T>
T bswap(T v) {
    if constexpr (sizeof(T) == 1) {
        return v;
    } else if constexpr (sizeof(T) == 2) {
        return static_cast<T>(__builtin_bswap16(v));
    } else if constexpr (sizeof(T) == 4) {
        return static_cast<T>(__builtin_bswap32(v));
    } else {
        return static_cast<T>(__builtin_bswap64(v));
    }
}

// The bytes of an array, each element most significant byte first. Byte arrays are
// viewed in place; word arrays are laid out into `buf`.
template <typename T>
const uint8_t* byte_view(const qarray<T>& a, std::vector<uint8_t>& buf, size_t& n) {
    // n counts bytes, not elements: 5 uint32_t elements give n = 20.
    n = size_t(a.get_size()) * sizeof(T);
    if constexpr (sizeof(T) == 1) {
        // One-byte elements are returned as their own storage, so buf stays empty and the pointer
        // is valid only while the array is unchanged.
        return reinterpret_cast<const uint8_t*>(a.get_ptr());
    } else {
        buf.resize(n);
        uint8_t* out = buf.data();
        for (T v : a) {
            // Most significant byte first, whatever the array's endian tag: 0x0102 becomes 01 then
            // 02.
            for (int s = int(sizeof(T)) - 1; s >= 0; --s) *out++ = uint8_t(uint64_t(v) >> (8 * s));
        }
        return buf.data();
    }
}

// The two digits of every byte value, looked up once per byte.
struct HexPairs {
    // v[b] holds the two upper-case digits of byte b with no terminating zero, so callers copy
    // exactly two chars.
    char v[256][2];
    constexpr HexPairs() : v() {
        const char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) {
            v[i][0] = digits[i >> 4];
            v[i][1] = digits[i & 15];
        }
    }
};
// Built at compile time, so lookups need no start-up work.
constexpr HexPairs kHexPairs;

inline char* put_byte(char* out, uint8_t b) {
    std::memcpy(out, kHexPairs.v[b], 2);
    return out + 2;
}

inline char* put_spaces(char* out, int n) {
    std::fill(out, out + n, ' ');
    return out + n;
}

// Appends the text form of n bytes to s. The length is computed first so that
// the string grows once and is filled through a pointer.
void hex_text(std::string& s, const uint8_t* p, size_t n, bool fmt, int indent, bool wrap) {
    // Output is appended from here; earlier contents of s are kept.
    const size_t start = s.size();
    if (!fmt) {
        // Plain form is two digits per byte and nothing else, so bytes 1F A0 give the text 1FA0.
        s.resize(start + 2 * n);
        char* out = s.data() + start;
        for (size_t i = 0; i < n; ++i) out = put_byte(out, p[i]);
        return;
    }
    indent = std::clamp(indent, 0, kMaxIndent);
    size_t body = 2 * n;
    if (n > 0) {
        const size_t m = n - 1;  // separators follow bytes 1..n-1
        // Each byte k = 1..n-1 is followed by a separator: a newline plus 1+indent spaces when k
        // is a multiple of 16, else one '_' when k is a multiple of 4. For n = 20 and indent = 2,
        // m = 19 gives one break of 4 chars and 19/4 - 1 = 3 underscores, so body = 40 + 4 + 3 =
        // 47.
        body += (m / 16) * size_t(2 + indent) + (m / 4 - m / 16);
    }
    // Head is the leading newline and either 1+indent spaces (wrap) or indent spaces plus '[';
    // both are 2+indent chars.
    const size_t head = size_t(2 + indent);
    // Tail is a newline and five spaces when wrapping, else ']' and a newline.
    const size_t tail = wrap ? 6 : 2;
    // The string grows exactly once, and the writes below must fill this length to the byte, so a
    // change to the layout must change the length formula above as well.
    s.resize(start + head + body + tail);
    char* out = s.data() + start;
    *out++ = '\n';
    if (wrap) {
        out = put_spaces(out, 1 + indent);
    } else {
        out = put_spaces(out, indent);
        *out++ = '[';
    }
    // Whole lines of 16 bytes, then the rest byte by byte.
    size_t i = 0;
    // Strict < keeps a full line that ends the data out of this loop, because the newline written
    // after each line here belongs before a following byte; n = 32 runs it once and leaves bytes
    // 16..31 to the loop below.
    for (; i + 16 < n; i += 16) {
        for (size_t g = 0; g < 16; g += 4) {
            out = put_byte(out, p[i + g]);
            out = put_byte(out, p[i + g + 1]);
            out = put_byte(out, p[i + g + 2]);
            out = put_byte(out, p[i + g + 3]);
            // Underscores go between the four groups, not after the last; the line break follows
            // instead.
            if (g != 12) *out++ = '_';
        }
        *out++ = '\n';
        out = put_spaces(out, 1 + indent);
    }
    for (; i < n; ++i) {
        out = put_byte(out, p[i]);
        const size_t k = i + 1;
        // No separator after the final byte.
        if (k == n) break;
        if (k % 16 == 0) {
            *out++ = '\n';
            out = put_spaces(out, 1 + indent);
        } else if (k % 4 == 0) {
            *out++ = '_';
        }
    }
    if (wrap) {
        *out++ = '\n';
        out = put_spaces(out, 5);
    } else {
        *out++ = ']';
        *out++ = '\n';
    }
}

// Character classes of the text reader: a digit value, a separator to drop, or
// anything else.
constexpr uint8_t kSkip = 0x10;
// kSkip is 0x10 and kBad is 0xFF, both above 15, so a class below 16 is always a digit value and
// two characters can be tested with one OR.
constexpr uint8_t kBad = 0xFF;
struct HexClass {
    uint8_t v[256];
    constexpr HexClass() : v() {
        for (int i = 0; i < 256; ++i) v[i] = kBad;
        for (int i = 0; i < 10; ++i) v['0' + i] = uint8_t(i);
        for (int i = 0; i < 6; ++i) v['A' + i] = v['a' + i] = uint8_t(10 + i);
        // These are dropped between digits, so the wrapped text form, which has no brackets, reads
        // back through the string constructor.
        for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r', '+', '_', '\b'}) v[c] = kSkip;
    }
};
constexpr HexClass kHexClass;

// One row of the debug listing: up to 16 bytes with "_" between groups of four;
// positions the array does not hold are shown as "--".
void debug_row(std::string& out, const uint8_t* p, size_t have, size_t start, size_t k) {
    // have is how many bytes p holds; positions at or past it print "--" so both columns keep the
    // same width.
    for (size_t j = 0; j < k; ++j) {
        const size_t pos = start + j;
        if (pos < have) {
            out.append(kHexPairs.v[p[pos]], 2);
        } else {
            out += "--";
        }
        // Underscore after the 4th, 8th and 12th byte, only when another byte follows in this row.
        if ((j == 3 || j == 7 || j == 11) && j + 1 < k) out += '_';
    }
}

// Byte patterns of the fixed passes 4 to 30 of the 35-pass erase.
struct ErasePattern {
    // len is 1 for a repeated byte or 3 for a repeating three-byte cycle; only the first len
    // entries of b are used.
    uint8_t len;
    uint8_t b[3];
};
// clang-format off
const ErasePattern kErasePatterns[27] = {
    {1, {0x55}}, {1, {0xAA}}, {3, {0x92, 0x49, 0x24}}, {3, {0x49, 0x24, 0x92}}, {3, {0x24, 0x92, 0x49}},
    {1, {0x00}}, {1, {0x11}}, {1, {0x22}}, {1, {0x33}}, {1, {0x44}}, {1, {0x55}}, {1, {0x66}}, {1, {0x77}},
    {1, {0x88}}, {1, {0x99}}, {1, {0xAA}}, {1, {0xBB}}, {1, {0xCC}}, {1, {0xDD}}, {1, {0xEE}}, {1, {0xFF}},
    {3, {0x92, 0x49, 0x24}}, {3, {0x49, 0x24, 0x92}}, {3, {0x24, 0x92, 0x49}},
    {3, {0x6D, 0xB6, 0xDB}}, {3, {0xB6, 0xDB, 0x6D}}, {3, {0xDB, 0x6D, 0xB6}},
};
// clang-format on

// Keeps the optimiser from dropping writes into storage that is about to be freed.
inline void keep_writes(void* p) { __asm__ __volatile__("" : : "r"(p) : "memory"); }

// One auto-seeded pool per thread: seeding from the system costs far more than
// the erase itself, and the software testbench erases a record per packet.
CryptoPP::AutoSeededRandomPool& erase_pool() {
    // Non-blocking seeding of 32 bytes; thread_local gives each thread its own pool, so erasing
    // threads share no generator.
    thread_local CryptoPP::AutoSeededRandomPool pool(false, 32);
    return pool;
}

std::string num(uint64_t v) { return std::to_string(v); }

}  // namespace

// True when text holds only digits and dropped separators with an even number of digits; an empty
// or all-separator string passes with zero digits.
bool hex_text_whole(const std::string& text) {
    size_t digits = 0;
    for (unsigned char c : text) {
        if (kHexClass.v[c] == kBad) return false;
        digits += kHexClass.v[c] != kSkip;
    }
    return digits % 2 == 0;
}

// Throws std::out_of_range naming both the index and the size.
void qarray_index_fault(uint32_t index, uint32_t size) {
    throw std::out_of_range("qarray index " + num(index) + " out of range, size " + num(size));
}

// ---------------------------------------------------------------------------
// Construction

template <typename T>
qarray<T>::qarray(uint32_t n, endian_t e) : m_data(n), m_endian(e) {}

template <typename T>
qarray<T>::qarray(const T* data, uint32_t len, endian_t e) : m_endian(e) {
    // A null pointer or zero length leaves the array empty rather than reading data.
    if (data != nullptr && len > 0) m_data.assign(data, data + len);
}

template <typename T>
template <typename U, typename std::enable_if<sizeof(U) == 1, int>::type>
qarray<T>::qarray(const std::string& text, endian_t e, bool raw) : m_endian(e) {
    // Raw mode copies each character as one element, with no hex reading and no endian reversal.
    if (raw) {
        m_data.resize(text.size());
        std::copy(text.begin(), text.end(), m_data.begin());
        return;
    }
    size_t count = 0;
    // Counts every character that is not a separator, invalid ones included, so an odd count is
    // reported before any byte is decoded.
    for (unsigned char c : text) count += kHexClass.v[c] != kSkip;
    // Empty text, or text of separators only, gives an empty array with no report.
    if (count == 0) return;
    if (count % 2 != 0) {
        std::string msg =
            "In qarray::constr_string(), strings must be an even number of HEX digits, found :\n";
        // The message echoes the characters found, with separators removed.
        msg.reserve(msg.size() + count + 1);
        for (unsigned char c : text)
            if (kHexClass.v[c] != kSkip) msg += char(c);
        msg += '\n';
        report(msg);
        return;
    }
    const size_t nbytes = count / 2;
    // Each byte needs two digits, so nbytes is exact and the buffer is filled completely unless a
    // bad character stops the read.
    if (nbytes > kMaxSize) {
        report("In qarray::constr_string(), the text holds more than 4294967295 bytes\n");
        return;
    }
    m_data.resize(nbytes);
    uint8_t* const first = reinterpret_cast<uint8_t*>(m_data.data());
    uint8_t* out = first;
    const unsigned char* c = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const stop = c + text.size();
    bool half = false;  // a high digit is waiting for its low digit
    uint8_t hi = 0;
    while (c < stop) {
        // Fast path: a whole pair of digits.
        if (!half && c + 1 < stop) {
            const uint8_t h = kHexClass.v[c[0]], l = kHexClass.v[c[1]];
            // Both classes below 16 means two digits: A5 gives 0xA5 in one step. A separator or
            // bad character falls through to the single-character path.
            if ((h | l) < 16) {
                *out++ = uint8_t(h << 4 | l);
                c += 2;
                continue;
            }
        }
        const uint8_t v = kHexClass.v[*c];
        // A bad character discards every byte decoded so far and frees the storage; the message
        // tells whether it came after a high digit.
        if (v == kBad) {
            m_data.clear();
            m_data.shrink_to_fit();
            report(std::string(half ? "In qarray::constr_string(), non-HEX character in string+1 : "
                                    : "In qarray::constr_string(), non-HEX character in string : ") +
                   char(*c) + '\n');
            return;
        }
        ++c;
        if (v == kSkip) continue;
        // Second digit of a pair: the text "3 C" skips the space and yields 0x3C.
        if (half) *out++ = uint8_t(hi << 4 | v);
        hi = v;
        half = !half;
    }
    // A LITTLE tag reverses the decoded bytes as a whole: the text 0102 read as LITTLE holds 02
    // 01.
    if (e == LITTLE) std::reverse(first, out);
}

template <typename T>
template <typename U, typename std::enable_if<qarray_converts<T, U>::value, int>::type>
qarray<T>::qarray(const qarray<U>& src, endian_t e) : m_endian(e) {
    // Byte order changes only when the source tag differs from the requested one; equal tags keep
    // the values as they are.
    const bool swap = src.get_endian() != e;
    const uint64_t n = src.get_size();
    if constexpr (std::is_same<T, U>::value) {
        // Tagged copy: bytes reverse as a whole, words swap in place.
        m_data.assign(src.begin(), src.end());
        if (swap) {
            if constexpr (sizeof(T) == 1) {
                // A byte array has one order, so a tag change reverses the whole array.
                std::reverse(m_data.begin(), m_data.end());
            } else {
                // For words a tag change swaps the bytes inside each element but keeps element
                // order: {0x0102, 0x0304} becomes {0x0201, 0x0403}.
                for (T& v : m_data) v = bswap(v);
            }
        }
    } else if constexpr (sizeof(U) == 1) {
        // Bytes to words, big-endian packing; a short last word is filled from its
        // most significant byte and its missing low bytes are 0.
        constexpr uint64_t w = sizeof(T);
        const uint8_t* p = src.get_ptr();
        // Rounds up: 3 bytes into uint16_t give 2 words.
        m_data.resize((n + w - 1) / w);
        for (uint64_t k = 0; k < m_data.size(); ++k) {
            uint64_t v = 0;
            for (uint64_t j = 0; j < w; ++j) {
                const uint64_t i = w * k + j;
                // Bytes 01 02 03 into uint16_t give 0x0102 and 0x0300, the missing byte taken as
                // 0.
                v = (v << 8) | (i < n ? p[i] : 0u);
            }
            // When the tags differ the packed word is byte-swapped, so 0x0102 is stored as 0x0201.
            m_data[k] = swap ? bswap(T(v)) : T(v);
        }
    } else if constexpr (sizeof(T) == 1) {
        // Words to bytes, most significant first; a tag change reverses the whole result.
        constexpr uint64_t w = sizeof(U);
        // The byte count is checked before resizing; on failure the report is written and the
        // array stays empty.
        if (n * w > kMaxSize) {
            report("In qarray conversion, " + num(n * w) + " bytes exceed the largest array size\n");
            return;
        }
        m_data.resize(n * w);
        uint8_t* out = m_data.data();
        for (U v : src) {
            // 0x01020304 as uint32_t yields 01 02 03 04.
            for (int s = int(w) - 1; s >= 0; --s) *out++ = uint8_t(uint64_t(v) >> (8 * s));
        }
        // The reversal comes after the layout: with differing tags {0x0102, 0x0304} gives 04 03 02
        // 01.
        if (swap) std::reverse(m_data.begin(), m_data.end());
    } else {
        // 64-bit words split into high and low 32-bit halves.
        static_assert(sizeof(T) == 4 && sizeof(U) == 8, "no such conversion");
        if (2 * n > kMaxSize) {
            report("In qarray conversion, " + num(2 * n) + " words exceed the largest array size\n");
            return;
        }
        m_data.resize(2 * n);
        for (uint64_t k = 0; k < n; ++k) {
            const uint64_t v = src.get_ptr()[k];
            // 0x0000000100000002 gives hi = 1 then lo = 2, high half first in the result.
            const T hi = T(v >> 32), lo = T(v);
            m_data[2 * k] = swap ? bswap(hi) : hi;
            m_data[2 * k + 1] = swap ? bswap(lo) : lo;
        }
    }
}

// ---------------------------------------------------------------------------
// Operations

template <typename T>
qarray<T> qarray<T>::split(uint32_t n) {
    // head receives the first n elements, which are removed from this array; n beyond the size
    // reports and changes nothing, and n equal to the size empties this array.
    qarray<T> head;
    if (n > m_data.size()) {
        report("Number of elements requested in ::split() exceeds array length\n");
        return head;
    }
    if (n == 0) return head;
    head.m_data.assign(m_data.begin(), m_data.begin() + n);
    m_data.erase(m_data.begin(), m_data.begin() + n);
    return head;
}

template <typename T>
qarray<T> qarray<T>::extract(uint32_t idx, uint32_t n) const {
    qarray<T> part;
    // Added in 64 bits so idx + n cannot wrap past the check; idx equal to the size with n = 0
    // gives an empty part.
    const uint64_t end = uint64_t(idx) + n;
    if (end > m_data.size()) {
        // The contents are not printed: arrays carry keys, and the size is what
        // the caller needs to find its fault.
        report("Number of elements in ::extract() : " + num(end) +
               " goes beyond the end of the array : " + num(m_data.size()) + "\n IDX : " + num(idx) +
               "\n ELE : " + num(n) + "\n DAT : " + num(m_data.size()) + " elements, contents not shown\n");
        return part;
    }
    part.m_data.assign(m_data.begin() + idx, m_data.begin() + end);
    return part;
}

template <typename T>
void qarray<T>::insert(uint32_t pos, const qarray& other) {
    // pos may equal the size, which appends at the end.
    if (pos > m_data.size()) {
        report("Position in ::insert() : " + num(pos) +
               " goes beyond the end of the array : " + num(m_data.size()) + "\n");
        return;
    }
    if (uint64_t(m_data.size()) + other.m_data.size() > kMaxSize) {
        report("In qarray::insert(), the result would exceed 4294967295 elements\n");
        return;
    }
    // std::vector::insert must not be given a range of the vector itself, so self-insertion copies
    // first: 01 02 inserted into itself at 1 gives 01 01 02 02.
    if (&other == this) {
        const std::vector<T> copy(m_data);
        m_data.insert(m_data.begin() + pos, copy.begin(), copy.end());
    } else {
        m_data.insert(m_data.begin() + pos, other.m_data.begin(), other.m_data.end());
    }
}

template <typename T>
void qarray<T>::update(uint32_t start, const qarray& other) {
    // end is where the copied elements stop and may lie past the current size.
    const uint64_t end = uint64_t(start) + other.m_data.size();
    if (end > kMaxSize) {
        report("In qarray::update(), the result would exceed 4294967295 elements\n");
        return;
    }
    if (&other == this) {
        // A self-update goes through a copy because the resize below could move the storage that
        // other reads from.
        const qarray copy(*this);
        update(start, copy);
        return;
    }
    // Growth value-initialises new elements, so a gap before start is zero-filled: size 4, start 6
    // and two elements give size 8 with elements 4 and 5 zero.
    if (end > m_data.size()) m_data.resize(end);
    std::copy(other.m_data.begin(), other.m_data.end(), m_data.begin() + start);
}

template <typename T>
void qarray<T>::append(qarray other) {
    if (uint64_t(m_data.size()) + other.m_data.size() > kMaxSize) {
        report("In qarray::append(), the result would exceed 4294967295 elements\n");
        return;
    }
    // other arrives by value, so appending an array to itself reads from a separate copy.
    m_data.insert(m_data.end(), other.m_data.begin(), other.m_data.end());
}

template <typename T>
void qarray<T>::reverse() {
    // Reverses element order only; bytes inside each element stay as they are.
    std::reverse(m_data.begin(), m_data.end());
}

template <typename T>
void qarray<T>::endian_swap() {
    // Swaps bytes within each element and keeps element order; the endian tag is not changed, and
    // one-byte arrays are left as they were.
    for (T& v : m_data) v = bswap(v);
}

namespace {
// The element-wise operators share their size check and loop.
template <typename T, typename Op>
void elementwise(std::vector<T>& lhs, const T* rhs, size_t rn, const char* name, Op op) {
    // A length mismatch reports both sizes and leaves lhs unchanged.
    if (lhs.size() != rn) {
        report(std::string("In qarray ") + name +
               ", this array and RHS are of different lengths\n size of THIS : " + num(lhs.size()) +
               "\n size of RHS : " + num(rn) + "\n");
        return;
    }
    for (size_t i = 0; i < rn; ++i) lhs[i] = op(lhs[i], rhs[i]);
}
}  // namespace

template <typename T>
qarray<T>& qarray<T>::operator^=(const qarray& rhs) {
    elementwise(m_data, rhs.m_data.data(), rhs.m_data.size(), "^=", [](T a, T b) { return T(a ^ b); });
    return *this;
}

template <typename T>
qarray<T>& qarray<T>::operator+=(const qarray& rhs) {
    using UT = std::make_unsigned_t<T>;
    // Adds in the unsigned type of T so a char array wraps modulo 256 without signed overflow:
    // 0xFF + 0x02 gives 0x01.
    elementwise(m_data, rhs.m_data.data(), rhs.m_data.size(),
                "+=", [](T a, T b) { return T(UT(UT(a) + UT(b))); });
    return *this;
}

template <typename T>
qarray<T>& qarray<T>::operator&=(const qarray& rhs) {
    elementwise(m_data, rhs.m_data.data(), rhs.m_data.size(), "&=", [](T a, T b) { return T(a & b); });
    return *this;
}

// ---------------------------------------------------------------------------
// Secure erase

template <typename T>
void qarray<T>::serase() {
    // n is in bytes. Four random fills, the 27 fixed patterns in shuffled order, then four more
    // random fills; each pass ends with keep_writes so none is dropped as a dead store.
    const size_t n = m_data.size() * sizeof(T);
    if (n > 0) {
        uint8_t* p = reinterpret_cast<uint8_t*>(m_data.data());

        // The order of the fixed passes is drawn anew on every call from the clock.
        uint8_t order[27];
        for (int i = 0; i < 27; ++i) order[i] = uint8_t(i);
        const uint64_t ticks = uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
        // minstd_rand0 takes seeds in 1..2147483646; the remainder gives 0..2147483646, and 0 is
        // moved to 1.
        uint32_t seed = uint32_t(ticks) % 2147483647u;
        std::minstd_rand0 lcg(seed == 0 ? 1 : seed);
        std::shuffle(order, order + 27, lcg);

        CryptoPP::AutoSeededRandomPool& pool = erase_pool();
        auto random_pass = [&] {
            pool.GenerateBlock(p, n);
            keep_writes(p);
        };
        for (int i = 0; i < 4; ++i) random_pass();
        for (uint8_t idx : order) {
            const ErasePattern& pat = kErasePatterns[idx];
            if (pat.len == 1) {
                std::fill(p, p + n, pat.b[0]);
            } else {
                // Three-byte patterns restart from the first byte of the buffer: byte i takes b[i
                // % 3].
                for (size_t i = 0; i < n; ++i) p[i] = pat.b[i % 3];
            }
            keep_writes(p);
        }
        for (int i = 0; i < 4; ++i) random_pass();
    }
    // Every array, empty or not, ends cleared with its capacity released.
    m_data.clear();
    m_data.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// Text form

template <typename T>
std::string qarray<T>::to_string(bool fmt, int indent, bool wrap) const {
    std::string s;
    // to_string is append_string into a fresh string.
    append_string(s, fmt, indent, wrap);
    return s;
}

template <typename T>
void qarray<T>::append_string(std::string& out, bool fmt, int indent, bool wrap) const {
    std::vector<uint8_t> buf;
    size_t n = 0;
    // buf must outlive p, since word arrays are viewed through it.
    const uint8_t* p = byte_view(*this, buf, n);
    hex_text(out, p, n, fmt, indent, wrap);
}

template <typename T>
std::string qarray<T>::debug(const qarray& expect, int indent) const {
    std::vector<uint8_t> abuf, ebuf;
    size_t n = 0, m = 0;
    const uint8_t* a = byte_view(*this, abuf, n);
    const uint8_t* x = byte_view(expect, ebuf, m);
    indent = std::clamp(indent, 0, kMaxIndent);
    const std::string S(indent, ' ');

    std::string out;
    // The reserve is an estimate; the string can still grow past it.
    out.reserve(S.size() * 3 + 180 + (n / 16 + 1) * (90 + S.size()));
    out += S;
    out += '\n';
    out += std::string(24, ' ') + "ACTUAL" + std::string(32, ' ') + "EXPECT" + std::string(17, ' ');
    out += '\n';
    out += S;
    out += std::string(73, '-');
    out += '\n';
    out += S;
    // Rows follow the actual array's length: the expect column shows "--" where it is shorter, and
    // none of its bytes beyond that length are shown.
    for (size_t start = 0; start < n; start += 16) {
        const size_t k = std::min<size_t>(16, n - start);
        const bool last = start + k == n;
        bool differ = false;
        for (size_t j = start; j < start + k; ++j) differ |= j >= m || a[j] != x[j];
        const size_t mark = out.size();
        debug_row(out, a, n, start, k);
        // A full row is 32 digits and 3 underscores, 35 chars; shorter rows are padded to that
        // width so the EXPECT column lines up: 5 bytes take 11 chars and get 24 spaces.
        const std::string pad = k < 16 ? std::string(35 - (out.size() - mark), ' ') : std::string();
        out += "   ";
        out += pad;
        debug_row(out, x, m, start, k);
        out += pad;
        if (differ) out += "  <-- MISMATCH";
        out += '\n';
        // The indent goes before each following row, not after the last.
        if (!last) out += S;
    }
    return out;
}

// The template bodies live in this file, so only these element types and the constructors listed
// below are available to other files.
template class qarray<uint8_t>;
template class qarray<uint16_t>;
template class qarray<uint32_t>;
template class qarray<uint64_t>;
template class qarray<char>;

template qarray<uint8_t>::qarray(const std::string&, endian_t, bool);
template qarray<char>::qarray(const std::string&, endian_t, bool);

template qarray<uint8_t>::qarray(const qarray<uint8_t>&, endian_t);
template qarray<uint8_t>::qarray(const qarray<uint16_t>&, endian_t);
template qarray<uint8_t>::qarray(const qarray<uint32_t>&, endian_t);
template qarray<uint8_t>::qarray(const qarray<uint64_t>&, endian_t);
template qarray<uint16_t>::qarray(const qarray<uint8_t>&, endian_t);
template qarray<uint32_t>::qarray(const qarray<uint8_t>&, endian_t);
template qarray<uint64_t>::qarray(const qarray<uint8_t>&, endian_t);
template qarray<uint32_t>::qarray(const qarray<uint32_t>&, endian_t);
template qarray<uint32_t>::qarray(const qarray<uint64_t>&, endian_t);

}  // namespace Quorvex
