// Every kind generated three ways from one input and one seed: written to a
// generated file (mode 0), made in memory (mode 1) and that file read back
// (mode 2). The two sets of streams and packets a testbench can be given must
// be the same: streams with their kinds, directions, post-process flags and
// records, the receiving-side engines left for post-processing, and per packet
// its names, input, expected output, output length and status. Keys, signatures
// and ciphertexts that the public-key engines make from the operating system's
// entropy differ between two generations; their packets are compared by
// verifying or decrypting them under each generation's own keys. Both sets then
// run through the testbench (producer and responders in this process) and pass
// without an error. Also here: streams made up by a childless <stream/> over
// every kind the reader makes up, and the record hand-over of the engines the
// testbench takes updated records from.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../generator/genvec_pk.h"
#include "bench_run.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qdsa.h"
#include "qdsasa.h"
#include "qecdsa.h"
#include "qecdsasa.h"
#include "qexec.h"
#include "qicmp.h"
#include "qicmpsa.h"
#include "qquorvex.h"
#include "qrsa.h"
#include "qrsasa.h"
#include "qsignature.h"
#include "qtls.h"
#include "qtlsa.h"
#include "qwifi.h"
#include "qwifisa.h"
#include "qxml.h"
#include "record_xml.h"
#include "source_dir.h"
#include "text_files.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

// The inputs: the family files of examples/all_kinds.testvx, which pin the
// slow parameters, and the mixed network input of the program tests.
const char* const kInputs[] = {
    "examples/all_link.zqx",    "examples/all_media.zqx",         "examples/all_tls.zqx",
    "examples/all_network.zqx", "examples/all_plain.zqx",         "examples/all_pk.zqx",
    "examples/all_hashsig.zqx", "tests/program/pinned_mixed.zqx",
};

// Every kind a stream can be drawn for.
const protocol_t kEveryKind[] = {UDPP, TCPP, ICMPP, IP,      IPSEC,    TLS,     TLS13,     MACSEC,
                                 SRTP, WIFI, WIGIG, WIMAX,   LTE,      RLC,     INTEGRITY, CONFIDENT,
                                 BLOB, RSA,  DSA,   ECDSAFP, ECDSAF2M, ECDSAED, XMSS,      LMS};

// Whether the file validates against schema/quorvex.xsd (true when xmllint is missing).
::testing::AssertionResult validates(const std::string& path) {
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) return ::testing::AssertionSuccess();
    const std::string command = "xmllint --noout --schema '" + std::string(QV_SOURCE_DIR) +
                                "/schema/quorvex.xsd' '" + path + "' 2>&1";
    if (std::system(command.c_str()) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " does not validate against the schema";
}

std::string source_path(const std::string& relative) { return std::string(QV_SOURCE_DIR) + "/" + relative; }

// Kinds whose keys come from the operating system's entropy (XMSS and LMS
// keys come from the generator's seed and are compared byte for byte).
bool entropy_keys(protocol_t kind) {
    return kind == RSA || kind == DSA || kind == ECDSAFP || kind == ECDSAF2M || kind == ECDSAED;
}

// Key texts masked where two generations cannot agree on them. A MACsec
// file holds the record of the generator's sending engine under the stream's
// direction, so a receiving record comes back enabled to transmit as well: a
// flag no receiving flow consults.
std::string masked(protocol_t kind, const std::string& xml) {
    static const std::regex keys("(prvkey|pubkey)=\"[0-9A-Fa-f]*\"");
    static const std::regex transmit("( dir=\"DECAP\".*) entransmit=\"(true|false)\"");
    if (entropy_keys(kind)) return std::regex_replace(xml, keys, "$1=\"(masked)\"");
    if (kind == MACSEC) return std::regex_replace(xml, transmit, "$1");
    return xml;
}

std::string record_xml(qstream& stream) {
    std::shared_ptr<qsecass> record = InterfaceVx::qexec::copy_record(stream);
    if (!record) return "(no record)";
    return qvtest::xml_of(*record, stream.get_field<direction_t>(DIRECTION));
}

// The stream's engine: absent, or its direction, key mode and record.
std::string engine_xml(qstream& stream) {
    std::shared_ptr<qprotocol> engine;
    stream.get_engine(engine);
    if (!engine) return "(no engine)";
    std::ostringstream text;
    text << "direction " << EnumString<direction_t>::From(engine->get_direction());
    if (qsignature* sig = signature_of(engine))
        text << " key mode " << EnumString<keymode_t>::From(sig->key_mode());
    XMLPrinter printer;
    engine->to_xml(printer, engine->get_direction());
    text << ' ' << printer.CStr();
    stream.get_engine(engine);  // back into the stream
    return text.str();
}

