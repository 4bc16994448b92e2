// The choice between the MD5 block transforms against what the processor and
// the system report (the transforms themselves: block_transform_test.cpp).
#include "digest/md5_choice.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "digest/cpu.h"
#include "tests/common/cpu_flags.h"

namespace {

TEST(TransformChoice, OnlyWhatTheProcessorAndSystemRun) {
    const MD5TransformKind chosen = ChosenMD5Transform();
    const CpuVectorSupport cpu = ReadCpuVectorSupport();
    const bool gate = MD5TransformRuns(MD5TransformKind::Avx512, cpu);
    std::printf("MD5 transform of this process: %s; the AVX-512 one %s here (AVX-512F %d, AVX-512VL %d, OSXSAVE %d, "
                "XCR0 %#llx)\n",
                MD5TransformName(chosen), gate ? "runs" : "does not run", cpu.avx512f, cpu.avx512vl, cpu.osxsave,
                static_cast<unsigned long long>(cpu.xcr0));
    RecordProperty("md5_transform", MD5TransformName(chosen));

    // Two readings of the gate independent of ours: the compiler runtime's
    // (CPUID and XCR0) and the kernel's.
    __builtin_cpu_init();
    const bool runtime = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    const bool kernel = LinuxListsFlag("avx512f") && LinuxListsFlag("avx512vl");
    EXPECT_EQ(gate, runtime);
    EXPECT_EQ(gate, kernel);
    EXPECT_TRUE(MD5TransformRuns(chosen, cpu));
    EXPECT_EQ(ChosenMD5Transform(), chosen) << "the choice is made once";
}

// Each reading that lacks something the AVX-512 transform needs closes the
// gate, and a closed gate marks that transform as one the timing must not run
// (which the timing keeps: fastest_transform_test.cpp). On a processor where
// that transform is the faster, in an optimised build, a choice that ignored
// the gate would also be seen to take it.
TEST(TransformChoice, NeedsBothFeaturesOsxsaveAndEveryStateBit) {
    const CpuVectorSupport full{true, true, true, 0xE7};
    EXPECT_TRUE(RunsAvx512VL(full));
    EXPECT_TRUE(MD5TransformCandidates(full)[1].runs);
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
    for (const auto& c : lacking) {
        EXPECT_FALSE(RunsAvx512VL(c.cpu)) << c.what;
        const auto candidates = MD5TransformCandidates(c.cpu);
        EXPECT_TRUE(candidates[0].runs && candidates[0].transform == MD5TransformScalar) << c.what;
        EXPECT_TRUE(!candidates[1].runs && candidates[1].transform == MD5TransformAvx512) << c.what;
        EXPECT_EQ(ChooseMD5Transform(c.cpu), MD5TransformKind::Scalar) << c.what;
    }
}

}  // namespace
