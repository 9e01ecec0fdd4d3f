// Streams, packets and test data: hand-over by exchanging pointers, field access
// and its unknown-field lines, flow and packet counts, and private record copies.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "qconfidentsa.h"
#include "qdata.h"
#include "qdsasa.h"
#include "qecdsaedsa.h"
#include "qecdsasa.h"
#include "qicmpsa.h"
#include "qikev2sa.h"
#include "qintegritysa.h"
#include "qipsa.h"
#include "qipsecsa.h"
#include "qlmsa.h"
#include "qltesa.h"
#include "qmacsecsa.h"
#include "qmemblobsa.h"
#include "qpacket.h"
#include "qrsasa.h"
#include "qsrtpsa.h"
#include "qstream.h"
#include "qtcpsa.h"
#include "qtlsa.h"
#include "qtlsa13.h"
#include "qudpsa.h"
#include "qwifisa.h"
#include "qwimaxsa.h"
#include "qxmssa.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::stderr_of;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

// Each call makes a new array, so the pointer checks below can tell whose array came back.
bytes_ptr array_of(const std::string& hex) { return std::make_shared<bytes>(hex, BIG, false); }

// An engine that does nothing: streams only hold and hand it over.
class idle_engine : public qprotocol {
public:
    idle_engine() : qprotocol(ENCAP) {}
    // Every override does nothing or returns zero, so a stream can only hold this engine and pass
    // it on.
    void encap_packet(bytes_ptr&, bytes_ptr&) override {}
    void decap_packet(bytes_ptr&, bytes_ptr&) override {}
    bytes get_hdr() override { return bytes(); }
    uint64_t get_field(field_t, bytes&) override { return 0; }
    void set_hdr(bytes&) override {}
    void set_field(field_t, uint64_t) override {}
    void to_xml(tinyxml2::XMLPrinter&, direction_t) override {}
};

// A record of a kind no stream of the system asks for.
class foreign_record : public qsecass {
public:
    foreign_record() = default;
    explicit foreign_record(std::shared_ptr<foreign_record>&) {}
    void to_xml(tinyxml2::XMLPrinter&, direction_t) override {}
};

// Every stream built here is named flow-a, decapsulates IPSEC with post-processing on, and holds a
// fresh idle engine; the refusal lines below quote that name.
qstream make_stream(std::shared_ptr<qsecass> record = nullptr) {
    return qstream("flow-a", DECAP, IPSEC, true, std::move(record), std::make_shared<idle_engine>());
}

}  // namespace

// ---------------------------------------------------------------------------
// Streams

TEST(Stream, ConstructorsHoldWhatTheyAreGiven) {
    auto record = std::make_shared<foreign_record>();
    auto engine = std::make_shared<idle_engine>();
    // both and record_only each take the record, and both and engine_only each take the engine, so
    // each count is the test's own plus two.
    qstream both("s", DECAP, IPSEC, true, record, engine);
    qstream record_only("s", ENCAP, UDPP, false, record);
    qstream engine_only("s", ENCAP, TCPP, false, std::shared_ptr<qprotocol>(engine));
    EXPECT_EQ(record.use_count(), 3);  // shared, not copied
    EXPECT_EQ(engine.use_count(), 3);

    std::shared_ptr<qprotocol> out;
    // get_engine swaps with the caller's pointer, so a stream built without an engine hands out an
    // empty one.
    record_only.get_engine(out);
    EXPECT_FALSE(out);
    engine_only.get_engine(out);
    EXPECT_EQ(out, engine);

    EXPECT_EQ(both.get_field<std::string>(NAME), "s");
    EXPECT_EQ(both.get_field<uint32_t>(STREAMSIZE), 0u);
    EXPECT_EQ(both.get_field<direction_t>(DIRECTION), DECAP);
    EXPECT_EQ(both.get_field<protocol_t>(TYPE), IPSEC);
    EXPECT_TRUE(both.get_field<bool>(POSTPROCESS));
    // SETUP is not a constructor argument and starts false, and STREAMSIZE starts at 0.
    EXPECT_FALSE(both.get_field<bool>(SETUP));
}

