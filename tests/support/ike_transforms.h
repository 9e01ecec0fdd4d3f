// The IKEv2 encryption transforms with the key, salt, IV and ICV lengths a
// record needs for them and the block ENCAP pads to (0: the pad-length byte
// only), for the tests and fuzz target of SK payload protection. Key lengths
// vary over the rows so that each cipher meets more than one.
#pragma once

#include <cstdint>

#include "qenums_ike.h"

namespace qvtest {

struct ike_encr {
    Quorvex::encr_id_t id;
    uint32_t keylen, saltlen, ivlen, icvlen, align;
    // The combined modes carry their ICV and read the 32 header bytes.
    bool combined() const { return icvlen != 0; }
    uint32_t aad() const { return combined() ? 32 : 0; }
};

inline constexpr ike_encr ike_encr_table[] = {
    {Quorvex::ENCR_DES_IV64, 8, 0, 8, 0, 8},
    {Quorvex::ENCR_DES, 8, 0, 8, 0, 8},
    {Quorvex::ENCR_3DES, 24, 0, 8, 0, 8},
    {Quorvex::ENCR_DES_IV32, 8, 0, 8, 0, 8},
    {Quorvex::ENCR_AES_CBC, 16, 0, 16, 0, 16},
    {Quorvex::ENCR_AES_CBC, 32, 0, 16, 0, 16},
    {Quorvex::ENCR_AES_CTR, 24, 4, 8, 0, 4},
    {Quorvex::ENCR_AES_CCM_8, 16, 3, 8, 8, 0},
    {Quorvex::ENCR_AES_CCM_12, 24, 3, 8, 12, 0},
    {Quorvex::ENCR_AES_CCM_16, 32, 3, 8, 16, 0},
    {Quorvex::ENCR_AES_GCM_8, 16, 4, 8, 8, 0},
    {Quorvex::ENCR_AES_GCM_12, 24, 4, 8, 12, 0},
    {Quorvex::ENCR_AES_GCM_16, 32, 4, 8, 16, 0},
    {Quorvex::ENCR_CAMELLIA_CBC, 16, 0, 16, 0, 16},
    {Quorvex::ENCR_CAMELLIA_CTR, 32, 4, 8, 0, 4},
    {Quorvex::ENCR_CAMELLIA_CCM_8, 16, 3, 8, 8, 0},
    {Quorvex::ENCR_CAMELLIA_CCM_12, 24, 3, 8, 12, 0},
    {Quorvex::ENCR_CAMELLIA_CCM_16, 32, 3, 8, 16, 0},
    {Quorvex::ENCR_CHACHA20_POLY1305, 32, 4, 8, 16, 0},
};

}  // namespace qvtest
