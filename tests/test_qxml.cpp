// XML printer additions: layout, 8/16-bit and byte-array values, the value
// queries with their refusals, file printing and document saving.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hex.h"
#include "qxml.h"
#include "stderr_capture.h"
#include "text_files.h"

using namespace Quorvex;
using qvtest::hex;
using qvtest::slurp;
using tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED;
using tinyxml2::XML_NO_ATTRIBUTE;
using tinyxml2::XML_SUCCESS;
using tinyxml2::XML_WRONG_ATTRIBUTE_TYPE;

namespace {

// Builds an n-byte array whose byte i holds i mod 256; counting(20) gives 00 to 13 hex, which
// fills one full row of 16 bytes and a second row of 4 in the printed layout.
qarray<uint8_t> counting(uint32_t n) {
    qarray<uint8_t> a(n);
    for (uint32_t i = 0; i < n; ++i) a[i] = static_cast<uint8_t>(i);
    return a;
}

// Puts the process id in the name so that test runs going on at the same time never share a file
// in the temporary directory.
std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("qxml_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// A small document the way a generator writes it: depth 1, not compact.
void write_sample(XMLPrinter& out) {
    out.OpenElement("root");
    out.PushAttribute("ttl", uint8_t{200});
    out.PushAttribute("port", uint16_t{65535});
    out.OpenElement("flow");
    out.PushAttribute("key", "0A0B");
    out.OpenElement("data");
    out.PushText(counting(20));
    out.CloseElement();
    out.OpenElement("empty");
    out.CloseElement();
    out.CloseElement();
    out.CloseElement();
}

// A byte array prints as rows of up to 16 bytes in groups of four joined by '_'. Each row sits on
// its own line at a deeper indent than the element, and the closing tag follows on a new line. So
// the 20 counting bytes take two rows.
const char* const kSample =
    "<root ttl=\"200\" port=\"65535\">\n"
    "  <flow key=\"0A0B\">\n"
    "   <data>\n"
    "      00010203_04050607_08090A0B_0C0D0E0F\n"
    "      10111213\n"
    "     </data>\n"
    "   <empty/>\n"
    "  </flow>\n"
    " </root>";

}  // namespace

TEST(QXml, GoldenLayoutInMemory) {
    // A null file name keeps all output in memory, so is_open() is false from the start and
    // close() still reports success.
    XMLPrinter out(nullptr, false, 1);
    EXPECT_FALSE(out.is_open());
    write_sample(out);
    EXPECT_EQ(std::string(out.CStr()), kSample);
    EXPECT_TRUE(out.close());
}

// Record writers take the library's printer by reference; the layout holds.
TEST(QXml, LayoutThroughLibraryReference) {
    XMLPrinter out(nullptr, false, 1);
    // Every call below goes through the library's base type. The expected text still carries this
    // printer's indentation, so the layout is chosen from inside the library's own element calls.
    tinyxml2::XMLPrinter& lib = out;
    lib.OpenElement("a");
    lib.OpenElement("b");
    lib.PushAttribute("n", 1u);
    lib.CloseElement();
    lib.CloseElement();
    EXPECT_STREQ(out.CStr(), "<a>\n  <b n=\"1\"/>\n </a>");
}

TEST(QXml, GoldenLayoutInNamedFile) {
    std::string path = temp_path("golden.xml");
    {
        std::ofstream old(path);
        // The stale content is longer than kSample, so any of it left after the file is rewritten
        // would make slurp differ from the expected text.
        old << "longer old content that must not survive the truncation..................................";
    }
    {
        XMLPrinter out(path.c_str(), false, 1);
        EXPECT_TRUE(out.is_open());
        // The printer is destroyed at the end of this block without close(), so the destructor
        // must finish the file before it is read back.
        write_sample(out);
    }
    EXPECT_EQ(slurp(path), kSample);

    // close() reports the outcome and stops further output reaching the file.
    {
        XMLPrinter out(path.c_str(), false, 1);
        out.OpenElement("a");
        out.CloseElement();
        EXPECT_TRUE(out.close());
        EXPECT_FALSE(out.is_open());
        // This output arrives after close(): it is not written to the file, and the second close()
        // reports false.
        out.OpenElement("b");
        out.CloseElement();
        EXPECT_FALSE(out.close());
    }
    EXPECT_EQ(slurp(path), "<a/>");
    std::filesystem::remove(path);
}

// A file is written a large piece at a time: a document of many pieces (more
// than one piece) reads back as the memory printer prints it, and a device
// that takes nothing makes close() report the loss.
TEST(QXml, LargeFileEqualsMemoryAndAFullDeviceFailsAtClose) {
    // Six hundred inputs with data of up to 1797 bytes each make a document larger than 1 MiB,
    // enough to need more than one large write.
    auto write_many = [](XMLPrinter& out) {
        out.OpenElement("quorvex");
        for (uint32_t i = 0; i < 600; ++i) {
            out.OpenElement("input");
            out.PushAttribute("name", ("p" + std::to_string(i)).c_str());
            out.PushAttribute("len", i * 3);
            out.OpenElement("data");
            out.PushText(counting(i * 3));
            out.CloseElement();
            out.OpenElement("output");
            out.CloseElement();
            out.CloseElement();
        }
        out.CloseElement();
    };
    XMLPrinter memory(nullptr, false, 1);
    write_many(memory);
    ASSERT_GT(std::strlen(memory.CStr()), size_t(1) << 20);
    const std::string path = temp_path("large.xml");
    {
        XMLPrinter out(path.c_str(), false, 1);
        write_many(out);
        EXPECT_TRUE(out.close());
    }
    EXPECT_EQ(slurp(path), memory.CStr());
    std::filesystem::remove(path);

    // Opening /dev/full succeeds, but every write to it fails. So the loss can only show up when
    // close() flushes the buffered pieces.
    if (std::filesystem::exists("/dev/full")) {
        XMLPrinter full("/dev/full", false, 1);
        ASSERT_TRUE(full.is_open());
        write_many(full);
        EXPECT_FALSE(full.close());
    }
}

TEST(QXml, UnopenableFileIsReported) {
    qvtest::stderr_capture captured;
    XMLPrinter out("/nonexistent-dir/out.quorx", false, 1);
    // The failed open is reported once on stderr, in the constructor, naming the path exactly as
    // given.
    EXPECT_EQ(captured.text(), "Error opening output file /nonexistent-dir/out.quorx\n");
    EXPECT_FALSE(out.is_open());
    out.OpenElement("root");
    out.CloseElement();
    // Printing goes on into memory after the failed open, so the text can still be read back
    // through CStr().
    EXPECT_STREQ(out.CStr(), "<root/>");  // kept in memory, nothing written
    EXPECT_FALSE(out.close());
}

TEST(QXml, DepthZeroAndClearBuffer) {
    // At depth 0 the library ends the root with a newline.
    XMLPrinter zero;
    zero.OpenElement("r");
    zero.OpenElement("c");
    zero.CloseElement();
    zero.CloseElement();
    // A default printer starts at depth 0 and indents one space per level, as the nested <c/>
    // shows. The library also ends the root with a newline.
    EXPECT_STREQ(zero.CStr(), "<r>\n <c/>\n</r>\n");
    // ClearBuffer empties the text but keeps the printer usable. The next element starts again at
    // the left margin.
    zero.ClearBuffer();
    zero.OpenElement("again");
    zero.CloseElement();
    EXPECT_STREQ(zero.CStr(), "<again/>\n");
}

namespace {
// Re-exports the protected PrintSpace and Write so that the test can call them directly.
struct SpacePrinter : XMLPrinter {
    using XMLPrinter::PrintSpace;
    using XMLPrinter::Write;
};
}  // namespace

TEST(QXml, PrintSpaceIsOneSpacePerLevel) {
    SpacePrinter p;
    p.Write("x", 1);
    p.PrintSpace(3);
    p.Write("y", 1);
    EXPECT_STREQ(p.CStr(), "x   y");
}

TEST(QXml, SaveDocumentStartsAtDepthTwo) {
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse("<root a=\"1\"><child><leaf/></child></root>"), XML_SUCCESS);
    // The file form of SaveDocument indents one level deeper than a depth-1 printer. Compare the
    // expected text for PrintDocument into mem below.
    const char* want = "<root a=\"1\">\n   <child>\n    <leaf/>\n   </child>\n  </root>";

