// Numbers carried in fields narrower than their width: every number row of
// docs/generator-input.md that gives a range after its width
// (`number u8, 0..31`) is read from the page and held to it. One past the
// range, given alone, is refused at every seed and in both directions, naming
// the attribute and the range; the last value of the range is taken; and a
// generated file whose record is edited past a field is read as written, with
// a line. A record made from generator input never says a number its bytes
// cut (a bearer of 32 sent the PDUs of bearer 0).
#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "generator_input_page.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qintegritysa.h"
#include "qipsecsa.h"
#include "qltepdu.h"
#include "qltesa.h"
#include "replay_judge.h"
#include "replay_run.h"
#include "stderr_capture.h"
#include "text_files.h"

using namespace Quorvex;

namespace {

// One ranged number of one kind, as the page gives it.
struct ranged {
    std::string kind, record, attribute;
    uint64_t high;
};

std::vector<ranged> page_ranges() {
    static const std::regex form("^number (u8|u16|u32|u64), ([0-9]+)\\.\\.([0-9]+)");
    std::vector<ranged> out;
    for (const qvtest::kind_section& s : qvtest::kind_sections(qvtest::generator_input_page()))
        for (const qvtest::attribute_row& row : s.rows) {
            std::smatch m;
            if (!std::regex_search(row.values_cell, m, form)) continue;
            for (const std::string& kind : s.kinds)
                out.push_back({kind, s.record, row.name, std::stoull(m[3].str())});
        }
    return out;
}

// Every kind takes ENCAP and DECAP for its sending and receiving direction.
const char* const kDirections[] = {"ENCAP", "DECAP"};

// The refusal of `attribute=value` names them and the range's end (a WiGig
// stream, a WiFi stream whose record says WIGIG, may be named WIFI).
void expect_refusal(const std::string& err, const ranged& r, uint64_t value) {
    const std::string given = " the attribute " + r.attribute + "=" + std::to_string(value);
    const bool named =
        err.find("In genvec::engine, for " + r.kind + given) != std::string::npos ||
        (r.kind == "WIGIG" && err.find("In genvec::engine, for WIFI" + given) != std::string::npos);
    EXPECT_TRUE(named) << err;
    EXPECT_NE(err.find(std::to_string(r.high)), std::string::npos) << "the range is not named: " << err;
}

const uint64_t kSeeds[] = {1, 5, 11, 15};

}  // namespace

// The page's ranges are read: the brief's own cases are among them.
TEST(GenvecRanges, ThePageGivesTheFieldsRanges) {
    std::map<std::string, uint64_t> found;
    for (const ranged& r : page_ranges()) found[r.kind + " " + r.attribute] = r.high;
    for (const char* name : {"LTE bearer", "RLC bearer", "CONFIDENT bearer"})
        EXPECT_EQ(found[name], 31u) << name;
    EXPECT_EQ(found["WIMAX type"], 63u);
    EXPECT_EQ(found["WIFI keyid"], 3u);
    EXPECT_EQ(found["IP label"], 1048575u);
    EXPECT_EQ(found["LTE pgkindex"], 31u);
    EXPECT_EQ(found["RLC pgkindex"], 31u);
    EXPECT_EQ(found["WIFI pn"], 0xFFFFFFFFFFFFull);
    EXPECT_EQ(found["WIGIG pn"], 0xFFFFFFFFFFFFull);
}

TEST(GenvecRanges, OnePastTheRangeIsRefusedAtEverySeedInBothDirections) {
    for (const ranged& r : page_ranges())
        for (uint64_t seed : kSeeds)
            for (const std::string dir : kDirections) {
                SCOPED_TRACE(r.kind + " " + dir + " " + r.attribute + " seed " + std::to_string(seed));
                const uint64_t past = r.high + 1;
                const qvtest::drawing d = qvtest::draw_input(
                    seed, r.kind, dir, r.record, r.attribute + "=\"" + std::to_string(past) + "\"");
                expect_refusal(d.err, r, past);
                EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
                EXPECT_FALSE(d.stream());
            }
}

