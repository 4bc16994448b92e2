// md5_transform32 [EXPECTED-HEX]: the block transforms as 32-bit code, run
// natively (built with gcc -m32): the MD5 of a 1 MiB pattern through each
// transform this processor runs, with the cycles per 64-byte block beside the
// clock estimated in the same run. The pattern is the 64-bit benchmark's, so
// the caller passes OpenSSL's digest of it; exit code 1 when a transform
// disagrees.
#include <cstdio>
#include <cstring>

#include "bench/clock.h"
#include "tests/common/transform_speed.h"

int main(int argc, char** argv) {
    const double clockBefore = EstimateClockHz();
    const std::array<TransformSpeed, 2> speeds = MeasureTransformSpeeds(40);
    const double clockAfter = EstimateClockHz();
    const double hz = (clockBefore + clockAfter) / 2;
    const double blocks = static_cast<double>(kTransformSpeedBytes / 64 + 1);  // the MiB and its padding block

    std::printf("  clock %.3f GHz (%.3f before, %.3f after); MD5Transform of this process: %s\n", hz / 1e9,
                clockBefore / 1e9, clockAfter / 1e9, MD5TransformName(ChosenMD5Transform()));
    bool agree = true;
    for (std::size_t k = 0; k < speeds.size(); ++k) {
        const TransformSpeed& t = speeds[k];
        const char* name = MD5TransformName(kMD5TransformKinds[k]);
        if (!t.runs) {
            std::printf("  %-7s not run: this processor or system does not run it\n", name);
            continue;
        }
        char hex[33];
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", t.digest[i]);
        const double cyclesPerBlock = t.seconds * hz / blocks;
        const bool right = argc < 2 || std::strcmp(argv[1], hex) == 0;
        agree = agree && right;
        std::printf("  %-7s %6.1f cycles per 64-byte block (%.3f cycles/byte, %.0f MiB/s)  digest %s\n", name,
                    cyclesPerBlock, cyclesPerBlock / 64, t.MiBPerSecond(),
                    argc < 2 ? hex : right ? "agrees with OpenSSL" : "DIFFERS from OpenSSL");
    }
    return agree ? 0 : 1;
}
