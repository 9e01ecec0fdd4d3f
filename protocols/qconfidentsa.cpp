// The confidentiality record: its field list, constructors and XML.
#include "qconfidentsa.h"

#include <iostream>
#include <tuple>

#include "qrecord_fields.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = qconfidentsa::bytes_ptr;

// A null pointer gives an empty array, so the record can be built before a key or IV exists.
// Otherwise the pointed-to array is copied through the BIG constructor, the same way the engines
// take their input.
bytes tagged_copy(const bytes_ptr& p) { return p ? bytes(*p, BIG) : bytes(); }

}  // namespace

// "<text><field>, CIPHER: <cipher>": the lines name the record's cipher.
void qconfidentsa::report_unknown(const qconfidentsa& r, const char* text, field_t field) {
    // The cipher is printed for every field type, including a failed cipher_t request, so each
    // line shows which record was asked.
    std::cerr << text << field_name(field) << ", CIPHER: " << EnumString<cipher_t>::From(r.cipher)
              << std::endl;
}

// In the order of the element, after `dir` (the argument of to_xml, not the
// record's DIRECTION, which is held but not written, as is BLOCKSIZE). The key's
// and IV's lengths are their byte counts, read only. The getters of the scalar
// types share the setters' texts.
const auto& qconfidentsa::fields() {
    using q = qconfidentsa;
    // Built on the first call and shared by every record. Each entry of the first tuple holds a
    // type's getter text, its setter text, and the value a getter returns for an unknown field.
    // The second tuple maps each field_t to a member or a computed value, plus its XML name.
    // CKEYLEN and IVLEN are computed from the arrays on each read, so storing a new key or IV
    // changes them with it.
    static const auto list = make_record_fields<q>(
        report_unknown,
        std::make_tuple(
            field_access<cipher_t>{
                "In qconfidentsa::set_field<cipher_t>(), unknown field requested: ",
                "In qconfidentsa::set_field<cipher_t>(), unknown field requested: ", AES_CBC},
            field_access<direction_t>{
                "In qconfidentsa::set_field<direction_t>(), unknown field requested: ",
                "In qconfidentsa::set_field<direction_t>(), unknown field requested: ", ENC},
            field_access<uint32_t>{"In qconfidentsa::set_field<uint32_t>(), unknown field requested: ",
                                   "In qconfidentsa::set_field<uint32_t>(), unknown field requested: ", 0},
            field_access<uint8_t>{"In qconfidentsa::set_field<uint8_t>(), unknown field requested: ",
                                  "In qconfidentsa::set_field<bearer_t>(), unknown field requested: ", 0},
            field_access<bytes>{
                "In qconfidentsa::get_field<qarray<uint8_t>>(), unknown field requested: ",
                "In qconfidentsa::set_field<std::shared_ptr<qarray<uint8_t>>>(), unknown field "
                "requested: ",
                bytes()},
            field_access<bytes_ptr>{
                "In qconfidentsa::get_field<std::shared_ptr<qarray<uint8_t>>>(), unknown field "
                "requested: ",
                "In qconfidentsa::set_field<std::shared_ptr<qarray<uint8_t>>>(), unknown field "
                "requested: ",
                nullptr}),
        std::make_tuple(field(CIPHER, &q::cipher, "cipher"), field(DIRECTION, &q::direction),
                        field(COUNT, &q::count, "count"), field(BEARER, &q::bearer, "bearer"),
                        field(ICVLEN, &q::icvlen, "icvlen"), field(AADLEN, &q::aadlen, "aadlen"),
                        field(CIPHERKEY, &q::cipherkey, "cipherkey").shared(),
                        derived<q, uint32_t>(
                            CKEYLEN, [](const q& r) { return r.cipherkey.get_size(); }, "ckeylen"),
                        field(IV, &q::iv, "iv").shared(),
                        derived<q, uint32_t>(
                            IVLEN, [](const q& r) { return r.iv.get_size(); }, "ivlen"),
                        field(BLOCKSIZE, &q::blocksize)));
    return list;
}

QV_RECORD_FIELDS(qconfidentsa)

uint32_t qconfidentsa::blocksize_of(cipher_t c) {
    // Only the ECB and CBC values of the block families are listed, so the CTR, CCM and GCM
    // values, the stream ciphers and the unknown values all give 0. For example, DES_CBC gives 8
    // and AES_CBC gives 16.
    switch (c) {
        case DES_ECB:
        case DES_CBC:
        case TDES_ECB:
        case TDES_CBC:
            return 8;
        case AES_ECB:
        case AES_CBC:
        case SERPENT_ECB:
        case SERPENT_CBC:
        case CAMELLIA_ECB:
        case CAMELLIA_CBC:
        case ARIA_ECB:
        case ARIA_CBC:
        case SEED_ECB:
        case SEED_CBC:
        case SM4_ECB:
        case SM4_CBC:
            return 16;
        default:
            return 0;
    }
}

qconfidentsa::qconfidentsa() = default;

// BLOCKSIZE has no parameter: it always comes from the cipher through blocksize_of. The caller's
// key and IV pointers are read here, not kept.
qconfidentsa::qconfidentsa(cipher_t cipher, direction_t dir, bytes_ptr& key, bytes_ptr& iv, uint32_t icvlen,
                           uint32_t aadlen, uint32_t count, uint8_t bearer)
    : cipher(cipher),
      direction(dir),
      cipherkey(tagged_copy(key)),
      iv(tagged_copy(iv)),
      blocksize(blocksize_of(cipher)),
      icvlen(icvlen),
      aadlen(aadlen),
      count(count),
      bearer(bearer) {}

// The base is default-built, then every field in the list is copied through its member. The
// computed lengths need no copy of their own.
qconfidentsa::qconfidentsa(const qconfidentsa& o) : qsecass() { fields().copy(*this, o); }

// Delegates to the copy constructor on the record that copy_source returns for other.
qconfidentsa::qconfidentsa(const std::shared_ptr<qconfidentsa>& other)
    : qconfidentsa(*copy_source(other, "qconfidentsa")) {}

// The key and IV contents are erased before the record's storage goes, as the engines do with
// their local copies.
qconfidentsa::~qconfidentsa() {
    cipherkey.serase();
    iv.serase();
}

// open_security opens the element that CloseElement ends here. The fields are written between the
// two calls, in the order of the field list.
void qconfidentsa::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    open_security(printer, "confidentsa");
    xml_attr(printer, "dir", dir);
    fields().write(printer, *this);
    printer.CloseElement();
}

}  // namespace Quorvex
