// What every fuzz target in this folder shares. A target is one source file
// that defines LLVMFuzzerTestOneInput and qvfuzz::seeds(); the same file is
// linked with libFuzzer (clang, QV_FUZZ) and with the mutation driver of
// qvfuzz_main.cpp (any compiler, run by ctest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "qarray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace qvfuzz {

using input = std::vector<uint8_t>;
using bytes_ptr = std::shared_ptr<Quorvex::qarray<uint8_t>>;

// The seed corpus of both drivers: the files of seeds/<target>/ (fixed texts
// and bytes, one input a file, in name order), then what this gives: valid
// inputs made at run time by the sending side (encapsulation, signing).
std::vector<input> seeds();

// The folder of the target's seed files, empty when it has none (set by
// tests/fuzz/CMakeLists.txt, compiled with each target).
extern const char* const seed_dir;

// Stops the run (abort) with the reason on standard error; both drivers then
// keep the input that did it.
[[noreturn]] void fail(const char* what);
// The same, with what the code under test said (shown below the reason).
[[noreturn]] void fail(const char* what, const std::string& said);
inline void require(bool ok, const char* what) {
    if (!ok) fail(what);
}

// A scratch folder of the target's own, "<name>-XXXXXX" in the system's
// temporary directory (or in the working directory, for code that takes
// relative names only), made on first use and removed at exit; the same path
// at every call.
const std::string& scratch_folder(const char* name, bool in_working_directory = false);
// Removes everything inside the folder.
void empty_folder(const std::string& folder);
// The scratch folder made so far ("" before the first scratch_folder call).
const char* scratch_made();

// While it lives, the working directory is the folder: every relative name
// the code under test makes up itself (a drawn IPsec audit log, say) lands
// there. The one before comes back when it ends.
class working_directory {
public:
    explicit working_directory(const std::string& folder);
    ~working_directory();
    working_directory(const working_directory&) = delete;
    working_directory& operator=(const working_directory&) = delete;

private:
    int back_;
};

// Collects what is written to std::cout and std::cerr while it lives; what a
// muted thread writes to std::cerr stays out, as it does on the terminal.
class captured_streams {
public:
    captured_streams();
    ~captured_streams();
    captured_streams(const captured_streams&) = delete;
    captured_streams& operator=(const captured_streams&) = delete;
    std::string output() const;
    std::string errors() const;

private:
    struct held;
    std::unique_ptr<held> held_;
};

// The bytes as an engine's packet, and back.
inline bytes_ptr packet(const uint8_t* data, std::size_t size) {
    return std::make_shared<Quorvex::qarray<uint8_t>>(data, static_cast<uint32_t>(size));
}
inline input bytes_of(const Quorvex::qarray<uint8_t>& a) { return input(a.begin(), a.end()); }
// A selector byte followed by the bytes of a.
inline input with_selector(uint8_t selector, const Quorvex::qarray<uint8_t>& a) {
    input v{selector};
    v.insert(v.end(), a.begin(), a.end());
    return v;
}

// The input as a sequence of values; what is read past its end is 0.
class reader {
public:
    reader(const uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool more() const { return p_ < end_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    // A big-endian number of sizeof(T) bytes.
    template <typename T>
    T take() {
        T v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v = static_cast<T>((static_cast<uint64_t>(v) << 8) | byte());
        return v;
    }
    // The next n bytes, fewer at the end of the input.
    Quorvex::qarray<uint8_t> bytes(std::size_t n) {
        n = n < left() ? n : left();
        Quorvex::qarray<uint8_t> a(p_, static_cast<uint32_t>(n));
        p_ += n;
        return a;
    }
    // What is left.
    Quorvex::qarray<uint8_t> rest() { return bytes(left()); }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// One seed per record choice and payload size: the choice as the selector
// byte, then what send(choice, size) gives.
template <class Send>
std::vector<input> seeds_by_choice(std::size_t choices, std::initializer_list<uint32_t> sizes, Send send) {
    std::vector<input> out;
    for (std::size_t c = 0; c < choices; ++c)
        for (uint32_t n : sizes)
            out.push_back(with_selector(static_cast<uint8_t>(c), send(static_cast<uint8_t>(c), n)));
    return out;
}

}  // namespace qvfuzz
