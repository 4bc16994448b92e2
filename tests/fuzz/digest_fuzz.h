// What the digest fuzz targets share: a message fed in pieces whose sizes the
// input chooses (zero-length pieces, pieces that straddle blocks, runs of
// whole blocks), through CDigest and through the bare routines, twice on one
// object; and each block transform by itself on the padded message, at an
// offset and in runs the input chooses. The expected digest is OpenSSL's and
// its hex text is made by the test (tests/common/oracle.h), not by the code
// under test.
//
// A digest is described by a type with: Object (the CDigest) and Context (its
// record); kSize, the digest's bytes; Oracle(bytes, length); Init, Update and
// Final, the bare routines; and EachTransform(data, message, expected).
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "tests/common/oracle.h"

inline void Check(bool condition) {
    if (!condition) std::abort();
}

// Whether this processor runs a transform; where it does not, one line says
// so (tools/fuzz shows it), rather than the target passing without it.
inline bool ProcessorRuns(bool runs, const char* transform) {
    if (!runs) std::fprintf(stderr, "NOT RUN: %s, which this processor lacks\n", transform);
    return runs;
}

// The message itself: bytes from the input, or a long run of one byte so that
// messages of many blocks cost few input bytes.
inline std::vector<unsigned char> Message(FuzzedDataProvider& data) {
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

// A padded message at an offset from a 64-byte boundary that the input
// chooses, and the numbers of blocks per transform call it chooses.
class PlacedBlocks {
public:
    PlacedBlocks(FuzzedDataProvider& data, const std::vector<unsigned char>& padded)
        : room_(padded.size() + 128), count_(padded.size() / 64) {
        const std::size_t offset = data.ConsumeIntegralInRange<std::size_t>(0, 63);
        at_ = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(room_.data()) + 63) &
                                               ~std::uintptr_t{63}) + offset;
        std::memcpy(at_, padded.data(), padded.size());
        while (data.remaining_bytes() > 0 && runs_.size() < 32)
            runs_.push_back(data.ConsumeIntegralInRange<std::size_t>(0, 40));
    }
    const unsigned char* blocks() const { return at_; }
    std::size_t count() const { return count_; }
    const std::vector<std::size_t>& runs() const { return runs_; }

private:
    std::vector<unsigned char> room_;
    unsigned char* at_;
    std::size_t count_;
    std::vector<std::size_t> runs_;
};

template <typename Context>
bool Zeroed(const Context& context) {
    static const Context zero{};
    return std::memcmp(&context, &zero, sizeof context) == 0;
}

template <typename Digest>
void FuzzDigest(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    typename Digest::Object object;
    for (int round = 0; round < 2; ++round) {
        const std::vector<unsigned char> message = Message(data);
        const std::vector<unsigned char> expected = Digest::Oracle(message.data(), message.size());
        Check(expected.size() == Digest::kSize);
        const std::string expectedHex = OracleHex(expected.data(), expected.size());

        // Through the interface, as the pipelines drive it.
        CDigest& digest = object;
        digest.Init();
        InPieces(data, message, [&](const unsigned char* p, std::size_t n) {
            digest.Update(p, static_cast<std::uint32_t>(n));
        });
        digest.Final();
        Check(std::memcmp(object.Digest(), expected.data(), Digest::kSize) == 0);
        Check(Zeroed<typename Digest::Context>(object));
        const char* hex = digest.HexDigest();
        Check(hex == expectedHex);
        Check(digest.HexDigest() == hex);

        // The bare routines over a context of their own.
        typename Digest::Context context;
        Digest::Init(&context);
        InPieces(data, message, [&](const unsigned char* p, std::size_t n) {
            Digest::Update(&context, p, static_cast<std::uint32_t>(n));
        });
        unsigned char out[Digest::kSize];
        Digest::Final(out, &context);
        Check(std::memcmp(out, expected.data(), Digest::kSize) == 0);
        Check(Zeroed(context));

        Digest::EachTransform(data, message, expected);
    }
}
