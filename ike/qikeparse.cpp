// Reader of the IKEv2 configuration vocabulary. The vocabulary is one table:
// per element its allowed parents, its numbered errors and its attributes with
// the field each one writes, so that every check and message is data. A failed
// check throws "on line <number> ..."; the visitor prints it, skips the rest of
// the element with its children and goes on.
#include "qikeparse.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "EnumString"
#include "qrand.h"
#include "qsafefile.h"

namespace Quorvex {

namespace {

using cfg_t = qikeparse::qikecfg;
using policy_t = qikeparse::qikepolicy;

// Longest text value a field takes; longer ones are refused rather than kept.
constexpr std::size_t kMaxText = 4096;

[[noreturn]] void raise(int number, const std::string& text) {
    throw std::runtime_error("on line " + std::to_string(number) + text);
}

// One attribute being read, with what its element reports on a refusal.
struct attr_in {
    // Name of the element being read, used in refusal messages.
    const char* element;
    const char* name;
    // Raw attribute text as tinyxml2 gives it.
    const char* value;
    int error;  // the element's attribute error number
};

// Where the attributes of one element write.
struct target {
    // Configuration the setters write into; for the policy element, only its selectors' masked
    // copies and the map entry go outside the local policy.
    cfg_t& cfg;
    const char* parent;          // the element's parent name, "" at the top
    policy_t* policy = nullptr;  // the policy being built (policy only)
    // Receives the source selector ANDed with its mask; with masked_dst it forms the policy's map
    // key.
    qarray<uint8_t>* masked_src = nullptr;
    qarray<uint8_t>* masked_dst = nullptr;
    // Result of the most recent numeric or boolean conversion in this element; text, subnet and
    // name setters leave it as it was, starting from true.
    bool converted = true;
};

using setter = void (*)(target&, const attr_in&);

// Attribute refusals that are ours rather than the vocabulary's: the value is
// never printed, since the field may hold a secret.
[[noreturn]] void refuse(const attr_in& a, const std::string& why) {
    // Only the element and attribute names go into the message.
    raise(a.error, std::string(" <") + a.element + "> attribute " + a.name + " " + why);
}

// --- value forms -----------------------------------------------------------

void set_text(std::string& field, const attr_in& a) {
    // Exactly 4096 characters is accepted; 4097 is refused and the field keeps its earlier value.
    const std::size_t n = std::strlen(a.value);
    if (n > kMaxText)
        refuse(a, "is too long: " + std::to_string(n) + " characters, at most " + std::to_string(kMaxText));
    field = a.value;
}

// A number the conversion would read but the field cannot hold is refused;
// text that is no number at all is left to the conversion (field unchanged).
void check_width(const attr_in& a, const char* p, int base, uint64_t max) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    // "-0" passes, while any other negative number is refused below.
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    // A "0x" prefix in base 10 switches to hexadecimal, so "0x1FFFF" is read as 131071.
    if (base == 10 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) base = 16, p += 2;
    uint64_t value = 0;
    bool digits = false, over = false;
    for (;; ++p) {
        const int c = static_cast<unsigned char>(*p);
        // Characters that are not hex digits get 99, and letters are at least 10, so the loop
        // stops at the first character invalid for the base.
        const int d = std::isdigit(c) ? c - '0' : std::isxdigit(c) ? std::toupper(c) - 'A' + 10 : 99;
        if (d >= base) break;
        digits = true;
        // Tests before multiplying whether value * base + d would exceed UINT64_MAX. After that,
        // value is frozen, but the remaining digits are still consumed.
        if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) over = true;
        if (!over) value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    if (!digits) return;
    // For example, "70000" against UINT16_MAX is refused, "65535" passes, and "abc" has no digits,
    // so the check returns and the conversion decides.
    if (over || value > max || (negative && value != 0))
        refuse(a, "is out of range (0.." + std::to_string(max) + ")");
}

// v starts from the field, and the field is replaced only when the conversion succeeds, so a
// failed conversion keeps the earlier value.
void set_unsigned(uint32_t& field, const attr_in& a, target& t) {
    check_width(a, a.value, 10, UINT32_MAX);
    unsigned v = field;
    t.converted = tinyxml2::XMLUtil::ToUnsigned(a.value, &v);
    if (t.converted) field = v;
}

void set_u16(uint16_t& field, const attr_in& a, target& t) {
    // The 16-bit reader takes a "0x" anywhere as hexadecimal from the third character.
    if (std::strstr(a.value, "0x") != nullptr)
        check_width(a, std::strlen(a.value) > 2 ? a.value + 2 : "", 16, UINT16_MAX);
    else
        check_width(a, a.value, 10, UINT16_MAX);
    // Whether the conversion succeeded is recorded in converted for VisitEnter.
    t.converted = XMLUtil::ToShort(a.value, &field);
}

void set_bool(bool& field, const attr_in& a, target& t) {
    t.converted = tinyxml2::XMLUtil::ToBool(a.value, &field);
}

// Converts the name to the enumeration through EnumString; converted is not touched.
template <typename E>
void set_name(E& field, const attr_in& a) {
    EnumString<E>::To(field, a.value);
}

// Mask of n bytes whose first prefix/8 bytes are 0xFF.
qarray<uint8_t> prefix_mask(uint32_t n, int prefix) {
    // For example, n = 4 with prefix 24 sets the first three bytes to 0xFF; prefix 32 sets all
    // four.
    qarray<uint8_t> mask(n, BIG);
    for (int i = 0; i < prefix / 8; ++i) mask[i] = 0xFF;
    return mask;
}

// Splits on '.' and stores each of the first four octets, parsed in decimal, as one byte. The
// callers only pass text that a dotted-quad regex has already matched.
qarray<uint8_t> ipv4_bytes(const std::string& dotted) {
    qarray<uint8_t> address(4, BIG);
    const std::vector<std::string> octets = qrand::tokenizer(dotted.c_str(), ".");
    for (std::size_t i = 0; i < octets.size() && i < 4; ++i)
        address[static_cast<uint32_t>(i)] = static_cast<uint8_t>(std::stoi(octets[i], nullptr, 10));
    return address;
}

// "a.b.c.d/p" or "a.b.c.d" into address and mask; false when neither form.
bool set_ipv4_subnet(qarray<uint8_t>& address, qarray<uint8_t>& mask, const attr_in& a) {
    // The patterns are static, so they are compiled once; regex_match requires the whole value to
    // match.
    static const std::regex with_prefix(R"((\d+\.\d+\.\d+\.\d+)/(\d+))");
    static const std::regex plain(R"((\d+\.\d+\.\d+\.\d+))");
    std::cmatch m;
    if (std::regex_match(a.value, m, with_prefix)) {
        qarray<uint8_t> bytes = ipv4_bytes(m[1].str());
        const int prefix = std::stoi(m[2].str(), nullptr, 10);
        // The refusal comes before any field is written, so a refused value leaves address and
        // mask unchanged.
        if (prefix > 32) refuse(a, "has a prefix length above 32");
        mask = prefix_mask(4, prefix);
        address = bytes;
        return true;
    }
    // A bare address gets the full /32 mask.
    if (std::regex_match(a.value, m, plain)) {
        address = ipv4_bytes(m[1].str());
        mask = prefix_mask(4, 32);
        return true;
    }
    // Neither form matched: both fields are unchanged. CFG_SUBNET4 ignores this result, so such a
    // value is skipped without an error.
    return false;
}

// An IPv6 address, optionally with "/p"; anything else changes nothing.
bool set_ipv6_subnet(qarray<uint8_t>& address, qarray<uint8_t>& mask, const attr_in& a) {
    // The pattern only picks out the address and prefix; inet_pton decides whether the address is
    // valid.
    static const std::regex form(R"(([0-9A-Fa-f:.]+)(/(\d+))?)");
    std::cmatch m;
    if (!std::regex_match(a.value, m, form)) return false;
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, m[1].str().c_str(), bytes) != 1) return false;
    // Without "/p" the prefix is 128. For example, "2001:db8::/32" stores 16 address bytes and a
    // mask whose first four bytes are 0xFF.
    const int prefix = m[3].matched ? std::stoi(m[3].str(), nullptr, 10) : 128;
    if (prefix > 128) refuse(a, "has a prefix length above 128");
    address = qarray<uint8_t>(bytes, 16, BIG);
    mask = prefix_mask(16, prefix);
    return true;
}

