#include "qreplay.h"

#include <iostream>

namespace Quorvex {

namespace {

// Wrap zone of a sequence number: the top bits whose passage from all ones to
// all zeros moves the extension. A T1 too narrow for the zone always reads zeros.
struct zone_t {
    unsigned shift;
    uint64_t mask;
};

zone_t zone_of(protocol_t protocol) {
    if (protocol == SRTP) return {12, 0xF};
    if (protocol == TLS) return {40, 0xFF};
    return {24, 0xFF};
}

bool zone_ones(protocol_t protocol, uint64_t n) {
    const zone_t z = zone_of(protocol);
    return ((n >> z.shift) & z.mask) == z.mask;
}

bool zone_zeros(protocol_t protocol, uint64_t n) {
    const zone_t z = zone_of(protocol);
    return ((n >> z.shift) & z.mask) == 0;
}

// Width of the counter a packet carries, where it wraps: 32 bits, and 48 for
// the DTLS sequence number and the 802.11 PN, whose 2^32 boundaries are
// ordinary steps (2^32 follows 2^32 - 1).
unsigned counter_bits(protocol_t protocol) { return protocol == TLS || protocol == WIFI ? 48 : 32; }

}  // namespace

template <typename T1, typename T2>
qreplay<T1, T2>::qreplay(const std::shared_ptr<qrand>& rand_, protocol_t protocol_, const T1& seqnum_,
                         const T2& extnum_, bool extended_, uint32_t arlen_, const qarray<uint8_t>& arwin_)
    : rand(rand_ ? rand_ : std::make_shared<qrand>()),
      protocol(protocol_),
      seqnum(seqnum_),
      extnum(extnum_),
      extended(extended_),
      arlen(arlen_),
      arwin(arwin_) {
    if (arlen > max_width) {
        std::cerr << "qreplay: anti-replay window of " << arlen << " bits exceeds the limit of " << max_width
                  << " bits; the window is " << max_width << " bits wide" << std::endl;
        arlen = max_width;
    }
    if (arlen == 0) return;
    fit();
    set_bit(0);  // the stored top counts as received
}

// 64-bit numbers cannot carry a 64-bit extension in a 64-bit index.
template <typename T1, typename T2>
bool qreplay<T1, T2>::refused() const {
    if (!(sizeof(T1) == 8 && sizeof(T2) == 8 && extended)) return false;
    std::cerr << "For protocol " << EnumString<protocol_t>::From(protocol)
              << ", unable to process two UINT64_t packet"
              << " numbers, if using extended packets numbers both packet numbers must"
              << " be UINT32_t or smaller values" << std::endl;
    return true;
}

// Extension of a received number, judged against the stored top: a number in
// the last zone against a top in the first belongs to the period before, and
// the other way round to the period after.
template <typename T1, typename T2>
T2 qreplay<T1, T2>::estimate(T1 n, T2 ext) const {
    if (zone_ones(protocol, n) && zone_zeros(protocol, seqnum)) return static_cast<T2>(ext - 1);
    if (zone_zeros(protocol, n) && zone_ones(protocol, seqnum)) return static_cast<T2>(ext + 1);
    return ext;
}

template <typename T1, typename T2>
uint64_t qreplay<T1, T2>::index(T1 n, T2 ext) const {
    const uint64_t number = n, extension = ext;
    if (!extended) return number;
    // SRTP: the 48-bit packet index, ROC in full (a 32-bit index would stop the
    // stream once ROC's low half is 0xFFFF).
    if (protocol == SRTP) return (extension << 16) | number;
    if (protocol == TLS) return (extension << 48) | number;
    return (extension << 32) | number;
}

template <typename T1, typename T2>
typename qreplay<T1, T2>::verdict qreplay<T1, T2>::evaluate(T1 n, T2 ext) const {
    verdict v;
    if (arlen == 0) return v;
    const uint64_t stored = index(seqnum, extnum), received = index(n, ext);
    int32_t d = static_cast<int32_t>(static_cast<uint32_t>(received - stored));

    if (extended) {
        // The index's own top: a 48-bit SRTP index is compared at the top of 64 bits.
        const uint32_t up = protocol == SRTP ? 16 : 0;
        if (stored << up >= 0xFFF0000000000000ull && received << up < 0x0010000000000000ull)
            return v.result = 3, v;
        if (stored << up < 0x0010000000000000ull && received << up >= 0xFFF0000000000000ull)
            return v.result = 4, v;
    }
    // The counter's own wrap, from its last 2^20 values to its first 2^20 (a
    // rollover) or back (a rollunder), even where the extension moved on.
    if (!(extended && protocol == SRTP)) {
        const uint64_t mask = (1ull << counter_bits(protocol)) - 1, zone = 1ull << 20;
        const uint64_t top = stored & mask, got = received & mask;
        if (top > mask - zone && got < zone) return v.result = 3, v;
        if (top < zone && got > mask - zone) return v.result = 4, v;
    }
    if (received == 0) return v.result = 4, v;

    if (d < 0) {
        const uint32_t p = 0u - static_cast<uint32_t>(d);  // 2^31 for the farthest distance
        if (p >= arlen) return v.result = 1, v;
        if (bit(p)) return v.result = 2, v;
        v.position = p;
        return v;
    }
    // The top counts as received, for TLS too: the window's top is the record
    // just accepted (or the record's number when the window was made), so a
    // second copy of it is a replay whatever the protocol.
    if (d == 0) return v.result = 2, v;
    v.shift = static_cast<uint32_t>(d);
    return v;
}

template <typename T1, typename T2>
void qreplay<T1, T2>::apply(T1 n, T2 ext, const verdict& v) {
    if (arlen == 0 || v.result != 0) return;
    if (v.shift == 0) {
        set_bit(v.position);
        return;
    }
    shift_bitmap(v.shift);
    set_bit(0);
    seqnum = n;
    if (extended) extnum = ext;
}

template <typename T1, typename T2>
int qreplay<T1, T2>::check(const T1& n, T2& ext) const {
    if (refused()) return 5;
    if (extended) ext = estimate(n, ext);
    return evaluate(n, ext).result;
}

template <typename T1, typename T2>
int qreplay<T1, T2>::commit(const T1& n, const T2& ext) {
    if (refused()) return 5;
    fit();
    const verdict v = evaluate(n, ext);
    apply(n, ext, v);
    return v.result;
}

template <typename T1, typename T2>
int qreplay<T1, T2>::antireplay(const T1& n, T2& ext) {
    if (refused()) return 5;
    if (extended) ext = estimate(n, ext);
    fit();
    const verdict v = evaluate(n, ext);
    apply(n, ext, v);
    return v.result;
}

template <typename T1, typename T2>
int qreplay<T1, T2>::next(const T1& s, const T2& x, replay_t scenario) {
    if (refused()) return 5;
    fit();
    const uint32_t current = (protocol == SRTP && extended)
                                 ? static_cast<uint32_t>((static_cast<uint64_t>(x) << 16) | s)
                                 : static_cast<uint32_t>(s);
    int32_t k = 1;
    switch (scenario) {
        case SHIFT:
            k = rand->get_int("1..31");
            break;
        case LATE:
            k = static_cast<int32_t>(-(static_cast<int64_t>(arlen) + rand->get_int("1..50")));
            break;
        case ROLLOVER: {
            const uint32_t r = static_cast<uint32_t>(rand->get_int("1..5"));
            k = static_cast<int32_t>(0u - 1u - r - current);
            break;
        }
        case ROLLUNDER:
            k = -rand->get_int("1..5");
            break;
        case WINDOW:
            k = scan(false);
            break;
        case REPLAY:
            k = scan(true);
            break;
        default:
            break;
    }
    const T1 n = static_cast<T1>(static_cast<uint64_t>(s) + static_cast<uint64_t>(static_cast<int64_t>(k)));
    // The extension of the new number moves once, across the wrap zone it
    // crossed, as a receiver estimates it and as the engines number their
    // packets; it is recorded as given, not estimated a second time against
    // the top. The zones alone decide, not the sign of the step: an SRTP
    // step is drawn on the 32-bit index, so a jump from just above the wrap
    // to just below it may be positive there.
    T2 e = x;
    if (extended) {
        if (zone_ones(protocol, s) && zone_zeros(protocol, n)) e = static_cast<T2>(x + 1);
        if (zone_zeros(protocol, s) && zone_ones(protocol, n)) e = static_cast<T2>(x - 1);
    }
    apply(n, e, evaluate(n, e));
    return k;
}

// Looks for a position with the wanted state, starting from a byte drawn in the
// older half of the window and going towards the oldest end, then from there
// towards the newest. One draw whatever the width; a window narrower than 2 bits
// draws over the reversed range "1..0" and scans only its own bitmap.
template <typename T1, typename T2>
int32_t qreplay<T1, T2>::scan(bool wanted) {
    const int32_t g = rand->get_int(("1.." + std::to_string(arlen / 2)).c_str());
    const uint32_t L = bytes();
    if (L == 0) return 1;
    uint32_t start = static_cast<uint32_t>(g) / 8;
    if (start > L - 1) start = L - 1;
    auto visit = [&](uint32_t m, int32_t& k) {
        for (uint32_t b = 0; b < 8; ++b) {
            const uint32_t p = 8 * (L - 1 - m) + b;
            if (p < arlen && bit(p) == wanted) {
                k = -static_cast<int32_t>(p);
                return true;
            }
        }
        return false;
    };
    int32_t k = 1;
    for (uint32_t m = start + 1; m-- > 0;)
        if (visit(m, k)) return k;
    for (uint32_t m = start; m < L; ++m)
        if (visit(m, k)) return k;
    return 1;
}

// The bitmap has exactly ceil(arlen/8) bytes: zero bytes in front of a shorter
// one, only the newest bytes of a longer one.
template <typename T1, typename T2>
void qreplay<T1, T2>::fit() {
    const uint32_t L = bytes(), size = arwin.get_size();
    if (arlen == 0 || size == L) return;
    if (size < L)
        arwin.insert(0, qarray<uint8_t>(L - size, BIG));
    else
        arwin = arwin.extract(size - L, L);
}

template <typename T1, typename T2>
bool qreplay<T1, T2>::bit(uint32_t p) const {
    const uint32_t L = bytes();
    if (p / 8 >= L || L != arwin.get_size()) return false;
    return (arwin[L - 1 - p / 8] >> (p % 8)) & 1;
}

template <typename T1, typename T2>
void qreplay<T1, T2>::set_bit(uint32_t p) {
    const uint32_t L = bytes();
    if (p / 8 >= L || L != arwin.get_size()) return;
    arwin[L - 1 - p / 8] |= static_cast<uint8_t>(1u << (p % 8));
}

// Every position p moves to p + d: a left shift of the whole bitmap read as one
// big-endian number, done in place; positions at the width or beyond are cleared.
template <typename T1, typename T2>
void qreplay<T1, T2>::shift_bitmap(uint32_t d) {
    const uint32_t L = arwin.get_size();
    uint8_t* a = arwin.get_ptr();
    if (d >= arlen) {
        for (uint32_t m = 0; m < L; ++m) a[m] = 0;
        return;
    }
    const uint32_t whole = d / 8, part = d % 8;
    for (uint32_t m = 0; m < L; ++m) {
        const uint32_t src = m + whole;
        uint32_t v = src < L ? static_cast<uint32_t>(a[src]) << part : 0;
        if (part != 0 && src + 1 < L) v |= a[src + 1] >> (8 - part);
        a[m] = static_cast<uint8_t>(v);
    }
    if (arlen % 8 != 0 && L != 0) a[0] &= static_cast<uint8_t>((1u << (arlen % 8)) - 1);
}

template <typename T1, typename T2>
std::string qreplay<T1, T2>::print(bool picture, int indent) const {
    std::string out;
    if (!picture) {
        for (uint32_t p = arlen; p-- > 0;) out += bit(p) ? '1' : '0';
        return out;
    }
    const std::string I(indent > 0 ? static_cast<size_t>(indent) : 0, ' ');
    const std::string D(97, '-');
    out += '\n';
    if (arlen == 0) return out + I;
    static const char* const legend[] = {
        "| 23  22  21  20  19  18  17  16  15  14  13  12  11  10  9   8   7   6   5   4   3   2   1   C |",
        "| *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   *   u |",
        "| P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   P   r |",
        "| r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r   r |",
        "| e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e   e |",
        "| v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   v   n |",
        "| i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   i   t |",
        "| o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   o   | |",
        "| u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   u   | |",
        "| s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   s   V |",
    };
    out += I + "                             Anti-replay window (size=" + std::to_string(arlen) + ")\n";
    out += I + D + "\n";
    for (const char* line : legend) out += I + line + "\n";
    out += I + D + "\n";
    out +=
        I +
        "| oldest                                     <-----                                 most recent |\n";
    out += I + D + "\n";
    const uint32_t rows = (arlen + 23) / 24;
    for (uint32_t r = 0; r < rows; ++r) {
        out += I + "|";
        for (uint32_t c = 24; c-- > 0;) {
            const uint32_t p = 24 * r + c;
            out += p >= arlen ? " X |" : bit(p) ? " 1 |" : " 0 |";
        }
        out += " * " + std::to_string(24 * r) + "\n";
        out += I + D + "\n";
    }
    return out;
}

template class qreplay<uint32_t, uint32_t>;
template class qreplay<uint16_t, uint32_t>;
template class qreplay<uint64_t, uint16_t>;
template class qreplay<uint64_t, uint64_t>;

}  // namespace Quorvex
