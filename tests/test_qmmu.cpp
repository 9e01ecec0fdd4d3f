// Named-memory map: blocks and objects registered and freed by test entry and
// name. Releases are checked by the sanitizer builds (a double or missed
// delete[] shows there) and by objects that record their destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "qmmu.h"

using namespace Quorvex::InterfaceVx;

namespace {

// Stands for a flow copy: a heap object with a virtual destructor.
struct flow_base {
    virtual ~flow_base() = default;
};
struct flow : flow_base {
    flow(std::vector<std::string>& log, std::string id) : log(log), id(std::move(id)) {}
    ~flow() override { log.push_back(id); }
    std::vector<std::string>& log;
    std::string id;
};

unsigned char* block() { return new unsigned char[16](); }

}  // namespace

TEST(Qmmu, BlocksFreedOnceInOrder) {
    qmmu mmu;
    mmu.set_mem(0, "p", block());
    mmu.set_mem(0, "p", block());
    mmu.set_mem(0, "testbench", nullptr);  // a null block is registered and skipped
    EXPECT_EQ(mmu.blocks(0, "p"), 2u);
    mmu.free_mem(0, "p");
    EXPECT_EQ(mmu.blocks(0, "p"), 0u);
    mmu.free_mem(0, "p");  // nothing left to release
    mmu.free_mem(0, "testbench");
    mmu.free_mem(0, "never");
    EXPECT_EQ(mmu.blocks(0, "never"), 0u);
}

TEST(Qmmu, TrackKeepsAnExistingList) {
    qmmu mmu;
    EXPECT_TRUE(mmu.track(0, "p", {}));
    unsigned char* x = block();
    EXPECT_FALSE(mmu.track(0, "p", {x}));  // x stays the caller's
    EXPECT_EQ(mmu.blocks(0, "p"), 0u);
    delete[] x;
    mmu.set_mem(0, "p", block());
    EXPECT_EQ(mmu.blocks(0, "p"), 1u);
}

TEST(Qmmu, FirstObjectOfANameStays) {
    std::vector<std::string> destroyed;
    qmmu mmu;
    flow* s2 = new flow(destroyed, "s2");
    EXPECT_TRUE(mmu.set_mem(0, "f", static_cast<flow_base*>(new flow(destroyed, "s1"))));
    EXPECT_FALSE(mmu.set_mem(0, "f", s2));
    delete s2;
    EXPECT_EQ(destroyed, std::vector<std::string>{"s2"});
    mmu.free_mem(0, "f");
    EXPECT_EQ(destroyed, (std::vector<std::string>{"s2", "s1"}));
    EXPECT_FALSE(mmu.has_object(0, "f"));
    mmu.free_mem(0, "f");  // destroys nothing a second time
    EXPECT_EQ(destroyed.size(), 2u);
}

TEST(Qmmu, BlocksOfANameGoBeforeItsObject) {
    std::vector<std::string> destroyed;
    qmmu mmu;
    mmu.set_mem(0, "n", new flow(destroyed, "stream"));
    mmu.set_mem(0, "n", block());
    mmu.free_mem(0, "n");
    EXPECT_EQ(mmu.blocks(0, "n"), 0u);
    EXPECT_TRUE(mmu.has_object(0, "n"));
    EXPECT_TRUE(destroyed.empty());
}

TEST(Qmmu, EntriesWithEqualNamesKeepTheirOwnMemory) {
    std::vector<std::string> destroyed;
    qmmu mmu;
    for (uint32_t entry : {1u, 2u}) {
        mmu.set_mem(entry, "pkt0001", block());
        mmu.set_mem(entry, "flow", new flow(destroyed, "flow of " + std::to_string(entry)));
    }
    mmu.free_mem(1, "pkt0001");
    mmu.free_mem(1, "flow");
    EXPECT_EQ(mmu.blocks(1, "pkt0001"), 0u);
    EXPECT_EQ(mmu.blocks(2, "pkt0001"), 1u);
    EXPECT_EQ(destroyed, std::vector<std::string>{"flow of 1"});
    EXPECT_TRUE(mmu.has_object(2, "flow"));
}

TEST(Qmmu, AllocatedMemoryIsZeroedAndRegistered) {
    qmmu mmu;
    unsigned char* mem = mmu.alloc(3, "testbench", 4096);
    EXPECT_TRUE(std::all_of(mem, mem + 4096, [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(mmu.blocks(3, "testbench"), 1u);
    EXPECT_NE(mmu.alloc(3, "testbench", 0), nullptr);
    EXPECT_EQ(mmu.blocks(3, "testbench"), 2u);
    mmu.free_mem(3, "testbench");
}

TEST(Qmmu, WhatIsLeftGoesWithTheMap) {
    std::vector<std::string> destroyed;
    {
        qmmu mmu;
        mmu.set_mem(0, "f", new flow(destroyed, "left"));
        mmu.set_mem(0, "p", block());
    }
    EXPECT_EQ(destroyed, std::vector<std::string>{"left"});
}

// Producers of several entries register and free packets with the same names
// at the same time; each sees only its own blocks.
TEST(Qmmu, ConcurrentEntries) {
    qmmu mmu;
    std::vector<std::thread> threads;
    std::vector<int> errors(4, 0);
    for (uint32_t entry = 0; entry < 4; ++entry) {
        threads.emplace_back([&, entry] {
            for (int i = 0; i < 2000; ++i) {
                const std::string name = "pkt" + std::to_string(i % 8);
                mmu.track(entry, name, {});
                mmu.set_mem(entry, name, block());
                mmu.alloc(entry, name, 32);
                if (mmu.blocks(entry, name) != 2) ++errors[entry];
                mmu.free_mem(entry, name);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(errors, std::vector<int>(4, 0));
}
