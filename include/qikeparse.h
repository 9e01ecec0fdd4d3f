// The IKEv2 configuration reader: an XML document (file, loaded document or
// text) read into a flat configuration record with its IPsec policies.
//
//   std::string path = "examples/ikev2/initiator.xml";
//   Quorvex::qikeparse reader(path, nullptr);
//   std::shared_ptr<Quorvex::qikeparse::qikecfg> cfg;
//   reader.get(cfg);
//   for (const auto& [key, policy] : cfg->policies) ...
//
// Everything is read inside the constructor. Errors in the document are
// numbered ("on line 524 ..."), printed on standard error with the visitor's
// prefix, and skip the element with its children; the walk goes on. A document
// that does not load throws qikeparse::load_error. Secrets of the record
// (passwords, pre-shared keys, private-key names) never appear in a message.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "qarray.h"
#include "qenums_ip.h"
#include "qtypes.h"
#include "qxml.h"

namespace Quorvex {

class qikeparse : public XMLPrinter, public std::exception {
public:
    // A document that could not be loaded or parsed; the message is also
    // printed on standard error.
    class load_error : public std::runtime_error {
    public:
        explicit load_error(const std::string& message);
    };

    // Stands for a value the configuration did not give.
    static constexpr const char* kPlaceholder = "NOTSET";
    static constexpr const char* kIdentityPlaceholder = "unset@ikev2.invalid";

    // One IPsec policy.
    struct qikepolicy {
        qarray<uint8_t> src_selector = qarray<uint8_t>(4, BIG);
        qarray<uint8_t> src_mask = qarray<uint8_t>(4, BIG);
        qarray<uint8_t> dst_selector = qarray<uint8_t>(4, BIG);
        qarray<uint8_t> dst_mask = qarray<uint8_t>(4, BIG);
        uint16_t src_port = 0;
        uint16_t dst_port = 0;
        iana_t ip_proto = UDP;
        direction_t dir = ENCAP;
        iana_t ipsec_proto = ESP;
        ipmode_t mode = TUNNEL;
        qarray<uint8_t> src_tunnel = qarray<uint8_t>(4, BIG);
        qarray<uint8_t> dst_tunnel = qarray<uint8_t>(4, BIG);
        uint32_t priority = 0;
    };

    // The settings of one IKEv2 endpoint. Nothing in the system interprets them.
    struct qikecfg {
        qikecfg();

