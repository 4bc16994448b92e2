// transform32 [MD5-HEX [SHA256-HEX]]: the block transforms as 32-bit code,
// run natively (built with gcc -m32): the MD5 and the SHA-256 of a 1 MiB
// pattern through each transform this processor runs, with the cycles per
// 64-byte block beside the clock estimated in the same run. The pattern is
// the 64-bit benchmark's, so the caller passes OpenSSL's digests of it; exit
// code 1 when a transform disagrees.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/clock.h"
#include "digest/md5_choice.h"
#include "digest/sha256_choice.h"
#include "tests/common/transform_speed.h"

namespace {

// The message and its padding block.
constexpr std::size_t kBlocks = kTransformSpeedBytes / 64 + 1;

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
    struct Digest {
        const char* title;
        const DigestTransforms& transforms;
        const char* expected;  // OpenSSL's hex digest, or null
        std::vector<TransformSpeed> speeds;
    };
    Digest digests[] = {
        {"MD5", kMd5Transforms, argc > 1 ? argv[1] : nullptr, {}},
        {"SHA-256", kSha256Transforms, argc > 2 ? argv[2] : nullptr, {}},
    };
    // Each digest's transforms take turns in rounds, so that a slow spell of
    // a shared machine falls on every one of them; the best of each counts.
    const double clockBefore = EstimateClockHz();
    for (Digest& d : digests) d.speeds = MeasureTransformSpeeds(d.transforms, 40);
    const double clockAfter = EstimateClockHz();
    const double hz = (clockBefore + clockAfter) / 2;

    std::printf("  clock %.3f GHz (%.3f before, %.3f after); MD5Transform of this process: %s, SHA256Transform: %s\n",
                hz / 1e9, clockBefore / 1e9, clockAfter / 1e9, MD5Transforms::Name(MD5Transforms::Chosen()),
                SHA256Transforms::Name(SHA256Transforms::Chosen()));
    bool agree = true;
    for (const Digest& d : digests)
        for (std::size_t k = 0; k < d.speeds.size(); ++k) {
            const TransformSpeed& t = d.speeds[k];
            const char* transform = d.transforms.options[k].name;
            if (!t.runs) {
                std::printf("  %-7s %-8s not run: this processor or system does not run it\n", d.title, transform);
                continue;
            }
            const std::string hex = Hex(t.digest);
            const double cyclesPerBlock = t.seconds * hz / static_cast<double>(kBlocks);
            const bool right = d.expected == nullptr || hex == d.expected;
            agree = agree && right;
            std::printf("  %-7s %-8s %6.1f cycles per 64-byte block (%.3f cycles/byte, %.0f MiB/s)  digest %s\n",
                        d.title, transform, cyclesPerBlock, cyclesPerBlock / 64, t.MiBPerSecond(),
                        d.expected == nullptr ? hex.c_str() : right ? "agrees with OpenSSL" : "DIFFERS from OpenSSL");
        }
    return agree ? 0 : 1;
}
