// Drawing cases of the hash-based signature kinds. Their keys come from the
// generator's own random source (key generation draws from it), so a stream's
// key pair reproduces from the seed; registration follows the public-key
// conventions of genvec_pk.
#include <cstring>
#include <string>

#include "genvec.h"
#include "qlms.h"
#include "qlmsa.h"

namespace Quorvex {

// The LMS and LM-OTS defaults are drawn before any attribute is read, so the draws that follow
// keep their place whatever the element gives; "auth" and "otsauth" then replace them.
void genvec::draw_lms(frame& f) {
    keymode_t mode = pick_key_mode(f);
    lms_algorithm_t lms = LMS_SHA256_M32_H5;
    EnumString<lms_algorithm_t>::To(lms, rand->getstr("LMS_SHA256_M32_H5"));
    lmots_algorithm_t ots = LMOTS_SHA256_N32_W8;
    EnumString<lmots_algorithm_t>::To(
        ots, rand->getstr("LMOTS_SHA256_N32_W1:LMOTS_SHA256_N32_W2:LMOTS_SHA256_N32_W4:LMOTS_SHA256_N32_W8"));

    // The loop passes pubkey and prvkey without a word because they are read after it by
    // query_array; any other name not handled here goes to unknown_attribute.
    each_attribute(f.security, [&](const char* name, const std::string& value) {
        if (std::strcmp(name, "dir") == 0)
            pick(f.dir, value);
        else if (std::strcmp(name, "auth") == 0)
            pick(lms, value);
        else if (std::strcmp(name, "otsauth") == 0)
            pick(ots, value);
        else if (std::strcmp(name, "mode") == 0)
            pick(mode, value);
        else if (std::strcmp(name, "name") == 0)
            check_record_name(7555, "LMS", "LMSA", name, value);
        else if (std::strcmp(name, "pubkey") != 0 && std::strcmp(name, "prvkey") != 0)
            unknown_attribute(7569, "LMS", name, value);
    });

    auto prv = std::make_shared<qarray<uint8_t>>();
    auto pub = std::make_shared<qarray<uint8_t>>();
    query_array(f.security, "prvkey", *prv);
    query_array(f.security, "pubkey", *pub);

    std::shared_ptr<qlmsa> record;
    // GENKEYPAIR builds a record without keys. A missing private or public key has qlms draw a
    // fresh pair from rand. For example, with only pubkey given, prv is empty, so a new pair is
    // made and the given pubkey is not used.
    if (mode == GENKEYPAIR) {
        record = std::make_shared<qlmsa>(mode, lms, ots);
    } else if (prv->empty() || pub->empty()) {
        qlms maker(rand, lms, ots);
        maker.gen_keypair();
        // A nonzero status from gen_keypair stops the case and names the LMS/LM-OTS pair it was
        // asked for.
        if (maker.get_status() != 0)
            throw std::runtime_error("on line 7590 for LMS key generation refused : " +
                                     EnumString<lms_algorithm_t>::From(lms) + "/" +
                                     EnumString<lmots_algorithm_t>::From(ots));
        maker.get_security(record);
        // The record that get_security fills takes the mode picked above.
        record->set_key_mode(mode);
    } else {
        record = std::make_shared<qlmsa>(mode, lms, ots, prv, pub);
    }
    register_pk_stream(f, record);
}

}  // namespace Quorvex
