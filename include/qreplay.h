// Sliding anti-replay window, and the generator of the sequence numbers that
// make a receiver see a chosen condition (replay_t).
//
// T1 is the sequence number, T2 its extension (high half of an extended number,
// SRTP roll-over counter, DTLS epoch). Instantiated for <uint32_t, uint32_t>
// (IPsec, MACsec, LTE, WiMAX), <uint16_t, uint32_t> (SRTP), <uint64_t, uint16_t>
// (TLS/DTLS) and <uint64_t, uint64_t> (WiFi).
//
// Bitmap: a number p positions behind the top is bit 2^(p mod 8) of byte
// L-1-floor(p/8), L = ceil(arlen/8); bit 0 of the last byte is the top, which
// counts as received for every protocol (a second copy is a replay). Results:
// 0 accepted, 1 late, 2 replay, 3 rollover, 4 rollunder, 5 refused (64-bit
// numbers with a 64-bit extension in use). A number wrapping from the last
// 2^20 values of its counter to the first 2^20 is a rollover (the mirror a
// rollunder); the counter is 32 bits wide, 48 for TLS (DTLS) and WiFi.
//
// Receiving engines must not move the window for a packet whose tag has not been
// verified: they call check() before the tag check and commit() after it.
// antireplay() is check and commit in one step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qrand.h"
#include "qtypes.h"

namespace Quorvex {

template <typename T1, typename T2>
class qreplay {
public:
    // Widest window accepted; a wider one is narrowed to this with a line on
    // standard error (distances are 32-bit, and a bitmap of hundreds of
    // megabytes per engine serves no test).
    static constexpr uint32_t max_width = 1u << 20;

    // The referenced values are read, not changed; the bitmap is copied and fitted
    // to ceil(arlen/8) bytes with the top marked as received (arlen 0: kept as given).
    qreplay(const std::shared_ptr<qrand>& rand, protocol_t protocol, const T1& seqnum, const T2& extnum,
            bool extended, uint32_t arlen, const qarray<uint8_t>& arwin);
    qreplay(const qreplay&) = delete;
    qreplay& operator=(const qreplay&) = delete;
    virtual ~qreplay() = default;

    // Checks and records a received number. With the extension in use, extnum is
    // in-out: the caller's extension in, the received number's extension out.
    int antireplay(const T1& seqnum, T2& extnum);
    // The verdict antireplay would give, without changing the window; extnum as
    // in antireplay.
    int check(const T1& seqnum, T2& extnum) const;
    // Records a number whose extension check() has already given (it is not
    // estimated again). Returns the verdict; only an accepted number (0) moves
    // the window.
    int commit(const T1& seqnum, const T2& extnum);

    // Step from seqnum to the next packet's number for the scenario, recorded in
    // this window as a receiver that got every packet would record it. The
    // arguments are not changed.
    int next(const T1& seqnum, const T2& extnum, replay_t scenario);

    // The bits from the oldest position to the top (picture false), or the
    // window drawn as a table, indented by indent spaces (picture true).
    std::string print(bool picture, int indent) const;

    std::shared_ptr<qrand> rand;
    protocol_t protocol;
    T1 seqnum;
    T2 extnum;
    bool extended;
    uint32_t arlen;
    qarray<uint8_t> arwin;

private:
    struct verdict {
        int result = 0;
        uint32_t shift = 0;     // new top: shift by this many positions
        uint32_t position = 0;  // older number: the bit to set
    };

    bool refused() const;
    T2 estimate(T1 n, T2 ext) const;
    uint64_t index(T1 n, T2 ext) const;
    verdict evaluate(T1 n, T2 ext) const;
    void apply(T1 n, T2 ext, const verdict& v);
    uint32_t bytes() const { return (arlen + 7) / 8; }
    void fit();
    bool bit(uint32_t position) const;
    void set_bit(uint32_t position);
    void shift_bitmap(uint32_t d);
    int32_t scan(bool wanted);
};

extern template class qreplay<uint32_t, uint32_t>;
extern template class qreplay<uint16_t, uint32_t>;
extern template class qreplay<uint64_t, uint16_t>;
extern template class qreplay<uint64_t, uint64_t>;

}  // namespace Quorvex
