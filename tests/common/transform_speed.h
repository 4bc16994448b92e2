// How fast each of a digest's transforms that the processor runs is, alone:
// digests of 1 MiB of the pattern, whole blocks straight from memory, the
// transforms taking turns so that a slow spell of a shared machine falls on
// each alike, and the shortest time of each kept. The benchmarks and the test
// host put it beside what the add-in does in the same process.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "digest/md5_choice.h"
#include "digest/sha256_choice.h"
#include "tests/common/md5_blocks.h"
#include "tests/common/pattern.h"
#include "tests/common/sha256_blocks.h"

inline constexpr std::size_t kTransformSpeedBytes = std::size_t{1} << 20;

// A digest's transforms and how to drive one alone (tests/common/blocks.h).
struct DigestTransforms {
    const char* digest;  // "md5" or "sha256": the host's script and reports name it so
    std::span<const TransformOption> options;
    std::vector<unsigned char> (*padded)(const unsigned char* bytes, std::size_t length);
    std::vector<unsigned char> (*byTransform)(BlockTransform transform, const unsigned char* blocks, std::size_t count,
                                              const std::vector<std::size_t>& runs);
};

inline constexpr DigestTransforms kMd5Transforms{"md5", kMD5TransformOptions, Md5Padded, Md5ByTransform};
inline constexpr DigestTransforms kSha256Transforms{"sha256", kSHA256TransformOptions, Sha256Padded,
                                                    Sha256ByTransform};

// The digest named so, or null.
inline const DigestTransforms* DigestTransformsNamed(std::string_view digest) {
    for (const DigestTransforms* d : {&kMd5Transforms, &kSha256Transforms})
        if (digest == d->digest) return d;
    return nullptr;
}

struct TransformSpeed {
    bool runs = false;
    double seconds = 0;                // the shortest digest of the MiB
    std::vector<unsigned char> digest; // the digest of the pattern, through this transform
    double MiBPerSecond() const { return runs && seconds > 0 ? kTransformSpeedBytes / seconds / 1048576 : 0; }
};

// One entry per transform, in the order of the digest's options.
inline std::vector<TransformSpeed> MeasureTransformSpeeds(const DigestTransforms& d, int rounds) {
    std::vector<unsigned char> message(kTransformSpeedBytes);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = PatternByte(i);
    const std::vector<unsigned char> padded = d.padded(message.data(), message.size());
    const CpuVectorSupport cpu = ReadCpuVectorSupport();
    std::vector<TransformSpeed> speeds(d.options.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < speeds.size(); ++k) {
            TransformSpeed& speed = speeds[k];
            if (!d.options[k].runs(cpu)) continue;
            const auto start = std::chrono::steady_clock::now();
            speed.digest = d.byTransform(d.options[k].transform, padded.data(), padded.size() / 64, {});
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!speed.runs || seconds < speed.seconds) speed.seconds = seconds;
            speed.runs = true;
        }
    return speeds;
}

// The fastest of the transforms that run, and its index.
inline std::size_t FastestMeasured(const std::vector<TransformSpeed>& speeds) {
    std::size_t fastest = 0;
    for (std::size_t k = 1; k < speeds.size(); ++k)
        if (speeds[k].MiBPerSecond() > speeds[fastest].MiBPerSecond()) fastest = k;
    return fastest;
}
