// Files of an earlier version kept whole bytes and words where a field uses
// fewer bits (64-bit WiFi addresses, 8-bit WiMAX types, LTE hyperframe
// numbers past the room COUNT keeps, a ZUCA fresh past its 5-bit bearer).
// The property: every file the generator writes today, each record number
// carried in a narrower field widened to its storage width (the field's bits
// kept, random bits above them), reads back as many streams as written, says
// one line for each widened number its streams read and nothing else new, and
// replays PASSED with two responders, its packets those of the file as
// written. Two numbers the earlier engine wrote whole beside the field above
// them in one octet (the LTE sidelink PGK index beside the PDU type, the ICMP
// fragment offset beside the IPv4 flags) carried their widened bits into that
// field: where a stream's packets hold that octet, the widened file holds it
// as that engine made it (rebuilt here from the widened record) and must
// replay PASSED so; only there does a line name two numbers ("flags 1 and
// offset 808"), never for an ICMPv6 record, whose IPv6 header has no flags.
// Inputs are drawn from docs/generator-input.md by the input sweep's drawer
// (edges weighted) across the kinds that have such fields, at several seeds;
// a failing input is shrunk to the fewest attributes that still fail.
#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "generator_input_page.h"
#include "input_sweep.h"
#include "replay_judge.h"

