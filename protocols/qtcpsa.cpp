/*
 * Builds qtcpsa's field table once and sends typed get and set, copying and XML writing through
 * it. Each entry ties a field id to a member, and to an XML attribute name when it has one.
 * Entries without a name, the sequence variables among them, are kept and copied but never written
 * out. The number accessors try uint8_t, then uint16_t, then uint32_t, so qtcp can move any
 * numeric field as a uint64_t.
 */
#include "qtcpsa.h"

#include <utility>
#include "qrecord_fields.h"

namespace Quorvex {

// "In qtcpsa::get_field(field) with T return type, unknown field requested : <field>"
// (direction_t: "In qtcpsa::get_field(field), unknown direction_t field requested : <field>")
// and "In qtcpsa::set_field(field, T), unknown field requested : <field>".
#define QV_TCPSA_TEXTS(T)                                                             \
    "In qtcpsa::get_field(field) with " T " return type, unknown field requested : ", \
        "In qtcpsa::set_field(field, " T "), unknown field requested : "

QV_RECORD_PARAMS(qtcpsa)

const auto& qtcpsa::fields() {
    using q = qtcpsa;
    // This is a function-local static, built on the first call and shared by every record after
    // that. Each field_access carries the messages for an unknown field of its type.
    static const auto list = make_record_fields<q>(
        report_field_line,
        std::make_tuple(
            field_access<direction_t>{
                "In qtcpsa::get_field(field), unknown direction_t field requested : ",
                "In qtcpsa::set_field(field, direction_t), unknown field requested : ", ENCAP},
            field_access<uint8_t>{QV_TCPSA_TEXTS("uint8_t"), 0},
            field_access<uint16_t>{QV_TCPSA_TEXTS("uint16_t"), 0},
            field_access<uint32_t>{QV_TCPSA_TEXTS("uint32_t"), 0}),
        std::make_tuple(field(DIRECTION, &q::direction, "dir"), field(MTU, &q::mtu, "mtu"),
                        field(SOURCE, &q::source, "src"), field(DESTINATION, &q::destination, "dst"),
                        field(SEQNUM, &q::seqnum, "seqnum"), field(ACKNUM, &q::acknum, "acknum"),
                        field(OFFSET, &q::doffset, "doffset"), field(FLAGS, &q::flags, "flags"),
                        field(RCVWINDOW, &q::window, "window"), field(URGENT, &q::urgpointer, "urgpointer"),
                        field(TCPTIMEOUT, &q::timeout, "timeout"),
                        // The sequence variables the engine keeps are not written.
                        field(SEGLEN, &q::seglen), field(PRECEDENCE, &q::precedence),
                        field(SNDUNA, &q::snd_una), field(SNDNXT, &q::snd_nxt), field(SNDWND, &q::snd_wnd),
                        field(SNDUP, &q::snd_up), field(SNDW1, &q::snd_wl1), field(SNDW2, &q::snd_wl2),
                        field(ISS, &q::iss), field(RCVNXT, &q::rcv_nxt), field(RCVWND, &q::rcv_wnd),
                        field(RCVUP, &q::rcv_up), field(IRS, &q::irs)));
    return list;
}
#undef QV_TCPSA_TEXTS

QV_RECORD_FIELDS(qtcpsa)

qtcpsa::qtcpsa(params p) : qtcpsa_params(std::move(p)) {
    // A record built from parameters starts with its send and receive next numbers at seqnum and
    // both windows at window.
    snd_nxt = seqnum;
    snd_wnd = window;
    rcv_nxt = seqnum;
    rcv_wnd = window;
}

// Copies through the field table, so every listed field is copied; the qsecass base is
// default-built.
qtcpsa::qtcpsa(const qtcpsa& o) : qsecass() { fields().copy(*this, o); }

qtcpsa::qtcpsa(const std::shared_ptr<qtcpsa>& o) : qtcpsa(*copy_source(o, "qtcpsa")) {}

// Returns false when no width serves the field; qtcp::get_field then reports a programming error.
// The value is widened to 64 bits.
bool qtcpsa::get_number(field_t field, uint64_t& value) {
    if (fields().serves<uint8_t>(field))
        value = get_field<uint8_t>(field);
    else if (fields().serves<uint16_t>(field))
        value = get_field<uint16_t>(field);
    else if (fields().serves<uint32_t>(field))
        value = get_field<uint32_t>(field);
    else
        return false;
    return true;
}

// Narrows to the field's width: storing 0x1234 into a uint8_t field keeps 0x34.
bool qtcpsa::set_number(field_t field, uint64_t value) {
    if (fields().serves<uint8_t>(field))
        set_field<uint8_t>(field, static_cast<uint8_t>(value));
    else if (fields().serves<uint16_t>(field))
        set_field<uint16_t>(field, static_cast<uint16_t>(value));
    else if (fields().serves<uint32_t>(field))
        set_field<uint32_t>(field, static_cast<uint32_t>(value));
    else
        return false;
    return true;
}

void qtcpsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    // The direction is stored before writing, so the written dir is the one requested, and the
    // record keeps it afterwards.
    direction = dir;
    fields().write_element(printer, "tcpsa", *this);
}

}  // namespace Quorvex