TEST(Stream, EngineIsHandedOutNotShared) {
    auto engine = std::make_shared<idle_engine>();
    qstream stream("s", ENCAP, IP, false, std::shared_ptr<qprotocol>(engine));

    std::shared_ptr<qprotocol> first, second;
    // The first get_engine takes the engine out and leaves first's empty pointer in the stream, so
    // second receives nothing.
    stream.get_engine(first);
    stream.get_engine(second);
    EXPECT_EQ(first, engine);
    EXPECT_FALSE(second);

    // The stream keeps what the caller held.
    std::shared_ptr<qprotocol> given = std::make_shared<idle_engine>(), back;
    std::shared_ptr<qprotocol> giver = given;
    // giver's engine goes into the stream, and giver gets the stream's empty pointer in exchange.
    stream.get_engine(giver);
    EXPECT_FALSE(giver);
    stream.get_engine(back);
    EXPECT_EQ(back, given);

    // set_engine shares; the engine held before is released.
    std::weak_ptr<qprotocol> old = engine;
    // The stream now shares engine; once the test's two handles are reset the stream is old's only
    // owner, so old expires only when the next set_engine replaces it.
    stream.set_engine(engine);
    engine.reset();
    first.reset();
    std::shared_ptr<qprotocol> e = std::make_shared<idle_engine>(), x;
    stream.set_engine(e);
    EXPECT_TRUE(old.expired());
    stream.get_engine(x);
    EXPECT_EQ(x, e);

    x.reset();
    stream.set_engine(e);
    // clean leaves the stream with no engine, so e's count falls back to the test's own.
    stream.clean();
    stream.get_engine(x);
    EXPECT_FALSE(x);
    EXPECT_EQ(e.use_count(), 1);
}

TEST(Stream, SettersReachTheirFields) {
    qstream stream = make_stream();
    // 4000000000 is above the signed 32-bit range, so this round trip needs STREAMSIZE kept
    // unsigned throughout.
    stream.set_field<uint32_t>(STREAMSIZE, 4000000000u);
    stream.set_field<bool>(POSTPROCESS, false);
    stream.set_field<bool>(SETUP, true);
    EXPECT_EQ(stream.get_field<uint32_t>(STREAMSIZE), 4000000000u);
    EXPECT_FALSE(stream.get_field<bool>(POSTPROCESS));
    EXPECT_TRUE(stream.get_field<bool>(SETUP));
}

// ---------------------------------------------------------------------------
// Packets

TEST(Packet, ConstructorsTakeTheCallersArrays) {
    bytes_ptr in = array_of("0102030405"), exp = array_of("AABB");
    const bytes* in_raw = in.get();
    const bytes* exp_raw = exp.get();

    // The seven-argument form takes stream name, packet name, previous name, input, expected
    // output, OUTLEN and STATUS, and it empties both caller pointers.
    qpacket p("flow-a", "p2", "p1", in, exp, 1500, 7);
    EXPECT_FALSE(in);
    EXPECT_FALSE(exp);
    EXPECT_EQ(p.get_field<std::string>(STREAM), "flow-a");
    EXPECT_EQ(p.get_field<std::string>(NAME), "p2");
    EXPECT_EQ(p.get_field<std::string>(PREVIOUS), "p1");
    EXPECT_EQ(p.get_field<uint32_t>(OUTLEN), 1500u);
    EXPECT_EQ(p.get_field<uint32_t>(STATUS), 7u);
    EXPECT_EQ(p.get_field<uint64_t>(OUTADDR), 0u);
    // INLEN and EXPLEN are the arrays' byte counts, 5 and 2 from the hex text; OUTADDR and
    // OUTPUTLEN start at 0 because no output is held.
    EXPECT_EQ(p.get_field<uint32_t>(INLEN), 5u);
    EXPECT_EQ(p.get_field<uint32_t>(OUTPUTLEN), 0u);
    EXPECT_EQ(p.get_field<uint32_t>(EXPLEN), 2u);
    p.get_data(INPUT, in);
    p.get_data(EXPECT, exp);
    // get_data returns the very arrays given, so the raw addresses match.
    EXPECT_EQ(in.get(), in_raw);
    EXPECT_EQ(exp.get(), exp_raw);

    bytes_ptr in2 = array_of("01");
    // The five-argument form takes no expected array, so EXPLEN is 0, and an empty previous name
    // is kept as given.
    qpacket q("flow-b", "first", "", in2, 0);
    EXPECT_FALSE(in2);
    EXPECT_EQ(q.get_field<uint32_t>(OUTLEN), 0u);
    EXPECT_EQ(q.get_field<uint32_t>(EXPLEN), 0u);
    EXPECT_EQ(q.get_field<std::string>(PREVIOUS), "");
}

