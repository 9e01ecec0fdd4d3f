// Testbench configuration: reading, numbered reader errors, settings, entries,
// writing, read-back of what was written and validation against the schema.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "qtestcfg.h"
#include "qtestcfg_values.h"
#include "source_dir.h"
#include "stderr_capture.h"
#include "text_files.h"

using namespace Quorvex;
using qvtest::slurp;
using Entries = std::shared_ptr<qtestcfg::entry_map>;

namespace {

// Opening root tag with the version, format and schema location that the reader accepts; the root
// rows in the reader-error test show a different version, schema path or extra attribute being
// refused. Tests append a body and the closing tag to it through doc().
const std::string kRoot =
    R"(<testvx ver="5.2.2" format="testvx" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
    R"(xsi:noNamespaceSchemaLocation="../schema/testvx.xsd">)";

// Wraps a body in the accepted root. doc("") gives a root with no general settings and no
// flowrings, so every setting keeps its default and the entry map starts empty.
std::string doc(const std::string& body) { return kRoot + body + "</testvx>"; }

// Puts the process id into the file name under the system temp directory, so two test processes
// running at once never share a file. Each test removes its own files when it finishes.
std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("qtestcfg_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// Binary mode writes the text byte for byte. The temporary stream is flushed and closed at the end
// of the full expression, before xmllint or the reader opens the path.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// xmllint's verdict on a file against schema/testvx.xsd.
bool validates(const std::string& path) {
    // Only the exit status is used, because output and errors go to /dev/null. std::system returns
    // 0 only when the shell command exits 0, so a schema failure and an xmllint that cannot be run
    // both count as not valid.
    const std::string cmd = "xmllint --noout --schema " + std::string(QV_SOURCE_DIR) + "/schema/testvx.xsd " +
                            path + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// get fills a shared pointer passed in empty. EntriesHandedOutAreIndependentCopies shows that each
// call hands out a separate map, so callers may change what they receive.
Entries entries_of(const qtestcfg& cfg) {
    Entries e;
    cfg.get(e);
    return e;
}

// Reads text into a memory configuration; returns what went to standard error.
std::string read_errors(const std::string& text, Entries* entries = nullptr) {
    // The capture starts before the configuration is built, so every message the reader prints
    // while parsing is caught. Its text is taken before entries_of runs, so the returned string
    // holds only the constructor's output.
    qvtest::stderr_capture captured;
    // A C string is parsed as XML text. A null output name keeps the configuration in memory, and
    // its written form is then read through CStr.
    qtestcfg cfg(text.c_str(), nullptr);
    std::string err = captured.text();
    if (entries != nullptr) *entries = entries_of(cfg);
    return err;
}

// Compares the responder fields in the same order as the brace initialisers used below: threads,
// name, units, then the write, read and compute latencies.
void expect_same(const qtestcfg::tstresp& a, const qtestcfg::tstresp& b) {
    EXPECT_EQ(a.threads, b.threads);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.units, b.units);
    EXPECT_EQ(a.writelatency, b.writelatency);
    EXPECT_EQ(a.readlatency, b.readlatency);
    EXPECT_EQ(a.computelatency, b.computelatency);
}

// The ASSERT on size returns at once when the sizes differ, so the in-step walk never moves the
// second iterator past its end. The walk relies on both maps listing their keys in the same order.
// cfgname is not compared, so entries built with different configuration names still match.
void expect_same(const qtestcfg::entry_map& a, const qtestcfg::entry_map& b) {
    ASSERT_EQ(a.size(), b.size());
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        // Tags every failure below with the key of the entry being compared, since one map holds
        // several entries.
        SCOPED_TRACE("entry " + std::to_string(ia->first));
        const qtestcfg::tstcfg& x = ia->second;
        const qtestcfg::tstcfg& y = ib->second;
        EXPECT_EQ(ia->first, ib->first);
        EXPECT_EQ(x.index, y.index);
        EXPECT_EQ(x.flow, y.flow);
        EXPECT_EQ(x.inring, y.inring);
        EXPECT_EQ(x.outring, y.outring);
        EXPECT_EQ(x.flowsize, y.flowsize);
        EXPECT_EQ(x.insize, y.insize);
        EXPECT_EQ(x.outsize, y.outsize);
        EXPECT_EQ(x.flowaddr, y.flowaddr);
        EXPECT_EQ(x.inaddr, y.inaddr);
        EXPECT_EQ(x.outaddr, y.outaddr);
        EXPECT_EQ(x.input, y.input);
        ASSERT_EQ(x.responders.size(), y.responders.size());
        for (size_t i = 0; i < x.responders.size(); ++i) expect_same(x.responders[i], y.responders[i]);
    }
}

// Two entries numbered 1 and 2 (not from 0), one responder each, little-endian.
const std::string kSmall = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- two entries -->
)" + doc(R"(
 <general seed="0x10" loglvl="3" stdout="false" platform="GENVECDUT" endian="LITTLE" ptrsize="4" sgtsize="8"
          debugclr="CYAN" infoclr="WHITE" warnclr="BRIGHTYELLOW" errclr="BRIGHTRED" fatalclr="MAGENTA" passclr="BLUE"/>
 <flowring name="flowA" index="1" size="10" addr="0x1000">
  <inring name="inA" index="1" flow="flowA" size="20" addr="0x2000" input="a.zqx"/>
  <responder name="respA" units="ms" index="1" threads="3" flow="flowA" readlatency="1..2"
             computelatency="5:6:7" writelatency="9"/>
  <outring name="outA" index="1" flow="flowA" size="30" addr="0x3000"/>
 </flowring>
 <flowring name="flowB" index="2">
  <inring name="inB" index="2" flow="flowB" size="4" input="b.quorx"/>
  <responder name="respB" index="2" flow="flowB"/>
  <outring name="outB" index="2" size="5"/>
 </flowring>
)");

// The model expected after reading kSmall. The settings are checked separately by
// expect_small_settings, so only the entries appear here.
qtestcfg::entry_map small_entries() {
    // Fields in declaration order: name, flow, inring, outring, index, three
    // sizes, three addresses, input, responders.
    qtestcfg::entry_map m;
    // Entry 1 takes every value from the attributes, with hexadecimal read as numbers:
    // addr="0x1000" gives 4096. Entry 2's flowring has no size or addr, so the reader leaves its
    // flow size and all three addresses at 0. Its outring carries no flow attribute, yet the entry
    // keeps "flowB" from the flowring.
    m[1] = {"NOCONFIG",
            "flowA",
            "inA",
            "outA",
            1,
            10,
            20,
            30,
            0x1000,
            0x2000,
            0x3000,
            "a.zqx",
            {{3, "respA", "ms", "9", "1..2", "5:6:7"}}};
    // The reader's responder defaults differ from those of a record made in code.
    m[2] = {"NOCONFIG",
            "flowB",
            "inB",
            "outB",
            2,
            0,
            4,
            5,
            0,
            0,
            0,
            "b.quorx",
            {{1, "respB", "us", "50..100", "80..120", "2000..5000"}}};
    // Returned by value so that each caller compares against a fresh map.
    return m;
}

