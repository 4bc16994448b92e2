// The deterministic bytes that the tests' files and the benchmarks' buffers
// and files are made of. Byte i is the same in a pattern of any length, so the
// 32-bit transform program can check its digest of the pattern against the
// one the benchmark computed with OpenSSL.
#pragma once

#include <cstdint>

constexpr unsigned char PatternByte(std::uint64_t i) { return static_cast<unsigned char>((i * 131 + 7) % 251); }
