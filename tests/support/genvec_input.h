// Small generator documents for the generator tests.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <list>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "drawcount.h"
#include "genvec.h"
#include "record_xml.h"
#include "stderr_capture.h"

namespace qvtest {

// A root element of the given format with the schema attributes, around body.
inline std::string quorvex_doc(const std::string& format, const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<quorvex ver=\"5.2.2\" format=\"" + format +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:noNamespaceSchemaLocation=\"../schema/quorvex.xsd\">" +
           body + "</quorvex>\n";
}

inline std::shared_ptr<tinyxml2::XMLDocument> parse(const std::string& xml) {
    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    EXPECT_EQ(doc->Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    return doc;
}

// A generator over a document without streams: it has drawn nothing, so its
// source sits at the seed and engine() can be called on any elements.
// Mode 1 for "zqx", mode 2 for "quorx"; with a path and "zqx", mode 0.
inline std::unique_ptr<Quorvex::genvec> empty_generator(uint64_t seed, const std::string& format = "zqx",
                                                        const char* path = nullptr) {
    auto doc = parse(quorvex_doc(format, ""));
    return std::make_unique<Quorvex::genvec>(doc, path, seed);
}

// A temporary file name under the test's working directory, removed at the end.
class temp_path {
public:
    explicit temp_path(const std::string& name) : path_(name) { std::remove(path_.c_str()); }
    ~temp_path() { std::remove(path_.c_str()); }
    const char* c_str() const { return path_.c_str(); }

private:
    std::string path_;
};

// One engine() call under the stream name "s", on the <protocol> element of
// protocol_xml (with its <security> child), by a generator that has drawn
// nothing yet. Mode 2 ("quorx") by default: the stream keeps the drawn record
// and no engine, so the record's values can be read back.
struct drawing {
    std::unique_ptr<Quorvex::genvec> g;
    std::shared_ptr<tinyxml2::XMLDocument> input;
    std::string err;  // standard error of the call

    std::shared_ptr<Quorvex::qstream> stream() const {
        auto it = g->get_streams().find("s");
        return it == g->get_streams().end() ? nullptr : it->second;
    }
    template <class T>
    std::shared_ptr<T> record() const {
        std::shared_ptr<T> sa;
        if (auto s = stream()) s->get_security(sa);
        return sa;
    }
    ::testing::AssertionResult advanced_by(uint64_t seed, uint64_t n) const {
        return qvtest::advanced_by(*g->get_rand(), seed, n);
    }
};

inline drawing draw_stream(uint64_t seed, const std::string& protocol_xml,
                           const std::string& format = "quorx", const char* path = nullptr) {
    drawing d;
    d.g = empty_generator(seed, format, path);
    d.input = parse(protocol_xml);
    const tinyxml2::XMLElement* p = d.input->FirstChildElement("protocol");
    d.g->set_streamname("s");
    d.err = stderr_of([&] { d.g->engine(p, p ? p->FirstChildElement("security") : nullptr); });
    return d;
}

// One stream of generator input (mode 1): a <protocol> of kind prot and
// direction dir around <security name="record" attributes/>.
inline drawing draw_input(uint64_t seed, const std::string& prot, const std::string& dir,
                          const std::string& record, const std::string& attributes) {
    return draw_stream(seed,
                       "<protocol prot=\"" + prot + "\" dir=\"" + dir + "\"><security name=\"" + record +
                           "\" " + attributes + "/></protocol>",
                       "zqx");
}

// The drawing refused its stream with message (after "In genvec::engine, ")
// and registered no record.
template <class Rec>
void expect_refused(const drawing& d, const std::string& message) {
    EXPECT_EQ(d.err, "In genvec::engine, " + message + "\n");
    EXPECT_EQ(d.g->get_errcode(), Quorvex::genvec::ERR_DRAW);
    EXPECT_FALSE(d.record<Rec>());
}

// The records of the streams that the generator input `body` stands for, as
// written to a generated file and read back (first), and as drawn into memory
// (second): each record's element in stream-name order.
template <class Rec>
std::pair<std::string, std::string> written_and_drawn(const std::string& body, const char* file) {
    temp_path out(file);
    {
        auto doc = parse(quorvex_doc("zqx", body));
        Quorvex::genvec writer(doc, out.c_str(), 1);
        EXPECT_EQ(writer.get_errcode(), 0u);
    }
    auto loaded = std::make_shared<tinyxml2::XMLDocument>();
    EXPECT_EQ(loaded->LoadFile(out.c_str()), tinyxml2::XML_SUCCESS);
    Quorvex::genvec back(loaded, nullptr, 0);
    auto doc = parse(quorvex_doc("zqx", body));
    Quorvex::genvec memory(doc, nullptr, 1);
    auto texts_of = [](const Quorvex::genvec& g) {
        std::string all;
        for (const auto& entry : g.get_streams()) {
            std::shared_ptr<Rec> sa;
            entry.second->get_security(sa);
            if (sa) all += xml_of(*sa, sa->template get_field<Quorvex::direction_t>(Quorvex::DIRECTION));
        }
        return all;
    };
    EXPECT_EQ(back.get_streams().size(), memory.get_streams().size());
    return {texts_of(back), texts_of(memory)};
}

// What a test looks at of one packet.
struct packet_view {
    std::string stream, name, prev;
    std::vector<uint8_t> input, expect;
    uint32_t outlen, status;
};

inline std::vector<packet_view> view(const std::list<std::shared_ptr<Quorvex::qpacket>>& list) {
    std::vector<packet_view> out;
    for (const auto& p : list) {
        std::shared_ptr<Quorvex::qarray<uint8_t>> in, exp;
        p->get_data(Quorvex::INPUT, in);
        p->get_data(Quorvex::EXPECT, exp);
        out.push_back({p->get_field<std::string>(Quorvex::STREAM), p->get_field<std::string>(Quorvex::NAME),
                       p->get_field<std::string>(Quorvex::PREVIOUS),
                       in ? std::vector<uint8_t>(in->begin(), in->end()) : std::vector<uint8_t>(),
                       exp ? std::vector<uint8_t>(exp->begin(), exp->end()) : std::vector<uint8_t>(),
                       p->get_field<uint32_t>(Quorvex::OUTLEN), p->get_field<uint32_t>(Quorvex::STATUS)});
        p->get_data(Quorvex::INPUT, in);  // put the arrays back
        p->get_data(Quorvex::EXPECT, exp);
    }
    return out;
}

// A generated file with what the public-key engines take from the operating
// system's entropy masked: in every stream of RSA, DSA, ECDSA or Ed25519, the
// key texts of its record and, when it verifies or decrypts (key mode
// PKIVERIFY or RSADECRYPT), the text of each input (signed message or
// ciphertext). Lengths and everything else stay.
inline std::string entropy_masked(const std::string& file) {
    // Plain searches: the data texts are too long for std::regex's recursion.
    static const std::regex record("<security name=\"(rsasa|dsasa|ecdsafpsa|ecdsaf2msa|ecdsaedsa)\"[^>]*>");
    static const std::regex key("(\\w*key\\w*)=\"[0-9A-F]*\"");
    static const std::regex own_keys(" mode=\"(PKIVERIFY|RSADECRYPT)\"");
    std::string out;
    size_t at = 0;
    for (size_t begin; (begin = file.find("<stream name=", at)) != std::string::npos;) {
        const size_t end = std::min(file.find("</stream>", begin), file.size());
        out.append(file, at, begin - at);
        std::string text = file.substr(begin, end - begin);
        const size_t rec_end = text.find("/>", text.find("<security ")) + 2;
        const std::string rec = text.substr(0, rec_end);
        std::smatch m;
        if (std::regex_search(rec, m, record)) {
            const std::string masked = std::regex_replace(m[0].str(), key, "$1=\"(masked)\"");
            text = m.prefix().str() + masked + m.suffix().str() + text.substr(rec_end);
            if (std::regex_search(m[0].str(), own_keys))
                for (size_t in = text.find("<input "); in != std::string::npos;
                     in = text.find("<input ", in + 1)) {
                    const size_t from = text.find('>', text.find("<data ", in)) + 1;
                    const size_t to = text.find("</data>", from);
                    if (to != std::string::npos) text.replace(from, to - from, "(masked)");
                }
        }
        out += text;
        at = end;
    }
    out.append(file, at, std::string::npos);
    return out;
}

}  // namespace qvtest
