// TAESChipher against OpenSSL's AES-128 on the same buffers, ECB and CBC, both directions.
//
// OpenSSL picks its code path from the CPU when it starts, so the program runs the benchmarks
// once as started and then re-executes itself with OPENSSL_ia32cap set, hiding the CPU's AES
// instructions from OpenSSL (and once more hiding SSSE3 as well, which leaves OpenSSL's plain
// table code). Each pass prints its own table; compare ours with OpenSSL within one pass.
// To run a single pass, set OPENSSL_ia32cap yourself (e.g. "~0x200000200000000"); then
// nothing is re-executed.
#include "settings/dsrAES.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each pass is (mask, description); an empty mask is OpenSSL's own choice.
struct TPass {
    const char* Mask;
    const char* Name;
};
constexpr TPass Passes[] = {
    {"", "OpenSSL as it chooses (AES instructions where the CPU has them)"},
    {"~0x200000200000000", "OpenSSL without AES-NI and PCLMULQDQ"},
    {"~0x200020200000000", "OpenSSL without AES-NI, PCLMULQDQ and SSSE3 (table code)"},
};
constexpr const char* PassVariable = "VOSTREL_BENCH_AES_PASS";

std::vector<unsigned char> Plain(std::size_t n) {
    std::vector<unsigned char> v(n);
    std::mt19937 rng(42);
    for (auto& b : v) {
        b = static_cast<unsigned char>(rng());
    }
    return v;
}

const std::string Key = "0123456789abcdef";

void Ours(benchmark::State& state, TAESChipherMode mode, bool encrypt, bool instructions) {
    TAESChipher::UseAesInstructions(instructions);
    if (instructions && !TAESChipher::UsingAesInstructions()) {
        state.SkipWithError("this CPU has no AES instructions");
        return;
    }
    const auto n = static_cast<int>(state.range(0));
    const auto plain = Plain(std::size_t(n));
    TAESChipher aes;
    aes.SetKey(Key);
    aes.Mode = mode;
    int frameSize = TAESChipher::EncryptedSize(n);
    std::vector<unsigned char> frame(static_cast<std::size_t>(frameSize));
    aes.Encrypt(plain.data(), n, frameSize, frame.data());
    std::vector<unsigned char> out(static_cast<std::size_t>(frameSize));
    for (auto _ : state) {
        int size = frameSize;
        const int rc = encrypt ? aes.Encrypt(plain.data(), n, size, out.data())
                               : aes.Decrypt(frame.data(), frameSize, size, out.data());
        if (rc < 1) {
            state.SkipWithError("cipher failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * n);
}

void OpenSsl(benchmark::State& state, TAESChipherMode mode, bool encrypt) {
    const auto n = static_cast<int>(state.range(0));
    const auto plain = Plain(std::size_t(n));
    const EVP_CIPHER* cipher = mode == cmECB ? EVP_aes_128_ecb() : EVP_aes_128_cbc();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const unsigned char iv[16] = {};
    const auto* key = reinterpret_cast<const unsigned char*>(Key.data());
    EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // Whole blocks, as our frame holds them.
    const int blocks = (n + 15) / 16 * 16;
    std::vector<unsigned char> in(std::size_t(blocks), 0);
    std::memcpy(in.data(), plain.data(), std::size_t(n));
    std::vector<unsigned char> out(std::size_t(blocks) + 16);
    for (auto _ : state) {
        // A fresh zero vector for every buffer, as our framing does.
        EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1);
        int len = 0;
        if (EVP_CipherUpdate(ctx, out.data(), &len, in.data(), blocks) != 1) {
            state.SkipWithError("OpenSSL failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * n);
}

void Register() {
    struct TCase {
        const char* Name;
        TAESChipherMode Mode;
        bool Encrypt;
    };
    const TCase cases[] = {{"ECB/encrypt", cmECB, true},
                           {"ECB/decrypt", cmECB, false},
                           {"CBC/encrypt", cmCBC, true},
                           {"CBC/decrypt", cmCBC, false}};
    for (const auto& c : cases) {
        // Ours once on its table code, once on the CPU's AES instructions.
        for (const char* who : {"OursTables", "OursInstructions", "OpenSSL"}) {
            const std::string name = std::string("AES128/") + c.Name + "/" + who;
            const bool openssl = std::strcmp(who, "OpenSSL") == 0;
            const bool instructions = std::strcmp(who, "OursInstructions") == 0;
            const TAESChipherMode mode = c.Mode;
            const bool encrypt = c.Encrypt;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [=](benchmark::State& state) {
                                             openssl ? OpenSsl(state, mode, encrypt)
                                                     : Ours(state, mode, encrypt, instructions);
                                         })
                ->Arg(64 * 1024)
                ->Arg(1024);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* passText = std::getenv(PassVariable);
    const int pass = passText ? std::atoi(passText) : 0;
    const bool userMask = passText == nullptr && std::getenv("OPENSSL_ia32cap") != nullptr;
    const std::vector<char*> args(argv, argv + argc);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!userMask && pass >= 0 && pass < int(std::size(Passes))) {
        benchmark::AddCustomContext("openssl_path", Passes[pass].Name);
    } else {
        // Unset when the pass number was out of range: a null would not make a string.
        const char* mask = std::getenv("OPENSSL_ia32cap");
        benchmark::AddCustomContext("openssl_path", mask ? mask : "");
    }
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);

    if (userMask || pass + 1 >= int(std::size(Passes))) {
        return 0;
    }
    // The next pass: OpenSSL reads the mask only when it starts, hence a fresh process.
    const std::string next = std::to_string(pass + 1);
    setenv(PassVariable, next.c_str(), 1);
    setenv("OPENSSL_ia32cap", Passes[pass + 1].Mask, 1);
    std::vector<char*> again = args;
    again.push_back(nullptr);
    execv("/proc/self/exe", again.data());
    std::perror("re-executing the benchmark");
    return 1;
}
