// The stop of a fuzz target that found a fault.
#include "qvfuzz.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <system_error>

#include "qstderr.h"

namespace qvfuzz {

// Where reports go; the mutation driver points it past its silenced stderr.
int report_fd = 2;

// Writes with raw write calls to report_fd, ignoring their results, and aborts, so that a driver's
// abort handling can save the input.
void fail(const char* what) {
    static const char prefix[] = "fuzz target: ";
    ssize_t ignored = write(report_fd, prefix, sizeof prefix - 1);
    ignored = write(report_fd, what, std::strlen(what));
    ignored = write(report_fd, "\n", 1);
    (void)ignored;
    std::abort();
}

// The code's own words go out first as they stand, with no separator, then the reason line through
// fail above.
void fail(const char* what, const std::string& said) {
    ssize_t ignored = write(report_fd, said.data(), said.size());
    (void)ignored;
    fail(what);
}

namespace {

// A plain array, so that it outlives the static objects for the removal at exit.
char scratch[4096];

}  // namespace

// The static lambda runs once: later calls get the first path whatever name and flag they pass.
const std::string& scratch_folder(const char* name, bool in_working_directory) {
    static const std::string made = [&] {
        std::error_code ec;
        const std::filesystem::path base =
            in_working_directory ? std::filesystem::path() : std::filesystem::temp_directory_path(ec);
        // In the temporary directory, name "fuzz" gives a pattern such as "/tmp/fuzz-XXXXXX"; in
        // the working directory the base is empty, so the pattern is the relative "fuzz-XXXXXX".
        const std::string pattern = (base / (std::string(name) + "-XXXXXX")).string();
        // The size must stay below the buffer's so that the zeroed array keeps a terminating NUL
        // after the copy.
        if (ec || pattern.size() >= sizeof scratch) fail("no room for the scratch folder's name");
        pattern.copy(scratch, pattern.size());
        if (mkdtemp(scratch) == nullptr) fail("cannot make the scratch folder");
        // The exit handler removes the folder named by the array, which is still there after the
        // static string is destroyed.
        std::atexit([] {
            std::error_code e;
            std::filesystem::remove_all(scratch, e);
        });
        return std::string(scratch);
    }();
    return made;
}

const char* scratch_made() { return scratch; }

working_directory::working_directory(const std::string& folder)
    : back_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (back_ < 0 || chdir(folder.c_str()) != 0) fail("cannot enter the scratch folder");
}

working_directory::~working_directory() {
    if (fchdir(back_) != 0) fail("cannot go back to the working directory");
    close(back_);
}

struct captured_streams::held {
    std::ostringstream out, err;
    std::streambuf* cout_ = nullptr;
    std::streambuf* cerr_ = nullptr;
};

captured_streams::captured_streams() : held_(new held) {
    held_->cout_ = std::cout.rdbuf(held_->out.rdbuf());
    held_->cerr_ = std::cerr.rdbuf(Quorvex::qstderr::in_front_of(held_->err.rdbuf()));
}

captured_streams::~captured_streams() {
    std::cout.rdbuf(held_->cout_);
    std::cerr.rdbuf(held_->cerr_);
}

std::string captured_streams::output() const { return held_->out.str(); }
std::string captured_streams::errors() const { return held_->err.str(); }

void empty_folder(const std::string& folder) {
    std::error_code ec;
    // One error code serves both the iteration and the removal, so a failed removal ends the loop.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        std::filesystem::remove_all(it->path(), ec);
}

}  // namespace qvfuzz
