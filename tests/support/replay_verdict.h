// The verdict every generator input must get: generated in memory and through
// its file, each replayed by responders serving its flows, it PASSES both ways
// alike (generator error code 0, ERRORS 0, every packet answered, the same
// packets from the file as from memory), or generation refuses it both ways
// (the same generator error code, a line on standard error). Anything else
// is a wrong verdict.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "bench_run.h"
#include "qdata.h"
#include "qenums.h"
#include "replay_run.h"

namespace qvtest {

struct replayed_input {
    generation_result memory, file;
    outcome from_memory{}, from_file{};
    bool replayed = false;  // both ways generated without error and were replayed
};

// Generates `body` both ways with `seed` and, when neither refuses it,
// replays each with `responders` responders serving the flows.
inline replayed_input replayed_both_ways(const std::string& body, uint64_t seed, const std::string& tag,
                                         int responders = 2) {
    replayed_input r;
    const std::string base = testing::TempDir() + tag + "_" + std::to_string(::getpid());
    r.memory = generated_in_memory(body, seed);
    r.file = generated_through_file(body, seed, base + ".quorx");
    if (r.memory.errcode || r.file.errcode || !r.memory.data || !r.file.data) return r;
    bench_setup setup;
    setup.responders = responders;
    r.from_memory = run_bench(r.memory.data, base + "_memory.log", setup);
    std::remove((base + "_memory.log").c_str());
    r.from_file = run_bench(r.file.data, base + "_file.log", setup);
    std::remove((base + "_file.log").c_str());
    r.replayed = true;
    return r;
}

// Kinds whose key pairs and signatures come from the operating system's
// entropy: their packets differ between two generations of one input.
inline bool entropy_kind(Quorvex::protocol_t kind) {
    using namespace Quorvex;
    return kind == RSA || kind == DSA || kind == ECDSAFP || kind == ECDSAF2M || kind == ECDSAED;
}

// Where the packets read back from the file differ from those made in
// memory (input, expected output, output length, status), or "".
inline std::string packets_differ(const Quorvex::qdata& memory, const Quorvex::qdata& file) {
    using namespace Quorvex;
    if (memory.get_flowcnt() != file.get_flowcnt())
        return "streams: " + std::to_string(memory.get_flowcnt()) + " in memory, " +
               std::to_string(file.get_flowcnt()) + " from the file";
    const qdata::flow_map flows = memory.get_flows();
    const qdata::packet_map mp = memory.get_packets(), fp = file.get_packets();
    for (const auto& flow : flows) {
        const auto m = mp.find(flow.first), f = fp.find(flow.first);
        const size_t mn = m == mp.end() ? 0 : m->second.size(), fn = f == fp.end() ? 0 : f->second.size();
        if (mn != fn)
            return "stream " + flow.first + ": " + std::to_string(mn) + " packets in memory, " +
                   std::to_string(fn) + " from the file";
        if (!mn || entropy_kind(flow.second->get_field<protocol_t>(TYPE))) continue;
        auto mi = m->second.begin();
        auto fi = f->second.begin();
        for (size_t i = 0; i < mn; ++i, ++mi, ++fi) {
            for (auto [field, what] :
                 {std::make_pair(INPUT, "input"), std::make_pair(EXPECT, "expected output")}) {
                std::shared_ptr<qarray<uint8_t>> a, b;
                (*mi)->get_data(field, a);
                (*fi)->get_data(field, b);
                const bool same = (!a || a->empty()) ? (!b || b->empty())
                                                     : (b && a->get_size() == b->get_size() &&
                                                        std::equal(a->begin(), a->end(), b->begin()));
                (*mi)->get_data(field, a);  // put the arrays back
                (*fi)->get_data(field, b);
                if (!same) return "stream " + flow.first + " packet " + std::to_string(i) + ": the " + what;
            }
            for (auto [field, what] :
                 {std::make_pair(STATUS, "status"), std::make_pair(OUTLEN, "output length")})
                if ((*mi)->get_field<uint32_t>(field) != (*fi)->get_field<uint32_t>(field))
                    return "stream " + flow.first + " packet " + std::to_string(i) + ": the " + what;
        }
    }
    return "";
}

struct verdict {
    enum { passed, refused, wrong } is = wrong;
    std::string why;  // for a wrong verdict: what went wrong, first failure first
};

inline verdict judged(const replayed_input& r) {
    std::stringstream why;
    auto wrong = [&] { return verdict{verdict::wrong, why.str()}; };
    if (r.memory.errcode || r.file.errcode) {
        if (!r.memory.errcode || !r.file.errcode) {
            why << "refused only " << (r.memory.errcode ? "in memory" : "through the file") << ": "
                << (r.memory.errcode ? r.memory.err : r.file.err);
            return wrong();
        }
        if (r.memory.errcode != r.file.errcode) {
            why << std::hex << "refused with error code 0x" << r.memory.errcode << " in memory, 0x"
                << r.file.errcode << " through the file";
            return wrong();
        }
        for (const std::string* err : {&r.memory.err, &r.file.err})
            if (err->find_first_not_of(" \n") == std::string::npos) {
                why << "refused without a line on standard error";
                return wrong();
            }
        return {verdict::refused, ""};
    }
    if (!r.memory.data || !r.file.data || r.memory.data->get_flowcnt() == 0 ||
        r.file.data->get_flowcnt() == 0) {
        why << "no stream and no error\n" << r.memory.err;
        return wrong();
    }
    const std::string differ = packets_differ(*r.memory.data, *r.file.data);
    if (!differ.empty()) {
        why << "the file differs from memory: " << differ;
        return wrong();
    }
    for (auto [from, o, data] : {std::make_tuple("memory", &r.from_memory, r.memory.data),
                                 std::make_tuple("the file", &r.from_file, r.file.data)}) {
        if (o->errors == 0 && o->packets == data->get_pktcnt()) continue;
        why << "replayed from " << from << ": ERRORS " << o->errors << ", " << o->packets << " of "
            << data->get_pktcnt() << " packets answered\n"
            << error_lines(o->log).substr(0, 1500);
        return wrong();
    }
    return {verdict::passed, ""};
}

}  // namespace qvtest
