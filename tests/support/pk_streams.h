// What the public-key generator tests read of a stream: its engine's key mode
// (and whether it has one), and a generator input of one stream element.
#pragma once

#include <memory>
#include <string>

#include "genvec_input.h"
#include "qsignature.h"
#include "qstream.h"

namespace qvtest {

// Key mode of a stream's engine; GENKEYPAIR for none is told apart by `has`.
struct engine_view {
    bool has = false;
    Quorvex::keymode_t mode = Quorvex::GENKEYPAIR;
};

inline engine_view engine_of(Quorvex::qstream& s) {
    std::shared_ptr<Quorvex::qprotocol> engine;
    s.get_engine(engine);
    engine_view v;
    if (Quorvex::qsignature* sig = Quorvex::signature_of(engine)) {
        v.has = true;
        v.mode = sig->key_mode();
    }
    s.get_engine(engine);  // hand it back
    return v;
}

// Generator input of one stream "s" of three packets holding the protocol elements.
inline std::shared_ptr<tinyxml2::XMLDocument> one_stream_doc(const std::string& protocol_xml,
                                                             const std::string& datalen = "0..90") {
    return parse(quorvex_doc("zqx", "<general/><stream name=\"s\" number=\"1\" packets=\"3\" datalen=\"" +
                                        datalen + "\">" + protocol_xml + "</stream>"));
}

}  // namespace qvtest