        std::string connection = "IKEv2_Connection";
        std::string format = "BIG";
        uint32_t max_ike_negotiation_time = 30;
        uint32_t cookies_lifetime = 20;
        uint32_t cookies_threshold = 5;
        std::string vendor_id = "IKEv2_Vendor_ID";
        bool show_extra_info = true;
        std::string show_mask = "all";
        std::string hide_mask = "none";
        std::string debugclr = "MAGENTA";
        std::string infoclr = "BLACK";
        std::string warnclr = "YELLOW";
        std::string errclr = "RED";
        std::string fatalclr = "RED";
        std::string passclr = "GREEN";
        bool flush_before = true;
        bool generate_allow_policies = true;
        std::string role = "initiator";
        std::string peer_addr = "192.168.1.1";
        uint32_t retransmition_time = 5;
        uint32_t retransmition_factor = 2;
        uint32_t max_retries = 10;
        uint32_t rekey_time = 60;
        uint32_t max_idle_time = 60;
        uint32_t reauth_time = 600;
        bool use_uname = false;
        std::string auth_generator = "AUTH_PSK";
        std::string auth_verifiers = "AUTH_PSK, cert";
        std::string preshared_key = kPlaceholder;
        std::string peer_preshared_key = kPlaceholder;
        std::string certificates = kPlaceholder;
        std::string ca_certificates = kPlaceholder;
        std::string send_cert_payload = kPlaceholder;
        std::string peer_ca_certificates = kPlaceholder;
        std::string cert_white_list = "cert1";
        std::string cert_black_list = "cert2";
        bool hash_url_support = false;
        bool send_cert_req_payload = false;
        bool hop = false;
        uint32_t hop_time = 0;
        std::string eap_clients = kPlaceholder;
        std::string eap_md5_password = kPlaceholder;
        std::string eap_tls_client_cert = kPlaceholder;
        std::string eap_tls_private_key = kPlaceholder;
        std::string eap_tls_private_key_password = kPlaceholder;
        std::string eap_tls_ca_cert = kPlaceholder;
        std::string eap_server = kPlaceholder;
        std::string eap_md5_user_db = kPlaceholder;
        std::string radius_server = kPlaceholder;
        uint32_t radius_port = 0;
        std::string radius_secret = kPlaceholder;
        std::string local_id_type = "ID_IPV4_ADDR";
        std::string local_id = kIdentityPlaceholder;
        std::string peer_id_type = "ID_IPV4_ADDR";
        std::string peer_id = kIdentityPlaceholder;
        std::string ike_encr = "ENCR_AES_CBC";
        std::string ike_integ = "AUTH_HMAC_SHA2_256";
        std::string ike_prf = "PRF_HMAC_SHA2_256";
        std::string ike_dh = "DH_MODP_2048";
        std::string remote_port = "500";
        std::string remote_host = kPlaceholder;
        std::string method = "dhcp";
        std::string esp_mode = "tunnel";
        qarray<uint8_t> protected_ipv4_subnet;
        qarray<uint8_t> protected_ipv4_mask;
        qarray<uint8_t> protected_ipv6_subnet;
        qarray<uint8_t> protected_ipv6_mask;
        qarray<uint8_t> fixed_ipv4_prefix;
        qarray<uint8_t> fixed_ipv4_mask;
        qarray<uint8_t> fixed_ipv6_prefix;
        qarray<uint8_t> fixed_ipv6_mask;
        std::string dhcp_interface = "eth0";
        std::string dhcp_server_ip = "192.168.1.1";
        uint32_t dhcp_timeout = 3;
        uint32_t dhcp_retries = 3;
        bool request_configuration = false;
        std::string request_ipv6_suffix = "::100/16";
        uint32_t lifetime_soft = 500;
        uint32_t lifetime_hard = 50;
        uint32_t max_bytes_soft = 1000000;
        uint32_t max_bytes_hard = 1200000;
        std::string esp_encr = "ENCR_AES_CBC";
        std::string esp_integ = "AUTH_HMAC_SHA2_256";
        std::string esp_dh = "DH_MODP_2048";
        bool use_esn = true;
        bool bypassdf = false;
        bool bypassdscp = false;
        bool randiv = true;
        uint32_t tfclen = 0;
        uint32_t arwindow = 0;
        std::string ah_integ = "AUTH_HMAC_SHA2_256";
        // Keyed by the masked source selector followed by the masked
        // destination selector, as upper-case hexadecimal; the first policy
        // of a key stays.
        std::unordered_map<std::string, qikepolicy> policies;
    };

    // Reads the file at path. outfile: where the document's declarations and
    // comments are echoed (created or truncated), or null for none.
    qikeparse(std::string& path, const char* outfile);
    // Takes the caller's document over (doc is empty afterwards).
    qikeparse(std::shared_ptr<tinyxml2::XMLDocument>& doc, const char* outfile);
    // Reads NUL-terminated XML text.
    qikeparse(const char* xml, const char* outfile);
    ~qikeparse() override;

    qikeparse(const qikeparse&) = delete;
    qikeparse& operator=(const qikeparse&) = delete;

    // Exchanges the reader's record with cfg.
    void get(std::shared_ptr<qikecfg>& cfg);

    // ASCII letters upper-cased, every other byte unchanged.
    static std::string upper(const char* text);

    bool VisitEnter(const tinyxml2::XMLDocument& doc) override { return XMLPrinter::VisitEnter(doc); }
    bool VisitExit(const tinyxml2::XMLDocument& doc) override { return XMLPrinter::VisitExit(doc); }
    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
    bool VisitExit(const tinyxml2::XMLElement& element) override;
    bool Visit(const tinyxml2::XMLText& text) override;
    using XMLPrinter::Visit;

    // False after the last element or text that was refused.
    bool converted() const { return converted_; }

private:
    void read();

    bool converted_ = true;
    int load_result_ = tinyxml2::XML_SUCCESS;
    std::shared_ptr<tinyxml2::XMLDocument> document_;
    std::shared_ptr<qikecfg> config_;
};

}  // namespace Quorvex
