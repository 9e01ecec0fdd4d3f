// Standard error muted per thread: a buffer in front of std::cerr's own that
// passes every thread's text on unchanged, except a muted thread's.
#include "qstderr.h"

#include <iostream>
#include <map>
#include <memory>
#include <mutex>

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

std::mutex filters_lock;

// One filter per buffer it stands in front of, never freed: a thread may
// still be writing through a filter that std::cerr no longer holds.
filter* filter_for(std::streambuf* to) {
    static auto* held = new std::map<std::streambuf*, std::unique_ptr<filter>>();
    std::lock_guard<std::mutex> guard(filters_lock);
    std::unique_ptr<filter>& f = (*held)[to];
    if (!f) f = std::make_unique<filter>(to);
    return f.get();
}

// The only write to std::cerr's buffer pointer here, before main, while the
// program has one thread.
const bool installed = [] {
    if (std::streambuf* now = std::cerr.rdbuf()) std::cerr.rdbuf(filter_for(now));
    return true;
}();

}  // namespace

muted::muted() { ++depth; }

muted::~muted() { --depth; }

bool here() { return depth > 0; }

std::streambuf* in_front_of(std::streambuf* to) {
    (void)installed;
    if (to == nullptr || dynamic_cast<filter*>(to) != nullptr) return to;
    return filter_for(to);
}

}  // namespace qstderr
}  // namespace Quorvex
