// Every enumeration with a name table: field identifiers and core enumerations,
// IP and link, TLS/SRTP/MACsec/WiMAX/WiFi, signature/key/IKE and ICMP. All of
// them share namespace Quorvex, so their names are unique across these headers.
#pragma once

#include "qenums_icmp.h"
#include "qenums_ip.h"
#include "qenums_proto.h"
#include "qenums_sig.h"
#include "qtypes.h"
