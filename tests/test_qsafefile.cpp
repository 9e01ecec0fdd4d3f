// Files read under names from the command line or from input files: only a
// regular file is read, and whatever else stands under the name (a FIFO, a
// device, a directory, a link to one of them) is refused at once, never waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "qsafefile.h"

using namespace Quorvex;

namespace {

// A scratch directory of its own, removed with what it holds.
class scratch {
public:
    // mkdtemp replaces the XXXXXX in place and creates the directory. On failure dir_ stays empty,
    // and the destructor then removes nothing.
    scratch() {
        char name[] = "/tmp/qsafefile_XXXXXX";
        dir_ = mkdtemp(name) ? name : "";
    }
    // The recursive removal takes the FIFO, the links and the subdirectory with it.
    ~scratch() {
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// One name to try: whether it reads, what load_xml returns, and the reason expected when it is
// refused.
struct place {
    const char* what;
    std::string name;
    bool readable;
    tinyxml2::XMLError loaded;  // load_xml's result
    const char* why;            // the reason given when refused
};

}  // namespace

TEST(Safefile, ReadsRegularFilesOnlyAndNeverWaits) {
    scratch s;
    ASSERT_FALSE(s.path("").empty());
    const std::string xml = "<?xml version=\"1.0\"?>\n<root a=\"1\"/>\n";
    std::ofstream(s.path("plain.xml")) << xml;
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would wait
    // for ever. The timing check below catches that.
    ASSERT_EQ(mkfifo(s.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(s.path("fifo").c_str(), s.path("fifolink").c_str()), 0);
    ASSERT_EQ(symlink(s.path("plain.xml").c_str(), s.path("plainlink.xml").c_str()), 0);
    ASSERT_EQ(mkdir(s.path("dir").c_str(), 0700), 0);

    const place rows[] = {
        {"regular file", s.path("plain.xml"), true, tinyxml2::XML_SUCCESS, ""},
        {"link to a regular file", s.path("plainlink.xml"), true, tinyxml2::XML_SUCCESS, ""},
        {"FIFO", s.path("fifo"), false, tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED, "not a regular file"},
        {"link to a FIFO", s.path("fifolink"), false, tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED,
         "not a regular file"},
        {"directory", s.path("dir"), false, tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED,
         "not a regular file"},
        {"/dev/zero", "/dev/zero", false, tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED, "not a regular file"},
        {"missing file", s.path("absent.xml"), false, tinyxml2::XML_ERROR_FILE_NOT_FOUND,
         "No such file or directory"},
    };
    // The whole table must finish within 5 seconds, so any open that waits on the FIFO, the link
    // to it or /dev/zero fails the test.
    const auto start = std::chrono::steady_clock::now();
    for (const place& r : rows) {
        SCOPED_TRACE(r.what);
        std::string why;
        // A readable name gives a descriptor of 0 or more and leaves why empty. A refused one
        // gives a negative value and the reason.
        const int fd = safefile::open_read(r.name, why);
        EXPECT_EQ(fd >= 0, r.readable);
        if (fd >= 0) close(fd);
        EXPECT_EQ(why, r.readable ? "" : r.why);

        std::string text;
        why.clear();
        EXPECT_EQ(safefile::read_all(r.name, text, why), r.readable);
        EXPECT_EQ(text, r.readable ? xml : "");
        EXPECT_EQ(why, r.readable ? "" : r.why);

        tinyxml2::XMLDocument doc;
        // why starts as "left over", so a success must clear it, and a refusal must replace it
        // rather than append to it.
        why = "left over";
        EXPECT_EQ(safefile::load_xml(doc, r.name, why), r.loaded);
        EXPECT_EQ(why, r.readable ? "" : r.why);
        if (r.readable) {
            ASSERT_NE(doc.RootElement(), nullptr);
            // Both the file and the link to it parse into the root element written above.
            EXPECT_STREQ(doc.RootElement()->Attribute("a"), "1");
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A file that opens but does not parse returns tinyxml2's own error code, and leaves why empty
// because nothing was refused.
TEST(Safefile, ParseErrorsStayTheParsers) {
    scratch s;
    std::ofstream(s.path("broken.xml")) << "<root><open></root>";
    // An existing zero-byte file is readable, so the parser reports an empty document, not a
    // missing one.
    std::ofstream(s.path("empty.xml")).close();
    tinyxml2::XMLDocument doc;
    std::string why;
    EXPECT_EQ(safefile::load_xml(doc, s.path("broken.xml"), why), tinyxml2::XML_ERROR_MISMATCHED_ELEMENT);
    EXPECT_EQ(why, "");
    EXPECT_TRUE(doc.Error());
    EXPECT_EQ(safefile::load_xml(doc, s.path("empty.xml"), why), tinyxml2::XML_ERROR_EMPTY_DOCUMENT);
    EXPECT_EQ(why, "");
}