void expect_small_settings(const qtestcfg& cfg) {
    // seed="0x10" in kSmall is read as 16. It is written back in decimal, as the layout test
    // shows.
    EXPECT_EQ(cfg.get_field<uint64_t>(SEED), 16u);
    EXPECT_EQ(cfg.get_field<uint32_t>(LOGLVL), 3u);
    EXPECT_FALSE(cfg.get_field<bool>(STDOUT));
    EXPECT_EQ(cfg.get_field<platform_t>(PLATFORM), GENVECDUT);
    EXPECT_EQ(cfg.get_field<endian_t>(ENDIAN), LITTLE);
    EXPECT_EQ(cfg.get_field<uint32_t>(PTRSIZE), 4u);
    EXPECT_EQ(cfg.get_field<uint32_t>(SGTSIZE), 8u);
    using L = InterfaceVx::qlogger;
    EXPECT_EQ(cfg.get_field<qtestcfg::asciicolor>(DEBUGCLR), L::CYAN);
    EXPECT_EQ(cfg.get_field<qtestcfg::asciicolor>(INFOCLR), L::WHITE);
    EXPECT_EQ(cfg.get_field<qtestcfg::asciicolor>(WARNCLR), L::BRIGHTYELLOW);
    EXPECT_EQ(cfg.get_field<qtestcfg::asciicolor>(ERRCLR), L::BRIGHTRED);
    EXPECT_EQ(cfg.get_field<qtestcfg::asciicolor>(FATALCLR), L::MAGENTA);
    EXPECT_EQ(cfg.get_field<qtestcfg::asciicolor>(PASSCLR), L::BLUE);
}

}  // namespace

// ---- acceptance: read, write, read back, validate ------------------------------

TEST(QtestcfgRoundTrip, SmallConfigurationReadsWritesAndReadsBack) {
    // Two files: the hand-written input, and the output the configuration writes. They are
    // compared through a second read rather than as text.
    const std::string in = temp_path("small.testvx");
    const std::string out = temp_path("small_out.testvx");
    write_file(in, kSmall);
    // The input must pass the schema, so the round trip starts from a document that both the
    // schema and the reader accept.
    ASSERT_TRUE(validates(in)) << "the hand-written input must validate too";

    qvtest::stderr_capture captured;
    // The document is loaded here and handed over already parsed. This exercises the constructor
    // that takes a tinyxml2 document instead of text or a path.
    auto document = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(document->LoadFile(in.c_str()), tinyxml2::XML_SUCCESS);
    qtestcfg cfg(document, out.c_str());
    // The constructor takes the caller's shared pointer by reference and leaves it null, so only
    // the configuration holds the document afterwards.
    EXPECT_EQ(document, nullptr) << "the document is taken over";
    EXPECT_EQ(captured.text(), "");
    EXPECT_TRUE(cfg.status());
    expect_small_settings(cfg);
    expect_same(*entries_of(cfg), small_entries());

    // Writes to out, the path given at construction. The status is checked again because a failed
    // write clears it.
    cfg.to_xml();
    EXPECT_TRUE(cfg.status());
    // On failure the written file is printed next to the verdict, so the invalid part can be seen.
    EXPECT_TRUE(validates(out)) << slurp(out);

    // Passed as a std::string, which the reader opens as a file path, unlike the C strings
    // elsewhere that carry XML text.
    std::string path = out;
    qvtest::stderr_capture captured_err;
    // Reading the written file must give back the same settings and entries as the first read.
    // This proves that every value written is one the reader accepts without a message.
    qtestcfg again(path, nullptr);
    EXPECT_EQ(captured_err.text(), "");
    EXPECT_TRUE(again.status());
    expect_small_settings(again);
    expect_same(*entries_of(again), small_entries());
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

// The expected text shows how the writer lays out a document. It keeps the declaration and the
// leading comment, indents by one space, and writes numbers in decimal (0x2000 becomes 8192).
// Attributes follow a fixed order whatever the input order was. Each flowring gets a Connection
// comment, each responder names its entry's input and output rings, and absent sizes and addresses
// appear as 0.
TEST(QtestcfgRoundTrip, WrittenLayoutFollowsTheInputsDeclarationAndComments) {
    qtestcfg cfg(kSmall.c_str(), nullptr);
    cfg.to_xml();
    const std::string expected =
        R"(<?xml version="1.0" encoding="UTF-8"?>
 <!-- two entries -->
 <testvx ver="5.2.2" format="testvx" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:noNamespaceSchemaLocation="../schema/testvx.xsd">
  <general seed="16" platform="GENVECDUT" endian="LITTLE" ptrsize="4" sgtsize="8" loglvl="3" stdout="false" debugclr="CYAN" infoclr="WHITE" warnclr="BRIGHTYELLOW" errclr="BRIGHTRED" fatalclr="MAGENTA" passclr="BLUE"/>
  <flowring name="flowA" index="1" size="10" addr="4096">
   <!--Connection 1-->
   <inring name="inA" index="1" flow="flowA" size="20" addr="8192" input="a.zqx"/>
   <responder name="respA" index="1" threads="3" flow="flowA" input="inA" output="outA" units="ms" writelatency="9" readlatency="1..2" computelatency="5:6:7"/>
   <outring name="outA" index="1" flow="flowA" size="30" addr="12288"/>
  </flowring>
  <flowring name="flowB" index="2" size="0" addr="0">
   <!--Connection 2-->
   <inring name="inB" index="2" flow="flowB" size="4" addr="0" input="b.quorx"/>
   <responder name="respB" index="2" threads="1" flow="flowB" input="inB" output="outB" units="us" writelatency="50..100" readlatency="80..120" computelatency="2000..5000"/>
   <outring name="outB" index="2" flow="flowB" size="5" addr="0"/>
  </flowring>
 </testvx>
)";
    // CStr returns the printed document that to_xml built. With no output file, the text exists
    // only in memory.
    EXPECT_EQ(std::string(cfg.CStr()), expected);
}

// Entries made in code (indexes 7 and 2, two responders, no inring read) are
// written in index order, every ring and responder naming its entry, and read
// back into the same entries.
TEST(QtestcfgRoundTrip, EntriesMadeInCodeReadBackUnchanged) {
    // Starts from an empty root, so everything written comes from set and set_field.
    qtestcfg cfg(doc("").c_str(), nullptr);
    qtestcfg::entry_map m;
    qtestcfg::tstcfg seven;
    seven.index = 7;
    seven.flow = "f7";
    // A responder made in code keeps tstresp's own defaults: name NORESPONDER, one thread and the
    // 50..200 style latencies. These are written out in full and read back unchanged, because the
    // reader applies its own defaults only to absent attributes.
    seven.responders.push_back(qtestcfg::tstresp{});
    seven.responders.push_back({2, "second", "s", "1", "2", "3"});
    qtestcfg::tstcfg two;
    two.index = 2;
    two.flow = "f2";
    two.inring = "in2";
    two.outring = "out2";
    // An input address near the top of 64 bits checks that writing and reading keep the full
    // width.
    two.inaddr = 0xFFFFFFFFFFFFFFF0ull;
    // Entry 7 is inserted before entry 2. The written order must still follow the index.
    m[7] = seven;
    m[2] = two;
    // The shared map is built from a copy of m, so m stays as the reference for the read-back
    // comparison.
    auto shared = std::make_shared<qtestcfg::entry_map>(m);
    cfg.set(shared);
    // A seed above 32 bits checks that the seed is kept as a 64-bit value.
    cfg.set_field<uint64_t>(SEED, 0xFEDCBA9876543210ull);
    cfg.set_field<endian_t>(ENDIAN, LITTLE);
    cfg.to_xml();
    const std::string written = cfg.CStr();
    // Connection 2 must come before Connection 7. The writer orders by key, not by order of
    // insertion.
    EXPECT_LT(written.find("<!--Connection 2-->"), written.find("<!--Connection 7-->"));
    // Entry 7 never set an inring, so its responder names the entry's default NOIRING ring as its
    // input. It also names the entry's flow f7.
    EXPECT_NE(
        written.find(R"(<responder name="NORESPONDER" index="7" threads="1" flow="f7" input="NOIRING")"),
        std::string::npos);
    EXPECT_NE(written.find(R"(<responder name="second" index="7" threads="2" flow="f7")"), std::string::npos);
    // The default input name is written as it stands. Reading it back gives NOINPUT again, not an
    // empty input.
    EXPECT_NE(written.find(R"(input="NOINPUT")"), std::string::npos);

    const std::string path = temp_path("code.testvx");
    write_file(path, written);
    // Entries built in code must satisfy the schema too, including defaults such as threads="2"
    // and units "s".
    EXPECT_TRUE(validates(path)) << written;
    std::filesystem::remove(path);

    qvtest::stderr_capture captured;
    // Read back from the written text, not from a file. The captured stderr must stay empty, so
    // none of the code-made values is refused or adjusted.
    qtestcfg back(written.c_str(), nullptr);
    EXPECT_EQ(captured.text(), "");
    EXPECT_EQ(back.get_field<uint64_t>(SEED), 0xFEDCBA9876543210ull);
    EXPECT_EQ(back.get_field<endian_t>(ENDIAN), LITTLE);
    expect_same(*entries_of(back), m);
}

