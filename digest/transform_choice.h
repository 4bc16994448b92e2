// Which of a digest's block transforms its process runs: of the transforms the
// processor and the operating system run, the one that is fastest here, timed
// once, at the first digest (digest/fastest_transform.h). A digest lists its
// transforms (md5_choice.h, sha256_choice.h); everything else, from the
// first-use pointer to the names in reports, is written once, here.
//
// The choice is made by the first call in the process and kept. Worksheet
// calls run on several calculation threads at once, and there is no lock: a
// thread that finds no choice yet makes it itself and stores its answer.
// Threads that arrive together each time the transforms, and may even store
// different answers (two transforms nearly equal, or one thread interrupted
// more than another); whichever lands last stays. Either is a whole, correct
// transform giving the same digests, and the pointer is the only thing
// shared, so a thread that runs one transform while another thread stores the
// other loses nothing but a little speed.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "digest/cpu.h"
#include "digest/fastest_transform.h"

// The gate of a transform that uses no instruction beyond what every x86
// processor has.
constexpr bool RunsOnEveryProcessor(const CpuVectorSupport&) { return true; }

// One of a digest's transforms.
struct TransformOption {
    const char* name;  // for reports
    BlockTransform transform;
    // Whether the processor and the system described by its argument run every
    // instruction the transform uses: the gate no timing passes.
    bool (*runs)(const CpuVectorSupport& cpu);
};

// A digest's transforms: `options` lists them, and `K` is an enumeration of
// them in the same order, from 0. The first is the one kept on a near tie,
// and must run everywhere: it is what a processor that runs nothing else
// gets, and the timing never calls a transform whose gate is closed.
template <typename K, const auto& options>
class TransformChoice {
public:
    using Kind = K;
    static constexpr std::size_t kCount = std::size(options);
    static_assert(kCount >= 1 && kCount <= kMaxTransformCandidates);
    static_assert(options[0].runs == RunsOnEveryProcessor, "the transform kept on a near tie must run everywhere");

    // Every kind, in the order of the options.
    static constexpr std::array<Kind, kCount> kKinds = [] {
        std::array<Kind, kCount> kinds{};
        for (std::size_t k = 0; k < kCount; ++k) kinds[k] = static_cast<Kind>(k);
        return kinds;
    }();

    static bool Runs(Kind kind, const CpuVectorSupport& cpu) { return Option(kind).runs(cpu); }
    static BlockTransform Of(Kind kind) { return Option(kind).transform; }
    static const char* Name(Kind kind) { return Option(kind).name; }

    // Every transform, each marked with whether `cpu` lets it run: what the
    // timing is given.
    static std::array<TransformCandidate, kCount> Candidates(const CpuVectorSupport& cpu) {
        std::array<TransformCandidate, kCount> candidates;
        for (std::size_t k = 0; k < kCount; ++k) candidates[k] = {options[k].transform, options[k].runs(cpu)};
        return candidates;
    }

    // Times the transforms that `cpu` lets run, on this processor, and returns
    // the fastest; the first unless another is clearly faster. Every call
    // times anew. The process asks it with the running processor's own
    // reading, once.
    static Kind Choose(const CpuVectorSupport& cpu) { return kKinds[FastestTransform(Candidates(cpu))]; }

    // Runs the transform chosen for this process, and says which one it is;
    // either makes the choice if no digest has done so yet.
    static void Transform(std::uint32_t* state, const unsigned char* blocks, std::size_t count) {
        chosen.load(std::memory_order_relaxed)(state, blocks, count);
    }
    static Kind Chosen() {
        BlockTransform transform = chosen.load(std::memory_order_relaxed);
        if (transform == ChooseAndTransform) transform = ChooseAndStore();
        std::size_t k = 0;
        while (k + 1 < kCount && options[k].transform != transform) ++k;
        return kKinds[k];
    }

#if defined(KESTROVA_TEST_HOOKS)
    // Forgets the choice, as a fresh load of the module has none (the tests'
    // hook, xlapi/first_use.h).
    static void Reset() { chosen.store(ChooseAndTransform, std::memory_order_relaxed); }
#endif

private:
    static constexpr const TransformOption& Option(Kind kind) { return options[static_cast<std::size_t>(kind)]; }

    // Makes the choice and keeps it for every later call.
    static BlockTransform ChooseAndStore() {
        const BlockTransform transform = Of(Choose(ReadCpuVectorSupport()));
        chosen.store(transform, std::memory_order_relaxed);
        return transform;
    }

    static void ChooseAndTransform(std::uint32_t* state, const unsigned char* blocks, std::size_t count) {
        ChooseAndStore()(state, blocks, count);
    }

    static constinit inline std::atomic<BlockTransform> chosen{ChooseAndTransform};
};
