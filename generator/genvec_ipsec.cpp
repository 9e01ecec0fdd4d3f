// Drawing case of IPsec ESP streams: every open parameter of the security
// association is drawn, the keys, salt and IV come out of one IKEv2 prf+ run
// over a drawn seed, and attributes replace what they name. Each default is
// drawn whether or not an attribute replaces it, so the draws that follow never
// shift with the input.
#include <cstring>
#include <string>
#include <vector>

#include "genvec.h"
#include "genvec_lists.h"
#include "qikeprf.h"
#include "qipsec.h"
#include "qipsecsa.h"
#include "qmodes.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using genvec_lists::one_of;

bool is_combined(cipher_t c) {
    return c == AES_CCM || c == AES_GCM || c == CHACHA20_POLY1305 || c == CAMELLIA_CCM || c == CAMELLIA_GCM;
}
bool is_counter(cipher_t c) { return c == AES_CTR || c == CAMELLIA_CTR; }
bool is_ccm(cipher_t c) { return c == AES_CCM || c == CAMELLIA_CCM; }

// Next headers a tunnel does not carry: the IPv6 extension headers and AH.
bool refused_tunnel_nh(iana_t nh) {
    return nh == HOPOPT || nh == IPV6_ROUTE || nh == IPV6_FRAG || nh == AH || nh == IPV6_OPTS;
}

// Bytes of the prf+ output taken in order.
class key_material {
public:
    explicit key_material(const bytes& all) : all(all) {}
    bytes next(uint32_t n) {
        bytes part = all.extract(at, n);
        at += n;
        return part;
    }

private:
    const bytes& all;
    uint32_t at = 0;
};

struct fixed_length {
    uint32_t value, takes;
};
using length_sources = std::vector<std::pair<const char*, const char*>>;

// A length that leaves the packet's bytes without the layout a device of the
// record's cipher and authentication follows (RFC 4303 and the RFCs of each
// algorithm), or beyond what the algorithm makes, is refused naming the
// attribute it came from: an IV or salt of another length than the cipher
// carries, an ICV longer than the MAC or AEAD tag, an AES MAC key that is no
// AES key. A key length the cipher cannot take stays for the engine to refuse
// packet by packet, as it does with ckeylen.
void refuse_unexplained_lengths(cipher_t cipher, auth_t auth, uint32_t icvlen, fixed_length iv,
                                fixed_length salt, uint32_t akeylen, const length_sources& sources) {
    const std::string cipher_name = EnumString<cipher_t>::From(cipher),
                      auth_name = EnumString<auth_t>::From(auth);
    auto refuse = [&](const char* length, uint32_t value, const std::string& what) {
        std::string named = std::string("the attribute ") + length + "=" + std::to_string(value);
        for (const auto& source : sources)
            if (std::strcmp(source.first, length) == 0 && std::strcmp(source.second, length) != 0)
                named =
                    std::string("the attribute ") + source.second + " of " + std::to_string(value) + " bytes";
        throw std::runtime_error("for IPSEC " + named + " is no " + what);
    };
    auto bytes_text = [](uint32_t n) { return "(" + std::to_string(n) + " bytes)"; };
    if (iv.value != iv.takes) refuse("ivlen", iv.value, cipher_name + " IV length " + bytes_text(iv.takes));
    if (salt.value != salt.takes)
        refuse("saltlen", salt.value, cipher_name + " salt length " + bytes_text(salt.takes));
    if (is_combined(cipher)) {
        if (is_ccm(cipher) && (icvlen < 4 || icvlen > 16 || icvlen % 2 != 0))
            refuse("icvlen", icvlen, cipher_name + " tag length (4, 6, 8, 10, 12, 14 or 16 bytes)");
        if (!is_ccm(cipher) && (icvlen < 1 || icvlen > 16))
            refuse("icvlen", icvlen, cipher_name + " tag length (1 to 16 bytes)");
        return;
    }
    if (const uint32_t digest = qmodes::hmac_digest_size(auth); digest && (icvlen < 1 || icvlen > digest))
        refuse("icvlen", icvlen, auth_name + " ICV length (1 to " + std::to_string(digest) + " bytes)");
    if (auth == AES_XCBC_MAC && (icvlen < 1 || icvlen > 16))
        refuse("icvlen", icvlen, auth_name + " ICV length (1 to 16 bytes)");
    // XCBC-MAC derives its keys with AES-128 (RFC 3566); CMAC runs on any AES key.
    if (auth == AES_XCBC_MAC && akeylen != 16)
        refuse("akeylen", akeylen, auth_name + " key length (16 bytes)");
    if (auth == AES_CMAC && akeylen != 16 && akeylen != 24 && akeylen != 32)
        refuse("akeylen", akeylen, auth_name + " key length (16, 24 or 32 bytes)");
}

}  // namespace

