// The choice between the SHA-256 block transforms against what the processor
// reports (the transforms themselves: block_transform_test.cpp).
#include "digest/sha256_transform.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "digest/cpu.h"
#include "tests/common/cpu_flags.h"

namespace {

TEST(Sha256TransformChoice, FollowsWhatTheProcessorReports) {
    const SHA256TransformKind chosen = ChosenSHA256Transform();
    const CpuVectorSupport cpu = ReadCpuVectorSupport();
    std::printf("SHA-256 transform of this process: %s (SHA %d, SSSE3 %d, SSE4.1 %d)\n",
                SHA256TransformName(chosen), cpu.sha, cpu.ssse3, cpu.sse41);
    RecordProperty("sha256_transform", SHA256TransformName(chosen));

    // Two readings independent of ours: the compiler runtime's and the kernel's.
    __builtin_cpu_init();
    const bool runtime = __builtin_cpu_supports("sha") && __builtin_cpu_supports("ssse3") &&
                         __builtin_cpu_supports("sse4.1");
    const bool kernel = LinuxListsFlag("sha_ni") && LinuxListsFlag("ssse3") && LinuxListsFlag("sse4_1");
    EXPECT_EQ(chosen == SHA256TransformKind::ShaNi, runtime);
    EXPECT_EQ(chosen == SHA256TransformKind::ShaNi, kernel);
    EXPECT_EQ(ChosenSHA256Transform(), chosen);
}

TEST(Sha256TransformChoice, NeedsShaSsse3AndSse41) {
    auto support = [](bool sha, bool ssse3, bool sse41) {
        CpuVectorSupport cpu;
        cpu.sha = sha;
        cpu.ssse3 = ssse3;
        cpu.sse41 = sse41;
        return cpu;
    };
    EXPECT_TRUE(RunsShaExtensions(support(true, true, true)));
    EXPECT_FALSE(RunsShaExtensions(support(false, true, true))) << "no SHA";
    EXPECT_FALSE(RunsShaExtensions(support(true, false, true))) << "no SSSE3";
    EXPECT_FALSE(RunsShaExtensions(support(true, true, false))) << "no SSE4.1";
    // AVX-512 and its saved state are not what the SHA instructions need.
    CpuVectorSupport avx512{true, true, true, 0xE7};
    EXPECT_FALSE(RunsShaExtensions(avx512));
}

}  // namespace
