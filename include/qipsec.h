// The IPsec ESP engine (RFC 4303): encapsulates payloads into ESP packets in
// transport or tunnel mode over IPv4 or IPv6, and decapsulates them again,
// driven by one qipsecsa record that it shares with its caller and into which
// it writes back its counters after every packet.
//
// Status words carry the protocol byte IPSEC. Refused events of the receiving
// side (and sequence-number rollover on the sending side) are also written as
// blocks to the audit log named by the record, when its AUDIT flag is set.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "qarray.h"
#include "qipsecsa.h"
#include "qprotocol.h"
#include "qrand.h"
#include "qwindow.h"

namespace Quorvex {

// Reasons of an audit event.
enum audit_t : int32_t {
    AUDIT_NO_SA = 0,       // no valid security association for this session
    AUDIT_FRAGMENT = 1,    // apparent fragment received
    AUDIT_ROLLOVER = 2,    // attempt to transmit packet rollover
    AUDIT_ANTIREPLAY = 3,  // received packet failed anti-replay check
    AUDIT_ICV = 4,         // received packet failed ICV check
    AUDIT_FORMAT = 5,      // received packet with format errors
    AUDIT_DUMMY = 6,       // received dummy packet (next header 59)
};

// The audit log file, shared by every engine of the process that names it.
//
// The name comes from input files, so it is held to the working directory in
// the safe form of qsafefile.h (relative, no "..", no symbolic link, a regular
// file with a single link). The file is truncated the first time the process opens it and appended
// to afterwards, so engines built one after the other (one per packet) keep each
// other's events; each block is written with one call under a lock, so blocks of
// several threads never interleave.
class qauditlog {
public:
    // The shared log for name, or nullptr (with a line on standard error) when
    // the name is refused or the file cannot be opened.
    static std::shared_ptr<qauditlog> open(const std::string& name);
    // Whether a name is acceptable: relative, not empty, no ".." component.
    static bool acceptable(const std::string& name);

    qauditlog(const qauditlog&) = delete;
    qauditlog& operator=(const qauditlog&) = delete;
    ~qauditlog();

    // Appends text in one piece; false when the write failed.
    bool write(const std::string& text);

private:
    qauditlog(int fd, std::shared_ptr<std::mutex> lock) : fd(fd), lock(std::move(lock)) {}
    int fd;
    std::shared_ptr<std::mutex> lock;  // one per file, shared by every opener
};

class qipsec : public qprotocol {
public:
    // Site numbers of the status words this engine reports.
    enum site : uint32_t {
        SITE_VERSION = 1,         // VERSION neither IPV4 nor IPV6
        SITE_KEY = 2,             // cipher key length
        SITE_SALT = 3,            // salt length
        SITE_CIPHER = 4,          // cipher without ESP support
        SITE_HDRLEN = 5,          // HDRLEN other than the version's header length
        SITE_NO_RECORD = 6,       // the record was handed out with get_security
        SITE_ADDRESS = 8,         // a tunnel address of another length than the version's
        SITE_GET = 10,            // get_field(field): field not served
        SITE_GET_PACKET = 11,     // get_field(field, packet): field not served or packet too short
        SITE_SET = 12,            // set_field: field not served
        SITE_EXTHDR = 13,         // get_exthdr misuse
        SITE_AUDIT = 14,          // audit reason out of range
        SITE_REPLAY = 20,         // injected scenario (encapsulation)
        SITE_ROLLOVER = 21,       // sequence number would roll over
        SITE_TRANSPORT_NH = 22,   // transport mode with NH neither IPV4 nor IPV6
        SITE_TRANSPORT_LEN = 23,  // transport input shorter than its IP header
        SITE_ENCRYPT = 24,        // cipher, authentication or mode object refused
        SITE_TTL = 25,            // TTL or hop limit 0
        SITE_DUMMY = 26,          // dummy packet
        SITE_SIZE = 27,           // packet would exceed the sizes a packet can hold
        SITE_RX_TTL = 40,         // received TTL or hop limit 0
        SITE_RX_EXTLEN = 41,      // truncated extension header
        SITE_RX_ROUTE_TYPE = 42,  // routing type not 0
        SITE_RX_ROUTE_ODD = 43,   // odd routing-header length
        SITE_RX_SEGMENTS = 44,    // segments left above the number of addresses
        SITE_RX_MULTICAST = 45,   // multicast next address or destination
        SITE_RX_ROUTE_TTL = 46,   // forwarding with hop limit below 2
        SITE_RX_NONXT = 47,       // next header 59 in the walk
        SITE_RX_UNKNOWN = 48,     // next header not recognised
        SITE_RX_WINDOW = 49,      // anti-replay refusal
        SITE_RX_ICV = 50,         // ICV or tag mismatch
        SITE_RX_DECRYPT = 51,     // cipher, authentication or mode object refused
        SITE_RX_DUMMY = 52,       // decrypted next header 59
        SITE_RX_INNER_TTL = 53,   // inner TTL or hop limit 0
        SITE_RX_CHECKSUM = 54,    // inner UDP/TCP checksum wrong
        SITE_RX_SHORT = 55,       // packet shorter than its headers, IV, ICV and trailer
        SITE_RX_TRAILER = 56,     // pad length and trailer exceed the decrypted text
    };