void genvec::draw_ipsec(frame& f) {
    const tinyxml2::XMLElement* sec = f.security;

    // Steps before the attribute loop.
    cipher_t cipher = AES_CBC;
    EnumString<cipher_t>::To(cipher,
                             rand->getstr("DES_CBC:TDES_CBC:AES_CBC:AES_CTR:AES_CCM:AES_GCM:CAMELLIA_CBC:"
                                          "CAMELLIA_CTR:CAMELLIA_CCM:CAMELLIA_GCM:CHACHA20_POLY1305"));
    auth_t auth = NULL_AUTH;
    EnumString<auth_t>::To(auth, rand->getstr("NULL_AUTH:HMAC_MD5:HMAC_SHA1:HMAC_SHA2_224:HMAC_SHA2_256:"
                                              "HMAC_SHA2_384:HMAC_SHA2_512:HMAC_SHA3_224:HMAC_SHA3_256:"
                                              "HMAC_SHA3_384:HMAC_SHA3_512:AES_XCBC_MAC:AES_CMAC"));
    ipmode_t mode_ = TUNNEL;
    EnumString<ipmode_t>::To(mode_, rand->getstr("TRANSPORT:TUNNEL"));
    iana_t version = f.ipver;

    iana_t nh = version;
    bytes exthdr;
    if (mode_ == TUNNEL) {
        const std::string spec = genvec_lists::next_header_positions();
        do nh = EnumString<iana_t>::GetIdx(rand->get_int(spec.c_str()));
        while (refused_tunnel_nh(nh));
        if (version == IPV6) {
            query_array(sec, "exthdr", exthdr);
            rand->getstr("NOEXT:NOEXT");  // kept for the draw sequence; the name is not used
        }
    }
    // A generated file carries the record's extension headers whatever the
    // draws of its reading say.
    if (mode == 2) query_array(sec, "exthdr", exthdr);
    bool jumbogram = rand->getbool();
    query(sec, "jumbogram", jumbogram);
    bool audit = rand->getbool();
    query(sec, "audit", audit);
    const std::string log_suffix = rand->getname(6);
    std::string auditlog = audit ? "./audit/ipsec_audit" + log_suffix + ".log" : "";

    // Attribute loop.
    uint32_t arlen = 0;
    bool arlen_drawn = false;
    each_attribute(sec, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "name") == 0)
            check_record_name(2387, "IPSEC", "IPSECSA", name, value);
        else if (std::strcmp(name, "ver") == 0)
            pick(version, value);
        else if (std::strcmp(name, "cipher") == 0)
            pick(cipher, value);
        else if (std::strcmp(name, "auth") == 0)
            pick(auth, value);
        else if (std::strcmp(name, "mode") == 0)
            pick(mode_, value);
        else if (std::strcmp(name, "nh") == 0)
            pick(nh, value);
        else if (std::strcmp(name, "auditlog") == 0)
            auditlog = sec->Attribute("auditlog");
        else if (std::strcmp(name, "arlen") == 0)
            arlen_drawn = number_draw(value, arlen);
        else if (!one_of(name,
                         {"dir",        "spi",     "seqnum",   "extseqnum",    "arwin",        "ckeylen",
                          "cipherkey",  "akeylen", "authkey",  "ivlen",        "iv",           "saltlen",
                          "salt",       "bytecnt", "lifetime", "seqnumovrflw", "statefulfrag", "bypassdf",
                          "bypassdscp", "nat",     "nchk",     "dsecn",        "ttl",          "flags",
                          "natsrc",     "natdst",  "id",       "label",        "fragoff",      "morefrag",
                          "fragid",     "mtu",     "src",      "dst",          "exthdr",       "icvlen",
                          "hdrlen",     "tfclen",  "usext",    "randiv",       "jumbogram",    "audit"}))
            unknown_attribute(2493, "IPsec", name, value);
    });
    if (!arlen_drawn) query(sec, "arlen", arlen);
    // The log is opened under the working directory by every engine built on
    // this record: a name that would leave it is refused here, before it
    // reaches a generated file.
    if (!auditlog.empty() && !qauditlog::acceptable(auditlog))
        throw std::runtime_error("for IPsec the audit log \"" + auditlog +
                                 "\" is refused: it must be a relative path without \"..\"");

    // Steps after the loop.
    if (is_combined(cipher)) auth = NONE_AUTH;
    uint32_t icvlen = rand->get_uint("8:12:16");
    query(sec, "icvlen", icvlen);
    // Without an ICV (NONE_AUTH takes none either, outside the combined modes)
    // the record says 0 bytes, as the packet carries.
    if (auth == AES_CMAC)
        icvlen = 12;
    else if (auth == NULL_AUTH || (auth == NONE_AUTH && !is_combined(cipher)))
        icvlen = 0;
    if (mode_ == TRANSPORT) nh = version;

    uint32_t spi = rand->get_u32();
    query(sec, "spi", spi);
    uint32_t seqnum = rand->get_u32();
    query(sec, "seqnum", seqnum);
    uint32_t extseqnum = rand->get_u32();
    query(sec, "extseqnum", extseqnum);

    bytes arwin;
    window_rule(f, "IPsec", arlen, arwin);

    // The length attributes read, each as given, for a refusal of the key
    // material they ask for. A length not given is that of its array when the
    // array is given whole, so that a key, salt or IV given alone is used as
    // given; the default is drawn before either, whatever they say.
    std::vector<std::string> lengths_given;
    length_sources length_source;  // length attribute, and the attribute it came from
    auto query_length = [&](const char* name, const char* array, uint32_t& value) {
        query(sec, name, value);
        if (const char* given = sec->Attribute(name)) {
            lengths_given.push_back(std::string(name) + "=" + given);
            length_source.emplace_back(name, name);
        } else if (const char* text = sec->Attribute(array);
                   value != 0 && text && *text && XMLUtil::IsArray(text)) {
            // (A cipher that takes none, NULL_CIPHER, keeps none.)
            bytes whole;
            QueryArrayAttribute(sec, array, &whole);
            value = whole.get_size();
            length_source.emplace_back(name, array);
        }
    };
    uint32_t ckeylen = cipher == NULL_CIPHER         ? 0
                       : cipher == DES_CBC           ? 8
                       : cipher == TDES_CBC          ? 24
                       : cipher == CHACHA20_POLY1305 ? 32
                                                     : rand->get_uint("16:24:32");
    query_length("ckeylen", "cipherkey", ckeylen);
    const uint32_t cipher_ivlen = cipher == NULL_CIPHER                         ? 0
                                  : cipher == AES_CBC || cipher == CAMELLIA_CBC ? 16
                                                                                : 8;
    uint32_t ivlen = cipher_ivlen;
    query_length("ivlen", "iv", ivlen);
    const bool salted = is_combined(cipher) || is_counter(cipher);
    uint32_t saltlen = 0, akeylen = 0, cipher_saltlen = 0;
    if (salted) {
        saltlen = cipher_saltlen = is_ccm(cipher) ? 3 : 4;
        query_length("saltlen", "salt", saltlen);
        if (is_counter(cipher)) {
            akeylen = 16;
            query_length("akeylen", "authkey", akeylen);
        }
    } else {
        akeylen = 16;
        query_length("akeylen", "authkey", akeylen);
    }

    // Key material: prf+ over a drawn key seed and nonce.
    const bytes seed_bytes = rand->getbyte(32);
    qarray<uint32_t> nonce_words = rand->getword(2);
    bytes nonce(nonce_words, BIG);
    const std::string prf_name = rand->getstr(
        "PRF_HMAC_MD5:PRF_HMAC_SHA1:PRF_HMAC_SHA2_256:PRF_HMAC_SHA2_384:PRF_HMAC_SHA2_512:PRF_AES128_XCBC:"
        "PRF_AES128_CMAC");
    prf_id_t prf = PRF_HMAC_SHA2_256;
    EnumString<prf_id_t>::To(prf, prf_name);
    bytes prf_key = seed_bytes.extract(0, prf == PRF_HMAC_MD5 ? 16 : prf == PRF_HMAC_SHA1 ? 20 : 32);
    const uint64_t total = uint64_t(ckeylen) + ivlen + saltlen + akeylen;
    if (total > qikeprf::most_bytes(prf)) {
        std::string named;
        for (const std::string& given : lengths_given) named += (named.empty() ? "" : " ") + given;
        const bool several = lengths_given.size() > 1;
        throw std::runtime_error("for IPsec " + std::string(several ? "the attributes " : "the attribute ") +
                                 named + (several ? " ask for " : " asks for ") + std::to_string(total) +
                                 " bytes of key material (ckeylen " + std::to_string(ckeylen) + ", ivlen " +
                                 std::to_string(ivlen) + ", saltlen " + std::to_string(saltlen) +
                                 ", akeylen " + std::to_string(akeylen) + "), more than the " +
                                 std::to_string(qikeprf::most_bytes(prf)) + " bytes prf+ derives with " +
                                 prf_name);
    }
    refuse_unexplained_lengths(cipher, auth, icvlen, {ivlen, cipher_ivlen}, {saltlen, cipher_saltlen},
                               akeylen, length_source);
    auto material = std::make_shared<bytes>();
    if (total > 0) {
        qikeprf().get_prfplus(prf, prf_key, nonce, material, static_cast<uint32_t>(total));
        if (material->get_size() < total)
            throw std::runtime_error("for IPsec no key material of " + std::to_string(total) +
                                     " bytes could be derived");
    }
    prf_key.serase();

    key_material keys(*material);
    auto cipherkey = std::make_shared<bytes>();
    auto authkey = std::make_shared<bytes>();
    auto salt = std::make_shared<bytes>();
    auto iv = std::make_shared<bytes>();
    // A given array of another byte count than its length says is refused.
    auto take = [&](const char* array, const char* length, uint32_t n, bytes& into) {
        into = keys.next(n);
        query_sized_array(
            sec, "IPSEC", array, into,
            std::string(length) + "=" + std::to_string(n) + " asks for " + std::to_string(n) + " bytes");
    };
    if (ckeylen > 0) take("cipherkey", "ckeylen", ckeylen, *cipherkey);
    auto take_authkey = [&] { take("authkey", "akeylen", akeylen, *authkey); };
    auto take_salt = [&] { take("salt", "saltlen", saltlen, *salt); };
    if (is_counter(cipher)) {
        take_authkey();
        take_salt();
    } else if (is_combined(cipher)) {
        take_salt();
    } else {
        take_authkey();
    }
    if (ivlen > 0) take("iv", "ivlen", ivlen, *iv);
    material->serase();

    uint64_t bytecnt = 0, lifetime = UINT64_MAX;
    query(sec, "bytecnt", bytecnt);
    query(sec, "lifetime", lifetime);

    bool seqnumovrflw = false, statefulfrag = false;
    if (f.dir == ENCAP) {
        seqnumovrflw = rand->getbool();
        query(sec, "seqnumovrflw", seqnumovrflw);
        query(sec, "statefulfrag", statefulfrag);
    }

    bool bypassdf = true, bypassdscp = true, nat = false, nchk = false;
    uint16_t natsrc = 0, natdst = 0;
    if (mode_ == TUNNEL) {
        bypassdf = rand->getbool();
        query(sec, "bypassdf", bypassdf);
        bypassdscp = rand->getbool();
        query(sec, "bypassdscp", bypassdscp);
        nat = rand->getbool();
        query(sec, "nat", nat);
        if (nat) {
            nchk = rand->getbool();
            query(sec, "nchk", nchk);
            natsrc = rand->get_u16();
            natdst = rand->get_u16();
            query(sec, "natsrc", natsrc);
            query(sec, "natdst", natdst);
        }
    }

    uint8_t dsecn = rand->get_u8();
    query(sec, "dsecn", dsecn);
    uint8_t ttl = 255;
    query(sec, "ttl", ttl);
    const uint8_t flags = bypassdf ? 0 : 2;

    uint16_t id = 1;
    uint32_t label = 0;
    if (version == IPV4) {
        id = rand->get_u16();
        query(sec, "id", id);
    } else {
        label = rand->get_u32() & 0xFFFFF;
        query(sec, "label", label);
    }
    uint32_t mtu = rand->get_uint("1..1500");
    query(sec, "mtu", mtu);
    const uint32_t addrlen = version == IPV4 ? 4 : 16;
    bytes src = rand->getbyte(addrlen);
    query_array(sec, "src", src);
    bytes dst = rand->getbyte(addrlen);
    query_array(sec, "dst", dst);
    uint32_t hdrlen = rand->get_uint(version == IPV4 ? "20" : "40");
    query(sec, "hdrlen", hdrlen);
    uint32_t tfclen = rand->getbool() ? rand->get_uint("1..512") : 0;
    query(sec, "tfclen", tfclen);
    bool usext = rand->getbool();
    query(sec, "usext", usext);
    bool randiv = rand->getbool();
    query(sec, "randiv", randiv);
    // Streams that send with random IVs or TFC padding cannot be compared byte
    // for byte: the testbench decapsulates the device's output first.
    const bool postprocess = is_sending(f.dir) && (randiv || tfclen != 0);
    // What a receiver reads it by, where one reads the stream's packets.
    if (postprocess || !is_sending(f.dir)) {
        const std::string stream =
            postprocess ? "sending stream checked by decapsulation" : "receiving stream";
        // Extension headers a receiver cannot walk to ESP.
        if (version == IPV6 && !qipsec::exthdr_walked(exthdr))
            throw std::runtime_error("on line 2494 for IPSEC a " + stream +
                                     " with exthdr=" + sec->Attribute("exthdr") +
                                     " is refused: a receiver walks no single extension header of " +
                                     std::to_string(exthdr.get_size()) + " bytes from it to ESP");
    }

    // Received packets find their flow by the SPI.
    claim_identifier(f, "IPsec", {part(sec, "spi", spi, [this] { return rand->get_u32(); })});

    qipsecsa::params p;
    p.direction = f.dir;
    p.version = version;
    p.mode = mode_;
    p.spi = spi;
    p.seqnum = seqnum;
    p.extseqnum = extseqnum;
    p.arlen = arlen;
    p.arwin = arwin;
    p.cipher = cipher;
    p.ckeylen = ckeylen;
    p.cipherkey = *cipherkey;
    p.auth = auth;
    p.akeylen = akeylen;
    p.authkey = *authkey;
    p.ivlen = ivlen;
    p.iv = *iv;
    p.saltlen = saltlen;
    p.salt = *salt;
    p.bytecnt = bytecnt;
    p.lifetime = lifetime;
    p.seqnumovrflw = seqnumovrflw;
    p.statefulfrag = statefulfrag;
    p.bypassdf = bypassdf;
    p.bypassdscp = bypassdscp;
    p.nat = nat;
    p.nchk = nchk;
    p.dsecn = dsecn;
    p.ttl = ttl;
    p.flags = flags;
    p.natsrc = natsrc;
    p.natdst = natdst;
    p.id = id;
    p.label = label;
    p.fragoff = 0;
    p.morefrag = false;
    p.fragid = 0;
    p.mtu = mtu;
    p.src = src;
    p.dst = dst;
    p.exthdr = exthdr;
    p.nh = nh;
    p.icvlen = icvlen;
    p.hdrlen = hdrlen;
    p.tfclen = tfclen;
    p.usext = usext;
    p.randiv = randiv;
    p.jumbogram = jumbogram;
    p.audit = audit;
    p.auditlog = auditlog;
    auto record = std::make_shared<qipsecsa>(std::move(p));
    cipherkey->serase();
    authkey->serase();
    salt->serase();

    auto copy_in = [&](direction_t dir) {
        auto copy = std::make_shared<qipsecsa>(record);
        copy->set_field<direction_t>(DIRECTION, dir);
        return copy;
    };
    register_stream(
        f, record, [&] { return copy_in(ENCAP); }, postprocess);
}

}  // namespace Quorvex
