// The choice between each digest's block transforms against what the
// processor and the system report (the transforms themselves:
// block_transform_test.cpp; the timing: fastest_transform_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>

#include "digest/cpu.h"
#include "digest/md5_choice.h"
#include "digest/sha256_choice.h"
#include "tests/common/cpu_flags.h"

namespace {

// `runtime` and `kernel`: whether the compiler runtime's reading (CPUID and
// XCR0) and the kernel's let the digest's second transform run, two readings
// independent of ours.
template <typename Transforms>
void ExpectTheChoiceOfThisProcessor(const char* digest, bool runtime, bool kernel) {
    const CpuVectorSupport cpu = ReadCpuVectorSupport();
    const auto extension = Transforms::kKinds[1];
    const bool gate = Transforms::Runs(extension, cpu);
    const auto chosen = Transforms::Chosen();
    std::printf("%s transform of this process: %s; the %s one %s here\n", digest, Transforms::Name(chosen),
                Transforms::Name(extension), gate ? "runs" : "does not run");
    ::testing::Test::RecordProperty(std::string(digest) + "_transform", Transforms::Name(chosen));
    EXPECT_EQ(gate, runtime) << digest;
    EXPECT_EQ(gate, kernel) << digest;
    EXPECT_TRUE(Transforms::Runs(chosen, cpu)) << digest;
    EXPECT_STREQ(Transforms::Name(Transforms::Chosen()), Transforms::Name(chosen)) << digest << ": the choice is made once";
}

TEST(TransformChoice, OnlyWhatTheProcessorAndSystemRun) {
    const CpuVectorSupport cpu = ReadCpuVectorSupport();
    std::printf("AVX-512F %d, AVX-512VL %d, OSXSAVE %d, XCR0 %#llx; SHA %d, SSSE3 %d, SSE4.1 %d\n", cpu.avx512f,
                cpu.avx512vl, cpu.osxsave, static_cast<unsigned long long>(cpu.xcr0), cpu.sha, cpu.ssse3, cpu.sse41);
    __builtin_cpu_init();
    ExpectTheChoiceOfThisProcessor<MD5Transforms>(
        "md5", __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"),
        LinuxListsFlag("avx512f") && LinuxListsFlag("avx512vl"));
    ExpectTheChoiceOfThisProcessor<SHA256Transforms>(
        "sha256",
        __builtin_cpu_supports("sha") && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1"),
        LinuxListsFlag("sha_ni") && LinuxListsFlag("ssse3") && LinuxListsFlag("sse4_1"));
}

struct Reading {
    const char* what;
    CpuVectorSupport cpu;
    bool open;  // the second transform's gate
};

CpuVectorSupport Sha(bool sha, bool ssse3, bool sse41) {
    CpuVectorSupport cpu;
    cpu.sha = sha;
    cpu.ssse3 = ssse3;
    cpu.sse41 = sse41;
    return cpu;
}

// Each reading that lacks something the second transform needs closes its
// gate, and a closed gate marks that transform as one the timing must not run
// (which the timing keeps: fastest_transform_test.cpp), so the first is
// chosen. Where the second transform is the faster on this processor, a
// choice that ignored the gate would also be seen to take it. `first` and
// `second` are the transforms the digest's options must pair with the gates.
template <typename Transforms>
void ExpectEachGate(std::span<const Reading> readings, BlockTransform first, BlockTransform second) {
    for (const Reading& r : readings) {
        const auto candidates = Transforms::Candidates(r.cpu);
        EXPECT_TRUE(candidates[0].runs && candidates[0].transform == first) << r.what;
        EXPECT_EQ(candidates[1].transform, second) << r.what;
        EXPECT_EQ(candidates[1].runs, r.open) << r.what;
        EXPECT_EQ(Transforms::Runs(Transforms::kKinds[1], r.cpu), r.open) << r.what;
        if (!r.open) {
            EXPECT_STREQ(Transforms::Name(Transforms::Choose(r.cpu)), Transforms::Name(Transforms::kKinds[0])) << r.what;
        }
    }
}

TEST(TransformChoice, EachGateNeedsEveryFeatureItsTransformUses) {
    const Reading md5[] = {
        {"everything", {true, true, true, 0xE7}, true},
        {"no OSXSAVE", {false, true, true, 0xE7}, false},
        {"no AVX-512F", {true, false, true, 0xE7}, false},
        {"no AVX-512VL", {true, true, false, 0xE7}, false},
        {"XMM state not saved", {true, true, true, 0xE5}, false},
        {"YMM state not saved", {true, true, true, 0xE3}, false},
        {"opmask state not saved", {true, true, true, 0xC7}, false},
        {"upper ZMM halves not saved", {true, true, true, 0xA7}, false},
        {"ZMM16-31 not saved", {true, true, true, 0x67}, false},
        {"AVX state only", {true, true, true, 0x07}, false},
    };
    ExpectEachGate<MD5Transforms>(md5, MD5TransformScalar, MD5TransformAvx512);

    // The SHA instructions and the SSSE3 and SSE4.1 ones around them are
    // legacy SSE encodings: no saved state beyond the XMM registers, which
    // every system saves, and nothing of AVX-512.
    const Reading sha256[] = {
        {"SHA, SSSE3 and SSE4.1, without OSXSAVE", Sha(true, true, true), true},
        {"no SHA", Sha(false, true, true), false},
        {"no SSSE3", Sha(true, false, true), false},
        {"no SSE4.1", Sha(true, true, false), false},
        {"AVX-512 and its saved state only", {true, true, true, 0xE7}, false},
    };
    ExpectEachGate<SHA256Transforms>(sha256, SHA256TransformPortable, SHA256TransformShaNi);
}

// Where the processor has the SHA extensions, their transform is several
// times as fast as the portable one: a timing that works takes it, both when
// asked and for the process's own digests.
TEST(TransformChoice, TheShaExtensionsTakenWhereTheyRun) {
    const CpuVectorSupport cpu = ReadCpuVectorSupport();
    if (!RunsShaExtensions(cpu)) GTEST_SKIP() << "NOT RUN: this processor lacks the SHA extensions (or SSSE3/SSE4.1)";
    EXPECT_STREQ(SHA256Transforms::Name(SHA256Transforms::Choose(cpu)), "sha-ni");
    EXPECT_STREQ(SHA256Transforms::Name(SHA256Transforms::Chosen()), "sha-ni");
}

}  // namespace
