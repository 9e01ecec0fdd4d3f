// Drawing cases of the TLS kinds. SSL, TLS and DTLS keys come from the TLS
// PRF of the suite, TLS 1.3 keys and IVs from HKDF, over random secrets; each default is drawn whether or not
// an attribute replaces it, so adding or removing an attribute never shifts the draws that follow.
#include "genvec_tls.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

// A given key length the suite's cipher does not take stays as given, said on
// one line: the engine refuses the key, so every protected record of the
// stream carries its key-size error (and a receiving stream is refused, its
// sender making none).
void say_key_kept(const tinyxml2::XMLElement* sec, const char* kind, const std::string& name,
                  uint32_t ckeylen, uint32_t takes) {
    if (!sec->Attribute("ckeylen") || ckeylen == takes) return;
    std::cerr << "In genvec, for " << kind << " the attribute ckeylen=" << ckeylen << " is no key length of "
              << name << " (" << takes << " bytes): kept, and its records carry the engine's key-size error"
              << std::endl;
}

// What the suite's records take of a length the engine would otherwise not
// judge, in words, or nothing when it takes the value: lengths of parts a
// record of the suite does not have (an IV of a stream cipher, a salt outside
// GCM and CCM, a MAC key or MAC under AEAD), IVs, salts and tags of another
// size than the suite's (a GCM nonce of salt and IV is 12 bytes), an HMAC cut
// longer than its digest.
struct untaken {
    const char* attribute;
    const char* what;
    std::string takes;
};
std::vector<untaken> untaken_lengths(const std::string& name, uint32_t icvlen, uint32_t akeylen,
                                     uint32_t ivlen, uint32_t saltlen) {
    const bool null_cipher = named(name, "WITH_NULL_"), null_mac = named(name, "WITH_NULL_NULL");
    const bool gcm = named(name, "_GCM"), ccm = named(name, "_CCM"),
               chacha = named(name, "CHACHA20_POLY1305");
    const bool aead = gcm || ccm || chacha;
    std::vector<untaken> out;
    // The MAC: AEAD tags of the suite, none for NULL_NULL, else an HMAC cut
    // to 1 byte up to its digest.
    if (aead) {
        const uint32_t tag = named(name, "CCM_8") ? 8 : 16;
        if (icvlen != tag) out.push_back({"icvlen", "tag", std::to_string(tag) + " bytes"});
    } else if (null_mac) {
        if (icvlen != 0) out.push_back({"icvlen", "MAC", "0: its records carry no MAC"});
    } else {
        const struct {
            const char* token;
            const char* hmac;
            uint32_t digest;
        } macs[] = {{"MD5", "HMAC-MD5", 16},        {"SHA224", "HMAC-SHA-224", 28},
                    {"SHA256", "HMAC-SHA-256", 32}, {"SHA384", "HMAC-SHA-384", 48},
                    {"SHA512", "HMAC-SHA-512", 64}, {"SHA", "HMAC-SHA-1", 20}};
        for (const auto& m : macs)
            if (named(name, m.token)) {
                if (icvlen == 0 || icvlen > m.digest)
                    out.push_back({"icvlen", "MAC",
                                   std::string(m.hmac) + ": 1 to " + std::to_string(m.digest) + " bytes"});
                break;
            }
    }
    if ((aead || null_mac) && akeylen != 0)
        out.push_back({"akeylen", "MAC key", "0: its records carry no HMAC"});
    // The IV: none for a stream or NULL cipher, the CBC block, the explicit
    // 8 bytes of a GCM or CCM nonce, the 12 ChaCha20-Poly1305 mixes.
    const uint32_t iv = null_cipher || named(name, "RC4")  ? 0
                        : chacha                           ? 12
                        : gcm || ccm || named(name, "DES") ? 8
                                                           : 16;
    if (ivlen != iv)
        out.push_back({"ivlen", "IV", iv == 0 ? "0: its cipher takes no IV" : std::to_string(iv) + " bytes"});
    const uint32_t salt = gcm ? 4 : ccm ? 3 : 0;
    if (saltlen != salt)
        out.push_back(
            {"saltlen", "salt", salt == 0 ? "0: its nonce has no salt" : std::to_string(salt) + " bytes"});
    return out;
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

    // The bulk cipher's key. A NULL cipher has none (the record says 0): its
    // length only places the MAC key in the key block, where it always was.
    const uint32_t cipher_key = qtls::key_length(suite);
    uint32_t ckeylen = named(name, "WITH_NULL_") ? (named(name, "256") ? 32 : 16) : cipher_key;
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
    // Given lengths only: the defaults are the suite's.
    for (const untaken& u : untaken_lengths(name, icvlen, akeylen, ivlen, saltlen))
        if (sec->Attribute(u.attribute))
            throw std::runtime_error(std::string("for TLS the attribute ") + u.attribute + "=" +
                                     sec->Attribute(u.attribute) + " is no " + u.what + " length of " + name +
                                     " (" + u.takes + ")");
    if (!named(name, "WITH_NULL_")) say_key_kept(sec, "TLS", name, ckeylen, cipher_key);

    bytes secret = rand->getbyte(32), label = rand->getbyte(32), seed = rand->getbyte(32);
    std::shared_ptr<bytes> block;
    qtls::get_prf(suite, secret, label, seed, block, ckeylen + ivlen + saltlen + akeylen);
    genvec_tls::key_material keys =
        genvec_tls::cut_key_block(block, {ckeylen, akeylen, saltlen, ivlen}, name);
    if (block) block->serase();
    // A key, salt or IV given whole has the byte count its length says.
    auto cipherkey = std::make_shared<bytes>(keys.cipherkey);
    if (ckeylen > 0)
        query_sized_array(sec, "TLS", "cipherkey", *cipherkey, "ckeylen is " + std::to_string(ckeylen));
    auto authkey = std::make_shared<bytes>(keys.authkey);
    if (akeylen > 0)
        query_sized_array(sec, "TLS", "authkey", *authkey, "akeylen is " + std::to_string(akeylen));
    auto salt = std::make_shared<bytes>(keys.salt);
    if (saltlen > 0) query_sized_array(sec, "TLS", "salt", *salt, "saltlen is " + std::to_string(saltlen));
    auto iv = std::make_shared<bytes>();
    if (!randiv) {
        *iv = keys.iv;
        if (ivlen > 0) query_sized_array(sec, "TLS", "iv", *iv, "ivlen is " + std::to_string(ivlen));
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
    const uint32_t cipher_key = qtls::key_length(suite);
    uint32_t ckeylen = cipher_key;
    query(sec, "ckeylen", ckeylen);
    uint32_t ivlen = 12;
    query(sec, "ivlen", ivlen);
    // The key block is HKDF output, at most 255 hash blocks (SHA-256 for all
    // but one suite); a tag is at most 16 bytes.
    const uint64_t hashlen = named(name, "_SHA384") ? 48 : 32;
    if (uint64_t{ckeylen} + ivlen > 255 * hashlen || icvlen > 16)
        throw std::runtime_error("for TLS13 lengths out of range : ckeylen " + std::to_string(ckeylen) +
                                 ", ivlen " + std::to_string(ivlen) + ", icvlen " + std::to_string(icvlen));
    say_key_kept(sec, "TLS13", name, ckeylen, cipher_key);

    bytes salt = rand->getbyte(32), ikm = rand->getbyte(32);
    rand->getbyte(32);  // a third secret, drawn and not used
    auto info = std::make_shared<bytes>(rand->getbyte("64..1024", 0));
    std::shared_ptr<bytes> prk, block;
    qtls::hkdf_extract(suite, salt, ikm, prk);
    qtls::hkdf_expand(suite, ckeylen + ivlen, prk, info, block);
    if (!block || block->get_size() != ckeylen + ivlen)
        throw std::runtime_error("for TLS13 no key block for ciphersuite : " + name);

    auto cipherkey = std::make_shared<bytes>(block->split(ckeylen));
    if (ckeylen > 0)
        query_sized_array(sec, "TLS13", "cipherkey", *cipherkey, "ckeylen is " + std::to_string(ckeylen));
    auto iv = std::make_shared<bytes>(block->split(ivlen));
    if (ivlen > 0) query_sized_array(sec, "TLS13", "iv", *iv, "ivlen is " + std::to_string(ivlen));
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
