// SHA-256 against OpenSSL's (tests/fuzz/digest_fuzz.h), and each block
// transform by itself: the portable one, and the SHA-extension one where the
// processor runs it.
#include "digest/cpu.h"
#include "digest/sha256.h"
#include "tests/common/sha256_blocks.h"
#include "tests/fuzz/digest_fuzz.h"

namespace {

// Describes SHA-256 to FuzzDigest; after Final, FuzzDigest reads the CSHA256 object's leading
// bytes as a SHA256_CTX and requires them all zero.
struct Sha256 {
    using Object = CSHA256;
    using Context = SHA256_CTX;
    // FuzzDigest requires the oracle's digest to be exactly this many bytes.
    static constexpr std::size_t kSize = 32;
    static std::vector<unsigned char> Oracle(const void* bytes, std::size_t length) {
        return OracleSha256(bytes, length);
    }
    static void Init(SHA256_CTX* context) { SHA256Init(context); }
    static void Update(SHA256_CTX* context, const unsigned char* input, std::uint32_t length) {
        SHA256Update(context, input, length);
    }
    static void Final(unsigned char* digest, SHA256_CTX* context) { SHA256Final(digest, context); }

    static void EachTransform(FuzzedDataProvider& data, const std::vector<unsigned char>& message,
                              const std::vector<unsigned char>& expected) {
        const PlacedBlocks placed(data, Sha256Padded(message.data(), message.size()));
        // The portable transform is checked on every input, with the same placement and runs that
        // the SHA-extension one gets below.
        Check(Sha256ByTransform(SHA256TransformPortable, placed.blocks(), placed.count(), placed.runs()) == expected);
        // Static, so the processor is read and any NOT RUN line is printed once per process rather
        // than once per input.
        static const bool shaExtensions = ProcessorRuns(RunsShaExtensions(ReadCpuVectorSupport()),
                                                        "the SHA-extension SHA-256 transform (SHA, SSSE3, SSE4.1)");
        if (shaExtensions)
            Check(Sha256ByTransform(SHA256TransformShaNi, placed.blocks(), placed.count(), placed.runs()) == expected);
    }
};

}  // namespace

// A mismatch aborts through Check, so every input that returns gives 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzDigest<Sha256>(bytes, size);
    return 0;
}
