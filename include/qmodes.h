// The mode layer: one object per algorithm and message through which every engine
// encrypts, decrypts, authenticates, hashes and computes CRCs.
//
// Three constructors build the three kinds of object:
//   - cipher objects (block ciphers in ECB, CBC, CTR, GCM, CCM, XCBC_MAC, CMAC;
//     ChaCha20-Poly1305 and SNOW-V-GCM in AEAD; ChaCha20, ARC4, SNOW 3G, SNOW-V
//     and ZUC in STREAM), driven by the seven-argument ProcessData;
//   - authentication objects (hashes, HMACs, Poly1305, SNOW 3G and ZUC
//     integrity, CRC-32) and
//   - CRC objects (the parameterised CRC engine and CRC-32),
// both driven by the two-argument ProcessData. Every mode of operation is ours;
// Crypto++ supplies only single-block transforms, hashes, MACs and the
// ChaCha20/ARC4 streams.
//
// Nothing here throws. A constructor that meets a wrong key, IV, mode or kind
// prints one line on standard error and leaves an object without engine, on
// which ProcessData does nothing and result writes nothing. result(out, len)
// never writes more than len bytes.
//
// Lengths given to SNOW 3G and ZUC (STREAM, SNOWA, ZUCA) are in bits; all others
// are in bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qtypes.h"

namespace CryptoPP {
class BlockTransformation;
class HashTransformation;
class SymmetricCipher;
}  // namespace CryptoPP

namespace Quorvex {

class chacha20;
class qcrc;
class qsnow3g;
class qsnowv;
class qzuc;

class qmodes {
public:
    // The cipher of a mode-layer object (not the system-wide cipher_t).
    enum cipher_t : int32_t {
        AES = 0,
        SERPENT = 1,
        DES = 2,
        TDES = 3,
        CAMELLIA = 4,
        ARIA = 5,
        SEED = 6,
        SM4 = 7,
        CHACHA20 = 8,
        SNOW3G = 9,
        SNOWV = 10,
        SNOWV_GCM = 11,
        ZUC = 12,
        ARC4 = 13,
        NO_CIPHER = 14,  // authentication and CRC objects
    };

    // 1 encrypts (MACs: generate), 0 decrypts (verify). For SNOW 3G and ZUC any
    // non-zero value is the 3GPP DIRECTION bit 1.
    enum dir_t : int32_t {
        DECRYPT = 0,
        ENCRYPT = 1,
    };

    enum mode_t : int32_t {
        ECB = 0,
        CBC = 1,
        GCM = 2,
        CTR = 3,
        CCM = 4,
        XCBC_MAC = 5,
        GMAC = 6,  // accepted, does nothing: GMAC is GCM with an empty text
        CMAC = 7,
        AEAD = 8,
        AUTH = 9,  // authentication and CRC objects
        STREAM = 10,
    };

    // Cipher object. count and bearer are the 3GPP COUNT and BEARER (SNOW 3G and
    // the 16-byte-key ZUC only); icvlen is the CCM tag length. In CTR and CBC an
    // IV shorter than a block is extended with zero bytes; CCM needs a nonce of
    // 7 to 13 bytes.
    qmodes(cipher_t cipher, dir_t dir, mode_t mode, unsigned char* key, unsigned int keylen,
           unsigned char* iv, unsigned int ivlen, unsigned int icvlen, unsigned int count,
           unsigned char bearer);

    // Authentication object. count and fresh: SNOWA (COUNT, FRESH) and ZUCA
    // (COUNT, BEARER in the low five bits of fresh); dir is their DIRECTION bit.
    // POLY1305 is Poly1305-AES under the 32-byte key with a fixed all-zero
    // 16-byte nonce, so that its tag is reproducible.
    qmodes(auth_t auth, unsigned char* key, unsigned int keylen, dir_t dir, unsigned int count,
           unsigned int fresh);

    // CRC object. CRC_POLY and the named kinds (CRC5 ... CRC32_IEEE) take a width
    // of 1..32 bits and the polynomial; a named kind with width 0 is its own CRC
    // (polynomial, width and flags of named_crc). The flags are those
    // crc_flags_used leaves. The standard CRC-32 runs on Crypto++, the rest on qcrc.
    qmodes(auth_t auth, unsigned int polynomial, unsigned int width, bool zeroinit, bool swapin, bool swapout,
           bool compout);

    ~qmodes();
    qmodes(const qmodes&) = delete;
    qmodes& operator=(const qmodes&) = delete;

    // Cipher objects: len bytes (bits for SNOW 3G and ZUC) of in into out, which
    // may be the same buffer. aad is read by GCM, CCM and AEAD; tag/taglen only by
    // ChaCha20-Poly1305 decryption. XCBC_MAC and CMAC do not write out.
    void ProcessData(unsigned char* in, unsigned char* out, unsigned int len, unsigned char* aad,
                     unsigned int aadlen, unsigned char* tag, unsigned int taglen);

    // Authentication and CRC objects: feeds len bytes (bits for SNOWA, ZUCA).
    // MD5, SHA-1, SHA-2 and the HMACs digest each call on its own; SHA-3, SHAKE,
    // SM3, POLY1305 and the CRCs accumulate until result.
    void ProcessData(const unsigned char* data, unsigned int len);

    // The tag, MAC, digest or CRC: at most len bytes, never more than the result
    // holds. Accumulating kinds restart afterwards.
    void result(unsigned char* out, unsigned int len);

