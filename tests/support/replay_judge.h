// The verdict every generator input must earn (replay_verdict.h) as test
// expectations: generated in memory and through its generated file, each
// replayed by two responders serving its flow, every packet passes both ways
// alike; or the generator refuses it, both ways alike.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "replay_verdict.h"

namespace qvtest {

// A file name no other process running the same test shares.
inline std::string private_path(const std::string& name) {
    return testing::TempDir() + "judged_" + std::to_string(getpid()) + "_" + name;
}

struct both_ways {
    generation_result memory, file;
};

// `refusal` empty: the input passes both ways alike. Otherwise both
// generations fail and name `refusal` on standard error (streams drawn before
// the refused one may remain: the caller judges them).
inline both_ways expect_replays_alike_or_refused(const std::string& body, uint64_t seed,
                                                 const std::string& tag, const std::string& refusal = "") {
    const replayed_input r = replayed_both_ways(body, seed, "judged_" + tag);
    const verdict v = judged(r);
    if (!refusal.empty()) {
        EXPECT_EQ(v.is, verdict::refused) << v.why;
        EXPECT_NE(r.memory.err.find(refusal), std::string::npos) << r.memory.err;
        EXPECT_NE(r.file.err.find(refusal), std::string::npos) << r.file.err;
    } else {
        EXPECT_EQ(v.is, verdict::passed) << v.why;
    }
    return {r.memory, r.file};
}

// Each input (kind, direction, security attributes) as one stream of three
// packets at seeds 3 and 11: it passes both ways alike. `record` names the
// kind's security element.
struct taken_input {
    std::string prot, dir, attributes;
};
template <class RecordName>
void expect_taken_inputs_replay(const std::vector<taken_input>& taken, RecordName record, const std::string& tag) {
    int n = 0;
    for (const taken_input& t : taken)
        for (uint64_t seed : {3u, 11u}) {
            SCOPED_TRACE(t.prot + " " + t.dir + " " + t.attributes + " seed " + std::to_string(seed));
            const std::string body = "<stream number=\"1\" packets=\"3\" datalen=\"20..90\"><protocol prot=\"" +
                                     t.prot + "\" dir=\"" + t.dir + "\" replay=\"NORMAL\"><security name=\"" +
                                     record(t.prot) + "\" " + t.attributes + "/></protocol></stream>";
            expect_replays_alike_or_refused(body, seed, tag + "_" + std::to_string(n++));
        }
}

}  // namespace qvtest
