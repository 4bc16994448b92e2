#include "digest/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>


namespace {

// The message fed to a fresh CSHA256 in pieces of `piece` bytes (the whole of
// it at once for 0).
std::string Sha256Hex(const std::string& message, std::size_t piece = 0) {
    CSHA256 sha;
    sha.Init();
    if (piece == 0) piece = std::max<std::size_t>(message.size(), 1);
    for (std::size_t fed = 0; fed < message.size(); fed += piece)
        sha.Update(message.data() + fed, static_cast<std::uint32_t>(std::min(piece, message.size() - fed)));
    sha.Final();
    return sha.HexDigest();
}

TEST(Sha256, Fips180Examples) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 448 bits: the length no longer fits the block, so padding takes a second one.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        const std::string shown = c.message.substr(0, 16) + "... (" + std::to_string(c.message.size()) + " bytes)";
        EXPECT_EQ(Sha256Hex(c.message), c.digest) << shown;
        // Pieces that end mid-block, at a block boundary, and one byte at a time.
        for (std::size_t piece : {1u, 7u, 64u, 1000u})
            EXPECT_EQ(Sha256Hex(c.message, piece), c.digest) << shown << " in pieces of " << piece;
    }
}

}  // namespace
