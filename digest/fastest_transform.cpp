#include "digest/fastest_transform.h"

#include <limits>

namespace {

// Blocks per timed run: a thousand cycles or so of MD5, enough that the
// fences and the counter's own cost (a few dozen cycles, the same for every
// candidate) stay small beside the work, short enough that few runs are
// interrupted.
constexpr std::size_t kTimedBlocks = 4;

// Timed runs of each candidate. Only the shortest counts, so a run slowed by
// an interrupt or a thread switch is simply outvoted: such an event covers a
// run or two in a row, not all of them. With two MD5 candidates the whole
// timing is some 140 blocks, about 15 microseconds at 3 GHz.
constexpr int kRounds = 16;

// The time-stamp counter, read once every instruction before it has completed
// and before any after it has begun, so that a run is timed from the first
// instruction of its work to the last (the work is a chain of dependent
// operations that would otherwise still be finishing after the read). The
// counter runs at a fixed rate on current processors, whatever the core's
// clock: the same for every candidate, which is all a comparison needs. A
// virtual machine may trap the read, which lengthens every run by about the
// same, or let it jump: a jump forward is outvoted, and one backward gives a
// run so long (the difference wraps) that it is too.
std::uint64_t Ticks() {
    std::uint32_t low = 0, high = 0;
    __asm__ volatile("lfence\n\trdtsc\n\tlfence" : "=a"(low), "=d"(high) : : "memory");
    return (std::uint64_t{high} << 32) | low;
}

template <typename Clock>
std::size_t Fastest(std::span<const TransformCandidate> candidates, Clock clock) {
    if (candidates.empty() || candidates.size() > kMaxTransformCandidates) return 0;
    std::size_t timed[kMaxTransformCandidates];
    std::size_t count = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].runs) timed[count++] = i;
    if (count < 2) return count == 1 ? timed[0] : 0;

    // The work is the same whatever the bytes: any fixed pattern will do.
    alignas(64) unsigned char blocks[kTimedBlocks * kTransformBlockBytes];
    for (std::size_t i = 0; i < sizeof blocks; ++i) blocks[i] = static_cast<unsigned char>(i * 167 + 13);
    std::uint32_t state[kTransformStateWords] = {};

    // One untimed run each first: the first run of a transform pays for
    // bringing its code into the caches and, on some processors, for waking
    // the vector units it uses.
    std::uint64_t shortest[kMaxTransformCandidates];
    for (std::size_t k = 0; k < count; ++k) {
        candidates[timed[k]].transform(state, blocks, kTimedBlocks);
        shortest[k] = std::numeric_limits<std::uint64_t>::max();
    }
    // Turn about, in the other order every other round: a processor that is
    // still raising its clock, or a neighbour that starts or stops, weighs on
    // every candidate alike rather than on whichever runs first.
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t n = 0; n < count; ++n) {
            const std::size_t k = round % 2 == 0 ? n : count - 1 - n;
            const BlockTransform transform = candidates[timed[k]].transform;
            const std::uint64_t start = clock();
            transform(state, blocks, kTimedBlocks);
            const std::uint64_t ticks = clock() - start;
            if (ticks < shortest[k]) shortest[k] = ticks;
        }
    }

    // Keeping the preferred candidate on a near tie keeps the choice steady
    // from one process to the next where two are all but equal, and favours
    // the candidate with the fewest demands on the processor.
    std::size_t best = 0;
    for (std::size_t k = 1; k < count; ++k)
        if (shortest[k] < shortest[best] - shortest[best] / 32) best = k;
    return timed[best];
}

}  // namespace

std::size_t FastestTransform(std::span<const TransformCandidate> candidates) {
    return Fastest(candidates, [] { return Ticks(); });
}

std::size_t FastestTransform(std::span<const TransformCandidate> candidates, TickClock clock) {
    return Fastest(candidates, clock);
}
