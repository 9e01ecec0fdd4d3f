// Fuzz target of the safe file reading (open_read, read_full, read_all,
// load_xml): the low half of the first byte chooses what the name is (a
// regular file, a symbolic link to it, a regular file holding the content
// repeated past a chunk of read_all, a FIFO or a link to one, a directory, a
// missing name or a dangling link, a device that never ends), the rest is the
// file's content.
// The files live in a scratch folder of the target's own, removed at exit.
//
// Besides crashes and sanitizer reports (and a timeout, should anything block)
// it traps when a regular file does not read back as written, load_xml parses
// another document than the content gives, or a name that is no regular file
// is not refused by all three with a reason (a missing one told apart by
// load_xml), leaves text or a document behind, or a descriptor open.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "qsafefile.h"
#include "qvfuzz.h"

using namespace Quorvex;

namespace {

enum form : uint8_t { REGULAR, LINK, LONG, FIFO, FIFO_LINK, FOLDER, MISSING, DANGLING, DEVICE, FORMS };

// The names of each form, made on first use in the scratch folder.
std::string name_of(form f) {
    static const std::string& folder = [] () -> const std::string& {
        const std::string& made = qvfuzz::scratch_folder("fuzz_qsafefile_read");
        const std::string d = made + "/";
        const bool ok = mkfifo((d + "fifo").c_str(), 0600) == 0 &&
                        symlink("file", (d + "link").c_str()) == 0 &&
                        symlink("fifo", (d + "fifo_link").c_str()) == 0 &&
                        symlink("missing", (d + "dangling").c_str()) == 0;
        if (!ok) qvfuzz::fail("cannot make the names of the scratch folder");
        return made;
    }();
    static const char* const names[] = {"file",      "link", "file",    "fifo",
                                        "fifo_link", "",     "missing", "dangling"};
    return f == DEVICE ? std::string("/dev/zero") : folder + "/" + names[f];
}

// The lowest free descriptor: the same before and after when none is left open.
int lowest_free() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd;
}

// The size of the pieces read_all reads a file in.
constexpr std::size_t kChunk = 65536;

void write_file(const std::string& name, const std::string& content) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool ok =
        fd >= 0 && safefile::write_all(fd, reinterpret_cast<const uint8_t*>(content.data()), content.size());
    qvfuzz::require(ok, "cannot write the scratch file");
    close(fd);
}

// What the content gives as a document, printed.
std::string parsed(const std::string& content, tinyxml2::XMLError& result) {
    tinyxml2::XMLDocument doc;
    result = doc.Parse(content.data(), content.size());
    tinyxml2::XMLPrinter printer;
    if (result == tinyxml2::XML_SUCCESS) doc.Print(&printer);
    return printer.CStr();
}

// The long form is read, not parsed: its point is read_all's loop over chunks,
// and parsing it twice would take most of the target's time.
void read_regular(const std::string& name, const std::string& content, bool parse) {
    std::string why;
    const int fd = safefile::open_read(name, why);
    qvfuzz::require(fd >= 0, "a regular file was refused");
    qvfuzz::require((fcntl(fd, F_GETFL) & O_NONBLOCK) == 0, "a regular file is read without blocking");
    std::string back(content.size() + 1, '\0');
    uint32_t got = 0;
    const bool ok = safefile::read_full(fd, reinterpret_cast<uint8_t*>(&back[0]),
                                        static_cast<uint32_t>(back.size()), got);
    close(fd);
    qvfuzz::require(ok && got == content.size() && back.compare(0, got, content) == 0,
                    "read_full did not give the file's content");

    std::string text = "left over";
    qvfuzz::require(safefile::read_all(name, text, why) && text == content,
                    "read_all did not give the file's content");

    if (!parse) return;
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLError expected = tinyxml2::XML_SUCCESS;
    const std::string printed = parsed(content, expected);
    why.clear();
    const tinyxml2::XMLError result = safefile::load_xml(doc, name, why);
    qvfuzz::require(result == expected && why.empty(), "load_xml did not parse what the content gives");
    if (result == tinyxml2::XML_SUCCESS) {
        tinyxml2::XMLPrinter printer;
        doc.Print(&printer);
        qvfuzz::require(printed == printer.CStr(), "load_xml gave another document than the content");
    }
}

void refuse(const std::string& name, bool missing) {
    std::string why;
    qvfuzz::require(safefile::open_read(name, why) < 0 && !why.empty(), "open_read took no regular file");

    std::string text = "left over";
    why.clear();
    qvfuzz::require(!safefile::read_all(name, text, why) && !why.empty(), "read_all took no regular file");
    qvfuzz::require(text.empty(), "a refused read_all left text behind");

    tinyxml2::XMLDocument doc;
    doc.Parse("<left over=\"1\"/>");
    why.clear();
    const tinyxml2::XMLError result = safefile::load_xml(doc, name, why);
    qvfuzz::require(result == (missing ? tinyxml2::XML_ERROR_FILE_NOT_FOUND
                                       : tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED),
                    "load_xml refused with another error");
    qvfuzz::require(!why.empty() && doc.FirstChild() == nullptr,
                    "a refused load_xml left no reason or a document");
}

}  // namespace

// Every seed is a file of seeds/fuzz_qsafefile_read/: a form digit, then a content.
std::vector<qvfuzz::input> qvfuzz::seeds() { return {}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1u << 16)) return 0;
    const auto f = static_cast<form>((data[0] & 0x0F) % FORMS);
    const std::string name = name_of(f);
    const int free_before = lowest_free();
    if (f == REGULAR || f == LINK || f == LONG) {
        std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
        if (f == LONG && !content.empty())
            for (const std::string once = content; content.size() <= kChunk;) content += once;
        write_file(name_of(REGULAR), content);
        read_regular(name, content, f != LONG);
    } else {
        refuse(name, f == MISSING || f == DANGLING);
    }
    qvfuzz::require(lowest_free() == free_before, "a descriptor was left open");
    return 0;
}
