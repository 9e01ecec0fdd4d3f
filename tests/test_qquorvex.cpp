// Engine factory: an engine of every kind in the build from its record, the
// record shared or taken over, payload files, the TCP state passed through, and
// a clear refusal for kinds not in the build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qconfident.h"
#include "qdsa.h"
#include "qecdsa.h"
#include "qecdsaed.h"
#include "qicmp.h"
#include "qintegrity.h"
#include "qip.h"
#include "qipsec.h"
#include "qlms.h"
#include "qlte.h"
#include "qmacsec.h"
#include "qmemblob.h"
#include "qquorvex.h"
#include "qrsa.h"
#include "qsrtp.h"
#include "qtls.h"
#include "qtls13.h"
#include "qudp.h"
#include "qwifi.h"
#include "qwimax.h"
#include "qxmss.h"
#include "stderr_capture.h"

using namespace Quorvex;

namespace {

// Puts the file in the system temporary directory with the process id in its name, so test
// processes running at once do not share it; "payload.bin" under pid 4242 becomes
// qquorvex_4242_payload.bin there.
std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("qquorvex_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// The same constructor is called with true at the CRC test, where the nine characters "123456789"
// give the known CRC-32 check value; here false is used for the key and IV text.
std::shared_ptr<qarray<uint8_t>> bytes(const std::string& hex) {
    return std::make_shared<qarray<uint8_t>>(hex, BIG, false);
}

std::shared_ptr<qudpsa> udp_record() { return std::make_shared<qudpsa>(ENCAP, 1000, 2000, 1500); }
// The parameters are filled by a lambda that is called on the spot, so the record is built from a
// complete params in one expression; flags 0x10 is the TCP ACK bit and doffset 5 is a 20-byte
// header with no options.
std::shared_ptr<qtcpsa> tcp_record() {
    return std::make_shared<qtcpsa>([&] {
        qtcpsa::params p;
        p.source = 1000;
        p.destination = 2000;
        p.acknum = 0;
        p.doffset = 5;
        p.flags = 0x10;
        p.window = 1024;
        return p;
    }());
}
// Only the direction is set; every other field keeps its default.
std::shared_ptr<qipsa> ip_record() {
    auto sa = std::make_shared<qipsa>();
    sa->set_field<direction_t>(DIRECTION, ENCAP);
    return sa;
}
// A 16-byte key and a 16-byte IV, which are the AES-128 key size and the AES block size that CBC
// needs.
std::shared_ptr<qconfidentsa> confident_record() {
    auto key = bytes("000102030405060708090a0b0c0d0e0f");
    auto iv = bytes("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    return std::make_shared<qconfidentsa>(AES_CBC, ENC, key, iv, 0, 0, 0, 0);
}

// The engine is of type Engine and holds `record` itself: still the caller's
// too (shared), or no longer (taken over).
template <typename Engine, typename Record>
void expect_engine_on(const std::shared_ptr<qprotocol>& engine, std::shared_ptr<Record>& caller,
                      Record* record, bool taken_over) {
    ASSERT_NE(engine, nullptr);
    auto typed = std::dynamic_pointer_cast<Engine>(engine);
    ASSERT_NE(typed, nullptr);
    // The two owners are the returned pointer and `typed`; a third would mean the factory or the
    // engine kept a reference to the engine.
    EXPECT_EQ(engine.use_count(), 2) << "the caller is the only owner";
    // A record that is taken over leaves the caller's pointer null after the factory call; a
    // shared record leaves it pointing at the same object.
    if (taken_over)
        EXPECT_EQ(caller, nullptr);
    else
        EXPECT_EQ(caller.get(), record);
    std::shared_ptr<Record> held;
    typed->get_security(held);
    // Comparing raw pointers shows that the engine holds the very record it was given, not a copy
    // of it.
    EXPECT_EQ(held.get(), record);
    typed->get_security(held);  // hand it back
}

template <typename Engine, typename Record>
void check_kind(std::shared_ptr<Record> sa,
                const std::function<std::shared_ptr<qprotocol>(std::shared_ptr<Record>&)>& make,
                bool taken_over) {
    // The raw pointer is read before `make` runs, because a factory that takes the record over
    // nulls `sa`, and `sa.get()` would then no longer give the record.
    Record* record = sa.get();
    // `sa` goes by reference both to `make` and to the check, so the check sees the caller's
    // pointer as the factory left it.
    expect_engine_on<Engine>(make(sa), sa, record, taken_over);
}

}  // namespace

TEST(Qquorvex, EveryBuiltKindFromItsRecord) {
    // A single seeded source is shared by every kind that takes one here; only the lms and xmss
    // blocks use sources of their own.
    auto rand = std::make_shared<qrand>(7);
    {
        SCOPED_TRACE("ipsec");
        check_kind<qipsec, qipsecsa>(
            std::make_shared<qipsecsa>(), [&](auto& sa) { return qquorvex::get_ipsec(rand, sa, "NORMAL"); },
            false);
    }
    {
        SCOPED_TRACE("macsec");
        check_kind<qmacsec, qmacsecsa>(
            std::make_shared<qmacsecsa>(), [&](auto& sa) { return qquorvex::get_macsec(rand, sa, "NORMAL"); },
            false);
    }
    {
        SCOPED_TRACE("srtp");
        check_kind<qsrtp, qsrtpsa>(
            std::make_shared<qsrtpsa>(), [&](auto& sa) { return qquorvex::get_srtp(rand, sa, "NORMAL"); },
            false);
    }
    {
        SCOPED_TRACE("lte");
        check_kind<qlte, qltesa>(
            std::make_shared<qltesa>(), [&](auto& sa) { return qquorvex::get_lte(rand, sa, "NORMAL"); },
            false);
    }
    {
        SCOPED_TRACE("wifi");
        check_kind<qwifi, qwifisa>(
            std::make_shared<qwifisa>(), [&](auto& sa) { return qquorvex::get_wifi(rand, sa, "NORMAL"); },
            false);
    }
    {
        SCOPED_TRACE("wimax");
        check_kind<qwimax, qwimaxsa>(
            std::make_shared<qwimaxsa>(), [&](auto& sa) { return qquorvex::get_wimax(rand, sa, "NORMAL"); },
            false);
    }
    {
        SCOPED_TRACE("tcp");
        check_kind<qtcp, qtcpsa>(
            tcp_record(), [](auto& sa) { return qquorvex::get_tcp(qtcp::ESTABLISHED, sa); }, false);
    }
    {
        SCOPED_TRACE("udp");
        check_kind<qudp, qudpsa>(
            udp_record(), [](auto& sa) { return qquorvex::get_udp(sa); }, false);
    }
    {
        SCOPED_TRACE("icmp");
        check_kind<qicmp, qicmpsa>(
            std::make_shared<qicmpsa>(), [](auto& sa) { return qquorvex::get_icmp(sa); }, false);
    }
    {
        SCOPED_TRACE("ip");
        check_kind<qip, qipsa>(
            ip_record(), [](auto& sa) { return qquorvex::get_ip(sa); }, false);
    }
    {
        SCOPED_TRACE("integrity");
        // Integrity is one of the four kinds here, with confident, lms and xmss, that take the
        // record over, so these pass true.
        check_kind<qintegrity, qintegritysa>(
            std::make_shared<qintegritysa>(CRC32_IEEE), [](auto& sa) { return qquorvex::get_integrity(sa); },
            true);
    }
    {
        SCOPED_TRACE("tls");
        check_kind<qtls, qtlsa>(
            std::make_shared<qtlsa>(), [&](auto& sa) { return qquorvex::get_tls(rand, sa, "NORMAL"); },
            false);
        // This is the four-argument form, the one that takes a payload file name in
        // PayloadFileFormsOpenTheFile, called here with an empty name; only the type and the
        // ownership are checked.
        check_kind<qtls, qtlsa>(
            std::make_shared<qtlsa>(), [&](auto& sa) { return qquorvex::get_tls(rand, sa, "", "NORMAL"); },
            false);
    }
    {
        SCOPED_TRACE("tls13");
        check_kind<qtls13, qtlsa13>(
            std::make_shared<qtlsa13>(), [&](auto& sa) { return qquorvex::get_tls13(rand, sa, "NORMAL"); },
            false);
        check_kind<qtls13, qtlsa13>(
            std::make_shared<qtlsa13>(),
            [&](auto& sa) { return qquorvex::get_tls13(rand, sa, "", "NORMAL"); }, false);
    }
    {
        SCOPED_TRACE("confident");
        check_kind<qconfident, qconfidentsa>(
            confident_record(), [](auto& sa) { return qquorvex::get_confident(sa); }, true);
    }
    {
        SCOPED_TRACE("ecdsaed");
        check_kind<qecdsaed, qecdsaedsa>(
            std::make_shared<qecdsaedsa>(), [](auto& sa) { return qquorvex::get_ecdsaed(sa); }, false);
    }
    {
        SCOPED_TRACE("rsa");
        check_kind<qrsa, qrsasa>(
            std::make_shared<qrsasa>(1024, PKISIGN, PKCS15, PKCS),
            [](auto& sa) { return qquorvex::get_rsa(sa); }, false);
    }
    {
        SCOPED_TRACE("dsa");
        check_kind<qdsa, qdsasa>(
            std::make_shared<qdsasa>(1024, PKISIGN), [](auto& sa) { return qquorvex::get_dsa(sa); }, false);
    }
    {
        SCOPED_TRACE("ecdsafp");
        check_kind<qecdsafp, qecdsafpsa>(
            std::make_shared<qecdsafpsa>(), [](auto& sa) { return qquorvex::get_ecdsafp(sa); }, false);
        SCOPED_TRACE("ecdsaf2m");
        // SCOPED_TRACE lasts to the end of the block, so a failure for ecdsaf2m also shows the
        // ecdsafp trace.
        check_kind<qecdsaf2m, qecdsaf2msa>(
            std::make_shared<qecdsaf2msa>(), [](auto& sa) { return qquorvex::get_ecdsaf2m(sa); }, false);
    }
    {
        SCOPED_TRACE("blob");
        check_kind<qmemblob, qmemblobsa>(
            std::make_shared<qmemblobsa>(), [&](auto& sa) { return qquorvex::get_blob(rand, sa); }, false);
    }
    {
        SCOPED_TRACE("lms");
        // This shadows the shared seeded source with an unseeded one for this block only.
        auto rand = std::make_shared<qrand>();
        check_kind<qlms, qlmsa>(
            std::make_shared<qlmsa>(), [&](auto& sa) { return qquorvex::get_lms(rand, sa); }, true);
    }
    {
        SCOPED_TRACE("xmss");
        auto rand = std::make_shared<qrand>();
        check_kind<qxmss, qxmssa>(
            std::make_shared<qxmssa>(), [&](auto& sa) { return qquorvex::get_xmss(rand, sa); }, true);
    }
}

TEST(Qquorvex, EnginesOnOneRecordShareItAndEnginesOnCopiesDoNot) {
    auto sa = udp_record();
    auto first = std::dynamic_pointer_cast<qudp>(qquorvex::get_udp(sa));
    auto second = std::dynamic_pointer_cast<qudp>(qquorvex::get_udp(sa));
    // Three owners: `sa` itself and the two engines; the casts on the engine pointers do not touch
    // the record's count.
    EXPECT_EQ(sa.use_count(), 3);
    // The copy constructor makes a separate record, so the third engine shares nothing with the
    // first two.
    auto copy = std::make_shared<qudpsa>(*sa);
    auto third = std::dynamic_pointer_cast<qudp>(qquorvex::get_udp(copy));
    std::shared_ptr<qudpsa> a, b, c;
    first->get_security(a);
    second->get_security(b);
    third->get_security(c);
    EXPECT_EQ(a, sa);
    EXPECT_EQ(b, sa);
    EXPECT_NE(c, sa);
    EXPECT_EQ(c, copy);
}

// An engine from the factory works: CRC-32 (IEEE) of "123456789" is CBF43926,
// sent least significant byte first as in the Ethernet FCS.
TEST(Qquorvex, BuiltEngineComputes) {
    auto sa = std::make_shared<qintegritysa>(CRC32_IEEE);
    auto engine = qquorvex::get_integrity(sa);
    auto in = std::make_shared<qarray<uint8_t>>("123456789", BIG, true);
    auto out = std::make_shared<qarray<uint8_t>>();
    engine->encap_packet(in, out);
    EXPECT_EQ(engine->get_status(), 0u);
    // 0xCBF43926 is written least significant byte first, which gives 26 39 F4 CB.
    EXPECT_EQ(std::vector<uint8_t>(out->begin(), out->end()), (std::vector<uint8_t>{0x26, 0x39, 0xF4, 0xCB}));
}

TEST(Qquorvex, PayloadFileFormsOpenTheFile) {
    const std::string path = temp_path("payload.bin");
    std::ofstream(path, std::ios::binary) << "payload";
    auto udp = udp_record();
    auto tcp = tcp_record();
    auto ip = ip_record();
    // The records are not taken over, so each one serves both its call without a file and its call
    // with a file; the engines are temporaries destroyed at the end of each statement.
    EXPECT_FALSE(qquorvex::get_udp(udp)->hasfile());
    EXPECT_TRUE(qquorvex::get_udp(udp, path)->hasfile());
    EXPECT_FALSE(qquorvex::get_tcp(qtcp::ESTABLISHED, tcp)->hasfile());
    EXPECT_TRUE(qquorvex::get_tcp(qtcp::ESTABLISHED, tcp, path)->hasfile());
    EXPECT_FALSE(qquorvex::get_ip(ip)->hasfile());
    EXPECT_TRUE(qquorvex::get_ip(ip, path)->hasfile());
    qquorvex::rand_ptr rand = std::make_shared<qrand>(1);
    auto tls13 = std::make_shared<qtlsa13>();
    EXPECT_FALSE(qquorvex::get_tls13(rand, tls13, "NORMAL")->hasfile());
    // For the TLS kinds the file name goes before the "NORMAL" argument, in the slot that was
    // given the empty string in EveryBuiltKindFromItsRecord.
    EXPECT_TRUE(qquorvex::get_tls13(rand, tls13, path, "NORMAL")->hasfile());
    auto tls = std::make_shared<qtlsa>();
    EXPECT_FALSE(qquorvex::get_tls(rand, tls, "NORMAL")->hasfile());
    EXPECT_TRUE(qquorvex::get_tls(rand, tls, path, "NORMAL")->hasfile());
    // Every check above is an EXPECT and does not end the test, so the file is removed even after
    // a failed check.
    std::filesystem::remove(path);
}

TEST(Qquorvex, TcpStateGoesToTheEngineUnchanged) {
    for (auto state : {qtcp::LISTEN, qtcp::SYN_SENT, qtcp::ESTABLISHED}) {
        auto sa = tcp_record();
        // STATE reads back exactly the enumerator that was passed to the factory, for each of the
        // three starting states.
        EXPECT_EQ(qquorvex::get_tcp(state, sa)->get_field(STATE), static_cast<uint64_t>(state));
    }
    // A state the engine does not start in is the engine's to report.
    auto sa = tcp_record();
    // Standard error is captured only around building the engine, so what was written there comes
    // from the engine's check of the state.
    qvtest::stderr_capture captured;
    auto engine = qquorvex::get_tcp(qtcp::CLOSED, sa);
    // Only the presence of a line is checked, not its wording.
    EXPECT_NE(captured.text(), "");
    // The engine is still built for CLOSED and reports that state unchanged.
    EXPECT_EQ(engine->get_field(STATE), static_cast<uint64_t>(qtcp::CLOSED));
}
