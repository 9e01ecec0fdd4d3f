// Draw-count harness for reproducibility tests.
//
// A generated file must come out of its seed bit for bit, so the number and the
// order of the draws a generator takes are its interface. Two pieces:
//
//   refdraws        an independent model of the draws over a plain std::mt19937:
//                   each operation takes outputs by the documented rules
//                   (range draw with rejection, lists, names, byte draws) and
//                   counts them. A test replays the draw order a drawing case
//                   must follow and gets the values the record must hold.
//   advanced_by     checks that a qrand has taken exactly n outputs since it was
//                   seeded, by comparing its next outputs with a reference
//                   std::mt19937 advanced by n.
//
//   qvtest::refdraws ref(seed);
//   uint16_t src = ref.u16(), dst = ref.u16();
//   ... run the generator ...
//   EXPECT_TRUE(qvtest::advanced_by(*g.get_rand(), seed, ref.count()));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qrand.h"

namespace qvtest {

class refdraws {
public:
    explicit refdraws(uint64_t seed) : mt(static_cast<uint32_t>(seed)) {}

    uint32_t u32() {
        ++taken;
        return static_cast<uint32_t>(mt());
    }
    uint16_t u16() { return static_cast<uint16_t>(u32()); }
    uint8_t u8() { return static_cast<uint8_t>(u32()); }
    bool boolean() { return (u32() >> 31) != 0; }

    // Uniform over [low, high]: outputs at or above buckets * scale are rejected.
    uint32_t range(uint32_t low, uint32_t high) {
        const uint32_t span = high - low;
        if (span == 0xFFFFFFFFu) return low + u32();
        const uint32_t buckets = span + 1, scale = 0xFFFFFFFFu / buckets, limit = buckets * scale;
        uint32_t v;
        do v = u32();
        while (v >= limit);
        return low + v / scale;
    }

    // A colon list gives one item (empty items skipped); other text, no draw.
    std::string pick(const std::string& list) {
        if (list.find(':') == std::string::npos) return list;
        std::vector<std::string> items;
        std::stringstream in(list);
        for (std::string item; std::getline(in, item, ':');)
            if (!item.empty()) items.push_back(item);
        return items[range(0, static_cast<uint32_t>(items.size() - 1))];
    }

    // "a..b" range, colon list, or literal (decimal numbers only).
    uint32_t number(const std::string& spec) {
        const size_t dots = spec.find("..");
        if (dots != std::string::npos)
            return range(static_cast<uint32_t>(std::stoul(spec.substr(0, dots))),
                         static_cast<uint32_t>(std::stoul(spec.substr(dots + 2))));
        return static_cast<uint32_t>(std::stoul(pick(spec)));
    }

    // n bytes, four an output, most significant first.
    std::vector<uint8_t> bytes(uint32_t n) {
        std::vector<uint8_t> out;
        while (out.size() < n) {
            const uint32_t w = u32();
            for (int shift = 24; shift >= 0 && out.size() < n; shift -= 8) out.push_back(uint8_t(w >> shift));
        }
        return out;
    }

    // n characters of [a-zA-Z0-9]; the first position draws twice and keeps
    // the letter of its second draw.
    std::string name(uint32_t n) {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string s;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t idx = range(0, 61);
            if (i == 0) idx = range(0, 51);
            s.push_back(alphabet[idx]);
        }
        return s;
    }

    void skip(uint64_t n) {
        mt.discard(n);
        taken += n;
    }
    uint64_t count() const { return taken; }

private:
    std::mt19937 mt;
    uint64_t taken = 0;
};

// Passes when r, seeded with seed, has taken exactly `expected` outputs: its
// next four outputs are outputs expected+1 .. expected+4 of the reference.
// Takes four outputs of r. On failure, says how many outputs r had taken when
// that is within `search` outputs.
inline ::testing::AssertionResult advanced_by(Quorvex::qrand& r, uint64_t seed, uint64_t expected,
                                              uint64_t search = 4096) {
    uint32_t next[4];
    for (uint32_t& v : next) v = r.get_u32();
    auto matches_at = [&](uint64_t n) {
        std::mt19937 ref(static_cast<uint32_t>(seed));
        ref.discard(n);
        for (uint32_t v : next)
            if (static_cast<uint32_t>(ref()) != v) return false;
        return true;
    };
    if (matches_at(expected)) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "expected " << expected << " outputs taken, ";
    std::mt19937 ref(static_cast<uint32_t>(seed));
    std::vector<uint32_t> seq(search + 4);
    for (uint32_t& v : seq) v = static_cast<uint32_t>(ref());
    for (uint64_t n = 0; n < search; ++n)
        if (seq[n] == next[0] && seq[n + 1] == next[1] && seq[n + 2] == next[2] && seq[n + 3] == next[3])
            return failure << "found " << n;
    return failure << "found none of the first " << search;
}

}  // namespace qvtest
