// What the digests' buffer benchmarks share: the 1 MiB of pattern bytes they
// hash, a whole digest of it per turn through one of our CDigest objects, and
// the same through OpenSSL's EVP interface, the reference.
#pragma once

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

inline constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

// PatternByte(0) to PatternByte(kBufferBytes - 1), made once.
const std::vector<unsigned char>& PatternBuffer();

// OpenSSL's digest `md` of the buffer, one whole digest per turn.
void OpenSslBuffer(benchmark::State& state, const EVP_MD* md);

// The buffer through a digest object (CMD5, CSHA256), one whole digest per
// turn, checked against OpenSSL's digest `md` of it at the end.
template <typename Digest>
void DigestBuffer(benchmark::State& state, const EVP_MD* md) {
    const auto& bytes = PatternBuffer();
    Digest digest;
    for (auto _ : state) {
        digest.Init();
        digest.Update(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        digest.Final();
        benchmark::DoNotOptimize(digest.Digest());
    }
    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), expected, &size, md, nullptr);
    if (std::memcmp(digest.Digest(), expected, size) != 0) state.SkipWithError("digest differs from OpenSSL's");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace bench
