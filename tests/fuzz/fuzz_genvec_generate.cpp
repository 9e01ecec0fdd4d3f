// Fuzz target of generation from generator input: the input is the text of a
// generator input (`format` zqx, whatever the text says), generated in memory
// as run mode does: the record drawing of every kind, key pairs included, and
// the packets. Whatever the text, generation ends with the generator's own
// errors at worst (no crash, no sanitizer report, no exception out of it) and
// a qdata to hand out. For an input without public-key or hash-based streams,
// whose vectors depend on the seed alone, the same input generated into a
// file and read back gives the streams and packets generated in memory.
//
// One input stays fast: each `stream` element is held to a few streams and
// packets of short payloads, key sizes to the smallest the sweep uses (RSA and
// DSA 768 or 1024 bits, binary curves sect233k1 and sect233r1, LMS H5; XMSS
// key generation is refused), and payload files are not read. An input from which the
// generator would make up a public-key or hash-based stream (a `stream`
// without children, a `protocol` that may name such a kind without its
// `security` element) is skipped: the made-up record draws its key size.
//
// Generation runs inside the target's scratch folder (in the temporary
// directory): every relative name it opens, given or drawn (an IPsec record's
// audit log, drawn at ./audit/... when the protocol has no `security`
// element), lands there and is removed with the rest after each input.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "genvec.h"
#include "qvfuzz.h"
#include "qvfuzz_genvec.h"
#include "qxmss.h"

using namespace Quorvex;
using qvfuzz::keyed;
using qvfuzz::may_be;
using qvfuzz::upper;

namespace {

const std::string& scratch() { return qvfuzz::scratch_folder("fuzz_genvec_generate"); }

bool rsa_dsa(const std::string& k) { return k == "RSA" || k == "DSA"; }
bool f2m(const std::string& k) { return k == "ECDSAF2M"; }
bool lms(const std::string& k) { return k == "LMS"; }

// Whether a count, range or list takes no value above `cap` (a reversed range
// draws from the whole 32 bits). Text without a digit cannot be read at all and
// is kept: its refusal is fuzzed too.
bool within(const char* text, unsigned long cap) {
    const std::string s = text;
    if (s.find_first_of("0123456789") == std::string::npos) return true;
    if (s.find_first_not_of("0123456789.:") != std::string::npos) return false;
    unsigned long previous = 0;
    bool range = false;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t end = s.find_first_of(".:", at);
        const std::string run = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (run.empty() || run.size() > 6) return false;
        const unsigned long v = std::strtoul(run.c_str(), nullptr, 10);
        if (v > cap || (range && v < previous)) return false;
        if (end == std::string::npos) break;
        range = s.compare(end, 2, "..") == 0;
        if (range && s.find("..", end + 2) != std::string::npos) return false;
        previous = v;
        at = end + (range ? 2 : 1);
    }
    return true;
}

void hold(tinyxml2::XMLElement& e, const char* name, unsigned long cap, const char* otherwise) {
    const char* value = e.Attribute(name);
    if (value == nullptr || !within(value, cap)) e.SetAttribute(name, otherwise);
}

// Keeps a given value only when it is one of `allowed` (a list would draw).
void pin(tinyxml2::XMLElement& e, const char* name, std::initializer_list<const char*> allowed) {
    const std::string value = upper(e.Attribute(name));
    for (const char* a : allowed)
        if (value == upper(a)) return;
    e.SetAttribute(name, *allowed.begin());
}

struct limits {
    unsigned long streams, packets;
};

// Bounds the input in place; false when it must be skipped.
bool prepare(tinyxml2::XMLElement& e, const limits& lim) {
    const char* name = e.Name();
    const tinyxml2::XMLElement* first = e.FirstChildElement();
    if (std::strcmp(name, "stream") == 0) {
        if (first == nullptr) return false;
        hold(e, "number", lim.streams, "1");
        hold(e, "packets", lim.packets, "1..2");
        hold(e, "datalen", 256, "0..64");
    }
    if (std::strcmp(name, "protocol") == 0) {
        const char* prot = e.Attribute("prot");
        if (may_be(prot, keyed) && (first == nullptr || std::strcmp(first->Name(), "security") != 0))
            return false;
        if (e.Attribute("file") != nullptr) e.DeleteAttribute("file");
        for (tinyxml2::XMLElement* s = e.FirstChildElement("security"); s;
             s = s->NextSiblingElement("security")) {
            if (may_be(prot, rsa_dsa)) pin(*s, "bitsize", {"768", "1024"});
            if (may_be(prot, f2m)) pin(*s, "curve", {"sect233k1", "sect233r1"});
            if (may_be(prot, lms)) pin(*s, "auth", {"LMS_SHA256_M32_H5"});
        }
    }
    for (tinyxml2::XMLElement* c = e.FirstChildElement(); c; c = c->NextSiblingElement())
        if (!prepare(*c, lim)) return false;
    return true;
}

