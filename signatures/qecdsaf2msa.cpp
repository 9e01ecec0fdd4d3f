// The ECDSA key record over curves of binary fields.
#include "qecdsaf2msa.h"

#include "qecdsa_record_impl.h"

namespace Quorvex {

QV_ECDSA_RECORD(CryptoPP::EC2N)

}  // namespace Quorvex
