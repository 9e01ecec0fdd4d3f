// Generator input made into streams and packets the two ways a testbench is
// given them: in memory (the run mode) and through a generated file read back.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "bench_run.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qdata.h"
#include "qpacket.h"
#include "stderr_capture.h"

namespace qvtest {

struct generation_result {
    std::shared_ptr<Quorvex::qdata> data;  // empty when the generator gave none
    uint32_t errcode = 0;                  // of the generator that made the streams
    std::string err;                       // its standard error
    std::string file;                      // the generated file's text (through a file only)
};

// The elements `body` of generator input made into packets in memory.
inline generation_result generated_in_memory(const std::string& body, uint64_t seed) {
    generation_result r;
    auto doc = parse(quorvex_doc("zqx", body));
    r.err = stderr_of([&] {
        Quorvex::genvec g(doc, nullptr, seed);
        r.errcode = g.get_errcode();
        g.get(r.data);
    });
    return r;
}

// The same input written to a generated file at `path`: the writer's error
// code, standard error and the file's text (no data); the file is removed.
inline generation_result written_to_file(const std::string& body, uint64_t seed, const std::string& path) {
    generation_result r;
    {
        auto doc = parse(quorvex_doc("zqx", body));
        r.err = stderr_of([&] {
            Quorvex::genvec writer(doc, path.c_str(), seed);
            r.errcode = writer.get_errcode();
        });
    }
    r.file = slurp(path);
    std::remove(path.c_str());
    return r;
}

// The same input written to a generated file at `path` and that file read
// back; the file is removed afterwards, its text kept.
inline generation_result generated_through_file(const std::string& body, uint64_t seed,
                                                const std::string& path) {
    generation_result r = written_to_file(body, seed, path);
    auto back = std::make_shared<tinyxml2::XMLDocument>();
    if (back->Parse(r.file.c_str()) != tinyxml2::XML_SUCCESS) return r;
    r.err += stderr_of([&] {
        Quorvex::genvec reader(back, nullptr, 0);
        reader.get(r.data);
    });
    return r;
}

// The first packet of the first stream a generation made; null when there is none.
inline std::shared_ptr<Quorvex::qpacket> first_packet(const generation_result& g) {
    if (!g.data) return nullptr;
    const Quorvex::qdata::packet_map packets = g.data->get_packets();
    if (packets.empty() || packets.begin()->second.empty()) return nullptr;
    return packets.begin()->second.front();
}

// A copy of one of a packet's arrays (INPUT, EXPECT), the packet's own left in place.
inline std::shared_ptr<Quorvex::qarray<uint8_t>> array_of(Quorvex::qpacket& p, Quorvex::field_t field) {
    std::shared_ptr<Quorvex::qarray<uint8_t>> a;
    p.get_data(field, a);
    auto copy = a ? std::make_shared<Quorvex::qarray<uint8_t>>(*a) : nullptr;
    p.get_data(field, a);
    return copy;
}

}  // namespace qvtest
