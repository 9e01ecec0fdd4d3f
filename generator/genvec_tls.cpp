// Drawing cases of the TLS kinds. SSL, TLS and DTLS keys come from the TLS
// PRF of the suite, TLS 1.3 keys and IVs from HKDF, over random secrets; each default is drawn whether or not
// an attribute replaces it, so adding or removing an attribute never shifts the draws that follow.
#include "genvec_tls.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "genvec.h"
#include "genvec_lists.h"
#include "qtls.h"
#include "qtlsa.h"
#include "qtlsa13.h"

namespace Quorvex {

namespace {

using genvec_lists::one_of;
using bytes = qarray<uint8_t>;

bool named(const std::string& name, const char* token) { return name.find(token) != std::string::npos; }

// The suite list of a version and the line of its error.
struct suite_list {
    const char* names;
    int line;
};
suite_list suites_of(tlsver_t ver) {
    switch (ver) {
        case SSL30:
            return {genvec_lists::ssl30_suites, 3936};
        case TLS10:
            return {genvec_lists::tls10_suites, 3961};
        case TLS11:
            return {genvec_lists::tls11_suites, 3986};
        default:
            return {genvec_lists::tls12_suites, 4011};
    }
}

// The widest lengths a record may ask for: a key or MAC key of a hash block, an
// IV, salt or ICV of a hash output. They size the key block and the engine's arrays.
constexpr uint32_t kLongestKey = 128, kLongestIv = 64;

// A heartbeat record is never sent: a receiving stream would be handed nothing.
void refuse_unsent(int line, const char* kind, tlstype_t type, direction_t dir) {
    if (type == HEARTBEAT && !is_sending(dir))
        throw std::runtime_error("on line " + std::to_string(line) + " for " + kind +
                                 " the attribute type=HEARTBEAT makes no record to receive, with direction " +
                                 EnumString<direction_t>::From(dir));
}

}  // namespace

genvec_tls::key_material genvec_tls::cut_key_block(const std::shared_ptr<bytes>& block,
                                                   const key_lengths& lengths, const std::string& suite) {
    const uint64_t length = uint64_t{lengths.cipherkey} + lengths.authkey + lengths.salt + lengths.iv;
    // A PRF that computed nothing, or fewer bytes, leaves nothing to cut.
    if (!block || block->get_size() != length)
        throw std::runtime_error("for TLS no key block of " + std::to_string(length) +
                                 " bytes for ciphersuite : " + suite);
    key_material keys;
    keys.cipherkey = block->extract(0, lengths.cipherkey);
    keys.authkey = block->extract(lengths.cipherkey, lengths.authkey);
    keys.salt = block->extract(lengths.cipherkey + lengths.authkey, lengths.salt);
    keys.iv = block->extract(lengths.cipherkey + lengths.authkey + lengths.salt, lengths.iv);
    return keys;
}

void genvec::draw_tls(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;
    tlstype_t type = APPLICATION;
    EnumString<tlstype_t>::To(type, rand->getstr("HANDSHAKE:APPLICATION"));
    tlsver_t ver = TLS12;
    EnumString<tlsver_t>::To(ver, rand->getstr("SSL30:TLS10:TLS11:TLS12:DTLS"));
    tls_ciphersuite_t suite = TLS_NO_CIPHERSUITE;
    uint32_t arlen = 0;
    bool arlen_drawn = false;
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "ciphersuite") == 0)
            pick(suite, value);
        else if (std::strcmp(name, "ver") == 0)
            pick(ver, value);
        else if (std::strcmp(name, "type") == 0)
            pick(type, value);
        else if (std::strcmp(name, "name") == 0)
            check_record_name(3866, "TLS", "TLSA", name, value);
        else if (std::strcmp(name, "arlen") == 0)
            arlen_drawn = number_draw(value, arlen);
        else if (!one_of(name,
                         {"epoch", "seqnum", "dir", "icvlen", "ivex", "encthenmac", "ckeylen", "cipherkey",
                          "akeylen", "authkey", "randiv", "saltlen", "salt", "ivlen", "iv", "arwin", "mtu"}))
            unknown_attribute(3908, "TLS", name, value);
    });
    if (!arlen_drawn) query(sec, "arlen", arlen);
    refuse_unsent(3909, "TLS", type, f.dir);

    // The version chooses the list the suite must come from.
    const suite_list list = suites_of(ver);
    if (suite == TLS_NO_CIPHERSUITE) EnumString<tls_ciphersuite_t>::To(suite, rand->getstr(list.names));
    const std::string name = EnumString<tls_ciphersuite_t>::From(suite);
    if (name.empty() || suite == TLS_NO_CIPHERSUITE || !named(list.names, name.c_str()))
        throw std::runtime_error("on line " + std::to_string(list.line) +
                                 " for TLS incorrect ciphersuite requested : " + name +
                                 ", for version requested : " + EnumString<tlsver_t>::From(ver));

    uint16_t epoch = rand->get_u16();
    query(sec, "epoch", epoch);
    if (ver != DTLS) epoch = 0;
    constexpr uint64_t kLastDtlsNumber = 0xFFFFFFFFFFFFull;  // a DTLS record carries 48 bits
    uint64_t seqnum = rand->get_u64();
    if (ver == DTLS) seqnum &= kLastDtlsNumber;
    query(sec, "seqnum", seqnum);
    if (ver == DTLS && seqnum > kLastDtlsNumber)
        throw std::runtime_error("on line 3911 for TLS the attribute seqnum=" + std::to_string(seqnum) +
                                 " is beyond the 48 bits a DTLS record carries (at most " +
                                 std::to_string(kLastDtlsNumber) + ")");

    const bool aead = named(name, "GCM") || named(name, "CCM") || named(name, "CHACHA");
    uint32_t icvlen = 0;
    bool encthenmac = false;
    if (named(name, "WITH_NULL_NULL")) {
        icvlen = 0;
    } else if (aead) {
        icvlen = named(name, "CCM_8") ? 8 : 16;
    } else {
        icvlen = rand->get_uint("8:12:16");
        const bool stream = named(name, "RC4") || named(name, "CTR") || named(name, "NULL_CIPHER");
        encthenmac = stream || ver == SSL30 ? false : rand->getbool();
    }
    query(sec, "icvlen", icvlen);
    query(sec, "encthenmac", encthenmac);

    uint32_t ckeylen = named(name, "256")        ? 32
                       : named(name, "DES40")    ? 8
                       : named(name, "3DES_EDE") ? 24
                       : named(name, "DES")      ? 8
                                                 : 16;
    query(sec, "ckeylen", ckeylen);
    uint32_t akeylen = aead || named(name, "CHACHA20") || named(name, "WITH_NULL_NULL") ? 0 : 16;
    query(sec, "akeylen", akeylen);
    bool randiv = rand->getbool();
    query(sec, "randiv", randiv);
    const bool counter = named(name, "GCM") || named(name, "CTR") || named(name, "CCM");
    uint32_t ivlen = named(name, "RC4") || named(name, "WITH_NULL") ? 0
                     : named(name, "DES")                           ? 8
                     : counter                                      ? 8
                     : named(name, "CHACHA20")                      ? 12
                                                                    : 16;
    query(sec, "ivlen", ivlen);
    uint32_t saltlen = counter ? (named(name, "CCM") ? 3 : 4) : 0;
    query(sec, "saltlen", saltlen);
    // The lengths size the key block and the record's arrays: checked before
    // anything is derived.
    if (ckeylen > kLongestKey || akeylen > kLongestKey || ivlen > kLongestIv || saltlen > kLongestIv ||
        icvlen > kLongestIv)
        throw std::runtime_error("for TLS lengths out of range : ckeylen " + std::to_string(ckeylen) +
                                 ", akeylen " + std::to_string(akeylen) + ", ivlen " + std::to_string(ivlen) +
                                 ", saltlen " + std::to_string(saltlen) + ", icvlen " +
                                 std::to_string(icvlen));

    bytes secret = rand->getbyte(32), label = rand->getbyte(32), seed = rand->getbyte(32);
    std::shared_ptr<bytes> block;
    qtls::get_prf(suite, secret, label, seed, block, ckeylen + ivlen + saltlen + akeylen);
    genvec_tls::key_material keys =
        genvec_tls::cut_key_block(block, {ckeylen, akeylen, saltlen, ivlen}, name);
    if (block) block->serase();
    auto cipherkey = std::make_shared<bytes>(keys.cipherkey);
    if (ckeylen > 0) query_array(sec, "cipherkey", *cipherkey);
    auto authkey = std::make_shared<bytes>(keys.authkey);
    if (akeylen > 0) query_array(sec, "authkey", *authkey);
    auto salt = std::make_shared<bytes>(keys.salt);
    if (saltlen > 0) query_array(sec, "salt", *salt);
    auto iv = std::make_shared<bytes>();
    if (!randiv) {
        *iv = keys.iv;
        if (ivlen > 0) query_array(sec, "iv", *iv);
    }
    for (bytes* part : {&keys.cipherkey, &keys.authkey, &keys.salt, &keys.iv})
        if (!part->empty()) part->serase();

    bytes arwin;
    if (ver == DTLS)
        window_rule(f, "TLS", arlen, arwin);
    else
        arlen = 0;
    uint32_t mtu = rand->get_uint("1..1500");
    query(sec, "mtu", mtu);
    const bool ivex = true;

    qtlsa::params p;
    p.direction = f.dir;
    p.suite = suite;
    p.version = ver;
    p.type = type;
    p.epoch = epoch;
    p.seqnum = seqnum;
    p.icvlen = icvlen;
    p.ivlen = ivlen;
    p.iv = *iv;
    p.ckeylen = ckeylen;
    p.cipherkey = *cipherkey;
    p.akeylen = akeylen;
    p.authkey = *authkey;
    p.saltlen = saltlen;
    p.salt = *salt;
    p.arlen = arlen;
    p.arwin = arwin;
    p.mtu = mtu;
    p.randiv = randiv;
    p.ivex = ivex;
    p.encthenmac = encthenmac;
    auto record = std::make_shared<qtlsa>(std::move(p));
    for (auto* secret_part : {cipherkey.get(), authkey.get(), salt.get(), iv.get()})
        if (!secret_part->empty()) secret_part->serase();

    // Records with a fresh IV each cannot be compared byte for byte: the
    // testbench opens the device's records first.
    const bool postprocess = is_sending(f.dir) && randiv;
    register_stream(
        f, record,
        [&] {
            auto copy = std::make_shared<qtlsa>(record);
            copy->set_field<direction_t>(DIRECTION, ENCAP);
            // A payload file is read by the generator itself: the engine has none.
            return copy;
        },
        postprocess);
}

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
    refuse_unsent(3603, "TLS13", type, f.dir);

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

    qtlsa13::params p;
    p.direction = f.dir;
    p.suite = suite;
    p.type = type;
    p.seqnum = seqnum;
    p.icvlen = icvlen;
    p.ivlen = ivlen;
    p.iv = *iv;
    p.ckeylen = ckeylen;
    p.cipherkey = *cipherkey;
    p.arlen = arlen;
    p.arwin = bytes();
    p.mtu = mtu;
    auto record = std::make_shared<qtlsa13>(std::move(p));
    register_stream(f, record, [&] {
        auto copy = std::make_shared<qtlsa13>(record);
        copy->set_field<direction_t>(DIRECTION, ENCAP);
        // A payload file is read by the generator itself: the engine has none.
        return copy;
    });
}

}  // namespace Quorvex