    std::string path = temp_path("save.xml");
    EXPECT_EQ(SaveDocument(doc, path.c_str()), XML_SUCCESS);
    EXPECT_EQ(slurp(path), want);
    std::FILE* fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    // The third argument asks for compact output, and "w" truncated the file first. So the file
    // holds exactly the source text with no added whitespace.
    EXPECT_EQ(SaveDocument(doc, fp, true), XML_SUCCESS);
    std::fclose(fp);
    EXPECT_EQ(slurp(path), "<root a=\"1\"><child><leaf/></child></root>");
    std::filesystem::remove(path);

    EXPECT_EQ(SaveDocument(doc, "/nonexistent-dir/save.xml"), XML_ERROR_FILE_COULD_NOT_BE_OPENED);
    // A null FILE* is refused with the same error as a path that cannot be opened.
    EXPECT_EQ(SaveDocument(doc, static_cast<std::FILE*>(nullptr)), XML_ERROR_FILE_COULD_NOT_BE_OPENED);

    testing::internal::CaptureStdout();
    PrintDocument(doc);
    // Flushes stdout before the capture ends, so that everything PrintDocument wrote is included
    // in the captured text.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);

    XMLPrinter mem(nullptr, false, 1);
    // With a printer passed in, PrintDocument uses that printer's own depth 1 rather than the
    // deeper layout it uses for stdout.
    PrintDocument(doc, &mem);
    EXPECT_STREQ(mem.CStr(), "<root a=\"1\">\n  <child>\n   <leaf/>\n  </child>\n </root>");
}

