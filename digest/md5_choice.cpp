// Which block transform MD5Transform runs: chosen at the first call in the
// process and kept. Worksheet calls run on several calculation threads at
// once, so there is no lock: a thread that finds no choice yet makes it
// itself. Every thread arrives at the same answer, so storing it twice is
// harmless, and the pointer is the only thing shared.
#include <atomic>

#include "digest/cpu.h"
#include "digest/md5_transform.h"

namespace {

void ChooseAndTransform(std::uint32_t state[4], const unsigned char* block, std::size_t blocks);

std::atomic<MD5TransformFunction> chosen{ChooseAndTransform};

// Makes the choice and keeps it for every later call.
MD5TransformFunction ChooseAndStore() {
    const MD5TransformFunction transform =
        RunsAvx512VL(ReadCpuVectorSupport()) ? MD5TransformAvx512 : MD5TransformScalar;
    chosen.store(transform, std::memory_order_relaxed);
    return transform;
}

void ChooseAndTransform(std::uint32_t state[4], const unsigned char* block, std::size_t blocks) {
    ChooseAndStore()(state, block, blocks);
}

}  // namespace

void MD5Transform(std::uint32_t state[4], const unsigned char* block, std::size_t blocks) {
    chosen.load(std::memory_order_relaxed)(state, block, blocks);
}

MD5TransformKind ChosenMD5Transform() {
    MD5TransformFunction transform = chosen.load(std::memory_order_relaxed);
    if (transform == ChooseAndTransform) transform = ChooseAndStore();
    return transform == MD5TransformAvx512 ? MD5TransformKind::Avx512 : MD5TransformKind::Scalar;
}

const char* MD5TransformName(MD5TransformKind kind) {
    return kind == MD5TransformKind::Avx512 ? "avx512" : "scalar";
}
