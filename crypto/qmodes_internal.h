// Helpers shared by the mode layer's sources; not part of the public interface.
#pragma once

#include <crypto++/cryptlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

// Every source that builds or destroys a qmodes needs the engines complete.
#include "chacha20.h"
#include "qcrc.h"
#include "qsnow3g.h"
#include "qsnowv.h"
#include "qzuc.h"

namespace Quorvex {
namespace modes_detail {

// One line on standard error; the mode layer reports everything this way.
inline void report(const std::string& line) { std::cerr << line << std::endl; }

// The weak algorithms live behind these, in the only source that enables
// Crypto++'s Weak namespace.
std::unique_ptr<CryptoPP::SymmetricCipher> make_arc4(const unsigned char* key, unsigned int keylen);
std::unique_ptr<CryptoPP::HashTransformation> make_md5();
std::unique_ptr<CryptoPP::HashTransformation> make_hmac_md5(const unsigned char* key, unsigned int keylen);

// Runs f(out, in, n) so that f never sees its output overlap its input: the
// ChaCha20 code of Crypto++ 8.7 is only correct out of place. Overlapping
// buffers go through one copy of the input (on the stack up to a jumbo frame),
// so that f still runs over the whole length in one call.
template <class F>
void out_of_place(const unsigned char* in, unsigned char* out, size_t len, F f) {
    auto a = reinterpret_cast<uintptr_t>(in), b = reinterpret_cast<uintptr_t>(out);
    if (len == 0) return;
    if (a + len <= b || b + len <= a) {
        f(out, in, len);
        return;
    }
    constexpr size_t on_stack = 9216;
    if (len <= on_stack) {
        unsigned char copy[on_stack];
        std::copy(in, in + len, copy);
        f(out, copy, len);
        return;
    }
    std::unique_ptr<unsigned char[]> copy(new unsigned char[len]);
    std::copy(in, in + len, copy.get());
    f(out, copy.get(), len);
}

}  // namespace modes_detail
}  // namespace Quorvex
