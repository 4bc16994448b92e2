// The choice between the MD5 block transforms against what the processor and
// the system report (the transforms themselves: block_transform_test.cpp).
#include "digest/md5_transform.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "digest/cpu.h"
#include "tests/common/cpu_flags.h"

namespace {

TEST(TransformChoice, FollowsWhatTheProcessorAndSystemReport) {
    const MD5TransformKind chosen = ChosenMD5Transform();
    const CpuVectorSupport cpu = ReadCpuVectorSupport();
    std::printf("MD5 transform of this process: %s (AVX-512F %d, AVX-512VL %d, OSXSAVE %d, XCR0 %#llx)\n",
                MD5TransformName(chosen), cpu.avx512f, cpu.avx512vl, cpu.osxsave,
                static_cast<unsigned long long>(cpu.xcr0));
    RecordProperty("md5_transform", MD5TransformName(chosen));

    // Two readings independent of ours: the compiler runtime's (CPUID and
    // XCR0) and the kernel's.
    __builtin_cpu_init();
    const bool runtime = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    const bool kernel = LinuxListsFlag("avx512f") && LinuxListsFlag("avx512vl");
    EXPECT_EQ(chosen == MD5TransformKind::Avx512, runtime);
    EXPECT_EQ(chosen == MD5TransformKind::Avx512, kernel);
    EXPECT_EQ(ChosenMD5Transform(), chosen);
}

TEST(TransformChoice, NeedsBothFeaturesOsxsaveAndEveryStateBit) {
    const CpuVectorSupport full{true, true, true, 0xE7};
    EXPECT_TRUE(RunsAvx512VL(full));
    const struct {
        const char* what;
        CpuVectorSupport cpu;
    } lacking[] = {
        {"no OSXSAVE", {false, true, true, 0xE7}},
        {"no AVX-512F", {true, false, true, 0xE7}},
        {"no AVX-512VL", {true, true, false, 0xE7}},
        {"XMM state not saved", {true, true, true, 0xE5}},
        {"YMM state not saved", {true, true, true, 0xE3}},
        {"opmask state not saved", {true, true, true, 0xC7}},
        {"upper ZMM halves not saved", {true, true, true, 0xA7}},
        {"ZMM16-31 not saved", {true, true, true, 0x67}},
        {"AVX state only", {true, true, true, 0x07}},
    };
    for (const auto& c : lacking) EXPECT_FALSE(RunsAvx512VL(c.cpu)) << c.what;
}

}  // namespace
