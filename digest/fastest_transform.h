// The fastest of several block transforms that compute the same thing, found
// by timing each one on this processor: feature bits say what a processor can
// run, not how fast (two processors with the same bits can rank the same
// code in opposite orders).
//
// The timing runs each candidate on a fixed buffer of a few blocks, turn about,
// and keeps each one's shortest run, read from the time-stamp counter: an
// interrupt, a thread switch or a move to another core only lengthens a run,
// so it cannot make a candidate look faster than it is. It costs about as
// much as hashing 17 runs of 4 blocks per candidate (some 15 microseconds
// for two MD5 transforms at 3 GHz), allocates nothing, and reads no
// configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Whole blocks of kTransformBlockBytes, added into a state of at most
// kTransformStateWords 32-bit words (an array parameter of any such length is
// this same type).
using BlockTransform = void (*)(std::uint32_t* state, const unsigned char* blocks, std::size_t count);

inline constexpr std::size_t kTransformBlockBytes = 64;
inline constexpr std::size_t kTransformStateWords = 16;
inline constexpr std::size_t kMaxTransformCandidates = 4;

struct TransformCandidate {
    BlockTransform transform;
    // The processor and the operating system run every instruction the
    // transform uses. A candidate without it is never called.
    bool runs;
};

// The index of the candidate to use. The first is the one preferred, and must
// run on every processor: another replaces it only when its shortest run is
// shorter by more than a thirty-second, so a tie, or a clock that does not
// move, keeps the first. Only candidates that run are timed, and with fewer
// than two nothing is timed at all. From 1 to kMaxTransformCandidates
// candidates; any other number gets 0.
//
// The runs are fenced with lfence, an SSE2 instruction: every candidate after
// the first must need SSE2 or a later extension (as any vector transform
// does), so that a 32-bit processor without it never has two to time.
std::size_t FastestTransform(std::span<const TransformCandidate> candidates);

// The same, with the runs timed by another clock than the time-stamp counter:
// the tests' clock, which counts work rather than time, so that the rules
// above can be seen without a timing that depends on the machine.
using TickClock = std::uint64_t (*)();
std::size_t FastestTransform(std::span<const TransformCandidate> candidates, TickClock clock);
