// The integrity engine: the authenticator for each algorithm, how the data is
// fed to it, ICV generation and check.
#include "qintegrity.h"

#include "ciphers.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

enum : uint32_t {
    SITE_ICV = 276,
    SITE_NO_RECORD_ENCAP = 280,
    SITE_NO_RECORD_DECAP = 281,
    SITE_TOO_LONG = 282,
    SITE_REFUSED_ENCAP = 283,
    SITE_REFUSED_DECAP = 284
};

bool is_crc(auth_t a) { return a >= CRC5 && a <= CRC_POLY; }
bool is_aes_mac(auth_t a) { return a == AES_XCBC_MAC || a == AES_CMAC || a == AES_GMAC; }
bool counts_bits(auth_t a) { return a == SNOWA || a == ZUCA; }
// Keyed algorithms and CRCs: the mode layer refuses a key (or IV) or CRC width
// they cannot take. The others without an authenticator behind them keep their
// all-zero ICV.
bool refusable(auth_t a) { return (a >= HMAC_MD5 && a <= AES_GMAC) || counts_bits(a) || is_crc(a); }

// The engine's typed accessors: fields passed on to the record, the texts that
// report another field, and the getter's result for it.
template <class T>
using passing = passed_fields<T, const char*>;
template <class T>
const passing<T>& passed();
template <>
const passing<direction_t>& passed() {
    static const passing<direction_t> p{{DIRECTION},
                                        "In qintegrity::set_field<direction_t>(), unknown field requested: ",
                                        {DIRECTION},
                                        "In qintegrity::get_field<direction_t>(), unknown field requested: ",
                                        DEC};
    return p;
}
template <>
const passing<auth_t>& passed() {
    static const passing<auth_t> p{{AUTH},
                                   "In qintegrity::set_field<auth_t>(), unknown field requested: ",
                                   {AUTH},
                                   "In qintegrity::get_field<auth_t>(), unknown field requested: ",
                                   SHA1};
    return p;
}
template <>
const passing<uint32_t>& passed() {
    static const passing<uint32_t> p{{ICVLEN, FRESH, COUNT, IVLEN},
                                     "In qintegrity::set_field<uint32_t>(), unknown field requested: ",
                                     {AKEYLEN, ICVLEN, FRESH, COUNT},
                                     "In qintegrity::get_field<uint32_t>(), unknown field requested: ",
                                     0};
    return p;
}

}  // namespace

qintegrity::qintegrity(std::shared_ptr<qintegritysa>& record)
    : qrecord_engine(record), auth(sa ? sa->get_field<auth_t>(AUTH) : SHA1) {}

std::shared_ptr<qmodes> qintegrity::build_authenticator() {
    const uint32_t akeylen = sa->get_field<uint32_t>(AKEYLEN);
    // The CRC the record describes; a named kind without a width (a keyed
    // record) is its own CRC.
    if (is_crc(auth))
        return ciphers::get_crc(auth, sa->get_field<uint32_t>(POLYNOMIAL), akeylen,
                                sa->get_field<bool>(ZEROINIT), sa->get_field<bool>(SWAPIN),
                                sa->get_field<bool>(SWAPOUT), sa->get_field<bool>(COMPOUT));

    bytes key = sa->get_field<bytes>(AUTHKEY);
    std::shared_ptr<qmodes> a;
    if (counts_bits(auth)) {
        // The 3GPP DIRECTION bit: 1 on the downlink.
        a = ciphers::get_auth(auth, key.get_ptr(), key.get_size(),
                              direction == DOWNLINK ? qmodes::ENCRYPT : qmodes::DECRYPT,
                              sa->get_field<uint32_t>(COUNT), sa->get_field<uint32_t>(FRESH));
    } else {
        // AKEYLEN is the length handed over; a key shorter than it is read
        // zero-extended, never past its end.
        if (key.get_size() < akeylen) key.resize(akeylen);
        if (is_aes_mac(auth)) {
            bytes iv = sa->get_field<bytes>(IV);
            const qmodes::mode_t mode = auth == AES_XCBC_MAC ? qmodes::XCBC_MAC
                                        : auth == AES_CMAC   ? qmodes::CMAC
                                                             : qmodes::GCM;
            a = ciphers::get_cipher(qmodes::AES, direction == ENC ? qmodes::ENCRYPT : qmodes::DECRYPT, mode,
                                    key.get_ptr(), akeylen, iv.get_ptr(), iv.get_size(), 16, 0, 0);
        } else {
            a = ciphers::get_auth(auth, key.get_ptr(), akeylen, qmodes::ENCRYPT, 0, 0);
        }
    }
    key.serase();  // the authenticator holds its own copy
    return a;
}

