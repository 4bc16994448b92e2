// The timing that picks the fastest block transform. On the time-stamp
// counter, with candidates whose speeds differ by design: the same transform
// run once, or three times over the same blocks (a threefold difference
// survives a loaded machine, since only each candidate's shortest run
// counts). On a clock that counts work, for the rules that a real clock
// cannot show without depending on the machine: near ties, interrupted runs,
// a clock that jumps back.
#include "digest/fastest_transform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "digest/md5_transform.h"

namespace {

struct Case {
    const char* what;
    std::vector<TransformCandidate> candidates;
    std::size_t expected;
};

void Once(std::uint32_t* state, const unsigned char* blocks, std::size_t count) {
    MD5TransformScalar(state, blocks, count);
}

void Thrice(std::uint32_t* state, const unsigned char* blocks, std::size_t count) {
    for (int i = 0; i < 3; ++i) MD5TransformScalar(state, blocks, count);
}

// Faster than anything, and must never run: stands for a transform whose
// instructions the processor lacks.
std::atomic<int> forbiddenCalls{0};
void Forbidden(std::uint32_t*, const unsigned char*, std::size_t) { ++forbiddenCalls; }

TEST(FastestTransform, PicksTheLeastWorkWhereverItIsListed) {
    const Case cases[] = {
        {"faster first", {{Once, true}, {Thrice, true}}, 0},
        {"faster second", {{Thrice, true}, {Once, true}}, 1},
        {"faster in the middle of three", {{Thrice, true}, {Once, true}, {Thrice, true}}, 1},
        {"faster last of four", {{Thrice, true}, {Thrice, true}, {Thrice, true}, {Once, true}}, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(FastestTransform(c.candidates), c.expected) << c.what;
}

TEST(FastestTransform, NeverCallsACandidateThatDoesNotRun) {
    const Case cases[] = {
        {"the only other one", {{Thrice, true}, {Forbidden, false}}, 0},
        {"between two that run", {{Thrice, true}, {Forbidden, false}, {Once, true}}, 2},
        {"beside the faster", {{Once, true}, {Forbidden, false}, {Thrice, true}}, 0},
        // More candidates than it keeps timings for: refused before any runs.
        {"one too many", {{Thrice, true}, {Once, true}, {Once, true}, {Once, true}, {Forbidden, true}}, 0},
    };
    for (const Case& c : cases) {
        forbiddenCalls = 0;
        EXPECT_EQ(FastestTransform(c.candidates), c.expected) << c.what;
        EXPECT_EQ(forbiddenCalls, 0) << c.what;
    }
}

// The counting clock: each candidate moves it on by the work it stands for.
std::uint64_t now = 0;
std::uint64_t Now() { return now; }

template <std::uint64_t work>
void Costs(std::uint32_t*, const unsigned char*, std::size_t) {
    now += work;
}

// Costs 100 a run, except its fifth run, which an interrupt makes last a
// million.
int interruptedRuns = 0;
void Interrupted(std::uint32_t*, const unsigned char*, std::size_t) { now += ++interruptedRuns == 5 ? 1'000'000 : 100; }

// Costs 120 a run, except its fifth, during which the clock goes back by 500.
int jumpingRuns = 0;
void ClockJumpsBack(std::uint32_t*, const unsigned char*, std::size_t) { now += ++jumpingRuns == 5 ? -500 : 120; }

TEST(FastestTransform, ShortestRunsDecideAndANearTieKeepsTheEarlier) {
    const Case cases[] = {
        {"a tie keeps the first", {{Costs<100>, true}, {Costs<100>, true}}, 0},
        {"a thirty-second faster is a tie", {{Costs<3200>, true}, {Costs<3100>, true}}, 0},
        {"more than a thirty-second faster wins", {{Costs<3200>, true}, {Costs<3099>, true}}, 1},
        {"a clock that does not move keeps the first", {{Costs<0>, true}, {Costs<0>, true}}, 0},
        {"each later one is held against the pick so far", {{Costs<3200>, true}, {Costs<3000>, true}, {Costs<2950>, true}}, 1},
        {"and replaces it when clearly faster", {{Costs<3200>, true}, {Costs<3000>, true}, {Costs<2900>, true}}, 2},
        {"a tie after a slower first keeps the earlier", {{Costs<300>, true}, {Costs<100>, true}, {Costs<100>, true}}, 1},
        {"one interrupted run does not make a candidate slow", {{Interrupted, true}, {Costs<110>, true}}, 0},
        {"nor a clock that jumps back make one fast", {{Costs<100>, true}, {ClockJumpsBack, true}}, 0},
    };
    for (const Case& c : cases) {
        interruptedRuns = jumpingRuns = 0;
        EXPECT_EQ(FastestTransform(c.candidates, Now), c.expected) << c.what;
    }
}

}  // namespace
