// Fuzz target of LMS verification under one H5 key: the first input byte
// chooses the public key (the pair's own, or bytes of the input of any length
// up to 127: qvfuzz_pubkey.h), the rest is message || signature. Besides
// crashes and sanitizer reports it traps when verification throws, changes its
// input or reports nothing afresh, reports anything but success or one of its
// failure statuses, accepts anything but the pair's own key and an input the
// key really signed, or changes the record.
#include <algorithm>
#include <iostream>
#include <set>
#include <sstream>
#include <vector>

#include "qlms.h"
#include "qvfuzz_engine.h"
#include "qvfuzz_pubkey.h"

using namespace Quorvex;

namespace {

struct fixture {
    std::shared_ptr<qrand> rand = std::make_shared<qrand>(77);
    std::shared_ptr<qlmsa> record;
    qarray<uint8_t> pub;
    std::vector<qvfuzz::input> signed_inputs;

    fixture() {
        std::ostringstream quiet;
        auto* err = std::cerr.rdbuf(quiet.rdbuf());
        auto* out = std::cout.rdbuf(quiet.rdbuf());
        qlms keygen(rand);
        keygen.gen_keypair();
        keygen.get_security(record);
        pub = record->get_field<qarray<uint8_t>>(PUBKEY);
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

std::vector<qvfuzz::input> qvfuzz::seeds() {
    const fixture& f = the();
    // keys of every length class: the own one given as bytes, one byte longer,
    // 24 bytes of no LMS type (the length such a key must have), none at all
    qarray<uint8_t> longer = f.pub, rootless = f.pub.extract(0, 24), none;
    longer.append(qarray<uint8_t>("00"));
    rootless[3] = 0;
    std::vector<input> out;
    for (const input& s : f.signed_inputs) {
        out.push_back(keyed(nullptr, s));
        out.push_back(keyed(&f.pub, s));
    }
    for (const qarray<uint8_t>* key : {&longer, &rootless, &none})
        out.push_back(keyed(key, f.signed_inputs[0]));
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fixture& f = the();
    const qvfuzz::keyed_input in = qvfuzz::split_keyed(data, size);
    auto copy = std::make_shared<qlmsa>(f.record);
    if (!in.own_key) copy->set_field<qarray<uint8_t>>(PUBKEY, in.key);
    const qarray<uint8_t> key = copy->get_field<qarray<uint8_t>>(PUBKEY);
    const qarray<uint8_t> before = copy->key_in_place(PRVKEY).extract(0, 4);
    qlms engine(f.rand, copy);
    std::ostringstream quiet;
    auto* err = std::cerr.rdbuf(quiet.rdbuf());
    const uint32_t status = qvfuzz::verify_checked(engine, in.data, in.size);
    std::cerr.rdbuf(err);

    static const std::set<uint32_t> sites = {347, 375, 383, 391, 399, 407, 470};
    if (status != 0)
        qvfuzz::require((status >> 16) == 0x1F31 && sites.count(status & 0xFFFF) == 1,
                        "status outside the sites");
    else
        qvfuzz::require(
            key == f.pub && std::find(f.signed_inputs.begin(), f.signed_inputs.end(),
                                      qvfuzz::input(in.data, in.data + in.size)) != f.signed_inputs.end(),
            "an input nobody signed verified");
    engine.get_security(copy);
    qvfuzz::require(
        copy->key_in_place(PRVKEY).extract(0, 4) == before && copy->get_field<qarray<uint8_t>>(PUBKEY) == key,
        "verification changed the record");
    return 0;
}
