// IKEv2 prf and prf+ over the mode layer's HMACs, AES-XCBC-MAC and AES-CMAC.
#include "qikeprf.h"

#include <iostream>
#include <string>

#include "ciphers.h"
#include "qmodes.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

// What a PRF transform is made of: an HMAC (with its plain hash for long keys)
// or an AES MAC mode; outlen is the prf output, block the HMAC block size.
struct prf_spec {
    bool hmac;
    auth_t mac;
    auth_t hash;
    qmodes::mode_t aes_mode;
    uint32_t outlen;
    uint32_t block;
};

const prf_spec* find_spec(prf_id_t prf) {
    static const prf_spec md5{true, HMAC_MD5, MD5, qmodes::AUTH, 16, 64};
    static const prf_spec sha1{true, HMAC_SHA1, SHA1, qmodes::AUTH, 20, 64};
    static const prf_spec xcbc{false, NULL_AUTH, NULL_AUTH, qmodes::XCBC_MAC, 16, 0};
    static const prf_spec sha256{true, HMAC_SHA2_256, SHA256, qmodes::AUTH, 32, 64};
    static const prf_spec sha384{true, HMAC_SHA2_384, SHA384, qmodes::AUTH, 48, 128};
    static const prf_spec sha512{true, HMAC_SHA2_512, SHA512, qmodes::AUTH, 64, 128};
    static const prf_spec cmac{false, NULL_AUTH, NULL_AUTH, qmodes::CMAC, 16, 0};
    switch (prf) {
        case PRF_HMAC_MD5:
            return &md5;
        case PRF_HMAC_SHA1:
            return &sha1;
        case PRF_AES128_XCBC:
            return &xcbc;
        case PRF_HMAC_SHA2_256:
            return &sha256;
        case PRF_HMAC_SHA2_384:
            return &sha384;
        case PRF_HMAC_SHA2_512:
            return &sha512;
        case PRF_AES128_CMAC:
            return &cmac;
        default:
            return nullptr;  // PRF_HMAC_TIGER and unassigned numbers
    }
}

// The bytes in the order the tag gives: LITTLE arrays read reversed.
bytes in_order(const bytes& a) { return bytes(a, BIG); }

uint8_t* ptr(bytes& a) { return a.empty() ? nullptr : a.get_ptr(); }

// A MAC object of the transform keyed with key as given; null when the mode
// layer refuses the key.
std::shared_ptr<qmodes> make_mac(const prf_spec& s, bytes& key) {
    std::shared_ptr<qmodes> m =
        s.hmac ? ciphers::get_auth(s.mac, ptr(key), key.get_size(), qmodes::ENCRYPT, 0, 0)
               : ciphers::get_cipher(qmodes::AES, qmodes::ENCRYPT, s.aes_mode, ptr(key), key.get_size(),
                                     nullptr, 0, 16, 0, 0);
    if (!m || !m->has_engine()) return nullptr;
    return m;
}

// One complete, independent MAC computation: n result bytes over msg.
bytes run_mac(qmodes& m, bool hmac, bytes& msg, uint32_t n) {
    if (hmac)
        m.ProcessData(ptr(msg), msg.get_size());
    else
        m.ProcessData(ptr(msg), nullptr, msg.get_size(), nullptr, 0, nullptr, 0);
    bytes out(n);
    m.result(out.get_ptr(), n);
    return out;
}

// The plain digest of data with the transform's hash.
bytes digest(const prf_spec& s, bytes& data) {
    std::shared_ptr<qmodes> h = ciphers::get_auth(s.hash, nullptr, 0, qmodes::ENCRYPT, 0, 0);
    return run_mac(*h, true, data, s.outlen);
}

// The 16-byte AES key of AES-XCBC-PRF-128 and AES-CMAC-PRF-128.
bytes aes_prf_key(const prf_spec& s, bytes& key) {
    if (key.get_size() == 16) return key;
    if (s.aes_mode == qmodes::XCBC_MAC && key.get_size() < 16) {
        bytes padded(key);
        padded.resize(16);
        return padded;
    }
    bytes zero(16);
    std::shared_ptr<qmodes> m = make_mac(s, zero);
    return run_mac(*m, false, key, 16);
}

void unsupported(const char* where, prf_id_t prf) {
    std::cerr << "In qikev2::" << where << "(), unsupported PRF mode : " << EnumString<prf_id_t>::From(prf)
              << std::endl;
}

void refused_key(const char* where, prf_id_t prf, uint32_t keylen) {
    std::cerr << "In qikev2::" << where << "(), key of " << keylen
              << " bytes refused for PRF mode : " << EnumString<prf_id_t>::From(prf) << std::endl;
}

}  // namespace

void qikeprf::get_prf(prf_id_t prf, bytes& key, bytes& data, std::shared_ptr<bytes>& out) {
    const prf_spec* s = find_spec(prf);
    if (!s) {
        unsupported("get_prf", prf);
        return;
    }
    bytes given = in_order(key);
    bytes message = in_order(data);
    bytes working;
    if (s->hmac) {
        working = given.get_size() > s->block ? digest(*s, given) : given;
        // Only the lengths: a key never reaches the output.
        if (given.get_size() > s->outlen)
            std::cout << "In qikev2::get_prf(), OLD KEY : " << given.get_size() << " bytes\n"
                      << "In qikev2::get_prf(), NEW KEY : " << working.get_size() << " bytes" << std::endl;
    } else {
        working = aes_prf_key(*s, given);
    }
    std::shared_ptr<qmodes> m = make_mac(*s, working);
    if (!m) {
        refused_key("get_prf", prf, working.get_size());
        return;
    }
    out = std::make_shared<bytes>(run_mac(*m, s->hmac, message, s->outlen));
}

uint64_t qikeprf::most_bytes(prf_id_t prf) {
    const prf_spec* s = find_spec(prf);
    return s ? uint64_t(s->outlen) * max_blocks : 0;
}

void qikeprf::get_prfplus(prf_id_t prf, bytes& key, bytes& seed, std::shared_ptr<bytes>& out,
                          uint32_t length) {
    const prf_spec* s = find_spec(prf);
    if (!s) {
        unsupported("get_prfplus", prf);
        return;
    }
    // RFC 7296 2.13: the counter is one byte, so prf+ ends after block 255.
    if (length > most_bytes(prf)) {
        const uint64_t blocks = (uint64_t(length) + s->outlen - 1) / s->outlen;
        std::cerr << "In qikev2::get_prfplus(), " << length << " bytes need " << blocks << " blocks of "
                  << s->outlen << " bytes, more than " << max_blocks << " : refused" << std::endl;
        return;
    }
    bytes given = in_order(key);
    std::shared_ptr<qmodes> m = make_mac(*s, given);
    if (!m) {
        refused_key("get_prfplus", prf, given.get_size());
        return;
    }
    const bytes S = in_order(seed);
    const uint8_t first = 1;
    bytes message = S;
    message.append(bytes(&first, 1));
    bytes stream;
    for (uint32_t n = 1; stream.get_size() < length; ++n) {
        bytes T = run_mac(*m, s->hmac, message, s->outlen);
        const uint8_t next = uint8_t(n + 1);
        message = T;
        message.append(S);
        message.append(bytes(&next, 1));
        stream.append(T);
    }
    stream.resize(length);
    out = std::make_shared<bytes>(stream);
}

}  // namespace Quorvex
