// Fuzz target of LMS verification: the input is message || signature under one
// H5 key. Besides crashes and sanitizer reports it traps when verification
// throws, changes its input or reports nothing afresh, reports anything but
// success or one of its failure statuses, accepts an input that is not one the
// key really signed, or changes the record.
#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>
#include <vector>

#include "qlms.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

struct fixture {
    std::shared_ptr<qrand> rand = std::make_shared<qrand>(77);
    std::shared_ptr<qlmsa> record;
    std::vector<qvfuzz::input> signed_inputs;

    fixture() {
        std::ostringstream quiet;
        auto* err = std::cerr.rdbuf(quiet.rdbuf());
        auto* out = std::cout.rdbuf(quiet.rdbuf());
        qlms keygen(rand);
        keygen.gen_keypair();
        keygen.get_security(record);
        for (uint32_t len : {0u, 3u, 40u}) {
            qlms signer(rand, record);
            auto message = std::make_shared<qarray<uint8_t>>(rand->getbyte(len));
            std::shared_ptr<qarray<uint8_t>> signature;
            signer.sign(message, signature);
            signer.get_security(record);
            message->append(*signature);
            signed_inputs.push_back(qvfuzz::bytes_of(*message));
        }
        std::cerr.rdbuf(err);
        std::cout.rdbuf(out);
    }
};

fixture& the() {
    static fixture f;
    return f;
}

}  // namespace

std::vector<qvfuzz::input> qvfuzz::seeds() { return the().signed_inputs; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fixture& f = the();
    auto copy = std::make_shared<qlmsa>(f.record);
    const std::string before = copy->get_field<qarray<uint8_t>>(PRVKEY).to_string().substr(0, 8);
    qlms engine(f.rand, copy);
    std::ostringstream quiet;
    auto* err = std::cerr.rdbuf(quiet.rdbuf());
    const uint32_t status = qvfuzz::verify_checked(engine, data, size);
    std::cerr.rdbuf(err);

    static const std::set<uint32_t> sites = {347, 375, 383, 391, 399, 407, 470};
    if (status != 0)
        qvfuzz::require((status >> 16) == 0x1F31 && sites.count(status & 0xFFFF) == 1,
                        "status outside the sites");
    else
        qvfuzz::require(std::find(f.signed_inputs.begin(), f.signed_inputs.end(),
                                  qvfuzz::input(data, data + size)) != f.signed_inputs.end(),
                        "an input nobody signed verified");
    engine.get_security(copy);
    qvfuzz::require(copy->get_field<qarray<uint8_t>>(PRVKEY).to_string().substr(0, 8) == before,
                    "verification moved the leaf index");
    return 0;
}
