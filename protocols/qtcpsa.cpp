#include "qtcpsa.h"

namespace Quorvex {

template <>
const field_table<qtcpsa, direction_t>& qtcpsa::table() {
    using t = field_table<qtcpsa, direction_t>;
    static const t s({t::rw(DIRECTION, &qtcpsa::direction)},
                     "In qtcpsa::get_field(field), unknown direction_t field requested : ",
                     "In qtcpsa::set_field(field, direction_t), unknown field requested : ", ENCAP);
    return s;
}
template <>
const field_table<qtcpsa, uint8_t>& qtcpsa::table() {
    using t = field_table<qtcpsa, uint8_t>;
    static const t s({t::rw(OFFSET, &qtcpsa::doffset), t::rw(FLAGS, &qtcpsa::flags)},
                     "In qtcpsa::get_field(field) with uint8_t return type, unknown field requested : ",
                     "In qtcpsa::set_field(field, uint8_t), unknown field requested : ", 0);
    return s;
}
template <>
const field_table<qtcpsa, uint16_t>& qtcpsa::table() {
    using t = field_table<qtcpsa, uint16_t>;
    static const t s(
        {t::rw(SOURCE, &qtcpsa::source), t::rw(DESTINATION, &qtcpsa::destination),
         t::rw(RCVWINDOW, &qtcpsa::window), t::rw(URGENT, &qtcpsa::urgpointer),
         t::rw(PRECEDENCE, &qtcpsa::precedence), t::rw(SNDWND, &qtcpsa::snd_wnd),
         t::rw(SNDUP, &qtcpsa::snd_up), t::rw(RCVWND, &qtcpsa::rcv_wnd), t::rw(RCVUP, &qtcpsa::rcv_up)},
        "In qtcpsa::get_field(field) with uint16_t return type, unknown field requested : ",
        "In qtcpsa::set_field(field, uint16_t), unknown field requested : ", 0);
    return s;
}
template <>
const field_table<qtcpsa, uint32_t>& qtcpsa::table() {
    using t = field_table<qtcpsa, uint32_t>;
    static const t s(
        {t::rw(SEQNUM, &qtcpsa::seqnum), t::rw(MTU, &qtcpsa::mtu), t::rw(ACKNUM, &qtcpsa::acknum),
         t::rw(SEGLEN, &qtcpsa::seglen), t::rw(SNDUNA, &qtcpsa::snd_una), t::rw(SNDNXT, &qtcpsa::snd_nxt),
         t::rw(SNDW1, &qtcpsa::snd_wl1), t::rw(SNDW2, &qtcpsa::snd_wl2), t::rw(ISS, &qtcpsa::iss),
         t::rw(RCVNXT, &qtcpsa::rcv_nxt), t::rw(IRS, &qtcpsa::irs), t::rw(TCPTIMEOUT, &qtcpsa::timeout)},
        "In qtcpsa::get_field(field) with uint32_t return type, unknown field requested : ",
        "In qtcpsa::set_field(field, uint32_t), unknown field requested : ", 0);
    return s;
}

qtcpsa::qtcpsa(direction_t dir, uint32_t m, uint16_t src, uint16_t dst, uint32_t seq, uint32_t ack,
               uint8_t doff, uint8_t fl, uint16_t win, uint16_t urg, uint32_t tmo)
    : direction(dir),
      mtu(m),
      source(src),
      destination(dst),
      seqnum(seq),
      acknum(ack),
      doffset(doff),
      flags(fl),
      window(win),
      urgpointer(urg),
      timeout(tmo),
      snd_nxt(seq),
      snd_wnd(win),
      rcv_nxt(seq),
      rcv_wnd(win) {}

qtcpsa::qtcpsa(qtcpsa& o)
    : qsecass(),
      direction(o.get_field<direction_t>(DIRECTION)),
      mtu(o.get_field<uint32_t>(MTU)),
      source(o.get_field<uint16_t>(SOURCE)),
      destination(o.get_field<uint16_t>(DESTINATION)),
      seqnum(o.get_field<uint32_t>(SEQNUM)),
      acknum(o.get_field<uint32_t>(ACKNUM)),
      doffset(o.get_field<uint8_t>(OFFSET)),
      flags(o.get_field<uint8_t>(FLAGS)),
      window(o.get_field<uint16_t>(RCVWINDOW)),
      urgpointer(o.get_field<uint16_t>(URGENT)),
      timeout(o.get_field<uint32_t>(TCPTIMEOUT)),
      seglen(o.get_field<uint32_t>(SEGLEN)),
      precedence(o.get_field<uint16_t>(PRECEDENCE)),
      snd_una(o.get_field<uint32_t>(SNDUNA)),
      snd_nxt(o.get_field<uint32_t>(SNDNXT)),
      snd_wnd(o.get_field<uint16_t>(SNDWND)),
      snd_up(o.get_field<uint16_t>(SNDUP)),
      snd_wl1(o.get_field<uint32_t>(SNDW1)),
      snd_wl2(o.get_field<uint32_t>(SNDW2)),
      iss(o.get_field<uint32_t>(ISS)),
      rcv_nxt(o.get_field<uint32_t>(RCVNXT)),
      rcv_wnd(o.get_field<uint16_t>(RCVWND)),
      rcv_up(o.get_field<uint16_t>(RCVUP)),
      irs(o.get_field<uint32_t>(IRS)) {}

qtcpsa::qtcpsa(std::shared_ptr<qtcpsa>& o) : qtcpsa(*o) {}

template <class T>
T qtcpsa::get_field(field_t field) {
    return table<T>().get(*this, field, report_field_line);
}

template <class T>
void qtcpsa::set_field(field_t field, T value) {
    table<T>().set(*this, field, value, report_field_line);
}

QV_FIELD_ACCESSORS(qtcpsa, direction_t)
QV_FIELD_ACCESSORS(qtcpsa, uint8_t)
QV_FIELD_ACCESSORS(qtcpsa, uint16_t)
QV_FIELD_ACCESSORS(qtcpsa, uint32_t)

bool qtcpsa::get_number(field_t field, uint64_t& value) {
    if (table<uint8_t>().gets(field))
        value = get_field<uint8_t>(field);
    else if (table<uint16_t>().gets(field))
        value = get_field<uint16_t>(field);
    else if (table<uint32_t>().gets(field))
        value = get_field<uint32_t>(field);
    else
        return false;
    return true;
}

bool qtcpsa::set_number(field_t field, uint64_t value) {
    if (table<uint8_t>().gets(field))
        set_field<uint8_t>(field, static_cast<uint8_t>(value));
    else if (table<uint16_t>().gets(field))
        set_field<uint16_t>(field, static_cast<uint16_t>(value));
    else if (table<uint32_t>().gets(field))
        set_field<uint32_t>(field, static_cast<uint32_t>(value));
    else
        return false;
    return true;
}

void qtcpsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    open_security(printer, "tcpsa");
    xml_attr(printer, "dir", direction);
    xml_attr(printer, "mtu", mtu);
    xml_attr(printer, "src", source);
    xml_attr(printer, "dst", destination);
    xml_attr(printer, "seqnum", seqnum);
    xml_attr(printer, "acknum", acknum);
    xml_attr(printer, "doffset", doffset);
    xml_attr(printer, "flags", flags);
    xml_attr(printer, "window", window);
    xml_attr(printer, "urgpointer", urgpointer);
    xml_attr(printer, "timeout", timeout);
    printer.CloseElement();
}

}  // namespace Quorvex
