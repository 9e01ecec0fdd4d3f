// Reader of the .testvx vocabulary. Every check has its own number, which
// starts the error's text ("on line 401 ..."); a failed element stores nothing
// more and its children are skipped.
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "qrand.h"
#include "qtestcfg.h"

namespace Quorvex {

namespace {

// The text starts with "on line N". The parts follow with no separator, so each part carries its
// own leading space or newline. The exception is caught in VisitEnter.
template <typename... Parts>
[[noreturn]] void fail(int line, const Parts&... parts) {
    std::ostringstream text;
    text << "on line " << line;
    (text << ... << parts);
    throw std::runtime_error(text.str());
}

// The attribute's name and value are appended on separate lines after the message.
[[noreturn]] void fail_attribute(int line, const char* what, const tinyxml2::XMLAttribute* attribute) {
    fail(line, what, "\nName  : ", attribute->Name(), "\nValue : ", attribute->Value());
}

bool named(const char* name, const char* expected) { return std::strcmp(name, expected) == 0; }

// The root element's parent is the document, not an element, so this gives false there.
bool parent_is(const tinyxml2::XMLElement& element, const char* name) {
    const tinyxml2::XMLNode* parent = element.Parent();
    const tinyxml2::XMLElement* up = parent != nullptr ? parent->ToElement() : nullptr;
    return up != nullptr && named(up->Name(), name);
}

// The parent flowring's name; null when it has none, which matches no flow.
const char* parent_name(const tinyxml2::XMLElement& element) {
    // This assumes the element has an element parent. Every caller first checks with parent_is
    // that the parent is a flowring.
    return element.Parent()->ToElement()->Attribute("name");
}

// A null name never matches, not even an empty flow.
bool same(const std::string& flow, const char* name) { return name != nullptr && flow == name; }

// True when the execution units can draw a delay from the text: the draw
// itself is the judge, on a source of its own.
bool drawable(const std::string& spec) {
    // The probe's own seed-0 source does the trial draw, so the configuration's random state is
    // left untouched. Any exception from get_int counts as undrawable.
    try {
        qrand probe(0);
        probe.get_int(spec.c_str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Only these exact version strings are accepted. The error message names only the first one.
const char* const kVersions[] = {"5.2.2", "5.2.1", "5.2.0", "5.1.2", "5.1.0", "5.0.1", "4.1.0"};
// The schema location is compared as plain text, not resolved as a path.
const char* const kSchema = "../schema/testvx.xsd";

}  // namespace

// read_status_ records whether this one conversion worked, and each later conversion overwrites
// it. On failure the old value is kept: index="abc" leaves an index of 0.
uint32_t qtestcfg::to_u32(const tinyxml2::XMLAttribute* attribute, uint32_t value) {
    unsigned read = value;
    read_status_ = attribute->QueryUnsignedValue(&read) == tinyxml2::XML_SUCCESS;
    return read_status_ ? read : value;
}

uint64_t qtestcfg::to_u64(const tinyxml2::XMLAttribute* attribute, uint64_t value) {
    uint64_t read = value;
    read_status_ = attribute->QueryUnsigned64Value(&read) == tinyxml2::XML_SUCCESS;
    return read_status_ ? read : value;
}

bool qtestcfg::to_bool(const tinyxml2::XMLAttribute* attribute, bool value) {
    bool read = value;
    read_status_ = attribute->QueryBoolValue(&read) == tinyxml2::XML_SUCCESS;
    return read_status_ ? read : value;
}

// "NOFLOW" is the word the ring and responder checks compare against. It is returned when no entry
// has this index.
std::string qtestcfg::flow_of(int index) const {
    auto it = entries_.find(index);
    return it != entries_.end() ? it->second.flow : "NOFLOW";
}

// The element name picks its reader, and any other name fails. A failure prints the message,
// clears read_status_, counts one more refusal and returns false. In that case tinyxml2 skips the
// element's children.
bool qtestcfg::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
    try {
        const char* name = element.Name();
        if (named(name, "testvx"))
            read_root(first);
        else if (named(name, "general"))
            read_general(element, first);
        else if (named(name, "flowring"))
            read_flowring(element, first);
        else if (named(name, "inring"))
            read_inring(element, first);
        else if (named(name, "outring"))
            read_outring(element, first);
        else if (named(name, "responder"))
            read_responder(element, first);
        else
            fail(753, " unknown XMLElement : ", name);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "In qtestcfg::VisitEnter(), parse error : " << e.what() << '\n';
        read_status_ = false;
        ++refused_;
        return false;
    }
}

// Always returning true lets the walk go on to the next sibling, even after a refused element.
bool qtestcfg::VisitExit(const tinyxml2::XMLElement&) { return true; }

// Element text is ignored; all settings come from attributes.
bool qtestcfg::Visit(const tinyxml2::XMLText&) { return true; }

// format and xmlns:xsi are accepted here without a check, since the constructor has already
// checked format. The first faulty attribute stops the rest.
void qtestcfg::read_root(const tinyxml2::XMLAttribute* first) {
    for (const tinyxml2::XMLAttribute* a = first; a != nullptr; a = a->Next()) {
        const char* name = a->Name();
        if (named(name, "ver")) {
            bool known = false;
            for (const char* v : kVersions) known = known || named(a->Value(), v);
            if (!known) fail(241, " incorrect version: ", a->Value(), " expected 5.2.2");
        } else if (named(name, "xsi:noNamespaceSchemaLocation")) {
            if (!named(a->Value(), kSchema))
                fail(257, " incorrect schema: ", a->Value(), " expected ", kSchema);
        } else if (!named(name, "format") && !named(name, "xmlns:xsi")) {
            fail_attribute(223, " unknown qtestcfg attribute :", a);
        }
    }
}

void qtestcfg::read_general(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
    if (!parent_is(element, "testvx")) fail(276, " <general> must appear within <testvx>");
    struct colour {
        const char* name;
        asciicolor* target;
    };
    const colour colours[] = {{"debugclr", &debugclr_}, {"infoclr", &infoclr_},   {"warnclr", &warnclr_},
                              {"errclr", &errclr_},     {"fatalclr", &fatalclr_}, {"passclr", &passclr_}};
    // Attributes take effect in document order: what precedes a faulty one stays.
    for (const tinyxml2::XMLAttribute* a = first; a != nullptr; a = a->Next()) {
        const char* name = a->Name();
        const char* value = a->Value();
        bool known = true;
        if (named(name, "seed")) {
            // A malformed number keeps the previous seed without failing the element. known stays
            // true, so only read_status_ shows the problem. loglvl and stdout work the same way.
            seed_ = to_u64(a, seed_);
        } else if (named(name, "loglvl")) {
            loglvl_ = to_u32(a, loglvl_);
        } else if (named(name, "stdout")) {
            stdout_ = to_bool(a, stdout_);
        } else if (named(name, "platform")) {
            // EnumString gives false for a value it does not know, which fails the element.
            known = EnumString<platform_t>::To(platform_, value);
        } else if (named(name, "endian")) {
            known = EnumString<endian_t>::To(endian_, value);
        } else if (named(name, "ptrsize")) {
            // Only the exact texts "4" and "8" are accepted: "04" is refused.
            known = named(value, "4") || named(value, "8");
            if (known) ptrsize_ = named(value, "4") ? 4 : 8;
        } else if (named(name, "sgtsize")) {
            known = named(value, "8") || named(value, "16");
            if (known) sgtsize_ = named(value, "8") ? 8 : 16;
        } else {
            known = false;
            // Colour names are matched against the table, and qlogger::toEnum's result is stored
            // without a further check.
            for (const colour& c : colours) {
                if (named(name, c.name)) {
                    *c.target = InterfaceVx::qlogger::toEnum(value);
                    known = true;
                }
            }
        }
        if (!known) fail_attribute(334, " unknown general attribute :", a);
    }
}

// A missing index means entry 0. A duplicate index fails before anything is stored.
// current_flowring_ changes only when the flowring is stored, and a refused flowring's children
// are skipped.
void qtestcfg::read_flowring(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
    if (!parent_is(element, "testvx")) fail(354, " <flowring> must appear within <testvx>");
    std::string name;
    uint32_t index = 0;
    uint32_t size = 0;
    uint64_t addr = 0;
    for (const tinyxml2::XMLAttribute* a = first; a != nullptr; a = a->Next()) {
        if (named(a->Name(), "name"))
            name = a->Value();
        else if (named(a->Name(), "index"))
            index = to_u32(a, index);
        else if (named(a->Name(), "addr"))
            addr = to_u64(a, addr);
        else if (named(a->Name(), "size"))
            size = to_u32(a, size);
        else
            fail_attribute(381, " unknown logging attribute :", a);
    }
    const int key = static_cast<int>(index);
    if (entries_.count(key) != 0)
        fail(401, " <flowring>: ", index, " already exists, indexes must be unique");
    tstcfg entry;
    entry.index = key;
    entry.flow = name;
    entry.flowsize = size;
    entry.flowaddr = addr;
    entries_[key] = entry;
    current_flowring_ = key;
}

// The checks an inring and an outring share, with their own numbers and words.
struct qtestcfg::ring_rules {
    // These are the check numbers that start each error's text for the four ring checks.
    int unknown, not_found, not_connected, wrong;
    const char* ring;  // "inring", "outring"
    const char* side;  // "input", "output"
    const char* Side;  // "Input", "Output"
    bool has_input;
};

// The inring accepts an input attribute; the outring's rules leave it out.
const qtestcfg::ring_rules qtestcfg::inring_rules{457, 473, 491, 510, "inring", "input", "Input", true};
const qtestcfg::ring_rules qtestcfg::outring_rules{569, 619, 585, 600, "outring", "output", "Output", false};

// Reads a ring's attributes and checks that it is connected to the flow of the
// entry its index names; gives that entry with the ring's values not yet stored.
qtestcfg::tstcfg& qtestcfg::read_ring(const tinyxml2::XMLElement& element,
                                      const tinyxml2::XMLAttribute* first, const ring_rules& rules,
                                      ring_values& ring) {
    // A ring with no index attribute names entry 0.
    for (const tinyxml2::XMLAttribute* a = first; a != nullptr; a = a->Next()) {
        if (named(a->Name(), "name"))
            ring.name = a->Value();
        else if (named(a->Name(), "index"))
            ring.index = to_u32(a, ring.index);
        else if (named(a->Name(), "addr"))
            ring.addr = to_u64(a, ring.addr);
        else if (named(a->Name(), "flow"))
            ring.flow = a->Value();
        else if (named(a->Name(), "size"))
            ring.size = to_u32(a, ring.size);
        else if (rules.has_input && named(a->Name(), "input"))
            ring.input = a->Value();
        else
            fail_attribute(rules.unknown, " unknown logging attribute :", a);
    }
    // Example: flowring name="f1" index="2" holds an inring with index="2" flow="f1", so F="f1",
    // f="f1" and the parent's name is "f1", and the ring passes. flow="f2" fails as wrongly
    // connected. A ring with no flow passes and takes the entry's flow.
    auto it = entries_.find(static_cast<int>(ring.index));
    const std::string F = flow_of(static_cast<int>(ring.index));
    const std::string& f = ring.flow;
    const std::string flows = std::string("Flow: ") + F + ", " + rules.Side + " Flow: " + f;
    if (it == entries_.end()) fail(rules.not_found, " Flow not found for ", rules.side, ", ", flows);
    if (F == "NOFLOW" && f.empty())
        fail(rules.not_connected, " Flow not connected to ", rules.side, ", ", flows);
    if (F != "NOFLOW" && !f.empty() && (f != F || !same(f, parent_name(element))))
        fail(rules.wrong, " Flow incorrectly connected to ", rules.side, ", ", flows);
    // The ring's flow is adopted only when the entry's own flow is the NOFLOW word.
    if (F == "NOFLOW") it->second.flow = f;
    return it->second;
}

// The values are stored only after read_ring has passed all its checks. A failed ring therefore
// changes no entry.
void qtestcfg::read_inring(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
    if (!parent_is(element, "flowring")) fail(422, " <inring> must appear within <flowring>");
    ring_values ring;
    tstcfg& entry = read_ring(element, first, inring_rules, ring);
    entry.inring = ring.name;
    entry.input = ring.input;
    entry.insize = ring.size;
    entry.inaddr = ring.addr;
}

// The outring stores its name, size and address but no input.
void qtestcfg::read_outring(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
    if (!parent_is(element, "flowring")) fail(538, " <outring> must appear within <flowring>");
    ring_values ring;
    tstcfg& entry = read_ring(element, first, outring_rules, ring);
    entry.outring = ring.name;
    entry.outsize = ring.size;
    entry.outaddr = ring.addr;
}

// These defaults hold unless attributes override them. The input and output attributes are
// accepted but not read.
void qtestcfg::read_responder(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
    if (!parent_is(element, "flowring")) fail(641, " <responder> must appear within <flowring>");
    tstresp responder;
    responder.name = "resp0";
    responder.readlatency = "80..120";
    responder.writelatency = "50..100";
    responder.computelatency = "2000..5000";
    std::string flow;
    uint32_t index = 0;
    for (const tinyxml2::XMLAttribute* a = first; a != nullptr; a = a->Next()) {
        const char* name = a->Name();
        if (named(name, "name"))
            responder.name = a->Value();
        else if (named(name, "units"))
            responder.units = a->Value();
        else if (named(name, "index"))
            index = to_u32(a, index);
        else if (named(name, "threads"))
            responder.threads = to_u32(a, responder.threads);
        else if (named(name, "flow"))
            flow = a->Value();
        else if (named(name, "readlatency"))
            responder.readlatency = a->Value();
        else if (named(name, "writelatency"))
            responder.writelatency = a->Value();
        else if (named(name, "computelatency"))
            responder.computelatency = a->Value();
        else if (!named(name, "input") && !named(name, "output"))
            fail_attribute(693, " unknown test config attribute :", a);
    }
    // The index attribute, 0 when missing, is only checked for a connected entry. The responder
    // itself always joins the parent's entry.
    const std::string entry_flow = flow_of(static_cast<int>(index));
    if (entry_flow == "NOFLOW")
        fail(709, " Flow not connected to responder, ", "Flow: ", entry_flow, ", Responder Flow: ", flow);
    if (!flow.empty() && !same(flow, parent_name(element)))
        fail(723, " Flow incorrectly connected to responder, ", "Flow: ", entry_flow,
             ", Responder Flow: ", flow);
    // Checked here rather than at the first packet, where a delay that cannot
    // be drawn would fail every packet.
    if (!named(responder.units.c_str(), "us") && !named(responder.units.c_str(), "ms") &&
        !named(responder.units.c_str(), "s") && !named(responder.units.c_str(), "ns"))
        fail(697, " incorrect responder units: ", responder.units, " expected us, ms, s or ns");
    // The latencies are checked in the order read, compute, write, and the first that cannot be
    // drawn fails the element.
    const struct {
        const char* name;
        const std::string& value;
    } latencies[] = {{"readlatency", responder.readlatency},
                     {"computelatency", responder.computelatency},
                     {"writelatency", responder.writelatency}};
    for (const auto& l : latencies) {
        if (!drawable(l.value))
            fail(699, " incorrect responder ", l.name, ": ", l.value,
                 " expected a number, a range low..high or a list a:b:c");
    }
    // The responder joins the entry of the flowring it stands in, which must be
    // connected too: the writer gives it that entry's index, and a responder on
    // an unconnected entry would not read back.
    const std::string owner_flow = flow_of(current_flowring_);
    // current_flowring_ is the parent flowring's index, because a refused flowring's children are
    // never visited.
    if (owner_flow == "NOFLOW")
        fail(709, " Flow not connected to responder, ", "Flow: ", owner_flow, ", Responder Flow: ", flow);
    // This find cannot miss, because flow_of has just found the entry.
    auto owner = entries_.find(current_flowring_);
    // A copy is appended, so the responders of one flowring build up in document order.
    owner->second.responders.push_back(responder);
}

}  // namespace Quorvex
