// IKEv2 protocol numbers: payload types, transform IDs of types 1, 3 and 4,
// authentication methods and exchange types, with the name tables that give the
// IKEv2 record its XML vocabulary and SK payload protection its messages.
//
// Values are those of the IANA IKEv2 registries; names are ours. Only the listed
// values are named (From gives "" for any other). The PRF transform IDs are
// prf_id_t in qenums_sig.h.
#pragma once

#include <cstdint>

#include "EnumString"

namespace Quorvex {

// Payload types; 1 to 32 are not IKEv2 payloads and carry no name.
enum ike_pyld_t : int32_t {
    PYLD_NONE = 0,
    PYLD_SA = 33,
    PYLD_KE = 34,
    PYLD_IDI = 35,
    PYLD_IDR = 36,
    PYLD_CERT = 37,
    PYLD_CERTREQ = 38,
    PYLD_AUTH = 39,
    PYLD_NINR = 40,
    PYLD_N = 41,
    PYLD_D = 42,
    PYLD_V = 43,
    PYLD_TSI = 44,
    PYLD_TSR = 45,
    PYLD_SK = 46,
    PYLD_CP = 47,
    PYLD_EAP = 48,
    PYLD_GSPM = 49,
    PYLD_IDG = 50,
    PYLD_GSA = 51,
    PYLD_KD = 52,
    PYLD_SKF = 53,
    PYLD_PS = 54,
};

// Transform type 1: encryption algorithms.
enum encr_id_t : int32_t {
    ENCR_DES_IV64 = 1,
    ENCR_DES = 2,
    ENCR_3DES = 3,
    ENCR_RC5 = 4,
    ENCR_IDEA = 5,
    ENCR_CAST = 6,
    ENCR_BLOWFISH = 7,
    ENCR_3IDEA = 8,
    ENCR_DES_IV32 = 9,
    ENCR_RSVD1 = 10,
    ENCR_NULL = 11,
    ENCR_AES_CBC = 12,
    ENCR_AES_CTR = 13,
    ENCR_AES_CCM_8 = 14,
    ENCR_AES_CCM_12 = 15,
    ENCR_AES_CCM_16 = 16,
    ENCR_UNASSIGNED = 17,
    ENCR_AES_GCM_8 = 18,
    ENCR_AES_GCM_12 = 19,
    ENCR_AES_GCM_16 = 20,
    ENCR_NULL_AUTH_AES_GMAC = 21,
    ENCR_RSVD_AES_XTS = 22,
    ENCR_CAMELLIA_CBC = 23,
    ENCR_CAMELLIA_CTR = 24,
    ENCR_CAMELLIA_CCM_8 = 25,
    ENCR_CAMELLIA_CCM_12 = 26,
    ENCR_CAMELLIA_CCM_16 = 27,
    ENCR_CHACHA20_POLY1305 = 28,
    ENCR_AES_CCM_8_IIV = 29,
    ENCR_AES_GCM_16_IIV = 30,
    ENCR_CHACHA20_POLY1305_IIV = 31,
};

// Transform type 3: integrity algorithms.
enum integ_id_t : int32_t {
    AUTH_NONE = 0,
    AUTH_HMAC_MD5_96 = 1,
    AUTH_HMAC_SHA1_96 = 2,
    AUTH_DES_MAC = 3,
    AUTH_KPDK_MD5 = 4,
    AUTH_AES_XCBC_96 = 5,
    AUTH_HMAC_MD5_128 = 6,
    AUTH_HMAC_SHA1_160 = 7,
    AUTH_AES_CMAC_96 = 8,
    AUTH_AES_128_GMAC = 9,
    AUTH_AES_192_GMAC = 10,
    AUTH_AES_256_GMAC = 11,
    AUTH_HMAC_SHA2_256_128 = 12,
    AUTH_HMAC_SHA2_384_192 = 13,
    AUTH_HMAC_SHA2_512_256 = 14,
};

// Transform type 4: Diffie-Hellman groups.
enum dh_id_t : int32_t {
    DH_NONE = 0,
    DH_MODP_768 = 1,
    DH_MODP_1024 = 2,
    DH_RSVD3 = 3,
    DH_RSVD4 = 4,
    DH_MODP_1536 = 5,
    DH_UNASSIGNED6 = 6,
    DH_UNASSIGNED7 = 7,
    DH_UNASSIGNED8 = 8,
    DH_UNASSIGNED9 = 9,
    DH_UNASSIGNED10 = 10,
    DH_UNASSIGNED11 = 11,
    DH_UNASSIGNED12 = 12,
    DH_UNASSIGNED13 = 13,
    DH_MODP_2048 = 14,
    DH_MODP_3072 = 15,
    DH_MODP_4096 = 16,
    DH_MODP_6144 = 17,
    DH_MODP_8192 = 18,
    DH_ECP_256 = 19,
    DH_ECP_384 = 20,
    DH_ECP_521 = 21,
    DH_MODP_1024_160 = 22,
    DH_MODP_2048_224 = 23,
    DH_MODP_2048_256 = 24,
    DH_ECP_192_RANDOM = 25,
    DH_ECP_224_RANDOM = 26,
    DH_BRAINPOOL_P224R1 = 27,
    DH_BRAINPOOL_P256R1 = 28,
    DH_BRAINPOOL_P384R1 = 29,
    DH_BRAINPOOL_P512R1 = 30,
    DH_CURVE_25519 = 31,
    DH_CURVE_448 = 32,
};

// Authentication methods. 11 is ECDSA over P-521; its name says P512.
enum auth_method_t : int32_t {
    AUTH_RSA = 1,
    AUTH_PSK = 2,
    AUTH_DSS = 3,
    AUTH_UNASSIGNED4 = 4,
    AUTH_UNASSIGNED5 = 5,
    AUTH_UNASSIGNED6 = 6,
    AUTH_UNASSIGNED7 = 7,
    AUTH_UNASSIGNED8 = 8,
    AUTH_ECDSA_P256 = 9,
    AUTH_ECDSA_P384 = 10,
    AUTH_ECDSA_P512 = 11,
    AUTH_GENERIC_SECURE_PASSWORD = 12,
    AUTH_NULL = 13,
    AUTH_DIGITAL_SIGNATURE = 14,
};

// Exchange types of the IKEv2 header (RFC 7296, RFC 5723). No name table: the
// record neither writes nor reads them by name.
enum exchg_t : int32_t {
    EXCHG_IKE_SA_INIT = 34,
    EXCHG_IKE_AUTH = 35,
    EXCHG_CREATE_CHILD_SA = 36,
    EXCHG_INFORMATIONAL = 37,
    EXCHG_IKE_SESSION_RESUME = 38,
};

}  // namespace Quorvex

QV_ENUM_STRING(Quorvex::ike_pyld_t)
QV_ENUM_STRING(Quorvex::encr_id_t)
QV_ENUM_STRING(Quorvex::integ_id_t)
QV_ENUM_STRING(Quorvex::dh_id_t)
QV_ENUM_STRING(Quorvex::auth_method_t)
