#include "digest/md5.h"

#include <cstring>

#include "digest/md5_transform.h"

namespace {

const unsigned char kPadding[64] = {0x80};
const char kHexDigits[] = "0123456789abcdef";

}  // namespace

void MD5Init(MD5_CTX* context) {
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5Update(MD5_CTX* context, const unsigned char* input, std::uint32_t length) {
    std::uint32_t index = (context->count[0] >> 3) & 0x3F;
    const std::uint32_t bits = length << 3;
    context->count[0] += bits;
    if (context->count[0] < bits) context->count[1]++;
    context->count[1] += length >> 29;

    const std::uint32_t partLen = 64 - index;
    std::uint32_t i = 0;
    if (length >= partLen) {
        std::memcpy(&context->buffer[index], input, partLen);
        MD5Transform(context->state, context->buffer, 1);
        const std::uint32_t whole = (length - partLen) / 64;
        // The transform is a call through the choice: not made for no blocks.
        if (whole > 0) MD5Transform(context->state, &input[partLen], whole);
        i = partLen + whole * 64;
        index = 0;
    }
    if (length > i) std::memcpy(&context->buffer[index], &input[i], length - i);
}

void MD5Final(unsigned char digest[16], MD5_CTX* context) {
    unsigned char bits[8];
    std::memcpy(bits, context->count, 8);
    const std::uint32_t index = (context->count[0] >> 3) & 0x3F;
    const std::uint32_t padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(context, kPadding, padLen);
    MD5Update(context, bits, 8);
    std::memcpy(digest, context->state, 16);
    std::memset(static_cast<void*>(context), 0, sizeof(*context));
}

void CMD5::Init() { MD5Init(this); }

void CMD5::Update(const void* bytes, std::uint32_t length) {
    MD5Update(this, static_cast<const unsigned char*>(bytes), length);
}

void CMD5::Final() { MD5Final(digest, this); }

const char* CMD5::HexDigest() { return ToHex(digest, hexText); }

char* CMD5::ToHex(const unsigned char digestBytes[16], char text[33]) {
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kHexDigits[digestBytes[i] >> 4];
        text[2 * i + 1] = kHexDigits[digestBytes[i] & 0x0F];
    }
    text[32] = 0;
    return text;
}
