// Drawing cases of the TLS kinds. TLS 1.3 keys and IVs come from HKDF over
// random secrets; each default is drawn whether or not an attribute replaces
// it, so adding or removing an attribute never shifts the draws that follow.
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "genvec.h"
#include "genvec_lists.h"
#include "qquorvex.h"
#include "qtls.h"
#include "qtlsa13.h"

namespace Quorvex {

namespace {

using genvec_lists::one_of;
using bytes = qarray<uint8_t>;

bool named(const std::string& name, const char* token) { return name.find(token) != std::string::npos; }

}  // namespace

void genvec::draw_tls13(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;
    tlstype_t type = APPLICATION;
    EnumString<tlstype_t>::To(type, rand->getstr("HANDSHAKE:APPLICATION"));
    tls_ciphersuite_t suite = TLS_NO_CIPHERSUITE;
    uint32_t arlen = 0;
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "ciphersuite") == 0)
            pick(suite, value);
        else if (std::strcmp(name, "type") == 0)
            pick(type, value);
        else if (std::strcmp(name, "name") == 0)
            check_record_name(3566, "TLS13", "TLSA13", name, value);
        else if (std::strcmp(name, "arlen") == 0)
            number_draw(value, arlen);
        // The generated file also carries "akeylen" and "authkey": accepted, so
        // that it reads back.
        else if (!one_of(name, {"seqnum", "dir", "icvlen", "ckeylen", "cipherkey", "saltlen", "salt", "ivlen",
                                "iv", "arwin", "mtu", "akeylen", "authkey"}))
            unknown_attribute(3602, "TLS13", name, value);
    });

    if (suite == TLS_NO_CIPHERSUITE)
        EnumString<tls_ciphersuite_t>::To(suite, rand->getstr(genvec_lists::tls13_suites));
    const std::string name = EnumString<tls_ciphersuite_t>::From(suite);
    if (name.empty() || !named(genvec_lists::tls13_suites, name.c_str()))
        throw std::runtime_error("on line 3631 for TLS13 incorrect ciphersuite requested : " + name);

    uint64_t seqnum = rand->get_u64();
    query(sec, "seqnum", seqnum);
    uint32_t icvlen = named(name, "CCM_8") ? 8 : 16;
    query(sec, "icvlen", icvlen);
    uint32_t ckeylen = named(name, "AES_256_GCM") || named(name, "CHACHA20") ? 32 : 16;
    query(sec, "ckeylen", ckeylen);
    uint32_t ivlen = 12;
    query(sec, "ivlen", ivlen);
    // The key block is HKDF output, at most 255 hash blocks (SHA-256 for all
    // but one suite); a tag is at most 16 bytes.
    const uint64_t hashlen = named(name, "_SHA384") ? 48 : 32;
    if (uint64_t{ckeylen} + ivlen > 255 * hashlen || icvlen > 16)
        throw std::runtime_error("for TLS13 lengths out of range : ckeylen " + std::to_string(ckeylen) +
                                 ", ivlen " + std::to_string(ivlen) + ", icvlen " + std::to_string(icvlen));

    bytes salt = rand->getbyte(32), ikm = rand->getbyte(32);
    rand->getbyte(32);  // a third secret, drawn and not used
    auto info = std::make_shared<bytes>(rand->getbyte("64..1024", 0));
    std::shared_ptr<bytes> prk, block;
    qtls::hkdf_extract(suite, salt, ikm, prk);
    qtls::hkdf_expand(suite, ckeylen + ivlen, prk, info, block);
    if (!block || block->get_size() != ckeylen + ivlen)
        throw std::runtime_error("for TLS13 no key block for ciphersuite : " + name);

    auto cipherkey = std::make_shared<bytes>(block->split(ckeylen));
    if (ckeylen > 0) query_array(sec, "cipherkey", *cipherkey);
    auto iv = std::make_shared<bytes>(block->split(ivlen));
    if (ivlen > 0) query_array(sec, "iv", *iv);
    arlen = 0;  // TLS 1.3 records keep no window
    uint32_t mtu = rand->get_uint("1..1500");
    query(sec, "mtu", mtu);

    auto record = std::make_shared<qtlsa13>(f.dir, suite, type, seqnum, icvlen, ivlen, iv, ckeylen, cipherkey,
                                            arlen, bytes(), mtu);
    register_stream(f, record, [&] {
        auto copy = std::make_shared<qtlsa13>(record);
        copy->set_field<direction_t>(DIRECTION, ENCAP);
        // A payload file is read by the generator itself: the engine has none.
        return qquorvex::get_tls13(rand, copy, f.replay);
    });
}

}  // namespace Quorvex
