// AES-128 GCM, CTR and CBC through the mode layer beside Crypto++'s own modes on
// the same bytes, one object per packet as the engines use them; the closing
// table gives each pair's ratio from the same run. CBC sizes are whole blocks.
#include <crypto++/aes.h>
#include <crypto++/gcm.h>
#include <crypto++/modes.h>

#include <vector>

#include "qmodes.h"
#include "side_by_side.h"

using Quorvex::qmodes;

namespace {

unsigned char key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                         0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
unsigned char iv[16] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
                        0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};
unsigned char aad[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

void run_qmodes(benchmark::State& state, qmodes::mode_t mode, qmodes::dir_t dir, unsigned ivlen) {
    std::vector<unsigned char> buf(state.range(0), 0x5a);
    unsigned char tag[16];
    for (auto _ : state) {
        qmodes q(qmodes::AES, dir, mode, key, 16, iv, ivlen, 16, 0, 0);
        q.ProcessData(buf.data(), buf.data(), buf.size(), aad, mode == qmodes::GCM ? 12 : 0, nullptr, 0);
        if (mode == qmodes::GCM) q.result(tag, 16);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_qmodes_GCM(benchmark::State& s) { run_qmodes(s, qmodes::GCM, qmodes::ENCRYPT, 12); }
void BM_qmodes_CTR(benchmark::State& s) { run_qmodes(s, qmodes::CTR, qmodes::ENCRYPT, 16); }
void BM_qmodes_CBC_enc(benchmark::State& s) { run_qmodes(s, qmodes::CBC, qmodes::ENCRYPT, 16); }
void BM_qmodes_CBC_dec(benchmark::State& s) { run_qmodes(s, qmodes::CBC, qmodes::DECRYPT, 16); }

void BM_cryptopp_GCM(benchmark::State& state) {
    std::vector<unsigned char> buf(state.range(0), 0x5a);
    unsigned char tag[16];
    for (auto _ : state) {
        CryptoPP::GCM<CryptoPP::AES>::Encryption e;
        e.SetKeyWithIV(key, 16, iv, 12);
        e.EncryptAndAuthenticate(buf.data(), tag, 16, iv, 12, aad, 12, buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

template <class Mode>
void run_cryptopp(benchmark::State& state) {
    std::vector<unsigned char> buf(state.range(0), 0x5a);
    for (auto _ : state) {
        Mode e(key, 16, iv);
        e.ProcessData(buf.data(), buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_cryptopp_CTR(benchmark::State& s) { run_cryptopp<CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption>(s); }
void BM_cryptopp_CBC_enc(benchmark::State& s) {
    run_cryptopp<CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption>(s);
}
void BM_cryptopp_CBC_dec(benchmark::State& s) {
    run_cryptopp<CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption>(s);
}

}  // namespace

// Each pair side by side, ours first.
BENCHMARK(BM_qmodes_GCM)->Arg(64)->Arg(1500)->Arg(9000);
BENCHMARK(BM_cryptopp_GCM)->Arg(64)->Arg(1500)->Arg(9000);
BENCHMARK(BM_qmodes_CTR)->Arg(64)->Arg(1500)->Arg(9000);
BENCHMARK(BM_cryptopp_CTR)->Arg(64)->Arg(1500)->Arg(9000);
BENCHMARK(BM_qmodes_CBC_enc)->Arg(64)->Arg(1504)->Arg(9008);
BENCHMARK(BM_cryptopp_CBC_enc)->Arg(64)->Arg(1504)->Arg(9008);
BENCHMARK(BM_qmodes_CBC_dec)->Arg(64)->Arg(1504)->Arg(9008);
BENCHMARK(BM_cryptopp_CBC_dec)->Arg(64)->Arg(1504)->Arg(9008);

int main(int argc, char** argv) {
    return qvbench::run_side_by_side(argc, argv,
                                     {{"AES-128-GCM encrypt", "BM_qmodes_GCM", "BM_cryptopp_GCM"},
                                      {"AES-128-CTR", "BM_qmodes_CTR", "BM_cryptopp_CTR"},
                                      {"AES-128-CBC encrypt", "BM_qmodes_CBC_enc", "BM_cryptopp_CBC_enc"},
                                      {"AES-128-CBC decrypt", "BM_qmodes_CBC_dec", "BM_cryptopp_CBC_dec"}});
}