TEST(Packet, ArraysAreExchangedNeverCopied) {
    struct row {
        field_t field, count;
    };
    // Each data field is paired with the field that counts its bytes.
    for (const row& r : {row{INPUT, INLEN}, row{OUTPUT, OUTPUTLEN}, row{EXPECT, EXPLEN}}) {
        SCOPED_TRACE(EnumString<field_t>::From(r.field));
        bytes_ptr in = array_of("00");
        // Only INPUT holds an array at the start; OUTPUT and EXPECT start empty, so set_data on
        // them hands the caller a null.
        const bytes* held_raw = r.field == INPUT ? in.get() : nullptr;
        qpacket p("s", "n", "", in, 0);

        // set_data: the packet keeps the caller's array, the caller gets the one it held.
        bytes_ptr giver = array_of("010203"), q;
        const bytes* first_raw = giver.get();
        p.set_data(r.field, giver);
        EXPECT_EQ(giver.get(), held_raw);
        EXPECT_EQ(p.get_field<uint32_t>(r.count), 3u);

        // get_data: the very array comes out, and the packet keeps what the caller held.
        p.get_data(r.field, q);
        EXPECT_EQ(q.get(), first_raw);
        // The packet now holds q's former null, so the count drops to 0 and a second get_data
        // yields nothing.
        EXPECT_EQ(p.get_field<uint32_t>(r.count), 0u);
        bytes_ptr again;
        p.get_data(r.field, again);
        EXPECT_FALSE(again);
    }
}

TEST(Packet, SettersReachTheirFields) {
    bytes_ptr in = array_of("00");
    qpacket p("s", "n", "", in, 0);
    // Every byte of the 64-bit value is distinct, so a field kept narrower than eight bytes would
    // show.
    p.set_field<uint64_t>(OUTADDR, 0x1122334455667788ull);
    p.set_field<uint32_t>(OUTLEN, 64);
    p.set_field<uint32_t>(STATUS, 0x01020304);
    EXPECT_EQ(p.get_field<uint64_t>(OUTADDR), 0x1122334455667788ull);
    EXPECT_EQ(p.get_field<uint32_t>(OUTLEN), 64u);
    EXPECT_EQ(p.get_field<uint32_t>(STATUS), 0x01020304u);
}

// ---------------------------------------------------------------------------
// Unknown fields: one exact line, the fallback, and nothing changed.

