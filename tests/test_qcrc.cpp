// CRC engine: catalogue check values (through the engine and the mode
// layer), the table against the bit-by-bit definition, output order and the
// refused constructions.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "EnumString"
#include "ciphers.h"
#include "qcrc.h"
#include "qmodes.h"
#include "stderr_capture.h"
#include "vectors.h"

using namespace Quorvex;
using Bytes = std::vector<uint8_t>;

namespace {

const std::string DIGITS = "123456789";

Bytes crc_of(qcrc& crc, const Bytes& data) {
    crc.ProcessData(data.data(), unsigned(data.size()));
    Bytes out(crc.result_size());
    crc.result(out.data());
    return out;
}

// The catalogue's check value as the engine writes it: least significant byte
// first after output reflection, otherwise most significant first; the
// complement also sets the bits above the width.
Bytes expected_bytes(const qvtest::VectorBlock& b) {
    const unsigned width = unsigned(b.num("width"));
    const unsigned n = (width - 1) / 8 + 1;
    uint64_t v = b.num("check");
    if (b.num("xorout") != 0) v |= ((uint64_t(1) << (8 * n)) - 1) & ~((uint64_t(1) << width) - 1);
    Bytes out(n);
    for (unsigned k = 0; k < n; ++k) out[k] = uint8_t(v >> (8 * (b.num("refout") ? k : n - 1 - k)));
    return out;
}

// The flags a catalogue entry computes with: init 0 or all ones, reflections,
// and an all-ones xorout as the complement.
crc_flags flags_of(const qvtest::VectorBlock& b) {
    return {b.num("init") == 0, b.num("refin") != 0, b.num("refout") != 0, b.num("xorout") != 0};
}

// Whether the mode layer computes a named kind, given a polynomial and width,
// with all of these flags: CRC16, CRC24 and the CRC-32s take all four, CRC11,
// CRC12 and CRC16_CCITT the initial value only, the others start at zero
// without reflection or complement.
bool mode_layer_takes(auth_t kind, crc_flags f) {
    switch (kind) {
        case CRC_POLY:
        case CRC16:
        case CRC24:
        case CRC32_IETF:
        case CRC32_IEEE:
            return true;
        case CRC11:
        case CRC12:
        case CRC16_CCITT:
            return !f.swapin && !f.swapout && !f.compout;
        default:
            return f.zeroinit && !f.swapin && !f.swapout && !f.compout;
    }
}

// The catalogue entries that are a named kind's own CRC, computed by the mode
// layer when it is given no width (CRC32_IEEE's on the dependency's CRC-32).
const std::map<std::string, auth_t> kOwnCrc = {{"CRC-8/SMBUS", CRC8},
                                                {"CRC-16/USB", CRC16},
                                                {"CRC-16/IBM-3740", CRC16_CCITT},
                                                {"CRC-32/ISCSI", CRC32_IETF},
                                                {"CRC-32/ISO-HDLC", CRC32_IEEE}};

Bytes mode_layer_crc(auth_t kind, unsigned poly, unsigned width, crc_flags f, const Bytes& data, size_t n) {
    auto crc = ciphers::get_crc(kind, poly, width, f.zeroinit, f.swapin, f.swapout, f.compout);
    crc->ProcessData(data.data(), unsigned(data.size()));
    Bytes out(n);
    crc->result(out.data(), unsigned(n));
    return out;
}

const auth_t kCrcKinds[] = {CRC_POLY, CRC5,    CRC7,       CRC8,       CRC11,     CRC12,
                            CRC16,    CRC16_CCITT, CRC24, CRC32_IETF, CRC32_IEEE};

}  // namespace

// Every catalogue entry through each path that computes it:
// - the engine bit by bit and from its table (widths of whole bytes), with
//   CRC_POLY and with every named kind given the entry's parameters (a named
//   kind computes the CRC its parameters describe, whatever its own
//   polynomial and width);
// - the mode layer, which the INTEGRITY engine computes through, with CRC_POLY
//   and every named kind that takes the entry's flags there, and with a named
//   kind's own parameters (no width given) where the entry is its own CRC.
// A fault in the table, the bit-by-bit definition, the mode layer's handling
// of a kind's flags or its choice of the dependency's CRC-32 fails here.
TEST(Crc, CatalogueCheckValuesOnBothPathsAndEveryKind) {
    const Bytes digits(DIGITS.begin(), DIGITS.end());
    const auto blocks = qvtest::load_vectors("crc-catalogue.txt");
    ASSERT_GE(blocks.size(), 20u);
    std::map<auth_t, int> through_modes;
    size_t own_seen = 0;
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.text("name") + " at " + b.where());
        const unsigned width = unsigned(b.num("width")), poly = unsigned(b.num("poly"));
        const crc_flags f = flags_of(b);
        const std::string want = qvtest::to_hex(expected_bytes(b));
        qvtest::stderr_capture captured;
        for (auth_t kind : kCrcKinds) {
            const std::string name = EnumString<auth_t>::From(kind);
            for (bool table : {false, true}) {
                qcrc crc(kind, poly, width, f.zeroinit, f.swapin, f.swapout, f.compout);
                EXPECT_EQ(crc.set_table_driven(table), table && width % 8 == 0);
                EXPECT_EQ(qvtest::to_hex(crc_of(crc, digits)), want) << name << (table ? " by table" : " bit by bit");
            }
            if (mode_layer_takes(kind, f)) {
                EXPECT_EQ(qvtest::to_hex(mode_layer_crc(kind, poly, width, f, digits, want.size() / 2)), want)
                    << name << " through the mode layer";
                ++through_modes[kind];
            }
        }
        const auto own = kOwnCrc.find(b.text("name"));
        if (own != kOwnCrc.end()) {
            ++own_seen;
            // Whatever flags are passed: the kind's own are used.
            for (unsigned k = 0; k < 16; ++k) {
                const crc_flags any = {bool(k & 1), bool(k & 2), bool(k & 4), bool(k & 8)};
                EXPECT_EQ(qvtest::to_hex(mode_layer_crc(own->second, 0, 0, any, digits, want.size() / 2)), want)
                    << EnumString<auth_t>::From(own->second) << "'s own CRC through the mode layer, flags " << k;
            }
        }
        EXPECT_EQ(captured.text(), "");
    }
    EXPECT_EQ(own_seen, kOwnCrc.size());
    for (auth_t kind : kCrcKinds) EXPECT_GT(through_modes[kind], 0) << EnumString<auth_t>::From(kind);
}

