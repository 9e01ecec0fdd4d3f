// Fuzz target of LTE decapsulation: the first byte chooses the receiving record
// (PDCP or RLC, sequence-number length, cipher and integrity pair, data or
// control PDU type, window), the rest is the received PDU. Besides crashes and
// sanitizer reports it traps when a refused PDU leaves output behind or moves
// SEQNUM, HFNI, LENGTHIND or the window, and it runs the header field reader
// over the same bytes.
#include <memory>
#include <string>

#include "qlte.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

struct pair {
    cipher_t cipher;
    auth_t auth;
    uint32_t icvlen;
};
const pair pairs[] = {
    {NULL_CIPHER, NULL_AUTH, 4}, {SNOWE, SNOWA, 4},          {AES_CTR, AES_CMAC, 4},  {ZUCE, ZUCA, 4},
    {SNOWV, SNOWVA, 8},          {SNOWV_GCM, NULL_AUTH, 16}, {AES_CTR, NULL_AUTH, 4}, {NULL_CIPHER, ZUCA, 4}};
struct layer {
    protocol_t type;
    int snlen;
};
const layer layers[] = {{LTE, 5},  {LTE, 7}, {LTE, 12}, {LTE, 15}, {LTE, 16},
                        {LTE, 18}, {RLC, 5}, {RLC, 7},  {RLC, 12}};

constexpr std::size_t kPairs = sizeof pairs / sizeof pairs[0];
constexpr std::size_t kLayers = sizeof layers / sizeof layers[0];

// Selector: pair in bits 0..2, layer from bits 3..6 (modulo), bit 7 a window
// and a control PDU of the type of bits 1..2.
std::shared_ptr<qltesa> record_for(uint8_t s, direction_t dir) {
    const pair& p = pairs[s % kPairs];
    const layer& l = layers[(s >> 3) % kLayers];
    const bool special = (s & 0x80) != 0;
    const uint32_t keylen = p.cipher == SNOWV || p.cipher == SNOWV_GCM ? 32 : 16;
    auto ck = std::make_shared<qarray<uint8_t>>(qvfuzz::pattern(keylen));
    auto ak = std::make_shared<qarray<uint8_t>>(qvfuzz::pattern(p.auth == SNOWVA ? 32 : 16, 0x5A));
    const uint32_t mask = (1u << l.snlen) - 1;
    return std::make_shared<qltesa>([&] {
        qltesa::params v;
        v.direction = dir;
        v.type = l.type;
        v.cipher = p.cipher;
        v.auth = p.auth;
        v.snlen = l.snlen;
        v.datactrl = !special || (s & 0x06) == 0;
        v.pollbit = s & 1;
        v.extension = (s & 2) != 0;
        v.pdutype = static_cast<uint8_t>(special ? (s >> 1) & 3 : 0);
        v.hdrext = static_cast<uint8_t>(s & 3);
        v.pgkindex = uint8_t{1};
        v.sdutype = uint8_t{1};
        v.bearer = uint8_t{0x0B};
        v.ptkindent = uint16_t{0x1234};
        v.kdid = uint16_t{0x4321};
        v.seqnum = mask - 2;
        v.hfni = 0x15u;
        v.nmp = 3u;
        v.hrw = 2u;
        v.fresh = 0x01020304u;
        v.icvlen = p.icvlen;
        v.ckeylen = keylen;
        v.akeylen = keylen;
        v.bitmaplen = special ? 32u : 0u;
        v.sufi = qarray<uint8_t>(std::string("AABB"));
        v.cipherkey = *ck;
        v.authkey = *ak;
        return v;
    }());
}

}  // namespace

// PDUs of every selector, made by the sending side across the wrap of the
// sequence number.
std::vector<qvfuzz::input> qvfuzz::seeds() {
    std::vector<input> out;
    for (unsigned s = 0; s < 256; s += 5) {
        auto sa = record_for(static_cast<uint8_t>(s), UPLINK);
        auto rand = std::make_shared<qrand>(s);
        std::string replay = "NORMAL";
        qlte sender(rand, sa, replay);
        for (uint32_t n : {0u, 1u, 124u, 126u, 300u})
            out.push_back(with_selector(static_cast<uint8_t>(s), encap(sender, pattern(n))));
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    auto sa = record_for(data[0], UPLINK);
    auto rand = std::make_shared<qrand>(1);
    std::string replay = "NORMAL";
    qlte engine(rand, sa, replay);
    const uint32_t seqnum = sa->get_field<uint32_t>(SEQNUM), hfni = sa->get_field<uint32_t>(HFNI);
    const uint16_t lengthind = sa->get_field<uint16_t>(LENGTHIND);
    const qarray<uint8_t> bitmap = sa->get_field<qarray<uint8_t>>(BITMAP);
    uint32_t status = 0;
    const qarray<uint8_t> out = qvfuzz::decap_checked(engine, LTE, data + 1, size - 1, &status);
    if (status != 0) {
        if (sa->get_field<uint32_t>(SEQNUM) != seqnum || sa->get_field<uint32_t>(HFNI) != hfni ||
            sa->get_field<uint16_t>(LENGTHIND) != lengthind ||
            sa->get_field<qarray<uint8_t>>(BITMAP) != bitmap)
            qvfuzz::fail("a refused PDU moved SEQNUM, HFNI, LENGTHIND or the window");
        qvfuzz::require(out.empty(), "a refused PDU left output behind");
    }
    // The header field reader over the same bytes: inside the PDU, or 0 with error 5.
    qarray<uint8_t> pdu(data + 1, static_cast<uint32_t>(size - 1));
    for (field_t f :
         {DATACTRL, PDUTYPE, SEQNUM, FMS, HRW, NMP, BITMAPLEN, HFNI, SUFI, RSN, PTKINDENT, SDUTYPE}) {
        engine.update_status(0);
        const uint64_t v = engine.get_field(f, pdu);
        if (engine.get_status() != 0) qvfuzz::require(v == 0, "a refused field read gave a value");
    }
    return 0;
}