keymode_t key_mode_of(qstream& stream) {
    const protocol_t kind = stream.get_field<protocol_t>(TYPE);
    return genvec_pk::mode_of(genvec_pk::stream_record(kind, stream));
}

// The status of `input` checked by an engine on a copy of the stream's record
// in the given key mode: verification, or decryption into `plain`.
uint32_t checked_by_own_keys(qstream& stream, keymode_t mode, bytes_ptr input, bytes_ptr& plain) {
    const protocol_t kind = stream.get_field<protocol_t>(TYPE);
    genvec_pk::record_ptr record = genvec_pk::stream_record(kind, stream);
    keyrecord_of(record)->set_key_mode(mode);
    auto rand = std::make_shared<qrand>(1);
    std::shared_ptr<qprotocol> engine = genvec_pk::engine_on(kind, rand, record);
    qsignature* sig = signature_of(engine);
    if (mode == PKIVERIFY)
        sig->verify(input);
    else
        sig->decrypt(input, plain);
    return engine->get_status();
}

using qvtest::packet_view;
using qvtest::slurp;
using qvtest::view;

bytes_ptr array_of(const std::vector<uint8_t>& v) {
    return std::make_shared<bytes>(v.data(), static_cast<uint32_t>(v.size()));
}

struct generation {
    std::shared_ptr<qdata> data;
    uint32_t errcode = 0;
    std::string err;
};

generation from(std::shared_ptr<tinyxml2::XMLDocument> doc, const char* path, uint64_t seed) {
    generation g;
    std::unique_ptr<genvec> gen;
    g.err = qvtest::stderr_of([&] { gen = std::make_unique<genvec>(doc, path, seed); });
    g.errcode = gen->get_errcode();
    if (!path) gen->get(g.data);
    return g;
}

// The packets of one stream of the two generations, kind by kind.
void expect_same_packets(const std::string& key, qstream& a_stream, qstream& b_stream,
                         const std::vector<packet_view>& a, const std::vector<packet_view>& b) {
    const protocol_t kind = a_stream.get_field<protocol_t>(TYPE);
    const keymode_t mode = is_keyed(kind) ? key_mode_of(a_stream) : GENKEYPAIR;
    // Inputs made under each generation's own keys: a signed message or an RSA ciphertext.
    const bool own_keys = entropy_keys(kind) && (mode == PKIVERIFY || mode == RSADECRYPT);
    ASSERT_EQ(a.size(), b.size()) << key;
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(key + " packet " + std::to_string(i));
        EXPECT_EQ(a[i].stream, b[i].stream);
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].prev, b[i].prev);
        EXPECT_EQ(a[i].expect, b[i].expect);
        EXPECT_EQ(a[i].outlen, b[i].outlen);
        EXPECT_EQ(a[i].status, b[i].status);
        if (!own_keys) {
            EXPECT_EQ(a[i].input, b[i].input);
            continue;
        }
        EXPECT_EQ(a[i].input.size(), b[i].input.size());
        for (auto [stream, packet] : {std::make_pair(&a_stream, &a[i]), std::make_pair(&b_stream, &b[i])}) {
            bytes_ptr plain;
            const uint32_t status = checked_by_own_keys(*stream, mode, array_of(packet->input), plain);
            if (packet->status != 0) continue;  // an injected or refused packet checks nothing
            EXPECT_EQ(status, 0u) << "the input does not check under its own generation's keys";
            if (mode == RSADECRYPT) {
                EXPECT_EQ(plain ? std::vector<uint8_t>(plain->begin(), plain->end()) : std::vector<uint8_t>(),
                          packet->expect);
            }
        }
    }
}

class KindParity : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(KindParity, FileReadBackAndMemoryGiveTheSameStreamsAndPackets) {
    const std::string input = slurp(source_path(GetParam()));
    ASSERT_FALSE(input.empty()) << GetParam();
    const uint64_t seed = 7;
    // Named by the input: the inputs' tests run at once in one directory.
    std::string tag = std::string("kind_parity_") + GetParam();
    for (char& c : tag)
        if (c == '/' || c == '.' || c == '"') c = '_';
    qvtest::temp_path file(tag + ".quorx");
    generation written = from(qvtest::parse(input), file.c_str(), seed);
    EXPECT_EQ(written.errcode, 0u) << written.err;
    EXPECT_TRUE(validates(file.c_str()));
    generation memory = from(qvtest::parse(input), nullptr, seed);
    EXPECT_EQ(memory.errcode, 0u) << memory.err;
    auto loaded = std::make_shared<tinyxml2::XMLDocument>();
    ASSERT_EQ(loaded->LoadFile(file.c_str()), tinyxml2::XML_SUCCESS);
    generation back = from(loaded, nullptr, 0);
    EXPECT_EQ(back.errcode, 0u) << back.err;
    ASSERT_TRUE(memory.data && back.data);

