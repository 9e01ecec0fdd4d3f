// Fuzz target of XMSS verification under one XMSS_SHA2_10_256 key made at
// height 4 (a key of height 10 took longer to make under the sanitizers than
// a fuzzing run is given; verification parses alike at any height): the first
// input byte chooses the public key (the pair's own, or bytes of the input of
// any length up to 127: qvfuzz_pubkey.h), the rest is message || signature.
// Besides crashes and sanitizer reports it traps when verification throws,
// changes its input or reports nothing afresh, reports anything but success or
// its failure status, accepts anything but the pair's own key and an input the
// key really signed, or changes the record.
#include <algorithm>
#include <vector>

#include "qvfuzz_engine.h"
#include "qvfuzz_pubkey.h"
#include "qxmss.h"

using namespace Quorvex;

namespace {

struct fixture {
    std::shared_ptr<qrand> rand = std::make_shared<qrand>(78);
    std::shared_ptr<qxmssa> record = std::make_shared<qxmssa>(GENKEYPAIR, XMSS_SHA2_10_256);
    qarray<uint8_t> pub;
    std::vector<qvfuzz::input> signed_inputs;

    fixture() {
        record->set_field<uint32_t>(TREEHEIGHT, 4);
        qxmss keygen(rand, record);
        keygen.gen_keypair();
        keygen.get_security(record);
        pub = record->get_field<qarray<uint8_t>>(PUBKEY);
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

std::vector<qvfuzz::input> qvfuzz::seeds() {
    const fixture& f = the();
    // keys of every length class: the own one given as bytes, one byte longer
    // and shorter, the OID and root alone, none at all
    qarray<uint8_t> longer = f.pub, shorter = f.pub.extract(0, f.pub.get_size() - 1),
                    no_seed = f.pub.extract(0, 36), none;
    longer.append(qarray<uint8_t>("00"));
    std::vector<input> out;
    for (const input& s : f.signed_inputs) {
        out.push_back(keyed(nullptr, s));
        out.push_back(keyed(&f.pub, s));
    }
    for (const qarray<uint8_t>* key : {&longer, &shorter, &no_seed, &none})
        out.push_back(keyed(key, f.signed_inputs[0]));
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fixture& f = the();
    const qvfuzz::keyed_input in = qvfuzz::split_keyed(data, size);
    auto copy = std::make_shared<qxmssa>(f.record);
    if (!in.own_key) copy->set_field<qarray<uint8_t>>(PUBKEY, in.key);
    const qarray<uint8_t> key = copy->get_field<qarray<uint8_t>>(PUBKEY);
    const qarray<uint8_t> before = copy->get_field<qarray<uint8_t>>(PRVKEY);
    qxmss engine(f.rand, copy);
    const uint32_t status = qvfuzz::verify_checked(engine, in.data, in.size);
    if (status != 0)
        qvfuzz::require(status == 0x1E31049F, "status other than the verification failure");
    else
        qvfuzz::require(
            key == f.pub && std::find(f.signed_inputs.begin(), f.signed_inputs.end(),
                                      qvfuzz::input(in.data, in.data + in.size)) != f.signed_inputs.end(),
            "an input nobody signed verified");
    engine.get_security(copy);
    qvfuzz::require(copy->get_field<qarray<uint8_t>>(PRVKEY) == before &&
                        copy->get_field<qarray<uint8_t>>(PUBKEY) == key &&
                        copy->get_field<std::vector<qarray<uint8_t>>>(STACK).empty(),
                    "verification changed the record");
    return 0;
}
