/*
 * Checks CMD5 against the published RFC 1321 digests and, at the lengths where MD5 padding changes
 * its block count, against OpenSSL's MD5.
 */
#include "digest/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/oracle.h"

namespace {

// Hashes the whole message in one Update call between Init and Final, then returns CMD5's hex text
// copied into a std::string.
std::string Md5Hex(const std::string& message) {
    CMD5 md5;
    md5.Init();
    md5.Update(message.data(), static_cast<std::uint32_t>(message.size()));
    md5.Final();
    return md5.HexDigest();
}

TEST(Md5, Rfc1321TestSuite) {
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.message), c.digest) << '"' << c.message << '"';
}

TEST(Md5, PaddingBoundaries) {
    // 55 bytes is the last remainder whose length fits the final block; from 56
    // on the padding takes one block more.
    for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u}) {
        const std::string message(length, 'q');
        // At 64 and 128 bytes the message fills whole blocks, so the padding needs an entire block
        // of its own.
        EXPECT_EQ(Md5Hex(message), OracleMd5Hex(message)) << length << " bytes";
    }
}

}  // namespace
