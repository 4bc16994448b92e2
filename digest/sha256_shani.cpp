// The block transform on the x86 SHA extensions.
//
// Only the functions in this file are compiled for SHA, SSE4.1 and SSSE3, each
// through its own target attribute: nothing else in the module, inline library
// code included, is built with these instructions, so the module loads and
// runs on any x86 processor and reaches this code only through the choice in
// sha256_choice.cpp.
//
// sha256rnds2 keeps the eight working variables in two registers, one with
// A, B, E, F and one with C, D, G, H (the first letter in the highest lane),
// and runs two rounds on the message-plus-constant words in the low half of
// its third operand. After two rounds the old A, B, E, F are the new C, D, G,
// H, so the two registers swap roles at each instruction.
//
// Every immediate operand is a literal: at -O0 GCC's intrinsics with an
// immediate are macros, and a value the compiler has not folded is refused.
#include <immintrin.h>

#include <utility>

#include "digest/sha256_constants.h"
#include "digest/sha256_transform.h"

namespace {

// Message words j, j+1, j+2, j+3 of a block in the lanes 0 to 3 of a register,
// each with its bytes turned from the message's order to the machine's.
[[gnu::target("sha,sse4.1,ssse3"), gnu::always_inline]] inline __m128i LoadWords(const unsigned char* bytes) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), byteSwap);
}

// The register of the four message words of group k (rounds 4k to 4k+3),
// among the four that hold groups k-3 to k: the same one as group k-4's.
template <std::size_t k>
[[gnu::always_inline]] inline __m128i& Group(__m128i& M0, __m128i& M1, __m128i& M2, __m128i& M3) {
    if constexpr (k % 4 == 0) return M0;
    else if constexpr (k % 4 == 1) return M1;
    else if constexpr (k % 4 == 2) return M2;
    else return M3;
}

// Rounds 4k to 4k+3, with the four message words of that group made first
// from the 16 before them (for k from 4 on):
//   W[t] = sigma1(W[t-2]) + W[t-7] + sigma0(W[t-15]) + W[t-16].
// sha256msg1 adds sigma0 of the next word to each of group k-4's, the words
// t-7 are groups k-2 and k-1 taken apart at one word, and sha256msg2 adds the
// sigma1 terms, the last two of which come from the first two new words.
template <std::size_t k>
[[gnu::target("sha,sse4.1,ssse3"), gnu::always_inline]] inline void FourRounds(__m128i& abef, __m128i& cdgh,
                                                                              __m128i& M0, __m128i& M1, __m128i& M2,
                                                                              __m128i& M3) {
    __m128i& words = Group<k>(M0, M1, M2, M3);
    if constexpr (k >= 4) {
        const __m128i& previous = Group<k + 3>(M0, M1, M2, M3);
        const __m128i sevenBack = _mm_alignr_epi8(previous, Group<k + 2>(M0, M1, M2, M3), 4);
        words = _mm_sha256msg1_epu32(words, Group<k + 1>(M0, M1, M2, M3));
        words = _mm_sha256msg2_epu32(_mm_add_epi32(words, sevenBack), previous);
    }
    const __m128i wk =
        _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(&sha256::kRoundConstants[4 * k])));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);                         // now A, B, E, F
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));  // the upper two words
}

template <std::size_t... k>
[[gnu::target("sha,sse4.1,ssse3"), gnu::always_inline]] inline void Block(__m128i& abef, __m128i& cdgh,
                                                                         const unsigned char* block,
                                                                         std::index_sequence<k...>) {
    __m128i M0 = LoadWords(block), M1 = LoadWords(block + 16), M2 = LoadWords(block + 32),
            M3 = LoadWords(block + 48);
    const __m128i abefBefore = abef, cdghBefore = cdgh;
    (FourRounds<k>(abef, cdgh, M0, M1, M2, M3), ...);
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
}

}  // namespace

// A 32-bit caller on Windows promises only a 4-byte aligned stack, and the
// legacy SSE forms this transform uses fault on a memory operand that is not
// 16-byte aligned (the compiler folds spilled registers into paddd and
// pshufd): the function realigns its own frame there.
#if defined(__i386__)
[[gnu::force_align_arg_pointer]]
#endif
[[gnu::target("sha,sse4.1,ssse3")]] void SHA256TransformShaNi(std::uint32_t state[8], const unsigned char* block,
                                                              std::size_t blocks) {
    // state holds A B C D and E F G H in lanes 0 to 3 of two registers.
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);  // lanes 0-3: B A D C
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);  // lanes 0-3: H G F E
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);       // lanes 0-3: F E B A
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);    // lanes 0-3: H G D C

    for (; blocks > 0; --blocks, block += 64) Block(abef, cdgh, block, std::make_index_sequence<16>{});

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);       // lanes 0-3: A B E F
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);       // lanes 0-3: G H C D
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));     // A B C D
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));  // E F G H
}
