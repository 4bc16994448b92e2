// Kestrova.xll's digest from its first use on several threads at once, beside
// the worksheet procedures' thread tests (and, like them, run under
// ThreadSanitizer): the MD5 transform is chosen at the first digest.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "digest/md5.h"
#include "digest/md5_choice.h"
#include "tests/common/oracle.h"
#include "tests/common/temp_file.h"

namespace {

// The first digests of a fresh process, on several threads at once: each
// thread that finds no transform chosen yet times the transforms itself and
// stores its answer while the others may already hash with theirs. Every
// digest is right and the transform kept is one this processor runs. Done
// over from no choice a number of times, so the first uses overlap.
TEST(Threads, FirstDigestsOfAFreshProcessAtOnce) {
    const std::string bytes = PatternBytes(5000);
    const std::string expected = OracleMd5Hex(bytes);
    constexpr int kThreads = 4;
    std::atomic<int> wrong{0};
    for (int fresh = 0; fresh < 20; ++fresh) {
        ResetMD5TransformChoice();
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                CMD5 md5;
                md5.Init();
                md5.Update(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
                md5.Final();
                if (md5.HexDigest() != expected) ++wrong;
            });
        for (auto& thread : threads) thread.join();
        EXPECT_TRUE(MD5TransformRuns(ChosenMD5Transform(), ReadCpuVectorSupport()));
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
