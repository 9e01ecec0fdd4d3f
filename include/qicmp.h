// ICMP engine: ICMP over IPv4 and ICMPv6 over IPv6. A header template of the IP
// header and the first four ICMP octets (type, code, checksum) is built from the
// record; encapsulation puts the payload behind it and fills in the ICMP
// checksum (ICMPv6: over the IPv6 pseudo-header), decapsulation verifies the
// checksum and returns what follows the four ICMP octets. The IPv4 total length
// and header checksum and the IPv6 payload length are left 0.
//
// Status words carry protocol ICMPP; neither packet operation clears the status
// first. Packet operations write their result into the caller's output array
// from its first byte.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>

#include "qarray.h"
#include "qicmpsa.h"
#include "qprotocol.h"

namespace Quorvex {

class qicmp : public qprotocol {
public:
    // Sites of the status words this engine sets.
    enum site_t : uint32_t {
        SITE_VERSION = 114,    // record VERSION neither ICMP nor ICMPV6
        SITE_UNUSABLE = 115,   // no template, no record or a template too short to carry ICMP
        SITE_ADDRESS = 116,    // record address not 4 (IPv4) or 16 (IPv6) octets
        SITE_CHECKSUM = 195,   // received checksum does not verify
        SITE_SHORT = 196,      // received message shorter than the IP header and four ICMP octets
        SITE_SET_FIELD = 288,  // set_field: field not served for this version
        SITE_GET_FIELD = 405,  // get_field: field not served for this version
        SITE_GET_SHORT = 406,  // get_field: the array ends before the field
        SITE_CONVMSG = 478,    // message kind without an ICMP type
        SITE_CONVCODE = 551,   // code outside the code table
    };

    explicit qicmp(std::shared_ptr<qicmpsa>& record);
    ~qicmp() override;

    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;
    qarray<uint8_t> get_hdr() override;
    // VERSION (4 or 6, the array not read); MESSAGE, ICMPCODE, TYPE, CODE,
    // CHECKSUM, POINTER, IDENTIFIER, SEQNUM and, by version, GATEWAY,
    // ORIGTIMESTAMP, RXTIMESTAMP, TXTIMESTAMP (IPv4) or MTU (IPv6), read from the
    // ICMP header of the given message; SOURCE and DESTINATION from the IPv4
    // header (0 for IPv6, which does not fit 64 bits).
    uint64_t get_field(field_t field, qarray<uint8_t>& message) override;
    using qprotocol::get_field;
    void set_hdr(qarray<uint8_t>& header) override;
    // The ICMP fields of get_field but VERSION, SOURCE and DESTINATION, written
    // into the template's ICMP header (growing it where a field lies past the four
    // octets); MESSAGE and ICMPCODE are written unconverted. The record is never
    // changed.
    void set_field(field_t field, uint64_t value) override;
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

    // Exchanges the engine's record with the caller's.
    void get_security(std::shared_ptr<qicmpsa>& record);
    // False when the engine could not be built on its record (no record, a
    // version or address the record cannot have): every packet of either
    // direction is then refused with one status.
    bool built() const { return ip_len != 0; }

    // The ICMP type of a message kind and the ICMP code of a code value; 0 and a
    // status for a kind without a type or a code outside the table.
    uint8_t convmsg(icmpmsg_t message);
    uint8_t convcode(icmpcode_t code);

private:
    // Where an ICMP field lies in the message: octets from the ICMP header
    // (from the IP header for the addresses) and its width; 0 where the version
    // has no such field.
    struct place {
        bool from_ip;
        uint32_t offset;
        uint32_t width;
    };
    bool locate(field_t field, place& where) const;
    void build_template();

    std::shared_ptr<qicmpsa> record;
    qarray<uint8_t> hdr;
    bool ipv6 = false;
    uint32_t ip_len = 0;  // 20 or 40 once the template is built, 0 when construction failed
};

}  // namespace Quorvex
