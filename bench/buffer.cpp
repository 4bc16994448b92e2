/*
 * Shared bodies of the buffer benchmarks. One 1 MiB pattern buffer is built lazily, and each
 * iteration hashes it either through OpenSSL's EVP interface or through a single transform of a
 * digest; the transform result is checked against OpenSSL's digest after the loop. Each benchmark
 * sets bytes processed as iterations times the message size, so the throughput counters compare
 * directly.
 */
#include "bench/buffer.h"

#include <string>

#include "digest/cpu.h"
#include "tests/common/pattern.h"

const std::vector<unsigned char>& bench::PatternBuffer() {
    // Built on the first call only, so every benchmark hashes the same bytes and none pays for
    // making them.
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(kBufferBytes);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = PatternByte(i);
        return b;
    }();
    return bytes;
}

void bench::OpenSslDigestOnce(EVP_MD_CTX* context, const EVP_MD* md, unsigned char* digest) {
    const auto& bytes = PatternBuffer();
    unsigned int size = 0;
    EVP_DigestInit_ex(context, md, nullptr);
    EVP_DigestUpdate(context, bytes.data(), bytes.size());
    EVP_DigestFinal_ex(context, digest, &size);
}

void bench::OpenSslBuffer(benchmark::State& state, const EVP_MD* md) {
    // One context serves all iterations: EVP_DigestInit_ex resets it each turn, keeping allocation
    // out of the timed loop.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        OpenSslDigestOnce(context, md, digest);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

void bench::TransformBuffer(benchmark::State& state, const DigestTransforms& d, std::size_t k, const EVP_MD* md) {
    const TransformOption& option = d.options[k];
    // Skipped before any work, so a transform this processor or system cannot run is reported
    // instead of being executed.
    if (!option.runs(ReadCpuVectorSupport())) {
        const std::string why = std::string("this processor or system does not run the ") + option.name + " transform";
        state.SkipWithError(why.c_str());
        return;
    }
    const auto& bytes = PatternBuffer();
    // Padding is done once, outside the loop, so the timed part is the transform alone over
    // padded.size() / 64 whole blocks.
    const std::vector<unsigned char> padded = d.padded(bytes.data(), bytes.size());
    std::vector<unsigned char> digest;
    for (auto _ : state) {
        digest = d.byTransform(option.transform, padded.data(), padded.size() / 64, {});
        benchmark::DoNotOptimize(digest.data());
    }
    // Checked after the loop so the comparison is not timed; it uses the last iteration's digest.
    if (digest != OracleDigestOf(md, bytes.data(), bytes.size())) state.SkipWithError("digest differs from OpenSSL's");
    // Counts the message bytes, not the padded ones, so the figure matches the OpenSSL
    // benchmark's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
