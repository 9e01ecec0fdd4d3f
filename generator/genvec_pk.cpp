// Conventions of the public-key kinds: key mode pick, signed number pick, key
// texts and their decoding, stream registration with the key-mode remaps,
// the keyed packet operation and post-processing. The kinds plug in through
// the engine adapter (qengines.h); their drawing cases hold only what is their own.
#include "genvec_pk.h"

#include <cctype>
#include <string>

#include "genvec.h"
#include "genvec_shown.h"
#include "qengines.h"
#include "qkinds.h"

namespace Quorvex {

namespace genvec_pk {

namespace {

// The adapter row of a keyed kind.
const qengines::row& row_of(protocol_t kind) {
    const qengines::row* row = qkinds::keyed(kind) ? qengines::find(kind) : nullptr;
    if (!row) throw std::runtime_error("no public-key engine for " + EnumString<protocol_t>::From(kind));
    return *row;
}

record_ptr present(record_ptr record) {
    if (!record) throw std::runtime_error("a public-key stream without its record");
    return record;
}

// How a refusal names a key attribute after "the attribute ": a private key
// by its length only (its digits are never printed, not even those of a text
// that is no key), a public key with its value, cut after 64 characters.
std::string key_named(const std::string& text, const char* which) {
    constexpr size_t cut = 64;
    if (secret_attribute(which) || text.size() <= cut) return shown(which, text);
    return which + ("=" + text.substr(0, cut) + "... (") + std::to_string(text.size()) + " characters)";
}

}  // namespace

bool key_texts::take(const char* name, const std::string& upper_value) {
    const std::string n = name;
    if (n == "prvkey")
        prv = upper_value;
    else if (n == "pubkey")
        pub = upper_value;
    else
        return false;
    return true;
}

std::string der_of(const std::string& text, const char* which) {
    bool hex = text.size() % 2 == 0;
    for (char c : text) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    if (!hex) throw std::runtime_error("the attribute " + key_named(text, which) + " is not hexadecimal");
    std::string der;
    CryptoPP::StringSource(text, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(der)));
    return der;
}

void load_der(const std::string& text, const char* which, const char* kind,
              const std::function<void(CryptoPP::BufferedTransformation&)>& load) {
    CryptoPP::StringSource source(der_of(text, which), true);
    try {
        load(source);
    } catch (const std::exception& e) {
        const char* role = secret_attribute(which) ? "private" : "public";
        throw std::runtime_error("the attribute " + key_named(text, which) + " is no DER " + kind + " " +
                                 role + " key (" + e.what() + ")");
    }
}

const char* key_mode_list(protocol_t kind, direction_t dir) {
    if (qkinds::encrypts(kind))
        return dir == ENCAP ? "GENKEYPAIR:PKISIGN:RSAENCRYPT" : "PKIVERIFY:RSADECRYPT";
    return dir == ENCAP ? "GENKEYPAIR:PKISIGN" : "PKIVERIFY";
}

record_ptr copy_record(protocol_t kind, const record_ptr& record) {
    return present(row_of(kind).copy(record));
}

record_ptr stream_record(protocol_t kind, qstream& stream) {
    return present(row_of(kind).from_stream(stream));
}

engine_ptr engine_on(protocol_t kind, rand_ptr& rand, record_ptr& record) {
    return row_of(kind).make(rand, record, "NORMAL");
}

uint32_t expected_status(keymode_t mode, uint32_t status) {
    return mode == PKIVERIFY && (status >> 16 & 0xFF) == 0 ? 0 : status;
}

keymode_t mode_of(const record_ptr& record) {
    qkeyrecord* keyed = keyrecord_of(record);
    if (!keyed) throw std::runtime_error("a public-key stream whose record has no key mode");
    return keyed->key_mode();
}

void operate(qsignature& engine, keymode_t mode, bytes_ptr& in, bytes_ptr& out) {
    switch (mode) {
        case GENKEYPAIR:
            engine.gen_keypair();
            in = std::make_shared<qarray<uint8_t>>();
            out = std::make_shared<qarray<uint8_t>>();
            return;
        case PKISIGN:
            engine.sign(in, out);
            out = std::make_shared<qarray<uint8_t>>(in->get_size() + out->get_size());
            return;
        case RSAENCRYPT:
        case RSADECRYPT:
            engine.encrypt(in, out);
            return;
        default:
            engine.sign(in, out);
            out->insert(0, *in);
            in = std::make_shared<qarray<uint8_t>>();
            return;
    }
}

void packet_arrays(protocol_t kind, keymode_t mode, const bytes_ptr& in, const bytes_ptr& out,
                   bytes_ptr& input, bytes_ptr& expected, uint32_t& outlen) {
    if (mode == PKISIGN) {
        input = in;
        expected = out;
        outlen = out->get_size();
    } else if (kind == RSA && mode == RSADECRYPT) {
        // The device decrypts the ciphertext; its answer is the payload.
        input = out;
        expected = in;
        outlen = in->get_size();
    } else if (kind == RSA && mode != PKIVERIFY) {
        // The device encrypts; the producer decrypts its answer back.
        input = in;
        expected = std::make_shared<qarray<uint8_t>>(*in);
        outlen = out->get_size();
    } else {
        input = out;
        expected = std::make_shared<qarray<uint8_t>>();
        outlen = 0;
    }
}

}  // namespace genvec_pk

