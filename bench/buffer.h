// What the digests' buffer benchmarks share: the 1 MiB of pattern bytes they
// hash, a whole digest of it per turn through one of the digest's transforms
// alone or through one of our CDigest objects, and the same through OpenSSL's
// EVP interface, the reference.
#pragma once

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/common/oracle.h"
#include "tests/common/transform_speed.h"

namespace bench {

inline constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

// PatternByte(0) to PatternByte(kBufferBytes - 1), made once.
const std::vector<unsigned char>& PatternBuffer();

// OpenSSL's digest `md` of the buffer, once, in `context`; `digest` has room
// for EVP_MAX_MD_SIZE bytes.
void OpenSslDigestOnce(EVP_MD_CTX* context, const EVP_MD* md, unsigned char* digest);

// OpenSSL's digest `md` of the buffer, one whole digest per turn.
void OpenSslBuffer(benchmark::State& state, const EVP_MD* md);

// The buffer through transform `k` of `d` alone, one whole digest per turn:
// the message and its padding, whole blocks straight from memory, checked
// against OpenSSL's digest `md` of it at the end. Skipped where the processor
// or the system does not run the transform.
void TransformBuffer(benchmark::State& state, const DigestTransforms& d, std::size_t k, const EVP_MD* md);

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
    const std::vector<unsigned char> expected = OracleDigestOf(md, bytes.data(), bytes.size());
    if (std::memcmp(digest.Digest(), expected.data(), expected.size()) != 0)
        state.SkipWithError("digest differs from OpenSSL's");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace bench