// Only a plain dotted quad is stored; any other text leaves the field unchanged.
void set_address(qarray<uint8_t>& field, const attr_in& a) {
    static const std::regex plain(R"((\d+\.\d+\.\d+\.\d+))");
    if (std::regex_match(a.value, plain)) field = ipv4_bytes(a.value);
}

void set_selector(qarray<uint8_t>& selector, qarray<uint8_t>& mask, qarray<uint8_t>* masked,
                  const attr_in& a) {
    if (!set_ipv4_subnet(selector, mask, a)) return;
    *masked = selector;
    *masked &= mask;
}

// --- the vocabulary ----------------------------------------------------------

#define CFG_TEXT(attr, field)                                               \
    {                                                                       \
        attr, [](target& t, const attr_in& a) { set_text(t.cfg.field, a); } \
    }
// Each CFG_ macro expands to an attr_rule whose lambda captures nothing, so it converts to the
// plain setter pointer.
#define CFG_UNS(attr, field)                                                       \
    {                                                                              \
        attr, [](target& t, const attr_in& a) { set_unsigned(t.cfg.field, a, t); } \
    }
#define CFG_BOOL(attr, field)                                                  \
    {                                                                          \
        attr, [](target& t, const attr_in& a) { set_bool(t.cfg.field, a, t); } \
    }