namespace {

// Every served field of a stream and a packet, to see that a refused access
// changed nothing.
std::string snapshot(qstream& s, qpacket& p) {
    std::string text;
    // Only reads served under their own type are used, and the snapshot must itself print nothing,
    // so any line in a row comes from that row's action alone.
    const std::string err = qvtest::stderr_of([&] {
        text += s.get_field<std::string>(NAME) + "|" + std::to_string(s.get_field<uint32_t>(STREAMSIZE)) +
                "|" + std::to_string(s.get_field<direction_t>(DIRECTION)) + "|" +
                std::to_string(s.get_field<protocol_t>(TYPE)) + "|" +
                std::to_string(s.get_field<bool>(POSTPROCESS)) + std::to_string(s.get_field<bool>(SETUP));
        text += "|" + p.get_field<std::string>(STREAM) + "|" + p.get_field<std::string>(NAME) + "|" +
                p.get_field<std::string>(PREVIOUS) + "|" + std::to_string(p.get_field<uint64_t>(OUTADDR));
        for (field_t f : {OUTLEN, STATUS, INLEN, OUTPUTLEN, EXPLEN})
            text += "|" + std::to_string(p.get_field<uint32_t>(f));
    });
    EXPECT_EQ(err, "");
    return text;
}

}  // namespace

