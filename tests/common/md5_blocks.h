// Drives one MD5 block transform by itself (tests/common/blocks.h): the
// message padded as RFC 1321 pads it, and the chaining words read out as the
// digest.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "digest/md5_transform.h"
#include "tests/common/blocks.h"

// The length in bits comes low byte first.
inline std::vector<unsigned char> Md5Padded(const unsigned char* bytes, std::size_t length) {
    return PaddedMessage(bytes, length, std::endian::little);
}

// The 16 digest bytes of the whole-block message `blocks`, fed in runs
// (RunBlocks).
inline std::vector<unsigned char> Md5ByTransform(MD5TransformFunction transform, const unsigned char* blocks,
                                                 std::size_t count, const std::vector<std::size_t>& runs) {
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    RunBlocks(transform, state, blocks, count, runs);
    std::vector<unsigned char> digest(16);
    std::memcpy(digest.data(), state, 16);
    return digest;
}