    auto mflows = memory.data->get_flows();
    auto bflows = back.data->get_flows();
    ASSERT_EQ(mflows.size(), bflows.size());
    ASSERT_FALSE(mflows.empty());
    auto mpackets = memory.data->get_packets();
    auto bpackets = back.data->get_packets();
    EXPECT_EQ(mpackets.size(), bpackets.size());
    EXPECT_EQ(memory.data->get_pktcnt(), back.data->get_pktcnt());
    for (auto& [key, m] : mflows) {
        ASSERT_EQ(bflows.count(key), 1u) << key;
        qstream& b = *bflows.at(key);
        const protocol_t kind = m->get_field<protocol_t>(TYPE);
        SCOPED_TRACE(key + " " + EnumString<protocol_t>::From(kind));
        EXPECT_EQ(EnumString<protocol_t>::From(b.get_field<protocol_t>(TYPE)),
                  EnumString<protocol_t>::From(kind));
        EXPECT_EQ(EnumString<direction_t>::From(b.get_field<direction_t>(DIRECTION)),
                  EnumString<direction_t>::From(m->get_field<direction_t>(DIRECTION)));
        EXPECT_EQ(b.get_field<bool>(POSTPROCESS), m->get_field<bool>(POSTPROCESS));
        EXPECT_EQ(masked(kind, record_xml(b)), masked(kind, record_xml(*m)));
        EXPECT_EQ(masked(kind, engine_xml(b)), masked(kind, engine_xml(*m)));
        expect_same_packets(key, *m, b, view(mpackets[key]), view(bpackets[key]));
    }

