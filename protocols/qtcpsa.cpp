#include "qtcpsa.h"

#include <iostream>
#include <type_traits>

namespace Quorvex {

// Per value type: the fields it reaches and the texts of its unknown-field lines.
template <class T>
struct tcpsa_fields;

#define QV_TCPSA_FIELDS(T, GET_LINE, FALLBACK, ...)                            \
    template <>                                                                \
    struct tcpsa_fields<T> {                                                   \
        static constexpr const char* get_line = GET_LINE;                      \
        static constexpr const char* set_line =                                \
            "In qtcpsa::set_field(field, " #T "), unknown field requested : "; \
        static T fallback() { return FALLBACK; }                               \
        static const field_slots<qtcpsa, T>& slots() {                         \
            static const field_slots<qtcpsa, T> s = {__VA_ARGS__};             \
            return s;                                                          \
        }                                                                      \
    };
QV_TCPSA_FIELDS(direction_t, "In qtcpsa::get_field(field), unknown direction_t field requested : ", ENCAP,
                {DIRECTION, &qtcpsa::direction})
QV_TCPSA_FIELDS(uint8_t,
                "In qtcpsa::get_field(field) with uint8_t return type, unknown field requested : ", 0,
                {OFFSET, &qtcpsa::doffset}, {FLAGS, &qtcpsa::flags})
QV_TCPSA_FIELDS(uint16_t,
                "In qtcpsa::get_field(field) with uint16_t return type, unknown field requested : ", 0,
                {SOURCE, &qtcpsa::source}, {DESTINATION, &qtcpsa::destination}, {RCVWINDOW, &qtcpsa::window},
                {URGENT, &qtcpsa::urgpointer}, {PRECEDENCE, &qtcpsa::precedence}, {SNDWND, &qtcpsa::snd_wnd},
                {SNDUP, &qtcpsa::snd_up}, {RCVWND, &qtcpsa::rcv_wnd}, {RCVUP, &qtcpsa::rcv_up})
QV_TCPSA_FIELDS(uint32_t,
                "In qtcpsa::get_field(field) with uint32_t return type, unknown field requested : ", 0,
                {SEQNUM, &qtcpsa::seqnum}, {MTU, &qtcpsa::mtu}, {ACKNUM, &qtcpsa::acknum},
                {SEGLEN, &qtcpsa::seglen}, {SNDUNA, &qtcpsa::snd_una}, {SNDNXT, &qtcpsa::snd_nxt},
                {SNDW1, &qtcpsa::snd_wl1}, {SNDW2, &qtcpsa::snd_wl2}, {ISS, &qtcpsa::iss},
                {RCVNXT, &qtcpsa::rcv_nxt}, {IRS, &qtcpsa::irs}, {TCPTIMEOUT, &qtcpsa::timeout})
#undef QV_TCPSA_FIELDS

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
    if (const T* p = tcpsa_fields<T>::slots().find(*this, field)) return *p;
    std::cerr << tcpsa_fields<T>::get_line << field_name(field) << std::endl;
    return tcpsa_fields<T>::fallback();
}

template <class T>
void qtcpsa::set_field(field_t field, T value) {
    if (T* p = tcpsa_fields<T>::slots().find(*this, field)) {
        *p = value;
        return;
    }
    std::cerr << tcpsa_fields<T>::set_line << field_name(field) << std::endl;
}

template direction_t qtcpsa::get_field<direction_t>(field_t);
template uint8_t qtcpsa::get_field<uint8_t>(field_t);
template uint16_t qtcpsa::get_field<uint16_t>(field_t);
template uint32_t qtcpsa::get_field<uint32_t>(field_t);
template void qtcpsa::set_field<direction_t>(field_t, direction_t);
template void qtcpsa::set_field<uint8_t>(field_t, uint8_t);
template void qtcpsa::set_field<uint16_t>(field_t, uint16_t);
template void qtcpsa::set_field<uint32_t>(field_t, uint32_t);

namespace {
// Runs `f` on the numeric member `field` reaches, whatever its width; Rec is
// qtcpsa or const qtcpsa.
template <class Rec, class F>
bool on_number(Rec& rec, field_t field, F&& f) {
    if (auto* p = tcpsa_fields<uint8_t>::slots().find(rec, field)) return f(p), true;
    if (auto* p = tcpsa_fields<uint16_t>::slots().find(rec, field)) return f(p), true;
    if (auto* p = tcpsa_fields<uint32_t>::slots().find(rec, field)) return f(p), true;
    return false;
}
}  // namespace

bool qtcpsa::get_number(field_t field, uint64_t& value) const {
    return on_number(*this, field, [&](auto* p) { value = *p; });
}

bool qtcpsa::set_number(field_t field, uint64_t value) {
    return on_number(*this, field,
                     [&](auto* p) { *p = static_cast<std::remove_pointer_t<decltype(p)>>(value); });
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
