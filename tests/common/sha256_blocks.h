// Drives one SHA-256 block transform by itself (tests/common/blocks.h): the
// message padded as FIPS 180-4 pads it, and the chaining words read out as the
// digest, each most significant byte first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "digest/sha256_constants.h"
#include "digest/sha256_transform.h"
#include "tests/common/blocks.h"

// The length in bits comes high byte first.
inline std::vector<unsigned char> Sha256Padded(const unsigned char* bytes, std::size_t length) {
    return PaddedMessage(bytes, length, std::endian::big);
}

// The 32 digest bytes of the whole-block message `blocks`, fed in runs
// (RunBlocks).
inline std::vector<unsigned char> Sha256ByTransform(SHA256TransformFunction transform, const unsigned char* blocks,
                                                    std::size_t count, const std::vector<std::size_t>& runs) {
    std::uint32_t state[8];
    std::copy(std::begin(sha256::kInitialState), std::end(sha256::kInitialState), state);
    RunBlocks(transform, state, blocks, count, runs);
    std::vector<unsigned char> digest(32);
    for (std::size_t i = 0; i < 32; ++i) digest[i] = static_cast<unsigned char>(state[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}
