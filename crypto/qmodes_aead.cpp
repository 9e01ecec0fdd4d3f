// Mode layer: the authenticated and MAC modes (GCM, CCM, XCBC-MAC, CMAC) and
// the AEAD constructions (SNOW-V-GCM, ChaCha20-Poly1305).
#include <crypto++/aes.h>
#include <crypto++/chachapoly.h>
#include <crypto++/misc.h>

#include <algorithm>
#include <cstring>

#include "qghash.h"
#include "qmodes.h"
#include "qmodes_internal.h"

namespace Quorvex {

using modes_detail::report;

namespace {

void xor_block(unsigned char* a, const unsigned char* b, unsigned int n) {
    for (unsigned int i = 0; i < n; ++i) a[i] ^= b[i];
}

// GCM advances only the low 32 bits of its counter block (SP 800-38D inc32).
void inc32(unsigned char* counter) {
    for (int i = 15; i >= 12; --i)
        if (++counter[i] != 0) break;
}

void put_be(unsigned char* p, unsigned int n, uint64_t v) {
    for (unsigned int i = 0; i < n; ++i) p[n - 1 - i] = static_cast<unsigned char>(v >> (8 * i));
}

// Left shift by one bit in GF(2^(8b)), reduced by rb.
void dbl(const unsigned char* in, unsigned char* out, unsigned int b, unsigned char rb) {
    unsigned char carry = 0;
    for (unsigned int i = b; i-- > 0;) {
        unsigned char next = in[i] >> 7;
        out[i] = static_cast<unsigned char>((in[i] << 1) | carry);
        carry = next;
    }
    if (carry) out[b - 1] ^= rb;
}

// CBC-MAC over whole blocks: mac = E(mac XOR block), block after block, in one
// call so that the cipher keeps its key schedule loaded between blocks.
void cbc_mac_blocks(CryptoPP::BlockTransformation& e, unsigned char* mac, const unsigned char* data,
                    size_t len) {
    using BT = CryptoPP::BlockTransformation;
    if (len)
        e.AdvancedProcessBlocks(mac, data, mac, len, BT::BT_DontIncrementInOutPointers | BT::BT_XorInput);
}

// CBC-MAC of a message with the final-block subkeys of CMAC and XCBC: a
// complete last block is XORed with kc, a partial one padded 80 00.. and XORed
// with kp. A message of 0 bytes is one padded block.
void cbc_mac_last(CryptoPP::BlockTransformation& e, unsigned int bs, const unsigned char* msg,
                  unsigned int len, const unsigned char* kc, const unsigned char* kp, unsigned char* mac) {
    std::memset(mac, 0, bs);
    unsigned int blocks = len ? (len + bs - 1) / bs : 1;
    cbc_mac_blocks(e, mac, msg, size_t(blocks - 1) * bs);
    unsigned int off = (blocks - 1) * bs, rest = len - off;
    unsigned char last[16] = {0};
    if (rest) std::memcpy(last, msg + off, rest);
    if (rest == bs) {
        xor_block(last, kc, bs);
    } else {
        last[rest] = 0x80;
        xor_block(last, kp, bs);
    }
    xor_block(mac, last, bs);
    e.ProcessBlock(mac);
}

}  // namespace

void qmodes::gcm_mode(unsigned char* in, unsigned char* out, unsigned int len, unsigned char* aad,
                      unsigned int aadlen) {
    if (!m_block || m_blocksize != 16) return;
    const bool encrypt = m_dir == ENCRYPT;
    unsigned char* X = m_tag.data();
    try {
        unsigned char H[16] = {0}, J0[16] = {0}, lengths[16];
        m_block->ProcessBlock(H);
        const qghash ghash(H);
        if (m_ivlen == 12) {
            std::memcpy(J0, m_iv.data(), 12);
            J0[15] = 1;
        } else {
            ghash.update(J0, m_iv.data(), m_ivlen);
            std::memset(lengths, 0, 8);
            put_be(lengths + 8, 8, uint64_t(m_ivlen) * 8);
            ghash.update(J0, lengths, 16);
        }
        std::memset(X, 0, 16);
        ghash.update(X, aad, aadlen);

        // The key stream from inc32(J0) on, a chunk of whole blocks at a time
        // so that the cipher can pipeline; the hash takes the cipher text of
        // each chunk whole (before the chunk is written, when decrypting in place).
        constexpr unsigned int chunk = 64 * 16;
        unsigned char counter[16];
        std::memcpy(counter, J0, 16);
        inc32(counter);
        for (unsigned int off = 0; off < len;) {
            const unsigned int n = std::min(chunk, len - off), whole = n / 16 * 16;
            if (!encrypt) ghash.update(X, in + off, n);
            counter_blocks(counter, 12, in + off, out + off, whole);
            if (whole < n) {
                unsigned char stream[16];
                m_block->ProcessBlock(counter, stream);
                CryptoPP::xorbuf(out + off + whole, in + off + whole, stream, n - whole);
            }
            if (encrypt) ghash.update(X, out + off, n);
            off += n;
        }
        put_be(lengths, 8, uint64_t(aadlen) * 8);
        put_be(lengths + 8, 8, uint64_t(len) * 8);
        ghash.update(X, lengths, 16);
        m_block->ProcessBlock(J0);
        xor_block(X, J0, 16);
    } catch (const std::exception& e) {
        report(std::string("In qmodes::gcm_mode() exception caught : ") + e.what());
    }
}

void qmodes::ccm_mode(unsigned char* in, unsigned char* out, unsigned int len, unsigned char* aad,
                      unsigned int aadlen) {
    if (!m_block || m_blocksize != 16) return;
    const unsigned int n = m_ivlen, q = 15 - n;  // the constructor holds n to 7..13
    if (!ccm_fits(n, len)) {
        report("In qmodes::ccm_mode(), message of " + std::to_string(len) +
               " bytes too long for a nonce of " + std::to_string(n) + " bytes");
        return;
    }
    const bool encrypt = m_dir == ENCRYPT;
    unsigned char* X = m_tag.data();
    try {
        unsigned char block[16] = {0}, counter[16] = {0}, S0[16], stream[16];
        // B0: flags, nonce, message length; the tag-length field keeps to its three bits.
        X[0] = static_cast<unsigned char>((aadlen ? 64 : 0) + ((((m_taglen - 2) / 2) & 7) << 3) + (q - 1));
        std::memcpy(X + 1, m_iv.data(), n);
        std::memset(X + 1 + n, 0, q);
        put_be(X + 16 - std::min(q, 4u), std::min(q, 4u), len);
        m_block->ProcessBlock(X);

        if (aadlen) {
            // Length prefix, then the data, folded 16 bytes at a time.
            unsigned int fill;
            if (aadlen < 65280) {
                put_be(block, 2, aadlen);
                fill = 2;
            } else {
                block[0] = 0xFF;
                block[1] = 0xFE;
                put_be(block + 2, 4, aadlen);
                fill = 6;
            }
            for (unsigned int off = 0; off < aadlen;) {
                unsigned int take = std::min(16 - fill, aadlen - off);
                std::memcpy(block + fill, aad + off, take);
                off += take;
                fill += take;
                if (fill == 16 || off == aadlen) {
                    std::memset(block + fill, 0, 16 - fill);
                    xor_block(X, block, 16);
                    m_block->ProcessBlock(X);
                    fill = 0;
                }
            }
        }

        counter[0] = static_cast<unsigned char>(q - 1);
        std::memcpy(counter + 1, m_iv.data(), n);
        m_block->ProcessBlock(counter, S0);
        increment(counter);
        // The MAC runs over the plain text: before encryption overwrites it, after
        // decryption has made it. Whole blocks go through the cipher in one call each.
        const unsigned int whole = len / 16 * 16, rest = len - whole;
        unsigned char last[16] = {0};
        if (encrypt) {
            cbc_mac_blocks(*m_block, X, in, whole);
            if (rest) std::memcpy(last, in + whole, rest);
        }
        counter_blocks(counter, 8, in, out, whole);
        if (rest) {
            m_block->ProcessBlock(counter, stream);
            CryptoPP::xorbuf(out + whole, in + whole, stream, rest);
        }
        if (!encrypt) {
            cbc_mac_blocks(*m_block, X, out, whole);
            if (rest) std::memcpy(last, out + whole, rest);
        }
        if (rest) {
            xor_block(X, last, 16);
            m_block->ProcessBlock(X);
        }
        xor_block(X, S0, 16);
    } catch (const std::exception& e) {
        report(std::string("In qmodes::ccm_mode() exception thrown : ") + e.what());
    }
}

void qmodes::xcbc_mode(unsigned char* in, unsigned char* /*out*/, unsigned int len) {
    if (!m_block || m_blocksize != 16) return;
    try {
        unsigned char k1[16], k2[16], k3[16];
        std::memset(k1, 1, 16);
        std::memset(k2, 2, 16);
        std::memset(k3, 3, 16);
        m_block->ProcessBlock(k1);
        m_block->ProcessBlock(k2);
        m_block->ProcessBlock(k3);
        CryptoPP::AES::Encryption e(k1, 16);
        cbc_mac_last(e, 16, in, len, k2, k3, m_tag.data());
    } catch (const std::exception& e) {
        report(std::string("In qmodes::xcbc_mode() exception caught : ") + e.what());
    }
}

void qmodes::cmac_mode(unsigned char* in, unsigned char* /*out*/, unsigned int len) {
    if (!m_block) return;
    const unsigned int b = m_blocksize;
    const unsigned char rb = b == 16 ? 0x87 : 0x1B;
    try {
        unsigned char L[16] = {0}, k1[16], k2[16];
        m_block->ProcessBlock(L);
        dbl(L, k1, b, rb);
        dbl(k1, k2, b, rb);
        cbc_mac_last(*m_block, b, in, len, k1, k2, m_tag.data());
    } catch (const std::exception& e) {
        report(std::string("In qmodes::cmac_mode() exception caught : ") + e.what());
    }
}

void qmodes::aead_mode(unsigned char* in, unsigned char* out, unsigned int len, unsigned char* aad,
                       unsigned int aadlen, unsigned char* tag, unsigned int taglen) {
    try {
        if (m_snowv) {
            m_snowv->ProcessData(in, aad, static_cast<int>(aadlen), out, static_cast<int>(len));
            m_snowv->result(m_tag.data(), 16);
            return;
        }
        if (!m_aead_chachapoly || (m_dir != ENCRYPT && m_dir != DECRYPT)) return;
        auto run = [&](CryptoPP::AuthenticatedSymmetricCipher& c, unsigned char* mac) {
            c.SetKeyWithIV(m_key.data(), m_key.size(), m_iv.data(), m_iv.size());
            c.Update(aad, aadlen);
            modes_detail::out_of_place(
                in, out, len,
                [&c](unsigned char* o, const unsigned char* i, size_t n) { c.ProcessData(o, i, n); });
            c.TruncatedFinal(mac, 16);
        };
        if (m_dir == ENCRYPT) {
            CryptoPP::ChaCha20Poly1305::Encryption enc;
            run(enc, m_tag.data());
            return;
        }
        // Verification reads only the taglen (1..16) bytes the caller holds; a
        // failure shows as a tag buffer of FF bytes.
        CryptoPP::ChaCha20Poly1305::Decryption dec;
        unsigned char computed[16];
        run(dec, computed);
        bool ok = tag && taglen >= 1 && taglen <= 16 && CryptoPP::VerifyBufsEqual(computed, tag, taglen);
        if (ok)
            std::memcpy(m_tag.data(), computed, 16);
        else
            std::fill(m_tag.begin(), m_tag.end(), 0xFF);
    } catch (const std::exception& e) {
        report(std::string("In qmodes::aead_mode() exception caught : ") + e.what());
    }
}

}  // namespace Quorvex
