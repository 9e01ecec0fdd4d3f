// Fuzz target of ESP decapsulation: the first byte chooses the receiving record
// (cipher, mode, IP version, NAT traversal, extended numbers, window), the rest
// is the received packet. Besides crashes and sanitizer reports it traps when a
// refused packet leaves output behind or moves the record.
#include <memory>
#include <string>
#include <utility>

#include "qipsec.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

struct config {
    cipher_t cipher;
    auth_t auth;
    uint32_t key, salt, icv, ivlen;
    ipmode_t mode;
    bool v6, nat, esn;
    uint32_t arlen;
};

// NULL/NULL entries let mutations reach the trailer and inner-header code, which
// an ICV keeps them from otherwise.
const config table[] = {
    {NULL_CIPHER, NULL_AUTH, 0, 0, 0, 0, TUNNEL, false, false, false, 0},
    {NULL_CIPHER, NULL_AUTH, 0, 0, 0, 0, TUNNEL, true, false, true, 64},
    {NULL_CIPHER, NULL_AUTH, 0, 0, 0, 0, TRANSPORT, false, true, false, 32},
    {NULL_CIPHER, NULL_AUTH, 0, 0, 0, 0, TRANSPORT, true, false, true, 0},
    {AES_CBC, HMAC_SHA2_256, 16, 0, 16, 16, TUNNEL, false, false, true, 64},
    {AES_CBC, HMAC_SHA1, 32, 0, 12, 16, TRANSPORT, true, true, false, 64},
    {AES_GCM, NONE_AUTH, 16, 4, 16, 8, TUNNEL, true, false, true, 128},
    {AES_CCM, NONE_AUTH, 16, 3, 8, 8, TUNNEL, false, true, false, 0},
    {CHACHA20_POLY1305, NONE_AUTH, 32, 4, 16, 8, TUNNEL, false, false, true, 64},
    {AES_CTR, AES_XCBC_MAC, 16, 4, 12, 8, TRANSPORT, false, false, false, 64},
    {TDES_CBC, AES_CMAC, 24, 0, 12, 8, TUNNEL, true, true, true, 1024},
};

constexpr std::size_t kConfigurations = sizeof table / sizeof table[0];

// The record of a configuration, for the given direction (the sending one makes seeds).
std::shared_ptr<qipsecsa> record_for(uint8_t choice, direction_t dir) {
    const config& c = table[choice % kConfigurations];
    auto sa = std::make_shared<qipsecsa>();
    sa->set_field<direction_t>(DIRECTION, dir);
    sa->set_field<cipher_t>(CIPHER, c.cipher);
    sa->set_field<auth_t>(AUTH, c.auth);
    sa->set_field<qarray<uint8_t>>(CIPHERKEY, qarray<uint8_t>(c.key));
    sa->set_field<qarray<uint8_t>>(SALT, qarray<uint8_t>(c.salt));
    sa->set_field<qarray<uint8_t>>(AUTHKEY, qarray<uint8_t>(32));
    sa->set_field<qarray<uint8_t>>(IV, qarray<uint8_t>(c.ivlen));
    sa->set_field<uint32_t>(IVLEN, c.ivlen);
    sa->set_field<uint32_t>(ICVLEN, c.icv);
    sa->set_field<ipmode_t>(MODE, c.mode);
    sa->set_field<iana_t>(VERSION, c.v6 ? IPV6 : IPV4);
    sa->set_field<uint32_t>(HDRLEN, c.v6 ? 40 : 20);
    sa->set_field<qarray<uint8_t>>(SOURCE, qarray<uint8_t>(c.v6 ? 16 : 4));
    sa->set_field<qarray<uint8_t>>(DESTINATION, qarray<uint8_t>(c.v6 ? 16 : 4));
    sa->set_field<iana_t>(NH, c.v6 ? IPV6 : IPV4);
    sa->set_field<bool>(NAT, c.nat);
    sa->set_field<bool>(USEXT, c.esn);
    sa->set_field<uint32_t>(ARLEN, c.arlen);
    sa->set_field<uint32_t>(SEQNUM, 100);
    return sa;
}

}  // namespace

// Packets of every configuration, made by the sending side: inner IP headers
// with payloads of a few sizes (with NAT traversal, under both carriers), and
// a jumbogram tunnel carrying UDP.
std::vector<qvfuzz::input> qvfuzz::seeds() {
    return flow_seeds<qipsec>(kConfigurations, record_for, [](qipsec& sender, qipsecsa& sa, auto emit) {
        const bool v6 = sa.get_field<iana_t>(VERSION) == IPV6;
        for (uint32_t n : {0u, 1u, 60u, 400u}) {
            qarray<uint8_t> inner(n + (v6 ? 40 : 20));
            inner[0] = v6 ? 0x60 : 0x45;
            inner[v6 ? 7 : 8] = 64;
            inner[v6 ? 6 : 9] = 17;
            qarray<uint8_t> packet = qvfuzz::encap(sender, inner);
            emit(packet);
            // NAT traversal is also received with ESP (50) announced in front of the UDP header.
            if (sa.get_field<bool>(NAT) && packet.get_size() > 9) {
                packet[v6 ? 6 : 9] = 50;
                emit(packet);
            }
        }
        // An IPv6 tunnel in clear around a bare UDP datagram beyond 65535 bytes:
        // a jumbogram whose datagram's length field says 0.
        if (v6 && sa.get_field<ipmode_t>(MODE) == TUNNEL && sa.get_field<cipher_t>(CIPHER) == NULL_CIPHER) {
            sa.set_field<iana_t>(NH, UDP);
            qarray<uint8_t> datagram(65600);
            for (uint32_t i = 8; i < datagram.get_size(); ++i) datagram[i] = static_cast<uint8_t>(i * 7);
            emit(qvfuzz::encap(sender, datagram));
            sa.set_field<iana_t>(NH, IPV6);
        }
    });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return qvfuzz::receive_selected<qipsec>(
        data, size, IPSEC, record_for,
        [](qipsecsa& sa) {
            return std::make_pair(sa.get_field<uint32_t>(SEQNUM), sa.get_field<qarray<uint8_t>>(ARWIN));
        },
        // A packet that is malformed, replayed or forged moves nothing.
        [](uint32_t status, const qarray<uint8_t>&, bool unmoved) {
            const uint32_t error = status_error(status);
            if (error == 33 || (error >= 1 && error <= 6))
                qvfuzz::require(unmoved, "a refused packet moved the sequence number or the replay window");
        },
        false);
}
