/*
 * Runs MD5 over a context of four chaining words, a two-word bit count and a 64-byte buffer. Init
 * sets them, Update counts the bits and passes whole blocks to the chosen transform, and Final
 * pads, appends the count and copies out the state. CMD5 is its own context and also keeps the
 * digest and its hex.
 */
#include "digest/md5.h"

#include <cstring>

#include "digest/block_feed.h"
#include "digest/hex.h"
#include "digest/md5_transform.h"

void MD5Init(MD5_CTX* context) {
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5Update(MD5_CTX* context, const unsigned char* input, std::uint32_t length) {
    const std::uint32_t index = (context->count[0] >> 3) & 0x3F;
    const std::uint32_t bits = length << 3;
    context->count[0] += bits;
    if (context->count[0] < bits) context->count[1]++;
    // The bits of length << 3 that overflow 32 bits. For example, length 0x20000000 gives bits 0
    // and adds 1 here.
    context->count[1] += length >> 29;
    FeedBlocks(context->buffer, index, input, length, [context](const unsigned char* blocks, std::size_t count) {
        MD5Transform(context->state, blocks, count);
    });
}

void MD5Final(unsigned char digest[16], MD5_CTX* context) {
    unsigned char bits[8];
    // The count is taken before the padding's own Update adds to it. On a little-endian machine it
    // lies low byte first.
    std::memcpy(bits, context->count, 8);
    const std::uint32_t index = (context->count[0] >> 3) & 0x3F;
    MD5Update(context, kBlockPadding, PaddingLength(index));
    MD5Update(context, bits, 8);
    std::memcpy(digest, context->state, 16);
    // The state is zeroed too, so the next digest must begin with Init.
    std::memset(static_cast<void*>(context), 0, sizeof(*context));
}

void CMD5::Init() { MD5Init(this); }

void CMD5::Update(const void* bytes, std::uint32_t length) {
    MD5Update(this, static_cast<const unsigned char*>(bytes), length);
}

void CMD5::Final() { MD5Final(digest, this); }

const char* CMD5::HexDigest() { return ToHex(digest, hexText); }

char* CMD5::ToHex(const unsigned char digestBytes[16], char text[33]) { return WriteHex(digestBytes, 16, text); }
