// Generated files pinned by their hash: inputs whose bytes must not move keep
// the SHA-256 of the files they give at the seeds named.
#pragma once

#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/sha.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay_run.h"

namespace qvtest {

inline std::string sha256_hex(const std::string& text) {
    std::string digest;
    CryptoPP::SHA256 hash;
    CryptoPP::StringSource(
        text, true,
        new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), false)));
    return digest;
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