    // Both sets pass the testbench: from memory and from the file.
    for (auto [what, data] : {std::make_pair("memory", memory.data), std::make_pair("file", back.data)}) {
        // One responder: the order in which several responders' results
        // come back is the testbench's matter, tested on its own.
        const qvtest::outcome o = qvtest::run_bench(data, tag + "_" + what + ".log");
        EXPECT_EQ(o.errors, 0u) << what << "\n" << qvtest::error_lines(o.log);
        EXPECT_EQ(o.packets, data->get_pktcnt()) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, KindParity, ::testing::ValuesIn(kInputs), [](const auto& info) {
    std::string name = info.param;
    name = name.substr(name.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    return name;
});

// The inputs above name every kind a stream can be drawn for.
TEST(KindParityInputs, NameEveryKind) {
    std::set<std::string> named;
    static const std::regex prot("prot=\"([A-Z0-9:]+)\"");
    for (const char* input : kInputs) {
        const std::string text = slurp(source_path(input));
        for (std::sregex_iterator it(text.begin(), text.end(), prot), end; it != end; ++it) {
            std::stringstream items((*it)[1].str());
            for (std::string item; std::getline(items, item, ':');) named.insert(item);
        }
    }
    for (protocol_t kind : kEveryKind)
        EXPECT_EQ(named.count(EnumString<protocol_t>::From(kind)), 1u) << EnumString<protocol_t>::From(kind);
}

// ---- streams made up by a childless <stream/> ----

namespace {

// The kinds the reader makes streams of when the input names none.
const char* const kMadeUpKinds =
    "UDPP:TCPP:ICMPP:IP:IPSEC:TLS:TLS13:MACSEC:SRTP:WIFI:WIGIG:WIMAX:LTE:RLC:INTEGRITY:CONFIDENT:RSA:DSA:"
    "ECDSAFP:ECDSAF2M:ECDSAED:BLOB";

}  // namespace

// Streams of drawn kinds, with every record parameter drawn; only the packet
// count and payload length are pinned, so that the sweep stays short. The
// seeds are ones whose draws take no RSA or DSA key of more than 4096 bits:
// such keys are drawn as they may be, but take minutes to make. Over the seeds
// every kind of the list is drawn.
TEST(MadeUpStreams, EveryStreamIsDrawnEveryKindOccursAndTheSameSeedGivesTheSameFile) {
    std::set<std::string> drawn;
    for (uint64_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string input = qvtest::quorvex_doc(
            "zqx", "<general seed=\"" + std::to_string(seed) +
                       "\"/><stream name=\"any\" number=\"24\" packets=\"1..2\" datalen=\"0..64\"/>");
        std::string files[2];
        for (int pass = 0; pass < 2; ++pass) {
            qvtest::temp_path file("made_up_" + std::to_string(seed) + ".quorx");
            std::unique_ptr<genvec> g;
            auto doc = qvtest::parse(input);
            const std::string err =
                qvtest::stderr_of([&] { g = std::make_unique<genvec>(doc, file.c_str(), 1); });
            EXPECT_EQ(g->get_errcode(), 0u) << err;
            const uint32_t made = g->get_totpkts();
            g.reset();  // closes the file
            files[pass] = slurp(file.c_str());
            if (pass == 0) {
                EXPECT_TRUE(validates(file.c_str()));
            }
            // Every drawn stream is in the file with every packet made for it.
            static const std::regex stream("<stream name=\"[^\"]*\">\\s*<protocol prot=\"(\\w+)\"");
            size_t streams = 0, packets = 0;
            for (std::sregex_iterator it(files[pass].begin(), files[pass].end(), stream), end; it != end;
                 ++it) {
                ++streams;
                drawn.insert((*it)[1].str());
            }
            // A WiGig stream is written as a WiFi stream whose record says WIGIG.
            static const std::regex wigig("<security name=\"wifisa\"[^>]* mode=\"WIGIG\"");
            if (std::regex_search(files[pass], wigig)) drawn.insert("WIGIG");
            for (size_t at = files[pass].find("<expect "); at != std::string::npos;
                 at = files[pass].find("<expect ", at + 1))
                ++packets;
            EXPECT_EQ(streams, 24u);
            EXPECT_EQ(packets, made);
            EXPECT_GE(made, 24u);
        }
        EXPECT_EQ(qvtest::entropy_masked(files[0]), qvtest::entropy_masked(files[1]));
    }
    std::stringstream kinds(kMadeUpKinds);
    for (std::string kind; std::getline(kinds, kind, ':');) EXPECT_EQ(drawn.count(kind), 1u) << kind;
}

// ---- the record hand-over of the engines the testbench takes records back from ----

namespace {

// The engine that `make` builds on a copy of the stream's record hands its
// record out once: the caller's empty pointer receives it, with the record's
// fields, and the engine is left holding none.
template <class Engine, class Rec, class Make>
void expect_hand_over(qstream& stream, Make make) {
    std::shared_ptr<Rec> copy;
    stream.get_security(copy);
    const std::shared_ptr<qprotocol> engine = make(copy);
    auto* typed = dynamic_cast<Engine*>(engine.get());
    ASSERT_NE(typed, nullptr);
    std::shared_ptr<Rec> taken;
    typed->get_security(taken);
    ASSERT_TRUE(taken);
    std::shared_ptr<Rec> own;
    stream.get_security(own);
    XMLPrinter a, b;
    taken->to_xml(a, ENCAP);
    own->to_xml(b, ENCAP);
    EXPECT_EQ(std::string(a.CStr()), std::string(b.CStr()));
    std::shared_ptr<Rec> again;
    typed->get_security(again);
    EXPECT_FALSE(again) << "the engine still held a record";
}

}  // namespace

TEST(EngineRecordHandOver, EveryEngineTheTestbenchTakesRecordsFromHandsItsRecordOver) {
    const std::string input = slurp(source_path("tests/golden/every_kind.zqx"));
    generation memory = from(qvtest::parse(input), nullptr, 3);
    ASSERT_TRUE(memory.data) << memory.err;
    std::set<std::string> seen;
    auto rand = std::make_shared<qrand>(1);
    for (auto& [key, stream] : memory.data->get_flows()) {
        const protocol_t kind = stream->get_field<protocol_t>(TYPE);
        SCOPED_TRACE(EnumString<protocol_t>::From(kind));
        qstream& s = *stream;
        switch (kind) {
            case ICMPP:
                expect_hand_over<qicmp, qicmpsa>(s, [](auto& r) { return qquorvex::get_icmp(r); });
                break;
            case TLS:
                expect_hand_over<qtls, qtlsa>(s,
                                              [&](auto& r) { return qquorvex::get_tls(rand, r, "NORMAL"); });
                break;
            case WIFI:
                expect_hand_over<qwifi, qwifisa>(
                    s, [&](auto& r) { return qquorvex::get_wifi(rand, r, "NORMAL"); });
                break;
            case RSA:
                expect_hand_over<qrsa, qrsasa>(s, [](auto& r) { return qquorvex::get_rsa(r); });
                break;
            case DSA:
                expect_hand_over<qdsa, qdsasa>(s, [](auto& r) { return qquorvex::get_dsa(r); });
                break;
            case ECDSAFP:
                expect_hand_over<qecdsafp, qecdsafpsa>(s, [](auto& r) { return qquorvex::get_ecdsafp(r); });
                break;
            case ECDSAF2M:
                expect_hand_over<qecdsaf2m, qecdsaf2msa>(s,
                                                         [](auto& r) { return qquorvex::get_ecdsaf2m(r); });
                break;
            default:
                continue;
        }
        seen.insert(EnumString<protocol_t>::From(kind));
    }
    EXPECT_EQ(seen.size(), 7u);
}
