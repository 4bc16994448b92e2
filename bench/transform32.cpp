// transform32 [MD5-HEX [SHA256-HEX]]: the block transforms as 32-bit code,
// run natively (built with gcc -m32): the MD5 and the SHA-256 of a 1 MiB
// pattern through each transform this processor runs, with the cycles per
// 64-byte block beside the clock estimated in the same run. The pattern is
// the 64-bit benchmark's, so the caller passes OpenSSL's digests of it; exit
// code 1 when a transform disagrees.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/clock.h"
#include "digest/cpu.h"
#include "digest/md5_choice.h"
#include "digest/sha256_choice.h"
#include "tests/common/md5_blocks.h"
#include "tests/common/pattern.h"
#include "tests/common/sha256_blocks.h"

namespace {

constexpr std::size_t kLength = std::size_t{1} << 20;  // 1 MiB

struct Timed {
    const char* digest;
    const char* transform;
    const char* lacking;  // why this processor does not run it, or null
    std::function<std::vector<unsigned char>()> run;
    const char* expected;  // OpenSSL's hex digest, or null
    double best;
    std::string hex;
};

std::string Hex(const std::vector<unsigned char>& bytes) {
    std::string hex;
    char two[3];
    for (unsigned char byte : bytes) {
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned char> pattern(kLength);
    for (std::size_t i = 0; i < kLength; ++i) pattern[i] = PatternByte(i);
    const std::vector<unsigned char> md5Padded = Md5Padded(pattern.data(), pattern.size());
    const std::vector<unsigned char> shaPadded = Sha256Padded(pattern.data(), pattern.size());
    const std::size_t blocks = md5Padded.size() / 64;
    const CpuVectorSupport cpu = ReadCpuVectorSupport();
    const char* md5Expected = argc > 1 ? argv[1] : nullptr;
    const char* shaExpected = argc > 2 ? argv[2] : nullptr;
    auto md5 = [&](MD5TransformFunction f) { return [&, f] { return Md5ByTransform(f, md5Padded.data(), blocks, {}); }; };
    auto sha = [&](SHA256TransformFunction f) {
        return [&, f] { return Sha256ByTransform(f, shaPadded.data(), shaPadded.size() / 64, {}); };
    };
    Timed transforms[] = {
        {"MD5", "scalar", nullptr, md5(MD5TransformScalar), md5Expected, 1e9, {}},
        {"MD5", "avx512", RunsAvx512VL(cpu) ? nullptr : "this processor or system does not run AVX-512F/VL",
         md5(MD5TransformAvx512), md5Expected, 1e9, {}},
        {"SHA-256", "portable", nullptr, sha(SHA256TransformPortable), shaExpected, 1e9, {}},
        {"SHA-256", "sha-ni", RunsShaExtensions(cpu) ? nullptr : "this processor lacks the SHA extensions",
         sha(SHA256TransformShaNi), shaExpected, 1e9, {}},
    };
    // Turns taken in rounds, so that a slow spell of a shared machine falls
    // on every transform; the best of each counts.
    const double clockBefore = EstimateClockHz();
    for (int round = 0; round < 40; ++round)
        for (auto& t : transforms) {
            if (t.lacking != nullptr) continue;
            const double start = MonotonicSeconds();
            const std::vector<unsigned char> digest = t.run();
            const double seconds = MonotonicSeconds() - start;
            if (seconds < t.best) t.best = seconds;
            t.hex = Hex(digest);
        }
    const double clockAfter = EstimateClockHz();
    const double hz = (clockBefore + clockAfter) / 2;

    std::printf("  clock %.3f GHz (%.3f before, %.3f after); MD5Transform of this process: %s, SHA256Transform: %s\n",
                hz / 1e9, clockBefore / 1e9, clockAfter / 1e9, MD5Transforms::Name(MD5Transforms::Chosen()),
                SHA256Transforms::Name(SHA256Transforms::Chosen()));
    bool agree = true;
    for (const auto& t : transforms) {
        if (t.lacking != nullptr) {
            std::printf("  %-7s %-8s not run: %s\n", t.digest, t.transform, t.lacking);
            continue;
        }
        const double cyclesPerBlock = t.best * hz / static_cast<double>(blocks);
        const bool right = t.expected == nullptr || t.hex == t.expected;
        agree = agree && right;
        std::printf("  %-7s %-8s %6.1f cycles per 64-byte block (%.3f cycles/byte, %.0f MiB/s)  digest %s\n", t.digest,
                    t.transform, cyclesPerBlock, cyclesPerBlock / 64,
                    static_cast<double>(kLength) / t.best / 1048576,
                    t.expected == nullptr ? t.hex.c_str() : right ? "agrees with OpenSSL" : "DIFFERS from OpenSSL");
    }
    return agree ? 0 : 1;
}
