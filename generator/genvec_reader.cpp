// Reader of generator input (.zqx) and generated files (.quorx): element checks
// with their numbered errors, stream expansion and made-up streams, and the
// read-back of packet data.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "genvec.h"
#include "genvec_lists.h"
#include "genvec_shown.h"
#include "qkinds.h"

namespace Quorvex {

namespace {

const char* const kKindList =
    "UDPP:TCPP:ICMPP:IP:IPSEC:TLS:TLS13:MACSEC:SRTP:WIFI:WIGIG:WIMAX:LTE:RLC:INTEGRITY:CONFIDENT:RSA:DSA:"
    "ECDSAFP:ECDSAF2M:ECDSAED:BLOB";
const char* const kDirectionList = "ENCAP:DECAP:UPLINK:DOWNLINK:ENC:DEC";
const char* const kReplayList = "NORMAL:SHIFT:NORMAL:WINDOW:NORMAL:REPLAY:NORMAL:LATE:NORMAL";
const char* const kWindowLength = "32..2048";

bool is(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

using genvec_lists::one_of;

std::runtime_error numbered(int line, const std::string& text) {
    return std::runtime_error("on line " + std::to_string(line) + text);
}

// A file's record of the generation that failed to make it: reading it back
// reports the code that generation ended with, not one of the reader's own.
struct recorded_failure : std::runtime_error {
    recorded_failure(const std::runtime_error& said, uint32_t code) : std::runtime_error(said), code(code) {}
    uint32_t code;
};

// The code a `failed` attribute records ("0x0F051DF1"); 0 when it names none.
uint32_t recorded_code(const char* text) {
    if (text == nullptr || (std::strncmp(text, "0x", 2) != 0 && std::strncmp(text, "0X", 2) != 0)) return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long long code = std::strtoull(text + 2, &end, 16);
    if (errno != 0 || end == text + 2 || *end != 0 || code > 0xFFFFFFFFull) return 0;
    return static_cast<uint32_t>(code);
}

// Whether a count or length reads as the random source reads it when it
// draws: "a..b", "x:y:z" or "n", every number decimal. Read by a source of its
// own, so that the generator's draws do not move.
bool number_spec(const std::string& spec) {
    qrand probe(0);
    try {
        if (spec.find("..") != std::string::npos) {
            probe.get_uint(spec.c_str());
            return true;
        }
        const std::vector<std::string> items = qrand::tokenizer(spec.c_str(), ":");
        for (const std::string& item : items) probe.get_uint(item.c_str());
        return !items.empty();
    } catch (const std::exception&) {
        return false;
    }
}

// A count or length as the random source reads it: each item by its leading
// decimal digits ("0x20" is 0, "12x" is 12), the separators kept; empty when
// every item is a decimal number written out whole.
std::string read_in_part(const std::string& spec) {
    std::string out;
    bool partial = false;
    size_t from = 0;
    while (from <= spec.size()) {
        const size_t colon = spec.find(':', from), dots = spec.find("..", from);
        const size_t to = std::min({colon, dots, spec.size()});
        const std::string item = spec.substr(from, to - from);
        if (!item.empty()) {
            partial |= !whole_number(item.c_str(), 32, false);
            out += std::to_string(std::strtoull(item.c_str(), nullptr, 10));
        }
        if (to == spec.size()) break;
        out += to == dots ? ".." : ":";
        from = to + (to == dots ? 2 : 1);
    }
    return partial ? out : std::string();
}

// Whether a count or length ("a..b", "x:y:z" or "n") names a negative number:
// read as an unsigned count it would wrap to a huge one.
bool negative_number(const std::string& spec) {
    std::string items = spec;
    for (size_t at; (at = items.find("..")) != std::string::npos;) items.replace(at, 2, ":");
    std::stringstream in(items);
    std::string item;
    while (std::getline(in, item, ':')) {
        const size_t first = item.find_first_not_of(" \t\n\v\f\r");
        if (first != std::string::npos && item[first] == '-') return true;
    }
    return false;
}

// How a direction list is narrowed to a kind's directions: a list becomes
// the kind's whole list; a single direction of the other naming becomes the
// kind's sending or receiving one.
struct narrowing {
    const char* list;
    const char* send_from;
    const char* receive_from;
    const char* send;
    const char* receive;
};

const narrowing& narrowing_of(qkinds::directions dirs) {
    static const narrowing link{"UPLINK:DOWNLINK", "ENCAP", "DECAP", "UPLINK", "DOWNLINK"};
    static const narrowing cipher{"ENC:DEC", "ENCAP", "DECAP", "ENC", "DEC"};
    static const narrowing packet{"ENCAP:DECAP", "UPLINK", "DOWNLINK", "ENCAP", "DECAP"};
    return dirs == qkinds::directions::link ? link : dirs == qkinds::directions::cipher ? cipher : packet;
}

// Narrows a direction list to what the kind allows (in place); a signing-only
// kind sends alone.
void narrow_directions(protocol_t kind, std::string& dirs) {
    if (qkinds::dirs(kind) == qkinds::directions::sign_only) {
        dirs = "ENCAP";
        return;
    }
    const narrowing& n = narrowing_of(qkinds::dirs(kind));
    if (dirs.find(':') != std::string::npos)
        dirs = n.list;
    else if (dirs == n.send_from)
        dirs = n.send;
    else if (dirs == n.receive_from)
        dirs = n.receive;
}

// The direction list a kind allows for a stream made up from a `stream` element.
const char* allowed_directions(protocol_t kind) {
    if (qkinds::dirs(kind) == qkinds::directions::sign_only) return "ENCAP";
    return narrowing_of(qkinds::dirs(kind)).list;
}

bool sending(const std::string& dir) { return dir == "ENCAP" || dir == "ENC" || dir == "UPLINK"; }

// An attribute the element must have; its absence is a parse error.
std::string required(const tinyxml2::XMLElement& element, const char* name) {
    const char* value = element.Attribute(name);
    if (!value)
        throw std::runtime_error(std::string("<") + element.Name() + "> has no " + name + " attribute");
    return value;
}

// Elements made up for one stream, removed from the document once drawn.
// What the reader fills in is marked on each element (genvec::filled_by_reader);
// a value the input gave (a protocol's file or replay list) is set unmarked.
struct made_up {
    made_up(tinyxml2::XMLDocument& d)
        : doc(d), protocol(d.NewElement("protocol")), security(d.NewElement("security")) {
        protocol->SetUserData(&filled_protocol);
        security->SetUserData(&filled_security);
    }
    ~made_up() {
        doc.DeleteNode(security);
        doc.DeleteNode(protocol);
    }
    made_up(const made_up&) = delete;
    made_up& operator=(const made_up&) = delete;
    void fill(tinyxml2::XMLElement* e, const char* name, const char* value) {
        e->SetAttribute(name, value);
        (e == protocol ? filled_protocol : filled_security).insert(name);
    }
    tinyxml2::XMLDocument& doc;
    tinyxml2::XMLElement* protocol;
    tinyxml2::XMLElement* security;
    genvec::filled_attributes filled_protocol, filled_security;
};

}  // namespace

bool genvec::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
    try {
        const char* name = element.Name();
        if (is(name, "quorvex")) {
            read_root(element);
        } else if (is(name, "general")) {
            read_general(element);
        } else if (is(name, "stream")) {
            return read_stream(element);
        } else if (is(name, "protocol")) {
            return read_protocol(element);
        } else if (is(name, "security")) {
            return read_security(element);
        } else if (is(name, "input")) {
            read_input(element);
        } else if (is(name, "output")) {
            read_output(element);
        } else if (is(name, "expect")) {
            read_expect(element);
        } else if (is(name, "data")) {
            read_data(element);
        } else {
            throw numbered(1380, std::string(" unknown XMLElement : ") + name);
        }
        return true;
    } catch (const memory_error&) {
        throw;  // the run cannot be held: the caller reports it and stops
    } catch (const std::exception& e) {
        std::cerr << "In genvec::VisitEnter(), parse error : " << e.what() << std::endl;
        const auto* recorded = dynamic_cast<const recorded_failure*>(&e);
        errcode = recorded ? recorded->code : ERR_READER;
        return false;
    }
}

void genvec::read_root(const tinyxml2::XMLElement& element) {
    static const char* const versions[] = {"5.2.2", "5.2.1", "5.2.0", "5.1.2", "5.1.0", "5.0.1", "4.1.0",
                                           "4.0.0", "3.0.1", "2.0.0", "1.4.0", "1.2.7", "1.0.0"};
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        const char* name = a->Name();
        const std::string value = a->Value();
        if (is(name, "ver")) {
            bool known = false;
            for (const char* v : versions) known = known || value == v;
            if (!known) throw numbered(368, " Incorrect version: " + value + ", expected 5.2.2");
        } else if (is(name, "format")) {
            if (value != "zqx" && value != "quorx")
                throw numbered(380, " Incorrect format: " + value + ", expected zqx or quorx");
        } else if (is(name, "xsi:noNamespaceSchemaLocation")) {
            if (value != "../schema/quorvex.xsd") throw numbered(392, " Incorrect schema: " + value);
        } else if (!is(name, "xmlns:xsi")) {
            throw numbered(
                343, std::string(" unknown quorvex attribute :\nName  : ") + name + "\nValue : " + value);
        }
    }
}

