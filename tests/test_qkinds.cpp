// The table of kinds against the places that act on it: the drawing and the
// reader of generator input, the generated file, the execution unit, the
// public-key conventions of the generator, the shared-descriptor builder and
// the examples split by family, and the adapter from a kind's record to its
// engine. A new kind whose row, record, drawing, engine adapter row or
// execution-unit row is missing fails here by name; so does a list that
// holds a value the table lacks.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../generator/genvec_pk.h"
#include "EnumString"
#include "genvec.h"
#include "genvec_input.h"
#include "qengines.h"
#include "qexec.h"
#include "qkinds.h"
#include "qsec.h"
#include "source_dir.h"

using namespace Quorvex;
using qvtest::draw_stream;

namespace {

// Every value of protocol_t that has a name, except NOPROTO (no kind given:
// the drawing picks one).
std::vector<protocol_t> named_values() {
    std::vector<protocol_t> values;
    for (int v = 0; v <= NOPROTO + 8; ++v) {
        const protocol_t kind = static_cast<protocol_t>(v);
        if (kind != NOPROTO && !EnumString<protocol_t>::From(kind).empty()) values.push_back(kind);
    }
    return values;
}

std::string name_of(protocol_t kind) { return EnumString<protocol_t>::From(kind); }
std::string name_of(direction_t dir) { return EnumString<direction_t>::From(dir); }

// One drawing of `kind` in the direction the kind sends in, with the given
// extra `protocol` attributes and `security` attributes; its standard error.
std::string drawing_error(protocol_t kind, const std::string& protocol_attrs,
                          const std::string& security_attrs) {
    const std::string dir = name_of(qkinds::sending_direction(kind));
    return draw_stream(1, "<protocol prot=\"" + name_of(kind) + "\" dir=\"" + dir + "\"" + protocol_attrs +
                              "><security " + security_attrs + "/></protocol>")
        .err;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(Qkinds, RowsAreOnePerKindAndNamedAsTheEnumeration) {
    std::set<protocol_t> seen;
    for (unsigned i = 0; i < qkinds::count; ++i) {
        const qkinds::row& row = qkinds::rows[i];
        EXPECT_TRUE(seen.insert(row.kind).second) << row.name << " has two rows";
        EXPECT_EQ(row.name, name_of(row.kind));
        EXPECT_EQ(qkinds::name(row.kind), row.name);
        EXPECT_EQ(qkinds::find(row.kind), &row);
    }
    // A value without a row prints as its enumeration name, or its number.
    EXPECT_EQ(qkinds::name(XMLPARSER), "XMLPARSER");
    EXPECT_EQ(qkinds::name(static_cast<protocol_t>(20)), "20");
    EXPECT_EQ(qkinds::find(IKEV2), nullptr);
}

// Every kind has its drawing, and its record element name is the one the
// drawing accepts; a value that is no kind has no drawing.
TEST(Qkinds, EveryKindAndNoOtherValueHasADrawingThatTakesItsRecordName) {
    for (protocol_t kind : named_values()) {
        SCOPED_TRACE(name_of(kind));
        const qkinds::row* row = qkinds::find(kind);
        const std::string own = drawing_error(
            kind, "", std::string("name=\"") + (row ? row->record : "x") + "\" qvunknown=\"1\"");
        EXPECT_EQ(has(own, "unknown protocol requested"), row == nullptr) << own;
        if (!row) continue;
        EXPECT_TRUE(has(own, "unknown attribute : qvunknown")) << own;
        const std::string other = drawing_error(kind, "", "name=\"nosuchsa\"");
        EXPECT_TRUE(has(other, "unknown attribute : name")) << other;
    }
}

// A payload file is taken by the kinds the table says take one, which are
// the kinds the generator input page names for it; every other kind refuses
// the attribute.
TEST(Qkinds, PayloadFileIsTakenExactlyByTheKindsThatTakeOne) {
    std::string documented;
    std::istringstream page(slurp(std::string(QV_SOURCE_DIR) + "/docs/generator-input.md"));
    for (std::string line; std::getline(page, line);)
        if (line.rfind("| `file` | a payload file, for ", 0) == 0)
            documented = line.substr(0, line.find(" only"));
    ASSERT_FALSE(documented.empty());
    for (const qkinds::row* row = qkinds::rows; row != qkinds::rows + qkinds::count; ++row) {
        SCOPED_TRACE(row->name);
        const std::string err = drawing_error(row->kind, " file=\"payload.bin\"", "name=\"nosuchsa\"");
        EXPECT_EQ(has(err, "on line 1512 protocol must be provided but found : file="), !row->takes_file)
            << err;
        const std::string named = std::string(" ") + row->name;
        EXPECT_EQ(has(documented + ",", named + ",") || has(documented + " ", named + " "), row->takes_file)
            << documented;
    }
}

// The anti-replay window length is a field of exactly the windowed kinds' records.
TEST(Qkinds, WindowLengthIsReadByExactlyTheWindowedKinds) {
    for (const qkinds::row* row = qkinds::rows; row != qkinds::rows + qkinds::count; ++row) {
        SCOPED_TRACE(row->name);
        const std::string err = drawing_error(
            row->kind, "", std::string("name=\"") + row->record + "\" arlen=\"64\" qvunknown=\"1\"");
        EXPECT_EQ(has(err, "unknown attribute : arlen"), !row->window) << err;
    }
}

// Streams made up for every unkeyed kind and written to a generated file:
// each carries a direction its kind allows, an (empty) payload file exactly
// where the table says, and a window length exactly on the windowed kinds.
TEST(Qkinds, MadeUpStreamsFollowTheTableInTheGeneratedFile) {
    std::string body = "<general seed=\"5\"/>";
    for (const qkinds::row* row = qkinds::rows; row != qkinds::rows + qkinds::count; ++row)
        if (!row->keyed)
            body += std::string("<stream number=\"3\" packets=\"1\" datalen=\"8\"><protocol prot=\"") +
                    row->name + "\"/></stream>";
    qvtest::temp_path out("qkinds_made_up.quorx");
    {
        auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", body));
        genvec g(doc, out.c_str(), 5);
        ASSERT_EQ(g.get_errcode(), 0u);
    }
    tinyxml2::XMLDocument file;
    ASSERT_EQ(file.LoadFile(out.c_str()), tinyxml2::XML_SUCCESS);
    std::set<protocol_t> kinds;
    unsigned streams = 0;
    for (const tinyxml2::XMLElement* stream = file.RootElement()->FirstChildElement("stream"); stream;
         stream = stream->NextSiblingElement("stream")) {
        const tinyxml2::XMLElement* protocol = stream->FirstChildElement("protocol");
        ASSERT_NE(protocol, nullptr);
        protocol_t kind = NOPROTO;
        direction_t dir = NODIR;
        ASSERT_TRUE(EnumString<protocol_t>::To(kind, protocol->Attribute("prot")));
        ASSERT_TRUE(EnumString<direction_t>::To(dir, protocol->Attribute("dir")));
        const qkinds::row* row = qkinds::find(kind);
        ASSERT_NE(row, nullptr);
        SCOPED_TRACE(row->name);
        kinds.insert(kind);
        ++streams;
        const bool sends = dir == qkinds::sending_direction(kind);
        const direction_t receiving = row->dirs == qkinds::directions::link     ? DOWNLINK
                                      : row->dirs == qkinds::directions::cipher ? DEC
                                                                                : DECAP;
        EXPECT_TRUE(sends || dir == receiving) << name_of(kind) << " " << protocol->Attribute("dir");
        EXPECT_EQ(protocol->Attribute("file") != nullptr, row->writes_file);
        const tinyxml2::XMLElement* record = protocol->FirstChildElement();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Attribute("arlen") != nullptr, row->window);
    }
    // WiGig streams are written as WiFi streams (their record says WIGIG).
    unsigned unkeyed = 0;
    for (const qkinds::row* row = qkinds::rows; row != qkinds::rows + qkinds::count; ++row) {
        unkeyed += row->keyed ? 0 : 1;
        if (row->kind != WIGIG) {
            EXPECT_EQ(kinds.count(row->kind), row->keyed ? 0u : 1u) << row->name;
        }
    }
    EXPECT_EQ(streams, 3 * unkeyed);
}

// The execution unit has a row for every kind and for no other value.
TEST(Qkinds, EveryKindAndNoOtherValueHasAnExecutionUnitRow) {
    for (protocol_t kind : named_values()) {
        SCOPED_TRACE(name_of(kind));
        EXPECT_EQ(InterfaceVx::qexec::has_row(kind), qkinds::find(kind) != nullptr);
        EXPECT_EQ(InterfaceVx::qexec::signs(kind), qkinds::keyed(kind));
    }
}

// The adapter from a kind's record to its engine has one row for every kind
// and none for another value; the unkeyed rows set a record up for a
// receiving engine, the keyed ones leave that to the key mode.
TEST(Qkinds, EveryKindAndNoOtherValueHasAnEngineAdapterRow) {
    std::set<protocol_t> seen;
    for (const qengines::row* row = qengines::rows; row != qengines::rows + qengines::count; ++row)
        EXPECT_TRUE(seen.insert(row->kind).second) << name_of(row->kind) << " has two adapter rows";
    for (protocol_t kind : named_values()) {
        SCOPED_TRACE(name_of(kind));
        const qengines::row* row = qengines::find(kind);
        EXPECT_EQ(row != nullptr, qkinds::find(kind) != nullptr);
        if (row) {
            EXPECT_EQ(row->set_receiving == nullptr, qkinds::keyed(kind));
        }
    }
}

// Each adapter row builds its kind's engine on a drawn record of the kind,
// takes the record back from that engine and copies it; a record of no kind's
// class is refused, not handed to an engine.
TEST(Qkinds, EngineAdapterRowsBuildTheEngineOnTheKindsRecord) {
    struct no_kind : qsecass {
        void to_xml(tinyxml2::XMLPrinter&, direction_t) override {}
    };
    auto rand = std::make_shared<qrand>(3);
    for (const qkinds::row* kind = qkinds::rows; kind != qkinds::rows + qkinds::count; ++kind) {
        SCOPED_TRACE(kind->name);
        const qengines::row* row = qengines::find(kind->kind);
        ASSERT_NE(row, nullptr);
        // Keyed kinds without keys: no key generation while drawing.
        const auto drawn = draw_stream(1, std::string("<protocol prot=\"") + kind->name + "\" dir=\"" +
                                              name_of(qkinds::sending_direction(kind->kind)) +
                                              "\"><security name=\"" + kind->record + "\"" +
                                              (kind->keyed ? " mode=\"GENKEYPAIR\"" : "") + "/></protocol>");
        ASSERT_TRUE(drawn.stream()) << drawn.err;
        const qengines::record_ptr record = row->from_stream(*drawn.stream());
        ASSERT_TRUE(record) << drawn.err;
        qengines::record_ptr copy = row->copy(record);
        ASSERT_TRUE(copy);
        EXPECT_NE(copy, record);
        const qengines::engine_ptr engine = row->make(rand, copy, "NORMAL");
        ASSERT_TRUE(engine);
        EXPECT_TRUE(row->take_back(*engine));

        qengines::record_ptr other = std::make_shared<no_kind>();
        EXPECT_FALSE(row->copy(other));
        EXPECT_THROW(row->make(rand, other, "NORMAL"), std::invalid_argument);
    }
    qengines::record_ptr none;
    EXPECT_THROW(qengines::make(IKEV2, rand, none, "NORMAL"), std::invalid_argument);
}

// The generator's public-key conventions hold a row for exactly the keyed kinds.
TEST(Qkinds, KeyedKindsAreExactlyThoseWithPublicKeyConventions) {
    for (protocol_t kind : named_values()) {
        SCOPED_TRACE(name_of(kind));
        std::string why;
        try {
            genvec_pk::copy_record(kind, nullptr);
        } catch (const std::exception& e) {
            why = e.what();
        }
        EXPECT_EQ(has(why, "a public-key stream without its record"), qkinds::keyed(kind)) << why;
        EXPECT_EQ(has(why, "no public-key engine for"), !qkinds::keyed(kind)) << why;
    }
}

// The descriptor builder has a protocol block for exactly the kinds the table
// describes with one.
TEST(Qkinds, SharedDescriptorBlocksAreExactlyTheBlockKinds) {
    PlatformVx::qsec::sgt_t settings;
    PlatformVx::qsec sec(settings, 1);
    for (protocol_t kind : named_values()) {
        SCOPED_TRACE(name_of(kind));
        std::shared_ptr<qarray<unsigned char>> out;
        const std::string err = qvtest::stderr_of([&] { sec.get_shared(out, kind, nullptr); });
        EXPECT_EQ(has(err, "unknown type requested"), qkinds::sec(kind) != qkinds::sec_form::block) << err;
    }
}

// The examples are split by family: every kind stands in its family's file
// and in no other family's.
TEST(Qkinds, EveryKindStandsInItsFamilysExample) {
    std::set<std::string> families;
    for (const qkinds::row* row = qkinds::rows; row != qkinds::rows + qkinds::count; ++row)
        families.insert(row->family);
    for (const std::string& family : families) {
        const std::string text = slurp(std::string(QV_SOURCE_DIR) + "/examples/all_" + family + ".zqx");
        ASSERT_FALSE(text.empty()) << family;
        for (const qkinds::row* row = qkinds::rows; row != qkinds::rows + qkinds::count; ++row)
            EXPECT_EQ(has(text, std::string("prot=\"") + row->name + "\""), row->family == family)
                << row->name << " in all_" << family << ".zqx";
    }
}