TEST(Crc, TableAgreesWithBitwiseOnRandomParametersAndChunks) {
    std::mt19937 rng(8);
    for (int round = 0; round < 200; ++round) {
        const unsigned width = 8 * (1 + rng() % 4);
        const unsigned poly = unsigned(rng()) | 1;
        const unsigned flags = rng() % 16;
        qcrc table(CRC_POLY, poly, width, flags & 1, flags & 2, flags & 4, flags & 8);
        qcrc bits(CRC_POLY, poly, width, flags & 1, flags & 2, flags & 4, flags & 8);
        ASSERT_TRUE(table.is_table_driven());
        ASSERT_FALSE(bits.set_table_driven(false));
        Bytes data(rng() % 300);
        for (auto& d : data) d = uint8_t(rng());
        size_t off = 0;
        while (off < data.size()) {  // the same stream, cut differently for each engine
            const size_t n = std::min<size_t>(data.size() - off, rng() % 40);
            table.ProcessData(data.data() + off, unsigned(n));
            off += n;
        }
        bits.ProcessData(data.data(), unsigned(data.size()));
        Bytes a(table.result_size()), b(bits.result_size());
        table.result(a.data());
        bits.result(b.data());
        ASSERT_EQ(a, b) << "width " << width << " poly " << poly << " flags " << flags;
    }
}

TEST(Crc, ResultLeavesRegisterAndSecondReflectionUndoesTheFirst) {
    // CRC-16/ARC over the digits is BB3D; its register before reflection is BCDD.
    qcrc crc(CRC_POLY, 0x8005, 16, true, true, true, false);
    const Bytes digits(DIGITS.begin(), DIGITS.end());
    crc.ProcessData(digits.data(), unsigned(digits.size()));
    Bytes first(2), second(2);
    crc.result(first.data());
    crc.result(second.data());
    EXPECT_EQ(first, (Bytes{0x3D, 0xBB}));
    EXPECT_EQ(second, (Bytes{0xDD, 0xBC}));

    // Without output reflection the register carries on after result.
    qcrc whole(CRC_POLY, 0x1021, 16, false, false, false, false),
        split(CRC_POLY, 0x1021, 16, false, false, false, false);
    Bytes scratch(2);
    split.ProcessData(digits.data(), 4);
    split.result(scratch.data());
    split.ProcessData(digits.data() + 4, 5);
    EXPECT_EQ(crc_of(split, {}), crc_of(whole, digits));
}

TEST(Crc, OutputSizeFollowsWidth) {
    const std::pair<unsigned, unsigned> sizes[] = {{1, 1},  {5, 1},  {8, 1},  {9, 2}, {16, 2},
                                                   {17, 3}, {24, 3}, {25, 4}, {32, 4}};
    for (auto [width, n] : sizes)
        EXPECT_EQ(qcrc(CRC_POLY, 1, width, true, false, false, false).result_size(), n);
}

TEST(Crc, RefusedConstructionsAreReportedAndStayDefined) {
    const Bytes digits(DIGITS.begin(), DIGITS.end());
    struct refused {
        auth_t kind;
        unsigned width;
        const char* line;
    } cases[] = {
        {SHA1, 16, "In qcrc::qcrc(), invalid CRC requested: SHA1\n"},
        {NONE_AUTH, 8, "In qcrc::qcrc(), invalid CRC requested: NONE_AUTH\n"},
        {CRC_POLY, 0, "In qcrc::qcrc(), invalid polynomial length for CRC: CRC_POLY\n"},
        {CRC_POLY, 33, "In qcrc::qcrc(), invalid polynomial length for CRC: CRC_POLY\n"},
        {CRC16, 0, "In qcrc::qcrc(), invalid polynomial length for CRC: CRC16\n"},
        {CRC8, 40, "In qcrc::qcrc(), invalid polynomial length for CRC: CRC8\n"},
    };
    for (const refused& c : cases) {
        qvtest::stderr_capture captured_err;
        qcrc none(c.kind, 0x07, c.width, true, false, false, false);
        EXPECT_EQ(captured_err.text(), c.line);
        EXPECT_EQ(none.result_size(), 0u) << c.line;
        EXPECT_EQ(none.ProcessData(digits.data(), 9), 0u);  // a defined register, not an unset one
        uint8_t sentinel = 0xA5;
        none.result(&sentinel);
        EXPECT_EQ(sentinel, 0xA5);
    }
}