void genvec::read_general(const tinyxml2::XMLElement& element) {
    static const char* const colour_names[6] = {"debugclr", "infoclr",  "warnclr",
                                                "errclr",   "fatalclr", "passclr"};
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        const char* name = a->Name();
        // Written behind the streams of a generation that failed: what the
        // file holds is not all it was to hold.
        if (is(name, "failed")) {
            const std::runtime_error said = numbered(
                421, std::string(" the file records a failed generation (generator error code ") + a->Value() +
                         "): streams or packets are missing");
            const uint32_t code = recorded_code(a->Value());
            if (code == 0) throw said;
            throw recorded_failure(said, code);
        }
        bool known = one_of(name, {"seed", "endian", "ptrsize", "sgtsize"});
        for (int i = 0; i < 6; ++i)
            if (is(name, colour_names[i])) {
                colors[i] = InterfaceVx::qlogger::toEnum(a->Value());
                known = true;
            }
        if (!known)
            throw numbered(419, std::string(" unknown general attribute :\nName  : ") + name +
                                    "\nValue : " + a->Value());
    }
    query(&element, "ptrsize", ptrsize);
    query(&element, "sgtsize", sgtsize);
    query(&element, "seed", seed);
    // From here on every draw depends on this seed alone.
    rand->seed(seed);
}

