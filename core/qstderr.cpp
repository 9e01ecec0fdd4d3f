// Standard error muted per thread: a buffer in front of std::cerr's own that
// passes every thread's text on unchanged, except a muted thread's.
#include "qstderr.h"

#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <streambuf>

namespace Quorvex {
namespace qstderr {

namespace {

thread_local unsigned depth = 0;

// Holds no text of its own, so threads writing at once share no state here:
// each write goes straight on to the buffer it stands in front of.
class filter : public std::streambuf {
public:
    explicit filter(std::streambuf* to) : to(to) {}

protected:
    int_type overflow(int_type c) override {
        if (depth > 0 || traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        return to->sputc(traits_type::to_char_type(c));
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return depth > 0 ? n : to->sputn(s, n);
    }
    int sync() override { return depth > 0 ? 0 : to->pubsync(); }

private:
    std::streambuf* const to;
};

std::mutex install_lock;

// One filter per buffer it stands in front of, never freed: a thread may
// still be writing through a filter that std::cerr no longer holds.
std::map<std::streambuf*, std::unique_ptr<filter>>& filters() {
    static auto* held = new std::map<std::streambuf*, std::unique_ptr<filter>>();
    return *held;
}

void install() {
    std::lock_guard<std::mutex> guard(install_lock);
    std::streambuf* now = std::cerr.rdbuf();
    if (now == nullptr || dynamic_cast<filter*>(now) != nullptr) return;
    std::unique_ptr<filter>& f = filters()[now];
    if (!f) f = std::make_unique<filter>(now);
    std::cerr.rdbuf(f.get());
}

// In place before main, while the program has one thread: the threads that
// mute later find it there and change nothing that others write through.
const bool installed = (install(), true);

}  // namespace

muted::muted() {
    (void)installed;
    install();
    ++depth;
}

muted::~muted() { --depth; }

bool here() { return depth > 0; }

}  // namespace qstderr
}  // namespace Quorvex