#define CFG_SUBNET4(attr, addr, mask)                                                         \
    {                                                                                         \
        attr, [](target& t, const attr_in& a) { set_ipv4_subnet(t.cfg.addr, t.cfg.mask, a); } \
    }
#define CFG_SUBNET6(attr, addr, mask)                                                         \
    {                                                                                         \
        attr, [](target& t, const attr_in& a) { set_ipv6_subnet(t.cfg.addr, t.cfg.mask, a); } \
    }
// Writes field_a when the element's parent is parent_a and field_b under any other parent, for
// example ike_encr under proposal and esp_encr under esp_proposal.
#define CFG_BY_PARENT(field_a, parent_a, field_b)                                              \
    {                                                                                          \
        "value", [](target& t, const attr_in& a) {                                             \
            set_text(std::strcmp(t.parent, parent_a) == 0 ? t.cfg.field_a : t.cfg.field_b, a); \
        }                                                                                      \
    }

struct attr_rule {
    const char* name;
    setter set;
};

// How an unknown attribute is reported: the text followed by the name only,
// or by the name and the value in one of two layouts.
enum class report { name, name_value, name_value_wide };

struct element_rule {
    // Element name that find_element matches exactly.
    const char* name;
    std::vector<const char*> parents;  // empty: accepted under any parent
    // Error number raised when the parent is not in parents.
    int parent_error;
    const char* parent_text;
    int attr_error;  // 0: attributes are not examined
    // Layout that unknown_attribute uses for this element.
    report form;
    const char* attr_text;
    // Accepted attributes and their setters; an attribute not listed here is refused.
    std::vector<attr_rule> attrs;
};

// Versions that check_version accepts.
const char* const kVersions[] = {"5.2.2", "5.2.1", "5.2.0", "5.1.2", "5.1.0",
                                 "5.0.1", "4.1.0", "4.0.0", "3.0.1", "2.0.0"};

// Any listed version passes; any other raises 220, and the message names 5.2.2 whatever was given.
void check_version(target&, const attr_in& a) {
    for (const char* v : kVersions)
        if (std::strcmp(a.value, v) == 0) return;
    raise(220, std::string(" incorrect version: ") + a.value + " expected 5.2.2");
}

// Only "BIG" or "LITTLE" is stored in format; anything else raises 236.
void check_format(target& t, const attr_in& a) {
    if (std::strcmp(a.value, "BIG") != 0 && std::strcmp(a.value, "LITTLE") != 0)
        raise(236, std::string(" incorrect format: ") + a.value + " expected BIG or LITTLE");
    t.cfg.format = a.value;
}

// The schema location must be exactly this relative path, or 248 is raised.
void check_schema(target&, const attr_in& a) {
    if (std::strcmp(a.value, "../schema/ikev2.xsd") != 0)
        raise(248, std::string(" incorrect schema: ") + a.value + " expected ikev2.xsd");
}

