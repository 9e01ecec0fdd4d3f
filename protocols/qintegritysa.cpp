// The integrity record: CRC parameters per kind, its field list, constructors and XML.
#include "qintegritysa.h"

#include <iostream>
#include <tuple>

#include "qcrc.h"
#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qintegritysa::bytes_ptr;

bytes tagged_copy(const bytes_ptr& p) { return p ? bytes(*p, BIG) : bytes(); }

// The CRC parameters the record carries for one algorithm: a named CRC's own,
// otherwise none.
constexpr crc_kind kNoCrc = {NULL_AUTH, 0, 0, 0, {false, true, true, true}};
const crc_kind& crc_of(auth_t auth) {
    const crc_kind* k = named_crc(auth);
    return k ? *k : kNoCrc;
}

// The flags a CRC record carries: those its kind computes with.
crc_flags carried(auth_t auth, crc_flags given) {
    return named_crc(auth) ? crc_flags_used(auth, given) : given;
}

}  // namespace

// "<text><auth> incorrect field used: <field>": the lines name the record's algorithm.
void qintegritysa::report_unknown(const qintegritysa& r, const char* text, field_t field) {
    std::cerr << text << EnumString<auth_t>::From(r.auth) << " incorrect field used: " << field_name(field)
              << std::endl;
}

// In the order of the element, after `dir` (the argument of to_xml, not the
// record's DIRECTION, which is held but not written). AKEYLEN is set by the
// constructors only; IVLEN is the IV's byte count.
const auto& qintegritysa::fields() {
    using q = qintegritysa;
    static const auto list = make_record_fields<q>(
        report_unknown,
        std::make_tuple(
            field_access<auth_t>{"For qintegritysa::get_field<auth_t>(), for auth: ",
                                 "For qintegritysa::set_field<auth_t>(), for auth: ", SHA1},
            field_access<direction_t>{"For qintegritysa::get_field<direction_t>(), for auth: ",
                                      "For qintegritysa::set_field<direction_t>(), for auth: ", ENC},
            field_access<bool>{"For qintegritysa::get_field<bool>(), for auth: ",
                               "For qintegritysa::get_field<direction_t>(), for auth: ", false},
            field_access<uint32_t>{"For qintegritysa::get_field<uin32_t>(), for auth: ",
                                   "For qintegritysa::set_field<uint32_t>(), for auth: ", 0},
            field_access<bytes>{"For qintegritysa::get_field<std::shared_ptr<qarray<uint8_t>>>(), for auth: ",
                                "For qintegritysa::set_field<qarray<uint8_t>>(), for auth: ", bytes()},
            field_access<bytes_ptr>{
                "For qintegritysa::get_field<std::shared_ptr<qarray<uint8_t>>>(), for auth: ",
                "For qintegritysa::set_field<std::shared_ptr<qarray<uint8_t>>>(), for auth: ", nullptr}),
        std::make_tuple(field(AUTH, &q::auth, "auth"), field(DIRECTION, &q::direction),
                        field(POLYNOMIAL, &q::polynomial, "polynomial"),
                        field(ZEROINIT, &q::zeroinit, "zeroinit"), field(SWAPIN, &q::swapin, "swapin"),
                        field(SWAPOUT, &q::swapout, "swapout"), field(COMPOUT, &q::compout, "compout"),
                        field(COUNT, &q::count, "count"), field(FRESH, &q::fresh, "fresh"),
                        field(ICVLEN, &q::icvlen, "icvlen"), field(AUTHKEY, &q::authkey, "authkey").shared(),
                        // A CRC has no key: its width, held in AKEYLEN, is what reads back.
                        field(AKEYLEN, &q::akeylen, "akeylen").ro().writes([](const q& r) {
                            return r.auth == CRC_POLY || named_crc(r.auth) ? r.akeylen : r.authkey.get_size();
                        }),
                        field(IV, &q::iv, "iv").shared(),
                        derived<q, uint32_t>(
                            IVLEN, [](const q& r) { return r.iv.get_size(); }, "ivlen")));
    return list;
}

QV_RECORD_FIELDS(qintegritysa)

qintegritysa::qintegritysa() = default;

qintegritysa::qintegritysa(auth_t auth)
    : auth(auth),
      akeylen(crc_of(auth).width),
      icvlen(crc_of(auth).bytes),
      polynomial(crc_of(auth).polynomial),
      zeroinit(crc_of(auth).flags.zeroinit),
      swapin(crc_of(auth).flags.swapin),
      swapout(crc_of(auth).flags.swapout),
      compout(crc_of(auth).flags.compout) {}

qintegritysa::qintegritysa(auth_t auth, uint32_t poly, uint32_t width, bool zeroinit, bool swapin,
                           bool swapout, bool compout)
    : auth(auth),
      akeylen(width),
      icvlen(crc_of(auth).bytes ? crc_of(auth).bytes : (width + 7) / 8),
      polynomial(poly) {
    const crc_flags f = carried(auth, {zeroinit, swapin, swapout, compout});
    this->zeroinit = f.zeroinit;
    this->swapin = f.swapin;
    this->swapout = f.swapout;
    this->compout = f.compout;
}

qintegritysa::qintegritysa(auth_t auth, bytes_ptr& key, bytes_ptr& iv, direction_t dir, uint32_t icvlen,
                           uint32_t count, uint32_t fresh)
    : auth(auth),
      direction(dir),
      authkey(tagged_copy(key)),
      iv(tagged_copy(iv)),
      akeylen(authkey.get_size()),
      icvlen(icvlen),
      count(count),
      fresh(fresh) {}

qintegritysa::qintegritysa(const qintegritysa& o) : qsecass() { fields().copy(*this, o); }

qintegritysa::qintegritysa(const std::shared_ptr<qintegritysa>& other)
    : qintegritysa(*copy_source(other, "qintegritysa")) {}

qintegritysa::~qintegritysa() {
    if (!authkey.empty()) authkey.serase();
    if (!iv.empty()) iv.serase();
}

void qintegritysa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    open_security(printer, "integritysa");
    xml_attr(printer, "dir", dir);
    fields().write(printer, *this);
    printer.CloseElement();
}

}  // namespace Quorvex
