// ESP encapsulation and decapsulation of 64- and 1400-byte packets (tunnel mode,
// IPv4) with AES-128-GCM and AES-128-CBC/HMAC-SHA2-256-128, beside the bare
// mode-layer cost of the same bytes (the padded plain text, and for CBC the ICV
// data), so that the engine's own overhead reads as the ratio of the two.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ciphers.h"
#include "qipsec.h"

using namespace Quorvex;

namespace {

using bytes = qarray<uint8_t>;

enum kind { GCM128 = 0, CBC_SHA256 = 1 };

std::shared_ptr<qipsecsa> record(kind k, direction_t dir) {
    auto sa = std::make_shared<qipsecsa>();
    sa->set_field<direction_t>(DIRECTION, dir);
    sa->set_field<cipher_t>(CIPHER, k == GCM128 ? AES_GCM : AES_CBC);
    sa->set_field<auth_t>(AUTH, k == GCM128 ? NONE_AUTH : HMAC_SHA2_256);
    sa->set_field<bytes>(CIPHERKEY, bytes(16));
    sa->set_field<bytes>(SALT, bytes(k == GCM128 ? 4 : 0));
    sa->set_field<bytes>(IV, bytes(k == GCM128 ? 8 : 16));
    sa->set_field<uint32_t>(ICVLEN, 16);
    sa->set_field<bytes>(SOURCE, bytes(4));
    sa->set_field<bytes>(DESTINATION, bytes(4));
    sa->set_field<iana_t>(NH, static_cast<iana_t>(253));
    // No window and no extended numbers: the receiver stores nothing, so one
    // packet can be opened again and again at full cost.
    sa->set_field<bool>(USEXT, false);
    return sa;
}

struct engine {
    std::shared_ptr<qrand> rand = std::make_shared<qrand>(1);
    std::string replay = "NORMAL";
    std::shared_ptr<qipsecsa> sa;
    qipsec e;
    engine(kind k, direction_t dir) : sa(record(k, dir)), e(rand, sa, replay) {}
};

void BM_Encap(benchmark::State& state) {
    engine tx(static_cast<kind>(state.range(0)), ENCAP);
    auto in = std::make_shared<bytes>(static_cast<uint32_t>(state.range(1)));
    for (auto _ : state) {
        auto out = std::make_shared<bytes>();
        tx.e.encap_packet(in, out);
        benchmark::DoNotOptimize(out->get_ptr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(1));
}

void BM_Decap(benchmark::State& state) {
    const kind k = static_cast<kind>(state.range(0));
    engine tx(k, ENCAP), rx(k, DECAP);
    auto in = std::make_shared<bytes>(static_cast<uint32_t>(state.range(1)));
    auto packet = std::make_shared<bytes>();
    tx.e.encap_packet(in, packet);
    for (auto _ : state) {
        auto out = std::make_shared<bytes>();
        rx.e.decap_packet(packet, out);
        benchmark::DoNotOptimize(out->get_ptr());
    }
    if (rx.e.get_status() != 0) state.SkipWithError("decapsulation failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(1));
}

// The mode-layer work of one packet alone: the cipher over the padded plain text
// (ESP header as additional data for GCM) and, for CBC, HMAC over ESP header, IV
// and cipher text.
void BM_ModeLayer(benchmark::State& state) {
    const kind k = static_cast<kind>(state.range(0));
    const uint32_t plain = qprotocol::roundup(static_cast<uint32_t>(state.range(1)) + 2, 256);
    bytes key(16), iv(k == GCM128 ? 12 : 16), aad(8), in(plain), out(plain), mac_key(32), tag(16);
    bytes icv_data(8 + 16 + plain);
    for (auto _ : state) {
        auto m = ciphers::get_cipher(qmodes::AES, qmodes::ENCRYPT, k == GCM128 ? qmodes::GCM : qmodes::CBC,
                                     key.get_ptr(), 16, iv.get_ptr(), iv.get_size(), 16, 0, 0);
        m->ProcessData(in.get_ptr(), out.get_ptr(), plain, aad.get_ptr(), k == GCM128 ? 8 : 0, nullptr, 0);
        if (k == GCM128) {
            m->result(tag.get_ptr(), 16);
        } else {
            auto h = ciphers::get_auth(HMAC_SHA2_256, mac_key.get_ptr(), 32, qmodes::DECRYPT, 0, 0);
            h->ProcessData(icv_data.get_ptr(), icv_data.get_size());
            h->result(tag.get_ptr(), 16);
        }
        benchmark::DoNotOptimize(tag.get_ptr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(1));
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int k : {GCM128, CBC_SHA256})
        for (int n : {64, 1400}) b->Args({k, n});
    b->ArgNames({"kind(0=GCM128,1=CBC/SHA256)", "bytes"});
}

}  // namespace

BENCHMARK(BM_Encap)->Apply(sizes);
BENCHMARK(BM_Decap)->Apply(sizes);
BENCHMARK(BM_ModeLayer)->Apply(sizes);

BENCHMARK_MAIN();