// Elements whose one attribute is "value".
#define VALUE_ELEMENT(elem, parent, perr, aerr, rule)                                              \
    {                                                                                              \
        elem, {parent}, perr, " <" elem "> must appear within <" parent ">\n", aerr, report::name, \
            " <" elem "> has unknown attribute : ", {                                              \
            rule                                                                                   \
        }                                                                                          \
    }
// Expands exactly like VALUE_ELEMENT, but takes any number of attribute rules.
#define OWN_ELEMENT(elem, parent, perr, aerr, ...)                                                 \
    {                                                                                              \
        elem, {parent}, perr, " <" elem "> must appear within <" parent ">\n", aerr, report::name, \
            " <" elem "> has unknown attribute : ", {                                              \
            __VA_ARGS__                                                                            \
        }                                                                                          \
    }
// attr_error 0 makes VisitEnter accept the element after the parent check without reading its
// attributes.
#define BARE_ELEMENT(elem, parent, perr, ptext)              \
    {                                                        \
        elem, {parent}, perr, ptext, 0, report::name, "", {} \
    }

// A function-local static, built on the first call. Each name appears once. ikev2, general and log
// have no parent list, so they are accepted anywhere.
const std::vector<element_rule>& vocabulary() {
    static const std::vector<element_rule> rules = {
        {"ikev2",
         {},
         0,
         "",
         199,
         report::name_value_wide,
         " unknown ikev2 attribute :",
         {{"ver", check_version},
          CFG_TEXT("connection", connection),
          {"format", check_format},
          {"xmlns:xsi", [](target&, const attr_in&) {}},
          {"xsi:noNamespaceSchemaLocation", check_schema}}},
        {"general",
         {},
         0,
         "",
         280,
         report::name_value_wide,
         " unknown general attribute :",
         {CFG_UNS("max_ike_negotiation_time", max_ike_negotiation_time),
          CFG_UNS("cookies_lifetime", cookies_lifetime), CFG_UNS("cookies_threshold", cookies_threshold),
          CFG_TEXT("vendor_id", vendor_id)}},
        {"log",
         {},
         0,
         "",
         326,
         report::name_value_wide,
         " unknown logging attribute :",
         {CFG_BOOL("show_extra_info", show_extra_info), CFG_TEXT("show_mask", show_mask),
          CFG_TEXT("hide_mask", hide_mask), CFG_TEXT("debugclr", debugclr), CFG_TEXT("infoclr", infoclr),
          CFG_TEXT("warnclr", warnclr), CFG_TEXT("errclr", errclr), CFG_TEXT("fatalclr", fatalclr),
          CFG_TEXT("passclr", passclr)}},
        {"policies",
         {"ikev2"},
         341,
         " <policies> must appear within <ikev2>",
         359,
         report::name_value,
         " unknown policies attribute\n",
         {CFG_BOOL("flush_before", flush_before),
          CFG_BOOL("generate_allow_policies", generate_allow_policies)}},
        {"policy",
         {"policies"},
         375,
         " <policy> must appear within <policies>\n",
         502,
         report::name_value,
         " unknown policy attribute,",
         {{"src_selector",
           [](target& t, const attr_in& a) {
               // Writes the policy's own selector and mask, plus the masked copy used for its key.
               set_selector(t.policy->src_selector, t.policy->src_mask, t.masked_src, a);
           }},
          {"dst_selector",
           [](target& t, const attr_in& a) {
               set_selector(t.policy->dst_selector, t.policy->dst_mask, t.masked_dst, a);
           }},
          {"src_port", [](target& t, const attr_in& a) { set_u16(t.policy->src_port, a, t); }},
          {"dst_port", [](target& t, const attr_in& a) { set_u16(t.policy->dst_port, a, t); }},
          {"ip_proto", [](target& t, const attr_in& a) { set_name(t.policy->ip_proto, a); }},
          {"dir", [](target& t, const attr_in& a) { set_name(t.policy->dir, a); }},
          {"ipsec_proto", [](target& t, const attr_in& a) { set_name(t.policy->ipsec_proto, a); }},
          {"mode", [](target& t, const attr_in& a) { set_name(t.policy->mode, a); }},
          {"src_tunnel", [](target& t, const attr_in& a) { set_address(t.policy->src_tunnel, a); }},
          {"dst_tunnel", [](target& t, const attr_in& a) { set_address(t.policy->dst_tunnel, a); }},
          {"priority", [](target& t, const attr_in& a) { set_unsigned(t.policy->priority, a, t); }}}},
        OWN_ELEMENT("peer", "ikev2", 524, 541, CFG_TEXT("role", role), CFG_TEXT("peer_addr", peer_addr)),
        OWN_ELEMENT(
            "ike", "peer", 555, 656, CFG_UNS("retransmition_time", retransmition_time),
            CFG_UNS("retransmition_factor", retransmition_factor), CFG_UNS("max_retries", max_retries),
            CFG_UNS("rekey_time", rekey_time), CFG_UNS("max_idle_time", max_idle_time),
            CFG_UNS("reauth_time", reauth_time), CFG_UNS("radius_port", radius_port),
            CFG_BOOL("use_uname", use_uname), CFG_BOOL("hash_url_support", hash_url_support),
            CFG_BOOL("send_cert_req_payload", send_cert_req_payload),
            CFG_TEXT("auth_generator", auth_generator), CFG_TEXT("auth_verifiers", auth_verifiers),
            CFG_TEXT("preshared_key", preshared_key), CFG_TEXT("peer_preshared_key", peer_preshared_key),
            CFG_TEXT("certificates", certificates), CFG_TEXT("ca_certificates", ca_certificates),
            CFG_TEXT("send_cert_payload", send_cert_payload),
            CFG_TEXT("peer_ca_certificates", peer_ca_certificates),
            CFG_TEXT("cert_white_list", cert_white_list), CFG_TEXT("cert_black_list", cert_black_list),
            CFG_TEXT("eap_clients", eap_clients), CFG_TEXT("eap_md5_password", eap_md5_password),
            CFG_TEXT("eap_tls_client_cert", eap_tls_client_cert),
            CFG_TEXT("eap_tls_private_key", eap_tls_private_key),
            CFG_TEXT("eap_tls_private_key_password", eap_tls_private_key_password),
            CFG_TEXT("eap_tls_ca_cert", eap_tls_ca_cert), CFG_TEXT("eap_server", eap_server),
            CFG_TEXT("eap_md5_user_db", eap_md5_user_db), CFG_TEXT("radius_server", radius_server),
            CFG_TEXT("radius_secret", radius_secret)),
        OWN_ELEMENT("remote", "ike", 670, 694, CFG_TEXT("host", remote_host), CFG_TEXT("port", remote_port),
                    CFG_BOOL("hop", hop), CFG_UNS("hop_time", hop_time)),
        OWN_ELEMENT("local_id", "ike", 708, 726, CFG_TEXT("id_type", local_id_type),
                    CFG_TEXT("id", local_id)),
        OWN_ELEMENT("peer_id", "ike", 740, 758, CFG_TEXT("id_type", peer_id_type), CFG_TEXT("id", peer_id)),
        BARE_ELEMENT("proposal", "ike", 772, " <proposal> must appear within <ike>\n"),
        OWN_ELEMENT("esp_proposal", "ipsec", 782, 815, CFG_TEXT("mode", esp_mode),
                    CFG_BOOL("use_esn", use_esn), CFG_BOOL("bypassdf", bypassdf),
                    CFG_BOOL("bypassdscp", bypassdscp), CFG_BOOL("randiv", randiv), CFG_UNS("tfclen", tfclen),
                    CFG_UNS("arwindow", arwindow)),
        BARE_ELEMENT("ah_proposal", "ipsec", 829, " <ah_proposal> must appear within <ipsec>\n"),
        {"encr",
         {"proposal", "esp_proposal"},
         840,
         " <encr> must appear within <proposal> or <esp_proposal>\n",
         860,
         report::name,
         " <encr> has unknown attribute : ",
         {CFG_BY_PARENT(ike_encr, "proposal", esp_encr)}},
        {"integ",
         {"proposal", "esp_proposal", "ah_proposal"},
         876,
         " <integ> must appear within <proposal> <esp_proposal> or <ah_proposal>\n",
         899,
         report::name,
         " <integ> has unknown attribute : ",
         {{"value",
           [](target& t, const attr_in& a) {
               // A parent other than proposal or esp_proposal writes ah_integ; check_parent has
               // already limited that case to ah_proposal.
               set_text(std::strcmp(t.parent, "proposal") == 0       ? t.cfg.ike_integ
                        : std::strcmp(t.parent, "esp_proposal") == 0 ? t.cfg.esp_integ
                                                                     : t.cfg.ah_integ,
                        a);
           }}}},
        VALUE_ELEMENT("prf", "proposal", 913, 928, CFG_TEXT("value", ike_prf)),
        {"dh",
         {"proposal", "esp_proposal"},
         943,
         " <dh> must appear within <proposal> or <esp_proposal>\n",
         963,
         report::name,
         " <dh> has unknown attribute : ",
         {CFG_BY_PARENT(ike_dh, "proposal", esp_dh)}},
        BARE_ELEMENT("address_configuration", "ike", 977, " <addr_config> must appear within <ike>\n"),
        BARE_ELEMENT("server", "address_configuration", 987,
                     " <server> must appear within <address_configuration>\n"),
        VALUE_ELEMENT("method", "server", 997, 1012, CFG_TEXT("value", method)),
        VALUE_ELEMENT("protected_ipv4_subnet", "server", 1026, 1065,
                      CFG_SUBNET4("value", protected_ipv4_subnet, protected_ipv4_mask)),
        VALUE_ELEMENT("protected_ipv6_subnet", "server", 1079, 1118,
                      CFG_SUBNET6("value", protected_ipv6_subnet, protected_ipv6_mask)),
        VALUE_ELEMENT("fixed_ipv4_prefix", "server", 1132, 1147,
                      CFG_SUBNET4("value", fixed_ipv4_prefix, fixed_ipv4_mask)),
        VALUE_ELEMENT("fixed_ipv6_prefix", "server", 1161, 1176,
                      CFG_SUBNET6("value", fixed_ipv6_prefix, fixed_ipv6_mask)),
        VALUE_ELEMENT("dhcp_interface", "server", 1190, 1204, CFG_TEXT("value", dhcp_interface)),
        VALUE_ELEMENT("dhcp_server_ip", "server", 1218, 1232, CFG_TEXT("value", dhcp_server_ip)),
        VALUE_ELEMENT("dhcp_timeout", "server", 1246, 1260, CFG_UNS("value", dhcp_timeout)),
        VALUE_ELEMENT("dhcp_retries", "server", 1274, 1288, CFG_UNS("value", dhcp_retries)),
        BARE_ELEMENT("client", "address_configuration", 1302,
                     " <client> must appear within <address_configuration>\n"),
        VALUE_ELEMENT("request_configuration", "client", 1312, 1327,
                      CFG_BOOL("value", request_configuration)),
        VALUE_ELEMENT("request_ipv6_suffix", "client", 1341, 1356, CFG_TEXT("value", request_ipv6_suffix)),
        OWN_ELEMENT("ipsec", "peer", 1370, 1394, CFG_UNS("lifetime_soft", lifetime_soft),
                    CFG_UNS("lifetime_hard", lifetime_hard), CFG_UNS("max_bytes_soft", max_bytes_soft),
                    CFG_UNS("max_bytes_hard", max_bytes_hard)),
    };
    return rules;
}

