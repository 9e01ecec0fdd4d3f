// Fuzz target of the generator's reader and packet read-back: the input is the
// text of a generated file. Whatever the text, reading it back must end with
// reader errors at worst: no crash, no sanitizer report, no exception out of
// the generator, and a qdata to hand out.
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "genvec.h"
#include "qvfuzz.h"
#include "qvfuzz_genvec.h"
#include "qxmss.h"

using namespace Quorvex;
using qvfuzz::hash_based;
using qvfuzz::ipsec;
using qvfuzz::keyed;
using qvfuzz::may_be;
using qvfuzz::upper;

namespace {

// Key pairs stay out of this target: making one takes up to seconds (a
// binary-curve or large RSA key), while what is fuzzed here is reading. The
// reader makes a key pair for a public-key or hash-based record whose mode is
// not GENKEYPAIR and which lacks a key text, and for a record it makes up
// itself (a stream without protocol, a protocol without security).
//
// IPsec audit logs, which the reader opens under the working directory, go to
// a folder of the target's own there (the reader takes relative names only),
// emptied after each input and removed at exit.

bool hex_text(const char* text) {
    const std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return n % 2 == 0;
}

// A record the reader would complete with a key pair. The hash-based kinds
// read their key texts as bytes, so a text that is no hex counts as missing.
bool needs_keys(const tinyxml2::XMLElement& security, const char* prot) {
    if (upper(security.Attribute("mode")) == "GENKEYPAIR") return false;
    for (const char* name : {"prvkey", "pubkey"}) {
        const char* text = security.Attribute(name);
        if (text == nullptr || *text == 0) return true;
        if (may_be(prot, hash_based) && !hex_text(text)) return true;
    }
    return false;
}

const std::string& scratch() { return qvfuzz::scratch_folder("fuzz_genvec_reader", true); }

// Gives every record of a keyed kind that would need a key pair the mode
// GENKEYPAIR and puts audit logs into the scratch folder; false when the
// reader would make up a record of a keyed kind or of IPsec.
bool prepare(tinyxml2::XMLElement& e) {
    const char* name = e.Name();
    const tinyxml2::XMLElement* first = e.FirstChildElement();
    if (std::strcmp(name, "stream") == 0 && first == nullptr) return false;
    if (std::strcmp(name, "protocol") == 0) {
        const char* prot = e.Attribute("prot");
        const bool keys = may_be(prot, keyed);
        if ((keys || may_be(prot, ipsec)) &&
            (first == nullptr || std::strcmp(first->Name(), "security") != 0))
            return false;
        for (tinyxml2::XMLElement* s = e.FirstChildElement("security"); s;
             s = s->NextSiblingElement("security")) {
            if (keys && needs_keys(*s, prot)) s->SetAttribute("mode", "GENKEYPAIR");
            qvfuzz::audit_into(*s, prot, scratch());
        }
    }
    for (tinyxml2::XMLElement* c = e.FirstChildElement(); c; c = c->NextSiblingElement())
        if (!prepare(*c)) return false;
    return true;
}

}  // namespace

// Every seed is a file of seeds/fuzz_genvec_reader/: generated files of every kind (UDP, TCP, IP,
// ICMP, IPsec; TLS, DTLS, TLS 1.3, MACsec, SRTP, WiFi, WiGig, WiMAX, LTE, RLC; integrity,
// confidentiality, memory blob; the public-key and hash-based kinds) and generator input.
std::vector<qvfuzz::input> qvfuzz::seeds() { return {}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // A mutated or made-up XMSS stream would generate a key of up to 2^20
    // leaves; reading back is what is fuzzed here, so key generation is refused.
    qxmss::set_height_limit(0);
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    if (doc->Parse(text.c_str()) != tinyxml2::XML_SUCCESS) return 0;
    // Read back, whatever format the text names: generation would only add the
    // packet writer, which has its own tests.
    tinyxml2::XMLElement* root = doc->FirstChildElement();
    if (root == nullptr) return 0;
    root->SetAttribute("format", "quorx");
    for (tinyxml2::XMLElement* e = root; e; e = e->NextSiblingElement())
        if (!prepare(*e)) return 0;

    {
        genvec g(doc, nullptr, 1);
        std::shared_ptr<qdata> out;
        g.get(out);
        qvfuzz::require(out && g.get_mode() == 2, "no data after reading back");
    }
    qvfuzz::empty_folder(scratch());
    return 0;
}
