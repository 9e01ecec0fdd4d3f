// Hash-based signature parameter sets, key-record hash, padding and encryption
// choices and IKEv2 pseudo-random functions, with their name tables.
#pragma once

#include <cstdint>

#include "EnumString"

namespace Quorvex {

// XMSS parameter sets: XMSS_<hash>_<tree height>_<output bits>. 1 to 6 and 10 to 12
// are RFC 8391's numbers, 13 to 21 those NIST SP 800-208 adds. The names write '_'
// after XMSS and leave out the 256 of SHAKE256, so XMSS_SHAKE_10_256 is 16 (SP
// 800-208's XMSS-SHAKE256_10_256); RFC 8391's SHAKE-128 sets 7, 8 and 9 have no name.
enum xmss_algorithm_t : int32_t {
    XMSS_SHA2_10_256 = 1,
    XMSS_SHA2_16_256 = 2,
    XMSS_SHA2_20_256 = 3,
    XMSS_SHA2_10_512 = 4,
    XMSS_SHA2_16_512 = 5,
    XMSS_SHA2_20_512 = 6,
    XMSS_SHAKE_10_512 = 10,
    XMSS_SHAKE_16_512 = 11,
    XMSS_SHAKE_20_512 = 12,
    XMSS_SHA2_10_192 = 13,
    XMSS_SHA2_16_192 = 14,
    XMSS_SHA2_20_192 = 15,
    XMSS_SHAKE_10_256 = 16,
    XMSS_SHAKE_16_256 = 17,
    XMSS_SHAKE_20_256 = 18,
    XMSS_SHAKE_10_192 = 19,
    XMSS_SHAKE_16_192 = 20,
    XMSS_SHAKE_20_192 = 21,
};

// LMS type codes (RFC 8554).
enum lms_algorithm_t : int32_t {
    LMS_SHA256_M32_H5 = 5,
    LMS_SHA256_M32_H10 = 6,
    LMS_SHA256_M32_H15 = 7,
    LMS_SHA256_M32_H20 = 8,
    LMS_SHA256_M32_H25 = 9,
};

// LM-OTS type codes (RFC 8554).
enum lmots_algorithm_t : int32_t {
    LMOTS_SHA256_N32_W1 = 1,
    LMOTS_SHA256_N32_W2 = 2,
    LMOTS_SHA256_N32_W4 = 3,
    LMOTS_SHA256_N32_W8 = 4,
};

// Hash of the ECDSA and EdDSA key records: one less than the IKEv2 Hash Algorithms
// registry number (SHA1 is 1 there, 0 here).
enum ike_hash_t : int32_t {
    HASH_SHA1 = 0,
    HASH_SHA2_256 = 1,
    HASH_SHA2_384 = 2,
    HASH_SHA2_512 = 3,
    HASH_IDENTITY = 4,
};

// IKEv2 pseudo-random functions (transform type 2 IDs).
enum prf_id_t : int32_t {
    PRF_HMAC_MD5 = 1,
    PRF_HMAC_SHA1 = 2,
    PRF_HMAC_TIGER = 3,
    PRF_AES128_XCBC = 4,
    PRF_HMAC_SHA2_256 = 5,
    PRF_HMAC_SHA2_384 = 6,
    PRF_HMAC_SHA2_512 = 7,
    PRF_AES128_CMAC = 8,
};

// Padding type of RSA signatures.
enum rsapadtype_t : int32_t {
    PKCS15 = 0,
    PSS = 1,
};

// Encryption scheme of RSA encryption.
enum rsaenc_t : int32_t {
    PKCS = 0,
    OAEP_SHA = 1,
};

}  // namespace Quorvex

QV_ENUM_STRING(Quorvex::xmss_algorithm_t)
QV_ENUM_STRING(Quorvex::lms_algorithm_t)
QV_ENUM_STRING(Quorvex::lmots_algorithm_t)
QV_ENUM_STRING(Quorvex::ike_hash_t)
QV_ENUM_STRING(Quorvex::prf_id_t)
QV_ENUM_STRING(Quorvex::rsapadtype_t)
QV_ENUM_STRING(Quorvex::rsaenc_t)