// An element not in the vocabulary raises 1406, so VisitEnter returns false for it.
const element_rule& find_element(const char* name) {
    for (const element_rule& rule : vocabulary())
        if (std::strcmp(rule.name, name) == 0) return rule;
    raise(1406, std::string(" unknown XMLElement : ") + name);
}

// name prints the name only; name_value and name_value_wide both add the value, differing only in
// the spacing after "Name".
[[noreturn]] void unknown_attribute(const element_rule& rule, const tinyxml2::XMLAttribute& a) {
    switch (rule.form) {
        case report::name:
            raise(rule.attr_error, std::string(rule.attr_text) + a.Name());
        case report::name_value:
            raise(rule.attr_error,
                  std::string(rule.attr_text) + "\nName : " + a.Name() + "\nValue : " + a.Value());
        case report::name_value_wide:
            break;
    }
    raise(rule.attr_error, std::string(rule.attr_text) + "\nName  : " + a.Name() + "\nValue : " + a.Value());
}

// Null when the parent is the document rather than an element, as it is for the root.
const char* parent_name(const tinyxml2::XMLNode& node) {
    const tinyxml2::XMLNode* parent = node.Parent();
    const tinyxml2::XMLElement* up = parent != nullptr ? parent->ToElement() : nullptr;
    return up != nullptr ? up->Name() : nullptr;
}