keymode_t genvec::pick_key_mode(const frame& f) {
    keymode_t mode = GENKEYPAIR;
    EnumString<keymode_t>::To(mode, rand->getstr(genvec_pk::key_mode_list(f.kind, f.dir)));
    return mode;
}

bool genvec::signed_number(const tinyxml2::XMLElement* sec, const char* name, const std::string& upper_value,
                           int32_t& value) {
    if (upper_value.find(':') != std::string::npos) {
        try {
            value = rand->get_int(upper_value.c_str());
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("the attribute ") + name + "=" + upper_value +
                                     " is no list a:b of numbers (" + e.what() + ")");
        }
        return true;
    }
    // Only a whole integer counts: "100..200" is no number, not 100.
    std::size_t i = 0;
    while (i < upper_value.size() && std::isspace(static_cast<unsigned char>(upper_value[i]))) ++i;
    if (i < upper_value.size() && (upper_value[i] == '-' || upper_value[i] == '+')) ++i;
    const std::size_t digits = i;
    while (i < upper_value.size() && std::isdigit(static_cast<unsigned char>(upper_value[i]))) ++i;
    const std::size_t end = i;
    while (i < upper_value.size() && std::isspace(static_cast<unsigned char>(upper_value[i]))) ++i;
    if (end == digits || i != upper_value.size()) {
        kept_drawn(name, upper_value, "a signed number of 32 bits or a list a:b of them");
        return false;
    }
    query(sec, name, value);
    int32_t read = 0;
    return sec->QueryIntAttribute(name, &read) == tinyxml2::XML_SUCCESS;
}

void genvec::register_pk_stream(const frame& f, std::shared_ptr<qsecass> record) {
    const keymode_t keymode = genvec_pk::mode_of(record);
    const direction_t dir = keymode == PKIVERIFY || keymode == RSADECRYPT ? DECAP : ENCAP;
    const bool postprocess = keymode == PKISIGN || keymode == RSAENCRYPT;
    // The engine always works on a copy; the stream keeps the record as drawn.
    auto engine_on_copy = [&](keymode_t copy_mode) {
        genvec_pk::record_ptr copy = genvec_pk::copy_record(f.kind, record);
        keyrecord_of(copy)->set_key_mode(copy_mode);
        return genvec_pk::engine_on(f.kind, rand, copy);
    };
    std::shared_ptr<qstream> stream;
    if (mode == 2) {
        // Read back: the receiving-side engine the stream ends with in memory.
        stream = std::make_shared<qstream>(streamname, dir, f.kind, postprocess, record);
        if (postprocess) postprocess_pk(stream, f.kind);
    } else {
        stream = std::make_shared<qstream>(streamname, dir, f.kind, postprocess, record,
                                           engine_on_copy(sending_copy_mode(f.kind, keymode)));
    }
    flows[streamname] = std::move(stream);
    ranges[streamname] = {packets, datalen};
}

void genvec::postprocess_pk(std::shared_ptr<qstream>& stream, protocol_t kind) {
    genvec_pk::record_ptr record = genvec_pk::stream_record(kind, *stream);
    keyrecord_of(record)->set_key_mode(receiving_mode(kind, genvec_pk::mode_of(record)));
    stream->set_engine(genvec_pk::engine_on(kind, rand, record));
}

}  // namespace Quorvex
