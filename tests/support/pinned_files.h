// Generated files pinned by digest: what the generator writes for an input at
// a seed, and the SHA-256 of its text, for the tests that hold its bytes.
#pragma once

#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/sha.h>
#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "genvec.h"
#include "genvec_input.h"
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

}  // namespace qvtest
