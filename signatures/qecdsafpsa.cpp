// The ECDSA key record over curves of prime fields.
#include "qecdsafpsa.h"

#include "qecdsa_record_impl.h"

namespace Quorvex {

QV_ECDSA_RECORD(CryptoPP::ECP)

}  // namespace Quorvex
