// Fuzz target of XMSS verification: the input is message || signature under
// one h = 10 key. Besides crashes and sanitizer reports it traps when
// verification throws, changes its input or reports nothing afresh, reports
// anything but success or its failure status, accepts an input that is not one
// the key really signed, or changes the record.
#include <algorithm>
#include <vector>

#include "qvfuzz_engine.h"
#include "qxmss.h"

using namespace Quorvex;

namespace {

struct fixture {
    std::shared_ptr<qrand> rand = std::make_shared<qrand>(78);
    std::shared_ptr<qxmssa> record;
    std::vector<qvfuzz::input> signed_inputs;

    fixture() {
        qxmss keygen(rand, XMSS_SHA2_10_256);
        keygen.gen_keypair();
        keygen.get_security(record);
        for (uint32_t len : {0u, 3u, 40u}) {
            qxmss signer(rand, record);
            auto message = std::make_shared<qarray<uint8_t>>(rand->getbyte(len));
            std::shared_ptr<qarray<uint8_t>> signature;
            signer.sign(message, signature);
            signer.get_security(record);
            message->append(*signature);
            signed_inputs.push_back(qvfuzz::bytes_of(*message));
        }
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
    auto copy = std::make_shared<qxmssa>(f.record);
    const qarray<uint8_t> before = copy->get_field<qarray<uint8_t>>(PRVKEY);
    qxmss engine(f.rand, copy);
    const uint32_t status = qvfuzz::verify_checked(engine, data, size);
    if (status != 0)
        qvfuzz::require(status == 0x1E31049F, "status other than the verification failure");
    else
        qvfuzz::require(std::find(f.signed_inputs.begin(), f.signed_inputs.end(),
                                  qvfuzz::input(data, data + size)) != f.signed_inputs.end(),
                        "an input nobody signed verified");
    engine.get_security(copy);
    qvfuzz::require(copy->get_field<qarray<uint8_t>>(PRVKEY) == before &&
                        copy->get_field<std::vector<qarray<uint8_t>>>(STACK).empty(),
                    "verification changed the record");
    return 0;
}