bool genvec::read_stream(const tinyxml2::XMLElement& element) {
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        const char* name = a->Name();
        if (is(name, "name"))
            streamname = a->Value();
        else if (is(name, "number"))
            streams = a->Value();
        else if (is(name, "packets"))
            packets = a->Value();
        else if (is(name, "datalen"))
            datalen = a->Value();
        else
            throw numbered(
                478, std::string(" unknown stream attribute :\nName  : ") + name + "\nValue : " + a->Value());
    }
    for (const char* attribute : {"number", "packets", "datalen"}) {
        const char* value = element.Attribute(attribute);
        if (value && negative_number(value))
            throw numbered(479, std::string(" stream attribute ") + attribute +
                                    " must not be negative : " + value + "\n");
        if (value && !number_spec(value))
            throw numbered(480, std::string(" stream attribute ") + attribute +
                                    " is no number, range a..b or list a:b of numbers : " + value + "\n");
        // An item read only in part is kept as read, and named.
        if (const std::string read = value ? read_in_part(value) : std::string(); !read.empty())
            std::cerr << "In genvec, the stream attribute " << attribute << "=" << value
                      << " is not a decimal number, range a..b or list a:b of them: it is read as " << read
                      << std::endl;
    }
    if (element.FirstChildElement()) return true;

    const uint32_t n = stream_count();
    for (uint32_t i = 0; i < n; ++i) {
        streamname = rand->getname(11);
        made_up m(*doc);
        const std::string drawn = rand->getstr(kKindList);
        protocol_t kind = NOPROTO;
        EnumString<protocol_t>::To(kind, drawn);
        m.fill(m.protocol, "prot", drawn.c_str());
        const std::string dir = rand->getstr(allowed_directions(kind));
        m.fill(m.protocol, "dir", dir.c_str());
        m.fill(m.security, "dir", dir.c_str());
        m.fill(m.security, "name", qkinds::record(kind));
        if (qkinds::windowed(kind)) {
            m.fill(m.security, "arlen", kWindowLength);
            // A sending device cannot reproduce a drawn late, replayed or rolled
            // sequence number: only receiving streams get injected conditions.
            m.fill(m.protocol, "replay", sending(dir) ? "NORMAL" : kReplayList);
        }
        engine(m.protocol, m.security);
    }
    return true;
}

bool genvec::read_protocol(const tinyxml2::XMLElement& element) {
    const tinyxml2::XMLElement* parent = element.Parent() ? element.Parent()->ToElement() : nullptr;
    if (!parent || !one_of(parent->Name(), {"stream", "protocol"}))
        throw numbered(667, " <protocol> must appear within <stream> or <protocol>");
    std::string kinds = kKindList, dirs = kDirectionList, file, replay;
    bool explicit_replay = false;
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        const char* name = a->Name();
        if (is(name, "prot"))
            kinds = upper(a->Value());
        else if (is(name, "dir"))
            dirs = upper(a->Value());
        else if (is(name, "file"))
            file = a->Value();  // a path: its case matters
        else if (is(name, "replay")) {
            replay = upper(a->Value());
            explicit_replay = true;
        } else
            throw numbered(692, std::string(" unknown protocol attribute\n") + "\nName : " + name +
                                    "\nValue : " + a->Value());
    }
    const tinyxml2::XMLElement* child = element.FirstChildElement();
    if (child && is(child->Name(), "security")) return true;
    if (!child && mode == 2) {
        make_up_stream(kinds, dirs, file, true, explicit_replay ? replay : std::string(), 853);
        return true;
    }
    const uint32_t n = stream_count();
    for (uint32_t i = 0; i < n; ++i)
        make_up_stream(kinds, dirs, file, false, explicit_replay ? replay : std::string(), 1009);
    return true;
}

