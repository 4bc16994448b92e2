#include "bench/buffer.h"

#include "tests/common/pattern.h"

const std::vector<unsigned char>& bench::PatternBuffer() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(kBufferBytes);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = PatternByte(i);
        return b;
    }();
    return bytes;
}

void bench::OpenSslBuffer(benchmark::State& state, const EVP_MD* md) {
    const auto& bytes = PatternBuffer();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(context, md, nullptr);
        EVP_DigestUpdate(context, bytes.data(), bytes.size());
        EVP_DigestFinal_ex(context, digest, &size);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
