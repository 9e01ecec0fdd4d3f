// Mode layer: the stream engines (ChaCha20, ARC4, SNOW 3G, SNOW-V, ZUC) and the
// AEAD engines, built for STREAM and AEAD cipher objects.
#include <crypto++/chacha.h>

#include "qmodes.h"
#include "qmodes_internal.h"

namespace Quorvex {

using modes_detail::report;

// Called by the cipher constructor inside its exception guard.
void qmodes::build_stream_engine(const unsigned char* iv, unsigned int count, unsigned char bearer) {
    const unsigned char* key = m_key.data();
    const unsigned int bit = m_dir != 0;  // 3GPP DIRECTION
    if (m_mode == AEAD) {
        if (m_cipher == SNOWV_GCM) {
            m_snowv = std::make_unique<qsnowv>(m_dir == ENCRYPT ? qsnowv::DIR_ENCRYPT : qsnowv::DIR_DECRYPT,
                                               qsnowv::MODE_GCM, key, m_keylen, m_iv.data(), m_ivlen);
        } else if (m_cipher == CHACHA20) {
            m_aead_chachapoly = true;  // Crypto++'s ChaCha20-Poly1305, built per message
            return;
        }
    } else {
        switch (m_cipher) {
            case CHACHA20: {
                auto s = std::make_unique<CryptoPP::ChaChaTLS::Encryption>();
                s->SetKeyWithIV(key, m_keylen, m_iv.data(), m_ivlen);  // block counter 0
                m_stream = std::move(s);
                return;
            }
            case ARC4:
                m_stream = modes_detail::make_arc4(key, m_keylen);
                return;
            case SNOW3G:
                m_snow3g = std::make_unique<qsnow3g>(bit, key, m_keylen, count, bearer);
                return;
            case SNOWV:
                m_snowv =
                    std::make_unique<qsnowv>(m_dir == ENCRYPT ? qsnowv::DIR_ENCRYPT : qsnowv::DIR_DECRYPT,
                                             qsnowv::MODE_PLAIN, key, m_keylen, m_iv.data(), m_ivlen);
                break;
            case ZUC:
                if (m_keylen == 16)
                    m_zuc = std::make_unique<qzuc>(bit, key, 16u, count, bearer);
                else
                    m_zuc =
                        std::make_unique<qzuc>(bit, key, m_keylen, iv, m_ivlen);  // ZUC-256: the caller's IV
                // A key or IV ZUC refuses leaves no cipher, as SNOW-V's does.
                if (!m_zuc->has_engine()) m_zuc.reset();
                return;
            default:
                break;
        }
    }
    if (m_snowv) {
        // SNOW-V refuses a key or IV of the wrong size itself (and says so).
        if (!m_snowv->has_engine()) m_snowv.reset();
        return;
    }
    report("In ciphers::get_cipher(), unknown cipher requested: " + cipher_name(m_cipher));
}

void qmodes::stream_mode(unsigned char* in, unsigned char* out, unsigned int len) {
    try {
        if (m_stream) {
            modes_detail::out_of_place(in, out, len,
                                       [this](unsigned char* o, const unsigned char* i, size_t n) {
                                           m_stream->ProcessData(o, i, n);
                                       });
        } else if (m_snow3g) {
            m_snow3g->ProcessData(in, out, static_cast<int>(len));
        } else if (m_zuc) {
            m_zuc->ProcessData(in, out, len);
        } else if (m_snowv) {
            m_snowv->ProcessData(in, nullptr, 0, out, static_cast<int>(len));
        }
    } catch (const std::exception& e) {
        report(std::string("In qmodes::stream_mode() exception caught : ") + e.what());
    }
}

}  // namespace Quorvex
