// The choice is made by the first call in the process and kept. Worksheet
// calls run on several calculation threads at once, and there is no lock: a
// thread that finds no choice yet makes it itself and stores its answer.
// Threads that arrive together each time the transforms, and may even store
// different answers (two transforms nearly equal, or one thread interrupted
// more than another); whichever lands last stays. Either is a whole, correct
// transform giving the same digests, and the pointer is the only thing
// shared, so a thread that runs one transform while another thread stores the
// other loses nothing but a little speed.
#include "digest/md5_choice.h"

#include <atomic>

namespace {

void ChooseAndTransform(std::uint32_t state[4], const unsigned char* block, std::size_t blocks);

std::atomic<MD5TransformFunction> chosen{ChooseAndTransform};

// Makes the choice and keeps it for every later call.
MD5TransformFunction ChooseAndStore() {
    const MD5TransformFunction transform = MD5TransformOf(ChooseMD5Transform(ReadCpuVectorSupport()));
    chosen.store(transform, std::memory_order_relaxed);
    return transform;
}

void ChooseAndTransform(std::uint32_t state[4], const unsigned char* block, std::size_t blocks) {
    ChooseAndStore()(state, block, blocks);
}

}  // namespace

bool MD5TransformRuns(MD5TransformKind kind, const CpuVectorSupport& cpu) {
    return kind == MD5TransformKind::Scalar || RunsAvx512VL(cpu);
}

MD5TransformFunction MD5TransformOf(MD5TransformKind kind) {
    return kind == MD5TransformKind::Avx512 ? MD5TransformAvx512 : MD5TransformScalar;
}

const char* MD5TransformName(MD5TransformKind kind) {
    return kind == MD5TransformKind::Avx512 ? "avx512" : "scalar";
}

std::array<TransformCandidate, 2> MD5TransformCandidates(const CpuVectorSupport& cpu) {
    std::array<TransformCandidate, 2> candidates;
    for (std::size_t k = 0; k < candidates.size(); ++k)
        candidates[k] = {MD5TransformOf(kMD5TransformKinds[k]), MD5TransformRuns(kMD5TransformKinds[k], cpu)};
    return candidates;
}

MD5TransformKind ChooseMD5Transform(const CpuVectorSupport& cpu) {
    return kMD5TransformKinds[FastestTransform(MD5TransformCandidates(cpu))];
}

void MD5Transform(std::uint32_t state[4], const unsigned char* block, std::size_t blocks) {
    chosen.load(std::memory_order_relaxed)(state, block, blocks);
}

MD5TransformKind ChosenMD5Transform() {
    MD5TransformFunction transform = chosen.load(std::memory_order_relaxed);
    if (transform == ChooseAndTransform) transform = ChooseAndStore();
    return transform == MD5TransformAvx512 ? MD5TransformKind::Avx512 : MD5TransformKind::Scalar;
}

#if defined(KESTROVA_TEST_HOOKS)
void ResetMD5TransformChoice() { chosen.store(ChooseAndTransform, std::memory_order_relaxed); }
#endif