// Passes when no parent list is given. An element with a list must sit under a listed parent; the
// root always fails, since it has none.
void check_parent(const element_rule& rule, const tinyxml2::XMLElement& element) {
    if (rule.parents.empty()) return;
    const char* parent = parent_name(element);
    if (parent != nullptr)
        for (const char* allowed : rule.parents)
            if (std::strcmp(parent, allowed) == 0) return;
    raise(rule.parent_error, rule.parent_text);
}

// Entity processing is on and whitespace is kept as written.
std::shared_ptr<tinyxml2::XMLDocument> new_document() {
    return std::make_shared<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
}

// Prints the message to standard error before throwing it as load_error.
[[noreturn]] void load_failed(const char* message) {
    std::cerr << message << std::endl;
    throw qikeparse::load_error(message);
}

}  // namespace

qikeparse::load_error::load_error(const std::string& message) : std::runtime_error(message) {}

// The subnet and prefix masks start at full length (/32 and /128), so an address given without a
// prefix keeps exact-match masks.
qikeparse::qikecfg::qikecfg()
    : protected_ipv4_subnet(4, BIG),
      protected_ipv4_mask(prefix_mask(4, 32)),
      protected_ipv6_subnet(16, BIG),
      protected_ipv6_mask(prefix_mask(16, 128)),
      fixed_ipv4_prefix(4, BIG),
      fixed_ipv4_mask(prefix_mask(4, 32)),
      fixed_ipv6_prefix(16, BIG),
      fixed_ipv6_mask(prefix_mask(16, 128)) {}

