// The mode layer beside Crypto++'s own classes on the same bytes (AES-128 GCM,
// CCM, CTR, CBC and CMAC, ChaCha20-Poly1305 in place, HMAC-SHA256), one object
// per packet as the engines use them; the closing table gives each pair's
// ratio from the same run. CBC sizes are whole blocks.
#include <crypto++/aes.h>
#include <crypto++/ccm.h>
#include <crypto++/chachapoly.h>
#include <crypto++/cmac.h>
#include <crypto++/gcm.h>
#include <crypto++/hmac.h>
#include <crypto++/modes.h>
#include <crypto++/sha.h>

#include <vector>

#include "qmodes.h"
#include "side_by_side.h"

using Quorvex::qmodes;

namespace {

// These inputs are shared by both sides of each pair, so our row and the Crypto++ row work on the
// same key, IV, additional data and buffer contents.
unsigned char key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                         0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
unsigned char iv[16] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
                        0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};
// Only twelve of the sixteen bytes are listed, so the last four are zero; every call passes 12 as
// the additional-data length.
unsigned char aad[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
unsigned char key32[32] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a,
                           0x8b, 0x8c, 0x8d, 0x8e, 0x8f, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95,
                           0x96, 0x97, 0x98, 0x99, 0x9a, 0x9b, 0x9c, 0x9d, 0x9e, 0x9f};

