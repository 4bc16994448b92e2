// Every block transform of both digests called directly, against OpenSSL: the
// message padded by the test, fed in runs of whole blocks of random sizes, at
// every alignment, and over a few MiB. A transform the processor cannot run
// is skipped, and the test output says so.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "digest/cpu.h"
#include "tests/common/md5_blocks.h"
#include "tests/common/oracle.h"
#include "tests/common/sha256_blocks.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Checks each block transform of MD5 and SHA-256 directly against OpenSSL, one table row per
// transform. Each row pairs a transform with a check of whether this processor can run it, the
// test's padder, a driver that passes whole 64-byte blocks to the transform in the given runs, and
// the oracle that digests the unpadded message. EachBlockTransform runs every test once per row
// and skips a row whose check names something lacking. The tests cover every length up to 300 in
// small random runs, the 64 offsets from a 64-byte boundary, and about 3 MiB in long runs.
struct BlockTransform {
    const char* name;
    // Why this processor cannot run it, or null.
    const char* (*lacking)();
    // Returns the message with the digest's own padding, whole 64-byte blocks long, since the
    // tests divide its size by 64 to count blocks.
    Bytes (*padded)(const unsigned char* bytes, std::size_t length);
    Bytes (*digest)(const unsigned char* blocks, std::size_t count, const std::vector<std::size_t>& runs);
    Bytes (*oracle)(const void* bytes, std::size_t length);
};

// Lets gtest print a parameter by its transform's name rather than as raw bytes.
void PrintTo(const BlockTransform& transform, std::ostream* out) { *out << transform.name; }

// A null reason means nothing is lacking, so SetUp never skips these rows.
const char* RunsEverywhere() { return nullptr; }

const BlockTransform kTransforms[] = {
    {"md5_scalar", RunsEverywhere, Md5Padded,
     [](const unsigned char* b, std::size_t n, const std::vector<std::size_t>& r) {
         return Md5ByTransform(MD5TransformScalar, b, n, r);
     },
     OracleDigest},
    {"md5_avx512",
     [] { return RunsAvx512VL(ReadCpuVectorSupport()) ? nullptr : "this processor or its system does not run AVX-512F/VL"; },
     Md5Padded,
     [](const unsigned char* b, std::size_t n, const std::vector<std::size_t>& r) {
         return Md5ByTransform(MD5TransformAvx512, b, n, r);
     },
     OracleDigest},
    {"sha256_portable", RunsEverywhere, Sha256Padded,
     [](const unsigned char* b, std::size_t n, const std::vector<std::size_t>& r) {
         return Sha256ByTransform(SHA256TransformPortable, b, n, r);
     },
     OracleSha256},
    {"sha256_shani",
     [] { return RunsShaExtensions(ReadCpuVectorSupport()) ? nullptr : "this processor lacks the SHA extensions (or SSSE3/SSE4.1)"; },
     Sha256Padded,
     [](const unsigned char* b, std::size_t n, const std::vector<std::size_t>& r) {
         return Sha256ByTransform(SHA256TransformShaNi, b, n, r);
     },
     OracleSha256},
};

Bytes RandomBytes(std::mt19937& rng, std::size_t length) {
    Bytes bytes(length);
    for (auto& byte : bytes) byte = static_cast<unsigned char>(rng());
    return bytes;
}

// Random numbers of blocks per call, zero included, up to `most`.
std::vector<std::size_t> RandomRuns(std::mt19937& rng, std::size_t blocks, std::size_t most) {
    std::vector<std::size_t> runs;
    for (std::size_t done = 0; done < blocks;) {
        // Each run is 0 to `most` blocks, and the loop ends once the runs add up to at least
        // `blocks`; with blocks 5 and most 3 it might give 3, 0, 3.
        runs.push_back(rng() % (most + 1));
        done += runs.back();
    }
    return runs;
}

class EachBlockTransform : public ::testing::TestWithParam<BlockTransform> {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp keeps the test body from running, so an unsupported transform is
        // never called, and the reason appears in the output.
        if (const char* why = GetParam().lacking()) GTEST_SKIP() << "NOT RUN: " << why;
    }
};

TEST_P(EachBlockTransform, EveryLengthUpTo300InRandomRuns) {
    const BlockTransform& t = GetParam();
    std::mt19937 rng(1321);
    const Bytes message = RandomBytes(rng, 300);
    for (std::size_t length = 0; length <= message.size(); ++length) {
        const Bytes padded = t.padded(message.data(), length);
        // Lengths 0 to 55 pad to one block and 56 to 119 to two, so every remainder is tried with
        // and without an extra padding block.
        const std::size_t blocks = padded.size() / 64;
        ASSERT_EQ(t.digest(padded.data(), blocks, RandomRuns(rng, blocks, 3)), t.oracle(message.data(), length))
            << length << " bytes";
    }
}

TEST_P(EachBlockTransform, BlocksAtEveryAlignment) {
    const BlockTransform& t = GetParam();
    std::mt19937 rng(64);
    const Bytes message = RandomBytes(rng, 600);
    const Bytes padded = t.padded(message.data(), message.size());
    const Bytes expected = t.oracle(message.data(), message.size());
    Bytes room(padded.size() + 128);
    // Rounds the buffer's address up to a multiple of 64; the 128 spare bytes cover up to 63 lost
    // to rounding plus offsets up to 63.
    auto* aligned = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(room.data()) + 63) & ~std::uintptr_t{63});
    for (std::size_t offset = 0; offset < 64; ++offset) {
        std::copy(padded.begin(), padded.end(), aligned + offset);
        EXPECT_EQ(t.digest(aligned + offset, padded.size() / 64, {}), expected) << "offset " << offset;
    }
}

// Long runs carry the chaining words from block to block in registers.
TEST_P(EachBlockTransform, AFewMebibytesInRandomRuns) {
    const BlockTransform& t = GetParam();
    std::mt19937 rng(2048);
    // The odd 17 bytes leave a partial last block for the padding to complete.
    const Bytes message = RandomBytes(rng, (3 << 20) + 17);
    const Bytes padded = t.padded(message.data(), message.size());
    const std::size_t blocks = padded.size() / 64;
    EXPECT_EQ(t.digest(padded.data(), blocks, RandomRuns(rng, blocks, 4096)), t.oracle(message.data(), message.size()));
}

// The generator names each instance after its transform, so output reads like md5_avx512 instead
// of an index.
INSTANTIATE_TEST_SUITE_P(, EachBlockTransform, ::testing::ValuesIn(kTransforms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