// Any note from load_xml is printed even when loading succeeds; any result other than XML_SUCCESS
// throws before read().
qikeparse::qikeparse(std::string& path, const char* outfile) : XMLPrinter(outfile, false, 1) {
    document_ = new_document();
    std::string why;
    load_result_ = safefile::load_xml(*document_, path, why);
    if (!why.empty()) std::cerr << "In qikeparse::qikeparse(), " << path << " : " << why << std::endl;
    if (load_result_ != tinyxml2::XML_SUCCESS)
        load_failed(
            "In qikeparse::qikeparse(), error: please check file path and correct syntax for std::string& "
            "constructor");
    read();
}

// Takes ownership by swapping, which leaves the caller's pointer empty; a null document throws
// load_error.
qikeparse::qikeparse(std::shared_ptr<tinyxml2::XMLDocument>& doc, const char* outfile)
    : XMLPrinter(outfile, false, 1) {
    document_.swap(doc);
    doc.reset();
    if (!document_) load_failed("In qikeparse::qikeparse(), error: no document given");
    read();
}

// A null text is treated as an empty document and throws like a parse failure.
qikeparse::qikeparse(const char* xml, const char* outfile) : XMLPrinter(outfile, false, 1) {
    document_ = new_document();
    load_result_ = xml != nullptr ? document_->Parse(xml) : tinyxml2::XML_ERROR_EMPTY_DOCUMENT;
    if (load_result_ != tinyxml2::XML_SUCCESS)
        load_failed(
            "In qikeparse::qikeparse(), error: the const char* constructor is not intended for a file name. "
            "Please use the std::string& constructor a for configuration file path and/or check the syntax "
            "of the configuration");
    read();
}

// Releases the configuration and then the document.
qikeparse::~qikeparse() {
    config_.reset();
    document_.reset();
}

// Starts from a fresh default configuration, then walks the document with this object as the
// visitor.
void qikeparse::read() {
    config_ = std::make_shared<qikecfg>();
    document_->Accept(this);
}

// Swaps, so the caller receives the configuration and the parser keeps whatever the caller's
// pointer held.
void qikeparse::get(std::shared_ptr<qikecfg>& cfg) { config_.swap(cfg); }

