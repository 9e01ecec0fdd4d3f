// The MACsec secure association: its field list, enable rule, copies and XML.
#include "qmacsecsa.h"

#include <iostream>
#include <utility>

#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qmacsecsa::bytes_ptr;

}  // namespace

// The unknown-field texts, per value type T, named G in the getter's (the times say "time").
#define QV_MACSEC_TEXTS(T, G) QV_FIELD_TEXTS("qmacsecsa", T, G)
#define QV_MACSEC_SAME(T) QV_MACSEC_TEXTS(T, T)

QV_RECORD_PARAMS(qmacsecsa)

const auto& qmacsecsa::fields() {
    using q = qmacsecsa;
    // ENRECEIVE is set only while receiving, ENTRANSMIT only while sending;
    // either sets INUSE with it, which has no setter of its own.
    static const auto uses_xpn = [](const q& r) { return r.usext; };
    static const auto list = make_record_fields<q>(
        report_field_line,
        std::make_tuple(field_access<direction_t>{QV_MACSEC_SAME("direction_t"), ENCAP},
                        field_access<macsecmode_t>{QV_MACSEC_SAME("macsecmode_t"), AES_GCM_128},
                        field_access<std::string>{QV_MACSEC_TEXTS("std::string", "time"), std::string()},
                        field_access<bool>{QV_MACSEC_SAME("bool"), false},
                        field_access<uint8_t>{QV_MACSEC_SAME("uint8_t"), 0},
                        field_access<uint16_t>{QV_MACSEC_SAME("uint16_t"), 0},
                        field_access<uint32_t>{QV_MACSEC_SAME("uint32_t"), 0},
                        field_access<uint64_t>{QV_MACSEC_SAME("uint64_t"), 0},
                        field_access<bytes>{QV_MACSEC_SAME("qarray<uint8_t>"), bytes()},
                        field_access<bytes_ptr>{QV_MACSEC_SAME("std::shared_ptr<qarray<uint8_t>>"),
                                                std::make_shared<bytes>()}),
        std::make_tuple(
            field(DIRECTION, &q::direction, "dir"), field(MODE, &q::mode, "mode"),
            field(SOURCE, &q::source, "src"), field(DESTINATION, &q::destination, "dst"),
            field(SCI, &q::sci, "sci"), field(PN, &q::pn, "pn"), field(ETHERTYPE, &q::ethertype, "ethtype"),
            field(VLANTAG1, &q::vlantag1, "vlantag1"), field(VLANTAG2, &q::vlantag2, "vlantag2"),
            field(TCIAN, &q::tcian, "tcian"), field(SL, &q::sl, "sl"), field(ICVLEN, &q::icvlen, "icvlen"),
            field(USEXT, &q::usext, "usext"), field(INUSE, &q::inuse, "inuse").ro(),
            field(ENRECEIVE, &q::enreceive, "enreceive")
                .settable_when([](const q& r) { return is_receiving(r.direction); })
                .stores([](q& r, bool v) { r.enreceive = r.inuse = v; }),
            field(ENTRANSMIT, &q::entransmit, "entransmit")
                .settable_when([](const q& r) { return is_sending(r.direction); })
                .stores([](q& r, bool v) { r.entransmit = r.inuse = v; }),
            field(PROTECTFRAMES, &q::protectframes, "protectframes"),
            // NULL_MACSEC frames are protected under the key too (integrity only
            // unless the TCI/AN asks for more): the element carries it in every mode.
            field(CKEYLEN, &q::ckeylen, "keylen"), field(SAKEY, &q::sakey, "sakey").shared(),
            // The extended packet numbers' values are written only with them.
            field(SSCI, &q::ssci, "ssci").when(uses_xpn), field(XPN, &q::xpn, "xpn").when(uses_xpn),
            field(SALT, &q::salt, "salt").shared().when(uses_xpn), field(ARLEN, &q::arlen, "arlen"),
            field(ARWIN, &q::arwin, "arwin"),
            // Not written.
            field(CREATETIME, &q::createtime), field(STARTTIME, &q::starttime),
            field(STOPTIME, &q::stoptime)));
    return list;
}
#undef QV_MACSEC_SAME
#undef QV_MACSEC_TEXTS

template <typename T>
auto qmacsecsa::unknown_line() const {
    return [this](const char* text, field_t field) {
        std::cerr << text << field_name(field);
        if constexpr (std::is_same_v<T, bool>)
            std::cerr << ", DIR : " << EnumString<direction_t>::From(direction);
        std::cerr << std::endl;
    };
}

QV_RECORD_FIELDS_LINE(qmacsecsa, unknown_line<T>())

qmacsecsa::qmacsecsa() = default;

qmacsecsa::qmacsecsa(params p) : qmacsecsa_params(std::move(p)) {
    // Every sending direction transmits as ENCAP does, every receiving one receives as DECAP does.
    if ((is_sending(direction) && entransmit) || (is_receiving(direction) && enreceive)) {
        inuse = true;
        sakey = bytes(sakey, BIG);
        salt = bytes(salt, BIG);
        return;
    }
    inuse = false;
    sakey = bytes();
    salt = bytes();
    std::cerr << "In qmacsecsa::qmacsecsa(...), direction : " << EnumString<direction_t>::From(direction)
              << " and enable : "
              << (is_sending(direction) ? 0
                  : enreceive           ? 1
                                        : 0)
              << " incorrect" << std::endl;
}

qmacsecsa::qmacsecsa(const qmacsecsa& o) : qsecass() { fields().copy(*this, o); }

qmacsecsa::qmacsecsa(const std::shared_ptr<qmacsecsa>& o) : qmacsecsa(*copy_source(o, "qmacsecsa")) {}

qmacsecsa::~qmacsecsa() {
    sakey.serase();
    salt.serase();
    arwin.serase();
}

void qmacsecsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    direction = dir;
    fields().write_element(printer, "macsecsa", *this);
}

}  // namespace Quorvex