TEST(UnknownField, PrintsOneLineAndChangesNothing) {
    using action = std::function<void(qstream&, qpacket&)>;
    struct row {
        action act;
        std::string line;
    };
    // Each row pairs one wrong access with the exact line it must print. Most rows ask for a field
    // under a type it is not served as; the last two call set_data or get_data with a field that
    // holds no array. A refused getter returns its type's empty value: "", 0, ENCAP, NOPROTO or
    // false.
    const std::vector<row> rows = {
        {[](qstream& s, qpacket&) { s.set_field<uint32_t>(SETUP, 9); },
         "In qstream::set_field<unsigned int>() unknown field requested : SETUP\n"},
        {[](qstream& s, qpacket&) { s.set_field<bool>(STREAMSIZE, true); },
         "In qstream::set_field<bool>() unknown field requested : STREAMSIZE\n"},
        {[](qstream& s, qpacket&) { EXPECT_EQ(s.get_field<std::string>(TYPE), ""); },
         "In qstream::get_field<std::string>() unknown field requested : TYPE\n"},
        {[](qstream& s, qpacket&) { EXPECT_EQ(s.get_field<uint32_t>(NAME), 0u); },
         "In qstream::get_field<unsigned int>() unknown field requested : NAME\n"},
        {[](qstream& s, qpacket&) { EXPECT_EQ(s.get_field<direction_t>(TYPE), ENCAP); },
         "In qstream::get_field<direction_t>() unknown field requested : TYPE\n"},
        {[](qstream& s, qpacket&) { EXPECT_EQ(s.get_field<protocol_t>(NAME), NOPROTO); },
         "In qstream::get_field<protocol_t>() unknown field requested : NAME\n"},
        {[](qstream& s, qpacket&) { EXPECT_FALSE(s.get_field<bool>(DIRECTION)); },
         "In qstream::get_field<bool>() unknown field requested : DIRECTION\n"},
        {[](qstream&, qpacket& p) { p.set_field<uint64_t>(OUTLEN, 5); },
         "In qpacket::set_field<uint64_t>, unknown field requested : OUTLEN\n"},
        {[](qstream&, qpacket& p) { p.set_field<uint32_t>(INLEN, 5); },
         "In qpacket::set_field<uint32_t>, unknown field requested : INLEN\n"},
        {[](qstream&, qpacket& p) { EXPECT_EQ(p.get_field<std::string>(STATUS), ""); },
         "In qpacket::get_field<std::string>, unknown field requested : STATUS\n"},
        {[](qstream&, qpacket& p) { EXPECT_EQ(p.get_field<uint64_t>(OUTLEN), 0u); },
         "In qpacket::get_field<uint64_t>, unknown field requested : OUTLEN\n"},
        {[](qstream&, qpacket& p) { EXPECT_EQ(p.get_field<uint32_t>(OUTADDR), 0u); },
         "In qpacket::get_field<uint32_t>, unknown field requested : OUTADDR\n"},
        {[](qstream&, qpacket& p) {
             bytes_ptr mine = array_of("CC");
             const bytes* raw = mine.get();
             p.set_data(INLEN, mine);
             // A refused set_data leaves the array with the caller, unlike a served exchange.
             EXPECT_EQ(mine.get(), raw);
         },
         "In qpacket::set_data(), unknown field requested : INLEN\n"},
        {[](qstream&, qpacket& p) {
             bytes_ptr mine;
             p.get_data(NAME, mine);
             EXPECT_FALSE(mine);
         },
         "In qpacket::get_data(), unknown field requested : NAME\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        // Each row gets a fresh stream and packet with non-default values in every field, so a
        // refused access that wrote a default would change the snapshot.
        qstream s = make_stream();
        s.set_field<uint32_t>(STREAMSIZE, 12);
        bytes_ptr in = array_of("0102"), exp = array_of("030405");
        qpacket p("flow-a", "p1", "p0", in, exp, 99, 3);
        p.set_field<uint64_t>(OUTADDR, 0xABCDu);
        const std::string before = snapshot(s, p);
        EXPECT_EQ(stderr_of([&] { r.act(s, p); }), r.line);
        EXPECT_EQ(snapshot(s, p), before);
    }
}

// ---------------------------------------------------------------------------
// Test data

TEST(Data, CountsFlowsAndPackets) {
    struct row {
        std::vector<uint32_t> lists;  // packets per flow
        uint32_t flows, packets;
    };
    // Rows: no flows at all; two flows of 3 and 5 packets, giving 8; and flows whose lists are
    // empty still count as flows, giving 3 flows and 1 packet.
    for (const row& r : {row{{}, 0, 0}, row{{3, 5}, 2, 8}, row{{0, 1, 0}, 3, 1}}) {
        qdata::flow_map flows;
        qdata::packet_map packets;
        for (size_t f = 0; f < r.lists.size(); ++f) {
            const std::string name = "flow-" + std::to_string(f);
            flows[name] = std::make_shared<qstream>(name, ENCAP, IP, false, std::make_shared<idle_engine>());
            auto& list = packets[name];
            for (uint32_t k = 0; k < r.lists[f]; ++k) {
                bytes_ptr in = array_of("00");
                list.push_back(std::make_shared<qpacket>(name, "p" + std::to_string(k), "", in, 0));
            }
        }
        // The qdata is const here, so both counts must work on a const object.
        const qdata data(flows, packets);
        EXPECT_EQ(data.get_flowcnt(), r.flows);
        EXPECT_EQ(data.get_pktcnt(), r.packets);
    }
}

TEST(Data, SharesStreamsAndPacketsInOrder) {
    auto stream = std::make_shared<qstream>("f", ENCAP, IP, false, std::make_shared<idle_engine>());
    qdata::flow_map flows{{"f", stream}};
    qdata::packet_map packets;
    for (const char* name : {"c", "a", "b"}) {
        bytes_ptr in = array_of("00");
        packets["f"].push_back(std::make_shared<qpacket>("f", name, "", in, 0));
    }
    qdata data(flows, packets);
    flows.clear();  // the qdata holds its own maps
    packets.clear();

    // get_flows returns the map by value, so clearing that copy leaves the qdata's count at 1.
    auto handed = data.get_flows();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed["f"], stream);
    handed.clear();
    EXPECT_EQ(data.get_flowcnt(), 1u);

    std::vector<std::string> order;
    const auto handed_packets = data.get_packets();
    for (auto& p : handed_packets.at("f")) order.push_back(p->get_field<std::string>(NAME));
    // Packets come back in the order they were pushed, not sorted by name.
    EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b"}));

    // A change through a handed-out packet is seen through the qdata: shared, not copied.
    data.get_packets()["f"].front()->set_field<uint32_t>(STATUS, 42);
    // The packet reached through a second get_packets call carries the 42 set through the first.
    EXPECT_EQ(data.get_packets()["f"].front()->get_field<uint32_t>(STATUS), 42u);
}

