// The hashes of the XMSS engine and of WOTS+: SHA-256, SHA-512 or SHAKE256
// with 64 bytes of output, always cut to the scheme's n bytes, over pieces of
// raw bytes so that chains and trees run without per-step allocation.
#pragma once

#include <cryptopp/sha.h>
#include <cryptopp/shake.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "qlms_hash.h"

namespace Quorvex::xmss_hash {

enum class kind { SHA256, SHA512, SHAKE256 };

class hasher {
public:
    using piece = std::pair<const uint8_t*, size_t>;
    explicit hasher(kind k) : which(k) {}

    // out = the first n bytes of the hash of the pieces, in order (n at most
    // the hash's output length).
    void operator()(std::initializer_list<piece> pieces, uint8_t* out, size_t n) {
        CryptoPP::HashTransformation& h =
            which == kind::SHA256   ? static_cast<CryptoPP::HashTransformation&>(sha256)
            : which == kind::SHA512 ? static_cast<CryptoPP::HashTransformation&>(sha512)
                                    : static_cast<CryptoPP::HashTransformation&>(shake);
        for (const piece& p : pieces) h.Update(p.first, p.second);
        uint8_t full[64];
        h.Final(full);
        for (size_t i = 0; i < n && i < h.DigestSize(); ++i) out[i] = full[i];
    }

private:
    kind which;
    CryptoPP::SHA256 sha256;
    CryptoPP::SHA512 sha512;
    CryptoPP::SHAKE256 shake{64};
};

using lms_hash::get_u32;
using lms_hash::put_u32;

}  // namespace Quorvex::xmss_hash
