// MD5 against OpenSSL's (tests/fuzz/digest_fuzz.h), and each block transform
// by itself: the scalar one, and the AVX-512 one where the processor runs it.
#include "digest/cpu.h"
#include "digest/md5.h"
#include "tests/common/md5_blocks.h"
#include "tests/fuzz/digest_fuzz.h"

namespace {

// Describes MD5 to FuzzDigest; after Final, FuzzDigest reads the CMD5 object's leading bytes as an
// MD5_CTX and requires them all zero.
struct Md5 {
    using Object = CMD5;
    using Context = MD5_CTX;
    // FuzzDigest requires the oracle's digest to be exactly this many bytes.
    static constexpr std::size_t kSize = 16;
    static std::vector<unsigned char> Oracle(const void* bytes, std::size_t length) {
        return OracleDigest(bytes, length);
    }
    static void Init(MD5_CTX* context) { MD5Init(context); }
    static void Update(MD5_CTX* context, const unsigned char* input, std::uint32_t length) {
        MD5Update(context, input, length);
    }
    static void Final(unsigned char* digest, MD5_CTX* context) { MD5Final(digest, context); }

    static void EachTransform(FuzzedDataProvider& data, const std::vector<unsigned char>& message,
                              const std::vector<unsigned char>& expected) {
        const PlacedBlocks placed(data, Md5Padded(message.data(), message.size()));
        Check(Md5ByTransform(MD5TransformScalar, placed.blocks(), placed.count(), placed.runs()) == expected);
        // Static, so the processor is read and any NOT RUN line is printed once per process, not
        // once per input.
        static const bool avx512 =
            ProcessorRuns(RunsAvx512VL(ReadCpuVectorSupport()), "the AVX-512 MD5 transform (AVX-512F/VL)");
        if (avx512)
            Check(Md5ByTransform(MD5TransformAvx512, placed.blocks(), placed.count(), placed.runs()) == expected);
    }
};

}  // namespace

// Each input runs two messages through FuzzDigest; a mismatch aborts through Check, so the return
// value is always 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzDigest<Md5>(bytes, size);
    return 0;
}
