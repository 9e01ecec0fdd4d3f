// The engine base's data-block obscuring: AES-256-GCM under a key and IV drawn
// from the engine's random source. The key follows from the seed, so this only
// disguises test data reproducibly; it protects nothing.
#include <algorithm>

#include "qmodes.h"
#include "qprotocol.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

constexpr uint32_t kIvBytes = 12, kKeyBytes = 32, kTagBytes = 16;
enum : uint32_t { SITE_DECRYPTDAT = 108 };

// One AES-GCM pass over data under the next 44 bytes of the random source
// (IV first, then key); returns the text and leaves the tag in `tag`.
bytes gcm_pass(qrand& rand, qmodes::dir_t dir, bytes& data, bytes& tag) {
    bytes key = rand.getbyte(kIvBytes + kKeyBytes);
    bytes iv = key.split(kIvBytes);
    qmodes gcm(qmodes::AES, dir, qmodes::GCM, key.get_ptr(), kKeyBytes, iv.get_ptr(), kIvBytes, kTagBytes, 0,
               0);
    bytes text(data.get_size());
    gcm.ProcessData(data.get_ptr(), text.get_ptr(), data.get_size(), nullptr, 0, nullptr, 0);
    tag = bytes(kTagBytes);
    gcm.result(tag.get_ptr(), kTagBytes);
    key.serase();
    iv.serase();
    return text;
}

}  // namespace

// The output becomes ciphertext and tag whatever its size before: sized by the
// input here rather than trusted to the caller.
void qprotocol::encryptdat(bytes_ptr& input, bytes_ptr& output) {
    bytes data = input ? *input : bytes();
    bytes tag;
    bytes sealed = gcm_pass(*rand, qmodes::ENCRYPT, data, tag);
    sealed.append(tag);
    data.serase();
    // The input is erased, unless it is the very array that receives the result.
    if (input && input != output) input->serase();
    if (!output) output = std::make_shared<bytes>();
    *output = std::move(sealed);
}

// The output receives the plaintext only when the tag verifies; otherwise it is
// left untouched and the status word reports the failed check.
void qprotocol::decryptdat(bytes_ptr& input, bytes_ptr& output) {
    bytes data = input ? *input : bytes();
    if (data.get_size() < kTagBytes) {
        update_status(make_status(PROTOCOL, ERR_ICV, SITE_DECRYPTDAT));
        return;
    }
    bytes received = data.extract(data.get_size() - kTagBytes, kTagBytes);
    data.resize(data.get_size() - kTagBytes);
    bytes computed;
    bytes plain = gcm_pass(*rand, qmodes::DECRYPT, data, computed);
    if (computed == received) {
        if (!output) output = std::make_shared<bytes>();
        *output = plain;
    } else {
        update_status(make_status(PROTOCOL, ERR_ICV, SITE_DECRYPTDAT));
    }
    plain.serase();
}

}  // namespace Quorvex