// With nothing configured, the general element still carries every setting at its default. These
// defaults are the values the other tests fall back to, such as loglvl 4 and stdout true.
TEST(QtestcfgWriter, NoEntriesWritesRootAndGeneralOnly) {
    qtestcfg cfg(doc("").c_str(), nullptr);
    cfg.to_xml();
    const std::string written = cfg.CStr();
    EXPECT_NE(
        written.find("<general seed=\"0\" platform=\"GENVEC\" endian=\"BIG\" ptrsize=\"8\" sgtsize=\"16\" "
                     "loglvl=\"4\" stdout=\"true\" debugclr=\"MAGENTA\" infoclr=\"BLACK\" warnclr=\"YELLOW\" "
                     "errclr=\"RED\" fatalclr=\"RED\" passclr=\"GREEN\"/>"),
        std::string::npos)
        << written;
    // Without entries no flowring element is written at all, not even an empty one.
    EXPECT_EQ(written.find("flowring"), std::string::npos);
}

// Text has no meaning in a configuration; echoing it in front of the root
// would make the written file unreadable.
TEST(QtestcfgWriter, InputTextIsNotEchoed) {
    // The text "stray" sits inside the root, ahead of the general element. The general element
    // after it must still be read, and the text must be dropped.
    qtestcfg cfg(doc("stray<general seed=\"1\"/>").c_str(), nullptr);
    cfg.to_xml();
    const std::string written = cfg.CStr();
    EXPECT_EQ(written.find("stray"), std::string::npos);
    tinyxml2::XMLDocument check;
    // A separate tinyxml2 parse confirms that the written text is well-formed XML.
    EXPECT_EQ(check.Parse(written.c_str()), tinyxml2::XML_SUCCESS);
}

// Input and output are the same path. The written file must then hold the whole configuration, not
// a partial or empty copy.
TEST(QtestcfgWriter, OutputMayReplaceTheFileItWasReadFrom) {
    const std::string path = temp_path("inplace.testvx");
    write_file(path, kSmall);
    {
        // The block destroys the first configuration before the file is read again.
        std::string in = path;
        qtestcfg cfg(in, path.c_str());
        expect_same(*entries_of(cfg), small_entries());
        cfg.to_xml();
        EXPECT_TRUE(cfg.status());
    }
    std::string in = path;
    qtestcfg back(in, nullptr);
    expect_same(*entries_of(back), small_entries());
    std::filesystem::remove(path);
}

// The output path lies under a directory that does not exist. The test expects two messages, one
// naming the failed opening and one from to_xml finding no open file, and a cleared status.
TEST(QtestcfgWriter, UnwritableOutputIsReported) {
    qvtest::stderr_capture captured;
    qtestcfg cfg(doc("").c_str(), "/nonexistent-dir/x/tb_config.testvx");
    cfg.to_xml();
    const std::string err = captured.text();
    EXPECT_NE(err.find("Error opening output file /nonexistent-dir/x/tb_config.testvx"), std::string::npos);
    EXPECT_NE(err.find("In qtestcfg::to_xml, output file /nonexistent-dir/x/tb_config.testvx is not open"),
              std::string::npos);
    EXPECT_FALSE(cfg.status());
}

// ---- reader errors --------------------------------------------------------------

struct ReaderError {
    std::string body;  // inside <testvx>
    const char* text;  // after "In qtestcfg::VisitEnter(), parse error : "
};

