// Which block transform SHA256Transform runs: chosen at the first call in the
// process and kept. Worksheet calls run on several calculation threads at
// once, so there is no lock: a thread that finds no choice yet makes it
// itself. Every thread arrives at the same answer, so storing it twice is
// harmless, and the pointer is the only thing shared.
//
// Where the processor has the SHA extensions, one instruction runs two rounds
// and the transform on them is several times as fast as the portable one, so
// their presence alone decides.
#include <atomic>

#include "digest/cpu.h"
#include "digest/sha256_transform.h"

namespace {

void ChooseAndTransform(std::uint32_t state[8], const unsigned char* block, std::size_t blocks);

std::atomic<SHA256TransformFunction> chosen{ChooseAndTransform};

// Makes the choice and keeps it for every later call.
SHA256TransformFunction ChooseAndStore() {
    const SHA256TransformFunction transform =
        RunsShaExtensions(ReadCpuVectorSupport()) ? SHA256TransformShaNi : SHA256TransformPortable;
    chosen.store(transform, std::memory_order_relaxed);
    return transform;
}

void ChooseAndTransform(std::uint32_t state[8], const unsigned char* block, std::size_t blocks) {
    ChooseAndStore()(state, block, blocks);
}

}  // namespace

void SHA256Transform(std::uint32_t state[8], const unsigned char* block, std::size_t blocks) {
    chosen.load(std::memory_order_relaxed)(state, block, blocks);
}

SHA256TransformKind ChosenSHA256Transform() {
    SHA256TransformFunction transform = chosen.load(std::memory_order_relaxed);
    if (transform == ChooseAndTransform) transform = ChooseAndStore();
    return transform == SHA256TransformShaNi ? SHA256TransformKind::ShaNi : SHA256TransformKind::Portable;
}

const char* SHA256TransformName(SHA256TransformKind kind) {
    return kind == SHA256TransformKind::ShaNi ? "sha-ni" : "portable";
}
