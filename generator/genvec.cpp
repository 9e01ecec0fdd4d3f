// The generator object (modes, init, get) and the record-drawing frame that
// every protocol kind's drawing case runs inside.
#include "genvec.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <type_traits>
#include <utility>

#include "genvec_lists.h"
#include "genvec_packet.h"
#include "genvec_pk.h"
#include "genvec_shown.h"
#include "qengines.h"
#include "qkinds.h"
#include "qsafefile.h"

namespace Quorvex {

namespace {

// The attributes of the stream being drawn that a line has named already:
// a value that was not read whole is not named again as not used.
thread_local std::set<std::string> named_on_stderr;

const char* const kInputTypeMessage = "In genvec::genvec(), invalid input type, please use *.zqx or *.quorx";

// The root element's format, or "" when the document has no root or no format.
std::string root_format(const std::shared_ptr<tinyxml2::XMLDocument>& doc) {
    if (!doc) return "";
    const tinyxml2::XMLElement* root = doc->FirstChildElement();
    const char* format = root ? root->Attribute("format") : nullptr;
    return format ? format : "";
}

// The printer writes into the file only when generator input is turned into a
// generated file; every other case prints into memory, so that no file is
// emptied for an input that is then refused or merely copied.
const char* printer_path(const std::shared_ptr<tinyxml2::XMLDocument>& doc, const char* path) {
    return path && root_format(doc) == "zqx" ? path : nullptr;
}

// The bytes of `from` written to `to` (created or truncated). Read whole
// first, so that a file copied onto itself keeps its content.
bool copy_bytes(const char* from, const char* to) {
    std::string text, why;
    if (!safefile::read_all(from, text, why)) return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return !out.fail();
}

// The kinds drawn for a stream whose `protocol` names none.
const char* const kKindDraw =
    "UDPP:TCPP:ICMPP:IP:IPSEC:TLS:MACSEC:SRTP:WIFI:WIGIG:WIMAX:LTE:RLC:INTEGRITY:CONFIDENT:RSA:DSA:ECDSAFP:"
    "ECDSAF2M:ECDSAED:BLOB";
// The IP versions drawn for IP and IPSEC, and for ICMPP.
const char* const kIpVersions = "IPV4:IPV6";
const char* const kIcmpVersions = "ICMP:ICMPV6";

// The directions drawn for a stream whose `protocol` names none.
const char* direction_draw(protocol_t kind) {
    switch (qkinds::dirs(kind)) {
        case qkinds::directions::link:
            return "DOWNLINK:UPLINK";
        case qkinds::directions::cipher:
            return "ENC:DEC";
        default:
            return "ENCAP:DECAP";
    }
}

}  // namespace

genvec::input_type_error::input_type_error() : std::runtime_error(kInputTypeMessage) {}

genvec::genvec(std::shared_ptr<tinyxml2::XMLDocument>& document, const char* path, uint64_t seed,
               const char* source, uint64_t memory_limit)
    : Quorvex::XMLPrinter(printer_path(document, path), false, 1),
      seed(seed),
      doc(std::move(document)),
      memory_limit(memory_limit) {
    const std::string format = root_format(doc);
    if (format == "quorx" && path) {
        // A generated file given for generation is copied as it is: printed
        // again, it would gain indentation and comments on every pass.
        const bool copied =
            source ? copy_bytes(source, path) : SaveDocument(*doc, path) == tinyxml2::XML_SUCCESS;
        if (!copied) {
            std::cerr << "In genvec::genvec(), cannot write output file " << path << std::endl;
            errcode = ERR_GEN;
        }
        return;
    }
    if (format == "zqx") {
        mode = path ? 0 : 1;
    } else if (format == "quorx") {
        mode = 2;
    } else {
        // Other entries' threads may be running: the caller stops them and exits.
        std::cerr << kInputTypeMessage << std::endl;
        throw input_type_error();
    }
    init();
}

genvec::~genvec() = default;

void genvec::init() {
    rand = std::make_shared<qrand>(seed);
    using L = InterfaceVx::qlogger;
    const asciicolor defaults[6] = {L::MAGENTA, L::BLACK, L::YELLOW, L::RED, L::RED, L::GREEN};
    std::copy(std::begin(defaults), std::end(defaults), colors);
    doc->Accept(this);
    if (mode != 2) gen();
}

void genvec::get(std::shared_ptr<qdata>& data) {
    if (mode == 0) {
        errcode = ERR_GET;
        std::cerr << "In genvec::get(), requesting qdata object when data was written to XML output"
                  << std::endl;
        return;
    }
    data = std::make_shared<qdata>(flows, pktmap);
}

std::string genvec::upper(const char* text) {
    std::string result = text ? text : "";
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

bool genvec::VisitExit(const tinyxml2::XMLElement&) { return true; }

// ---- record-drawing frame ----

void genvec::engine(const tinyxml2::XMLElement* protocol, const tinyxml2::XMLElement* security) {
    frame f;
    std::string unknown_kind;  // a `prot` that names no kind, so that the kind was drawn
    // `prot` and `dir` names that are no names of their lists, named once the
    // kind and direction are drawn: their line says what was drawn.
    std::vector<std::pair<std::string, std::string>> unknown_names;
    numbers_of = nullptr;
    carrying = {};
    kind_now = NOPROTO;
    names_taken.clear();
    names_pending.clear();
    // After the kind and direction are drawn, or at a failure before.
    auto say_unknown_names = [&] {
        for (const auto& unknown : unknown_names) {
            // Every kind of stream, and every direction but none.
            const bool prot = unknown.first == "prot";
            std::vector<std::string> names;
            if (prot)
                for (unsigned i = 0; i < qkinds::count; ++i) names.push_back(qkinds::rows[i].name);
            else
                for (const auto& entry : EnumString<direction_t>::GetMap())
                    if (entry.second != NODIR) names.push_back(entry.first);
            const std::string drawn = prot             ? (f.kind == NOPROTO ? "" : qkinds::name(f.kind))
                                      : f.dir == NODIR ? ""
                                                       : EnumString<direction_t>::From(f.dir);
            say_not_a_name(unknown.first, unknown.second, drawn, names);
        }
        unknown_names.clear();
    };
    try {
        if (!protocol || !security)
            throw std::runtime_error("a stream needs a <protocol> element and a <security> element");
        f.protocol = protocol;
        f.security = security;
        for (const tinyxml2::XMLAttribute* a = protocol->FirstAttribute(); a; a = a->Next()) {
            const std::string name = a->Name();
            attribute_now = name;
            if (name == "prot") {
                const std::string picked = picked_name(upper(a->Value()));
                if (!EnumString<protocol_t>::To(f.kind, picked)) unknown_names.emplace_back(name, picked);
                if (f.kind == NOPROTO) unknown_kind = upper(a->Value());
            } else if (name == "dir") {
                const std::string picked = picked_name(upper(a->Value()));
                if (!EnumString<direction_t>::To(f.dir, picked)) unknown_names.emplace_back(name, picked);
            } else if (name == "name") {
            } else if (name == "replay") {
                f.replay = upper(a->Value());
            } else if (name == "file" && qkinds::takes_file(f.kind)) {
                f.file = a->Value();
            } else {
                throw std::runtime_error("on line 1512 protocol must be provided but found : " + name + "=" +
                                         a->Value());
            }
        }
        attribute_now.clear();
        if (f.kind == NOPROTO) EnumString<protocol_t>::To(f.kind, rand->getstr(kKindDraw));
        if (f.dir == NODIR) EnumString<direction_t>::To(f.dir, rand->getstr(direction_draw(f.kind)));
        kind_now = f.kind;
        say_unknown_names();
        if (f.kind == IP || f.kind == IPSEC)
            EnumString<iana_t>::To(f.ipver, rand->getstr(kIpVersions));
        else if (f.kind == ICMPP)
            EnumString<iana_t>::To(f.ipver, rand->getstr(kIcmpVersions));
        named_on_stderr.clear();
        check_numbers(f);
        check_keys(f);

        switch (f.kind) {
            case UDPP:
                draw_udp(f);
                break;
            case TCPP:
                draw_tcp(f);
                break;
            case ICMPP:
                draw_icmp(f);
                break;
            case IP:
                draw_ip(f);
                break;
            case IPSEC:
                draw_ipsec(f);
                break;
            case RSA:
                draw_rsa(f);
                break;
            case DSA:
                draw_dsa(f);
                break;
            case ECDSAED:
                draw_ecdsaed(f);
                break;
            case ECDSAFP:
                draw_ecdsafp(f);
                break;
            case ECDSAF2M:
                draw_ecdsaf2m(f);
                break;
            case MACSEC:
                draw_macsec(f);
                break;
            case INTEGRITY:
                draw_integrity(f);
                break;
            case CONFIDENT:
                draw_confident(f);
                break;
            case BLOB:
                draw_blob(f);
                break;
            case TLS:
                draw_tls(f);
                break;
            case TLS13:
                draw_tls13(f);
                break;
            case LMS:
                draw_lms(f);
                break;
            case XMSS:
                draw_xmss(f);
                break;
            case SRTP:
                draw_srtp(f);
                break;
            case WIMAX:
                draw_wimax(f);
                break;
            case LTE:
            case RLC:
                draw_lte(f);
                break;
            case WIFI:
            case WIGIG:
                draw_wifi(f);
                break;
            default:
                throw std::runtime_error("on line 7654 unknown protocol requested : " +
                                         EnumString<protocol_t>::From(f.kind));
        }
        say_names_pending(nullptr, NODIR);  // the kinds that register no record of their own
    } catch (const std::exception& e) {
        // A kind drawn in place of an unknown name fails under the name given.
        const std::string drawn_for = unknown_kind.empty()
                                          ? std::string()
                                          : ", under the kind " + EnumString<protocol_t>::From(f.kind) +
                                                " drawn because prot=" + unknown_kind + " names no kind";
        attribute_now.clear();
        say_unknown_names();
        say_names_pending(nullptr, NODIR);
        std::cerr << "In genvec::engine, " << e.what() << drawn_for << std::endl;
        errcode = ERR_DRAW;
    }
    kind_now = NOPROTO;
}

void genvec::register_stream(const frame& f, std::shared_ptr<qsecass> record,
                             const std::function<std::shared_ptr<qsecass>()>& sending_copy,
                             bool postprocess) {
    say_names_pending(record.get(), f.dir);
    // With the random source `rand` holds when it is called (refuse_unsendable
    // lends the engine a source of its own).
    const std::function<std::shared_ptr<qprotocol>()> make_engine = [&] {
        std::shared_ptr<qsecass> copy = sending_copy();
        return qengines::make(f.kind, rand, copy, f.replay);
    };
    std::shared_ptr<qstream> stream;
    std::shared_ptr<qsecass> receiver;
    const qengines::row* row = qengines::find(f.kind);
    if (mode != 2 && !is_sending(f.dir) && row) receiver = row->copy(record);
    if (mode == 2) {
        stream = std::make_shared<qstream>(streamname, f.dir, f.kind, postprocess, std::move(record));
    } else {
        std::shared_ptr<qprotocol> sending = make_engine();
        if (!genvec_packet::sending(f.kind, f.dir)) refuse_unsendable(f, make_engine);
        if (mode == 1)
            stream = std::make_shared<qstream>(streamname, f.dir, f.kind, postprocess, std::move(record),
                                               std::move(sending));
        else
            stream = std::make_shared<qstream>(streamname, f.dir, f.kind, postprocess, std::move(sending));
    }
    flows[streamname] = std::move(stream);
    ranges[streamname] = {packets, datalen, f.file, given_attributes(f.security), std::move(receiver)};
    if (!f.finder.empty()) finders.push_back({f.kind, !is_sending(f.dir), f.finder, streamname});
    // A generated file read back gets the receiving-side engine that the same
    // stream made in memory ends with: one rule for both, so that a run from
    // the file checks the device's output exactly as a run from the input does.
    if (mode == 2 && postprocess) postprocess_stream(flows[streamname], f.kind, true);
}

void genvec::claim_identifier(frame& f, const char* kind, const std::vector<id_part>& parts) {
    // DEC and DOWNLINK receive as DECAP does: their packets find their flow alike.
    const bool receiving = !is_sending(f.dir);
    auto key = [&parts] {
        std::string k;
        for (const id_part& p : parts) k += std::to_string(p.value()) + " ";
        return k;
    };
    auto holder = [&](const std::string& k) -> const found_by* {
        for (const found_by& other : finders)
            if (other.key == k && (receiving || other.receiving) && qkinds::same_record(other.kind, f.kind))
                return &other;
        return nullptr;
    };
    const bool drawn =
        std::any_of(parts.begin(), parts.end(), [](const id_part& p) { return bool(p.redraw); });
    // A drawn part takes one of many values (the WiFi key ID one of four):
    // a few rounds find a free one unless none is left.
    constexpr int rounds = 64;
    for (int round = 0;; ++round) {
        const found_by* other = holder(key());
        if (!other) break;
        if (!drawn || round == rounds) {
            std::string named;
            for (const id_part& p : parts) {
                const char* given = p.redraw ? nullptr : f.security->Attribute(p.attribute);
                named += std::string(named.empty() ? "" : " ") + p.attribute + "=" +
                         (given ? given : std::to_string(p.value()));
            }
            throw std::runtime_error(std::string("for ") + kind + " the identifier " + named +
                                     " is refused: stream " + other->stream +
                                     " has it too, and a received packet finds its flow by it");
        }
        for (const id_part& p : parts)
            if (p.redraw) p.redraw();
    }
    f.finder = key();
}

// ---- value conventions ----

void genvec::each_attribute(const tinyxml2::XMLElement* element,
                            const std::function<void(const char*, const std::string&)>& fn) {
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
        attribute_now = a->Name();
        fn(a->Name(), upper(a->Value()));
    }
    attribute_now.clear();
}

namespace {

void report_kept(const std::string& name, const std::string& value, const char* what,
                 const std::string& taken) {
    named_on_stderr.insert(name);
    std::cerr << "In genvec, the attribute " << shown(name.c_str(), value) << " is not " << what << ": "
              << (taken.empty() ? "the value drawn for it stays" : "it is read as " + taken) << std::endl;
}

// The literal query of a number of the width of T.
tinyxml2::XMLError typed_query(const tinyxml2::XMLElement* e, const char* name, uint8_t& value) {
    return QueryByteAttribute(e, name, &value);
}
tinyxml2::XMLError typed_query(const tinyxml2::XMLElement* e, const char* name, uint16_t& value) {
    return QueryShortAttribute(e, name, &value);
}
tinyxml2::XMLError typed_query(const tinyxml2::XMLElement* e, const char* name, uint32_t& value) {
    return e->QueryUnsignedAttribute(name, &value);
}
tinyxml2::XMLError typed_query(const tinyxml2::XMLElement* e, const char* name, uint64_t& value) {
    return e->QueryUnsigned64Attribute(name, &value);
}
tinyxml2::XMLError typed_query(const tinyxml2::XMLElement* e, const char* name, int32_t& value) {
    return e->QueryIntAttribute(name, &value);
}

// A number's width in bits, negative when it is signed.
template <class T>
constexpr int width_of = std::is_signed<T>::value ? -static_cast<int>(sizeof(T) * 8)
                                                  : static_cast<int>(sizeof(T) * 8);

// After a literal query of a number of the width of T: an attribute that is
// there and is not such a number written out whole is reported, with what
// was taken of it (the query's own reading) or that the drawn value stays.
template <class T>
void form_line(const tinyxml2::XMLElement* e, const char* name, tinyxml2::XMLError result, T value) {
    if (result == tinyxml2::XML_NO_ATTRIBUTE) return;
    const char* text = e->Attribute(name);
    std::string t = text ? text : "";
    uint64_t n = 0;
    std::string what;
    bool whole = false;
    if (std::is_signed<T>::value) {
        const size_t sign = t.find_first_not_of(" \t\n\r");
        if (sign != std::string::npos && t[sign] == '-') t.erase(sign, 1);
        whole = whole_number(t.c_str(), 64, true, &n) && n <= 0x80000000u;
        what = "a signed number of 32 bits";
    } else {
        constexpr unsigned bits = sizeof(T) * 8;
        whole = whole_number(t.c_str(), bits);
        what = "a number of " + std::to_string(bits) + " bits";
    }
    if (result == tinyxml2::XML_SUCCESS && whole) return;
    report_kept(name, text ? text : "", what.c_str(),
                result == tinyxml2::XML_SUCCESS ? std::to_string(value) : "");
}

// The numbers each kind reads by literal query, whether or not a
// configuration reads them (the numbers of docs/generator-input.md that take
// no draw), by width: u8 .. u64, and i32 for a signed number. A number whose
// bytes carry fewer bits than its width has them after its name (bearer/5):
// in generator input a value past them is refused, so that no record keeps a
// number its bytes cut. A number whose room another value sets (LTE hfni,
// fms, nmp and hrw by snlen) is held to it by its kind's case.
struct kind_numbers {
    std::vector<protocol_t> kinds;
    const char* numbers;
};
const kind_numbers literal_numbers[] = {
    {{MACSEC},
     "u64: src/48 dst/48 sci; u32: pn icvlen keylen ssci xpn vlantag1 vlantag2; u16: ethtype; u8: tcian sl"},
    {{WIFI, WIGIG},
     "u64: addr1/48 addr2/48 addr3/48 addr4/48 pn/48; u32: htctl icvlen ckeylen; "
     "u16: framectl id seqctl qosctl; u8: keyid/2"},
    {{WIMAX}, "u32: pn ckeylen; u16: cid; u8: type/6 eks/2 fid/4"},
    {{SRTP}, "u32: icvlen blksize roc ssrc mkilen ckeylen akeylen saltlen cc; u16: seqnum; u8: ver type/7"},
    // The PDCP sidelink header carries the PGK index in 5 bits beside the PDU type.
    {{LTE, RLC},
     "u32: ckeylen akeylen seqnum hfni fms nmp hrw fresh icvlen; i32: snlen; "
     "u16: lenind ptkident kdid; u8: pdutype/3 hdrext pgkindex/5 sdutype/3 bearer/5"},
    {{TLS}, "u64: seqnum; u32: icvlen ckeylen akeylen ivlen saltlen mtu; u16: epoch"},
    {{TLS13}, "u64: seqnum; u32: icvlen ckeylen ivlen mtu"},
    {{UDPP}, "u16: src dst"},
    {{TCPP}, "u32: mtu seqnum acknum; u16: src dst"},
    {{ICMPP}, "u32: label/20; u16: id fragoff/13; u8: dsecn ttl flags/3"},
    {{IP}, "u32: mtu label/20; u16: id fragoff/13; u8: dsecn ttl flags/3"},
    {{IPSEC},
     "u64: bytecnt lifetime; u32: icvlen spi seqnum extseqnum ckeylen ivlen saltlen akeylen label/20 mtu "
     "hdrlen tfclen; u16: natsrc natdst id; u8: dsecn ttl"},
    {{INTEGRITY}, "u32: count fresh polynomial"},
    {{CONFIDENT}, "u32: count; u8: bearer/5"},
};

// A literal number: its width in bits (negative: signed) and the bits its
// field carries (0: the whole width).
struct literal_number {
    int width = 0;
    int field = 0;
};

// The kind's literal number `name`; a width of 0 when it reads no number of
// that name.
literal_number literal_of(protocol_t kind, const std::string& name) {
    static const std::map<std::pair<protocol_t, std::string>, literal_number> numbers = [] {
        std::map<std::pair<protocol_t, std::string>, literal_number> m;
        for (const kind_numbers& row : literal_numbers) {
            std::stringstream groups(row.numbers);
            for (std::string group; std::getline(groups, group, ';');) {
                std::stringstream words(group);
                std::string width, word;
                words >> width;  // "u32:"
                const int bits = std::stoi(width.substr(1)) * (width[0] == 'i' ? -1 : 1);
                while (words >> word) {
                    const size_t slash = word.find('/');
                    const int field = slash == std::string::npos ? 0 : std::stoi(word.substr(slash + 1));
                    for (protocol_t kind : row.kinds) m[{kind, word.substr(0, slash)}] = {bits, field};
                }
            }
        }
        return m;
    }();
    const auto found = numbers.find({kind, name});
    return found == numbers.end() ? literal_number{} : found->second;
}

// A number read of a field narrower than its width is refused past the
// field, naming the attribute as given and the range the field holds.
void check_field(protocol_t kind, const char* name, const char* text, uint64_t value) {
    const int field = literal_of(kind, name).field;
    if (field == 0 || value >> field == 0) return;
    throw std::runtime_error("for " + EnumString<protocol_t>::From(kind) + " the attribute " + name + "=" +
                             std::string(text ? text : "") + " is out of range: it takes 0.." +
                             std::to_string((uint64_t{1} << field) - 1) + " (the " + std::to_string(field) +
                             " bits of its field)");
}

// The form of a literal number, checked as it is read; with `ranged`, what is
// read is held to its field too.
template <class T>
void check_form(const tinyxml2::XMLElement* e, const char* name, protocol_t kind, bool ranged) {
    T value{};
    const tinyxml2::XMLError result = typed_query(e, name, value);
    form_line(e, name, result, value);
    if (ranged && result == tinyxml2::XML_SUCCESS)
        check_field(kind, name, e->Attribute(name), static_cast<uint64_t>(value));
}

}  // namespace

bool genvec::number_draw(const std::string& upper_value, uint32_t& value) {
    if (upper_value.find(':') == std::string::npos && upper_value.find("..") == std::string::npos)
        return false;
    // Items the random source reads only in part (it reads decimal digits
    // only) are drawn as it reads them, and named.
    std::string items = upper_value;
    for (size_t at; (at = items.find("..")) != std::string::npos;) items.replace(at, 2, ":");
    for (const std::string& item : qrand::tokenizer(items.c_str(), ":"))
        if (!whole_number(item.c_str(), 32, false)) {
            report_kept(attribute_now, upper_value, "a number, range a..b or list a:b of numbers",
                        "the random source reads it");
            break;
        }
    try {
        value = rand->get_uint(upper_value.c_str());
    } catch (const std::exception& e) {
        throw std::runtime_error("the attribute " + attribute_now + "=" + upper_value +
                                 " is no number, range a..b or list a:b of numbers (" + e.what() + ")");
    }
    return true;
}

void genvec::kept_drawn(const std::string& name, const std::string& value, const char* what) {
    report_kept(name, value, what, "");
}

std::string genvec::picked_name(const std::string& upper_value) {
    return upper_value.find(':') == std::string::npos ? upper_value
                                                      : upper(rand->getstr(upper_value.c_str()).c_str());
}

namespace {

// The items of colon lists, each once, in order.
std::vector<std::string> items_of(std::initializer_list<const char*> lists) {
    std::vector<std::string> out;
    for (const char* list : lists)
        for (const std::string& item : qrand::tokenizer(list, ":"))
            if (!item.empty() && std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
    return out;
}

// The names a kind's attribute takes where they are a list of their own
// rather than the whole enumeration table, in a stream of direction `dir`
// (NODIR: either); empty where the table serves.
std::vector<std::string> kind_names(protocol_t kind, direction_t dir, const std::string& attribute) {
    const bool receiving = dir != NODIR && !is_sending(dir);
    if (attribute == "ciphersuite" && kind == TLS13) return items_of({genvec_lists::tls13_suites});
    if (attribute == "ciphersuite" && kind == TLS)
        return items_of({genvec_lists::ssl30_suites, genvec_lists::tls10_suites, genvec_lists::tls11_suites,
                         genvec_lists::tls12_suites});
    if (attribute == "ver" && (kind == IP || kind == IPSEC)) return items_of({kIpVersions});
    if ((attribute == "ver" || attribute == "version") && kind == ICMPP) return items_of({kIcmpVersions});
    if (attribute == "msg" && kind == ICMPP)
        return items_of({genvec_lists::icmp_messages(false), genvec_lists::icmp_messages(true)});
    if (attribute == "code" && kind == ICMPP)
        return items_of({genvec_lists::icmp_codes(false), genvec_lists::icmp_codes(true)});
    if (attribute == "mode" && qkinds::keyed(kind))
        return items_of({genvec_pk::key_mode_list(kind, ENCAP), genvec_pk::key_mode_list(kind, DECAP)});
    // Names of the kinds: an 802.11 record is of one of two, SRTP of its own.
    if (attribute == "mode" && (kind == WIFI || kind == WIGIG)) return items_of({"WIFI:WIGIG"});
    if (attribute == "mode" && kind == SRTP) return items_of({"SRTP"});
    // What only a sending stream makes: the advanced WiMAX header, a heartbeat.
    if (attribute == "mode" && kind == WIMAX)
        return items_of({receiving ? "OFDM:OFDMA" : "AGMH_OFDM:AGMH_OFDMA:OFDM:OFDMA"});
    if (attribute == "type" && (kind == TLS || kind == TLS13))
        return items_of({receiving ? "ALERT:APPLICATION:CHG_CIPHER_SPEC:HANDSHAKE"
                                   : "ALERT:APPLICATION:CHG_CIPHER_SPEC:HANDSHAKE:HEARTBEAT"});
    return {};
}

}  // namespace

namespace {
// A value that stands for one drawn after the attributes are read
// (CONFIDENT's cipher, the TLS suites), not the one that stays.
bool placeholder(const std::string& drawn) {
    return drawn.empty() || drawn == "NONE_ENC" || drawn == "TLS_NO_CIPHERSUITE";
}
}  // namespace

void genvec::not_a_name(const std::string& name, const std::string& drawn, std::vector<std::string> table) {
    if (kind_now == NOPROTO) return say_not_a_name(attribute_now, name, drawn, table);
    // Named now, so that no other line names the attribute again.
    if (named_on_stderr.insert(attribute_now).second)
        names_pending.push_back({attribute_now, name, drawn, std::move(table)});
}

void genvec::say_names_pending(qsecass* record, direction_t dir) {
    if (names_pending.empty()) return;
    tinyxml2::XMLDocument written;
    if (record) {
        tinyxml2::XMLPrinter printer;
        record->to_xml(printer, dir);
        written.Parse(printer.CStr());
    }
    const tinyxml2::XMLElement* root = written.RootElement();
    for (const name_line& line : names_pending) {
        const char* carried = root ? root->Attribute(line.attribute.c_str()) : nullptr;
        // A later step of the drawing put another value in the drawn one's place.
        const bool replaced = carried && line.drawn != carried && !placeholder(line.drawn);
        say_not_a_name(line.attribute, line.name, carried ? carried : line.drawn, line.table, replaced, dir);
    }
    names_pending.clear();
}

void genvec::say_not_a_name(const std::string& attribute, const std::string& name, const std::string& drawn,
                            const std::vector<std::string>& table, bool replaced, direction_t dir) const {
    std::vector<std::string> names = kind_names(kind_now, dir, attribute);
    const auto taken = names_taken.find(attribute);
    if (names.empty() && taken != names_taken.end()) names = items_of({taken->second.c_str()});
    if (names.empty()) names = table;
    // A long list is cut to the names closest to the one given.
    constexpr size_t all_up_to = 5, closest = 3;
    const bool cut = names.size() > all_up_to;
    if (cut) names = genvec_lists::closest(name, names, closest);
    const std::string listed = genvec_lists::in_words(names, cut ? ", " : " or ");
    const bool later = placeholder(drawn);
    named_on_stderr.insert(attribute);
    std::cerr << "In genvec, the attribute " << shown(attribute.c_str(), name)
              << " is not a name of its list: "
              << (replaced
                      ? "the value drawn for it is replaced: the file carries " + drawn
                      : "the value drawn for it stays" +
                            (later ? std::string(", drawn after the attributes are read") : ": " + drawn))
              << " (" << (kind_now == NOPROTO ? std::string() : "for " + qkinds::name(kind_now) + " ")
              << "in stream " << streamname << "; " << (cut ? "the closest names it takes: " : "it takes ")
              << listed << ")" << std::endl;
}

void genvec::say_read_as_written(const tinyxml2::XMLElement* e, const char* name,
                                 const std::string& why) const {
    const char* text = e ? e->Attribute(name) : nullptr;
    if (!text || !named_on_stderr.insert(name).second) return;
    std::cerr << "In genvec, for " << EnumString<protocol_t>::From(kind_now) << " the attribute "
              << shown(name, text) << " " << why << std::endl;
}

void genvec::say_wider(const tinyxml2::XMLElement* e, const char* name, const std::string& field,
                       const std::string& carried) const {
    say_read_as_written(e, name, "is wider than " + field + ": " + carried);
}

namespace {

// How a line says what a kind's packets carry of a number.
const char* carried_by(protocol_t kind) {
    return kind == MACSEC || kind == WIFI || kind == WIGIG ? "the frames carry "
           : kind == WIMAX || kind == LTE || kind == RLC   ? "the PDUs carry "
           : kind == CONFIDENT                             ? "the packets are made with "
                                                           : "the packets carry ";
}

uint64_t low_bits_of(int bits) { return (uint64_t{1} << bits) - 1; }

std::string field_words(int bits) { return "its " + std::to_string(bits) + "-bit field"; }

// A number of the kind's table as the literal query of its width reads it.
bool written_number(const tinyxml2::XMLElement* e, protocol_t kind, const char* name, uint64_t& value) {
    tinyxml2::XMLError result = tinyxml2::XML_NO_ATTRIBUTE;
    auto read = [&](auto typed) {
        result = typed_query(e, name, typed);
        value = static_cast<uint64_t>(typed);
    };
    switch (literal_of(kind, name).width) {
        case 8:
            read(uint8_t{});
            break;
        case 16:
            read(uint16_t{});
            break;
        case 32:
            read(uint32_t{});
            break;
        case 64:
            read(uint64_t{});
            break;
        default:
            break;
    }
    return result == tinyxml2::XML_SUCCESS;
}

}  // namespace

void genvec::say_past_field(const tinyxml2::XMLElement* e, const char* name, uint64_t value) const {
    const literal_number number = literal_of(kind_now, name);
    if (number.field == 0 || value >> number.field == 0) return;
    if (carrying.e == e && (carrying.low == name || carrying.high == name)) return;  // said by carry_up
    uint64_t carried = value & low_bits_of(number.field);
    // The IP engine sends the header's reserved flag clear.
    const bool ip_flags = kind_now == IP && std::strcmp(name, "flags") == 0;
    if (ip_flags) carried &= 3;
    say_wider(e, name, field_words(number.field),
              carried_by(kind_now) + std::to_string(carried) + (ip_flags ? ", the reserved flag clear" : ""));
}

void genvec::carry_from(const tinyxml2::XMLElement* e, const char* low, const char* low_label, const char* high,
                        const char* high_label) {
    carrying = {};
    uint64_t value = 0;
    if (mode != 2 || !e || e != numbers_of || !written_number(e, kind_now, low, value) ||
        value >> literal_of(kind_now, low).field == 0)
        return;
    carrying = {e, low, low_label, high, high_label};
}

uint64_t genvec::carry_up(uint64_t low, uint64_t& high) {
    if (!carrying.e) return low;
    const carried_pair c = std::exchange(carrying, carried_pair{});
    const int low_bits = literal_of(kind_now, c.low).field, high_bits = literal_of(kind_now, c.high).field;
    const uint64_t high_read = high, kept = low & low_bits_of(low_bits);
    // The earlier engine wrote the low number whole beside the high one's
    // field: its bits past its own field fell into the high one's low bits.
    high |= low >> low_bits;
    const std::string carried = carried_by(kind_now) + c.high_label + " " +
                                std::to_string(high & low_bits_of(high_bits)) + " and " + c.low_label + " " +
                                std::to_string(kept);
    if (high_read >> high_bits != 0) say_wider(c.e, c.high.c_str(), field_words(high_bits), carried);
    if (low >> low_bits != 0) say_wider(c.e, c.low.c_str(), field_words(low_bits), carried);
    return kept;
}

template <class T>
void genvec::literal(const tinyxml2::XMLElement* e, const char* name, T& value) {
    const tinyxml2::XMLError result = typed_query(e, name, value);
    // Numbers are held to their fields where the stream reads them (a record
    // writes a placeholder for a number its version lacks). A generated file
    // read back carries what its packets were made with: a number past its
    // field was used as its low bits then, and is read as written.
    if (e == numbers_of && result == tinyxml2::XML_SUCCESS) {
        if (mode == 2)
            say_past_field(e, name, static_cast<uint64_t>(value));
        else
            check_field(kind_now, name, e->Attribute(name), static_cast<uint64_t>(value));
    }
    const auto named = numbers_named.find(name);
    if (e == numbers_of && named != numbers_named.end() && named->second == width_of<T>) return;
    form_line(e, name, result, value);
}

void genvec::query(const tinyxml2::XMLElement* e, const char* name, uint8_t& value) {
    literal(e, name, value);
}
void genvec::query(const tinyxml2::XMLElement* e, const char* name, uint16_t& value) {
    literal(e, name, value);
}
void genvec::query(const tinyxml2::XMLElement* e, const char* name, uint32_t& value) {
    literal(e, name, value);
}
void genvec::query(const tinyxml2::XMLElement* e, const char* name, uint64_t& value) {
    literal(e, name, value);
}
void genvec::query(const tinyxml2::XMLElement* e, const char* name, int32_t& value) {
    literal(e, name, value);
}

void genvec::check_numbers(const frame& f) {
    numbers_of = f.security;
    numbers_named.clear();
    // Generator input is held to the fields at every seed, whether or not the
    // stream's drawn configuration reads the number.
    const bool ranged = mode != 2;
    for (const tinyxml2::XMLAttribute* a = f.security->FirstAttribute(); a; a = a->Next()) {
        const int width = literal_of(f.kind, a->Name()).width;
        switch (width) {
            case 8:
                check_form<uint8_t>(f.security, a->Name(), f.kind, ranged);
                break;
            case 16:
                check_form<uint16_t>(f.security, a->Name(), f.kind, ranged);
                break;
            case 32:
                check_form<uint32_t>(f.security, a->Name(), f.kind, ranged);
                break;
            case 64:
                check_form<uint64_t>(f.security, a->Name(), f.kind, ranged);
                break;
            case -32:
                check_form<int32_t>(f.security, a->Name(), f.kind, ranged);
                break;
            default:
                continue;
        }
        numbers_named[a->Name()] = width;
    }
}

void genvec::query(const tinyxml2::XMLElement* e, const char* name, bool& value) {
    const tinyxml2::XMLError result = e->QueryBoolAttribute(name, &value);
    if (result == tinyxml2::XML_NO_ATTRIBUTE) return;
    std::string word = e->Attribute(name);
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (result == tinyxml2::XML_SUCCESS && (word == "TRUE" || word == "FALSE" || word == "1" || word == "0"))
        return;
    report_kept(name, e->Attribute(name), "true or false",
                result == tinyxml2::XML_SUCCESS ? (value ? "true" : "false") : "");
}

void genvec::query_array(const tinyxml2::XMLElement* e, const char* name, qarray<uint8_t>& value) {
    const char* text = e ? e->Attribute(name) : nullptr;
    // A generated file carries each array whole, as the record held it (empty
    // or shorter than its length says): read back, the attribute is the array.
    if (mode == 2 && text) value.clear();
    // A text that is no whole bytes of hexadecimal changes nothing, as an
    // empty one. It is checked before an array is built from it: the array's
    // own complaint would print the text, a key whole.
    if (!XMLUtil::IsArray(text)) {
        arrayresult = tinyxml2::XML_SUCCESS;
        if (!named_on_stderr.count(name)) report_kept(name, text, "whole bytes of hexadecimal", "");
        return;
    }
    arrayresult = QueryArrayAttribute(e, name, &value);
}

void genvec::check_keys(const frame& f) {
    if (f.kind == RSA || f.kind == DSA || f.kind == ECDSAFP || f.kind == ECDSAF2M || f.kind == ECDSAED)
        return;
    for (const tinyxml2::XMLAttribute* a = f.security->FirstAttribute(); a; a = a->Next())
        if (secret_attribute(a->Name()) && !XMLUtil::IsArray(a->Value()))
            report_kept(a->Name(), a->Value(), "whole bytes of hexadecimal", "");
}

void genvec::query_sized_array(const tinyxml2::XMLElement* e, const char* kind, const char* name,
                               qarray<uint8_t>& value, const std::string& takes) {
    const uint32_t drawn = value.get_size();
    query_array(e, name, value);
    // A generated file carries the record's arrays as they were used; an
    // empty text, as one that is no bytes, keeps the drawn array whole.
    const char* text = e ? e->Attribute(name) : nullptr;
    if (mode == 2 || !text || !*text || !XMLUtil::IsArray(text)) return;
    qarray<uint8_t> given;
    QueryArrayAttribute(e, name, &given);
    if (!given.empty() && given.get_size() != drawn)
        throw std::runtime_error("for " + std::string(kind) + " the attribute " + name + " of " +
                                 std::to_string(given.get_size()) + " bytes is refused: " + takes);
}

uint32_t genvec::given_count(const tinyxml2::XMLElement* e, const char* name) const {
    const char* text = e ? e->Attribute(name) : nullptr;
    if (mode == 2 || !text || !*text || !XMLUtil::IsArray(text)) return 0;
    qarray<uint8_t> given;
    QueryArrayAttribute(e, name, &given);
    return given.get_size();
}

std::string genvec::draw_among(const std::string& list,
                               const std::function<bool(const std::string&)>& takes) {
    std::string kept;
    for (const std::string& item : qrand::tokenizer(list.c_str(), ":"))
        if (!item.empty() && takes(item)) kept += (kept.empty() ? "" : ":") + item;
    return kept.empty() ? kept : rand->getstr(kept.c_str());
}

void genvec::say_not_used(const char* kind, const tinyxml2::XMLElement* e, const char* name,
                          const std::string& why, const std::string& carried) {
    const char* text = e ? e->Attribute(name) : nullptr;
    if (!text || filled_by_reader(e, name) || !named_on_stderr.insert(name).second) return;
    std::cerr << "In genvec, for " << kind << " the attribute " << shown(name, text) << " is not used ("
              << why << "): the file carries " << carried << std::endl;
}

void genvec::unknown_attribute(int line, const char* kind, const char* name, const std::string& value) {
    throw std::runtime_error("on line " + std::to_string(line) + " for " + kind +
                             " unknown attribute : " + name + ", with value of : " + value);
}

void genvec::check_record_name(int line, const char* kind, const char* expected, const char* name,
                               const std::string& value) {
    if (value != expected) unknown_attribute(line, kind, name, value);
}

}  // namespace Quorvex
