// What every CDigest must do, whichever digest it computes: the same result
// for any split of the input, against OpenSSL, and past 2^32 bits; a context
// wiped by Final; a hex text that stays put; an object that starts over
// cleanly; and a hex writer that writes the whole digest, lowercase, and
// stops after its NUL.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "digest/md5.h"
#include "digest/sha256.h"
#include "tests/common/oracle.h"

namespace {

template <typename Digest>
struct DigestOf;

template <>
struct DigestOf<CMD5> {
    static constexpr const char* kName = "CMD5";
    static constexpr std::size_t kSize = 16;
    using Context = MD5_CTX;
    static std::string Oracle(const void* bytes, std::size_t length) { return OracleMd5Hex(bytes, length); }
    static const EVP_MD* OracleMd() { return EVP_md5(); }
};

template <>
struct DigestOf<CSHA256> {
    static constexpr const char* kName = "CSHA256";
    static constexpr std::size_t kSize = 32;
    using Context = SHA256_CTX;
    static std::string Oracle(const void* bytes, std::size_t length) { return OracleSha256Hex(bytes, length); }
    static const EVP_MD* OracleMd() { return EVP_sha256(); }
};

template <typename Digest>
class EachDigest : public ::testing::Test {};

struct DigestName {
    template <typename Digest>
    static std::string GetName(int) { return DigestOf<Digest>::kName; }
};

using Digests = ::testing::Types<CMD5, CSHA256>;
TYPED_TEST_SUITE(EachDigest, Digests, DigestName);

// Every remainder a final block can have, with and without a further block
// of padding, each fed in random pieces (empty ones included).
TYPED_TEST(EachDigest, MatchesOpenSslForEveryLengthAndSplit) {
    std::mt19937 rng(1321);
    std::vector<unsigned char> message(300);
    for (auto& byte : message) byte = static_cast<unsigned char>(rng());
    for (std::size_t length = 0; length <= message.size(); ++length) {
        TypeParam digest;
        digest.Init();
        for (std::size_t fed = 0; fed < length;) {
            const std::size_t piece = std::min<std::size_t>(rng() % 80, length - fed);
            digest.Update(message.data() + fed, static_cast<std::uint32_t>(piece));
            fed += piece;
        }
        digest.Update(message.data(), 0);
        digest.Final();
        ASSERT_EQ(digest.HexDigest(), DigestOf<TypeParam>::Oracle(message.data(), length)) << length << " bytes";
    }
}

// More than 2^32 bits in one call: the bit count and the length the padding
// writes need their high word, which each digest carries its own way. Zero
// pages mapped for reading cost no memory.
TYPED_TEST(EachDigest, MessageOfMoreThan2To32Bits) {
    const std::size_t length = (std::size_t{1} << 29) + 100;
    void* zeros = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    TypeParam digest;
    digest.Init();
    digest.Update("x", 1);
    digest.Update(zeros, static_cast<std::uint32_t>(length));
    digest.Final();

    constexpr std::size_t size = DigestOf<TypeParam>::kSize;
    EVP_MD_CTX* oracle = EVP_MD_CTX_new();
    unsigned char expected[size];
    EVP_DigestInit_ex(oracle, DigestOf<TypeParam>::OracleMd(), nullptr);
    EVP_DigestUpdate(oracle, "x", 1);
    EVP_DigestUpdate(oracle, zeros, length);
    EVP_DigestFinal_ex(oracle, expected, nullptr);
    EVP_MD_CTX_free(oracle);
    ::munmap(zeros, length);
    EXPECT_EQ(digest.HexDigest(), OracleHex(expected, size));
}

TYPED_TEST(EachDigest, FinalWipesTheContextAndKeepsTheDigest) {
    using Context = typename DigestOf<TypeParam>::Context;
    TypeParam digest;
    digest.Init();
    digest.Update("abc", 3);
    digest.Final();
    const Context& context = digest;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
    for (std::size_t i = 0; i < sizeof(Context); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;

    const char* first = digest.HexDigest();
    EXPECT_EQ(first, DigestOf<TypeParam>::Oracle("abc", 3));
    EXPECT_EQ(digest.HexDigest(), first);
    EXPECT_EQ(OracleHex(digest.Digest(), std::strlen(first) / 2), first);

    // The same object starts over cleanly.
    digest.Init();
    digest.Update("a", 1);
    digest.Final();
    EXPECT_EQ(digest.HexDigest(), DigestOf<TypeParam>::Oracle("a", 1));
}

// Every nibble value in both halves of a byte.
TYPED_TEST(EachDigest, ToHexWritesLowercaseAndTerminates) {
    constexpr std::size_t size = DigestOf<TypeParam>::kSize;
    unsigned char bytes[size];
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 17 + i / 16);
    char text[2 * size + 2];
    text[2 * size + 1] = 'x';
    EXPECT_EQ(TypeParam::ToHex(bytes, text), text);
    EXPECT_EQ(std::string(text), OracleHex(bytes, size));
    EXPECT_EQ(text[2 * size + 1], 'x');
}

}  // namespace
