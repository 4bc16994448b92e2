// How fast each MD5 transform that the processor runs is, alone: MD5s of
// 1 MiB of the pattern, whole blocks straight from memory, the transforms
// taking turns so that a slow spell of a shared machine falls on each alike,
// and the shortest time of each kept. The benchmarks and the test host put
// it beside what the add-in does in the same process.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <vector>

#include "digest/md5_choice.h"
#include "tests/common/md5_blocks.h"
#include "tests/common/pattern.h"

inline constexpr std::size_t kTransformSpeedBytes = std::size_t{1} << 20;

struct TransformSpeed {
    bool runs = false;
    double seconds = 0;                // the shortest MD5 of the MiB
    std::vector<unsigned char> digest; // the MD5 of the pattern, through this transform
    double MiBPerSecond() const { return runs && seconds > 0 ? kTransformSpeedBytes / seconds / 1048576 : 0; }
};

// One entry per kind, in the order of kMD5TransformKinds.
inline std::array<TransformSpeed, 2> MeasureTransformSpeeds(int rounds) {
    std::vector<unsigned char> message(kTransformSpeedBytes);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = PatternByte(i);
    const std::vector<unsigned char> padded = Md5Padded(message.data(), message.size());
    const CpuVectorSupport cpu = ReadCpuVectorSupport();
    std::array<TransformSpeed, 2> speeds;
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < speeds.size(); ++k) {
            TransformSpeed& speed = speeds[k];
            if (!MD5TransformRuns(kMD5TransformKinds[k], cpu)) continue;
            const auto start = std::chrono::steady_clock::now();
            speed.digest = Md5ByTransform(MD5TransformOf(kMD5TransformKinds[k]), padded.data(), padded.size() / 64, {});
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!speed.runs || seconds < speed.seconds) speed.seconds = seconds;
            speed.runs = true;
        }
    return speeds;
}

// The faster of the transforms that run.
inline const TransformSpeed& FasterTransform(const std::array<TransformSpeed, 2>& speeds, std::size_t* which = nullptr) {
    const std::size_t k = speeds[1].MiBPerSecond() > speeds[0].MiBPerSecond() ? 1 : 0;
    if (which != nullptr) *which = k;
    return speeds[k];
}
