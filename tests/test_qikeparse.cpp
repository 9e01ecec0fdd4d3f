// The IKEv2 configuration reader: defaults, the policy map, every numbered
// error with its exact text, load failures, and the refusals that keep values
// inside their fields and secrets out of messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "hex.h"
#include "qikeparse.h"
#include "source_dir.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::hex;
using cfg_ptr = std::shared_ptr<qikeparse::qikecfg>;

namespace {

// The record read from text, and what the reader printed on standard error.
cfg_ptr read(const std::string& xml, std::string* err = nullptr) {
    // The capture is opened before the reader is built, so every message printed while the
    // constructor walks the document lands in it. The text is taken before get() is called, so
    // only output from construction is reported.
    qvtest::stderr_capture captured;
    // Passing nullptr as the second argument means no output file is written. This constructor
    // takes the document text itself, not a file name, as the message checked in the load test
    // states.
    qikeparse reader(xml.c_str(), nullptr);
    const std::string printed = captured.text();
    // err is optional: callers that only want the record pass nothing, and the printed text is
    // dropped.
    if (err != nullptr) *err = printed;
    cfg_ptr cfg;
    // get() fills cfg from this reader. A second get on the same reader yields an empty pointer,
    // so the helper calls it exactly once per reader.
    reader.get(cfg);
    return cfg;
}

// The element text of a parse error as the visitor prints it.
std::string enter_error(const std::string& text) {
    // Errors found on entering an element carry this prefix, ending in a colon. Errors on an
    // element's text use a different prefix with no colon, built inline in the text-content test.
    return "In qikeparse::VisitEnter(), parse error : " + text + "\n";
}

}  // namespace

