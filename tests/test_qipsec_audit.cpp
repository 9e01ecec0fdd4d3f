// IPsec audit log: block text, one log for engines built in turn, and the safe
// handling of a log name that comes from an input file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qipsec.h"
#include "stderr_capture.h"
#include "text_files.h"

using namespace Quorvex;
using qvtest::slurp;

namespace {

using bytes = qarray<uint8_t>;

void spit(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

std::shared_ptr<qipsecsa> audited(const std::string& log, uint32_t spi, iana_t version = IPV4) {
    auto sa = std::make_shared<qipsecsa>();
    sa->set_field<bool>(AUDIT, true);
    sa->set_field<std::string>(AUDITLOG, log);
    sa->set_field<uint32_t>(SPI, spi);
    sa->set_field<iana_t>(VERSION, version);
    sa->set_field<uint32_t>(HDRLEN, version == IPV6 ? 40 : 20);
    sa->set_field<bytes>(SOURCE, bytes(version == IPV6 ? "20010DB8000000000000000000000001" : "0A000001"));
    sa->set_field<bytes>(DESTINATION,
                         bytes(version == IPV6 ? "20010DB8000000000000000000000002" : "0A000002"));
    sa->set_field<uint32_t>(SEQNUM, 0x2A);
    return sa;
}

// Builds an engine on the record, writes one event and destroys the engine.
void one_event(std::shared_ptr<qipsecsa> sa, audit_t reason, bytes packet = bytes()) {
    auto rand = std::make_shared<qrand>(1);
    std::string replay = "NORMAL";
    qipsec engine(rand, sa, replay);
    engine.audit(reason, packet);
}

// The event blocks of a log, without their time lines.
std::string without_times(const std::string& text) {
    std::stringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) out += (line.rfind("Time : ", 0) == 0 ? "Time : T" : line) + "\n";
    return out;
}

// Removes every whole occurrence of block from text; returns how many there were.
int erase_all(std::string& text, const std::string& block) {
    int count = 0;
    for (size_t at; (at = text.find(block)) != std::string::npos; ++count) text.erase(at, block.size());
    return count;
}

}  // namespace

TEST(IpsecAudit, BlockTextForAFixedSpi) {
    const std::string log = "audit_block.log";
    one_event(audited(log, 4096), AUDIT_ICV);
    EXPECT_EQ(without_times(slurp(log)),
              "IPsec Audit for IPV4 : Received packet failed ICV check\n"
              "SPI  : 0x00001000\n"
              "Time : T\n"
              "Source Address      : 0x0A000001\n"
              "Destination Address : 0x0A000002\n"
              "Sequence Number     : 0x0000002a\n"
              "\n"
              "\n");  // the engine's destructor ends the file with a line end
}

TEST(IpsecAudit, Ipv6BlockCarriesTheFlowLabelAndBadReasonsLoseTheirTitle) {
    const std::string log = "audit_v6.log";
    auto sa = audited(log, 1, IPV6);
    auto rand = std::make_shared<qrand>(1);
    std::string replay = "NORMAL";
    {
        qipsec engine(rand, sa, replay);
        bytes packet("600ABCDE00000000");
        engine.audit(AUDIT_DUMMY, packet);
        engine.audit(static_cast<audit_t>(7), packet);
        EXPECT_EQ(engine.get_status(), make_status(IPSEC, 5, qipsec::SITE_AUDIT));
    }
    const std::string text = without_times(slurp(log));
    EXPECT_NE(text.find("IPsec Audit for IPV6 : Received DUMMY packet (NH=0x59)\nSPI  : 0x00000001\n"),
              std::string::npos);
    EXPECT_NE(text.find("Flow ID             : 0x000abcde\n\nSPI  : "), std::string::npos);
}