// A fresh qmodes is built per iteration, so key and IV setup are timed as with one object per
// packet. The buffer is processed in place. Only GCM and CCM get the 12 bytes of additional data.
// A 16-byte result is read for those two and for CMAC, while CTR and CBC read none.
void run_qmodes(benchmark::State& state, qmodes::mode_t mode, qmodes::dir_t dir, unsigned ivlen) {
    // state.range(0) is the packet size from the Arg list registered for the row; the 0x5a fill is
    // overwritten by the in-place output after the first iteration, but the length stays the same.
    std::vector<unsigned char> buf(state.range(0), 0x5a);
    unsigned char tag[16];
    for (auto _ : state) {
        qmodes q(qmodes::AES, dir, mode, key, 16, iv, ivlen, 16, 0, 0);
        const bool tagged = mode == qmodes::GCM || mode == qmodes::CCM;
        q.ProcessData(buf.data(), buf.data(), buf.size(), aad, tagged ? 12 : 0, nullptr, 0);
        if (tagged || mode == qmodes::CMAC) q.result(tag, 16);
        benchmark::DoNotOptimize(buf.data());
    }
    // Only payload bytes are counted, never the tag, so the bytes_per_second of both rows of a
    // pair measure the same work.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// IV lengths follow each mode: 12 bytes for GCM and CCM, all 16 for CTR and CBC, and 0 for CMAC,
// which takes no IV.
void BM_qmodes_GCM(benchmark::State& s) { run_qmodes(s, qmodes::GCM, qmodes::ENCRYPT, 12); }
void BM_qmodes_CTR(benchmark::State& s) { run_qmodes(s, qmodes::CTR, qmodes::ENCRYPT, 16); }
void BM_qmodes_CBC_enc(benchmark::State& s) { run_qmodes(s, qmodes::CBC, qmodes::ENCRYPT, 16); }
void BM_qmodes_CBC_dec(benchmark::State& s) { run_qmodes(s, qmodes::CBC, qmodes::DECRYPT, 16); }
void BM_qmodes_CCM(benchmark::State& s) { run_qmodes(s, qmodes::CCM, qmodes::ENCRYPT, 12); }
void BM_qmodes_CMAC(benchmark::State& s) { run_qmodes(s, qmodes::CMAC, qmodes::ENCRYPT, 0); }

void BM_qmodes_ChaChaPoly(benchmark::State& state) {
    std::vector<unsigned char> buf(state.range(0), 0x5a);
    unsigned char tag[16];
    for (auto _ : state) {
        // ChaCha20 takes the 32-byte key and the first 12 bytes of iv as nonce, the same lengths
        // the Crypto++ row passes.
        qmodes q(qmodes::CHACHA20, qmodes::ENCRYPT, qmodes::AEAD, key32, 32, iv, 12, 16, 0, 0);
        q.ProcessData(buf.data(), buf.data(), buf.size(), aad, 12, nullptr, 0);
        q.result(tag, 16);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_qmodes_HMAC_SHA256(benchmark::State& state) {
    std::vector<unsigned char> buf(state.range(0), 0x5a);
    unsigned char tag[32];
    for (auto _ : state) {
        // The HMAC constructor takes no IV or mode; the full 32-byte SHA-256 digest is read,
        // matching the Crypto++ row.
        qmodes q(Quorvex::HMAC_SHA2_256, key32, 32, qmodes::ENCRYPT, 0, 0);
        q.ProcessData(buf.data(), buf.size());
        q.result(tag, 32);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_cryptopp_GCM(benchmark::State& state) {
    std::vector<unsigned char> buf(state.range(0), 0x5a);
    unsigned char tag[16];
    for (auto _ : state) {
        CryptoPP::GCM<CryptoPP::AES>::Encryption e;
        // Key and IV are set inside the loop to match the per-packet object of our row.
        // EncryptAndAuthenticate receives the IV again as its own argument.
        e.SetKeyWithIV(key, 16, iv, 12);
        e.EncryptAndAuthenticate(buf.data(), tag, 16, iv, 12, aad, 12, buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_cryptopp_CCM(benchmark::State& state) {
    std::vector<unsigned char> buf(state.range(0), 0x5a);
    unsigned char tag[16];
    for (auto _ : state) {
        CryptoPP::CCM<CryptoPP::AES, 16>::Encryption e;
        e.SetKeyWithIV(key, 16, iv, 12);
        e.EncryptAndAuthenticate(buf.data(), tag, 16, iv, 12, aad, 12, buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_cryptopp_CMAC(benchmark::State& state) {
    std::vector<unsigned char> buf(state.range(0), 0x5a);
    unsigned char tag[16];
    for (auto _ : state) {
        CryptoPP::CMAC<CryptoPP::AES> m(key, 16);
        m.CalculateDigest(tag, buf.data(), buf.size());
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Crypto++'s ChaCha20 is only right out of place, so its row writes a second buffer.
void BM_cryptopp_ChaChaPoly(benchmark::State& state) {
    std::vector<unsigned char> buf(state.range(0), 0x5a), out(state.range(0));
    unsigned char tag[16];
    for (auto _ : state) {
        CryptoPP::ChaCha20Poly1305::Encryption e;
        e.SetKeyWithIV(key32, 32, iv, 12);
        // Because output goes to out, buf keeps its 0x5a bytes in every iteration, while our row
        // encrypts its own previous output; both rows process the same length.
        e.EncryptAndAuthenticate(out.data(), tag, 16, iv, 12, aad, 12, buf.data(), buf.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_cryptopp_HMAC_SHA256(benchmark::State& state) {
    std::vector<unsigned char> buf(state.range(0), 0x5a);
    unsigned char tag[32];
    for (auto _ : state) {
        CryptoPP::HMAC<CryptoPP::SHA256> h(key32, 32);
        h.CalculateDigest(tag, buf.data(), buf.size());
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Serves the unauthenticated Crypto++ modes whose constructor takes key, key length and a full
// 16-byte IV, so the object is built per iteration just as in run_qmodes.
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
// CBC rows use whole 16-byte blocks: 64 = 4 × 16, 1504 = 94 × 16 and 9008 = 563 × 16, the nearest
// multiples at or above 1500 and 9000.
BENCHMARK(BM_qmodes_CBC_enc)->Arg(64)->Arg(1504)->Arg(9008);
BENCHMARK(BM_cryptopp_CBC_enc)->Arg(64)->Arg(1504)->Arg(9008);
BENCHMARK(BM_qmodes_CBC_dec)->Arg(64)->Arg(1504)->Arg(9008);
BENCHMARK(BM_cryptopp_CBC_dec)->Arg(64)->Arg(1504)->Arg(9008);
BENCHMARK(BM_qmodes_CCM)->Arg(64)->Arg(1500)->Arg(9000);
BENCHMARK(BM_cryptopp_CCM)->Arg(64)->Arg(1500)->Arg(9000);
BENCHMARK(BM_qmodes_CMAC)->Arg(64)->Arg(1500)->Arg(9000);
BENCHMARK(BM_cryptopp_CMAC)->Arg(64)->Arg(1500)->Arg(9000);
BENCHMARK(BM_qmodes_ChaChaPoly)->Arg(64)->Arg(1500)->Arg(9000);
BENCHMARK(BM_cryptopp_ChaChaPoly)->Arg(64)->Arg(1500)->Arg(9000);
BENCHMARK(BM_qmodes_HMAC_SHA256)->Arg(64)->Arg(1500)->Arg(9000);
BENCHMARK(BM_cryptopp_HMAC_SHA256)->Arg(64)->Arg(1500)->Arg(9000);

int main(int argc, char** argv) {
    // Each title pairs two benchmark function names. The table finds rows as "<name>/<arg>", so
    // these strings must match the registered names exactly, and an argument missing from the
    // Crypto++ side, or one with a zero rate, drops out of the table.
    return qvbench::run_side_by_side(
        argc, argv,
        {{"AES-128-GCM encrypt", "BM_qmodes_GCM", "BM_cryptopp_GCM"},
         {"AES-128-CTR", "BM_qmodes_CTR", "BM_cryptopp_CTR"},
         {"AES-128-CBC encrypt", "BM_qmodes_CBC_enc", "BM_cryptopp_CBC_enc"},
         {"AES-128-CBC decrypt", "BM_qmodes_CBC_dec", "BM_cryptopp_CBC_dec"},
         {"AES-128-CCM encrypt", "BM_qmodes_CCM", "BM_cryptopp_CCM"},
         {"AES-128-CMAC", "BM_qmodes_CMAC", "BM_cryptopp_CMAC"},
         {"ChaCha20-Poly1305 in place", "BM_qmodes_ChaChaPoly", "BM_cryptopp_ChaChaPoly"},
         {"HMAC-SHA256", "BM_qmodes_HMAC_SHA256", "BM_cryptopp_HMAC_SHA256"}});
}
