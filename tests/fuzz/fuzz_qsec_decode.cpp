// Fuzz target of the SEC shared-descriptor readers: the first byte chooses the
// record the block is read into (kind, direction, cipher or mode, array
// lengths) and the byte order it was built with, the rest is the descriptor.
// Besides crashes and sanitizer reports it traps when the header reader claims
// more words than it was given, when a check or a refused read changed the
// record, when the record's own descriptor does not read back into it, and
// when an accepted one is not what the builder makes of the record read.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/hex.h"
#include "../support/record_xml.h"
#include "qipsecsa.h"
#include "qltesa.h"
#include "qmacsecsa.h"
#include "qrand.h"
#include "qsec.h"
#include "qsrtpsa.h"
#include "qtlsa.h"
#include "qvfuzz.h"
#include "qwifisa.h"
#include "qwimaxsa.h"
#include "qxml.h"

using namespace Quorvex;
using PlatformVx::qsec;
using qvtest::hex;

namespace {

using bytes = qarray<uint8_t>;

// One row of the selector's table: the protocol the descriptor is read as, a maker that builds a
// new record for every call, and a reader of that record's DIRECTION through its concrete type,
// which xml_of needs to print the record.
struct shape {
    protocol_t kind;
    std::function<std::shared_ptr<qsecass>()> make;
    direction_t (*direction)(qsecass&);
};

// The cast is to a reference, so a record that is not an R throws std::bad_cast; shape_of pairs
// this reader with the same R its maker builds.
template <class R>
direction_t direction_of(qsecass& r) {
    return dynamic_cast<R&>(r).template get_field<direction_t>(DIRECTION);
}

// The fill lambda is copied into the maker, so it outlives this call; each call to make starts
// from a default R and applies the same settings, giving identical records run after run.
template <class R>
shape shape_of(protocol_t kind, std::function<void(R&)> fill) {
    return {kind,
            [fill] {
                auto r = std::make_shared<R>();
                fill(*r);
                return std::shared_ptr<qsecass>(r);
            },
            direction_of<R>};
}

// The params are built by a lambda called on the spot. The mode picks the cipher and ICV length:
// WIGIG gives AES_GCM with 16 bytes, anything else AES_CCM with 8. The window holds arlen / 8
// bytes, so 64 gives 8 zero bytes and 0 an empty one.
std::shared_ptr<qsecass> wifi(direction_t dir, protocol_t mode, uint16_t framectl, uint32_t arlen) {
    return std::make_shared<qwifisa>([&] {
        qwifisa::params p;
        p.direction = dir;
        p.mode = mode;
        p.cipher = mode == WIGIG ? AES_GCM : AES_CCM;
        p.addr1 = 1;
        p.addr2 = 2;
        p.addr3 = 3;
        p.addr4 = 4;
        p.pn = 0x123456789ABCull;
        p.framectl = framectl;
        p.seqctl = 0x10;
        p.qosctl = 0xA700;
        p.keyid = 1;
        p.icvlen = mode == WIGIG ? 16u : 8u;
        p.cipherkey = bytes(16);
        p.arlen = arlen;
        p.arwin = bytes(arlen / 8);
        return p;
    }());
}

// Built once, on first use. The order and size of this table fix what every selector byte means:
// shape_for takes the low seven bits modulo the size, so with these 18 rows selector 0x13 picks
// row 1, and 0x93 picks row 1 read little-endian.
const std::vector<shape>& shapes() {
    static const std::vector<shape> table = {
        shape_of<qipsecsa>(IPSEC,
                           [](qipsecsa& r) {
                               r.set_field<ipmode_t>(MODE, TUNNEL);
                               r.set_field<cipher_t>(CIPHER, AES_GCM);
                               r.set_field<auth_t>(AUTH, NULL_AUTH);
                               r.set_field<bytes>(SALT, hex("01020304"));
                               r.set_field<bytes>(IV, hex("0102030405060708"));
                               r.set_field<bytes>(SOURCE, hex("C0000201"));
                               r.set_field<bytes>(DESTINATION, hex("C6336407"));
                               r.set_field<uint8_t>(TTLHOP, 64);
                           }),
        shape_of<qipsecsa>(IPSEC,
                           [](qipsecsa& r) {
                               r.set_field<direction_t>(DIRECTION, DECAP);
                               r.set_field<cipher_t>(CIPHER, AES_CCM);
                               r.set_field<uint32_t>(IVLEN, 8);
                               r.set_field<uint32_t>(ICVLEN, 16);
                               r.set_field<bytes>(SALT, hex("AABBCC"));
                               r.set_field<uint32_t>(ARLEN, 64);
                               r.set_field<bytes>(ARWIN, hex("0000000000000003"));
                           }),
        shape_of<qipsecsa>(IPSEC,
                           [](qipsecsa& r) {
                               r.set_field<iana_t>(VERSION, IPV6);
                               r.set_field<cipher_t>(CIPHER, AES_CTR);
                               r.set_field<auth_t>(AUTH, AES_XCBC_MAC);
                               r.set_field<bytes>(SALT, hex("11223344"));
                               r.set_field<bytes>(IV, hex("0102030405060708"));
                               r.set_field<bytes>(SOURCE, hex("20010DB8000000000000000000000001"));
                               r.set_field<bytes>(DESTINATION, hex("20010DB8000000000000000000000002"));
                           }),
        shape_of<qipsecsa>(IPSEC,
                           [](qipsecsa& r) {
                               r.set_field<cipher_t>(CIPHER, TDES_CBC);
                               r.set_field<auth_t>(AUTH, HMAC_SHA1);
                               r.set_field<uint32_t>(ICVLEN, 12);
                               r.set_field<bytes>(IV, hex("1112131415161718"));
                           }),
        shape_of<qmacsecsa>(MACSEC,
                            [](qmacsecsa& r) {
                                r.set_field<macsecmode_t>(MODE, AES_GCM_128);
                                r.set_field<uint64_t>(SCI, 0x0011223344556677ull);
                            }),
        shape_of<qmacsecsa>(MACSEC,
                            [](qmacsecsa& r) {
                                r.set_field<direction_t>(DIRECTION, DECAP);
                                r.set_field<macsecmode_t>(MODE, AES_GCM_XPN_256);
                                r.set_field<bytes>(SALT, hex("A0A1A2A3A4A5A6A7A8A9AAAB"));
                                r.set_field<uint32_t>(ARLEN, 32);
                                r.set_field<bytes>(ARWIN, hex("80000001"));
                            }),
        shape_of<qsrtpsa>(SRTP,
                          [](qsrtpsa& r) {
                              r.set_field<srtpcipher_t>(CIPHER, AES_CTR_SHA1);
                              r.set_field<uint32_t>(ICVLEN, 10);
                              r.set_field<bool>(MKI, true);
                              r.set_field<bytes>(MKIDATA, hex("CAFE"));
                              r.set_field<bytes>(SALT, hex("101112131415161718191A1B1C1D"));
                          }),
        shape_of<qsrtpsa>(SRTP,
                          [](qsrtpsa& r) {
                              r.set_field<direction_t>(DIRECTION, DECAP);
                              r.set_field<srtpcipher_t>(CIPHER, AEAD_AES_128_GCM);
                              r.set_field<uint32_t>(ICVLEN, 16);
                              r.set_field<uint32_t>(ARLEN, 128);
                              r.set_field<bytes>(SALT, hex("202122232425262728292A2B"));
                              r.set_field<bytes>(ARWIN, hex("00000000000000000000000000000001"));
                          }),
        shape_of<qsrtpsa>(SRTP,
                          [](qsrtpsa& r) {
                              r.set_field<direction_t>(DIRECTION, DECAP);
                              r.set_field<srtpcipher_t>(CIPHER, AEAD_AES_256_CCM_8);
                              r.set_field<uint32_t>(ICVLEN, 8);
                              r.set_field<uint32_t>(ARLEN, 64);
                              r.set_field<bytes>(ARWIN, hex("F000000000000000"));
                          }),
        shape_of<qtlsa>(TLS,
                        [](qtlsa& r) {
                            r.set_field<tls_ciphersuite_t>(CIPHERSUITE, TLS_RSA_WITH_AES_128_CBC_SHA);
                            r.set_field<bytes>(IV, hex("000102030405060708090A0B0C0D0E0F"));
                        }),
        shape_of<qtlsa>(TLS,
                        [](qtlsa& r) {
                            r.set_field<direction_t>(DIRECTION, DECAP);
                            r.set_field<tlsver_t>(VERSION, DTLS);
                            r.set_field<tls_ciphersuite_t>(CIPHERSUITE, TLS_RSA_WITH_AES_128_GCM_SHA256);
                            r.set_field<uint32_t>(ARLEN, 64);
                            r.set_field<bytes>(ARWIN, hex("00000000000000FF"));
                        }),
        shape_of<qtlsa>(TLS,
                        [](qtlsa& r) {
                            r.set_field<direction_t>(DIRECTION, DECAP);
                            r.set_field<tls_ciphersuite_t>(CIPHERSUITE, TLS_RSA_WITH_AES_128_CCM_8);
                            r.set_field<bytes>(IV, hex("A0A1A2A3A4A5A6A7"));
                            r.set_field<uint32_t>(IVLEN, 8);
                            r.set_field<uint32_t>(ICVLEN, 8);
                        }),
        shape_of<qtlsa>(TLS,
                        [](qtlsa& r) {
                            r.set_field<tlsver_t>(VERSION, TLS10);
                            r.set_field<tls_ciphersuite_t>(CIPHERSUITE, TLS_RSA_WITH_RC4_128_SHA);
                        }),
        {WIFI, [] { return wifi(ENCAP, WIFI, 0x0841, 0); }, direction_of<qwifisa>},
        {WIGIG, [] { return wifi(DECAP, WIGIG, 0x11C1, 64); }, direction_of<qwifisa>},
        shape_of<qwimaxsa>(WIMAX,
                           [](qwimaxsa& r) {
                               r.set_field<direction_t>(DIRECTION, DECAP);
                               r.set_field<wimaxmode_t>(MODE, OFDM);
                               r.set_field<uint32_t>(ARLEN, 64);
                               r.set_field<bytes>(ARWIN, hex("FFFFFFFFFFFFFFFF"));
                           }),
        shape_of<qltesa>(LTE,
                         [](qltesa& r) {
                             r.set_field<direction_t>(DIRECTION, UPLINK);
                             r.set_field<int>(SNLEN, 5);
                         }),
        shape_of<qltesa>(RLC,
                         [](qltesa& r) {
                             r.set_field<direction_t>(DIRECTION, DOWNLINK);
                             r.set_field<int>(SNLEN, 12);
                         }),
    };
    return table;
}

// Bit 7 of the selector is left out here, because endian_for uses it for the byte order.
const shape& shape_for(uint8_t choice) { return shapes()[(choice & 0x7F) % shapes().size()]; }
endian_t endian_for(uint8_t choice) { return (choice & 0x80) != 0 ? LITTLE : BIG; }

// The printed record is the snapshot compared before and after each read, so any change to a field
// shows as a text difference.
std::string xml_of(const shape& s, qsecass& r) { return qvtest::xml_of(r, s.direction(r)); }

// A qsec with the given byte order and seed writes the record's descriptor into out, which is then
// copied out by value.
bytes built(protocol_t kind, const std::shared_ptr<qsecass>& record, endian_t e, unsigned long seed) {
    qsec::sgt_t settings;
    settings.endian = e;
    qsec sec(settings, seed);
    std::shared_ptr<bytes> out;
    sec.get_shared(out, kind, record);
    return *out;
}

}  // namespace