// ---------------------------------------------------------------------------
// Private record copies. One line per record type and probed field: the field is
// set on the stream's record, and every copy must carry it and stay independent.
// A new record type adds its line to RecordProbes and its unit to this test's UNITS.

namespace {

// Bundles a record type, the field probed and the type it is set and read as, so one typed test
// covers every line of RecordProbes.
template <class Rec, field_t Field, class Value>
struct probe {
    using record = Rec;
    using value = Value;
    static constexpr field_t field = Field;
};

// A record of the type whose copy is silent: the Ed25519 record reports any
// hash but SHA2-512 when it is copied.
template <class Rec>
std::shared_ptr<Rec> new_record() {
    // if constexpr picks the constructor at compile time, so only qecdsaedsa needs the
    // three-argument form.
    if constexpr (std::is_same_v<Rec, qecdsaedsa>)
        return std::make_shared<qecdsaedsa>(PKISIGN, HASH_SHA2_512, qecdsaedsa::curve25519());
    else
        return std::make_shared<Rec>();
}

// Returns two different values of the probed type for k 0 and 1, so a copy that kept the wrong one
// shows.
template <class V>
V sample(int k) {
    if constexpr (std::is_same_v<V, bytes>)
        return bytes(k == 0 ? "000102030405060708090A0B0C0D0E0F" : "F0E0D0C0B0A090807060504030201000");
    else if constexpr (std::is_same_v<V, std::string>)
        return k == 0 ? "first" : "second";
    else
        return static_cast<V>(k == 0 ? 0x5A : 0xA5);
}

}  // namespace

// Empty fixture; each TypeParam is one probe.
template <class P>
class RecordCopy : public testing::Test {};

using RecordProbes = testing::Types<           //
    probe<qipsecsa, SPI, uint32_t>,            //
    probe<qipsecsa, CIPHERKEY, bytes>,         //
    probe<qipsecsa, AUDITLOG, std::string>,    //
    probe<qikev2sa, MSGIDINIT, uint32_t>,      //
    probe<qikev2sa, SKd, bytes>,               //
    probe<qconfidentsa, COUNT, uint32_t>,      //
    probe<qconfidentsa, CIPHERKEY, bytes>,     //
    probe<qipsa, MTU, uint32_t>,               //
    probe<qipsa, SOURCE, bytes>,               //
    probe<qudpsa, SOURCE, uint16_t>,           //
    probe<qudpsa, MTU, uint32_t>,              //
    probe<qtcpsa, SEQNUM, uint32_t>,           //
    probe<qtcpsa, SOURCE, uint16_t>,           //
    probe<qicmpsa, LABEL, uint32_t>,           //
    probe<qicmpsa, SOURCE, bytes>,             //
    probe<qintegritysa, COUNT, uint32_t>,      //
    probe<qintegritysa, AUTHKEY, bytes>,       //
    probe<qmacsecsa, PN, uint32_t>,            //
    probe<qmacsecsa, SAKEY, bytes>,            //
    probe<qmacsecsa, STARTTIME, std::string>,  //
    probe<qecdsaedsa, MODE, keymode_t>,        //
    probe<qecdsafpsa, ECHASH, ike_hash_t>,     //
    probe<qecdsaf2msa, BITSIZE, int>,          //
    probe<qmemblobsa, BKEKLEN, uint32_t>,      //
    probe<qmemblobsa, BLOBKEY, bytes>,         //
    probe<qtlsa13, SEQNUM, uint64_t>,          //
    probe<qtlsa, SEQNUM, uint64_t>,            //
    probe<qtlsa, AUTHKEY, bytes>,              //
    probe<qlmsa, PUBKEY, bytes>,               //
    probe<qxmssa, PRVKEY, bytes>,              //
    probe<qsrtpsa, ROC, uint32_t>,             //
    probe<qsrtpsa, CIPHERKEY, bytes>,          //
    probe<qwimaxsa, PN, uint32_t>,             //
    probe<qwimaxsa, CIPHERKEY, bytes>,         //
    probe<qltesa, HFNI, uint32_t>,             //
    probe<qltesa, CIPHERKEY, bytes>,           //
    probe<qwifisa, PN, uint64_t>,              //
    probe<qwifisa, CIPHERKEY, bytes>,          //
    probe<qrsasa, MODE, keymode_t>,            //
    probe<qrsasa, BITSIZE, int>,               //
    probe<qdsasa, MODE, keymode_t>,            //
    probe<qdsasa, BITSIZE, int>                //
    >;