TEST(GenvecRanges, TheLastValueOfTheRangeIsTaken) {
    for (const ranged& r : page_ranges())
        for (uint64_t seed : kSeeds)
            for (const std::string dir : kDirections) {
                SCOPED_TRACE(r.kind + " " + dir + " " + r.attribute + " seed " + std::to_string(seed));
                const qvtest::drawing d = qvtest::draw_input(
                    seed, r.kind, dir, r.record, r.attribute + "=\"" + std::to_string(r.high) + "\"");
                EXPECT_EQ(d.g->get_errcode(), 0u) << d.err;
                EXPECT_TRUE(d.stream()) << d.err;
            }
}

namespace {

// What a stream needs beside the attribute for its configuration to read it
// (a generated file carries it then, and reading it back reads it).
std::string read_with(const ranged& r) {
    static const std::map<std::string, std::string> with = {
        {"ICMPP flags", "ver=\"ICMP\""},     {"ICMPP fragoff", "ver=\"ICMP\""},
        {"ICMPP label", "ver=\"ICMPV6\""},   {"IP flags", "ver=\"IPV4\""},
        {"IP fragoff", "ver=\"IPV4\""},      {"IP label", "ver=\"IPV6\""},
        {"IPSEC label", "ver=\"IPV6\""},     {"CONFIDENT bearer", "cipher=\"SNOWE\""},
        {"SRTP blksize", "pad=\"true\""},    {"SRTP mkilen", "cipher=\"AES_CTR_SHA1\" mki=\"true\""},
        {"WIMAX fid", "mode=\"AGMH_OFDM\""},
    };
    const auto found = with.find(r.kind + " " + r.attribute);
    return found == with.end() ? "" : found->second;
}

// The generated file of one sending stream of `kind` with the security
// attributes given, at seed 3, generated without a refusal.
std::string generated(const std::string& kind, const std::string& record, const std::string& attributes) {
    const std::string body =
        "<stream name=\"s\" number=\"1\" packets=\"2\" datalen=\"40\"><protocol prot=\"" + kind +
        "\" dir=\"ENCAP\"><security name=\"" + record + "\" " + attributes + "/></protocol></stream>";
    qvtest::temp_path file("genvec_ranges_" + std::to_string(::getpid()) + ".quorx");
    {
        auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", body));
        const std::string err = qvtest::stderr_of([&] {
            genvec writer(doc, file.c_str(), 3);
            EXPECT_EQ(writer.get_errcode(), 0u);
        });
        EXPECT_EQ(err.find("out of range"), std::string::npos) << err;
    }
    return qvtest::slurp(file.c_str());
}

// Its packets: the text from the first one on.
std::string packets_of(const std::string& text) {
    const size_t at = text.find("<input ");
    EXPECT_NE(at, std::string::npos) << text.substr(0, 600);
    return at == std::string::npos ? std::string() : text.substr(at);
}

// The generated text read back: standard error and the streams it makes.
std::pair<std::string, size_t> read_back(const std::string& text) {
    auto doc = qvtest::parse(text);
    std::unique_ptr<genvec> back;
    const std::string err = qvtest::stderr_of([&] { back = std::make_unique<genvec>(doc, nullptr, 0); });
    return {err, back->get_streams().size()};
}

}  // namespace

