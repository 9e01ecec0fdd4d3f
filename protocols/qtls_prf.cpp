// TLS key derivation over the mode layer's HMACs and AES-CMAC: the TLS PRF of
// SSL 3.0 to TLS 1.2 and HKDF for TLS 1.3.
#include <iostream>
#include <string>

#include "ciphers.h"
#include "qmodes.h"
#include "qtls.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

bool named(tls_ciphersuite_t suite, const char* token) {
    return EnumString<tls_ciphersuite_t>::From(suite).find(token) != std::string::npos;
}

uint8_t* ptr(bytes& a) { return a.empty() ? nullptr : a.get_ptr(); }

// One keyed MAC: HMAC with a hash, or AES-CMAC; `size` bytes per result.
struct mac {
    std::shared_ptr<qmodes> m;
    bool hmac;
    uint32_t size;

    bytes operator()(bytes msg) const {
        if (hmac)
            m->ProcessData(ptr(msg), msg.get_size());
        else
            m->ProcessData(ptr(msg), nullptr, msg.get_size(), nullptr, 0, nullptr, 0);
        bytes out(size);
        m->result(out.get_ptr(), size);
        return out;
    }
};

struct hmac_hash {
    auth_t auth;
    uint32_t size;
};
const hmac_hash kMd5{HMAC_MD5, 16}, kSha1{HMAC_SHA1, 20}, kSha256{HMAC_SHA2_256, 32},
    kSha384{HMAC_SHA2_384, 48};

mac make_hmac(const hmac_hash& h, bytes& key) {
    return {ciphers::get_auth(h.auth, ptr(key), key.get_size(), qmodes::ENCRYPT, 0, 0), true, h.size};
}

// P_hash of RFC 5246 section 5: A(0) = seed, A(i) = MAC(A(i-1)), output blocks
// MAC(A(i) || seed) until `length` bytes exist.
bytes p_hash(const mac& f, const bytes& seed, uint32_t length) {
    bytes out, a = seed;
    while (out.get_size() < length) {
        a = f(a);
        bytes block = a;
        block.append(seed);
        out.append(f(block));
    }
    out.resize(length);
    return out;
}

// HKDF's hash: "_SHA256", "_SHA384", else "_SHA". No suite name carries
// "_SHA512", so a SHA-512 choice could never be reached and there is none.
const hmac_hash* hkdf_hash(tls_ciphersuite_t suite) {
    if (named(suite, "_SHA256")) return &kSha256;
    if (named(suite, "_SHA384")) return &kSha384;
    if (named(suite, "_SHA")) return &kSha1;
    return nullptr;
}

void unsupported(const char* who, const char* what, tls_ciphersuite_t suite) {
    std::cerr << "In " << who << "::get_prf() unsupported " << what
              << " mode for ciphersuite : " << EnumString<tls_ciphersuite_t>::From(suite) << std::endl;
}

}  // namespace

void qtls::get_prf(tls_ciphersuite_t suite, bytes secret, bytes label, bytes seed, bytes_ptr& out,
                   unsigned int length) {
    bytes text = label;
    text.append(seed);
    if (named(suite, "_SHA256") || named(suite, "_SHA384")) {
        const hmac_hash& h = named(suite, "_SHA256") ? kSha256 : kSha384;
        out = std::make_shared<bytes>(p_hash(make_hmac(h, secret), text, length));
    } else if (named(suite, "_MD5") || named(suite, "_SHA")) {
        // RFC 2246 section 5: the halves share the middle byte of an odd secret.
        const uint32_t half = (secret.get_size() + 1) / 2;
        bytes s1 = secret.extract(0, half);
        bytes s2 = secret.extract(secret.get_size() - half, half);
        bytes result = p_hash(make_hmac(kMd5, s1), text, length);
        result ^= p_hash(make_hmac(kSha1, s2), text, length);
        out = std::make_shared<bytes>(result);
    } else if (named(suite, "_CCM")) {
        const uint32_t n = secret.get_size();
        if (n != 16 && n != 24 && n != 32) {
            // Without an AES key there is no CMAC: the mode layer would hand out
            // zero blocks that look like key material.
            std::cerr << "In qtls::get_prf() secret of " << n << " bytes is no AES key for ciphersuite : "
                      << EnumString<tls_ciphersuite_t>::From(suite) << std::endl;
            return;
        }
        mac cmac{ciphers::get_cipher(qmodes::AES, qmodes::ENCRYPT, qmodes::CMAC, ptr(secret), n, nullptr, 0,
                                     16, 0, 0),
                 false, 16};
        out = std::make_shared<bytes>(p_hash(cmac, text, length));
    } else if (named(suite, "_NULL_NULL")) {
        out = std::make_shared<bytes>(length);
    }
}

void qtls::hkdf_extract(tls_ciphersuite_t suite, bytes& salt, bytes& ikm, bytes_ptr& prk) {
    tls_kdf::hkdf_extract("qtls", suite, salt, ikm, prk);
}

void qtls::hkdf_expand(tls_ciphersuite_t suite, uint32_t length, bytes_ptr& prk, bytes_ptr& info,
                       bytes_ptr& okm) {
    tls_kdf::hkdf_expand("qtls", suite, length, prk, info, okm);
}

namespace tls_kdf {

void hkdf_extract(const char* who, tls_ciphersuite_t suite, bytes& salt, bytes& ikm, bytes_ptr& prk) {
    const hmac_hash* h = hkdf_hash(suite);
    if (!h) {
        unsupported(who, "HKDF", suite);
        return;
    }
    // HMAC keys an empty salt as HashLen zero bytes and hashes a salt longer
    // than its block first, as RFC 5869 asks.
    prk = std::make_shared<bytes>(make_hmac(*h, salt)(ikm));
}

void hkdf_expand(const char* who, tls_ciphersuite_t suite, uint32_t length, bytes_ptr& prk, bytes_ptr& info,
                 bytes_ptr& okm) {
    const hmac_hash* h = hkdf_hash(suite);
    if (!h) {
        unsupported(who, "PRF", suite);
        return;
    }
    // RFC 5869 section 2.3: L <= 255 * HashLen, the block counter being one byte;
    // past that the counter would wrap and the output is no HKDF.
    const uint64_t blocks = (uint64_t{length} + h->size - 1) / h->size;
    if (blocks > 255 || !prk) {
        std::cerr << "In " << who << "::get_prf() HKDF-Expand of " << length
                  << " bytes refused for ciphersuite : " << EnumString<tls_ciphersuite_t>::From(suite)
                  << (prk ? "" : " (no PRK)") << std::endl;
        return;
    }
    mac f = make_hmac(*h, *prk);
    bytes out, t;
    for (uint32_t i = 1; i <= blocks; ++i) {
        bytes block = t;
        if (info) block.append(*info);
        bytes counter(1);
        counter[0] = static_cast<uint8_t>(i);
        block.append(counter);
        t = f(block);
        out.append(t);
    }
    out.resize(length);
    okm = std::make_shared<bytes>(out);
}

}  // namespace tls_kdf

}  // namespace Quorvex