TEST(QikeparseRecord, AnEmptyRootGivesEveryDefault) {
    const cfg_ptr c = read("<ikev2/>");
    // The assertion stops the test if no record came back, since every row below dereferences it.
    ASSERT_TRUE(c);
    const qikeparse::qikecfg& d = *c;
    const std::string P = qikeparse::kPlaceholder;
    struct row {
        const char* field;
        std::string actual, expected;
    };
    // Each row turns its field into a string so one loop compares them all. Numbers and booleans
    // go through std::to_string, so true becomes "1". Address bytes go through hex, which gives
    // two upper-case digits per byte.
    const row rows[] = {
        {"connection", d.connection, "IKEv2_Connection"},
        {"format", d.format, "BIG"},
        {"max_ike_negotiation_time", std::to_string(d.max_ike_negotiation_time), "30"},
        {"cookies_lifetime", std::to_string(d.cookies_lifetime), "20"},
        {"cookies_threshold", std::to_string(d.cookies_threshold), "5"},
        {"vendor_id", d.vendor_id, "IKEv2_Vendor_ID"},
        {"show_extra_info", std::to_string(d.show_extra_info), "1"},
        {"show_mask", d.show_mask, "all"},
        {"hide_mask", d.hide_mask, "none"},
        {"debugclr", d.debugclr, "MAGENTA"},
        {"infoclr", d.infoclr, "BLACK"},
        {"warnclr", d.warnclr, "YELLOW"},
        {"errclr", d.errclr, "RED"},
        {"fatalclr", d.fatalclr, "RED"},
        {"passclr", d.passclr, "GREEN"},
        {"flush_before", std::to_string(d.flush_before), "1"},
        {"generate_allow_policies", std::to_string(d.generate_allow_policies), "1"},
        {"role", d.role, "initiator"},
        {"peer_addr", d.peer_addr, "192.168.1.1"},
        {"retransmition_time", std::to_string(d.retransmition_time), "5"},
        {"retransmition_factor", std::to_string(d.retransmition_factor), "2"},
        {"max_retries", std::to_string(d.max_retries), "10"},
        {"rekey_time", std::to_string(d.rekey_time), "60"},
        {"max_idle_time", std::to_string(d.max_idle_time), "60"},
        {"reauth_time", std::to_string(d.reauth_time), "600"},
        {"use_uname", std::to_string(d.use_uname), "0"},
        {"auth_generator", d.auth_generator, "AUTH_PSK"},
        {"auth_verifiers", d.auth_verifiers, "AUTH_PSK, cert"},
        {"preshared_key", d.preshared_key, P},
        {"peer_preshared_key", d.peer_preshared_key, P},
        {"certificates", d.certificates, P},
        {"ca_certificates", d.ca_certificates, P},
        {"send_cert_payload", d.send_cert_payload, P},
        {"peer_ca_certificates", d.peer_ca_certificates, P},
        {"cert_white_list", d.cert_white_list, "cert1"},
        {"cert_black_list", d.cert_black_list, "cert2"},
        {"hash_url_support", std::to_string(d.hash_url_support), "0"},
        {"send_cert_req_payload", std::to_string(d.send_cert_req_payload), "0"},
        {"hop", std::to_string(d.hop), "0"},
        {"hop_time", std::to_string(d.hop_time), "0"},
        {"eap_clients", d.eap_clients, P},
        {"eap_md5_password", d.eap_md5_password, P},
        {"eap_tls_client_cert", d.eap_tls_client_cert, P},
        {"eap_tls_private_key", d.eap_tls_private_key, P},
        {"eap_tls_private_key_password", d.eap_tls_private_key_password, P},
        {"eap_tls_ca_cert", d.eap_tls_ca_cert, P},
        {"eap_server", d.eap_server, P},
        {"eap_md5_user_db", d.eap_md5_user_db, P},
        {"radius_server", d.radius_server, P},
        {"radius_port", std::to_string(d.radius_port), "0"},
        {"radius_secret", d.radius_secret, P},
        {"local_id_type", d.local_id_type, "ID_IPV4_ADDR"},
        {"local_id", d.local_id, qikeparse::kIdentityPlaceholder},
        {"peer_id_type", d.peer_id_type, "ID_IPV4_ADDR"},
        {"peer_id", d.peer_id, qikeparse::kIdentityPlaceholder},
        {"ike_encr", d.ike_encr, "ENCR_AES_CBC"},
        {"ike_integ", d.ike_integ, "AUTH_HMAC_SHA2_256"},
        {"ike_prf", d.ike_prf, "PRF_HMAC_SHA2_256"},
        {"ike_dh", d.ike_dh, "DH_MODP_2048"},
        {"remote_port", d.remote_port, "500"},
        {"remote_host", d.remote_host, P},
        {"method", d.method, "dhcp"},
        {"esp_mode", d.esp_mode, "tunnel"},
        {"protected_ipv4_subnet", hex(d.protected_ipv4_subnet), "00000000"},
        {"protected_ipv4_mask", hex(d.protected_ipv4_mask), "FFFFFFFF"},
        {"protected_ipv6_subnet", hex(d.protected_ipv6_subnet), std::string(32, '0')},
        {"protected_ipv6_mask", hex(d.protected_ipv6_mask), std::string(32, 'F')},
        {"fixed_ipv4_prefix", hex(d.fixed_ipv4_prefix), "00000000"},
        {"fixed_ipv4_mask", hex(d.fixed_ipv4_mask), "FFFFFFFF"},
        {"fixed_ipv6_prefix", hex(d.fixed_ipv6_prefix), std::string(32, '0')},
        {"fixed_ipv6_mask", hex(d.fixed_ipv6_mask), std::string(32, 'F')},
        {"dhcp_interface", d.dhcp_interface, "eth0"},
        {"dhcp_server_ip", d.dhcp_server_ip, "192.168.1.1"},
        {"dhcp_timeout", std::to_string(d.dhcp_timeout), "3"},
        {"dhcp_retries", std::to_string(d.dhcp_retries), "3"},
        {"request_configuration", std::to_string(d.request_configuration), "0"},
        {"request_ipv6_suffix", d.request_ipv6_suffix, "::100/16"},
        {"lifetime_soft", std::to_string(d.lifetime_soft), "500"},
        {"lifetime_hard", std::to_string(d.lifetime_hard), "50"},
        {"max_bytes_soft", std::to_string(d.max_bytes_soft), "1000000"},
        {"max_bytes_hard", std::to_string(d.max_bytes_hard), "1200000"},
        {"esp_encr", d.esp_encr, "ENCR_AES_CBC"},
        {"esp_integ", d.esp_integ, "AUTH_HMAC_SHA2_256"},
        {"esp_dh", d.esp_dh, "DH_MODP_2048"},
        {"use_esn", std::to_string(d.use_esn), "1"},
        {"bypassdf", std::to_string(d.bypassdf), "0"},
        {"bypassdscp", std::to_string(d.bypassdscp), "0"},
        {"randiv", std::to_string(d.randiv), "1"},
        {"tfclen", std::to_string(d.tfclen), "0"},
        {"arwindow", std::to_string(d.arwindow), "0"},
        {"ah_integ", d.ah_integ, "AUTH_HMAC_SHA2_256"},
        {"policies", std::to_string(d.policies.size()), "0"},
    };
    // All rows share this one comparison line, so the field name streamed after a failure
    // identifies the row.
    for (const row& r : rows) EXPECT_EQ(r.actual, r.expected) << r.field;
    // Only the placeholder's length is pinned here. The rows above compare against the constant
    // itself, so they follow any change to its text.
    EXPECT_EQ(std::string(qikeparse::kPlaceholder).size(), 6u);

    // For a default-constructed policy, the four selector and mask fields together give 32 zero
    // digits, which is 4 bytes each. The two tunnel addresses give 16 zero digits.
    const qikeparse::qikepolicy p;
    EXPECT_EQ(hex(p.src_selector) + hex(p.src_mask) + hex(p.dst_selector) + hex(p.dst_mask),
              std::string(32, '0'));
    EXPECT_EQ(hex(p.src_tunnel) + hex(p.dst_tunnel), std::string(16, '0'));
    // The two ports and the priority are checked together in one comparison.
    EXPECT_EQ(p.src_port + p.dst_port + p.priority, 0u);
    // UDP, ENCAP, ESP and TUNNEL are enumerators reached through the using directive for Quorvex.
    EXPECT_EQ(p.ip_proto, UDP);
    EXPECT_EQ(p.dir, ENCAP);
    EXPECT_EQ(p.ipsec_proto, ESP);
    EXPECT_EQ(p.mode, TUNNEL);
}

