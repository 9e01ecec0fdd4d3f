// The rows from a kind's record to its engine.
#include "qengines.h"

#include <stdexcept>

#include "qconfident.h"
#include "qdsa.h"
#include "qecdsa.h"
#include "qecdsaed.h"
#include "qicmp.h"
#include "qintegrity.h"
#include "qip.h"
#include "qipsec.h"
#include "qkinds.h"
#include "qlms.h"
#include "qlte.h"
#include "qmacsec.h"
#include "qmemblob.h"
#include "qquorvex.h"
#include "qrsa.h"
#include "qsignature.h"
#include "qsrtp.h"
#include "qstatus.h"
#include "qstream.h"
#include "qtcp.h"
#include "qtls.h"
#include "qtls13.h"
#include "qudp.h"
#include "qwifi.h"
#include "qwimax.h"
#include "qxmss.h"

namespace Quorvex {
namespace qengines {

namespace {

template <class Rec>
using maker = engine_ptr (*)(rand_ptr& rand, std::shared_ptr<Rec>& record, const std::string& mode);

template <class Rec, maker<Rec> Make>
engine_ptr make_as(rand_ptr& rand, record_ptr& record, const std::string& mode) {
    std::shared_ptr<Rec> typed = std::dynamic_pointer_cast<Rec>(record);
    if (!typed) throw std::invalid_argument("an engine asked for on a record of another kind, or none");
    engine_ptr engine = Make(rand, typed, mode);
    record = typed;
    return engine;
}

template <class Rec>
record_ptr copy_as(const record_ptr& record) {
    std::shared_ptr<Rec> typed = std::dynamic_pointer_cast<Rec>(record);
    if (!typed) return nullptr;
    return std::make_shared<Rec>(typed);
}

template <class Rec>
record_ptr from_stream_as(qstream& stream) {
    std::shared_ptr<Rec> record;
    stream.get_security(record);
    return record;
}

template <class Rec, class Eng>
record_ptr take_back_as(qprotocol& engine) {
    auto* own = dynamic_cast<Eng*>(&engine);
    if (!own) return nullptr;
    std::shared_ptr<Rec> back;
    own->get_security(back);
    return back;
}

// The window's length 0: the receiving engine takes every number it is handed.
template <class Rec>
void set_receiving_as(qsecass& record, bool windowed) {
    auto& typed = static_cast<Rec&>(record);
    if (windowed) typed.template set_field<uint32_t>(ARLEN, 0);
    typed.template set_field<direction_t>(DIRECTION, DECAP);
}

// A row of an unkeyed kind, and of a keyed one (no receiving set-up).
template <class Rec, class Eng, maker<Rec> Make>
constexpr row packet_row(protocol_t kind, uint16_t site1 = 0, uint16_t site2 = 0, uint16_t site3 = 0) {
    return {kind,
            make_as<Rec, Make>,
            copy_as<Rec>,
            from_stream_as<Rec>,
            take_back_as<Rec, Eng>,
            set_receiving_as<Rec>,
            {site1, site2, site3}};
}
template <class Rec, class Eng, maker<Rec> Make>
constexpr row keyed_row(protocol_t kind) {
    return {kind,    make_as<Rec, Make>, copy_as<Rec>, from_stream_as<Rec>, take_back_as<Rec, Eng>,
            nullptr, {0, 0, 0}};
}

// The factory members in the one form of a row: with the record alone, with
// the random source, with the random source and the injected conditions.
template <class Rec, engine_ptr (*Get)(std::shared_ptr<Rec>&)>
engine_ptr plain(rand_ptr&, std::shared_ptr<Rec>& record, const std::string&) {
    return Get(record);
}
template <class Rec, engine_ptr (*Get)(rand_ptr&, std::shared_ptr<Rec>&)>
engine_ptr with_rand(rand_ptr& rand, std::shared_ptr<Rec>& record, const std::string&) {
    return Get(rand, record);
}
template <class Rec, engine_ptr (*Get)(rand_ptr&, std::shared_ptr<Rec>&, std::string)>
engine_ptr with_mode(rand_ptr& rand, std::shared_ptr<Rec>& record, const std::string& mode) {
    return Get(rand, record, mode);
}
engine_ptr established_tcp(rand_ptr&, std::shared_ptr<qtcpsa>& record, const std::string&) {
    return qquorvex::get_tcp(qtcp::ESTABLISHED, record);
}

// Protected-packet kinds: encapsulation (fwd) or decapsulation.
void run_as(const engine_ptr& engine, bytes_ptr& input, bytes_ptr& output, bool fwd) {
    if (fwd)
        engine->encap_packet(input, output);
    else
        engine->decap_packet(input, output);
}

// The signing step of a device: sign, except for XMSS, whose devices sign with
// the one-layer step (on an engine built from a record, the same bytes).
void device_sign(qprotocol& engine, qsignature& sig, bytes_ptr& input, bytes_ptr& output) {
    if (auto* xmss = dynamic_cast<qxmss*>(&engine))
        xmss->sign_nist(input, output);
    else
        sig.sign(input, output);
}

// Key-mode kinds: the sending side makes a key pair or a signature (or an RSA
// encryption), as the record's key mode says; the receiving side verifies (or
// decrypts an RSA ciphertext). The engine hands the record back with any new keys.
// A signing answer is the message followed by its signature (a key pair: by as
// many zeros); a ciphertext and a plaintext stand alone.
void run_keyed(const engine_ptr& engine, bytes_ptr& input, bytes_ptr& output, bool fwd) {
    qsignature& sig = *signature_of(engine);
    const keymode_t mode = sig.key_mode();
    const bool cipher = mode == RSAENCRYPT || mode == RSADECRYPT;
    if (fwd && mode == GENKEYPAIR)
        sig.gen_keypair();  // the output stays as many zeros as the input has
    else if (fwd && mode == RSAENCRYPT)
        sig.encrypt(input, output);
    else if (fwd)
        device_sign(*engine, sig, input, output);
    else if (mode == RSADECRYPT)
        sig.decrypt(input, output);
    else if (cipher)
        engine->decap_packet(input, output);
    else
        sig.verify(input);
    if (fwd && !cipher && !output->empty()) output->insert(0, *input);
}

// Builds the kind's engine on the record (a copy of the flow's), runs the
// packet as the kind runs (run_keyed for the keyed kinds, run_as for every
// other) and takes the engine's record back: the engine may have replaced or
// taken over the copy, so the record is whatever the engine hands out.
record_ptr run_packet(const row& row, rand_ptr& rand, const record_ptr& record, bytes_ptr& input,
                      bytes_ptr& output, bool fwd, uint32_t& status) {
    record_ptr given = record;
    engine_ptr engine = row.make(rand, given, "NORMAL");
    if (qkinds::keyed(row.kind))
        run_keyed(engine, input, output, fwd);
    else
        run_as(engine, input, output, fwd);
    status = engine->get_status();
    return row.take_back(*engine);
}

}  // namespace

// A kind whose sender refuses when its numbers run out names the sites here.
const row rows[] = {
    packet_row<qudpsa, qudp, plain<qudpsa, qquorvex::get_udp>>(UDPP),
    packet_row<qtcpsa, qtcp, established_tcp>(TCPP),
    packet_row<qicmpsa, qicmp, plain<qicmpsa, qquorvex::get_icmp>>(ICMPP),
    packet_row<qipsa, qip, plain<qipsa, qquorvex::get_ip>>(IP),
    packet_row<qipsecsa, qipsec, with_mode<qipsecsa, qquorvex::get_ipsec>>(IPSEC, qipsec::SITE_ROLLOVER),
    packet_row<qtlsa, qtls, with_mode<qtlsa, qquorvex::get_tls>>(TLS, qtls::SITE_TX_EXHAUSTED,
                                                                 qtls::SITE_MTE_WRAP, qtls::SITE_ETM_WRAP),
    packet_row<qtlsa13, qtls13, with_mode<qtlsa13, qquorvex::get_tls13>>(TLS13, qtls13::SITE_EXHAUSTED),
    packet_row<qmacsecsa, qmacsec, with_mode<qmacsecsa, qquorvex::get_macsec>>(MACSEC,
                                                                               qmacsec::SITE_ROLLOVER),
    packet_row<qwifisa, qwifi, with_mode<qwifisa, qquorvex::get_wifi>>(WIFI, qwifi::SITE_TX_EXHAUSTED),
    packet_row<qwifisa, qwifi, with_mode<qwifisa, qquorvex::get_wifi>>(WIGIG, qwifi::SITE_TX_EXHAUSTED),
    packet_row<qwimaxsa, qwimax, with_mode<qwimaxsa, qquorvex::get_wimax>>(WIMAX, qwimax::SITE_EXHAUSTED),
    packet_row<qsrtpsa, qsrtp, with_mode<qsrtpsa, qquorvex::get_srtp>>(SRTP, qsrtp::SITE_EXHAUSTED),
    packet_row<qltesa, qlte, with_mode<qltesa, qquorvex::get_lte>>(LTE, qlte::SITE_TX_COUNT),
    packet_row<qltesa, qlte, with_mode<qltesa, qquorvex::get_lte>>(RLC, qlte::SITE_TX_COUNT),
    packet_row<qintegritysa, qintegrity, plain<qintegritysa, qquorvex::get_integrity>>(INTEGRITY),
    packet_row<qconfidentsa, qconfident, plain<qconfidentsa, qquorvex::get_confident>>(CONFIDENT),
    packet_row<qmemblobsa, qmemblob, with_rand<qmemblobsa, qquorvex::get_blob>>(BLOB),
    keyed_row<qrsasa, qrsa, plain<qrsasa, qquorvex::get_rsa>>(RSA),
    keyed_row<qdsasa, qdsa, plain<qdsasa, qquorvex::get_dsa>>(DSA),
    keyed_row<qecdsafpsa, qecdsafp, plain<qecdsafpsa, qquorvex::get_ecdsafp>>(ECDSAFP),
    keyed_row<qecdsaf2msa, qecdsaf2m, plain<qecdsaf2msa, qquorvex::get_ecdsaf2m>>(ECDSAF2M),
    keyed_row<qecdsaedsa, qecdsaed, plain<qecdsaedsa, qquorvex::get_ecdsaed>>(ECDSAED),
    keyed_row<qxmssa, qxmss, with_rand<qxmssa, qquorvex::get_xmss>>(XMSS),
    keyed_row<qlmsa, qlms, with_rand<qlmsa, qquorvex::get_lms>>(LMS),
};

const unsigned count = sizeof rows / sizeof rows[0];

const row* find(protocol_t kind) {
    for (const row& r : rows)
        if (r.kind == kind) return &r;
    return nullptr;
}

// A value that is no kind is run through the TLS record and engine.
const row* serving(protocol_t kind) { return find(qkinds::find(kind) ? kind : TLS); }

bool run(protocol_t kind, rand_ptr& rand, record_ptr& record, bytes_ptr& input, bytes_ptr& output, bool fwd,
         uint32_t& status) {
    const row* r = serving(kind);
    if (!r || !record) return false;
    record = run_packet(*r, rand, record, input, output, fwd, status);
    return true;
}

bytes_ptr output_for(protocol_t kind, bool fwd, uint32_t inlen, uint32_t outlen) {
    if (!fwd) return std::make_shared<qarray<uint8_t>>();
    return std::make_shared<qarray<uint8_t>>(qkinds::expected_size(kind) ? outlen : inlen);
}

engine_ptr make(protocol_t kind, rand_ptr& rand, record_ptr& record, const std::string& mode) {
    const row* r = find(kind);
    if (!r) throw std::invalid_argument("no engine is built for " + qkinds::name(kind));
    return r->make(rand, record, mode);
}

void without_logs(qsecass& record) {
    if (auto* ipsec = dynamic_cast<qipsecsa*>(&record)) ipsec->set_field<bool>(AUDIT, false);
}

bool sender_ran_out(protocol_t kind, uint32_t status) {
    const row* r = find(kind);
    if (!r || status_error(status) != ERR_ROLLOVER) return false;
    const uint32_t site = status_site(status);
    for (uint16_t own : r->ran_out)
        if (own != 0 && own == site) return true;
    return false;
}

}  // namespace qengines
}  // namespace Quorvex