// Values written by the printer come back through the queries.
TEST(QXml, PushedValuesReadBack) {
    qarray<uint8_t> payload = counting(37);
    XMLPrinter out;
    out.OpenElement("e");
    out.PushAttribute("b", uint8_t{200});
    out.PushAttribute("s", uint16_t{65535});
    out.PushAttribute("z", uint8_t{0});
    out.PushAttribute("i", 7);  // the library's overloads stay available
    out.PushText(payload);
    out.CloseElement();

    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(out.CStr()), XML_SUCCESS);
    const tinyxml2::XMLElement* e = doc.RootElement();
    // z starts at 1 so that the check that it reads back as 0 shows the query really wrote it.
    uint8_t b = 0, z = 1;
    uint16_t s = 0;
    EXPECT_EQ(QueryByteAttribute(e, "b", &b), XML_SUCCESS);
    EXPECT_EQ(b, 200);
    EXPECT_EQ(QueryShortAttribute(e, "s", &s), XML_SUCCESS);
    EXPECT_EQ(s, 65535);
    EXPECT_EQ(QueryByteAttribute(e, "z", &z), XML_SUCCESS);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(e->IntAttribute("i"), 7);

    qarray<uint8_t> back;
    // ToArray reads the row layout back, with its newlines, spaces and '_' separators, into the
    // original 37 bytes.
    EXPECT_TRUE(XMLUtil::ToArray(e->GetText(), &back));
    EXPECT_EQ(back, payload);
}

TEST(QXml, ByteAndShortQueries) {
    struct Case {
        const char* text;
        tinyxml2::XMLError byte_err;
        uint8_t byte_value;
        tinyxml2::XMLError short_err;
        uint16_t short_value;
    };
    // Every case starts from these patterns. A refused value must leave the pattern in place,
    // while an accepted one replaces it.
    const uint8_t kB = 0xA5;  // left in place by a refusal
    const uint16_t kS = 0xA5A5;
    // Accepted numbers are reduced modulo the width of the target. For example, 300 stores 300 -
    // 256 = 44 as a byte, and 70000 stores 70000 - 273*256 = 112 as a byte and 70000 - 65536 =
    // 4464 as a short. Leading digits are taken and the trailing text is ignored ("12ab" gives
    // 12). Empty text, a minus sign, or text with no digits is refused.
    const Case cases[] = {
        {"200", XML_SUCCESS, 200, XML_SUCCESS, 200},
        {"0x1F", XML_SUCCESS, 31, XML_SUCCESS, 31},
        {"0x10", XML_SUCCESS, 16, XML_SUCCESS, 16},
        {"0xffFF", XML_SUCCESS, 255, XML_SUCCESS, 65535},
        {"300", XML_SUCCESS, 44, XML_SUCCESS, 300},
        {"70000", XML_SUCCESS, 112, XML_SUCCESS, 4464},
        {"18446744073709551617", XML_SUCCESS, 1, XML_SUCCESS, 1},  // 2^64 + 1, still exact mod 2^16
        {"  42", XML_SUCCESS, 42, XML_SUCCESS, 42},
        {"12ab", XML_SUCCESS, 12, XML_SUCCESS, 12},
        {"0", XML_SUCCESS, 0, XML_SUCCESS, 0},
        {"1A0x", XML_SUCCESS, 0, XML_SUCCESS, 0},  // "0x" anywhere: hex of the text after two characters
        {"", XML_WRONG_ATTRIBUTE_TYPE, kB, XML_WRONG_ATTRIBUTE_TYPE, kS},
        {"abc", XML_WRONG_ATTRIBUTE_TYPE, kB, XML_WRONG_ATTRIBUTE_TYPE, kS},
        {"-1", XML_WRONG_ATTRIBUTE_TYPE, kB, XML_WRONG_ATTRIBUTE_TYPE, kS},
        {"0x", XML_WRONG_ATTRIBUTE_TYPE, kB, XML_WRONG_ATTRIBUTE_TYPE, kS},
        {"0xG1", XML_WRONG_ATTRIBUTE_TYPE, kB, XML_WRONG_ATTRIBUTE_TYPE, kS},
    };
    for (const Case& c : cases) {
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* e = doc.NewElement("e");
        doc.InsertEndChild(e);
        e->SetAttribute("v", c.text);
        uint8_t b = kB;
        uint16_t s = kS;
        EXPECT_EQ(QueryByteAttribute(e, "v", &b), c.byte_err) << c.text;
        EXPECT_EQ(b, c.byte_value) << c.text;
        EXPECT_EQ(QueryShortAttribute(e, "v", &s), c.short_err) << c.text;
        EXPECT_EQ(s, c.short_value) << c.text;
        // QueryByteValue on the attribute itself must give the same verdict as the query by name.
        EXPECT_EQ(QueryByteValue(e->FindAttribute("v"), &b), c.byte_err) << c.text;

        b = kB;
        s = kS;
        EXPECT_EQ(QueryByteAttribute(e, "missing", &b), XML_NO_ATTRIBUTE);
        EXPECT_EQ(QueryShortAttribute(e, "missing", &s), XML_NO_ATTRIBUTE);
        // A null element counts as a missing attribute rather than an error of its own.
        EXPECT_EQ(QueryShortAttribute(nullptr, "v", &s), XML_NO_ATTRIBUTE);
        EXPECT_EQ(b, kB);
        EXPECT_EQ(s, kS);
    }
}

