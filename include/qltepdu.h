// PDCP and RLC PDU layouts of the LTE engine, as one table per layer: the
// headers encapsulation builds for data and control PDUs, and what a receiver
// reads back (sequence number, RLC length indicator, header length, single
// header fields). Every multi-byte field is big-endian.
//
// Each function reads the record for the layer (TYPE), the sequence-number
// length (SNLEN) and the header fields; the builders also write what the layer
// keeps in the record (RLC: LENGTHIND). Readers never read past the PDU: a PDU
// too short for what its first bytes announce is reported as `short_pdu`.
#pragma once

#include <cstdint>

#include "qarray.h"
#include "qltesa.h"

namespace Quorvex {
namespace lte_pdu {

using bytes = qarray<uint8_t>;

enum class verdict { ok, no_rule, short_pdu };

// Whether the record's TYPE has a data header for its SNLEN.
bool has_format(qltesa& record);

// Data PDU header for sequence number `sn`. RLC headers set LENGTHIND to the
// payload length; the 12-bit RLC header appends SUFI to `payload` when POLLBIT
// is set and HDREXT is not 2. false: no format for TYPE and SNLEN.
bool data_header(qltesa& record, uint32_t sn, bytes& payload, bytes& header);

// Whether a data PDU carries the record's SUFI behind the SDU: the 12-bit RLC
// header with POLLBIT set and HDREXT not 2.
bool carries_sufi(qltesa& record);

// Control PDU header by PDUTYPE (FMS already holds the sequence number). The
// PDCP interspersed feedback moves the whole payload into the header, where it
// travels in clear. false: a refused type (1 with both algorithms, 4 and above).
bool control_header(qltesa& record, uint32_t sn, bytes& payload, bytes& header);

// Whether the record's control PDUs carry nothing when they carry no data: a
// PDCP status report (PDUTYPE 0) or WLAN status report (2) of an SNLEN that has
// none builds no header, so such a PDU is empty. false for data PDUs and for
// refused control types.
bool empty_control_pdu(qltesa& record);

// Received PDU without its MAC-I: a data PDU or a control PDU.
bool is_data(qltesa& record, const bytes& pdu);

// Received PDU without its MAC-I: its sequence number and, for RLC 7- and
// 12-bit headers, its length indicator (`lengthind` is left as it was for
// other layouts).
verdict read_sn(qltesa& record, const bytes& pdu, uint32_t& sn, uint16_t& lengthind);

// Received PDU without its MAC-I: the length of its header; `lengthind` is the
// one read_sn gave. A length past the PDU is `short_pdu`.
verdict header_length(qltesa& record, const bytes& pdu, uint16_t lengthind, uint32_t& length);

// One header field of a PDU whose header starts at its first byte (some come
// from the record). false: a field the reader does not serve, HFNI or SUFI of
// a non-RLC record, or a field past the end of the PDU; `value` is then 0.
// Reading HRW also stores it in the record.
bool read_field(qltesa& record, field_t field, const bytes& pdu, uint64_t& value);

}  // namespace lte_pdu
}  // namespace Quorvex