TEST(QikeparseRecord, EveryVocabularyAttributeReachesItsField) {
    // Every attribute and element the reader knows appears here with a value unlike its default. A
    // field still holding its default therefore shows a missed mapping.
    const cfg_ptr c = read(R"(<ikev2 ver="4.0.0" format="LITTLE" connection="vpn" xmlns:xsi="anything"
        xsi:noNamespaceSchemaLocation="../schema/ikev2.xsd">
      <general max_ike_negotiation_time="31" cookies_lifetime="21" cookies_threshold="6" vendor_id="v"/>
      <log show_extra_info="false" show_mask="m" hide_mask="h" debugclr="d" infoclr="i" warnclr="w" errclr="e"
           fatalclr="f" passclr="p"/>
      <policies flush_before="false" generate_allow_policies="false"/>
      <peer role="responder" peer_addr="10.0.0.9">
        <ike retransmition_time="7" send_cert_payload="yes" radius_port="1812" use_uname="true">
          <remote host="gw" port="4500" hop="true" hop_time="9"/>
          <local_id id_type="ID_FQDN" id="a.example"/>
          <peer_id id_type="ID_RFC822_ADDR" id="b@example"/>
          <proposal><encr value="E1"/><integ value="I1"/><prf value="P1"/><dh value="D1"/></proposal>
          <address_configuration>
            <server foo="not examined"><method value="static"/><protected_ipv4_subnet value="10.1.2.3/16"/>
              <protected_ipv6_subnet value="2001:db8::1/64"/><fixed_ipv4_prefix value="172.16.0.1/12"/>
              <fixed_ipv6_prefix value="fe80::2"/><dhcp_timeout value="abc"/><dhcp_retries value="4"/></server>
            <client><request_configuration value="true"/><request_ipv6_suffix value="::7/64"/></client>
          </address_configuration>
        </ike>
        <ipsec lifetime_soft="600" lifetime_hard="60">
          <esp_proposal mode="transport" use_esn="false" tfclen="3" arwindow="64">
            <encr value="E2"/><integ value="I2"/><dh value="D2"/></esp_proposal>
          <ah_proposal><integ value="I3"/></ah_proposal>
        </ipsec>
      </peer>
    </ikev2>)");
    const qikeparse::qikecfg& d = *c;
    EXPECT_EQ(d.format, "LITTLE");
    EXPECT_EQ(d.connection, "vpn");
    // The three values are summed so one check covers them: 31 + 21 + 6 = 58. Each differs from
    // its default of 30, 20 or 5.
    EXPECT_EQ(d.max_ike_negotiation_time + d.cookies_lifetime + d.cookies_threshold, 58u);
    EXPECT_EQ(d.vendor_id, "v");
    EXPECT_FALSE(d.show_extra_info);
    // Concatenating the one-letter values in field order gives "mhdiwefp". Two swapped fields
    // would show up as letters out of place.
    EXPECT_EQ(
        d.show_mask + d.hide_mask + d.debugclr + d.infoclr + d.warnclr + d.errclr + d.fatalclr + d.passclr,
        "mhdiwefp");
    // Both were given "false" and both default to true, so either one left untouched makes this
    // check fail.
    EXPECT_FALSE(d.flush_before || d.generate_allow_policies);
    EXPECT_EQ(d.role + " " + d.peer_addr, "responder 10.0.0.9");
    EXPECT_EQ(d.retransmition_time, 7u);
    EXPECT_EQ(d.send_cert_payload, "yes");
    EXPECT_EQ(d.radius_port, 1812u);
    EXPECT_TRUE(d.use_uname);
    EXPECT_EQ(d.remote_host + ":" + d.remote_port, "gw:4500");
    EXPECT_TRUE(d.hop);
    EXPECT_EQ(d.hop_time, 9u);
    EXPECT_EQ(d.local_id_type + " " + d.local_id + " " + d.peer_id_type + " " + d.peer_id,
              "ID_FQDN a.example ID_RFC822_ADDR b@example");
    EXPECT_EQ(d.ike_encr + d.ike_integ + d.ike_prf + d.ike_dh, "E1I1P1D1");
    EXPECT_EQ(d.esp_encr + d.esp_integ + d.esp_dh + d.ah_integ, "E2I2D2I3");
    EXPECT_EQ(d.method, "static");
    EXPECT_EQ(hex(d.protected_ipv4_subnet) + "/" + hex(d.protected_ipv4_mask), "0A010203/FFFF0000");
    EXPECT_EQ(hex(d.protected_ipv6_subnet), "20010DB8000000000000000000000001");
    // Prefix 64 on an IPv6 address sets the first eight of the sixteen mask bytes.
    EXPECT_EQ(hex(d.protected_ipv6_mask), "FFFFFFFFFFFFFFFF0000000000000000");
    EXPECT_EQ(hex(d.fixed_ipv4_prefix) + "/" + hex(d.fixed_ipv4_mask), "AC100001/FF000000");
    EXPECT_EQ(hex(d.fixed_ipv6_prefix), "FE800000000000000000000000000002");
    // "fe80::2" has no prefix, so the mask stays all ones.
    EXPECT_EQ(hex(d.fixed_ipv6_mask), std::string(32, 'F'));
    EXPECT_EQ(d.dhcp_timeout, 3u);  // "abc" is no number: unchanged, no error
    EXPECT_EQ(d.dhcp_retries, 4u);
    EXPECT_TRUE(d.request_configuration);
    EXPECT_EQ(d.request_ipv6_suffix, "::7/64");
    // 600 + 60 = 660. The defaults for these two fields are 500 and 50.
    EXPECT_EQ(d.lifetime_soft + d.lifetime_hard, 660u);
    EXPECT_EQ(d.esp_mode, "transport");
    EXPECT_FALSE(d.use_esn);
    // 3 + 64 = 67, taken from the tfclen and arwindow attributes on esp_proposal.
    EXPECT_EQ(d.tfclen + d.arwindow, 67u);
}

