// Texts of ASCII characters only, in narrow (8-bit) and wide (16-bit) units:
// measured, tested and converted several units at a time in general-purpose
// registers, the same code on every target and without vector instructions.
//
// Every ANSI code page Windows runs under, and UTF-8, encode the 128 ASCII
// characters as the same single bytes, and UTF-16 as the same values, so
// these conversions give exactly what the system's would.
#pragma once

#include <cstddef>

namespace ascii {

// The length of a terminated narrow text when all its bytes are ASCII;
// SIZE_MAX otherwise.
std::size_t NarrowLength(const char* text);

// Narrows the terminated wide text at the start of a buffer of `bytes` bytes
// in place when all its units are ASCII, and returns its length. Otherwise the
// text is left as it was and the result is SIZE_MAX.
std::size_t NarrowInPlace(void* buffer, std::size_t bytes);

// Widens `count` bytes of ASCII into `count` units. The target may be the
// source's own buffer, at the same place or further on: the units are written
// from the last one back, each after its byte has been read.
void Widen(void* target, const void* source, std::size_t count);

}  // namespace ascii
