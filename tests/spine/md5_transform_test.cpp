// Each MD5 block transform called directly, against OpenSSL's MD5, and the
// choice between them against what the processor and the system report.
#include "digest/md5_choice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "digest/cpu.h"
#include "tests/common/md5_blocks.h"
#include "tests/common/oracle.h"

namespace {

std::vector<unsigned char> RandomBytes(std::mt19937& rng, std::size_t length) {
    std::vector<unsigned char> bytes(length);
    for (auto& byte : bytes) byte = static_cast<unsigned char>(rng());
    return bytes;
}

// Random numbers of blocks per call, zero included, up to `most`.
std::vector<std::size_t> RandomRuns(std::mt19937& rng, std::size_t blocks, std::size_t most) {
    std::vector<std::size_t> runs;
    for (std::size_t done = 0; done < blocks;) {
        runs.push_back(rng() % (most + 1));
        done += runs.back();
    }
    return runs;
}

class EachTransform : public ::testing::TestWithParam<MD5TransformKind> {
protected:
    void SetUp() override {
        if (!MD5TransformRuns(GetParam(), ReadCpuVectorSupport()))
            GTEST_SKIP() << "this processor or its system does not run AVX-512F/VL";
    }
    MD5TransformFunction Transform() const { return MD5TransformOf(GetParam()); }
};

TEST_P(EachTransform, EveryLengthUpTo300InRandomRuns) {
    std::mt19937 rng(1321);
    const std::vector<unsigned char> message = RandomBytes(rng, 300);
    for (std::size_t length = 0; length <= message.size(); ++length) {
        const std::vector<unsigned char> padded = Md5Padded(message.data(), length);
        const std::size_t blocks = padded.size() / 64;
        ASSERT_EQ(Md5ByTransform(Transform(), padded.data(), blocks, RandomRuns(rng, blocks, 3)),
                  OracleDigest(message.data(), length))
            << length << " bytes";
    }
}

TEST_P(EachTransform, BlocksAtEveryAlignment) {
    std::mt19937 rng(64);
    const std::vector<unsigned char> message = RandomBytes(rng, 600);
    const std::vector<unsigned char> padded = Md5Padded(message.data(), message.size());
    const std::vector<unsigned char> expected = OracleDigest(message.data(), message.size());
    std::vector<unsigned char> room(padded.size() + 128);
    auto* aligned = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(room.data()) + 63) & ~std::uintptr_t{63});
    for (std::size_t offset = 0; offset < 64; ++offset) {
        std::copy(padded.begin(), padded.end(), aligned + offset);
        EXPECT_EQ(Md5ByTransform(Transform(), aligned + offset, padded.size() / 64, {}), expected)
            << "offset " << offset;
    }
}

TEST_P(EachTransform, AFewMebibytesInRandomRuns) {
    std::mt19937 rng(2048);
    const std::vector<unsigned char> message = RandomBytes(rng, (3 << 20) + 17);
    const std::vector<unsigned char> padded = Md5Padded(message.data(), message.size());
    const std::size_t blocks = padded.size() / 64;
    EXPECT_EQ(Md5ByTransform(Transform(), padded.data(), blocks, RandomRuns(rng, blocks, 4096)),
              OracleDigest(message.data(), message.size()));
}

INSTANTIATE_TEST_SUITE_P(, EachTransform, ::testing::ValuesIn(kMD5TransformKinds),
                         [](const auto& info) { return std::string(MD5TransformName(info.param)); });

// The flags Linux lists in /proc/cpuinfo: those of the processor that the
// kernel has also enabled (it drops AVX-512 when it does not save its state).
bool LinuxListsFlag(const std::string& flag) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string word; words >> word;)
            if (word == flag) return true;
        return false;
    }
    return false;
}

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
