// Fuzz target of DSA verification under one 1024-bit key pair of the run: the
// input is a signed message (message followed by r||s, 40 bytes). Nothing may
// be thrown, the input stays as it was, the status is 0 or 0x163100FC, and 0
// only for an input at least a signature long. Seeds: signed messages the
// engine makes, an empty message and inputs shorter than a signature.
#include "qdsa.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

qdsa& engine() {
    static std::shared_ptr<qdsasa> sa = [] {
        std::shared_ptr<InterfaceVx::qlogger> none;
        qdsa e(1024, none);
        std::shared_ptr<qdsasa> out;
        e.get_security(out);
        return out;
    }();
    static qdsa e(sa);
    return e;
}

}  // namespace

namespace qvfuzz {

std::vector<input> seeds() {
    std::vector<input> out;
    for (uint32_t n : {0u, 1u, 39u, 200u}) {
        auto msg = std::make_shared<qarray<uint8_t>>(pattern(n));
        bytes_ptr sig;
        engine().sign(msg, sig);
        require(engine().get_status() == 0 && sig && sig->get_size() == 40, "signing failed");
        qarray<uint8_t> signed_msg = *msg;
        signed_msg.append(*sig);
        out.push_back(bytes_of(signed_msg));
    }
    out.push_back(bytes_of(pattern(10)));
    out.push_back(bytes_of(pattern(39)));
    return out;
}

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const uint32_t status = qvfuzz::verify_checked(engine(), data, size);
    qvfuzz::require(status == 0 || status == 0x163100FCu, "status neither 0 nor 0x163100FC");
    qvfuzz::require(status == 0 ? size >= 40 : true, "a signed message shorter than a signature verified");
    return 0;
}
