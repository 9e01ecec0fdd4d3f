// The device-under-test stand-in: every input entry is answered, a packet of an
// unknown flow with an error status, and after abort() every packet at once as
// aborted; teardown ends the loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "qdutstub.h"
#include "qstatus.h"

using namespace Quorvex;
using namespace Quorvex::InterfaceVx;

namespace {

// Owns the byte buffers behind the three rings, so the rings and the device thread must not
// outlive it; each buffer is declared before its ring so its data exists when the ring is built.
struct rig {
    std::vector<uint8_t> flowmem = std::vector<uint8_t>(qring<ringflow>::memsize(2));
    std::vector<uint8_t> inmem = std::vector<uint8_t>(qring<ringin>::memsize(4));
    std::vector<uint8_t> outmem = std::vector<uint8_t>(qring<ringout>::memsize(4));
    std::shared_ptr<qlogger> logger = std::make_shared<qlogger>("test_qdutstub.log", false, 4);
    std::shared_ptr<qring<ringflow>> flowring =
        std::make_shared<qring<ringflow>>(reinterpret_cast<uintptr_t>(flowmem.data()), 2);
    std::shared_ptr<qring<ringin>> inring =
        std::make_shared<qring<ringin>>(reinterpret_cast<uintptr_t>(inmem.data()), 4);
    std::shared_ptr<qring<ringout>> outring =
        std::make_shared<qring<ringout>>(reinterpret_cast<uintptr_t>(outmem.data()), 4);
    uint8_t input[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t output[8] = {};

    ringin packet(const char* flow) {
        return ringin(reinterpret_cast<uintptr_t>(input), sizeof input, flow, 1,
                      reinterpret_cast<uintptr_t>(output), sizeof output);
    }
    // Waits (bounded) for one result.
    bool result(ringout& r) {
        // Polls once a millisecond up to 5000 times, about five seconds, so a device that never
        // answers fails the assertion instead of hanging the test.
        for (int i = 0; i < 5000; ++i) {
            if (outring->pop(r)) return true;
            usleep(1000);
        }
        return false;
    }
};

}  // namespace

TEST(Qdutstub, UnknownFlowAndAbortAreAnsweredNeverDropped) {
    rig r;
    qdutstub dut(r.logger, r.flowring, r.inring, r.outring, 7);
    // run loops on its own thread until teardown; the thread must be joined before dut and r go
    // out of scope because it uses both.
    std::thread device(&qdutstub::run, &dut);

    ASSERT_TRUE(r.inring->push(r.packet("nosuchflow")));
    ringout first;
    ASSERT_TRUE(r.result(first));
    // An error answer still names the packet's output buffer but reports zero bytes written.
    EXPECT_EQ(first.addr, reinterpret_cast<uintptr_t>(r.output));
    EXPECT_EQ(first.len, 0u);
    EXPECT_EQ(status_protocol(first.status), static_cast<uint32_t>(RINGDRIVER));
    EXPECT_EQ(status_error(first.status), 36u);

    dut.abort();
    // The input ring holds four entries, so all three pushes fit even before the device drains
    // any.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(r.inring->push(r.packet("nosuchflow")));
    for (int i = 0; i < 3; ++i) {
        ringout aborted;
        ASSERT_TRUE(r.result(aborted));
        EXPECT_EQ(aborted.status, make_status(RINGDRIVER, 5, qdutstub::SITE_ABORTED));
        EXPECT_EQ(aborted.len, 0u);
    }

    dut.teardown();
    device.join();
    // served counts all four answers, while failed counts only the three aborted packets and not
    // the unknown-flow error.
    EXPECT_EQ(dut.get_served(), 4u);
    EXPECT_EQ(dut.get_failed(), 3u);
    EXPECT_TRUE(r.inring->empty());
    std::remove("test_qdutstub.log");
}

TEST(Qdutstub, RequestedByTheEnvironment) {
    const struct {
        const char* value;
        bool wanted;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const auto& c : cases) {
        // A null value stands for an unset variable, so that case uses unsetenv instead of setenv.
        if (c.value) {
            setenv(qdutstub::env_name, c.value, 1);
        } else {
            unsetenv(qdutstub::env_name);
        }
        EXPECT_EQ(qdutstub::requested(), c.wanted) << (c.value ? c.value : "(unset)");
    }
    // Leaves the variable unset so later tests in the process don't see the last case's value.
    unsetenv(qdutstub::env_name);
}
