// The lowercase hexadecimal text of digest bytes, shared by every digest so
// that all of them spell their results alike.
#pragma once

#include <cstddef>

// Writes two lowercase hex digits per byte, the high nibble first, and a NUL
// after them: `text` has room for 2 * count + 1 characters. Returns `text`.
char* WriteHex(const unsigned char* bytes, std::size_t count, char* text);
