/*
 * Spells bytes as hex by looking up each byte's two nibbles in a sixteen-digit table.
 */
#include "digest/hex.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

}  // namespace

char* WriteHex(const unsigned char* bytes, std::size_t count, char* text) {
    for (std::size_t i = 0; i < count; ++i) {
        text[2 * i] = kHexDigits[bytes[i] >> 4];
        text[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
    }
    // With count 0 only text[0] is written, so the result is the empty string.
    text[2 * count] = 0;
    return text;
}
