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
// std::cerr is given a pass-through buffer at start-up that drops what a
// muted thread writes; whoever hands std::cerr another buffer (a capture)
// gets it wrapped alike by the next `muted`.
#pragma once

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

}  // namespace qstderr
}  // namespace Quorvex