void genvec::make_up_stream(const std::string& kind_list, std::string& dir_list, const std::string& file,
                            bool with_file, const std::string& replay, int not_found_line) {
    streamname = rand->getname(11);
    made_up m(*doc);
    const std::string drawn = rand->getstr(kind_list.c_str());
    protocol_t kind = NOPROTO;
    if (!EnumString<protocol_t>::To(kind, drawn) || !qkinds::find(kind))
        throw numbered(not_found_line, " <protocol> not found\n");
    m.fill(m.protocol, "prot", drawn.c_str());
    // After `prot`, so that the frame knows the kind when it reads the file;
    // kinds without a payload file get none unless one was asked for. A file
    // asked for reaches the stream in every mode, to be read or refused there
    // as under a protocol element with its record.
    if ((with_file && qkinds::takes_file(kind)) || !file.empty())
        m.protocol->SetAttribute("file", file.c_str());
    narrow_directions(kind, dir_list);
    const std::string dir = rand->getstr(dir_list.c_str());
    m.fill(m.protocol, "dir", dir.c_str());
    m.fill(m.security, "dir", dir.c_str());
    m.fill(m.security, "name", qkinds::record(kind));
    if (qkinds::windowed(kind)) {
        m.fill(m.security, "arlen", kWindowLength);
        if (!replay.empty())
            m.protocol->SetAttribute("replay", replay.c_str());
        else
            m.fill(m.protocol, "replay", sending(dir) ? "NORMAL" : kReplayList);
    }
    engine(m.protocol, m.security);
}

bool genvec::read_security(const tinyxml2::XMLElement& element) {
    const tinyxml2::XMLElement* parent = element.Parent() ? element.Parent()->ToElement() : nullptr;
    if (!parent || !is(parent->Name(), "protocol"))
        throw numbered(1023, " <security> must appear within <protocol>\n");
    if (mode == 2) {
        engine(parent, &element);
        return true;
    }
    const uint32_t n = stream_count();
    for (uint32_t i = 0; i < n; ++i) {
        streamname = rand->getname(11);
        engine(parent, &element);
    }
    return true;
}

void genvec::read_input(const tinyxml2::XMLElement& element) {
    const tinyxml2::XMLElement* first = element.FirstChildElement();
    if (!first || !is(first->Name(), "data"))
        throw numbered(1253, " <input> must contain a <data> element\n");
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next())
        if (!one_of(a->Name(), {"name", "stream", "prev", "write"}))
            throw numbered(1267, std::string(" <input> has unknown attribute : ") + a->Name());
}

void genvec::read_output(const tinyxml2::XMLElement& element) {
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next())
        if (!one_of(a->Name(), {"name", "stream", "len"}))
            throw numbered(1285, std::string(" <output> has unknown attribute : ") + a->Name());
    uint32_t len = 0;
    element.QueryUnsignedAttribute("len", &len);
    std::shared_ptr<qpacket>& packet = last_packet(required(element, "stream"), 1291, "output");
    // The testbench allocates this much per packet in flight: no more than the
    // largest packet the generator makes.
    if (len > max_output_len) {
        std::cerr << "In genvec::Visit(), parse error on line 1293 <output> length " << len
                  << " exceeds the limit of " << max_output_len << std::endl;
        errcode = ERR_READBACK;
        return;
    }
    packet->set_field<uint32_t>(OUTLEN, len);
}

void genvec::read_expect(const tinyxml2::XMLElement& element) {
    const tinyxml2::XMLElement* first = element.FirstChildElement();
    if (!first || !is(first->Name(), "data"))
        throw numbered(1304, " <expect> must contain a <data> element\n");
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next())
        if (!one_of(a->Name(), {"name", "stream", "read", "status"}))
            throw numbered(1318, std::string(" <expect> has unknown attribute : ") + a->Name());
}

