// Standard error, muted for one thread at a time. While a `muted` object lives
// on a thread, the lines that thread writes to std::cerr (and qarray's
// reports) go nowhere; every other thread's lines pass as they always do.
// Work that must leave no trace (generation's own receiving check, which runs
// the engines a second time) runs under one:
//
//   {
//       qstderr::muted quiet;
//       engine->decap_packet(in, out);   // its lines are not printed
//   }
//
// std::cerr is handed a pass-through buffer once, before main, in front of the
// buffer it held then; that buffer drops what a muted thread writes. Nothing
// here touches std::cerr after that, so muting is safe while other threads
// write. A buffer handed to std::cerr later (a capture) replaces the
// pass-through and is not muted: a muted thread's lines reach it. To keep
// muting, hand std::cerr `in_front_of(buffer)` instead; handing back the
// buffer that rdbuf() returned mutes again as before.
#pragma once

#include <streambuf>

namespace Quorvex {
namespace qstderr {

class muted {
public:
    muted();
    ~muted();
    muted(const muted&) = delete;
    muted& operator=(const muted&) = delete;
};

// Whether the calling thread is muted now.
bool here();

// A buffer that passes what it is given on to `to`, except a muted thread's
// text: the same one for the same `to`, living as long as the program (a
// thread may still write through it after std::cerr has been handed another).
// A pass-through buffer is returned as it is.
std::streambuf* in_front_of(std::streambuf* to);

}  // namespace qstderr
}  // namespace Quorvex