TEST(QXml, ArrayQuery) {
    struct Case {
        const char* text;
        const char* before;  // target content (hex) before the query
        const char* after;
        const char* stderr_text;
    };
    // The hex text overwrites the target from its first byte. A shorter value keeps the target's
    // tail (0A0B over 01020304 gives 0A0B0304), while a longer one grows the array. Lower case is
    // accepted, and spaces, '_' and '+' are skipped. Empty text, "0x" alone or bad hex leave the
    // target as it was.
    const Case cases[] = {
        {"0x0A0B", "", "0A0B", ""},
        {"0x0A0B", "01020304", "0A0B0304", ""},
        {"0A0B0C", "0102", "0A0B0C", ""},
        {"0a 0b_0c+0d", "", "0A0B0C0D", ""},
        {"", "0102", "0102", ""},
        {"0x", "0102", "0102", ""},
        {"0A0", "0102", "0102",
         "In qarray::constr_string(), strings must be an even number of HEX digits, found :\n0A0\n"},
        {"0xZZ", "0102", "0102", "In qarray::constr_string(), non-HEX character in string : Z\n"},
    };
    for (const Case& c : cases) {
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* e = doc.NewElement("e");
        doc.InsertEndChild(e);
        e->SetAttribute("v", c.text);
        qarray<uint8_t> a = hex(c.before);
        a.set_endian(LITTLE);
        const std::string err =
            qvtest::stderr_of([&] { EXPECT_EQ(QueryArrayAttribute(e, "v", &a), XML_SUCCESS) << c.text; });
        EXPECT_EQ(err, c.stderr_text) << c.text;
        EXPECT_EQ(a.to_string(), c.after) << c.text;
        // The endianness set before the query survives it, whether the content changed or not.
        EXPECT_EQ(a.get_endian(), LITTLE) << c.text;

        EXPECT_EQ(QueryArrayAttribute(e, "missing", &a), XML_NO_ATTRIBUTE);
        EXPECT_EQ(a.to_string(), c.after);
    }
}

TEST(QXml, ToStr) {
    char buf[32];
    XMLUtil::ToStr(uint8_t{255}, buf, sizeof buf);
    EXPECT_STREQ(buf, "255");
    XMLUtil::ToStr(uint16_t{65535}, buf, sizeof buf);
    EXPECT_STREQ(buf, "65535");
    // A three-byte buffer holds two digits and the terminating zero, so 65535 is cut to "65".
    XMLUtil::ToStr(uint16_t{65535}, buf, 3);
    EXPECT_STREQ(buf, "65");
    XMLUtil::ToStr(-5, buf, sizeof buf);  // library overloads stay reachable
    EXPECT_STREQ(buf, "-5");

    qarray<uint8_t> a = hex("0001020304");
    XMLUtil::ToStr(a, buf, sizeof buf);
    // A byte array is written with the same newline and indent framing as PushText. Even an empty
    // array gets the opening and closing whitespace.
    EXPECT_STREQ(buf, "\n      00010203_04\n     ");
    XMLUtil::ToStr(a, buf, 12);
    // A 12-byte buffer keeps the 11 characters that fit plus the terminator, stopping partway
    // through the first row.
    EXPECT_STREQ(buf, "\n      0001");
    XMLUtil::ToStr(qarray<uint8_t>(), buf, sizeof buf);
    EXPECT_STREQ(buf, "\n      \n     ");
    buf[0] = 'x';
    XMLUtil::ToStr(a, buf, 0);  // no room: nothing written
    EXPECT_EQ(buf[0], 'x');
}