void genvec::read_data(const tinyxml2::XMLElement& element) {
    const tinyxml2::XMLElement* parent = element.Parent() ? element.Parent()->ToElement() : nullptr;
    if (!parent || !one_of(parent->Name(), {"input", "output", "expect"}))
        throw numbered(1334, " <data> must appear within <input>, <output>, or <expect>\n");
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next())
        if (!one_of(a->Name(), {"width", "len"}))
            throw numbered(1346, std::string(" <data> has unknown attribute : ") + a->Name());
    uint32_t len = 0;
    element.QueryUnsignedAttribute("len", &len);
    if (len != 0) return;  // the text is read by Visit

    // Empty data has no text node: the packet is made here.
    if (is(parent->Name(), "input")) {
        const std::string stream = required(*parent, "stream");
        bytes_ptr empty = std::make_shared<qarray<uint8_t>>();
        pktmap[stream].push_back(std::make_shared<qpacket>(stream, required(*parent, "name"),
                                                           required(*parent, "prev"), empty, 0));
        hold(packet_overhead, "the packets read back up to stream " + stream);
    } else if (is(parent->Name(), "expect")) {
        uint32_t status = 0;
        parent->QueryUnsignedAttribute("status", &status);
        std::shared_ptr<qpacket>& packet = last_packet(required(*parent, "stream"), 1324, "expect");
        packet->set_field<uint32_t>(STATUS, status);
        bytes_ptr empty = std::make_shared<qarray<uint8_t>>();
        packet->set_data(EXPECT, empty);
    }
}

uint32_t genvec::stream_count() {
    const uint32_t n = rand->get_uint(streams.c_str());
    if (n > max_streams)
        throw numbered(1011, " stream count " + std::to_string(n) + " exceeds the limit of " +
                                 std::to_string(max_streams) + "\n");
    return n;
}

std::shared_ptr<qpacket>& genvec::last_packet(const std::string& stream, int line, const char* element) {
    auto it = pktmap.find(stream);
    if (it == pktmap.end() || it->second.empty())
        throw numbered(line, std::string(" <") + element + "> of stream " + stream +
                                 " comes before any <input> of that stream\n");
    return it->second.back();
}

// ---- packet read-back ----

bool genvec::Visit(const tinyxml2::XMLText& text) {
    try {
        const tinyxml2::XMLElement* data = text.Parent() ? text.Parent()->ToElement() : nullptr;
        uint32_t width = 0;
        arrayresult = data ? data->QueryUnsignedAttribute("width", &width) : tinyxml2::XML_NO_ATTRIBUTE;
        if (arrayresult != tinyxml2::XML_SUCCESS || width == 0)
            throw numbered(1412, " <data> must have a width attribute\n");
        uint32_t len = 0;
        arrayresult = data->QueryUnsignedAttribute("len", &len);
        bytes_ptr bytes = std::make_shared<qarray<uint8_t>>(std::string(text.Value()), BIG, false);
        if (arrayresult != tinyxml2::XML_SUCCESS || len != bytes->get_size())
            throw numbered(1425, " <data> length and size of data mismatch : \nlength : " +
                                     std::to_string(len) + "\ndata : " + std::to_string(bytes->get_size()));

        const tinyxml2::XMLElement* holder = data->Parent() ? data->Parent()->ToElement() : nullptr;
        if (!holder) return true;
        if (is(holder->Name(), "input")) {
            const std::string prev = required(*holder, "prev"), name = required(*holder, "name");
            const std::string stream = required(*holder, "stream");
            pktmap[stream].push_back(std::make_shared<qpacket>(stream, name, prev, bytes, 0));
            hold(packet_overhead + len, "the packets read back up to stream " + stream);
        } else if (is(holder->Name(), "output")) {
            std::shared_ptr<qpacket>& packet = last_packet(required(*holder, "stream"), 1291, "output");
            packet->set_field<uint32_t>(OUTLEN, len);
            packet->set_data(OUTPUT, bytes);
            hold(len, "the packets read back up to stream " + required(*holder, "stream"));
        } else if (is(holder->Name(), "expect")) {
            uint32_t status = 0;
            holder->QueryUnsignedAttribute("status", &status);
            std::shared_ptr<qpacket>& packet = last_packet(required(*holder, "stream"), 1324, "expect");
            packet->set_field<uint32_t>(STATUS, status);
            packet->set_data(EXPECT, bytes);
            hold(len, "the packets read back up to stream " + required(*holder, "stream"));
        }
        return true;
    } catch (const memory_error&) {
        throw;  // the run cannot be held: the caller reports it and stops
    } catch (const std::exception& e) {
        std::cerr << "In genvec::Visit(), parse error " << e.what() << std::endl;
        errcode = ERR_READBACK;
        return false;
    }
}

}  // namespace Quorvex
