// Mode layer: cipher construction, the plain block modes (ECB, CBC, CTR), the
// seven-argument dispatch, context and the debugging dumps.
#include "qmodes.h"

#include <crypto++/aes.h>
#include <crypto++/aria.h>
#include <crypto++/camellia.h>
#include <crypto++/cryptlib.h>
#include <crypto++/des.h>
#include <crypto++/misc.h>
#include <crypto++/seed.h>
#include <crypto++/serpent.h>
#include <crypto++/sm4.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qmodes_internal.h"

namespace Quorvex {

using modes_detail::report;

namespace {

// Builds either the Encryption or the Decryption object of cipher C, keyed by its constructor. A
// key length that Crypto++ rejects throws here, and the constructor's catch handles it.
template <class C>
std::unique_ptr<CryptoPP::BlockTransformation> make_block(bool encrypt, const unsigned char* key,
                                                          unsigned int keylen) {
    if (encrypt) return std::make_unique<typename C::Encryption>(key, keylen);
    return std::make_unique<typename C::Decryption>(key, keylen);
}

// Relies on the enumerators from AES to SM4 being contiguous and holding just the eight block
// ciphers, in the order the name table below lists them.
bool is_block_cipher(qmodes::cipher_t c) { return c >= qmodes::AES && c <= qmodes::SM4; }

// Key lengths are in bytes. ARC4 accepts anything from 0 to 16, so an empty key passes. ChaCha20
// is held to 32 bytes only in AEAD and STREAM, and any cipher not listed passes.
bool key_length_ok(qmodes::cipher_t c, qmodes::mode_t m, unsigned int n) {
    switch (c) {
        case qmodes::DES:
            return n == 8;
        case qmodes::TDES:
            return n == 24;
        case qmodes::AES:
        case qmodes::SERPENT:
        case qmodes::CAMELLIA:
        case qmodes::ARIA:
        case qmodes::SEED:
            return n == 16 || n == 24 || n == 32;
        case qmodes::SM4:
        case qmodes::SNOW3G:
            return n == 16;
        case qmodes::SNOWV:
        case qmodes::SNOWV_GCM:
            return n == 32;
        case qmodes::ZUC:
            return n == 16 || n == 32;
        case qmodes::ARC4:
            return n <= 16;
        case qmodes::CHACHA20:
            return (m != qmodes::AEAD && m != qmodes::STREAM) || n == 32;
        default:
            return true;
    }
}

// Returns true when the cipher may not run in that mode. For example, AES with GCM is allowed,
// while DES with GCM or CMAC is refused. TDES keeps CMAC, and the 8-byte-block CMAC in
// qmodes_aead.cpp serves it. AUTH and GMAC are never refused here.
bool mode_refused(qmodes::cipher_t c, qmodes::mode_t m) {
    using q = qmodes;
    auto any = [m](std::initializer_list<q::mode_t> l) {
        return std::find(l.begin(), l.end(), m) != l.end();
    };
    switch (c) {
        case q::AES:
        case q::SERPENT:
            return any({q::AEAD, q::STREAM});
        case q::DES:
            return any({q::GCM, q::CCM, q::XCBC_MAC, q::CMAC, q::AEAD, q::STREAM});
        case q::TDES:
            return any({q::GCM, q::CCM, q::XCBC_MAC, q::AEAD, q::STREAM});
        case q::CAMELLIA:
        case q::ARIA:
        case q::SEED:
            return any({q::XCBC_MAC, q::CMAC, q::AEAD, q::STREAM});
        case q::SM4:
            return any({q::XCBC_MAC, q::AEAD, q::STREAM});
        case q::CHACHA20:
            return m == q::CMAC;
        case q::SNOW3G:
        case q::SNOWV:
        case q::ZUC:
        case q::ARC4:
            return any({q::CMAC, q::AEAD});
        case q::SNOWV_GCM:
            return any({q::CMAC, q::STREAM});
        default:
            return any({q::CMAC, q::AEAD, q::STREAM});
    }
}

}  // namespace

// The table is indexed by enumerator value, so it must stay in enum order. SNOWV and SNOWV_GCM
// share one name, and any value outside AES..ARC4 gets the fallback text.
std::string qmodes::cipher_name(cipher_t cipher) {
    static const char* const names[] = {"AES", "Serpent",  "DES",    "TDES",  "Camellia", "ARIA", "SEED",
                                        "SM4", "CHACHA20", "Snow3G", "SNOWV", "SNOWV",    "ZUC",  "ARC4"};
    if (cipher >= AES && cipher <= ARC4) return names[cipher];
    return "CIPHER NOT SUPPORTED";
}

// Indexed by enumerator value in the same way: eleven modes from ECB to STREAM.
std::string qmodes::mode_name(mode_t mode) {
    static const char* const names[] = {"ECB",  "CBC",  "GCM",  "CTR",  "CCM",   "XCBC_MAC",
                                        "GMAC", "CMAC", "AEAD", "AUTH", "STREAM"};
    if (mode >= ECB && mode <= STREAM) return names[mode];
    return "MODE NOT SUPPORTED";
}

// Every stream cipher also gets a 16-byte m_blocksize; only DES and TDES use 8.
qmodes::qmodes(cipher_t cipher, dir_t dir, mode_t mode, unsigned char* key, unsigned int keylen,
               unsigned char* iv, unsigned int ivlen, unsigned int icvlen, unsigned int count,
               unsigned char bearer)
    : m_cipher(cipher),
      m_auth(NONE_AUTH),
      m_dir(dir),
      m_mode(mode),
      m_keylen(keylen),
      m_ivlen(ivlen),
      m_taglen(icvlen),
      m_blocksize(cipher == DES || cipher == TDES ? 8 : 16) {
    // Each check below reports and returns early, which leaves no engine. has_engine() is then
    // false, and ProcessData silently does nothing.
    if (!key_length_ok(cipher, mode, keylen)) {
        report("In qmodes::qmodes, for cipher " + cipher_name(cipher) +
               " invalid key length : " + std::to_string(keylen));
        return;
    }
    if (mode_refused(cipher, mode)) {
        report("In qmodes::qmodes, for cipher " + cipher_name(cipher) + " invalid mode : " + mode_name(mode));
        return;
    }
    // The CCM length field q = 15 - n must be 2..8 bytes.
    if (mode == CCM && (ivlen < 7 || ivlen > 13)) {
        report("In qmodes::qmodes, for cipher " + cipher_name(cipher) +
               " invalid IV length : " + std::to_string(ivlen));
        return;
    }
    // A zero length allows a null pointer, so ECB with no IV passes with iv null and ivlen 0.
    if ((keylen && !key) || (ivlen && !iv)) {
        report("In qmodes::qmodes, for cipher " + cipher_name(cipher) + " missing key or IV buffer");
        return;
    }

    // Block ciphers keep their own key schedule; only the stream and AEAD
    // engines (and ChaCha20 in any mode) are keyed from a copy here.
    if (mode == AEAD || mode == STREAM || cipher == CHACHA20) m_key.assign(key, key + keylen);
    // SNOW3G, ZUC and ECB keep no IV here; for ECB, context() then copies nothing.
    if (cipher != SNOW3G && cipher != ZUC && mode != ECB) {
        // CBC and CTR work on a whole block: a shorter IV is extended with zeros.
        size_t size = (mode == CBC || mode == CTR) ? std::max(ivlen, m_blocksize) : ivlen;
        // For example, an 8-byte IV for AES in CBC gives a 16-byte m_iv: the 8 given bytes
        // followed by 8 zeros.
        m_iv.assign(size, 0);
        // XCBC_MAC allocates ivlen bytes but leaves them all zero.
        if (mode != XCBC_MAC) std::copy(iv, iv + ivlen, m_iv.begin());
    }
    // The tag buffer is one cipher block, so CMAC over TDES yields an 8-byte tag.
    if (mode == GCM || mode == CCM || mode == XCBC_MAC || mode == CMAC || mode == AEAD)
        m_tag.assign(m_blocksize, 0);

    try {
        // AEAD and STREAM are keyed from the IV, count and bearer inside build_stream_engine, not
        // from m_block.
        if (mode == AEAD || mode == STREAM) {
            build_stream_engine(iv, count, bearer);
        } else if (is_block_cipher(cipher)) {
            // GCM, CTR, CCM, XCBC_MAC and CMAC only ever run the forward cipher, even when
            // decrypting. Only ECB and CBC in the decrypt direction get the inverse key schedule.
            bool encrypt = dir == ENCRYPT || mode == GCM || mode == CTR || mode == CCM || mode == XCBC_MAC ||
                           mode == CMAC;
            // The default is SM4, the only block cipher not named above, since is_block_cipher()
            // admitted the range.
            switch (cipher) {
                case AES:
                    m_block = make_block<CryptoPP::AES>(encrypt, key, keylen);
                    break;
                case SERPENT:
                    m_block = make_block<CryptoPP::Serpent>(encrypt, key, keylen);
                    break;
                case DES:
                    m_block = make_block<CryptoPP::DES>(encrypt, key, keylen);
                    break;
                case TDES:
                    m_block = make_block<CryptoPP::DES_EDE3>(encrypt, key, keylen);
                    break;
                case CAMELLIA:
                    m_block = make_block<CryptoPP::Camellia>(encrypt, key, keylen);
                    break;
                case ARIA:
                    m_block = make_block<CryptoPP::ARIA>(encrypt, key, keylen);
                    break;
                case SEED:
                    m_block = make_block<CryptoPP::SEED>(encrypt, key, keylen);
                    break;
                default:
                    m_block = make_block<CryptoPP::SM4>(encrypt, key, keylen);
                    break;
            }
        } else if (cipher == CHACHA20) {
            // Outside STREAM and AEAD the key and nonce are not checked: the
            // state always sees 32 and 12 bytes, zero-extended.
            unsigned char k[32] = {0}, n[12] = {0};
            // Copies at most 32 key bytes and 12 IV bytes into the zeroed arrays; anything longer
            // is cut off.
            std::copy(m_key.begin(), m_key.begin() + std::min<size_t>(m_key.size(), 32), k);
            std::copy(m_iv.begin(), m_iv.begin() + std::min<size_t>(m_iv.size(), 12), n);
            // The block counter starts at 1.
            m_chacha = std::make_unique<chacha20>(k, n, 1);
        } else {
            // Reached by the stream ciphers outside AEAD and STREAM, for example SNOW3G with CBC,
            // which mode_refused() lets through.
            report("In ciphers::get_cipher(), unknown cipher requested: " + cipher_name(cipher));
        }
    } catch (const std::exception& e) {
        // A key that Crypto++ refuses leaves no engine at all.
        drop_engines();
        report(std::string("In qmodes::qmodes() exception thrown : ") + e.what());
    }
}

// Clears every engine and the ChaCha20-Poly1305 flag, so has_engine() then returns false.
void qmodes::drop_engines() {
    m_block.reset();
    m_stream.reset();
    m_hash.reset();
    m_chacha.reset();
    m_snow3g.reset();
    m_snowv.reset();
    m_zuc.reset();
    m_crc.reset();
    m_aead_chachapoly = false;
}

qmodes::~qmodes() = default;

bool qmodes::has_engine() const {
    return m_block || m_stream || m_hash || m_chacha || m_snow3g || m_snowv || m_zuc || m_crc ||
           m_aead_chachapoly;
}

// AUTH and GMAC do no work here. tag and taglen are read only by the AEAD path.
void qmodes::ProcessData(unsigned char* in, unsigned char* out, unsigned int len, unsigned char* aad,
                         unsigned int aadlen, unsigned char* tag, unsigned int taglen) {
    if (m_mode == AUTH || m_mode == GMAC || !has_engine()) return;
    // Rejects a null in with a nonzero len, and a null out except for XCBC_MAC and CMAC, whose
    // result goes to m_tag. It also rejects a null aad with a nonzero aadlen.
    if ((len && (!in || (!out && m_mode != XCBC_MAC && m_mode != CMAC))) || (aadlen && !aad)) {
        report("In qmodes::ProcessData(), missing data buffer for " + std::to_string(len) + " bytes");
        return;
    }
    // m_chacha exists only for ChaCha20 outside AEAD and STREAM, and none of those modes has a
    // routine.
    if (m_chacha) {
        report("In qmodes::ProcessData(), cipher CHACHA20 has no routine for mode " + mode_name(m_mode));
        return;
    }
    switch (m_mode) {
        case ECB:
            ecb_mode(in, out, len);
            break;
        case CBC:
            cbc_mode(in, out, len);
            break;
        case CTR:
            ctr_mode(in, out, len);
            break;
        case GCM:
            gcm_mode(in, out, len, aad, aadlen);
            break;
        case CCM:
            ccm_mode(in, out, len, aad, aadlen);
            break;
        case XCBC_MAC:
            xcbc_mode(in, out, len);
            break;
        case CMAC:
            cmac_mode(in, out, len);
            break;
        case AEAD:
            aead_mode(in, out, len, aad, aadlen, tag, taglen);
            break;
        case STREAM:
            stream_mode(in, out, len);
            break;
        default:
            break;
    }
}

// Zero passes as whole, so callers test len == 0 themselves. For example, len 20 with bs 16 fails
// and is reported.
bool qmodes::blocks_whole(const char* routine, const char* mode, unsigned int len) const {
    if (len % m_blocksize == 0) return true;
    report(std::string("In qmodes::") + routine + "(), " + mode + " mode requires data in multiples of " +
           std::to_string(m_blocksize) + " bytes");
    return false;
}

void qmodes::ecb_mode(unsigned char* in, unsigned char* out, unsigned int len) {
    if (!m_block || !blocks_whole("ecb_mode", "ECB", len) || len == 0) return;
    try {
        m_block->AdvancedProcessBlocks(in, nullptr, out, len,
                                       CryptoPP::BlockTransformation::BT_AllowParallel);
    } catch (const std::exception& e) {
        report(std::string("In qmodes::ecb_mode() exception thrown : ") + e.what());
    }
}

// m_iv carries the chaining value across calls, so consecutive calls continue one CBC stream.
void qmodes::cbc_mode(unsigned char* in, unsigned char* out, unsigned int len) {
    if (!m_block || !blocks_whole("cbc_mode", "CBC", len) || len == 0) return;
    using BT = CryptoPP::BlockTransformation;
    const unsigned int bs = m_blocksize;
    unsigned char* v = m_iv.data();
    try {
        if (m_dir == ENCRYPT) {
            // Each block waits for the one before: out = E(in XOR chain), chain = out.
            for (unsigned int off = 0; off < len; off += bs) {
                // BT_XorInput XORs the chain into the plain text before the cipher runs, giving
                // out = E(in XOR v).
                m_block->AdvancedProcessBlocks(in + off, v, out + off, bs, BT::BT_XorInput);
                std::memcpy(v, out + off, bs);
            }
            return;
        }
        // Decryption has no chain to wait for: every block but the first is
        // D(c[i]) XOR c[i-1], taken last to first so that in-place output never
        // overwrites a cipher-text block still to be read.
        unsigned char last[16];
        // The last cipher-text block is saved before in-place output can overwrite it; it becomes
        // the chain for the next call.
        std::memcpy(last, in + len - bs, bs);
        // Without BT_XorInput, the xor blocks (in, one block behind) are applied after decryption.
        // For len 48, blocks 1 and 2 become D(c1) XOR c0 and D(c2) XOR c1.
        if (len > bs)
            m_block->AdvancedProcessBlocks(in + bs, in, out + bs, len - bs,
                                           BT::BT_ReverseDirection | BT::BT_AllowParallel);
        // Flags 0 XORs the chain into the output, so the first block is D(c0) XOR v.
        m_block->AdvancedProcessBlocks(in, v, out, bs, 0);
        std::memcpy(v, last, bs);
    } catch (const std::exception& e) {
        report(std::string("In qmodes::cbc_mode() exception thrown : ") + e.what());
    }
}

// Steps only the low half of the block: bytes 15..8 for 16-byte blocks, 7..4 for 8-byte ones. A
// carry out of the low half wraps it to zero and leaves the high half unchanged.
void qmodes::increment(unsigned char* counter) const {
    for (unsigned int i = m_blocksize; i > m_blocksize / 2; --i)
        if (++counter[i - 1] != 0) break;
}

// first is the lowest byte index the carry may reach: 8 for CTR and CCM, 12 for GCM's inc32. Only
// whole 16-byte blocks are processed, and the returned byte count tells the caller where its tail
// starts.
unsigned int qmodes::counter_blocks(unsigned char* counter, unsigned int first, const unsigned char* in,
                                    unsigned char* out, unsigned int len) {
    // The cipher advances the counter's last byte itself, so it can pipeline
    // up to the byte's wrap; the carry out of it follows the mode's own rule.
    // Not every cipher of Crypto++ XORs correctly into the block it writes:
    // only AES works in place, the others go through a key-stream buffer.
    constexpr unsigned int bs = 16, batch = 32;
    // When in and out differ, AES and the other ciphers alike XOR directly into out; only in-place
    // work with a cipher other than AES needs the buffer.
    const bool direct = m_cipher == AES || in != out;
    const auto flags =
        CryptoPP::BlockTransformation::BT_InBlockIsCounter | CryptoPP::BlockTransformation::BT_AllowParallel;
    unsigned char start[bs], stream[batch * bs];
    const unsigned int whole = len / bs * bs;
    unsigned int done = 0;
    while (done < whole) {
        const unsigned int lsb = counter[bs - 1];
        // Stops at the low byte's wrap. For example, lsb 0xF0 allows at most 16 blocks in this
        // round.
        unsigned int blocks = std::min((whole - done) / bs, 256 - lsb);
        // The buffered path is also held to 32 blocks, the size of stream.
        if (!direct) blocks = std::min(blocks, batch);
        // The copy keeps the caller's counter unchanged by the cipher, so the update below is the
        // only one.
        std::memcpy(start, counter, bs);  // the cipher writes its own counter back
        if (direct) {
            m_block->AdvancedProcessBlocks(start, in + done, out + done, blocks * bs, flags);
        } else {
            m_block->AdvancedProcessBlocks(start, nullptr, stream, blocks * bs, flags);
            CryptoPP::xorbuf(out + done, in + done, stream, blocks * bs);
        }
        // For example, 0xF0 + 16 stores 0x00, and the loop carries into bytes 14 down to first.
        counter[bs - 1] = static_cast<unsigned char>(lsb + blocks);
        if (counter[bs - 1] == 0)
            for (unsigned int i = bs - 1; i > first; --i)
                if (++counter[i - 1] != 0) break;
        done += blocks * bs;
    }
    return done;
}

// Whole 16-byte blocks take the pipelined counter_blocks path; the tail, and all data for 8-byte
// ciphers, go through the batch loop. A partial last block still consumes a counter, so the next
// call starts on a fresh block.
void qmodes::ctr_mode(unsigned char* in, unsigned char* out, unsigned int len) {
    if (!m_block || len == 0) return;
    const unsigned int bs = m_blocksize;
    // Counter blocks go through the transform a batch at a time so that the
    // cipher can pipeline; the counter advances once per block, partial or not.
    // The key stream has a buffer of its own: not every cipher of Crypto++
    // XORs correctly into the block it writes.
    constexpr unsigned int batch = 32;
    unsigned char counters[batch * 16], stream[batch * 16];
    try {
        // bs / 2 = 8 keeps the carry within the low 8 bytes, matching increment().
        unsigned int off = bs == 16 ? counter_blocks(m_iv.data(), bs / 2, in, out, len) : 0;
        while (off < len) {
            // blocks rounds up. For example, n = 20 with bs 16 uses 2 counters and leaves 12
            // key-stream bytes unused.
            const unsigned int n = std::min(batch * bs, len - off), blocks = (n + bs - 1) / bs;
            for (unsigned int b = 0; b < blocks; ++b) {
                std::memcpy(counters + b * bs, m_iv.data(), bs);
                increment(m_iv.data());
            }
            m_block->AdvancedProcessBlocks(counters, nullptr, stream, blocks * bs,
                                           CryptoPP::BlockTransformation::BT_AllowParallel);
            CryptoPP::xorbuf(out + off, in + off, stream, n);
            off += n;
        }
    } catch (const std::exception& e) {
        report(std::string("In qmodes::ctr_mode() exception thrown : ") + e.what());
    }
}

// Copies the current IV, chain or counter, limited by len, ivlen and m_iv's size. A CBC IV
// extended with zeros therefore returns only its first ivlen bytes.
void qmodes::context(unsigned char* out, unsigned int len) {
    if (!out) return;
    size_t n = std::min<size_t>({len, m_ivlen, m_iv.size()});
    std::copy(m_iv.begin(), m_iv.begin() + n, out);
}

// Prints hex with '_' after every 4 bytes and a newline after each block; a final partial line
// ends with a blank line. For example, 20 bytes at bs 16 print one 16-byte line, then 4 bytes and
// "\n\n". The width is 16 if m_blocksize is zero.
void qmodes::printBlockOfLength(unsigned char* data, int len) {
    const int bs = m_blocksize ? static_cast<int>(m_blocksize) : 16;
    for (int i = 0; data && i < len; ++i) {
        std::printf("%02x", data[i]);
        if ((i + 1) % bs == 0)
            std::printf("\n");
        else if (i == len - 1)
            std::printf("\n\n");
        else if ((i + 1) % 4 == 0)
            std::printf("_");
    }
    std::fflush(stdout);
}

// Prints exactly one cipher block: 8 bytes for DES and TDES, 16 otherwise.
void qmodes::printBlock(unsigned char* data) { printBlockOfLength(data, static_cast<int>(m_blocksize)); }

}  // namespace Quorvex
