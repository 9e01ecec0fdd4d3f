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

#include <cstddef>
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

    // The flow's shared descriptor; `out` is replaced. False when the cipher
    // or authentication algorithm the record names had to be left out (the
    // line on standard error says which): no accelerator could be told how
    // to run the flow.
    bool get_shared(std::shared_ptr<qarray<unsigned char>>& out, protocol_t kind,
                    std::shared_ptr<qsecass> record);
    // A job descriptor reading inlen bytes at inaddr and writing outlen bytes at
    // outaddr through the shared descriptor at shaddr (shlen as the producer
    // passes it); insgt/outsgt: the address is that of a scatter-gather table.
    // `out` is replaced, never appended to.
    void get_desc(std::shared_ptr<qarray<unsigned char>>& out, unsigned long shaddr, unsigned int shlen,
                  unsigned long inaddr, unsigned int inlen, bool insgt, unsigned long outaddr,
                  unsigned int outlen, bool outsgt);

    // --- Reading shared descriptors back (for a device side that checks them).

    // What a shared descriptor's header and OPERATION word say.
    struct operation_t {
        bool encap = false;     // OPERATION 0x87 (encapsulation), else 0x86 (decapsulation)
        uint32_t protocol = 0;  // protocol identifier, bits 23..16
        uint32_t info = 0;      // protocol information, bits 15..0
        uint32_t words = 0;     // the descriptor's length in words, from its header
        bool window = false;    // header bits 9..8 are 10 (01: a receiving flow without window)

        // Whether the identifier is one this builder writes for `kind`.
        bool identifies(protocol_t kind) const;
        // ... and the direction is the flow's: encapsulation for ENCAP (UPLINK
        // for LTE and RLC), decapsulation for any other direction.
        bool fits(protocol_t kind, direction_t direction) const;
    };

    // Reads the header and the OPERATION word of the shared descriptor in the
    // first `size` bytes at `data` (32-bit words, most significant byte first).
    // False, `op` unchanged, for anything this builder does not write for a
    // described kind: a size that is not a whole number of words, a header whose
    // fixed bits or two length fields disagree or count more words than `size`
    // holds, a window mark on a sending flow, an OPERATION word that is 0, of
    // another command or of an unknown protocol. Never reads past `size` bytes.
    static bool read_operation(const uint8_t* data, size_t size, operation_t& op);
    static bool read_operation(const qarray<unsigned char>& shared, operation_t& op);

    // Reads the protocol data block of a shared descriptor back into the record
    // fields its words carry, and writes them into `record`, which must be of
    // the kind's record class. What the words do not carry -- the mode or cipher
    // that lays the block out, the lengths of salt, IV and window, and values
    // that share bits with others -- is taken from `record` as it comes.
    // `endian` is the one the descriptor was built with. The descriptor is
    // accepted only when building it again from the record so filled gives the
    // same words (its drawn values read back too); otherwise the result is false
    // and the record's fields are put back as they were. Never reads past the
    // descriptor's bytes. The record is written while it is read: one thread.
    static bool read_pdb(const qarray<unsigned char>& shared, protocol_t kind, endian_t endian,
                         qsecass& record);

    // Whether the shared descriptor is exactly the one this builder writes for
    // a flow of `kind` with `record` (of the kind's record class), the values it
    // draws taken from the descriptor itself. The record is only read.
    static bool describes(const qarray<unsigned char>& shared, protocol_t kind, endian_t endian,
                          qsecass& record);

private:
    sgt_t settings;
    std::shared_ptr<qrand> rand;
};

}  // namespace PlatformVx
}  // namespace Quorvex