TEST(QikeparseRecord, SubnetFormsAndTheirLimits) {
    struct row {
        const char* value;
        const char* address;
        const char* mask;
    };
    // Masks are built in whole bytes. Prefix 20 gives 20 / 8 = 2 bytes (FFFF0000), and prefix 7
    // gives 0 bytes (00000000). No prefix gives all ones. A three-part address leaves the address
    // at zero. An octet of 300 keeps only its low byte: 300 - 256 = 44, which is 2C.
    const row rows[] = {
        {"10.1.2.3/16", "0A010203", "FFFF0000"}, {"10.1.2.3/20", "0A010203", "FFFF0000"},
        {"10.1.2.3", "0A010203", "FFFFFFFF"},    {"10.1.2.3/7", "0A010203", "00000000"},
        {"10.1.2", "00000000", "FFFFFFFF"},      {"300.1.2.3/32", "2C010203", "FFFFFFFF"},
    };
    for (const row& r : rows) {
        // Each value sits alone on the one path the reader accepts for this element: peer, ike,
        // address_configuration, server.
        const cfg_ptr c = read(std::string("<ikev2><peer><ike><address_configuration><server>"
                                           "<protected_ipv4_subnet value=\"") +
                               r.value + "\"/></server></address_configuration></ike></peer></ikev2>");
        EXPECT_EQ(hex(c->protected_ipv4_subnet), r.address) << r.value;
        EXPECT_EQ(hex(c->protected_ipv4_mask), r.mask) << r.value;
    }
}

TEST(QikeparsePolicies, KeyedByMaskedSelectorsAndTheFirstStays) {
    // Policies go into a map keyed by the hex of the masked source selector followed by the masked
    // destination. The second policy masks to the same key as the first and is dropped. The fifth
    // has an unknown attribute and is refused, which leaves three.
    const cfg_ptr c = read(R"(<ikev2><policies>
        <policy src_selector="192.168.1.7/24" dst_selector="10.0.0.1/8" src_port="500" ip_proto="TCP" priority="1"/>
        <policy src_selector="192.168.1.9/24" dst_selector="10.9.9.9/8" src_port="501" priority="2"/>
        <policy src_selector="192.168.1.7" dir="DECAP" mode="TRANSPORT" ip_proto="NOSUCHNAME"
                src_tunnel="1.2.3.4" dst_tunnel="5.6.7" dst_port="0x10"/>
        <policy priority="3"/>
        <policy foo="1" priority="4"/>
      </policies></ikev2>)");
    // at() throws on a missing key, so the count is asserted before any lookup.
    ASSERT_EQ(c->policies.size(), 3u);
    const qikeparse::qikepolicy& first = c->policies.at("C0A801000A000000");
    EXPECT_EQ(hex(first.src_selector) + " " + hex(first.dst_selector), "C0A80107 0A000001");
    EXPECT_EQ(hex(first.src_mask) + " " + hex(first.dst_mask), "FFFFFF00 FF000000");
    // These are the first policy's values; the second policy's 501 and priority 2 never replace
    // them.
    EXPECT_EQ(first.src_port, 500);
    EXPECT_EQ(first.ip_proto, TCP);
    EXPECT_EQ(first.priority, 1u);

    const qikeparse::qikepolicy& plain = c->policies.at("C0A80107");
    EXPECT_EQ(hex(plain.src_mask), "FFFFFFFF");
    EXPECT_EQ(plain.ip_proto, UDP);  // unregistered name: unchanged, no error
    EXPECT_EQ(plain.dir, DECAP);
    EXPECT_EQ(plain.mode, TRANSPORT);
    // "5.6.7" has only three parts, so dst_tunnel stays zero, as with subnets.
    EXPECT_EQ(hex(plain.src_tunnel) + " " + hex(plain.dst_tunnel), "01020304 00000000");
    // dst_port accepts a 0x prefix, so "0x10" is read as 16.
    EXPECT_EQ(plain.dst_port, 16);

    EXPECT_EQ(c->policies.at("").priority, 3u);  // no selector at all: the empty key
}

TEST(QikeparseReader, GetHandsTheRecordOverOnce) {
    qikeparse reader("<ikev2 connection=\"c\"/>", nullptr);
    cfg_ptr first, second;
    // The first get takes the record out of the reader. The second finds nothing and leaves its
    // pointer empty.
    reader.get(first);
    reader.get(second);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->connection, "c");
    EXPECT_FALSE(second);
    // upper() changes only ASCII letters: the hyphen and the byte 0xE9 pass through unchanged.
    EXPECT_EQ(qikeparse::upper("aZ-q\xe9"), "AZ-Q\xe9");
}

