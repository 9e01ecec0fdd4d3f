// The verdict every generator input must earn: generated in memory and through
// its generated file, each replayed by two responders serving its flow, every
// packet passes both ways; or the generator refuses it, both ways alike.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "bench_run.h"
#include "replay_run.h"

namespace qvtest {

// A file name under the temporary directory that no other test process uses
// (other checkouts may run the same tests at the same time).
inline std::string private_path(const std::string& name) {
    return testing::TempDir() + "judged_" + std::to_string(getpid()) + "_" + name;
}

struct both_ways {
    generation_result memory, file;
};

// `refusal` empty: both generations succeed with the same streams and packet
// counts, and both replays pass every packet with no error. Otherwise both
// generations fail and name `refusal` on standard error (streams drawn before
// the refused one may remain: the caller judges them).
inline both_ways expect_replays_alike_or_refused(const std::string& body, uint64_t seed,
                                                 const std::string& tag, const std::string& refusal = "") {
    both_ways g{generated_in_memory(body, seed),
                generated_through_file(body, seed, private_path(tag + ".quorx"))};
    if (!refusal.empty()) {
        EXPECT_NE(g.memory.errcode, 0u);
        EXPECT_NE(g.file.errcode, 0u);
        EXPECT_NE(g.memory.err.find(refusal), std::string::npos) << g.memory.err;
        EXPECT_NE(g.file.err.find(refusal), std::string::npos) << g.file.err;
        return g;
    }
    EXPECT_EQ(g.memory.errcode, 0u) << g.memory.err;
    EXPECT_EQ(g.file.errcode, 0u) << g.file.err;
    if (!g.memory.data || !g.file.data) {
        ADD_FAILURE() << "no streams\n" << g.memory.err << g.file.err;
        return g;
    }
    EXPECT_NE(g.memory.data->get_flowcnt(), 0u) << g.memory.err;
    EXPECT_EQ(g.file.data->get_flowcnt(), g.memory.data->get_flowcnt()) << g.file.err;
    EXPECT_EQ(g.file.data->get_pktcnt(), g.memory.data->get_pktcnt());
    bench_setup two;
    two.responders = 2;
    for (auto [from, data] : {std::make_pair("memory", g.memory.data), std::make_pair("file", g.file.data)}) {
        const std::string log = "judged_" + tag + "_" + from + ".log";
        const outcome o = run_bench(data, log, two);
        EXPECT_EQ(o.errors, 0u) << "replayed from " << from << "\n" << error_lines(o.log).substr(0, 3000);
        EXPECT_EQ(o.packets, data->get_pktcnt()) << "replayed from " << from;
        std::remove(log.c_str());
    }
    return g;
}

}  // namespace qvtest