// Each row's body must produce exactly one message. read_errors returns everything on stderr, and
// the comparison includes the final newline.
TEST(QtestcfgReader, EveryNumberedErrorWithItsText) {
    // An opened flowring A with index 1. Rows append children to it and close it, so a child's
    // index and flow can be matched or mismatched against entry 1.
    const std::string fa = R"(<flowring name="A" index="1">)";
    // A child whose index names no entry reports the entry's default flow NOFLOW. For example,
    // inring index 2 under flowring index 1 gives "Flow: NOFLOW, Input Flow: A". An outring given
    // an input attribute is refused as unknown, because only the inring takes one.
    const ReaderError table[] = {
        {"<flowring><general/></flowring>", "on line 276 <general> must appear within <testvx>"},
        {R"(<general colour="RED"/>)",
         "on line 334 unknown general attribute :\nName  : colour\nValue : RED"},
        {"<flowring><flowring/></flowring>", "on line 354 <flowring> must appear within <testvx>"},
        {R"(<flowring nme="A"/>)", "on line 381 unknown logging attribute :\nName  : nme\nValue : A"},
        {R"(<flowring index="4"/><flowring index="4"/>)",
         "on line 401 <flowring>: 4 already exists, indexes must be unique"},
        {R"(<inring size="1"/>)", "on line 422 <inring> must appear within <flowring>"},
        {fa + R"(<inring index="1" sz="1"/></flowring>)",
         "on line 457 unknown logging attribute :\nName  : sz\nValue : 1"},
        {fa + R"(<inring index="2" flow="A" size="1"/></flowring>)",
         "on line 473 Flow not found for input, Flow: NOFLOW, Input Flow: A"},
        {R"(<flowring name="NOFLOW" index="1"><inring index="1" size="1"/></flowring>)",
         "on line 491 Flow not connected to input, Flow: NOFLOW, Input Flow: "},
        {fa + R"(<inring index="1" flow="B" size="1"/></flowring>)",
         "on line 510 Flow incorrectly connected to input, Flow: A, Input Flow: B"},
        {R"(<outring size="1"/>)", "on line 538 <outring> must appear within <flowring>"},
        {fa + R"(<outring index="1" input="x"/></flowring>)",
         "on line 569 unknown logging attribute :\nName  : input\nValue : x"},
        {R"(<flowring name="NOFLOW" index="1"><outring index="1" size="1"/></flowring>)",
         "on line 585 Flow not connected to output, Flow: NOFLOW, Output Flow: "},
        {fa + R"(<outring index="1" flow="B" size="1"/></flowring>)",
         "on line 600 Flow incorrectly connected to output, Flow: A, Output Flow: B"},
        {fa + R"(<outring index="3" flow="A" size="1"/></flowring>)",
         "on line 619 Flow not found for output, Flow: NOFLOW, Output Flow: A"},
        {R"(<responder/>)", "on line 641 <responder> must appear within <flowring>"},
        {fa + R"(<responder index="1" latency="1"/></flowring>)",
         "on line 693 unknown test config attribute :\nName  : latency\nValue : 1"},
        {fa + R"(<responder index="5" flow="A"/></flowring>)",
         "on line 709 Flow not connected to responder, Flow: NOFLOW, Responder Flow: A"},
        {fa + R"(<responder index="1" flow="B"/></flowring>)",
         "on line 723 Flow incorrectly connected to responder, Flow: A, Responder Flow: B"},
        {fa + R"(<responder index="1" units="parsec"/></flowring>)",
         "on line 697 incorrect responder units: parsec expected us, ms, s or ns"},
        {fa + R"(<responder index="1" computelatency="abc"/></flowring>)",
         "on line 699 incorrect responder computelatency: abc expected a number, a range low..high or a "
         "list a:b:c"},
        {fa + R"(<responder index="1" readlatency="1..x"/></flowring>)",
         "on line 699 incorrect responder readlatency: 1..x expected a number, a range low..high or a "
         "list a:b:c"},
        {fa + R"(<responder index="1" writelatency=":"/></flowring>)",
         "on line 699 incorrect responder writelatency: : expected a number, a range low..high or a "
         "list a:b:c"},
        {fa + R"(<responder index="1" readlatency="20..0"/></flowring>)",
         "on line 701 incorrect responder readlatency: 20..0 is a range whose low end is above its high end"},
        {fa + R"(<responder index="1" units="ms" computelatency="3000000000"/></flowring>)",
         "on line 703 incorrect responder computelatency: 3000000000 holds a delay outside "
         "-2147483648..2147483647 (ms): "
         "a longer one is not waited"},
        {fa + R"(<inring index="1" name="i"/><inring index="1" name="j"/></flowring>)",
         "on line 475 <inring>: index 1 already has its input ring i, a flowring takes one"},
        {fa + R"(<outring index="1" name="o"/><outring index="1"/></flowring>)",
         "on line 621 <outring>: index 1 already has its output ring o, a flowring takes one"},
        {fa + R"(<inring index="1" size="4294967304"/></flowring>)",
         "on line 761 <inring> size=4294967304 is not a number of 32 bits: it does not fit"},
        {R"(<flowrings/>)", "on line 753 unknown XMLElement : flowrings"},
    };
    // Each body is wrapped in the accepted root, so the only fault in the document is the one in
    // the row.
    for (const ReaderError& row : table) {
        SCOPED_TRACE(row.body);
        EXPECT_EQ(read_errors(doc(row.body)),
                  std::string("In qtestcfg::VisitEnter(), parse error : ") + row.text + "\n");
    }
    // Root attributes.
    const struct {
        const char* root;
        const char* text;
    } roots[] = {
        {R"(<testvx format="testvx" lang="en"/>)",
         "on line 223 unknown qtestcfg attribute :\nName  : lang\nValue : en"},
        {R"(<testvx format="testvx" ver="5.3.0"/>)", "on line 241 incorrect version: 5.3.0 expected 5.2.2"},
        {R"(<testvx format="testvx" xsi:noNamespaceSchemaLocation="testvx.xsd"/>)",
         "on line 257 incorrect schema: testvx.xsd expected ../schema/testvx.xsd"},
    };
    // Root rows are whole documents rather than bodies, because the fault lies on the root itself.
    // Each one carries format="testvx" so that reading gets past the format check.
    for (const auto& row : roots) {
        SCOPED_TRACE(row.root);
        EXPECT_EQ(read_errors(row.root),
                  std::string("In qtestcfg::VisitEnter(), parse error : ") + row.text + "\n");
    }
}

// Flowring B repeats index 1, so it is refused. Its inring and responder are skipped rather than
// merged into entry 1, and flowring C is read normally.
TEST(QtestcfgReader, AFaultyElementSkipsItsChildrenAndReadingGoesOn) {
    Entries e;
    // The duplicate flowring's inring and responder are not read; the next
    // flowring is.
    const std::string err = read_errors(doc(R"(
        <flowring name="A" index="1"><inring index="1" size="3" name="first"/></flowring>
        <flowring name="B" index="1"><inring index="1" size="9" name="second"/><responder index="1"/></flowring>
        <flowring name="C" index="2"><responder index="2"/></flowring>)"),
                                        &e);
    // The message for a duplicate flowring index is expected in the captured text.
    EXPECT_NE(err.find("on line 401"), std::string::npos);
    // Entries 1 and 2 come from A and C. B adds none, and entry 1 keeps A's inring: name "first",
    // size 3, no responder.
    ASSERT_EQ(e->size(), 2u);
    EXPECT_EQ(e->at(1).inring, "first");
    EXPECT_EQ(e->at(1).insize, 3u);
    EXPECT_TRUE(e->at(1).responders.empty());
    EXPECT_EQ(e->at(2).responders.size(), 1u);
}

// Attributes are read in order. seed=5 is taken, platform "genvec" is refused because the value
// set is case-sensitive, and loglvl after it is never read.
TEST(QtestcfgReader, GeneralKeepsAttributesBeforeTheFaultyOne) {
    qvtest::stderr_capture captured;
    qtestcfg cfg(doc(R"(<general seed="5" platform="genvec" loglvl="2"/>)").c_str(), nullptr);
    EXPECT_NE(captured.text().find("Name  : platform\nValue : genvec"), std::string::npos);
    EXPECT_EQ(cfg.get_field<uint64_t>(SEED), 5u);
    // The refused platform keeps its default GENVEC rather than taking a partial reading.
    EXPECT_EQ(cfg.get_field<platform_t>(PLATFORM), GENVEC);
    EXPECT_EQ(cfg.get_field<uint32_t>(LOGLVL), 4u) << "attributes after the faulty one are not read";
    EXPECT_FALSE(cfg.status());
}

// Each value is outside its exact set: lower-case endian, a hexadecimal ptrsize, an sgtsize of 32
// and a platform with a trailing space. Each is refused as an unknown attribute. Unlike numeric
// fields, these values are never trimmed, case-folded or read as numbers.
TEST(QtestcfgReader, FixedValueSetsAreExact) {
    for (const char* attr :
         {R"(endian="little")", R"(ptrsize="0x8")", R"(sgtsize="32")", R"(platform="SEC ")"}) {
        SCOPED_TRACE(attr);
        const std::string err = read_errors(doc(std::string("<general ") + attr + "/>"));
        EXPECT_NE(err.find("on line 334 unknown general attribute"), std::string::npos);
    }
}

// An unknown colour name does not stop the element. Its message comes from the logger and is the
// first thing on stderr, and passclr after it is still read.
TEST(QtestcfgReader, UnknownColourGivesBlackWithTheLoggersMessage) {
    qvtest::stderr_capture captured;
    qtestcfg cfg(doc(R"(<general infoclr="PINK" passclr="BRIGHTCYAN"/>)").c_str(), nullptr);
    EXPECT_EQ(captured.text().find("In qlogger::toEnum(), unknown color requested: PINK"), 0u);
    // PINK becomes BLACK, the value the logger's conversion gives for a name it does not know.
    EXPECT_EQ(cfg.get_field<qtestcfg::asciicolor>(INFOCLR), InterfaceVx::qlogger::BLACK);
    EXPECT_EQ(cfg.get_field<qtestcfg::asciicolor>(PASSCLR), InterfaceVx::qlogger::BRIGHTCYAN);
}

