// Each SHA-256 block transform called directly, against OpenSSL's SHA-256,
// and the choice between them against what the processor reports.
#include "digest/sha256_transform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "digest/cpu.h"
#include "tests/common/oracle.h"
#include "tests/common/sha256_blocks.h"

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

class EachSha256Transform : public ::testing::TestWithParam<SHA256TransformKind> {
protected:
    void SetUp() override {
        if (GetParam() == SHA256TransformKind::ShaNi && !RunsShaExtensions(ReadCpuVectorSupport()))
            GTEST_SKIP() << "NOT RUN: this processor lacks the SHA extensions (or SSSE3/SSE4.1)";
    }
    SHA256TransformFunction Transform() const {
        return GetParam() == SHA256TransformKind::ShaNi ? SHA256TransformShaNi : SHA256TransformPortable;
    }
};

TEST_P(EachSha256Transform, EveryLengthUpTo300InRandomRuns) {
    std::mt19937 rng(1804);
    const std::vector<unsigned char> message = RandomBytes(rng, 300);
    for (std::size_t length = 0; length <= message.size(); ++length) {
        const std::vector<unsigned char> padded = Sha256Padded(message.data(), length);
        const std::size_t blocks = padded.size() / 64;
        ASSERT_EQ(Sha256ByTransform(Transform(), padded.data(), blocks, RandomRuns(rng, blocks, 3)),
                  OracleSha256(message.data(), length))
            << length << " bytes";
    }
}

TEST_P(EachSha256Transform, BlocksAtEveryAlignment) {
    std::mt19937 rng(64);
    const std::vector<unsigned char> message = RandomBytes(rng, 600);
    const std::vector<unsigned char> padded = Sha256Padded(message.data(), message.size());
    const std::vector<unsigned char> expected = OracleSha256(message.data(), message.size());
    std::vector<unsigned char> room(padded.size() + 128);
    auto* aligned = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(room.data()) + 63) & ~std::uintptr_t{63});
    for (std::size_t offset = 0; offset < 64; ++offset) {
        std::copy(padded.begin(), padded.end(), aligned + offset);
        EXPECT_EQ(Sha256ByTransform(Transform(), aligned + offset, padded.size() / 64, {}), expected)
            << "offset " << offset;
    }
}

// Long runs carry the working variables from block to block in registers.
TEST_P(EachSha256Transform, AFewMebibytesInRandomRuns) {
    std::mt19937 rng(2048);
    const std::vector<unsigned char> message = RandomBytes(rng, (3 << 20) + 17);
    const std::vector<unsigned char> padded = Sha256Padded(message.data(), message.size());
    const std::size_t blocks = padded.size() / 64;
    EXPECT_EQ(Sha256ByTransform(Transform(), padded.data(), blocks, RandomRuns(rng, blocks, 4096)),
              OracleSha256(message.data(), message.size()));
}

INSTANTIATE_TEST_SUITE_P(, EachSha256Transform, ::testing::Values(SHA256TransformKind::Portable, SHA256TransformKind::ShaNi),
                         [](const auto& info) {
                             return info.param == SHA256TransformKind::ShaNi ? std::string("ShaNi")
                                                                              : std::string("Portable");
                         });

// The flags Linux lists in /proc/cpuinfo for the first processor.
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