namespace {

// The bits a field carries and the width its number is read in.
struct field {
    int bits;
    int width;
};
using fields = std::map<std::string, field>;  // by attribute

// By the security element's name: the page's numbers that give a range
// 0..2^n - 1 after their width. A CSRC count and a padding block are lengths
// that no field cuts (refused on reading past their range, as in input).
const std::map<std::string, fields>& page_fields() {
    static const std::map<std::string, fields> all = [] {
        std::map<std::string, fields> out;
        static const std::regex form("^number u(8|16|32|64), 0\\.\\.([0-9]+)\\b");
        for (const qvtest::kind_section& s : qvtest::kind_sections(qvtest::generator_input_page()))
            for (const qvtest::attribute_row& row : s.rows) {
                std::smatch m;
                if (!std::regex_search(row.values_cell, m, form) || row.name == "cc" || row.name == "blksize")
                    continue;
                const uint64_t top = std::stoull(m[2].str());
                if ((top & (top + 1)) != 0) continue;  // no power of two: a range, not a field
                out[s.record][row.name] = {static_cast<int>(std::log2(static_cast<double>(top) + 1)),
                                           std::stoi(m[1].str())};
            }
        return out;
    }();
    return all;
}

// The fields of one record as written: the page's, and those another value
// sizes (LTE and RLC by snlen; ZUCA's fresh, its bearer).
fields fields_of(const tinyxml2::XMLElement& sec) {
    const std::string record = sec.Attribute("name") ? sec.Attribute("name") : "";
    const auto found = page_fields().find(record);
    fields out = found == page_fields().end() ? fields() : found->second;
    if (record == "ltesa") {
        // Control PDUs take their type whole (a type past 3 is none); data
        // PDUs carry it in 3 bits of the sidelink header.
        if (!sec.BoolAttribute("datctrl", false)) out.erase("pdutype");
        const int snlen = sec.IntAttribute("snlen", 0);
        if (snlen > 0 && snlen < 32) {
            out["hfni"] = {32 - snlen, 32};
            for (const char* n : {"fms", "nmp", "hrw"}) out[n] = {snlen, 32};
        }
    }
    if (record == "integritysa" && sec.Attribute("auth") && std::string(sec.Attribute("auth")) == "ZUCA")
        out["fresh"] = {5, 32};
    return out;
}

std::string attribute(const tinyxml2::XMLElement& e, const char* name) {
    const char* value = e.Attribute(name);
    return value ? value : "";
}

uint64_t number(const tinyxml2::XMLElement& e, const char* name) {
    uint64_t value = 0;
    e.QueryUnsigned64Attribute(name, &value);
    return value;
}

// An octet of a packet as the earlier engine wrote it from a record: where it
// sits in the packet, its value, and the attributes of the two numbers in it
// (the field above, then the one written whole beside it).
struct octet {
    size_t at;
    uint8_t value;
    const char* high;
    const char* low;
};

// Where the earlier engine wrote a number whole beside the field above it, the
// octet it made from the (widened) record; none for other records.
std::optional<octet> earlier_octet(const std::string& prot, const tinyxml2::XMLElement& sec) {
    // The PDCP sidelink data header without integrity: PDU type << 5 | PGK index.
    if (prot == "LTE" && sec.BoolAttribute("datctrl", false) && sec.IntAttribute("snlen", 0) == 16 &&
        attribute(sec, "cipher") != "SNOWV_GCM" && attribute(sec, "auth") == "NULL_AUTH")
        return octet{0, static_cast<uint8_t>(number(sec, "pdutype") << 5 | number(sec, "pgkindex")),
                     "pdutype", "pgkindex"};
    // The IPv4 header of ICMP: flags << 5 | fragment offset >> 8 in octet 6.
    // An IPv6 header has neither.
    if (prot == "ICMPP" && attribute(sec, "ver") == "ICMP")
        return octet{6, static_cast<uint8_t>(number(sec, "flags") << 5 | number(sec, "fragoff") >> 8),
                     "flags", "fragoff"};
    return std::nullopt;
}

// Sets octet `o.at` of a data element's hex text (its separators kept); false
// when the text is shorter.
bool set_octet(tinyxml2::XMLElement& data, const octet& o) {
    std::string text = data.GetText() ? data.GetText() : "";
    static const char* const hex = "0123456789ABCDEF";
    size_t digit = 0;
    for (char& c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
        if (digit == 2 * o.at) c = hex[o.value >> 4];
        if (digit == 2 * o.at + 1) {
            c = hex[o.value & 0x0F];
            data.SetText(text.c_str());
            return true;
        }
        ++digit;
    }
    return false;
}

// The packets of a stream that hold the header: what a sending stream's
// device makes, what a receiving stream's device is given.
void set_packet_octets(tinyxml2::XMLElement& stream, const std::string& dir, const octet& o) {
    const bool sending = dir == "ENCAP" || dir == "UPLINK" || dir == "ENC";
    for (tinyxml2::XMLElement* e = stream.FirstChildElement(sending ? "expect" : "input"); e;
         e = e->NextSiblingElement(sending ? "expect" : "input"))
        if (tinyxml2::XMLElement* data = e->FirstChildElement("data")) set_octet(*data, o);
}

std::string printed(const tinyxml2::XMLDocument& doc) {
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return printer.CStr();
}

// A generated file's text widened: each number of `fields_of` keeps its
// field's bits and gets random bits up to its width, and the octets the
// earlier engine made of the widened numbers are written into the packets.
// `packets`: the file as written with only those octets set. The widened
// numbers, as "name=value", in `names`; `paired`: those of them that share
// such an octet with another.
struct widened_file {
    std::string text, packets;
    std::set<std::string> paired;
};
widened_file widened(const std::string& text, uint64_t seed, std::set<std::string>& names) {
    tinyxml2::XMLDocument doc, packets;
    if (doc.Parse(text.c_str()) != tinyxml2::XML_SUCCESS || packets.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
        return {text, text, {}};
    std::set<std::string> paired;
    qvsweep::draws r(seed);
    for (tinyxml2::XMLElement *stream = doc.RootElement()->FirstChildElement("stream"),
                              *as_written = packets.RootElement()->FirstChildElement("stream");
         stream && as_written;
         stream = stream->NextSiblingElement("stream"), as_written = as_written->NextSiblingElement("stream"))
        for (tinyxml2::XMLElement* p = stream->FirstChildElement("protocol"); p;
             p = p->NextSiblingElement("protocol"))
            for (tinyxml2::XMLElement* sec = p->FirstChildElement("security"); sec;
                 sec = sec->NextSiblingElement("security")) {
                for (const auto& [name, f] : fields_of(*sec)) {
                    uint64_t value = 0;
                    if (sec->QueryUnsigned64Attribute(name.c_str(), &value) != tinyxml2::XML_SUCCESS)
                        continue;
                    const uint64_t mask = (uint64_t{1} << f.bits) - 1;
                    const uint64_t top = f.width == 64 ? ~uint64_t{0} : (uint64_t{1} << f.width) - 1;
                    uint64_t high = r.next() & top & ~mask;
                    if (high == 0) high = mask + 1;
                    const uint64_t wide = (value & mask) | high;
                    sec->SetAttribute(name.c_str(), std::to_string(wide).c_str());
                    names.insert(name + "=" + std::to_string(wide));
                }
                if (const std::optional<octet> o = earlier_octet(attribute(*p, "prot"), *sec)) {
                    for (const char* name : {o->high, o->low})
                        paired.insert(std::string(name) + "=" + attribute(*sec, name));
                    set_packet_octets(*stream, attribute(*sec, "dir"), *o);
                    set_packet_octets(*as_written, attribute(*sec, "dir"), *o);
                }
            }
    return {printed(doc), printed(packets), paired};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct read_back {
    std::shared_ptr<Quorvex::qdata> data;
    std::string err;
};
read_back read(const std::string& text) {
    read_back r;
    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    if (doc->Parse(text.c_str()) != tinyxml2::XML_SUCCESS) return r;
    r.err = qvtest::stderr_of([&] {
        Quorvex::genvec reader(doc, nullptr, 0);
        reader.get(r.data);
    });
    return r;
}

// One input judged: "" when the generator refuses it (no file to widen) or
// its widened file holds to the property, else what went wrong. `widened_read`
// counts the widened numbers a line named.
std::string judged_body(const std::string& body, uint64_t seed, uint64_t index,
                        size_t* widened_read = nullptr) {
    const std::string path = qvtest::private_path("stored_" + std::to_string(index) + ".quorx");
    const qvtest::generation_result g = qvtest::written_to_file(body, seed, path);
    if (g.errcode || g.file.empty()) return "";
    std::set<std::string> names;
    const widened_file wide = widened(g.file, index + 1, names);
    if (names.empty()) return "";
    const read_back plain = read(g.file), back = read(wide.text), packets = read(wide.packets);
    if (!plain.data || !back.data || !packets.data) return "no data read back";
    if (back.data->get_flowcnt() != plain.data->get_flowcnt())
        return std::to_string(back.data->get_flowcnt()) + " of " + std::to_string(plain.data->get_flowcnt()) +
               " streams read back widened:\n" + back.err;
    // The widened file's lines beyond those of the file as written: one for
    // each widened number read, naming its value.
    std::multiset<std::string> extra;
    for (const std::string& line : lines_of(back.err)) extra.insert(line);
    for (const std::string& line : lines_of(plain.err)) {
        auto it = extra.find(line);
        if (it != extra.end()) extra.erase(it);
    }
    static const std::regex wider("^In genvec, for \\w+ the attribute (\\w+=\\d+) is wider than .+: (.+)$");
    // What the packets carry names two numbers ("flags 1 and offset 808")
    // only where an octet of them holds both.
    static const std::regex two_numbers("\\b\\d+ and [A-Za-z ]+ \\d+$");
    std::set<std::string> said;
    for (const std::string& line : extra) {
        std::smatch m;
        if (!std::regex_match(line, m, wider) || !names.count(m[1]) || !said.insert(m[1]).second)
            return "a line that names no widened number once: " + line;
        const std::string carried = m[2];
        if (std::regex_search(carried, two_numbers) != (wide.paired.count(m[1]) > 0))
            return std::string(wide.paired.count(m[1])
                                   ? "a line naming one number where an octet holds two: "
                                   : "a line naming two numbers no octet holds together: ") +
                   line;
    }
    if (widened_read) *widened_read += said.size();
    const std::string differ = qvtest::packets_differ(*packets.data, *back.data);
    if (!differ.empty()) return "widened, the file reads other packets: " + differ;
    qvtest::bench_setup setup;
    setup.responders = 2;
    const std::string log = qvtest::private_path("stored_" + std::to_string(index) + ".log");
    const qvtest::outcome o = qvtest::run_bench(back.data, log, setup);
    std::remove(log.c_str());
    if (o.errors != 0 || o.packets != back.data->get_pktcnt())
        return "widened, replayed: ERRORS " + std::to_string(o.errors) + ", " + std::to_string(o.packets) +
               " of " + std::to_string(back.data->get_pktcnt()) + " packets answered\n" +
               qvtest::error_lines(o.log).substr(0, 1500);
    return "";
}
std::string judged(const qvsweep::input& in, uint64_t index, size_t* widened_read = nullptr) {
    return judged_body(in.body(), in.seed, index, widened_read);
}

// The kinds whose records carry such numbers, with ZUCA for integrity.
bool has_fields(const std::string& kind) {
    for (const char* k : {"MACSEC", "WIFI", "WIGIG", "WIMAX", "SRTP", "LTE", "RLC", "ICMPP", "IP", "IPSEC",
                          "CONFIDENT", "INTEGRITY"})
        if (kind == k) return true;
    return false;
}

qvsweep::input drawn(const qvsweep::drawer& d, uint64_t seed, uint64_t index) {
    qvsweep::input in = d.draw(seed, index);
    // Small streams: the property is about records, not payloads.
    in.number = "1";
    in.packets = "3";
    in.datalen = "8..64";
    if (in.kind == "INTEGRITY" && index % 2 == 0) {
        auto auth = std::find_if(in.security.begin(), in.security.end(),
                                 [](const qvsweep::attribute& a) { return a.name == "auth"; });
        if (auth == in.security.end())
            in.security.push_back({"auth", "ZUCA"});
        else
            *auth = {"auth", "ZUCA"};
    }
    return in;
}

// Configurations that carry each such field in their bytes, which drawn
// inputs reach seldom: LTE sidelink headers with and without integrity,
// status reports and RLC RESET PDUs, four-address WiFi frames, the advanced
// WiMAX header, ICMP over IPv4, IPv6 labels, 3GPP bearers and ZUCA.
const char* const kCarried[][2] = {
    {"LTE", "datctrl=\"true\" snlen=\"16\" cipher=\"NULL_CIPHER\" auth=\"NULL_AUTH\""},
    {"LTE", "datctrl=\"true\" snlen=\"16\" cipher=\"AES_CTR\" auth=\"NULL_AUTH\" pdutype=\"4\""},
    {"LTE", "datctrl=\"true\" snlen=\"16\" cipher=\"SNOWE\" auth=\"SNOWA\""},
    {"LTE", "datctrl=\"true\" snlen=\"7\" cipher=\"ZUCE\" auth=\"ZUCA\""},
    {"LTE", "datctrl=\"false\" snlen=\"18\" pdutype=\"2\""},
    {"LTE", "datctrl=\"false\" snlen=\"15\" pdutype=\"0\""},
    {"LTE", "datctrl=\"false\" snlen=\"5\" cipher=\"AES_CTR\" auth=\"AES_CMAC\""},
    {"RLC", "datctrl=\"false\" pdutype=\"1\""},
    {"RLC", "datctrl=\"false\" pdutype=\"2\""},
    {"RLC", "datctrl=\"true\" snlen=\"12\" cipher=\"AES_CTR\" auth=\"AES_CMAC\""},
    {"WIFI", "cipher=\"AES_CCM\" framectl=\"4547\""},
    {"WIGIG", "cipher=\"NULL_CIPHER\" auth=\"AES_GMAC\""},
    {"WIMAX", "mode=\"AGMH_OFDM\""},
    {"WIMAX", "mode=\"OFDMA\""},
    {"SRTP", "cipher=\"AES_CTR_SHA1\""},
    {"MACSEC", ""},
    {"ICMPP", "ver=\"ICMP\""},
    {"ICMPP", "ver=\"ICMPV6\""},
    {"IP", "ver=\"IPV4\" nh=\"UDP\""},
    {"IP", "ver=\"IPV6\" nh=\"TCP\""},
    {"IPSEC", "ver=\"IPV6\""},
    {"CONFIDENT", "cipher=\"SNOWE\""},
    {"CONFIDENT", "cipher=\"ZUCE\" ckeylen=\"16\""},
    {"INTEGRITY", "auth=\"ZUCA\""},
};

std::string record_of(const std::string& kind) {
    for (const qvtest::kind_section& s : qvtest::kind_sections(qvtest::generator_input_page()))
        for (const std::string& k : s.kinds)
            if (k == kind) return s.record;
    return "";
}

}  // namespace

// The configurations that carry the fields, in both directions at several
// seeds (a receiving advanced WiMAX header is refused at generation).
TEST(StoredFileProperty, EveryCarriedFieldWidenedReadsBackAndReplaysPassed) {
    uint64_t index = 0;
    for (const auto& [kind, attributes] : kCarried) {
        size_t widened_read = 0;
        for (const std::string& dir : qvsweep::directions_of(kind))
            for (uint64_t seed : {1u, 2u, 3u, 4u}) {
                const std::string body =
                    "<stream number=\"1\" packets=\"3\" datalen=\"8..64\"><protocol prot=\"" +
                    std::string(kind) + "\" dir=\"" + dir + "\"><security name=\"" + record_of(kind) + "\" " +
                    attributes + "/></protocol></stream>";
                SCOPED_TRACE(body + " seed " + std::to_string(seed));
                EXPECT_EQ(judged_body(body, seed, 10000 + index++, &widened_read), "");
            }
        EXPECT_GT(widened_read, 0u) << kind << " " << attributes << ": nothing widened was read";
    }
}

// A stored ICMPv6 record whose fragment offset passes its 13 bits: an IPv6
// header has no flags for its upper bits to go into, so its one line names
// no flags (unlike ICMP over IPv4, whose line names flags and offset), its
// packets are those of the file as written, and it replays PASSED with one
// responder and two. Both ways, at several seeds, offsets from the first past
// the field to the widest a record writes, beside the record's own flags, 7
// or 200.
TEST(StoredFileProperty, AWideIcmpv6OffsetIsReadWithALineNamingNoFlags) {
    const struct {
        const char* flags;  // written over the record's; empty: the record's own
        const char* fragoff;
    } edits[] = {{"", "8192"}, {"", "9000"}, {"", "65535"}, {"7", "16383"}, {"200", "9000"}};
    int n = 0;
    for (const char* dir : {"ENCAP", "DECAP"})
        for (uint64_t seed : {1u, 2u, 3u})
            for (const auto& edit : edits) {
                const std::string body =
                    std::string("<stream number=\"1\" packets=\"3\" datalen=\"8..64\">") +
                    "<protocol prot=\"ICMPP\" dir=\"" + dir +
                    "\"><security name=\"icmpsa\" ver=\"ICMPV6\"/></protocol></stream>";
                SCOPED_TRACE(body + " seed " + std::to_string(seed) + " fragoff=" + edit.fragoff +
                             " flags=" + edit.flags);
                const std::string path = qvtest::private_path("icmpv6_" + std::to_string(n) + ".quorx");
                const qvtest::generation_result g = qvtest::written_to_file(body, seed, path);
                ASSERT_EQ(g.errcode, 0u) << g.err;
                tinyxml2::XMLDocument doc;
                ASSERT_EQ(doc.Parse(g.file.c_str()), tinyxml2::XML_SUCCESS);
                tinyxml2::XMLElement* sec = doc.RootElement()
                                                ->FirstChildElement("stream")
                                                ->FirstChildElement("protocol")
                                                ->FirstChildElement("security");
                ASSERT_TRUE(sec->Attribute("fragoff"));
                sec->SetAttribute("fragoff", edit.fragoff);
                if (*edit.flags) sec->SetAttribute("flags", edit.flags);
                const read_back plain = read(g.file), back = read(printed(doc));
                ASSERT_TRUE(plain.data && back.data) << back.err;
                EXPECT_EQ(plain.err, "");
                // One line, for the offset alone: an IPv6 header reads no flags.
                const std::vector<std::string> said = lines_of(back.err);
                ASSERT_EQ(said.size(), 1u) << back.err;
                EXPECT_EQ(
                    said[0].rfind(std::string("In genvec, for ICMPP the attribute fragoff=") + edit.fragoff +
                                      " is wider than its 13-bit field: the packets carry ",
                                  0),
                    0u)
                    << back.err;
                EXPECT_EQ(said[0].find("flags"), std::string::npos) << back.err;
                EXPECT_EQ(said[0].find(" and "), std::string::npos) << back.err;
                EXPECT_EQ(qvtest::packets_differ(*plain.data, *back.data), "");
                for (int responders : {1, 2}) {
                    const read_back run = read(printed(doc));  // a replay uses up the flows it reads
                    ASSERT_TRUE(run.data);
                    qvtest::bench_setup setup;
                    setup.responders = responders;
                    const std::string log = qvtest::private_path("icmpv6_" + std::to_string(n) + ".log");
                    const qvtest::outcome o = qvtest::run_bench(run.data, log, setup);
                    std::remove(log.c_str());
                    EXPECT_EQ(o.errors, 0u) << responders << " responders\n"
                                            << qvtest::error_lines(o.log).substr(0, 1500);
                    EXPECT_EQ(o.packets, run.data->get_pktcnt()) << responders << " responders";
                }
                ++n;
            }
}

TEST(StoredFileProperty, NumbersWidenedToTheirStorageReadBackAndReplayPassed) {
    static const qvsweep::drawer d(qvtest::generator_input_page());
    ASSERT_TRUE(page_fields().count("wifisa") && page_fields().at("wifisa").count("addr1"));
    EXPECT_EQ(page_fields().at("wimaxsa").at("type").bits, 6);
    std::map<std::string, size_t> files;  // by kind
    size_t widened_read = 0;
    constexpr size_t kPerSeed = 400;
    for (uint64_t seed : {1u, 2u, 3u})
        for (uint64_t i = 0; i < kPerSeed; ++i) {
            const qvsweep::input in = drawn(d, seed, i);
            if (!has_fields(in.kind)) continue;
            const uint64_t index = seed * kPerSeed + i;
            size_t before = widened_read;
            const std::string why = judged(in, index, &widened_read);
            if (why.empty()) {
                if (widened_read > before) ++files[in.kind];
                continue;
            }
            const qvsweep::input small = qvsweep::shrunk(
                in, [&](const qvsweep::input& c) { return !judged(c, index).empty(); }, 60);
            ADD_FAILURE() << why << "\ninput (seed " << in.seed << "): " << in.body()
                          << "\nshrunk: " << small.body() << "\n  " << judged(small, index);
        }
    // Every kind with such fields made files whose widened numbers were read.
    for (const char* kind : {"MACSEC", "WIFI", "WIMAX", "SRTP", "LTE", "RLC", "ICMPP", "IP", "INTEGRITY"})
        EXPECT_GT(files[kind], 0u) << kind;
    EXPECT_GT(widened_read, 200u);
}
