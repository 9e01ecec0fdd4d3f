// Generated files pinned by digest: what the generator writes for an input at
// a seed, and the SHA-256 of its text, for the tests that hold its bytes;
// inputs whose bytes must not move keep the hash of the files they give at
// the seeds named.
#pragma once

#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/sha.h>
#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "genvec.h"
#include "genvec_input.h"
#include "replay_run.h"
#include "text_files.h"

namespace qvtest {

// SHA-256 of text, in lower-case hexadecimal.
inline std::string sha256_hex(const std::string& text) {
    std::string digest;
    CryptoPP::SHA256 hash;
    CryptoPP::StringSource(
        text, true,
        new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), false)));
    return digest;
}

// The file the generator writes for doc at seed (through the file `path`,
// removed after), with its standard error and error code.
struct generated_file {
    std::string text, err;
    uint32_t errcode = 0;
};
inline generated_file generate_file(std::shared_ptr<tinyxml2::XMLDocument> doc, const std::string& path,
                                    uint64_t seed) {
    temp_path file(path);
    generated_file out;
    out.err = stderr_of([&] {
        Quorvex::genvec g(doc, file.c_str(), seed);
        out.errcode = g.get_errcode();
    });
    out.text = slurp(file.c_str());
    return out;
}

// The streams of a generated file, records and packets, from the first stream
// element to the end of the last (the general element left out); empty when
// it has none.
inline std::string streams_of(const std::string& file) {
    const size_t begin = file.find("<stream"), end = file.rfind("</stream>");
    if (begin == std::string::npos || end == std::string::npos) return "";
    return file.substr(begin, end + std::string("</stream>").size() - begin);
}

struct pinned_input {
    std::string body;             // the elements of the zqx file
    std::vector<uint64_t> seeds;  // the seeds at which it was taken
    const char* hash;             // of their files, each after its seed
};

// The hash of the files `body` gives at `seeds`, each after its seed; a seed
// whose generation is refused is named in `refused`.
inline std::string files_hash(const std::string& body, const std::vector<uint64_t>& seeds,
                              std::string& refused) {
    const std::string path = testing::TempDir() + "pinned_" + std::to_string(::getpid()) + ".quorx";
    std::string all;
    for (uint64_t seed : seeds) {
        const generation_result g = written_to_file(body, seed, path);
        if (g.errcode != 0 || g.file.empty()) refused += " " + std::to_string(seed) + ": " + g.err;
        all += std::to_string(seed) + "\n" + g.file;
    }
    return sha256_hex(all);
}

// Each input gives, at its seeds, the files it gave when it was pinned.
inline void expect_pinned(const std::vector<pinned_input>& pins) {
    for (const pinned_input& p : pins) {
        SCOPED_TRACE(p.body);
        std::string refused;
        EXPECT_EQ(files_hash(p.body, p.seeds, refused), p.hash);
        EXPECT_EQ(refused, "");
    }
}

}  // namespace qvtest
