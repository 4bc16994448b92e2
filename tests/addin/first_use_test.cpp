// The module's first digests on several threads at once, beside the worksheet
// procedures' thread tests (and, like them, run under ThreadSanitizer): the
// block transform is chosen at the first digest (digest/transform_choice.h).
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "tests/addin/flavour.h"
#include "tests/common/pattern.h"
#include "tests/common/returned.h"

namespace {

// The first digests of a fresh load, on several threads at once, through the
// UTF-8 text procedure: each thread that finds no transform chosen yet times
// the transforms itself and stores its answer while the others may already
// hash with theirs. Every digest is right and the transform kept is one this
// processor runs. Done over from no choice a number of times, so the first
// uses overlap.
TEST(Threads, FirstDigestsOfAFreshLoadAtOnce) {
    const flavour::Module& module = flavour::Under();
    // Printable ASCII, the same bytes in UTF-8 as the text's units: several
    // blocks, so each digest runs the transform.
    std::string bytes(5000, ' ');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('!' + PatternByte(i) % 94);
    const std::u16string text(bytes.begin(), bytes.end());
    const std::string expected = module.oracle(bytes);
    constexpr int kThreads = 4;
    std::atomic<int> wrong{0};
    for (int fresh = 0; fresh < 20; ++fresh) {
        module.forgetTransformChoice();
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                if (TakeReturned(module.Utf8().call12(text.c_str())) != expected) ++wrong;
            });
        for (auto& thread : threads) thread.join();
        EXPECT_TRUE(module.keptTransformRuns());
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
