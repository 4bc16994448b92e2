// md5_transform32 [EXPECTED-HEX]: the block transforms as 32-bit code, run
// natively (built with gcc -m32): the MD5 of a 1 MiB pattern through each
// transform this processor runs, with the cycles per 64-byte block beside the
// clock estimated in the same run. The pattern is the 64-bit benchmark's, so
// the caller passes OpenSSL's digest of it; exit code 1 when a transform
// disagrees.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/clock.h"
#include "digest/cpu.h"
#include "digest/md5_choice.h"
#include "tests/common/md5_blocks.h"
#include "tests/common/pattern.h"

namespace {

constexpr std::size_t kLength = std::size_t{1} << 20;  // 1 MiB

// Seconds for one MD5 of the padded pattern; its hex digest into `hex`.
double Run(MD5TransformFunction transform, const std::vector<unsigned char>& padded, char hex[33]) {
    const double start = MonotonicSeconds();
    const std::vector<unsigned char> digest = Md5ByTransform(transform, padded.data(), padded.size() / 64, {});
    const double seconds = MonotonicSeconds() - start;
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned char> pattern(kLength);
    for (std::size_t i = 0; i < kLength; ++i) pattern[i] = PatternByte(i);
    const std::vector<unsigned char> padded = Md5Padded(pattern.data(), pattern.size());
    const std::size_t blocks = padded.size() / 64;
    struct {
        const char* name;
        MD5TransformFunction transform;
        bool runs;
        double best;
        char hex[33];
    } transforms[] = {
        {"scalar", MD5TransformScalar, true, 1e9, {}},
        {"avx512", MD5TransformAvx512, RunsAvx512VL(ReadCpuVectorSupport()), 1e9, {}},
    };
    // Turns taken in rounds, so that a slow spell of a shared machine falls
    // on both; the best of each counts.
    const double clockBefore = EstimateClockHz();
    for (int round = 0; round < 40; ++round)
        for (auto& t : transforms) {
            if (!t.runs) continue;
            const double seconds = Run(t.transform, padded, t.hex);
            if (seconds < t.best) t.best = seconds;
        }
    const double clockAfter = EstimateClockHz();
    const double hz = (clockBefore + clockAfter) / 2;

    std::printf("  clock %.3f GHz (%.3f before, %.3f after); MD5Transform of this process: %s\n", hz / 1e9,
                clockBefore / 1e9, clockAfter / 1e9, MD5TransformName(ChosenMD5Transform()));
    bool agree = true;
    for (const auto& t : transforms) {
        if (!t.runs) {
            std::printf("  %-7s not run: this processor or system does not run AVX-512F/VL\n", t.name);
            continue;
        }
        const double cyclesPerBlock = t.best * hz / static_cast<double>(blocks);
        const bool right = argc < 2 || std::strcmp(argv[1], t.hex) == 0;
        agree = agree && right;
        std::printf("  %-7s %6.1f cycles per 64-byte block (%.3f cycles/byte, %.0f MiB/s)  digest %s\n", t.name,
                    cyclesPerBlock, cyclesPerBlock / 64, static_cast<double>(padded.size()) / t.best / 1048576,
                    argc < 2 ? t.hex : right ? "agrees with OpenSSL" : "DIFFERS from OpenSSL");
    }
    return agree ? 0 : 1;
}
