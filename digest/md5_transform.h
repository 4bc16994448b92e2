// The MD5 block transform: RFC 1321's four rounds over a run of whole 64-byte
// blocks, added into the chaining words. Two implementations keep the same
// contract; MD5Transform is the one this process runs, chosen once, on first
// use (digest/md5_choice.h).
//
// Blocks are read at any alignment and nothing is allocated. The transforms
// keep no state of their own, so any number may run on different threads.
#pragma once

#include <cstddef>
#include <cstdint>

using MD5TransformFunction = void (*)(std::uint32_t state[4], const unsigned char* block, std::size_t blocks);

void MD5Transform(std::uint32_t state[4], const unsigned char* block, std::size_t blocks);

// General-purpose registers only: runs on every x86 processor.
void MD5TransformScalar(std::uint32_t state[4], const unsigned char* block, std::size_t blocks);

// One 32-bit lane of AVX-512 registers, where each round function is a single
// ternary-logic instruction and the rotate one instruction: four dependent
// operations per step instead of four or five. Only for a processor with
// AVX-512F and AVX-512VL whose operating system saves those registers.
void MD5TransformAvx512(std::uint32_t state[4], const unsigned char* block, std::size_t blocks);
