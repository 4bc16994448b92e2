// MD5 against OpenSSL's: a message fed in pieces whose sizes the input
// chooses (zero-length pieces, pieces that straddle blocks, runs of whole
// blocks), through CDigest and through the bare routines, twice on one object;
// and each block transform by itself (the AVX-512 one where the processor
// runs it) on the padded message, at an offset and in runs the input chooses.
// The expected hex text is made by the test (tests/common/oracle.h), not by
// the code under test.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "digest/cpu.h"
#include "digest/md5.h"
#include "tests/common/md5_blocks.h"
#include "tests/common/oracle.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The message itself: bytes from the input, or a long run of one byte so that
// messages of many blocks cost few input bytes.
std::vector<unsigned char> Message(FuzzedDataProvider& data) {
    if (data.ConsumeBool()) return data.ConsumeBytes<unsigned char>(data.ConsumeIntegralInRange<std::size_t>(0, 4096));
    const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(0, 1 << 16);
    return std::vector<unsigned char>(length, data.ConsumeIntegral<unsigned char>());
}

// Feeds the message in pieces of the input's choosing, the rest in one piece.
template <typename Feed>
void InPieces(FuzzedDataProvider& data, const std::vector<unsigned char>& message, Feed feed) {
    std::size_t offset = 0;
    while (offset < message.size() && data.remaining_bytes() > 0) {
        const std::size_t piece =
            std::min(message.size() - offset, data.ConsumeIntegralInRange<std::size_t>(0, 300));
        feed(message.data() + offset, piece);
        offset += piece;
    }
    feed(message.data() + offset, message.size() - offset);
}

// The padded message at an offset from a 64-byte boundary, in runs of whole
// blocks, through each transform this processor runs.
void EachTransform(FuzzedDataProvider& data, const std::vector<unsigned char>& message,
                   const std::vector<unsigned char>& expected) {
    const std::vector<unsigned char> padded = Md5Padded(message.data(), message.size());
    const std::size_t offset = data.ConsumeIntegralInRange<std::size_t>(0, 63);
    std::vector<unsigned char> room(padded.size() + 128);
    auto* at = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(room.data()) + 63) &
                                                ~std::uintptr_t{63}) + offset;
    std::memcpy(at, padded.data(), padded.size());
    std::vector<std::size_t> runs;
    while (data.remaining_bytes() > 0 && runs.size() < 32) runs.push_back(data.ConsumeIntegralInRange<std::size_t>(0, 40));
    Check(Md5ByTransform(MD5TransformScalar, at, padded.size() / 64, runs) == expected);
    static const bool avx512 = RunsAvx512VL(ReadCpuVectorSupport());
    if (avx512) Check(Md5ByTransform(MD5TransformAvx512, at, padded.size() / 64, runs) == expected);
}

bool Zeroed(const MD5_CTX& context) {
    static const MD5_CTX zero{};
    return std::memcmp(&context, &zero, sizeof context) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    CMD5 md5;
    for (int round = 0; round < 2; ++round) {
        const std::vector<unsigned char> message = Message(data);
        const std::vector<unsigned char> expected = OracleDigest(message.data(), message.size());
        Check(expected.size() == 16);
        const std::string expectedHex = OracleHex(expected.data(), expected.size());

        // Through the interface, as the pipelines drive it.
        CDigest& digest = md5;
        digest.Init();
        InPieces(data, message, [&](const unsigned char* p, std::size_t n) {
            digest.Update(p, static_cast<std::uint32_t>(n));
        });
        digest.Final();
        Check(std::memcmp(md5.Digest(), expected.data(), 16) == 0);
        Check(Zeroed(md5));
        const char* hex = digest.HexDigest();
        Check(hex == expectedHex);
        Check(digest.HexDigest() == hex);

        // The bare routines over a context of their own.
        MD5_CTX context;
        MD5Init(&context);
        InPieces(data, message, [&](const unsigned char* p, std::size_t n) {
            MD5Update(&context, p, static_cast<std::uint32_t>(n));
        });
        unsigned char out[16];
        MD5Final(out, &context);
        Check(std::memcmp(out, expected.data(), 16) == 0);
        Check(Zeroed(context));

        EachTransform(data, message, expected);
    }
    return 0;
}
