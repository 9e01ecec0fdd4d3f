// IPv4/IPv6 engine: puts a header template (and the record's extension headers,
// and a jumbo payload header where needed) in front of a payload, and checks and
// strips it on the receiving side. Status words carry protocol IP.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qipsa.h"
#include "qprotocol.h"

namespace Quorvex {

class qip : public qprotocol {
public:
    // Shares the record; builds the template and writes the record's DSECN,
    // TTLHOP and (IPv4) ID, FRAGOFFSET, FLAGS or (IPv6) LABEL into it.
    explicit qip(std::shared_ptr<qipsa>& record);
    // With a payload file (read when sending, written when receiving); the
    // template is built and nothing more is written into it.
    qip(std::shared_ptr<qipsa>& record, std::string& file);
    ~qip() override;

    void encap_packet(bytes_ptr& packet) override;
    void decap_packet(bytes_ptr& packet) override;
    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;
    qarray<uint8_t> get_hdr() override;
    // From the record.
    uint64_t get_field(field_t field) override;
    // From the header at the start of `packet`, read by the record's version.
    uint64_t get_field(field_t field, qarray<uint8_t>& packet) override;
    void set_hdr(qarray<uint8_t>& header) override;
    // Into the header template only.
    void set_field(field_t field, uint64_t value) override;
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

    qarray<uint8_t> get_exthdr();
    void set_exthdr(qarray<uint8_t>& exthdr);
    // One IPv6 extension header: JUMBOGRAM (hop-by-hop jumbo payload, data = the
    // 4-byte length), IPV6_ROUTE (value = routing type, flag = segments left,
    // data = addresses), IPV6_FRAG (value = offset, flag = more fragments,
    // data = identification) or IPV6_OPTS (data = options).
    qarray<uint8_t> format_exthdr(iana_t type, iana_t nh, qarray<uint8_t>& data, uint16_t value,
                                  uint8_t flag);
    // Exchanges the engine's record with the caller's.
    void get_security(std::shared_ptr<qipsa>& record);

private:
    void build_template();
    bool is_v4() const;
    bool is_v6() const;
    void encap_into(qarray<uint8_t>& payload, qarray<uint8_t>& output);
    void decap_v4(qarray<uint8_t>& pkt, qarray<uint8_t>& output);
    void decap_v6(qarray<uint8_t>& pkt, qarray<uint8_t>& output);
    // Verifies the UDP/TCP checksum of `segment` under the pseudo-header;
    // segments too short for their header are left to the caller as they are.
    // `udp_length`: the length a jumbogram gives a UDP datagram whose length
    // field says 0 (iphdr::pseudo_buffer).
    bool transport_verifies(uint8_t proto, const uint8_t* src, const uint8_t* dst, uint32_t addr_len,
                            const qarray<uint8_t>& segment, uint32_t site, uint64_t udp_length = 0);
    // Hands out the segment with its checksum recomputed over the segment alone,
    // the form the UDP and TCP engines verify.
    void deliver(uint8_t proto, qarray<uint8_t>& segment, qarray<uint8_t>& output);

    std::shared_ptr<qipsa> record;
    qarray<uint8_t> hdr;
    // The status the engine was built with: each encapsulation starts from
    // it, so that a packet refused for its length leaves no error behind.
    uint32_t built_status = 0;
};

}  // namespace Quorvex