// Each document breaks one check; the reader prints the error with its number
// and exact text, skips that element and still reads the sibling after it.
TEST(QikeparseErrors, EveryNumberedErrorWithItsTextAndTheWalkGoesOn) {
    // The number is the one printed in the message. It is kept in the row so a failing check names
    // which error broke.
    struct row {
        int number;
        const char* document;
        const char* text;
    };
    // Most rows break a check in one of two ways: they place an element under log, where it does
    // not belong, or they add an unknown foo attribute. Texts must match byte for byte, including
    // the trailing newline some carry before enter_error adds its own.
    const row rows[] = {
        {1406, "<ikev2><data/></ikev2>", "on line 1406 unknown XMLElement : data"},
        {280, "<ikev2><general vendor_id=\"x\" foo=\"1\"/></ikev2>",
         "on line 280 unknown general attribute :\nName  : foo\nValue : 1"},
        {326, "<ikev2><log foo=\"1\"/></ikev2>",
         "on line 326 unknown logging attribute :\nName  : foo\nValue : 1"},
        {341, "<ikev2><log><policies/></log></ikev2>", "on line 341 <policies> must appear within <ikev2>"},
        {359, "<ikev2><policies foo=\"1\"/></ikev2>",
         "on line 359 unknown policies attribute\n\nName : foo\nValue : 1"},
        {375, "<ikev2><log><policy/></log></ikev2>", "on line 375 <policy> must appear within <policies>\n"},
        {502, "<ikev2><policies><policy foo=\"1\"/></policies></ikev2>",
         "on line 502 unknown policy attribute,\nName : foo\nValue : 1"},
        {524, "<ikev2><log><peer/></log></ikev2>", "on line 524 <peer> must appear within <ikev2>\n"},
        {541, "<ikev2><peer foo=\"1\"/></ikev2>", "on line 541 <peer> has unknown attribute : foo"},
        {555, "<ikev2><log><ike/></log></ikev2>", "on line 555 <ike> must appear within <peer>\n"},
        {656, "<ikev2><peer><ike foo=\"1\"/></peer></ikev2>",
         "on line 656 <ike> has unknown attribute : foo"},
        {670, "<ikev2><log><remote/></log></ikev2>", "on line 670 <remote> must appear within <ike>\n"},
        {694, "<ikev2><peer><ike><remote foo=\"1\"/></ike></peer></ikev2>",
         "on line 694 <remote> has unknown attribute : foo"},
        {708, "<ikev2><log><local_id/></log></ikev2>", "on line 708 <local_id> must appear within <ike>\n"},
        {726, "<ikev2><peer><ike><local_id foo=\"1\"/></ike></peer></ikev2>",
         "on line 726 <local_id> has unknown attribute : foo"},
        {740, "<ikev2><log><peer_id/></log></ikev2>", "on line 740 <peer_id> must appear within <ike>\n"},
        {758, "<ikev2><peer><ike><peer_id foo=\"1\"/></ike></peer></ikev2>",
         "on line 758 <peer_id> has unknown attribute : foo"},
        {772, "<ikev2><log><proposal/></log></ikev2>", "on line 772 <proposal> must appear within <ike>\n"},
        {782, "<ikev2><log><esp_proposal/></log></ikev2>",
         "on line 782 <esp_proposal> must appear within <ipsec>\n"},
        {815, "<ikev2><peer><ipsec><esp_proposal foo=\"1\"/></ipsec></peer></ikev2>",
         "on line 815 <esp_proposal> has unknown attribute : foo"},
        {829, "<ikev2><log><ah_proposal/></log></ikev2>",
         "on line 829 <ah_proposal> must appear within <ipsec>\n"},
        {840, "<ikev2><log><encr/></log></ikev2>",
         "on line 840 <encr> must appear within <proposal> or <esp_proposal>\n"},
        {860, "<ikev2><peer><ike><proposal><encr foo=\"1\"/></proposal></ike></peer></ikev2>",
         "on line 860 <encr> has unknown attribute : foo"},
        {876, "<ikev2><log><integ/></log></ikev2>",
         "on line 876 <integ> must appear within <proposal> <esp_proposal> or <ah_proposal>\n"},
        {899, "<ikev2><peer><ike><proposal><integ foo=\"1\"/></proposal></ike></peer></ikev2>",
         "on line 899 <integ> has unknown attribute : foo"},
        {913, "<ikev2><log><prf/></log></ikev2>", "on line 913 <prf> must appear within <proposal>\n"},
        {928, "<ikev2><peer><ike><proposal><prf foo=\"1\"/></proposal></ike></peer></ikev2>",
         "on line 928 <prf> has unknown attribute : foo"},
        {943, "<ikev2><log><dh/></log></ikev2>",
         "on line 943 <dh> must appear within <proposal> or <esp_proposal>\n"},
        {963, "<ikev2><peer><ike><proposal><dh foo=\"1\"/></proposal></ike></peer></ikev2>",
         "on line 963 <dh> has unknown attribute : foo"},
        {977, "<ikev2><log><address_configuration/></log></ikev2>",
         "on line 977 <addr_config> must appear within <ike>\n"},
        {987, "<ikev2><log><server/></log></ikev2>",
         "on line 987 <server> must appear within <address_configuration>\n"},
        {997, "<ikev2><log><method/></log></ikev2>", "on line 997 <method> must appear within <server>\n"},
        {1012,
         "<ikev2><peer><ike><address_configuration><server><method "
         "foo=\"1\"/></server></address_configuration></ike></peer></ikev2>",
         "on line 1012 <method> has unknown attribute : foo"},
        {1026, "<ikev2><log><protected_ipv4_subnet/></log></ikev2>",
         "on line 1026 <protected_ipv4_subnet> must appear within <server>\n"},
        {1065,
         "<ikev2><peer><ike><address_configuration><server><protected_ipv4_subnet "
         "foo=\"1\"/></server></address_configuration></ike></peer></ikev2>",
         "on line 1065 <protected_ipv4_subnet> has unknown attribute : foo"},
        {1079, "<ikev2><log><protected_ipv6_subnet/></log></ikev2>",
         "on line 1079 <protected_ipv6_subnet> must appear within <server>\n"},
        {1118,
         "<ikev2><peer><ike><address_configuration><server><protected_ipv6_subnet "
         "foo=\"1\"/></server></address_configuration></ike></peer></ikev2>",
         "on line 1118 <protected_ipv6_subnet> has unknown attribute : foo"},
        {1132, "<ikev2><log><fixed_ipv4_prefix/></log></ikev2>",
         "on line 1132 <fixed_ipv4_prefix> must appear within <server>\n"},
        {1147,
         "<ikev2><peer><ike><address_configuration><server><fixed_ipv4_prefix "
         "foo=\"1\"/></server></address_configuration></ike></peer></ikev2>",
         "on line 1147 <fixed_ipv4_prefix> has unknown attribute : foo"},
        {1161, "<ikev2><log><fixed_ipv6_prefix/></log></ikev2>",
         "on line 1161 <fixed_ipv6_prefix> must appear within <server>\n"},
        {1176,
         "<ikev2><peer><ike><address_configuration><server><fixed_ipv6_prefix "
         "foo=\"1\"/></server></address_configuration></ike></peer></ikev2>",
         "on line 1176 <fixed_ipv6_prefix> has unknown attribute : foo"},
        {1190, "<ikev2><log><dhcp_interface/></log></ikev2>",
         "on line 1190 <dhcp_interface> must appear within <server>\n"},
        {1204,
         "<ikev2><peer><ike><address_configuration><server><dhcp_interface "
         "foo=\"1\"/></server></address_configuration></ike></peer></ikev2>",
         "on line 1204 <dhcp_interface> has unknown attribute : foo"},
        {1218, "<ikev2><log><dhcp_server_ip/></log></ikev2>",
         "on line 1218 <dhcp_server_ip> must appear within <server>\n"},
        {1232,
         "<ikev2><peer><ike><address_configuration><server><dhcp_server_ip "
         "foo=\"1\"/></server></address_configuration></ike></peer></ikev2>",
         "on line 1232 <dhcp_server_ip> has unknown attribute : foo"},
        {1246, "<ikev2><log><dhcp_timeout/></log></ikev2>",
         "on line 1246 <dhcp_timeout> must appear within <server>\n"},
        {1260,
         "<ikev2><peer><ike><address_configuration><server><dhcp_timeout "
         "foo=\"1\"/></server></address_configuration></ike></peer></ikev2>",
         "on line 1260 <dhcp_timeout> has unknown attribute : foo"},
        {1274, "<ikev2><log><dhcp_retries/></log></ikev2>",
         "on line 1274 <dhcp_retries> must appear within <server>\n"},
        {1288,
         "<ikev2><peer><ike><address_configuration><server><dhcp_retries "
         "foo=\"1\"/></server></address_configuration></ike></peer></ikev2>",
         "on line 1288 <dhcp_retries> has unknown attribute : foo"},
        {1302, "<ikev2><log><client/></log></ikev2>",
         "on line 1302 <client> must appear within <address_configuration>\n"},
        {1312, "<ikev2><log><request_configuration/></log></ikev2>",
         "on line 1312 <request_configuration> must appear within <client>\n"},
        {1327,
         "<ikev2><peer><ike><address_configuration><client><request_configuration "
         "foo=\"1\"/></client></address_configuration></ike></peer></ikev2>",
         "on line 1327 <request_configuration> has unknown attribute : foo"},
        {1341, "<ikev2><log><request_ipv6_suffix/></log></ikev2>",
         "on line 1341 <request_ipv6_suffix> must appear within <client>\n"},
        {1356,
         "<ikev2><peer><ike><address_configuration><client><request_ipv6_suffix "
         "foo=\"1\"/></client></address_configuration></ike></peer></ikev2>",
         "on line 1356 <request_ipv6_suffix> has unknown attribute : foo"},
        {1370, "<ikev2><log><ipsec/></log></ikev2>", "on line 1370 <ipsec> must appear within <peer>\n"},
        {1394, "<ikev2><peer><ipsec foo=\"1\"/></peer></ikev2>",
         "on line 1394 <ipsec> has unknown attribute : foo"},
    };
    for (const row& r : rows) {
        std::string doc = r.document;
        // rfind finds the root's closing tag, so the sibling lands after the broken element. A
        // vendor_id of "after" then proves the walk reached it.
        doc.insert(doc.rfind("</ikev2>"), "<general vendor_id=\"after\"/>");
        std::string err;
        const cfg_ptr c = read(doc, &err);
        // err must equal a single message, so each broken element must print exactly once and
        // nothing else may be printed.
        EXPECT_EQ(err, enter_error(r.text)) << r.number;
        EXPECT_EQ(c->vendor_id, "after") << r.number;
    }
}