    qipsec(std::shared_ptr<qrand>& rand, std::shared_ptr<qipsecsa>& security, std::string& replay);
    ~qipsec() override;

    using qprotocol::decap_packet;
    using qprotocol::encap_packet;
    using qprotocol::get_field;
    void encap_packet(bytes_ptr& input, bytes_ptr& output) override;
    void decap_packet(bytes_ptr& input, bytes_ptr& output) override;
    qarray<uint8_t> get_hdr() override;
    uint64_t get_field(field_t field) override;
    uint64_t get_field(field_t field, qarray<uint8_t>& packet) override;
    void set_hdr(qarray<uint8_t>& header) override;
    void set_field(field_t field, uint64_t value) override;
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t direction) override;

    // Builds the templates, opens the audit log and tests the key material;
    // called by the constructor. nh is not used.
    void init(qarray<uint8_t> source, qarray<uint8_t> destination, iana_t nh);
    void set_esphdr(uint32_t& seqnum);
    qarray<uint8_t> get_esphdr() const { return esphdr; }
    // One IPv6 extension header: JUMBOGRAM (a Hop-by-Hop header with a Jumbo
    // Payload option), IPV6_ROUTE, IPV6_FRAG or IPV6_OPTS.
    qarray<uint8_t> get_exthdr(iana_t type, iana_t nh, qarray<uint8_t>& data, uint16_t value16,
                               uint8_t value8);
    // Exchanges the engine's record pointer with the caller's.
    void get_security(std::shared_ptr<qipsecsa>& security);
    // The IV length a packet of `cipher` carries; 0 for a cipher ESP does not run.
    static uint32_t iv_length(cipher_t cipher);
    // Whether a receiver's extension-header walk takes `exthdr` (the record's
    // EXTHDR: one header whose first byte names its own type) whole and
    // reaches ESP right after it; an empty one is walked too.
    static bool exthdr_walked(const qarray<uint8_t>& exthdr);
    // Writes one event block to the audit log, when it is open and AUDIT is set.
    void audit(audit_t reason, qarray<uint8_t>& packet);

private:
    uint32_t fail(uint32_t error, site where) { return status = make_status(IPSEC, error, where); }
    // False (status error 5) when get_security left the engine without a record.
    bool has_record() { return security || (fail(ERR_PROGRAMMING, SITE_NO_RECORD), false); }
    // The IP header length of the record's version: 20 or 40, 0 for neither.
    uint32_t version_header() const;

    std::shared_ptr<qipsecsa> security;
    std::string replay;
    std::shared_ptr<qwindow<uint32_t, uint32_t>> window;
    qarray<uint8_t> header;
    qarray<uint8_t> esphdr;
    std::shared_ptr<qauditlog> auditlog;
    // A set-up that no packet can be made or read with (a header length or a
    // tunnel address other than the version's): every packet is refused with
    // this status and no output. 0 when there is none.
    uint32_t unusable = 0;
};

}  // namespace Quorvex
