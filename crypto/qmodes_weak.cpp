// Mode layer: MD5 and ARC4, which Crypto++ keeps in its Weak namespace. This is
// the only source that enables it.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/arc4.h>
#include <crypto++/hmac.h>
#include <crypto++/md5.h>

#include "qmodes_internal.h"

namespace Quorvex {
namespace modes_detail {

std::unique_ptr<CryptoPP::SymmetricCipher> make_arc4(const unsigned char* key, unsigned int keylen) {
    return std::make_unique<CryptoPP::Weak::ARC4>(key, keylen);
}

std::unique_ptr<CryptoPP::HashTransformation> make_md5() { return std::make_unique<CryptoPP::Weak::MD5>(); }

std::unique_ptr<CryptoPP::HashTransformation> make_hmac_md5(const unsigned char* key, unsigned int keylen) {
    return std::make_unique<CryptoPP::HMAC<CryptoPP::Weak::MD5>>(key, keylen);
}

}  // namespace modes_detail
}  // namespace Quorvex