TEST(QikeparseErrors, RootChecksStopAtTheFirstFailureAndSkipTheDocument) {
    struct row {
        const char* root;
        const char* text;
        const char* connection;
    };
    // Attributes are checked in the order written. A connection="a" placed before a bad attribute
    // or schema is kept. A bad ver or format placed first stops the checks before connection is
    // read, so the default remains.
    const row rows[] = {
        {"<ikev2 connection=\"a\" bar=\"2\">",
         "on line 199 unknown ikev2 attribute :\nName  : bar\nValue : 2", "a"},
        {"<ikev2 ver=\"5.2.3\" connection=\"a\">", "on line 220 incorrect version: 5.2.3 expected 5.2.2",
         "IKEv2_Connection"},
        {"<ikev2 format=\"MIDDLE\" connection=\"a\">",
         "on line 236 incorrect format: MIDDLE expected BIG or LITTLE", "IKEv2_Connection"},
        {"<ikev2 connection=\"a\" xsi:noNamespaceSchemaLocation=\"ikev2.xsd\">",
         "on line 248 incorrect schema: ikev2.xsd expected ikev2.xsd", "a"},
    };
    for (const row& r : rows) {
        std::string err;
        // The general child would set vendor_id. Its default surviving shows the children were not
        // visited.
        const cfg_ptr c = read(std::string(r.root) + "<general vendor_id=\"child\"/></ikev2>", &err);
        EXPECT_EQ(err, enter_error(r.text));
        EXPECT_EQ(c->connection, r.connection);
        EXPECT_EQ(c->vendor_id, "IKEv2_Vendor_ID");  // children of a refused root are not read
    }

    std::string err;
    // A root other than ikev2 hits the same placement check as a misplaced policies element.
    read("<policies/>", &err);
    EXPECT_EQ(err, enter_error("on line 341 <policies> must appear within <ikev2>"));
}