// The descriptor of every table entry in both byte orders.
std::vector<qvfuzz::input> qvfuzz::seeds() {
    // Two seeds per row, one per byte order; row indexes stay below 128, so shape_for maps each
    // choice back to its row.
    std::vector<input> out;
    for (size_t i = 0; i < shapes().size(); ++i)
        for (uint8_t order : {0x00, 0x80}) {
            const uint8_t choice = uint8_t(i) | order;
            const shape& s = shape_for(choice);
            out.push_back(with_selector(choice, built(s.kind, s.make(), endian_for(choice), 1)));
        }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // An empty input has no selector byte; inputs over 64 KiB are skipped so a run stays short.
    if (size == 0 || size > (1u << 16)) return 0;
    const shape& s = shape_for(data[0]);
    const endian_t e = endian_for(data[0]);
    // The descriptor in a block of exactly its size, so that a read past it shows.
    const std::vector<uint8_t> descriptor(data + 1, data + size);

    qsec::operation_t op;
    // When the header is readable, op.words counts 32-bit words and must cover at least the header
    // while staying inside the bytes given; a 10-byte descriptor, for example, allows at most 2
    // words.
    const bool readable = qsec::read_operation(descriptor.data(), descriptor.size(), op);
    if (readable)
        qvfuzz::require(op.words >= 2 && op.words * 4u <= descriptor.size(), "a header beyond the bytes");

    // The record readers take a qarray, so the bytes are copied once more; the record is made new
    // here so that before is what every read is compared against.
    const bytes shared(descriptor.data(), uint32_t(descriptor.size()));
    std::shared_ptr<qsecass> record = s.make();
    const std::string before = xml_of(s, *record);
    // describes only compares the descriptor with the record, so the record must read the same
    // afterwards whatever it answers.
    const bool described = qsec::describes(shared, s.kind, e, *record);
    qvfuzz::require(xml_of(s, *record) == before, "a check against the record changed it");
    // A descriptor that matches the record holds exactly what the record already has, so reading
    // it in must succeed and change no field.
    if (described) {
        qvfuzz::require(qsec::read_pdb(shared, s.kind, e, *record) && xml_of(s, *record) == before,
                        "the record's own descriptor does not read back into it");
        return 0;
    }
    // A refused read must leave the record as it was, with no field partly written.
    if (!qsec::read_pdb(shared, s.kind, e, *record)) {
        qvfuzz::require(xml_of(s, *record) == before, "a refused descriptor changed the record");
        return 0;
    }
    // read_pdb accepted the block, so its header must have been readable and name this shape's
    // protocol; op is used below to size the comparison.
    qvfuzz::require(readable && op.identifies(s.kind), "a block read without its OPERATION word");
    // The builder draws the TLS option bit; LTE and RLC draws are left out.
    if (s.kind == LTE || s.kind == RLC) return 0;
    // Seed 1 is what the seeds were built with; for the other protocols the builder's draws are
    // taken to give the same bytes for any seed.
    unsigned long seed = 1;
    // The builder takes the TLS option bit from the first getbool of qrand(seed), so the smallest
    // seed from 1 whose first draw equals bit 1 of byte 7 is sought; rebuilding with it gives that
    // bit as the input had it.
    if (s.kind == TLS)
        while (qrand(seed).getbool() != ((shared[7] & 2) != 0)) ++seed;
    // The descriptor is rebuilt from the record that was just read in, not from a new one, so
    // every field the reader set reaches the builder.
    const bytes again = built(s.kind, record, e, seed);
    // Only the first op.words * 4 bytes are compared, so bytes after the length the header claims
    // may hold anything; a header of 6 words compares 24 bytes.
    qvfuzz::require(again == shared.extract(0, op.words * 4), "an accepted descriptor is not the record's");
    return 0;
}
