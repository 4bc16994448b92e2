// Drives one MD5 block transform by itself: the message padded as RFC 1321
// pads it, fed to the transform in runs of whole blocks, and the chaining
// words read out as the digest. The tests, the fuzz target and the benchmarks
// use it to drive each transform against OpenSSL without going through the
// choice.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "digest/md5_transform.h"

// The message followed by 0x80, zeros up to 56 bytes past a block boundary,
// and the length in bits as 8 bytes, low byte first.
inline std::vector<unsigned char> Md5Padded(const unsigned char* bytes, std::size_t length) {
    std::vector<unsigned char> padded(bytes, bytes + length);
    padded.push_back(0x80);
    while (padded.size() % 64 != 56) padded.push_back(0);
    const std::uint64_t bits = std::uint64_t{length} * 8;
    for (int i = 0; i < 8; ++i) padded.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    return padded;
}

// Runs the whole-block message `blocks` through `transform` in calls of the
// given numbers of blocks (zero included, cut short at the end), then the rest
// in one call; returns the 16 digest bytes.
inline std::vector<unsigned char> Md5ByTransform(MD5TransformFunction transform, const unsigned char* blocks,
                                                 std::size_t count, const std::vector<std::size_t>& runs) {
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::size_t done = 0;
    for (std::size_t run : runs) {
        if (run > count - done) run = count - done;
        transform(state, blocks + 64 * done, run);
        done += run;
    }
    transform(state, blocks + 64 * done, count - done);
    std::vector<unsigned char> digest(16);
    std::memcpy(digest.data(), state, 16);
    return digest;
}