// A generated file edited one past a field's range is read as written, with
// one line naming the attribute, its field and what the packets carry (the
// field's bits of 2^n: 0), as a file of an earlier version, which kept whole
// bytes and words, is. The ranges that are no field stay refused.
TEST(GenvecRanges, AGeneratedFileCarryingOnePastAFieldIsReadWithOneLine) {
    const std::vector<std::string> no_field = {"icvlen", "blksize", "mkilen", "cc"};
    for (const ranged& r : page_ranges()) {
        SCOPED_TRACE(r.kind + " " + r.attribute);
        const std::string text =
            generated(r.kind, r.record, r.attribute + "=\"" + std::to_string(r.high) + "\" " + read_with(r));
        const std::string carried = " " + r.attribute + "=\"" + std::to_string(r.high) + "\"";
        const size_t at = text.find(carried);
        ASSERT_NE(at, std::string::npos) << "the record does not carry it:\n" << text.substr(0, 1200);
        const auto as_written = read_back(text);
        EXPECT_EQ(as_written.first, "");
        EXPECT_EQ(as_written.second, 1u);
        std::string edited = text;
        const std::string past = std::to_string(r.high + 1);
        edited.replace(at, carried.size(), " " + r.attribute + "=\"" + past + "\"");
        const auto read = read_back(edited);
        if (std::find(no_field.begin(), no_field.end(), r.attribute) != no_field.end()) {
            expect_refusal(read.first, r, r.high + 1);
            EXPECT_EQ(read.second, 0u);
            continue;
        }
        const int bits = static_cast<int>(std::log2(static_cast<double>(r.high) + 1));
        // An ICMP offset goes past its field into the flags, as the earlier engine put it.
        static const std::regex line(
            "In genvec, for (\\w+) the attribute (\\w+)=(\\d+) is wider than its (\\d+)-bit field: the "
            "(frames|PDUs|packets) (carry|are made with) (?:flags [1357] and offset )?0(, the reserved flag "
            "clear)?\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(read.first, m, line)) << read.first;
        EXPECT_TRUE(m[1] == r.kind || (r.kind == "WIGIG" && m[1] == "WIFI")) << read.first;
        EXPECT_EQ(m[2], r.attribute);
        EXPECT_EQ(m[3], past);
        EXPECT_EQ(m[4], std::to_string(bits));
        EXPECT_EQ(read.second, 1u);
    }
}

// Independent of the page: the bearer reaches the bytes whole. Bearer 31
// keys other PDUs (and keystreams) than bearer 0, where bearer 32 used to
// give those of 0.
TEST(GenvecRanges, TheBearerReachesTheBytes) {
    const struct {
        const char* kind;
        const char* record;
        const char* attributes;
    } rows[] = {
        {"LTE", "ltesa", "cipher=\"AES_CTR\" auth=\"NULL_AUTH\""},
        {"RLC", "ltesa", "cipher=\"AES_CTR\" auth=\"NULL_AUTH\""},
        {"LTE", "ltesa", "cipher=\"SNOWE\" auth=\"NULL_AUTH\""},
        {"CONFIDENT", "confidentsa", "cipher=\"SNOWE\""},
        {"CONFIDENT", "confidentsa", "cipher=\"ZUCE\" ckeylen=\"16\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " " + row.attributes);
        auto packets = [&](int bearer) {
            return packets_of(
                generated(row.kind, row.record,
                          std::string(row.attributes) + " bearer=\"" + std::to_string(bearer) + "\""));
        };
        const std::string zero = packets(0);
        ASSERT_FALSE(zero.empty());
        EXPECT_NE(zero, packets(31));
    }
}

// ZUCA reads FRESH as its bearer: past 5 bits refused in both directions (at
// every seed, the algorithm given), 31 taken and reaching the MACs, and a
// generated ZUCA record edited past it read as its MACs were made, with a line.
TEST(GenvecRanges, ZucaTakesAFreshOfFiveBits) {
    for (uint64_t seed : kSeeds)
        for (const std::string dir : kDirections) {
            SCOPED_TRACE(dir + " seed " + std::to_string(seed));
            const qvtest::drawing past =
                qvtest::draw_input(seed, "INTEGRITY", dir, "integritysa", "auth=\"ZUCA\" fresh=\"32\"");
            qvtest::expect_refused<qintegritysa>(
                past,
                "for INTEGRITY the attribute fresh=32 is out of range: ZUCA takes a bearer of 0..31 (the 5 "
                "bits of its field)");
            const qvtest::drawing last =
                qvtest::draw_input(seed, "INTEGRITY", dir, "integritysa", "auth=\"ZUCA\" fresh=\"31\"");
            EXPECT_EQ(last.g->get_errcode(), 0u) << last.err;
            ASSERT_TRUE(last.record<qintegritysa>());
            EXPECT_EQ(last.record<qintegritysa>()->get_field<uint32_t>(FRESH), 31u);
        }
    auto file = [](int value) {
        return generated("INTEGRITY", "integritysa", "auth=\"ZUCA\" fresh=\"" + std::to_string(value) + "\"");
    };
    const std::string top = file(31);
    EXPECT_NE(packets_of(file(0)), packets_of(top));
    std::string edited = top;
    const size_t at = edited.find(" fresh=\"31\"");
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, 11, " fresh=\"63\"");
    EXPECT_EQ(read_back(top).second, 1u);
    const auto read = read_back(edited);
    EXPECT_EQ(read.first,
              "In genvec, for INTEGRITY the attribute fresh=63 is wider than the 5-bit bearer ZUCA takes it "
              "as: the MACs are made with bearer 31\n");
    EXPECT_EQ(read.second, 1u);
}

// A number read in part keeps its line; the range holds what is read.
TEST(GenvecRanges, WhatIsReadOfANumberIsHeldToItsRange) {
    const qvtest::drawing past = qvtest::draw_input(7, "LTE", "ENCAP", "ltesa", "bearer=\"32x\"");
    EXPECT_EQ(
        past.err,
        "In genvec, the attribute bearer=32x is not a number of 8 bits: it is read as 32\n"
        "In genvec::engine, for LTE the attribute bearer=32x is out of range: it takes 0..31 (the 5 bits "
        "of its field)\n");
    EXPECT_FALSE(past.stream());
    const qvtest::drawing last = qvtest::draw_input(7, "LTE", "ENCAP", "ltesa", "bearer=\"31x\"");
    EXPECT_EQ(last.err, "In genvec, the attribute bearer=31x is not a number of 8 bits: it is read as 31\n");
    ASSERT_TRUE(last.record<qltesa>());
    EXPECT_EQ(last.record<qltesa>()->get_field<uint8_t>(BEARER), 31u);
}

namespace {

// The room an LTE or RLC sequence-number length leaves: COUNT keeps 32 -
// snlen bits of HFNI (past 20 with snlen 5 and 7), and FMS, NMP and HRW are
// sequence numbers of snlen bits. `with` settles the PDUs that take the length.
struct snlen_room {
    const char* kind;
    const char* with;
    int snlen;
    const char* attribute;
    field_t field;
    uint32_t top;
    const char* why;
};
const snlen_room kRooms[] = {
    {"LTE", "datctrl=\"false\"", 5, "hfni", HFNI, 134217727, "the 27 bits COUNT keeps of it"},
    {"LTE", "datctrl=\"true\"", 7, "hfni", HFNI, 33554431, "the 25 bits COUNT keeps of it"},
    {"LTE", "datctrl=\"true\"", 12, "hfni", HFNI, 1048575, "the 20 bits COUNT keeps of it"},
    {"RLC", "datctrl=\"true\"", 7, "hfni", HFNI, 33554431, "the 25 bits COUNT keeps of it"},
    {"RLC", "datctrl=\"false\"", 12, "hfni", HFNI, 1048575, "the 20 bits COUNT keeps of it"},
    {"LTE", "datctrl=\"true\"", 18, "hfni", HFNI, 16383, "the 14 bits COUNT keeps of it"},
    {"LTE", "datctrl=\"true\"", 16, "hfni", HFNI, 65535, "the 16 bits COUNT keeps of it"},
    {"LTE", "datctrl=\"false\" pdutype=\"2\"", 15, "hfni", HFNI, 131071, "the 17 bits COUNT keeps of it"},
    {"LTE", "datctrl=\"false\" pdutype=\"2\"", 12, "fms", FMS, 4095, "a sequence number of 12 bits"},
    {"LTE", "datctrl=\"false\" pdutype=\"2\"", 15, "nmp", NMP, 32767, "a sequence number of 15 bits"},
    {"LTE", "datctrl=\"false\" pdutype=\"2\"", 12, "hrw", HRW, 4095, "a sequence number of 12 bits"},
    {"LTE", "datctrl=\"true\"", 16, "fms", FMS, 65535, "a sequence number of 16 bits"},
    {"LTE", "datctrl=\"true\"", 7, "hrw", HRW, 127, "a sequence number of 7 bits"},
    {"LTE", "datctrl=\"false\"", 5, "nmp", NMP, 31, "a sequence number of 5 bits"},
    {"RLC", "datctrl=\"true\"", 7, "fms", FMS, 127, "a sequence number of 7 bits"},
    {"RLC", "datctrl=\"false\"", 12, "nmp", NMP, 4095, "a sequence number of 12 bits"},
    {"RLC", "datctrl=\"true\"", 12, "hrw", HRW, 4095, "a sequence number of 12 bits"},
};

std::string room_input(const snlen_room& r, uint64_t value) {
    return std::string(r.with) + " snlen=\"" + std::to_string(r.snlen) + "\" " + r.attribute + "=\"" +
           std::to_string(value) + "\"";
}

}  // namespace

// Past the room its snlen leaves: refused at every seed in both directions,
// naming the attribute, snlen and the range; the room's top is taken and kept.
TEST(GenvecRanges, ANumberPastTheRoomItsSnlenLeavesIsRefused) {
    for (const snlen_room& r : kRooms)
        for (uint64_t seed : kSeeds)
            for (const std::string dir : kDirections) {
                SCOPED_TRACE(std::string(r.kind) + " " + dir + " " + room_input(r, r.top) + " seed " +
                             std::to_string(seed));
                const qvtest::drawing past = qvtest::draw_input(seed, r.kind, dir, "ltesa", room_input(r, r.top + 1));
                qvtest::expect_refused<qltesa>(
                    past, std::string("for ") + r.kind + " the attribute " + r.attribute + "=" +
                              std::to_string(r.top + 1) + " is out of range with snlen=" +
                              std::to_string(r.snlen) + ": it takes 0.." + std::to_string(r.top) + " (" + r.why +
                              ")");
                const qvtest::drawing top = qvtest::draw_input(seed, r.kind, dir, "ltesa", room_input(r, r.top));
                EXPECT_EQ(top.g->get_errcode(), 0u) << top.err;
                ASSERT_TRUE(top.record<qltesa>()) << top.err;
                EXPECT_EQ(top.record<qltesa>()->get_field<uint32_t>(r.field), r.top);
            }
}

// The room's top replays PASSED from memory and from its file; an HFN at the
// top of its room with the last sequence number but one sends one PDU, the
// last COUNT there is.
TEST(GenvecRanges, TheTopOfTheRoomReplaysPassed) {
    std::vector<qvtest::taken_input> taken;
    for (const snlen_room& r : kRooms)
        for (const char* dir : kDirections) taken.push_back({r.kind, dir, room_input(r, r.top)});
    for (const char* dir : kDirections)
        taken.push_back({"LTE", dir, "datctrl=\"true\" snlen=\"18\" hfni=\"16383\" seqnum=\"262142\""});
    qvtest::expect_taken_inputs_replay(taken, [](const std::string&) { return "ltesa"; }, "ranges_room");
}

// Given alone, a number steers a drawn datctrl and snlen to PDUs with room
// for it: taken at every seed in both directions; one no PDU of the kind has
// room for is refused at every seed with one message, naming the most it
// takes. A number every length takes leaves the drawn length as it was.
TEST(GenvecRanges, AGivenNumberSteersADrawnSnlenToOneWithRoom) {
    const struct {
        const char* kind;
        const char* given;
        field_t field;
        uint32_t value;
    } steered[] = {
        {"LTE", "hfni=\"1048575\"", HFNI, 1048575},  // 20 bits: snlen 5, 7 or 12
        {"LTE", "hfni=\"16384\"", HFNI, 16384},      // not 18
        {"LTE", "fms=\"262143\"", FMS, 262143},      // 18 only
        {"LTE", "hrw=\"40000\" nmp=\"5\"", HRW, 40000},
        {"RLC", "nmp=\"4095\"", NMP, 4095},  // 12 only
        {"RLC", "hfni=\"2000000\"", HFNI, 2000000},    // 25 bits: data PDUs of snlen 7
        {"LTE", "hfni=\"33554432\"", HFNI, 33554432},  // 26 bits: control PDUs of snlen 5
    };
    for (uint64_t seed = 1; seed <= 16; ++seed)
        for (const std::string dir : kDirections) {
            SCOPED_TRACE(dir + " seed " + std::to_string(seed));
            for (const auto& s : steered) {
                SCOPED_TRACE(std::string(s.kind) + " " + s.given);
                const qvtest::drawing d = qvtest::draw_input(seed, s.kind, dir, "ltesa", s.given);
                EXPECT_EQ(d.g->get_errcode(), 0u) << d.err;
                ASSERT_TRUE(d.record<qltesa>()) << d.err;
                EXPECT_EQ(d.record<qltesa>()->get_field<uint32_t>(s.field), s.value);
            }
            const qvtest::drawing wide = qvtest::draw_input(seed, "RLC", dir, "ltesa", "fms=\"4096\"");
            EXPECT_EQ(wide.err,
                      "In genvec::engine, for RLC the attribute fms=4096 is out of range in every RLC PDU: it "
                      "takes 0..4095 (a sequence number of 12 bits)\n");
            EXPECT_FALSE(wide.record<qltesa>());
            for (const char* kind : {"LTE", "RLC"}) {
                const qvtest::drawing plain = qvtest::draw_input(seed, kind, dir, "ltesa", "");
                const qvtest::drawing small = qvtest::draw_input(seed, kind, dir, "ltesa", "fms=\"1\" hfni=\"2\"");
                ASSERT_TRUE(plain.record<qltesa>() && small.record<qltesa>()) << plain.err << small.err;
                EXPECT_EQ(small.record<qltesa>()->get_field<int>(SNLEN), plain.record<qltesa>()->get_field<int>(SNLEN));
            }
        }
}

// The drawn numbers a record keeps fit the fields their bytes use: HFNI in
// the bits COUNT keeps, FMS, NMP and HRW in snlen bits, the PGK index in 5.
TEST(GenvecRanges, DrawnLteNumbersFitTheirFields) {
    for (uint64_t seed = 1; seed <= 16; ++seed)
        for (const char* kind : {"LTE", "RLC"})
            for (const std::string dir : kDirections)
                for (const char* with : {"", "datctrl=\"true\"", "datctrl=\"false\""}) {
                    SCOPED_TRACE(std::string(kind) + " " + dir + " " + with + " seed " + std::to_string(seed));
                    const qvtest::drawing d = qvtest::draw_input(seed, kind, dir, "ltesa", with);
                    const auto rec = d.record<qltesa>();
                    if (!rec) continue;  // a receiver of empty PDUs, refused as ever
                    const int snlen = rec->get_field<int>(SNLEN);
                    const uint64_t hfn_room = uint64_t{1} << std::min(20, 32 - snlen);
                    EXPECT_LT(rec->get_field<uint32_t>(HFNI), hfn_room) << "snlen " << snlen;
                    for (field_t f : {FMS, NMP, HRW}) EXPECT_LT(rec->get_field<uint32_t>(f), 1u << snlen);
                    EXPECT_LE(rec->get_field<uint8_t>(PGKINDEX), 31u);
                }
}

// The sidelink header (snlen 16 without integrity) carries the PDU type over
// the PGK index in one octet: it says what the record says. A drawn index of
// 32 used to set the PDU type's low bit (a given pdutype 4 sent as 5).
TEST(GenvecRanges, TheSidelinkHeaderSaysTheRecordsTypeAndIndex) {
    for (uint64_t seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const qvtest::drawing d = qvtest::draw_input(
            seed, "LTE", "ENCAP", "ltesa",
            "datctrl=\"true\" snlen=\"16\" cipher=\"NULL_CIPHER\" auth=\"NULL_AUTH\" pdutype=\"4\"");
        const auto rec = d.record<qltesa>();
        ASSERT_TRUE(rec) << d.err;
        lte_pdu::bytes payload, header;
        ASSERT_TRUE(lte_pdu::data_header(*rec, 0, payload, header));
        EXPECT_EQ(header[0] >> 5, rec->get_field<uint8_t>(PDUTYPE));
        EXPECT_EQ(header[0] & 0x1F, rec->get_field<uint8_t>(PGKINDEX));
    }
}

// A number is whole only in the form its width's reader takes: the 32- and
// 64-bit readers take "0x" and "0X", the 8- and 16-bit one only "0x" (it reads
// "0X10" as 0); the random source of a draw reads decimal digits only. What
// one of them reads only in part is used as read, with one line naming it.
TEST(GenvecRanges, HexadecimalNumbersAreNamedWhereTheirReaderReadsThemInPart) {
    constexpr uint64_t kAnyValue = UINT64_MAX;
    const std::string ipv4 = "ver=\"IPV4\" mode=\"TUNNEL\" cipher=\"AES_CBC\" auth=\"HMAC_SHA1\" ";
    const struct {
        const char* dir;
        const char* attributes;
        const char* line;  // the lines on standard error, "" for none
        field_t field;
        uint64_t used;
    } cases[] = {
        {"ENCAP", "dsecn=\"0x10\"", "", DSECN, 16},
        {"ENCAP", "dsecn=\"0X10\"",
         "In genvec, the attribute dsecn=0X10 is not a number of 8 bits: it is read as 0\n", DSECN, 0},
        {"ENCAP", "id=\"0x10\"", "", ID, 16},
        {"ENCAP", "id=\"0X10\"",
         "In genvec, the attribute id=0X10 is not a number of 16 bits: it is read as 0\n", ID, 0},
        // Read as 0, as nat=false carries it: no second line says it is not used.
        {"ENCAP", "nat=\"false\" natsrc=\"0X10\"",
         "In genvec, the attribute natsrc=0X10 is not a number of 16 bits: it is read as 0\n", NATSRC, 0},
        {"ENCAP", "spi=\"0X1000\"", "", SPI, 4096},
        {"ENCAP", "bytecnt=\"0X10\"", "", BYTECNT, 16},
        {"DECAP", "arlen=\"32..32\"", "", ARLEN, 32},
        {"DECAP", "arlen=\"0x20..0x40\"",
         "In genvec, the attribute arlen=0X20..0X40 is not a number, range a..b or list a:b of numbers: it "
         "is "
         "read as the random source reads it\n",
         ARLEN, 0},  // 0..0
        {"DECAP", "arlen=\"64:0x20\"",
         "In genvec, the attribute arlen=64:0X20 is not a number, range a..b or list a:b of numbers: it is "
         "read as the random source reads it\n",
         ARLEN, kAnyValue},  // 64, or 0 for 0x20
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const qvtest::drawing d = qvtest::draw_input(7, "IPSEC", c.dir, "ipsecsa", ipv4 + c.attributes);
        EXPECT_EQ(d.err, c.line);
        const auto sa = d.record<qipsecsa>();
        ASSERT_TRUE(sa) << d.err;
        if (c.used == kAnyValue) continue;
        const uint64_t carried = c.field == BYTECNT                   ? sa->get_field<uint64_t>(BYTECNT)
                                 : c.field == SPI || c.field == ARLEN ? sa->get_field<uint32_t>(c.field)
                                 : c.field == DSECN                   ? sa->get_field<uint8_t>(DSECN)
                                                                      : sa->get_field<uint16_t>(c.field);
        EXPECT_EQ(carried, c.used);
    }
}

// The stream element's counts and lengths are drawn by the random source
// too: an item it reads only in part is kept as read, with one line naming
// the attribute and what is used.
TEST(GenvecRanges, StreamCountsReadInPartAreNamedWithWhatIsUsed) {
    const struct {
        const char* attributes;
        const char* line;  // "" for none
        size_t packets;
    } cases[] = {
        {"number=\"1\" packets=\"3\" datalen=\"32\"", "", 3},
        {"number=\"1\" packets=\"0x3\" datalen=\"32\"",
         "In genvec, the stream attribute packets=0x3 is not a decimal number, range a..b or list a:b of "
         "them: "
         "it is read as 0\n",
         0},
        {"number=\"1\" packets=\"3\" datalen=\"0x20\"",
         "In genvec, the stream attribute datalen=0x20 is not a decimal number, range a..b or list a:b of "
         "them: "
         "it is read as 0\n",
         3},
        {"number=\"1\" packets=\"2..2x\" datalen=\"16:0x20\"",
         "In genvec, the stream attribute packets=2..2x is not a decimal number, range a..b or list a:b of "
         "them: "
         "it is read as 2..2\n"
         "In genvec, the stream attribute datalen=16:0x20 is not a decimal number, range a..b or list a:b of "
         "them: it is read as 16:0\n",
         2},
        {"number=\"1x\" packets=\"3\" datalen=\"32\"",
         "In genvec, the stream attribute number=1x is not a decimal number, range a..b or list a:b of them: "
         "it "
         "is read as 1\n",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const qvtest::generation_result r = qvtest::generated_through_file(
            std::string("<stream ") + c.attributes +
                "><protocol prot=\"UDPP\" dir=\"ENCAP\"><security name=\"udpsa\"/></protocol></stream>",
            7, testing::TempDir() + "genvec_ranges_stream.quorx");
        EXPECT_EQ(r.errcode, 0u) << r.err;
        EXPECT_EQ(r.err, c.line);
        size_t packets = 0;
        for (size_t at = 0; (at = r.file.find("<input", at)) != std::string::npos; ++at) ++packets;
        EXPECT_EQ(packets, c.packets) << r.file;
    }
}