// Runs both typed tests below once per probe.
TYPED_TEST_SUITE(RecordCopy, RecordProbes);

TYPED_TEST(RecordCopy, CopiesAreIndependent) {
    using Rec = typename TypeParam::record;
    using V = typename TypeParam::value;
    constexpr field_t f = TypeParam::field;
    const V a = sample<V>(0), b = sample<V>(1);

    // The field is set before the stream takes the record, so every copy must carry it.
    auto original = new_record<Rec>();
    original->template set_field<V>(f, a);
    qstream stream = make_stream(original);

    std::shared_ptr<Rec> first, second = new_record<Rec>();
    // second already holds a record of its own, and the weak_ptr watches whether get_security lets
    // it go.
    std::weak_ptr<Rec> previous = second;
    // Both copies must come out without any line on standard error.
    EXPECT_EQ(stderr_of([&] {
                  stream.get_security(first);
                  stream.get_security(second);
              }),
              "");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(previous.expired());  // the caller's previous object is released
    // Each call returns a new object, distinct from the stream's record and from the other copy.
    EXPECT_NE(first, original);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->template get_field<V>(f), a);
    EXPECT_EQ(second->template get_field<V>(f), a);

    // Setting b on one copy or on the original leaves every other object at a.
    first->template set_field<V>(f, b);
    EXPECT_EQ(second->template get_field<V>(f), a);
    EXPECT_EQ(original->template get_field<V>(f), a);
    original->template set_field<V>(f, b);
    EXPECT_EQ(second->template get_field<V>(f), a);

    std::shared_ptr<Rec> third;
    stream.get_security(third);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->template get_field<V>(f), b);  // copies follow the stream's current record
}

TYPED_TEST(RecordCopy, AnotherTypeOrNoRecordLeavesTheCallerEmpty) {
    using Rec = typename TypeParam::record;
    // The stream holds either a foreign_record or nothing; either way the caller's pointer is
    // emptied, and one line names the case and the stream.
    for (bool held : {true, false}) {
        qstream stream("flow-x", ENCAP, NOPROTO, false,
                       held ? std::shared_ptr<qsecass>(std::make_shared<foreign_record>()) : nullptr);
        auto mine = std::make_shared<Rec>();
        const std::string line = stderr_of([&] { stream.get_security(mine); });
        EXPECT_FALSE(mine);
        // rfind at 0 checks that the line starts with the prefix; the type in the brackets changes
        // with each probe, so only the two ends are matched.
        EXPECT_EQ(line.rfind("In qstream::get_security<", 0), 0u) << line;
        EXPECT_NE(line.find(held ? ">() record of another type held, stream : flow-x\n"
                                 : ">() no record held, stream : flow-x\n"),
                  std::string::npos)
            << line;
    }
}

// The line names the requested type, qipsecsa, not the type the stream holds.
TEST(RecordCopy, RefusalNamesTheRequestedType) {
    qstream stream = make_stream(std::make_shared<foreign_record>());
    std::shared_ptr<qipsecsa> sa;
    EXPECT_EQ(stderr_of([&] { stream.get_security(sa); }),
              "In qstream::get_security<qipsecsa>() record of another type held, stream : flow-a\n");
    // The stream's record is untouched: asking for its own type still works.
    std::shared_ptr<foreign_record> own;
    stream.get_security(own);
    EXPECT_TRUE(own);
}
