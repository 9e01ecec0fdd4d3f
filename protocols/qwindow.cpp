/*
 * Wraps one replay window so a test can draw a replay scenario by name from a random source, apply
 * it to a packet number and learn whether a receiver would refuse the result. inject(), check()
 * and commit() all act on the same window, so each injected number moves the state that the next
 * call sees. The four explicit instantiations fix the number and extension widths.
 */
#include "qwindow.h"

#include <iostream>

#include "EnumString"

namespace Quorvex {

template <typename T1, typename T2>
qwindow<T1, T2>::qwindow(const std::shared_ptr<qrand>& rand, protocol_t protocol, T1 number, T2 extension,
                         bool extended, uint32_t bits, const qarray<uint8_t>& bitmap)
    : replay(rand, protocol, number, extension, extended, bits, bitmap) {}

template <typename T1, typename T2>
typename qwindow<T1, T2>::injected qwindow<T1, T2>::inject(const std::string& conditions, T1 number,
                                                           T2 extension, const char* who) {
    // Defaults are scenario NORMAL, step 1 and error 0. The error stays 0 whenever next() moved
    // the window.
    injected out{NORMAL, 1, number, extension, 0};
    const std::string name = replay.rand->getstr(conditions.c_str());
    if (!EnumString<replay_t>::To(out.condition, name)) {
        std::cerr << "In " << who << ", unknown replay scenario \"" << name << "\", NORMAL used" << std::endl;
        out.condition = NORMAL;
    }
    // next() records a number a receiver accepts and leaves the window as it
    // was for a refused one, whose verdict the unchanged window then gives.
    const T1 top = replay.seqnum;
    const T2 top_ext = replay.extnum;
    const qarray<uint8_t> before = replay.arwin;
    out.step = replay.next(number, extension, out.condition);
    // The sum wraps within T1: for uint16_t, number 65535 with step 1 gives 0.
    out.number = static_cast<T1>(number + static_cast<T1>(out.step));
    out.extension = replay.extnum;
    if (replay.seqnum == top && replay.extnum == top_ext && replay.arwin == before) {
        T2 e = extension;
        out.error = static_cast<uint32_t>(replay.check(out.number, e));
    }
    return out;
}

template <typename T1, typename T2>
uint32_t qwindow<T1, T2>::check(T1 number, T2& extension) const {
    return static_cast<uint32_t>(replay.check(number, extension));
}

template <typename T1, typename T2>
void qwindow<T1, T2>::commit(T1 number, T2 extension) {
    replay.commit(number, extension);
}

template class qwindow<uint32_t, uint32_t>;
template class qwindow<uint16_t, uint32_t>;
template class qwindow<uint64_t, uint16_t>;
template class qwindow<uint64_t, uint64_t>;

}  // namespace Quorvex
