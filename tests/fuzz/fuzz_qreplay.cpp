// Fuzz target of the anti-replay window. The first byte chooses the number
// widths with their protocol, the extension flag and the window width; then
// come the starting number, extension and bitmap, then operations (received
// numbers through antireplay, check then commit, check alone, or the
// generator's next step). Two windows built alike are driven side by side:
// check must change nothing, check then commit must give what antireplay gives
// and leave the same window, and an accepted number must not be accepted again.
#include <cstring>

#include "qreplay.h"
#include "qvfuzz.h"

using namespace Quorvex;

namespace {

const uint32_t widths[] = {0, 1, 7, 32, 64, 65, 1024, 4096};

template <typename T1, typename T2>
bool same(const qreplay<T1, T2>& a, const qreplay<T1, T2>& b) {
    return a.seqnum == b.seqnum && a.extnum == b.extnum && a.arlen == b.arlen && a.arwin == b.arwin;
}

template <typename T1, typename T2>
void drive(protocol_t protocol, bool extended, uint32_t arlen, qvfuzz::reader& in) {
    const T1 seqnum = in.template take<T1>();
    const T2 extnum = in.template take<T2>();
    qarray<uint8_t> bitmap(in.byte() % 64);
    for (uint8_t& b : bitmap) b = in.byte();
    auto rand_a = std::make_shared<qrand>(7), rand_b = std::make_shared<qrand>(7);
    qreplay<T1, T2> a(rand_a, protocol, seqnum, extnum, extended, arlen, bitmap);
    qreplay<T1, T2> b(rand_b, protocol, seqnum, extnum, extended, arlen, bitmap);
    qvfuzz::require(same(a, b), "windows built alike differ");
    for (int ops = 0; ops < 64 && in.more(); ++ops) {
        const uint8_t op = in.byte();
        const T1 n = in.template take<T1>();
        const T2 e = in.template take<T2>();
        switch (op & 3) {
            case 0:
            case 1: {
                T2 ea = e, eb = e;
                const int ra = a.antireplay(n, ea);
                const int checked = b.check(n, eb);
                const int committed = b.commit(n, eb);
                qvfuzz::require(ra >= 0 && ra <= 5, "verdict out of range");
                qvfuzz::require(ra == checked && checked == committed,
                                "check then commit disagrees with antireplay");
                qvfuzz::require(ea == eb, "check gave another extension than antireplay");
                qvfuzz::require(same(a, b), "check then commit left another window than antireplay");
                // The same packet again: its number with the extension it was given.
                if (ra == 0 && arlen > 0) {
                    T2 again = ea;
                    qvfuzz::require(a.check(n, again) != 0, "a number accepted twice");
                }
                break;
            }
            case 2: {
                T2 ec = e;
                const T1 before_seq = a.seqnum;
                const T2 before_ext = a.extnum;
                const qarray<uint8_t> before_win = a.arwin;
                a.check(n, ec);
                qvfuzz::require(a.seqnum == before_seq && a.extnum == before_ext && a.arwin == before_win,
                                "check changed the window");
                break;
            }
            default: {
                const replay_t scenario = static_cast<replay_t>((op >> 2) % 7);
                const T1 s = a.seqnum;
                const T2 x = a.extnum;
                const int ra = a.next(s, x, scenario);
                const int rb = b.next(s, x, scenario);
                qvfuzz::require(ra == rb && same(a, b), "the generator is not reproducible");
                break;
            }
        }
    }
}

}  // namespace

namespace qvfuzz {

// Every seed is a file of seeds/fuzz_qreplay/, one per selector byte 0, 5, .. 60: numbers in
// order, one late, one repeated, one far ahead, then the generator's steps.
std::vector<input> seeds() { return {}; }

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    qvfuzz::reader in(data + 1, size - 1);
    const uint8_t sel = data[0];
    const bool extended = (sel & 4) != 0;
    const uint32_t arlen = widths[(sel >> 3) & 7];
    switch (sel & 3) {
        case 0:
            drive<uint32_t, uint32_t>((sel & 0x40) ? MACSEC : IPSEC, extended, arlen, in);
            break;
        case 1:
            drive<uint16_t, uint32_t>(SRTP, extended, arlen, in);
            break;
        case 2:
            drive<uint64_t, uint16_t>(TLS, extended, arlen, in);
            break;
        default:
            drive<uint64_t, uint64_t>(WIFI, extended, arlen, in);
            break;
    }
    return 0;
}