bool qintegrity::refused(bytes_ptr& output, uint32_t site) {
    authenticator = build_authenticator();
    if (!refusable(auth) || (authenticator && authenticator->has_engine())) return false;
    update_status(make_status(INTEGRITY, ERR_AUTH_KEY_SIZE, site));
    if (!output) output = std::make_shared<bytes>();
    output->clear();
    return true;
}

bytes qintegrity::compute_icv(bytes& data, uint32_t icvlen) {
    const uint32_t n = data.get_size();
    if (auth == AES_GMAC) {
        authenticator->ProcessData(nullptr, nullptr, 0, data.get_ptr(), n, nullptr, 0);  // all of it is AAD
    } else if (auth == AES_XCBC_MAC || auth == AES_CMAC) {
        bytes scratch(16);
        authenticator->ProcessData(data.get_ptr(), scratch.get_ptr(), n, nullptr, 0, nullptr, 0);
    } else if (counts_bits(auth)) {
        if (n > UINT32_MAX / 8)
            update_status(make_status(INTEGRITY, ERR_PROGRAMMING, SITE_TOO_LONG));  // no bit count for it
        else
            authenticator->ProcessData(data.get_ptr(), n * 8);
    } else {
        authenticator->ProcessData(data.get_ptr(), n);
    }
    bytes icv(icvlen);
    authenticator->result(icv.get_ptr(), icvlen);
    return icv;
}

void qintegrity::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    if (!have_record(INTEGRITY, SITE_NO_RECORD_ENCAP)) return;
    bytes data = input ? bytes(*input, BIG) : bytes();
    update_status(0);
    if (refused(output, SITE_REFUSED_ENCAP)) return;
    bytes icv = compute_icv(data, sa->get_field<uint32_t>(ICVLEN));
    if (!output) output = std::make_shared<bytes>();
    output->update(0, icv);
}

void qintegrity::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    if (!have_record(INTEGRITY, SITE_NO_RECORD_DECAP)) return;
    if (refused(output, SITE_REFUSED_DECAP)) return;
    const uint32_t icvlen = sa->get_field<uint32_t>(ICVLEN);
    bytes data = input ? bytes(*input, BIG) : bytes();
    bytes received;
    const uint32_t n = data.get_size();
    if (n >= icvlen) {
        received = data.extract(n - icvlen, icvlen);
        data.resize(n - icvlen);
    } else {
        data.clear();  // no room for the ICV: the check fails
    }
    bytes computed = compute_icv(data, icvlen);
    if (!output) output = std::make_shared<bytes>();
    if (computed == received) {
        output->update(0, computed);
    } else {
        update_status(make_status(INTEGRITY, ERR_ICV, SITE_ICV));
        *output = bytes(icvlen);
    }
}

template <typename T>
T qintegrity::get_field(field_t field) {
    const passing<T>& p = passed<T>();
    if (sa && p.gets(field)) return sa->get_field<T>(field);
    report_field_line(p.get_report, field);
    return p.fallback;
}

template <typename T>
void qintegrity::set_field(field_t field, T value) {
    const passing<T>& p = passed<T>();
    if (sa && p.sets(field))
        sa->set_field<T>(field, value);
    else
        report_field_line(p.set_report, field);
}

QV_FIELD_ACCESSORS(qintegrity, direction_t)
QV_FIELD_ACCESSORS(qintegrity, auth_t)
QV_FIELD_ACCESSORS(qintegrity, uint32_t)

}  // namespace Quorvex