TEST(QikeparseErrors, TextContentNeedsWidthAndMatchingLength) {
    // The % marks where each server row is spliced in. The general element after peer is the
    // sibling that shows the walk continued.
    const std::string server =
        "<ikev2><peer><ike><address_configuration>%</address_configuration></ike></peer>"
        "<general vendor_id=\"after\"/></ikev2>";
    struct row {
        std::string document;
        const char* text;
    };
    // A width of "0" or "x" is treated like a missing width. A missing len counts as 0. For width
    // 8, len must equal the two data items in "0A0B".
    const row rows[] = {
        {"<ikev2><general vendor_id=\"set\">0A0B</general></ikev2>",
         "on line 1438 <data> must have a width attribute\n"},
        {"<server width=\"0\" len=\"2\">0A0B</server>", "on line 1438 <data> must have a width attribute\n"},
        {"<server width=\"x\" len=\"2\">0A0B</server>", "on line 1438 <data> must have a width attribute\n"},
        {"<server width=\"8\">0A0B</server>",
         "on line 1451 <data> length and size of data mismatch : \nlength : 0\ndata : 2"},
        {"<server width=\"8\" len=\"3\">0A0B</server>",
         "on line 1451 <data> length and size of data mismatch : \nlength : 3\ndata : 2"},
        {"<server width=\"8\" len=\"2\">0A0B</server>", ""},
    };
    for (const row& r : rows) {
        std::string doc = r.document;
        // rfind from position 0 can only match at the start, so this is a starts-with test that
        // picks out the server rows.
        if (doc.rfind("<server", 0) == 0) doc = std::string(server).replace(server.find('%'), 1, r.document);
        std::string err;
        const cfg_ptr c = read(doc, &err);
        // The empty text marks the one valid row: nothing is printed and the sibling is read.
        if (*r.text == 0) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(c->vendor_id, "after");
            continue;
        }
        EXPECT_EQ(err, std::string("In qikeparse::Visit(), parse error ") + r.text + "\n") << r.document;
        // attributes before the text took effect; the walk goes on after it
        EXPECT_TRUE(c->vendor_id == "set" || c->vendor_id == "after") << r.document;
    }
}

