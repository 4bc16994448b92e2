// The block transform on one 32-bit lane of AVX-512 registers.
//
// Only the functions in this file are compiled for AVX-512, each through its
// own target attribute: nothing else in the module, inline library code
// included, is built with vector instructions, so the module loads and runs
// on any x86 processor and reaches this code only through the choice in
// md5_choice.cpp, after the processor check.
#include <immintrin.h>

#include <cstring>
#include <utility>

#include "digest/md5_steps.h"
#include "digest/md5_transform.h"
#include "platform/little_endian.h"

namespace {

// The vpternlogd immediate that computes the round function of (b, c, d) with
// the operands in the order (d, c, b): the instruction overwrites its first
// operand, and d, unlike b, is ready long before the step, so the copy the
// compiler makes of it stays off the chain.
constexpr int Ternary(md5steps::Round round) {
    return md5steps::RoundFunction<std::uint8_t>(round, 0xAA, 0xCC, 0xF0);
}

inline std::uint32_t Word(const unsigned char* block, std::size_t index) {
    std::uint32_t word;
    std::memcpy(&word, block + 4 * index, 4);
    return word;
}

// a += x + t first (a has been ready for three steps), then the round function
// of b, the add, the rotate and the add of b: four dependent operations.
template <std::size_t i>
[[gnu::target("avx512f,avx512vl"), gnu::always_inline]] inline void Step(__m128i& A, __m128i& B, __m128i& C, __m128i& D,
                                                                       const unsigned char* block) {
    constexpr md5steps::Step step = md5steps::kSteps[i];
    // The instructions take these as immediates. Named constants reach the
    // intrinsics as literal numbers even without optimisation (a Debug
    // build), where a call or a member read would not yet be folded.
    constexpr int ternary = Ternary(md5steps::RoundOf(i));
    constexpr int shift = step.shift;
    __m128i& a = md5steps::Role<i, 0>(A, B, C, D);
    const __m128i b = md5steps::Role<i, 1>(A, B, C, D), c = md5steps::Role<i, 2>(A, B, C, D),
                  d = md5steps::Role<i, 3>(A, B, C, D);
    a = _mm_add_epi32(a, _mm_cvtsi32_si128(static_cast<int>(Word(block, step.word) + step.sine)));
    // Left to itself the compiler regroups the three additions to a + f + xt,
    // which puts the add of x + t on the chain: a fifth dependent operation.
    __asm__("" : "+v"(a));
    const __m128i f = _mm_ternarylogic_epi32(d, c, b, ternary);
    a = _mm_add_epi32(a, f);
    a = _mm_rol_epi32(a, shift);
    a = _mm_add_epi32(a, b);
}

template <std::size_t... i>
[[gnu::target("avx512f,avx512vl"), gnu::always_inline]] inline void Block(__m128i& A, __m128i& B, __m128i& C, __m128i& D,
                                                                        const unsigned char* block,
                                                                        std::index_sequence<i...>) {
    const __m128i a = A, b = B, c = C, d = D;
    (Step<i>(A, B, C, D, block), ...);
    A = _mm_add_epi32(A, a);
    B = _mm_add_epi32(B, b);
    C = _mm_add_epi32(C, c);
    D = _mm_add_epi32(D, d);
}

}  // namespace

// A 32-bit caller on Windows promises only a 4-byte aligned stack. This
// compiler spills the vector registers here with unaligned moves and the VEX
// forms accept any address, but nothing binds another version or option to
// that: the function realigns its own frame there, so an aligned spill stays
// safe.
#if defined(__i386__)
[[gnu::force_align_arg_pointer]]
#endif
[[gnu::target("avx512f,avx512vl")]] void MD5TransformAvx512(std::uint32_t state[4], const unsigned char* block, std::size_t blocks) {
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(state[0])), b = _mm_cvtsi32_si128(static_cast<int>(state[1])),
            c = _mm_cvtsi32_si128(static_cast<int>(state[2])), d = _mm_cvtsi32_si128(static_cast<int>(state[3]));
    for (; blocks > 0; --blocks, block += 64) Block(a, b, c, d, block, std::make_index_sequence<64>{});
    state[0] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(a));
    state[1] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(b));
    state[2] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(c));
    state[3] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(d));
}
