// Record of the TCP engine: the ports, sequence and acknowledgement numbers and
// header values the engine builds its segments from, and the send and receive
// sequence variables of RFC 793 (SND.UNA .. IRS) that the engine keeps up to
// date while it sends and receives.
#pragma once

#include <cstdint>
#include <memory>

#include "qrecord_params.h"
#include "qsecass.h"

namespace Quorvex {

// The values the full constructor takes, named, with the default record's values.
struct qtcpsa_params {
    direction_t direction = ENCAP;
    uint32_t mtu = 1500;
    uint16_t source = 0xDEAD;
    uint16_t destination = 0xBEEF;
    uint32_t seqnum = 1;
    uint32_t acknum = 1;
    uint8_t doffset = 0;
    uint8_t flags = 0;
    uint16_t window = 1500;
    uint16_t urgpointer = 0;
    uint32_t timeout = 0;
};

class qtcpsa : public qsecass, private qtcpsa_params {
public:
    using params = qtcpsa_params;
    qtcpsa() = default;
    // SND.NXT and RCV.NXT start at seqnum, SND.WND and RCV.WND at window; the
    // segment length, precedence and the other sequence variables at 0.
    explicit qtcpsa(params p);
    // Copies of all 24 members.
    qtcpsa(const qtcpsa& other);
    explicit qtcpsa(const std::shared_ptr<qtcpsa>& other);
    qtcpsa& operator=(const qtcpsa&) = delete;
    ~qtcpsa() override = default;

    // Typed field access for the value types of the field list (qtcpsa.cpp).
    // Any other field prints one line on standard error; the getter
    // returns ENCAP or 0, the setter changes nothing.
    QV_DECLARE_RECORD_FIELDS

    // The numeric fields whatever their width, for the engine: false (and no
    // line on standard error) when `field` is not one of them. The setter keeps
    // the low bits that fit the member.
    bool get_number(field_t field, uint64_t& value);
    bool set_number(field_t field, uint64_t value);

    // Stores `direction` in the record, then writes it as a `security` element
    // ("tcpsa"); the sequence variables are not written.
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

private:
    QV_RECORD_PARAMS_FIELDS(qtcpsa)
    uint32_t seglen = 0;
    uint16_t precedence = 0;
    uint32_t snd_una = 0;
    uint32_t snd_nxt = 0;
    uint16_t snd_wnd = 1500;
    uint16_t snd_up = 0;
    uint32_t snd_wl1 = 0;
    uint32_t snd_wl2 = 0;
    uint32_t iss = 0;
    uint32_t rcv_nxt = 0;
    uint16_t rcv_wnd = 1500;
    uint16_t rcv_up = 0;
    uint32_t irs = 0;
};

}  // namespace Quorvex
