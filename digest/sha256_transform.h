// The SHA-256 block transform: FIPS 180-4's 64 rounds over a run of whole
// 64-byte blocks, added into the eight chaining words A to H (in that order,
// as numbers: the byte order of the message is the transform's business).
// Two implementations keep the same contract; SHA256Transform is the one this
// process runs, chosen once, on first use (digest/sha256_choice.h).
//
// Blocks are read at any alignment and nothing is allocated. The transforms
// keep no state of their own, so any number may run on different threads.
#pragma once

#include <cstddef>
#include <cstdint>

using SHA256TransformFunction = void (*)(std::uint32_t state[8], const unsigned char* block, std::size_t blocks);

void SHA256Transform(std::uint32_t state[8], const unsigned char* block, std::size_t blocks);

// Plain C++ on general-purpose registers: runs on every x86 processor.
void SHA256TransformPortable(std::uint32_t state[8], const unsigned char* block, std::size_t blocks);

// The x86 SHA extensions (sha256rnds2 for two rounds at a time, sha256msg1 and
// sha256msg2 for the message schedule), with the SSSE3 byte shuffle and the
// SSE4.1 blend around them. Only for a processor that reports all three.
void SHA256TransformShaNi(std::uint32_t state[8], const unsigned char* block, std::size_t blocks);