// Each case reuses e. read_errors assigns a fresh map to it, so each check sees only its own
// document.
TEST(QtestcfgReader, EdgeCases) {
    Entries e;
    // A flowring without attributes: entry 0, empty flow, flow ring size 0.
    EXPECT_EQ(read_errors(doc("<flowring/>"), &e), "");
    ASSERT_EQ(e->count(0), 1u);
    EXPECT_EQ(e->at(0).flow, "");
    EXPECT_EQ(e->at(0).flowsize, 0u);
    EXPECT_EQ(e->at(0).insize, 50u);

    // An inring for a missing entry adds none.
    read_errors(doc(R"(<flowring name="A" index="1"><inring index="2" size="1"/></flowring>)"), &e);
    EXPECT_EQ(e->size(), 1u);
    EXPECT_EQ(e->count(2), 0u);

    // A responder under the second flowring joins it, even when its index
    // names the first entry.
    EXPECT_EQ(read_errors(doc(R"(<flowring name="A" index="0"/>
                                 <flowring name="B" index="1"><responder index="0" name="r"/></flowring>)"),
                          &e),
              "");
    EXPECT_TRUE(e->at(0).responders.empty());
    ASSERT_EQ(e->at(1).responders.size(), 1u);
    EXPECT_EQ(e->at(1).responders[0].name, "r");

    // Nor does a responder join an entry without a flow, whatever entry its
    // index names: written with its entry's index it would not read back.
    EXPECT_EQ(read_errors(doc(R"(<flowring name="A" index="1"/>
                                 <flowring name="NOFLOW" index="2"><responder index="1"/></flowring>)"),
                          &e),
              "In qtestcfg::VisitEnter(), parse error : on line 709 Flow not connected to responder, "
              "Flow: NOFLOW, Responder Flow: \n");
    EXPECT_TRUE(e->at(2).responders.empty());

    // The inring's flow must also be its parent flowring's name.
    const std::string err = read_errors(doc(R"(<flowring name="A" index="1"/>
        <flowring name="B" index="2"><inring index="1" flow="A" size="1"/></flowring>)"));
    EXPECT_NE(err.find("on line 510"), std::string::npos);

    // A flowring without a name matches no flow value.
    EXPECT_NE(read_errors(doc(R"(<flowring index="1"><responder index="1" flow="x"/></flowring>)"))
                  .find("on line 723"),
              std::string::npos);

    // An inring naming the flow connects a "NOFLOW" entry; an outring may leave
    // the flow out; hexadecimal numbers are read.
    EXPECT_EQ(read_errors(doc(R"(<flowring name="NOFLOW" index="0x10"><inring index="16" flow="F" size="0x20"
                              addr="0xFFFFFFFFFFFFFFFF"/><outring index="16" size="7"/></flowring>)"),
                          &e),
              "");
    EXPECT_EQ(e->at(16).flow, "F");
    EXPECT_EQ(e->at(16).insize, 32u);
    EXPECT_EQ(e->at(16).inaddr, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(e->at(16).outsize, 7u);
}

TEST(QtestcfgReader, RingSizesAndThreadsMayBeMissingOrZero) {
    // Generate mode never uses them and run mode judges the sizes itself, so
    // the reader keeps what is written: 0 when absent, the responder 1.
    Entries e;
    qvtest::stderr_capture captured;
    // The inring has no size and the outring has size 0. The first responder has no threads and
    // the second has threads="0".
    qtestcfg cfg(doc(R"(<flowring name="A" index="1"><inring index="1" flow="A" input="in.zqx"/>
                        <outring index="1" size="0"/><responder index="1"/>
                        <responder index="1" threads="0"/></flowring>)")
                     .c_str(),
                 nullptr);
    EXPECT_EQ(captured.text(), "");
    EXPECT_TRUE(cfg.status());
    // refused counts elements the reader turned away. No element here is refused, so it stays 0.
    EXPECT_EQ(cfg.refused(), 0u);
    e = entries_of(cfg);
    EXPECT_EQ(e->at(1).input, "in.zqx");
    // An inring without a size gives 0, unlike the 50 an entry keeps when it has no inring at all.
    EXPECT_EQ(e->at(1).insize, 0u);
    EXPECT_EQ(e->at(1).outsize, 0u);
    ASSERT_EQ(e->at(1).responders.size(), 2u);
    // Absent threads give 1, but an explicit 0 is kept as 0.
    EXPECT_EQ(e->at(1).responders[0].threads, 1u);
    EXPECT_EQ(e->at(1).responders[1].threads, 0u);
}

TEST(QtestcfgReader, RefusedElementsAreCounted) {
    // What a refused element configured is missing from the model (a refused
    // root takes every element with it): the programs refuse such a
    // configuration. Values that do not convert and colour names are no
    // refusal.
    const struct {
        std::string text;
        uint32_t refused;
        const char* error;
    } rows[] = {
        {doc(R"(<general loglvl="high" infoclr="PINK"/><flowring index="1"/>)"), 0, nullptr},
        {doc(R"(<general colour="RED"/><flowring index="1"/>)"), 1, "on line 334 unknown general attribute"},
        {doc(R"(<general platfrom="SEC"/>)"), 1, "on line 334 unknown general attribute :\nName  : platfrom"},
        {doc(R"(<general platform="genvec"/>)"), 1,
         "on line 334 unknown general attribute :\nName  : platform"},
        {doc(R"(<flowring name="A" index="1"><outrin index="1" flow="A"/></flowring>)"), 1,
         "on line 753 unknown XMLElement : outrin"},
        {doc(R"(<flowring index="4"/><flowring index="4"><responder index="4"/></flowring>)"), 1,
         "on line 401"},
        {doc(R"(<flowring name="A" index="1"><inring index="1" flow="B"/><outring index="1" flow="B"/>)"
             R"(<responder index="1" units="parsec"/></flowring>)"),
         3, "on line 510"},
        {R"(<testvx ver="5.2.3" format="testvx"><flowring name="A" index="1"/></testvx>)", 1,
         "on line 241 incorrect version: 5.2.3 expected 5.2.2"},
        {R"(<testvx format="testvx" xsi:noNamespaceSchemaLocation="schema/testvx.xsd"><general/></testvx>)",
         1, "on line 257 incorrect schema: schema/testvx.xsd expected ../schema/testvx.xsd"},
        {R"(<testvx format="testvx" colour="RED"/>)", 1, "on line 223 unknown qtestcfg attribute"},
    };
    // Each row gets its own capture and configuration. Errors are checked by search, because some
    // rows print more than one message.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        qvtest::stderr_capture captured;
        qtestcfg cfg(row.text.c_str(), nullptr);
        const std::string err = captured.text();
        EXPECT_EQ(cfg.refused(), row.refused);
        if (row.error != nullptr) {
            EXPECT_NE(err.find(std::string("In qtestcfg::VisitEnter(), parse error : ") + row.error),
                      std::string::npos)
                << err;
        }
    }
}

// A value that does not convert keeps the default and prints a "kept" message. It is not refused,
// yet status turns false, so status reports more than refused does.
TEST(QtestcfgReader, ValueThatDoesNotConvertKeepsTheDefaultAndClearsTheStatus) {
    qvtest::stderr_capture captured;
    qtestcfg cfg(doc(R"(<general loglvl="high"/>)").c_str(), nullptr);
    EXPECT_EQ(captured.text(),
              "In qtestcfg, the attribute <general> loglvl=high is not a number of 32 bits: it is read as 4, "
              "the value it had\n");
    EXPECT_EQ(cfg.get_field<uint32_t>(LOGLVL), 4u);
    EXPECT_FALSE(cfg.status());
}

// ---- values ---------------------------------------------------------------------

TEST(QtestcfgValues, NumbersByTheirForm) {
    using cfgvalue::form;
    // read_number returns a form and a value. The value is the whole number for WHOLE, the leading
    // part for PARTIAL, and 0 for TOO_BIG, EMPTY and NONE.
    const struct {
        const char* text;
        unsigned bits;
        form how;
        uint64_t value;
    } rows[] = {
        {"7", 32, form::WHOLE, 7},
        {" 0x10 ", 32, form::WHOLE, 16},
        {"0X1f", 32, form::WHOLE, 31},
        {"010", 32, form::WHOLE, 10},  // decimal, as the XML library reads it
        {"4294967295", 32, form::WHOLE, 4294967295u},
        {"0xFFFFFFFF", 32, form::WHOLE, 4294967295u},
        {"4294967296", 32, form::TOO_BIG, 0},
        {"4294967304", 32, form::TOO_BIG, 0},
        {"4294967304x", 32, form::TOO_BIG, 0},
        {"0x100000000", 32, form::TOO_BIG, 0},
        {"-1", 32, form::TOO_BIG, 0},
        {"4294967296", 64, form::WHOLE, 4294967296u},
        {"18446744073709551615", 64, form::WHOLE, ~uint64_t{0}},
        {"18446744073709551616", 64, form::TOO_BIG, 0},
        {"-1", 64, form::TOO_BIG, 0},
        {"1x", 32, form::PARTIAL, 1},
        {"8.5", 32, form::PARTIAL, 8},
        {"20..0", 32, form::PARTIAL, 20},
        {"+7", 32, form::PARTIAL, 7},
        {"0x", 32, form::PARTIAL, 0},
        {"0x3E8g", 32, form::PARTIAL, 1000},
        {"", 32, form::EMPTY, 0},
        {"  ", 64, form::EMPTY, 0},
        {"x", 32, form::NONE, 0},
        {"yes", 32, form::NONE, 0},
        {"x:0", 32, form::NONE, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " in " + std::to_string(row.bits) + " bits");
        const cfgvalue::number n = cfgvalue::read_number(row.text, row.bits);
        // Forms are compared as ints, so a failure prints readable numbers.
        EXPECT_EQ(static_cast<int>(n.how), static_cast<int>(row.how));
        EXPECT_EQ(n.value, row.value);
    }
}

TEST(QtestcfgValues, DelaysByTheirForm) {
    using D = cfgvalue::delay;
    // read_delay takes a number, a range low..high or a list a:b:c. Its text() gives the delay as
    // read, in decimal.
    const struct {
        const char* text;
        D::fault_t fault;
        bool partial;
        const char* used;  // the delay as read, when it has no fault
    } rows[] = {
        {"0", D::FINE, false, "0"},
        {"0x3E8", D::FINE, false, "1000"},
        {"0..20", D::FINE, false, "0..20"},
        {"5:10:20", D::FINE, false, "5:10:20"},
        {"5::10:", D::FINE, false, "5:10"},
        {"0x10..0x20", D::FINE, false, "16..32"},
        {"7..7", D::FINE, false, "7..7"},
        {"2147483647", D::FINE, false, "2147483647"},
        {"1x..5", D::FINE, true, "1..5"},
        {"8.5", D::FINE, true, "8"},
        {"1..2..3", D::FINE, true, "1..2"},
        {"20..0", D::REVERSED, false, nullptr},
        {"x:0", D::NO_NUMBER, false, nullptr},
        {"0:x", D::NO_NUMBER, false, nullptr},
        {"fast", D::NO_NUMBER, false, nullptr},
        {"..5", D::NO_NUMBER, false, nullptr},
        {":", D::NO_NUMBER, false, nullptr},
        {"2147483648", D::TOO_LONG, false, nullptr},
        {"3000000000", D::TOO_LONG, false, nullptr},
        {"4000000000..0", D::TOO_LONG, false, nullptr},
        {"0:4294967296", D::TOO_LONG, false, nullptr},
        {"-5", D::FINE, false, "-5"},
        {"-5..5", D::FINE, false, "-5..5"},
        {"-2147483648:0x10", D::FINE, false, "-2147483648:16"},
        {"-2147483649", D::TOO_LONG, false, nullptr},
        {"5..-5", D::REVERSED, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const D d = cfgvalue::read_delay(row.text);
        EXPECT_EQ(d.fault, row.fault);
        // None of the rows is empty. Blank text is the only case marked empty, as checked at the
        // end.
        EXPECT_FALSE(d.empty);
        EXPECT_EQ(d.partial, row.partial);
        if (!row.used) continue;
        EXPECT_EQ(d.text(), row.used);
        // The execution unit draws from the delay written back, which the
        // random source reads in decimal only: a hexadecimal delay draws what
        // its decimal number draws, not what its own text would.
        if (std::string(row.text).find("0x") == std::string::npos) continue;
        // The three generators share seed 11. The normalised text must draw exactly what its
        // decimal form draws, and at least one of 40 draws must differ from drawing the raw
        // hexadecimal text. Only the three rows containing "0x" reach this point.
        qrand unit(11), decimal(11), raw(11);
        bool differs = false;
        for (int i = 0; i < 40; ++i) {
            const int32_t drawn = unit.get_int(d.text().c_str());
            EXPECT_EQ(drawn, decimal.get_int(row.used));
            differs = differs || drawn != raw.get_int(row.text);
        }
        EXPECT_TRUE(differs) << "the hexadecimal text drawn as it stands would draw the same";
    }
    // Blank or space-only text is reported as empty rather than as a fault.
    EXPECT_TRUE(cfgvalue::read_delay("").empty);
    EXPECT_TRUE(cfgvalue::read_delay(" ").empty);
}

// The faults of the configuration's values one by one: what overflows its
// width, a range that runs backwards, a list item that is no number and a
// delay longer than a unit waits are refused naming element, attribute and
// value; a number read in part, an empty one and a word outside its list keep
// their reading and say which.
TEST(QtestcfgReader, ValuesAreReadStrictly) {
    const std::string fa = R"(<flowring name="A" index="1">)";
    // A refused value's message starts with the parse-error prefix and line. A kept value's
    // message starts with the attribute prefix.
    const std::string refused = "In qtestcfg::VisitEnter(), parse error : on line ";
    const std::string kept = "In qtestcfg, the attribute ";
    const struct {
        std::string body;
        std::string err;  // the whole of standard error
        // Optional. A row with no check only compares stderr and the refusal count.
        std::function<void(const qtestcfg&, const qtestcfg::entry_map&)> check;
    } rows[] = {
        {fa + R"(<inring index="1" size="4294967304"/></flowring>)",
         refused + "761 <inring> size=4294967304 is not a number of 32 bits: it does not fit\n",
         [](const qtestcfg&, const qtestcfg::entry_map& e) { EXPECT_EQ(e.at(1).insize, 50u); }},
        {fa + R"(<responder index="1" threads="4294967297"/></flowring>)",
         refused + "761 <responder> threads=4294967297 is not a number of 32 bits: it does not fit\n",
         [](const qtestcfg&, const qtestcfg::entry_map& e) { EXPECT_TRUE(e.at(1).responders.empty()); }},
        {R"(<flowring name="A" index="4294967296"/>)",
         refused + "761 <flowring> index=4294967296 is not a number of 32 bits: it does not fit\n",
         [](const qtestcfg&, const qtestcfg::entry_map& e) { EXPECT_TRUE(e.empty()); }},
        {R"(<flowring name="A" index="1" addr="18446744073709551616"/>)",
         refused + "761 <flowring> addr=18446744073709551616 is not a number of 64 bits: it does not fit\n",
         nullptr},
        {R"(<general seed="-1"/>)",
         refused + "761 <general> seed=-1 is not a number of 64 bits: it does not fit\n",
         [](const qtestcfg& c, const qtestcfg::entry_map&) { EXPECT_EQ(c.get_field<uint64_t>(SEED), 0u); }},
        {fa + R"(<responder index="1" readlatency="20..0"/></flowring>)",
         refused +
             "701 incorrect responder readlatency: 20..0 is a range whose low end is above its high end\n",
         nullptr},
        {fa + R"(<responder index="1" readlatency="x:0"/></flowring>)",
         refused + "699 incorrect responder readlatency: x:0 expected a number, a range low..high or a list "
                   "a:b:c\n",
         nullptr},
        {fa + R"(<responder index="1" writelatency="0:x"/></flowring>)",
         refused + "699 incorrect responder writelatency: 0:x expected a number, a range low..high or a list "
                   "a:b:c\n",
         nullptr},
        {fa + R"(<responder index="1" units="ns" readlatency="3000000000"/></flowring>)",
         refused + "703 incorrect responder readlatency: 3000000000 holds a delay outside "
                   "-2147483648..2147483647 (ns): "
                   "a longer one is not waited\n",
         nullptr},
        {fa +
             R"(<inring index="1" name="first" input="a.zqx"/><inring index="1" name="second" input="b.zqx"/>)"
             R"(</flowring>)",
         refused + "475 <inring>: index 1 already has its input ring first, a flowring takes one\n",
         [](const qtestcfg&, const qtestcfg::entry_map& e) { EXPECT_EQ(e.at(1).input, "a.zqx"); }},
        // Kept, with the line.
        {R"(<flowring name="A" index="1x"/>)",
         kept + "<flowring> index=1x is not a number of 32 bits: it is read as 1\n",
         [](const qtestcfg&, const qtestcfg::entry_map& e) { EXPECT_EQ(e.count(1), 1u); }},
        {fa + R"(<inring index="1" size="8.5"/></flowring>)",
         kept + "<inring> size=8.5 is not a number of 32 bits: it is read as 8\n",
         [](const qtestcfg&, const qtestcfg::entry_map& e) { EXPECT_EQ(e.at(1).insize, 8u); }},
        {fa + R"(<responder index="1" threads=""/></flowring>)",
         kept + "<responder> threads= is not a number of 32 bits: it is read as 1, the value it had\n",
         [](const qtestcfg&, const qtestcfg::entry_map& e) {
             // An empty threads value keeps the responder's previous value of 1, and the responder
             // is still added.
             EXPECT_EQ(e.at(1).responders.at(0).threads, 1u);
         }},
        {R"(<general stdout="yes"/>)",
         kept + "<general> stdout=yes is not true or false: it is read as true, the value it had\n",
         [](const qtestcfg& c, const qtestcfg::entry_map&) { EXPECT_TRUE(c.get_field<bool>(STDOUT)); }},
        {R"(<general stdout="2"/>)", kept + "<general> stdout=2 is not true or false: it is read as true\n",
         nullptr},
        {R"(<general stdout="tRuE"/>)",
         kept + "<general> stdout=tRuE is not true or false: it is read as true, the value it had\n",
         nullptr},
        {R"(<general stdout="FALSE"/>)", "",
         [](const qtestcfg& c, const qtestcfg::entry_map&) { EXPECT_FALSE(c.get_field<bool>(STDOUT)); }},
        {R"(<general loglvl="9"/>)",
         kept + "<general> loglvl=9 is not a log level 0 to 4: it is read as 9, which writes every line as 4 "
                "does\n",
         [](const qtestcfg& c, const qtestcfg::entry_map&) { EXPECT_EQ(c.get_field<uint32_t>(LOGLVL), 9u); }},
        {fa +
             R"(<responder index="1" readlatency="0x3E8" computelatency="1x..5" writelatency=""/></flowring>)",
         kept + "<responder> computelatency=1x..5 is not a delay of whole numbers: it is read as 1..5\n" +
             kept + "<responder> writelatency= is not a delay: it is read as 50..100, the value it had\n",
         [](const qtestcfg&, const qtestcfg::entry_map& e) {
             // readlatency keeps its hexadecimal text as written. The partial computelatency is
             // stored in its normalised form, and the empty writelatency keeps the reader's
             // default 50..100.
             const qtestcfg::tstresp& r = e.at(1).responders.at(0);
             EXPECT_EQ(r.readlatency, "0x3E8");
             EXPECT_EQ(r.computelatency, "1..5");
             EXPECT_EQ(r.writelatency, "50..100");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        qvtest::stderr_capture captured;
        qtestcfg cfg(doc(row.body).c_str(), nullptr);
        EXPECT_EQ(captured.text(), row.err);
        // rfind with position 0 tests whether the text starts with the refused prefix. A row that
        // is refused must count exactly one refusal, and a kept row must count none.
        EXPECT_EQ(cfg.refused(), row.err.rfind(refused, 0) == 0 ? 1u : 0u);
        // Checks run on a fresh copy of the entries taken after reading.
        if (row.check) row.check(cfg, *entries_of(cfg));
    }
}

// ---- model ----------------------------------------------------------------------

TEST(QtestcfgModel, FormatMustBeExactlyTestvx) {
    // The format check is case-sensitive. Built from text, a wrong format prints its message but
    // does not end the program. No entries are read, and the settings keep their defaults.
    qvtest::stderr_capture captured;
    qtestcfg cfg(R"(<testvx format="TESTVX"><flowring name="A"/></testvx>)", nullptr);
    EXPECT_EQ(captured.text(), "In qtestcfg::qtestcfg(), invalid input type, please use *.testvx\n");
    EXPECT_TRUE(entries_of(cfg)->empty());
    EXPECT_EQ(cfg.get_field<uint32_t>(LOGLVL), 4u);
}

TEST(QtestcfgModelDeathTest, DocumentWithWrongFormatEndsTheProgram) {
    // Built from a tinyxml2 document, the same wrong format ends the process with status 1.
    // EXPECT_EXIT runs the block in a child process, and the expected text is a regular
    // expression, hence the escaped parentheses and star.
    EXPECT_EXIT(
        {
            auto d = std::make_shared<tinyxml2::XMLDocument>();
            d->Parse(R"(<quorvex format="zqx"/>)");
            qtestcfg cfg(d, nullptr);
        },
        testing::ExitedWithCode(1), "In qtestcfg::qtestcfg\\(\\), invalid input type, please use \\*.testvx");
    // A null document is treated like a wrong format, with the same exit.
    EXPECT_EXIT(
        {
            std::shared_ptr<tinyxml2::XMLDocument> none;
            qtestcfg cfg(none, nullptr);
        },
        testing::ExitedWithCode(1), "invalid input type");
}

TEST(QtestcfgModelDeathTest, ParseAndLoadFailuresEndTheProgram) {
    // Unfinished XML text ends the process, with the parse error code at the end of the message.
    EXPECT_EXIT(qtestcfg("<testvx format=\"testvx\">", nullptr), testing::ExitedWithCode(1),
                "In qtestcfg::qtestcfg\\(\\), parse error in testbench configuration: [0-9]+");
    // A missing file ends the process too. The expected message ends with the load's error code.
    EXPECT_EXIT(
        {
            std::string missing = temp_path("missing.testvx");
            qtestcfg cfg(missing, nullptr);
        },
        testing::ExitedWithCode(1), "parse error in testbench configuration: 3");
    // A FIFO in the file's place is refused at once; the alarm fails the test
    // rather than letting a blocking read hold it.
    const std::string fifo = temp_path("fifo.testvx");
    // Removes a FIFO left behind by an earlier run, because mkfifo fails when the path exists.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A blocking open would hang the child until the alarm. SIGALRM then ends it by signal, which
    // does not match exit code 1, so the test fails.
    EXPECT_EXIT(
        {
            alarm(10);
            std::string path = fifo;
            qtestcfg cfg(path, nullptr);
        },
        testing::ExitedWithCode(1), "fifo.testvx : not a regular file");
    std::remove(fifo.c_str());
}

TEST(QtestcfgModel, FieldsByTypeAndUnknownFields) {
    qtestcfg cfg(doc("").c_str(), nullptr);
    // Each set_field is followed by a get_field of the same type and field, so every supported
    // type is seen to round-trip.
    cfg.set_field<uint64_t>(SEED, 99);
    cfg.set_field<uint32_t>(PTRSIZE, 4);
    cfg.set_field<bool>(STDOUT, false);
    cfg.set_field<platform_t>(PLATFORM, SEC);
    cfg.set_field<qtestcfg::asciicolor>(FATALCLR, InterfaceVx::qlogger::WHITE);
    EXPECT_EQ(cfg.get_field<uint64_t>(SEED), 99u);
    EXPECT_EQ(cfg.get_field<uint32_t>(PTRSIZE), 4u);
    EXPECT_FALSE(cfg.get_field<bool>(STDOUT));
    EXPECT_EQ(cfg.get_field<platform_t>(PLATFORM), SEC);
    EXPECT_EQ(cfg.get_field<qtestcfg::asciicolor>(FATALCLR), InterfaceVx::qlogger::WHITE);

    // ERRORS is not a uint64_t field, so the call only prints a message. The seed set earlier is
    // unchanged.
    const std::string err = qvtest::stderr_of([&] { cfg.set_field<uint64_t>(ERRORS, 1); });
    EXPECT_EQ(err, "In qtestcfg::set_field(), unknown field requested for uint64_t : ERRORS\n");
    EXPECT_EQ(cfg.get_field<uint64_t>(SEED), 99u);

    // A get_field whose type does not match its field prints a message and returns a fallback: 0
    // for uint32_t, BIG for endian_t, and BLACK for a colour.
    const std::string printed = qvtest::stderr_of([&] {
        EXPECT_EQ(cfg.get_field<qtestcfg::asciicolor>(SEED), InterfaceVx::qlogger::BLACK);  // the INFO colour
        EXPECT_EQ(cfg.get_field<uint32_t>(SEED), 0u);
        EXPECT_EQ(cfg.get_field<endian_t>(STDOUT), BIG);
    });
    EXPECT_EQ(printed,
              "In qtestcfg::get_field(), unknown field requested for qlogger::asciicolor : SEED\n"
              "In qtestcfg::get_field(), unknown field requested for uint32_t : SEED\n"
              "In qtestcfg::get_field(), unknown field requested for endian_t : STDOUT\n");
}

TEST(QtestcfgModel, EntriesHandedOutAreIndependentCopies) {
    qtestcfg cfg(kSmall.c_str(), nullptr);
    // Two calls give two different pointers. A change through one is seen neither by the other nor
    // by the configuration.
    Entries a = entries_of(cfg);
    Entries b = entries_of(cfg);
    ASSERT_NE(a, b);
    (*a)[1].input = "changed";
    (*a)[1].responders.clear();
    EXPECT_EQ(b->at(1).input, "a.zqx");
    EXPECT_EQ(entries_of(cfg)->at(1).responders.size(), 1u);
    // set stores a copy, so a later change through a does not reach the configuration.
    cfg.set(a);
    (*a)[1].input = "later";
    EXPECT_EQ(entries_of(cfg)->at(1).input, "changed");
    Entries none;
    // An empty shared pointer clears the entries rather than keeping the old map.
    cfg.set(none);
    EXPECT_TRUE(entries_of(cfg)->empty());
}

TEST(QtestcfgModel, EntryAndResponderDefaults) {
    // A record built in code starts with NO-prefixed names, all three sizes at 50 and all
    // addresses at 0. The reader instead gives 0 for a size attribute that is absent.
    const qtestcfg::tstcfg entry;
    EXPECT_EQ(entry.cfgname, "NOCONFIG");
    EXPECT_EQ(entry.flow, "NOFLOW");
    EXPECT_EQ(entry.inring, "NOIRING");
    EXPECT_EQ(entry.outring, "NOORING");
    EXPECT_EQ(entry.flowsize, 50u);
    EXPECT_EQ(entry.insize, 50u);
    EXPECT_EQ(entry.outsize, 50u);
    EXPECT_EQ(entry.flowaddr + entry.inaddr + entry.outaddr, 0u);
    EXPECT_EQ(entry.input, "NOINPUT");
    EXPECT_TRUE(entry.responders.empty());
    // The code-made responder's latencies (50..200, 200..500, 1000..2500) differ from the reader's
    // defaults used in small_entries.
    expect_same(qtestcfg::tstresp{}, {1, "NORESPONDER", "us", "50..200", "200..500", "1000..2500"});
}

// ---- schema -----------------------------------------------------------------------

TEST(QtestcfgSchema, RefusesWhatTheReaderRefuses) {
    // Each body is one the reader refuses, including lower-case endian, ptrsize 16, bad units, a
    // non-numeric latency, a duplicate flowring index, an unknown element and an unknown flowring
    // attribute.
    const char* bad[] = {
        R"(<general endian="little"/>)",
        R"(<general ptrsize="16"/>)",
        R"(<flowring index="1"><responder index="1" units="parsec"/></flowring>)",
        R"(<flowring index="1"><responder index="1" computelatency="abc"/></flowring>)",
        R"(<flowring index="1"/><flowring index="1"/>)",
        R"(<flowrings/>)",
        R"(<flowring nme="x"/>)",
    };
    // One path is rewritten for each body, so every verdict comes from the body just written.
    const std::string path = temp_path("bad.testvx");
    for (const char* body : bad) {
        SCOPED_TRACE(body);
        write_file(path, doc(body));
        EXPECT_FALSE(validates(path));
    }
    // Hexadecimal index and size, a size of 0, an outring without size, zero threads and ns units
    // all pass the schema, just as the reader accepts them.
    for (const char* body : {R"(<flowring index="0x1"><inring index="1" size="0x0A"/></flowring>)",
                             R"(<flowring index="1"><inring index="1" size="0"/><outring index="1"/>)"
                             R"(<responder index="1" threads="0" units="ns"/></flowring>)"}) {
        SCOPED_TRACE(body);
        write_file(path, doc(body));
        EXPECT_TRUE(validates(path));
    }
    std::filesystem::remove(path);
}