bool any_keyed(const tinyxml2::XMLElement* e) {
    for (; e != nullptr; e = e->NextSiblingElement()) {
        if (std::strcmp(e->Name(), "protocol") == 0 && may_be(e->Attribute("prot"), keyed)) return true;
        if (any_keyed(e->FirstChildElement())) return true;
    }
    return false;
}

std::shared_ptr<tinyxml2::XMLDocument> parse(const std::string& text) {
    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    if (doc->Parse(text.c_str()) != tinyxml2::XML_SUCCESS) qvfuzz::fail("a prepared input does not parse");
    return doc;
}

std::string bytes(qpacket& p, field_t field) {
    qpacket::bytes_ptr a;
    p.get_data(field, a);
    std::string s = a ? std::string(a->begin(), a->end()) : std::string("<none>");
    p.set_data(field, a);
    return s;
}

// The streams' names and every packet's input, expected output and status.
std::string picture(const qdata& data) {
    std::string s;
    for (const auto& [name, flow] : data.get_flows()) s += "flow " + name + "\n";
    for (const auto& [name, list] : data.get_packets()) {
        s += "packets " + name + "\n";
        for (const auto& p : list)
            s += std::to_string(p->get_field<uint32_t>(STATUS)) + " " + bytes(*p, INPUT) + " / " +
                 bytes(*p, EXPECT) + "\n";
    }
    return s;
}

}  // namespace

// Every seed is a file of seeds/fuzz_genvec_generate/.
std::vector<qvfuzz::input> qvfuzz::seeds() { return {}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Even the smallest XMSS tree (height 10) takes seconds: key generation is
    // refused here (error 44), the drawing before it is not.
    qxmss::set_height_limit(0);
    const std::string text(reinterpret_cast<const char*>(data), size);
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.c_str()) != tinyxml2::XML_SUCCESS) return 0;
    tinyxml2::XMLElement* root = doc.FirstChildElement();
    if (root == nullptr) return 0;
    root->SetAttribute("format", "zqx");
    // Key pairs take milliseconds each, and a signing mode makes one per stream.
    const bool keys = any_keyed(root);
    const limits lim = keys ? limits{1, 2} : limits{3, 8};
    for (tinyxml2::XMLElement* e = root; e; e = e->NextSiblingElement())
        if (!prepare(*e, lim)) return 0;
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    const std::string prepared = printer.CStr();
    // Text beside the root does not always print as it parsed.
    tinyxml2::XMLDocument again;
    if (again.Parse(prepared.c_str()) != tinyxml2::XML_SUCCESS) return 0;

    const qvfuzz::working_directory inside(scratch());
    std::string in_memory;
    uint32_t error = 0;
    {
        auto input = parse(prepared);
        genvec g(input, nullptr, 1);
        std::shared_ptr<qdata> out;
        g.get(out);
        qvfuzz::require(out && g.get_mode() == 1, "no data after generating");
        error = g.get_errcode();
        if (!keys && error == 0) in_memory = picture(*out);
    }
    if (keys || error != 0) {
        qvfuzz::empty_folder(".");
        return 0;
    }

    const std::string file = "generated.quorx";
    {
        auto input = parse(prepared);
        genvec g(input, file.c_str(), 1);
        qvfuzz::require(g.get_errcode() == 0, "generating into a file fails where generating in memory did not");
    }
    {
        auto written = std::make_shared<tinyxml2::XMLDocument>();
        qvfuzz::require(written->LoadFile(file.c_str()) == tinyxml2::XML_SUCCESS, "the generated file is no XML");
        genvec g(written, nullptr, 1);
        std::shared_ptr<qdata> out;
        g.get(out);
        qvfuzz::require(out && g.get_mode() == 2 && g.get_errcode() == 0, "the generated file does not read back");
        qvfuzz::require(picture(*out) == in_memory, "the generated file reads back other vectors than generation made");
    }
    qvfuzz::empty_folder(".");
    return 0;
}