    // The first len bytes (at most the IV length) of the IV buffer: the CBC
    // chaining value, the CTR counter block, otherwise the constructor's IV.
    void context(unsigned char* out, unsigned int len);

    // Debugging dumps on standard output, "_" every four bytes, newline per block.
    void printBlockOfLength(unsigned char* data, int len);
    void printBlock(unsigned char* data);

    // Whether construction succeeded and an engine stands behind the object.
    bool has_engine() const;
    // Whether CCM with a nonce of `ivlen` bytes can carry a message of `len`
    // bytes: its length field has 15 - ivlen bytes.
    static bool ccm_fits(unsigned int ivlen, uint64_t len) {
        const unsigned int q = 15 - ivlen;
        return q >= 8 || (len >> (8 * q)) == 0;
    }

    cipher_t get_cipher() const { return m_cipher; }
    auth_t get_auth() const { return m_auth; }
    dir_t get_dir() const { return m_dir; }
    mode_t get_mode() const { return m_mode; }
    unsigned int get_blocksize() const { return m_blocksize; }
    unsigned int get_taglen() const { return m_taglen; }

    static std::string cipher_name(cipher_t cipher);
    static std::string mode_name(mode_t mode);
    // Bytes of an HMAC's digest, the longest ICV it gives; 0 for every other kind.
    static unsigned int hmac_digest_size(auth_t auth);

private:
    using bytes = std::vector<unsigned char>;

    // The tag, MAC or digest of the last call: at most 64 bytes, held in the
    // object so that an object made per packet allocates nothing for it.
    class tag_buffer {
    public:
        void assign(size_t n, unsigned char v) {
            m_size = n < sizeof m_bytes ? n : sizeof m_bytes;
            for (size_t i = 0; i < m_size; ++i) m_bytes[i] = v;
        }
        void clear() { m_size = 0; }
        bool empty() const { return m_size == 0; }
        size_t size() const { return m_size; }
        unsigned char* data() { return m_bytes; }
        unsigned char* begin() { return m_bytes; }
        unsigned char* end() { return m_bytes + m_size; }

    private:
        unsigned char m_bytes[64];
        size_t m_size = 0;
    };

    // Cipher side.
    void build_stream_engine(const unsigned char* iv, unsigned int count, unsigned char bearer);
    void drop_engines();
    void ecb_mode(unsigned char* in, unsigned char* out, unsigned int len);
    void cbc_mode(unsigned char* in, unsigned char* out, unsigned int len);
    void ctr_mode(unsigned char* in, unsigned char* out, unsigned int len);
    void gcm_mode(unsigned char* in, unsigned char* out, unsigned int len, unsigned char* aad,
                  unsigned int aadlen);
    void ccm_mode(unsigned char* in, unsigned char* out, unsigned int len, unsigned char* aad,
                  unsigned int aadlen);
    void xcbc_mode(unsigned char* in, unsigned char* out, unsigned int len);
    void cmac_mode(unsigned char* in, unsigned char* out, unsigned int len);
    void aead_mode(unsigned char* in, unsigned char* out, unsigned int len, unsigned char* aad,
                   unsigned int aadlen, unsigned char* tag, unsigned int taglen);
    void stream_mode(unsigned char* in, unsigned char* out, unsigned int len);
    bool blocks_whole(const char* routine, const char* mode, unsigned int len) const;
    // Counter block of CTR and CCM: big-endian counter over its last half.
    void increment(unsigned char* counter) const;
    // out = in XOR the key stream of a 16-byte counter block over the whole
    // blocks of len; the counter runs over its bytes from `first` on. Returns
    // the bytes done; the counter is left at the next block.
    unsigned int counter_blocks(unsigned char* counter, unsigned int first, const unsigned char* in,
                                unsigned char* out, unsigned int len);

    // Authentication side.
    void build_auth_engine(const unsigned char* key, unsigned int count, unsigned int fresh);

    cipher_t m_cipher;
    auth_t m_auth;
    dir_t m_dir;
    mode_t m_mode;
    unsigned int m_polynomial = 0;
    unsigned int m_keylen = 0;
    unsigned int m_ivlen = 0;
    unsigned int m_taglen = 0;
    unsigned int m_blocksize = 0;
    bytes m_key;
    bytes m_iv;  // at least a block in CBC and CTR (zero-extended)
    tag_buffer m_tag;
    bool m_zeroinit = false;
    bool m_swapin = false;
    bool m_swapout = false;
    bool m_compout = false;

    // At most one engine is set.
    std::unique_ptr<CryptoPP::BlockTransformation> m_block;  // one-way single-block transform
    std::unique_ptr<CryptoPP::SymmetricCipher> m_stream;     // ChaCha20 (RFC 8439), ARC4
    std::unique_ptr<CryptoPP::HashTransformation> m_hash;    // hashes, HMACs, Poly1305, CRC-32
    std::unique_ptr<chacha20> m_chacha;
    std::unique_ptr<qsnow3g> m_snow3g;
    std::unique_ptr<qsnowv> m_snowv;
    std::unique_ptr<qzuc> m_zuc;
    std::unique_ptr<qcrc> m_crc;
    bool m_aead_chachapoly = false;  // AEAD with ChaCha20-Poly1305, built per call
};

}  // namespace Quorvex
