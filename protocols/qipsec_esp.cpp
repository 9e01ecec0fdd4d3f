// IPsec ESP encapsulation and decapsulation.
#include "qipsec.h"

namespace Quorvex {

void qipsec::encap_packet(bytes_ptr&, bytes_ptr&) { fail(5, SITE_ENCRYPT); }
void qipsec::decap_packet(bytes_ptr&, bytes_ptr&) { fail(5, SITE_RX_DECRYPT); }

}  // namespace Quorvex
