// How a digest with 64-byte blocks takes its input: bytes wait in the
// context's buffer until a block is whole, whole blocks of the input go to the
// transform straight from the caller's memory, and the message ends with the
// padding that leaves room for its 8-byte length. MD5 and SHA-256 share this;
// only their bit counts and the byte order of that length differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// 0x80 and zeros: the most padding a message can need before its length.
inline constexpr unsigned char kBlockPadding[64] = {0x80};

// The padding bytes that bring `index` waiting bytes to 56, a block's room
// less the length: one block more from 56 waiting bytes on.
constexpr std::uint32_t PaddingLength(std::uint32_t index) { return index < 56 ? 56 - index : 120 - index; }

// Feeds `length` input bytes behind the `index` bytes already waiting in
// `buffer`: completes the buffer and transforms it, transforms every further
// whole block from the input, and keeps the rest in the buffer.
// `transform(blocks, count)` runs the digest's block transform.
template <typename Transform>
inline void FeedBlocks(unsigned char (&buffer)[64], std::uint32_t index, const unsigned char* input,
                       std::uint32_t length, Transform transform) {
    const std::uint32_t partLen = 64 - index;
    std::uint32_t i = 0;
    if (length >= partLen) {
        std::memcpy(&buffer[index], input, partLen);
        transform(buffer, std::size_t{1});
        const std::uint32_t whole = (length - partLen) / 64;
        // The transform is a call through the choice: not made for no blocks.
        if (whole > 0) transform(&input[partLen], std::size_t{whole});
        i = partLen + whole * 64;
        index = 0;
    }
    if (length > i) std::memcpy(&buffer[index], &input[i], length - i);
}
