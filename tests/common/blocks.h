// Drives a block transform by itself, for digests with 64-byte blocks and an
// 8-byte length at the end: the message padded as the digest pads it, and
// runs of whole blocks fed to the transform in calls of chosen sizes. The
// tests, the fuzz targets and the benchmarks use it to drive each transform
// against OpenSSL without going through the choice.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// The message followed by 0x80, zeros up to 56 bytes past a block boundary,
// and the length in bits as 8 bytes in the given byte order.
inline std::vector<unsigned char> PaddedMessage(const unsigned char* bytes, std::size_t length,
                                                std::endian lengthOrder) {
    std::vector<unsigned char> padded(bytes, bytes + length);
    padded.push_back(0x80);
    while (padded.size() % 64 != 56) padded.push_back(0);
    const std::uint64_t bits = std::uint64_t{length} * 8;
    for (int i = 0; i < 8; ++i)
        padded.push_back(static_cast<unsigned char>(bits >> (lengthOrder == std::endian::little ? 8 * i : 56 - 8 * i)));
    return padded;
}

// Runs `count` whole blocks through `transform` in calls of the given numbers
// of blocks (zero included, cut short at the end), then the rest in one call.
template <typename Transform>
inline void RunBlocks(Transform transform, std::uint32_t* state, const unsigned char* blocks, std::size_t count,
                      const std::vector<std::size_t>& runs) {
    std::size_t done = 0;
    for (std::size_t run : runs) {
        if (run > count - done) run = count - done;
        transform(state, blocks + 64 * done, run);
        done += run;
    }
    transform(state, blocks + 64 * done, count - done);
}