// Only ASCII a to z are changed; every other byte is copied as is.
std::string qikeparse::upper(const char* text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Finds the element's rule, checks its parent and applies each attribute's setter. Any raise is
// printed, clears converted_ and returns false, which makes the walk skip the element's children.
// Fields that earlier attributes of the same element already wrote stay written.
bool qikeparse::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
    try {
        const element_rule& rule = find_element(element.Name());
        check_parent(rule, element);
        // Bare elements are accepted with their attributes unread.
        if (rule.attr_error == 0) return true;

        const char* parent = parent_name(element);
        // At the root the parent is "", matching no parent name used by CFG_BY_PARENT.
        target t{*config_, parent != nullptr ? parent : ""};
        const bool is_policy = std::strcmp(rule.name, "policy") == 0;
        // The policy is built locally and reaches config_ only when every attribute passes; a
        // raise discards it.
        policy_t policy;
        qarray<uint8_t> masked_src, masked_dst;
        if (is_policy) t.policy = &policy, t.masked_src = &masked_src, t.masked_dst = &masked_dst;

        for (const tinyxml2::XMLAttribute* a = first; a != nullptr; a = a->Next()) {
            const attr_rule* match = nullptr;
            for (const attr_rule& r : rule.attrs)
                if (std::strcmp(r.name, a->Name()) == 0) match = &r;
            // An unknown attribute stops the element; the attributes after it are not read.
            if (match == nullptr) unknown_attribute(rule, *a);
            match->set(t, attr_in{rule.name, a->Name(), a->Value(), rule.attr_error});
            // converted_ ends up reflecting the last attribute read.
            converted_ = t.converted;
        }

        if (is_policy) {
            // The key is the masked source bytes followed by the masked destination bytes,
            // rendered as text; a policy without selectors uses empty arrays.
            qarray<uint8_t> key = masked_src;
            key.append(masked_dst);
            config_->policies.emplace(key.to_string(false, 10, false), policy);
        }
        return true;
    } catch (const std::exception& e) {
        std::cerr << "In qikeparse::VisitEnter(), parse error : " << e.what() << std::endl;
        converted_ = false;
        return false;
    }
}

// Leaving an element never stops the walk.
bool qikeparse::VisitExit(const tinyxml2::XMLElement&) { return true; }

// Each text node needs its parent element to carry a nonzero width and a len equal to the byte
// count of the text parsed as big-endian data. For example, len="4" over text that gives 3 bytes
// raises 1451, reporting length 4 and data 3. A failure is printed, clears converted_ and returns
// false.
bool qikeparse::Visit(const tinyxml2::XMLText& text) {
    try {
        const tinyxml2::XMLNode* parent = text.Parent();
        const tinyxml2::XMLElement* holder = parent != nullptr ? parent->ToElement() : nullptr;
        const tinyxml2::XMLAttribute* width = holder != nullptr ? holder->FindAttribute("width") : nullptr;
        const char* no_width = " <data> must have a width attribute\n";
        if (width == nullptr) {
            // load_result_ records why the check failed, as well as the raise.
            load_result_ = tinyxml2::XML_NO_ATTRIBUTE;
            raise(1438, no_width);
        }
        unsigned w = 0;
        load_result_ = width->QueryUnsignedValue(&w);
        // A width of 0, or one that does not parse as unsigned, gets the same message as a missing
        // width.
        if (load_result_ != tinyxml2::XML_SUCCESS || w == 0) raise(1438, no_width);

        unsigned len = 0;
        const tinyxml2::XMLAttribute* length = holder->FindAttribute("len");
        // A missing len leaves load_result_ as XML_NO_ATTRIBUTE, which the check below also treats
        // as a mismatch.
        load_result_ = length == nullptr ? tinyxml2::XML_NO_ATTRIBUTE : length->QueryUnsignedValue(&len);

        const qarray<uint8_t> bytes(std::string(text.Value()), BIG, false);
        if (load_result_ != tinyxml2::XML_SUCCESS || len != bytes.get_size())
            raise(1451, " <data> length and size of data mismatch : \nlength : " + std::to_string(len) +
                            "\ndata : " + std::to_string(bytes.get_size()));
        return true;
    } catch (const std::exception& e) {
        std::cerr << "In qikeparse::Visit(), parse error " << e.what() << std::endl;
        converted_ = false;
        return false;
    }
}

}  // namespace Quorvex
