/*
 * Runs SHA-256 over a context of eight chaining words, a 64-bit bit count and a 64-byte buffer.
 * Update adds the bits and passes whole blocks to the transform chosen for this process. Final
 * pads, appends the count and writes the words out most significant byte first. CSHA256 is its own
 * context and keeps the digest and its hex.
 */
#include "digest/sha256.h"

#include <cstring>

#include "digest/block_feed.h"
#include "digest/hex.h"
#include "digest/sha256_constants.h"
#include "digest/sha256_transform.h"

void SHA256Init(SHA256_CTX* context) {
    context->count = 0;
    std::memcpy(context->state, sha256::kInitialState, sizeof context->state);
}

void SHA256Update(SHA256_CTX* context, const unsigned char* input, std::uint32_t length) {
    const std::uint32_t index = static_cast<std::uint32_t>(context->count >> 3) & 0x3F;
    // A 64-bit count needs no carry, unlike MD5's two words.
    context->count += std::uint64_t{length} << 3;
    FeedBlocks(context->buffer, index, input, length, [context](const unsigned char* blocks, std::size_t count) {
        SHA256Transform(context->state, blocks, count);
    });
}

void SHA256Final(unsigned char digest[32], SHA256_CTX* context) {
    // The length in bits and the chaining words are written most significant
    // byte first, whatever the machine's own order.
    unsigned char bits[8];
    for (int i = 0; i < 8; ++i) bits[i] = static_cast<unsigned char>(context->count >> (56 - 8 * i));
    // The buffered byte count is read before padding changes the count, so the padding length
    // depends on the message alone.
    const std::uint32_t index = static_cast<std::uint32_t>(context->count >> 3) & 0x3F;
    SHA256Update(context, kBlockPadding, PaddingLength(index));
    SHA256Update(context, bits, 8);
    // Byte i comes from word i / 4, high byte first. For example, i = 5 takes state[1] >> 16.
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<unsigned char>(context->state[i / 4] >> (24 - 8 * (i % 4)));
    // The state is zeroed too, so the next digest must begin with Init.
    std::memset(static_cast<void*>(context), 0, sizeof(*context));
}

void CSHA256::Init() { SHA256Init(this); }

void CSHA256::Update(const void* bytes, std::uint32_t length) {
    SHA256Update(this, static_cast<const unsigned char*>(bytes), length);
}

void CSHA256::Final() { SHA256Final(digest, this); }

const char* CSHA256::HexDigest() { return ToHex(digest, hexText); }

char* CSHA256::ToHex(const unsigned char digestBytes[32], char text[65]) { return WriteHex(digestBytes, 32, text); }
