// CAAM descriptor builder: turns a flow's security-association record into the
// shared descriptor the SEC accelerator keeps per flow (header, protocol data
// block, OPERATION) and a packet's job descriptor (header, shared pointer, SEQ
// IN PTR and SEQ OUT PTR commands). Descriptors are handed out as bytes, every
// 32-bit word most significant byte first.
//
// Kinds described: MACSEC, WIFI/WIGIG, WIMAX, LTE, RLC, TLS (SSL, TLS and
// DTLS), SRTP and IPSEC. Any other kind (and a
// record that is not of the kind's record class) gets the two-word descriptor
// "header, OPERATION 0" with its reason on standard error; a cipher or
// authentication algorithm the accelerator has no code for is reported on
// standard error and left out of the descriptor. Nothing throws.
//
// The random source follows the seed given to the constructor; its draws (the
// LTE control-plane identifier for 5-bit sequence numbers, the RLC threshold and
// the two command forms of every job descriptor) are part of the descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qrand.h"
#include "qsecass.h"
#include "qtypes.h"

namespace Quorvex {
namespace PlatformVx {

class qsec {
public:
    struct sgt_t {
        std::string sizerange = "256..1024";
        uint32_t ptrsize = 8;  // 4 or 8 bytes per address
        uint32_t sgtsize = 16;
        uint8_t fillbyte = 255;
        std::string offrange = "0..255";
        endian_t endian = BIG;  // word order of 64-bit addresses, byte order of key-material words
        uint32_t sgtcount = 500;
        virtual ~sgt_t() = default;
    };

    qsec(sgt_t settings, unsigned long seed);
    qsec(const qsec&) = delete;
    qsec& operator=(const qsec&) = delete;
    virtual ~qsec() = default;

    // The flow's shared descriptor; `out` is replaced.
    void get_shared(std::shared_ptr<qarray<unsigned char>>& out, protocol_t kind,
                    std::shared_ptr<qsecass> record);
    // A job descriptor reading inlen bytes at inaddr and writing outlen bytes at
    // outaddr through the shared descriptor at shaddr (shlen as the producer
    // passes it); insgt/outsgt: the address is that of a scatter-gather table.
    // `out` is replaced, never appended to.
    void get_desc(std::shared_ptr<qarray<unsigned char>>& out, unsigned long shaddr, unsigned int shlen,
                  unsigned long inaddr, unsigned int inlen, bool insgt, unsigned long outaddr,
                  unsigned int outlen, bool outsgt);

private:
    sgt_t settings;
    std::shared_ptr<qrand> rand;
};

}  // namespace PlatformVx
}  // namespace Quorvex