TEST(QikeparseLoad, DocumentsThatDoNotLoadThrowTheTypedError) {
    std::string missing = "/nonexistent/ikev2.xml";
    // stderr_of runs the block and returns what it printed, which is checked once the block ends.
    const std::string err = qvtest::stderr_of([&] {
        try {
            // The std::string overload treats its argument as a file path.
            qikeparse reader(missing, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const qikeparse::load_error& e) {
            EXPECT_STREQ(e.what(),
                         "In qikeparse::qikeparse(), error: please check file path and correct syntax for "
                         "std::string& constructor");
        }
        try {
            // An unclosed root makes the text overload fail, and its message says that this
            // overload is not meant for file names.
            qikeparse reader("<ikev2>", nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const qikeparse::load_error& e) {
            EXPECT_NE(
                std::string(e.what()).find("the const char* constructor is not intended for a file name"),
                std::string::npos);
        }
        // A null document pointer is refused with the same exception type.
        std::shared_ptr<tinyxml2::XMLDocument> none;
        EXPECT_THROW(qikeparse(none, nullptr), qikeparse::load_error);
    });
    // The load failure is printed on standard error as well as carried in the exception.
    EXPECT_NE(err.find("please check file path"), std::string::npos);

    // A FIFO or a device in the file's place is refused at once, never read
    // (the alarm fails the test rather than letting a blocking read hold it).
    std::string fifo = "qikeparse_fifo.xml";
    // Removing any leftover FIFO first keeps mkfifo from failing on an existing name.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero is a character device that never reaches end of file. Both it and the FIFO must be
    // refused before any read.
    for (std::string path : {fifo, std::string("/dev/zero")}) {
        // EXPECT_EXIT runs the block in a child process. Exit code 3 means load_error was thrown,
        // and 0 means the constructor returned. The last argument is a pattern the child's
        // standard error must match.
        EXPECT_EXIT(
            {
                alarm(10);
                try {
                    qikeparse reader(path, nullptr);
                } catch (const qikeparse::load_error&) {
                    std::exit(3);
                }
                std::exit(0);
            },
            testing::ExitedWithCode(3), path + " : not a regular file");
    }
    std::remove(fifo.c_str());

    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(doc->Parse("<ikev2 connection=\"loaded\"/>"), tinyxml2::XML_SUCCESS);
    // This constructor takes the caller's pointer and leaves it empty, as the next check shows.
    // The record still comes from the document's contents.
    qikeparse reader(doc, nullptr);
    EXPECT_FALSE(doc);
    cfg_ptr c;
    reader.get(c);
    EXPECT_EQ(c->connection, "loaded");
}

// Values that would not fit their field are refused with the element's
// attribute error; the element stops there and the field keeps its value.
TEST(QikeparseLimits, ValuesBeyondTheirFieldsAreRefused) {
    // 5000 characters, long enough that the preshared_key row below is refused.
    const std::string longtext(5000, 'k');
    struct row {
        std::string document;
        std::string error;
        std::function<bool(const qikeparse::qikecfg&)> unchanged;
    };
    // Each error is matched only up to "on line N ", the number of that element's attribute error.
    // The refused values are prefixes 40 and 33 (over 32), prefix 129 (over 128), priority
    // 4294967296 (2^32), ports 70000 and 0x10000 = 65536 (over 65535), a timeout of 99999999999,
    // and -1 for cookies_lifetime.
    const row rows[] = {
        {"<policies><policy src_selector=\"1.2.3.4/40\" priority=\"1\"/></policies>", "on line 502 ",
         [](const qikeparse::qikecfg& c) { return c.policies.empty(); }},
        {"<policies><policy priority=\"4294967296\"/></policies>", "on line 502 ",
         [](const qikeparse::qikecfg& c) { return c.policies.empty(); }},
        {"<policies><policy src_port=\"70000\"/></policies>", "on line 502 ",
         [](const qikeparse::qikecfg& c) { return c.policies.empty(); }},
        {"<policies><policy dst_port=\"0x10000\"/></policies>", "on line 502 ",
         [](const qikeparse::qikecfg& c) { return c.policies.empty(); }},
        {"<peer><ike><address_configuration><server><protected_ipv4_subnet value=\"10.0.0.1/33\"/>"
         "</server></address_configuration></ike></peer>",
         "on line 1065 ",
         [](const qikeparse::qikecfg& c) { return hex(c.protected_ipv4_mask) == "FFFFFFFF"; }},
        {"<peer><ike><address_configuration><server><fixed_ipv6_prefix value=\"::1/129\"/>"
         "</server></address_configuration></ike></peer>",
         "on line 1176 ",
         [](const qikeparse::qikecfg& c) { return hex(c.fixed_ipv6_mask) == std::string(32, 'F'); }},
        {"<peer><ike><address_configuration><server><dhcp_timeout value=\"99999999999\"/>"
         "</server></address_configuration></ike></peer>",
         "on line 1260 ", [](const qikeparse::qikecfg& c) { return c.dhcp_timeout == 3; }},
        {"<general cookies_lifetime=\"-1\"/>", "on line 280 ",
         [](const qikeparse::qikecfg& c) { return c.cookies_lifetime == 20; }},
        {"<peer><ike preshared_key=\"" + longtext + "\"/></peer>", "on line 656 ",
         [](const qikeparse::qikecfg& c) { return c.preshared_key == qikeparse::kPlaceholder; }},
        // the address numbers keep their own conversion's error
        {"<policies><policy src_selector=\"1.2.3.99999999999\"/></policies>", "stoi",
         [](const qikeparse::qikecfg& c) { return c.policies.empty(); }},
    };
    for (const row& r : rows) {
        std::string err;
        // Each row is wrapped in the root here, so rows hold only the elements beneath it.
        const cfg_ptr c = read("<ikev2>" + r.document + "</ikev2>", &err);
        // The first 80 characters name the row without flooding the output with the 5000-character
        // value.
        EXPECT_NE(err.find("parse error : " + r.error), std::string::npos) << r.document.substr(0, 80) << "\n"
                                                                           << err;
        // unchanged confirms the field kept its default, or that no policy was stored.
        EXPECT_TRUE(r.unchanged(*c)) << r.document.substr(0, 80);
    }
}

TEST(QikeparseLimits, SecretsNeverAppearInMessages) {
    // Each field is tried with a long value and a short one. The long one exceeds the length
    // refused for preshared_key in the limits test.
    const std::string secret = "s3cr3t-" + std::string(5000, 'z');
    const char* fields[] = {"preshared_key", "peer_preshared_key", "eap_md5_password",
                            "eap_tls_private_key_password", "radius_secret"};
    for (const char* f : fields) {
        for (const std::string& value : {secret, std::string("s3cr3t")}) {
            std::string err;
            // foo forces an error on the same ike element that holds the secret, so a message
            // about that element is printed and must not carry the value.
            read(std::string("<ikev2><peer><ike ") + f + "=\"" + value + "\" foo=\"1\"/></peer></ikev2>",
                 &err);
            // An empty err would pass the next check trivially, so a message is required first.
            EXPECT_NE(err, "") << f;
            EXPECT_EQ(err.find("s3cr3t"), std::string::npos) << f << ": " << err.substr(0, 200);
        }
    }
}

TEST(QikeparseReader, AnOutputFileEchoesDeclarationsAndCommentsOnly) {
    // Any old copy is removed so stale content cannot satisfy the checks below.
    const std::string out = testing::TempDir() + "qikeparse_echo.xml";
    std::remove(out.c_str());
    {
        // The inner block destroys the reader before the file is opened. Everything it writes up
        // to its destruction is therefore in the file when it is read.
        qikeparse reader("<?xml version=\"1.0\"?><!-- kept --><ikev2 connection=\"x\"><general/></ikev2>",
                         out.c_str());
    }
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(out.c_str());
    // The XML declaration and the comment must be written out, but no element: the root's name
    // appears nowhere in the file.
    EXPECT_NE(text.str().find("<?xml version=\"1.0\"?>"), std::string::npos);
    EXPECT_NE(text.str().find("<!-- kept -->"), std::string::npos);
    EXPECT_EQ(text.str().find("ikev2"), std::string::npos);
}

TEST(QikeparseSchema, ExampleConfigurationsValidate) {
    // command -v fails when xmllint is absent, and the test is then skipped rather than failed.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
    const std::string dir = std::string(QV_SOURCE_DIR) + "/examples/ikev2/";
    for (const char* name : {"initiator.xml", "responder.xml"}) {
        const std::string path = dir + name;
        // The schema path is relative, so the shell first changes into the examples directory.
        // Single quotes keep paths with spaces from splitting the command.
        const std::string command = "cd '" + dir + "' && xmllint --noout --schema ../../schema/ikev2.xsd '" +
                                    path + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
        std::string p = path, err;
        // Beyond passing the schema, each example must load through the path constructor and print
        // nothing.
        err = qvtest::stderr_of([&] { qikeparse reader(p, nullptr); });
        EXPECT_EQ(err, "") << name;
    }
}