TEST(IpsecAudit, EnginesBuiltInTurnShareOneLog) {
    const std::string log = "audit_shared.log";
    spit(log, "left over from an earlier run\n");
    one_event(audited(log, 1), AUDIT_ANTIREPLAY);
    one_event(audited(log, 2), AUDIT_ICV);
    const std::string text = slurp(log);
    EXPECT_EQ(text.find("left over"), std::string::npos);  // the first open of the process truncates
    EXPECT_NE(text.find("SPI  : 0x00000001"), std::string::npos);
    EXPECT_NE(text.find("SPI  : 0x00000002"), std::string::npos);
    // An engine without AUDIT neither opens nor truncates it.
    auto quiet = audited(log, 3);
    quiet->set_field<bool>(AUDIT, false);
    one_event(quiet, AUDIT_ICV);
    EXPECT_EQ(slurp(log), text);
}

TEST(IpsecAudit, NamesOutsideTheWorkingDirectoryAreRefused) {
    const std::string outside = "../audit_outside.log";
    for (const std::string name :
         {"/tmp/quorvex_audit_abs.log", "../audit_outside.log", "sub/../../x.log", "", "./", "sub/.."}) {
        const std::string err = qvtest::stderr_of([&] { one_event(audited(name, 1), AUDIT_ICV); });
        EXPECT_NE(err.find("not opened"), std::string::npos) << name;
    }
    EXPECT_NE(access("/tmp/quorvex_audit_abs.log", F_OK), 0);
    EXPECT_NE(access(outside.c_str(), F_OK), 0);
}

TEST(IpsecAudit, DirectoriesAreCreatedAndLinksNotFollowed) {
    one_event(audited("audit_dir/a/b/events.log", 5), AUDIT_ICV);
    EXPECT_NE(slurp("audit_dir/a/b/events.log").find("SPI  : 0x00000005"), std::string::npos);

    // A link planted under the log's name, or in its directory path, is not followed.
    spit("audit_victim.txt", "precious\n");
    unlink("audit_link.log");
    ASSERT_EQ(symlink("audit_victim.txt", "audit_link.log"), 0);
    mkdir("audit_real", 0775);
    unlink("audit_linkdir");
    ASSERT_EQ(symlink("audit_real", "audit_linkdir"), 0);
    // Nor is a hard link: the file it names may live anywhere.
    unlink("audit_hard.log");
    ASSERT_EQ(link("audit_victim.txt", "audit_hard.log"), 0);
    for (const std::string name : {"audit_link.log", "audit_linkdir/events.log", "audit_hard.log"}) {
        const std::string err = qvtest::stderr_of([&] { one_event(audited(name, 6), AUDIT_ICV); });
        EXPECT_NE(err.find("not opened"), std::string::npos) << name;
    }
    EXPECT_EQ(slurp("audit_victim.txt"), "precious\n");
    EXPECT_NE(access("audit_real/events.log", F_OK), 0);
    for (const char* made : {"audit_dir", "audit_victim.txt", "audit_link.log", "audit_real", "audit_linkdir",
                             "audit_hard.log"})
        std::filesystem::remove_all(made);
}

TEST(IpsecAudit, BlocksOfSeveralThreadsNeverInterleave) {
    const std::string log = "audit_threads.log";
    constexpr int threads = 8, events = 200;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // One engine per event, as the execution units build them.
            for (int i = 0; i < events; ++i) one_event(audited(log, 0x100 * (t + 1)), AUDIT_ANTIREPLAY);
        });
    for (auto& th : pool) th.join();
    std::string text = without_times(slurp(log));
    int count = 0;
    for (int t = 0; t < threads; ++t)
        count += erase_all(text,
                           "IPsec Audit for IPV4 : Received packet failed anti-replay check\nSPI  : 0x00000" +
                               std::to_string(t + 1) +
                               "00\nTime : T\nSource Address      : 0x0A000001\n"
                               "Destination Address : 0x0A000002\nSequence Number     : 0x0000002a\n\n");
    EXPECT_EQ(count, threads * events);
    // What is left are the line ends the engines' destructors wrote, one each.
    EXPECT_EQ(text, std::string(threads * events, '\n'));
}
