// The portable block transform: plain C++ that the compiler keeps in
// general-purpose registers.
//
// The 64 rounds are unrolled at compile time. No value moves between rounds:
// each round updates two of the eight working variables in place (d becomes
// the new e, h the new a) and the roles turn by one, so round i finds a in
// the variable round i - 1 called h. The message schedule is computed in a
// ring of 16 words as the rounds need it.
#include <bit>
#include <utility>

#include "digest/sha256_constants.h"
#include "digest/sha256_transform.h"

namespace {

using Word = std::uint32_t;

// The variable that plays `role` (0 for a ... 7 for h) in round i.
template <std::size_t round, std::size_t role>
[[gnu::always_inline]] inline Word& Role(Word& V0, Word& V1, Word& V2, Word& V3, Word& V4, Word& V5, Word& V6,
                                         Word& V7) {
    constexpr std::size_t which = (role + 8 - round % 8) % 8;
    if constexpr (which == 0) return V0;
    else if constexpr (which == 1) return V1;
    else if constexpr (which == 2) return V2;
    else if constexpr (which == 3) return V3;
    else if constexpr (which == 4) return V4;
    else if constexpr (which == 5) return V5;
    else if constexpr (which == 6) return V6;
    else return V7;
}

// A message word as the standard reads it: most significant byte first. The
// compiler makes one load and one byte swap of this on a little-endian machine.
inline Word BigEndian(const unsigned char* p) {
    return (Word{p[0]} << 24) | (Word{p[1]} << 16) | (Word{p[2]} << 8) | Word{p[3]};
}

inline Word BigSigma0(Word x) { return std::rotr(x ^ std::rotr(x ^ std::rotr(x, 9), 11), 2); }
inline Word BigSigma1(Word x) { return std::rotr(x ^ std::rotr(x ^ std::rotr(x, 14), 5), 6); }
inline Word SmallSigma0(Word x) { return std::rotr(x ^ std::rotr(x, 11), 7) ^ (x >> 3); }
inline Word SmallSigma1(Word x) { return std::rotr(x ^ std::rotr(x, 2), 17) ^ (x >> 10); }

// Round i. Only e (for the new e) and a (for the new a) arrive from the round
// before; everything else is added to h first, so the chain through e is
// Sigma1 or Ch and two additions. Maj(a, b, c) is b ^ ((a ^ b) & (b ^ c)),
// and this round's a ^ b is the next round's b ^ c: `bc` carries it.
template <std::size_t i>
[[gnu::always_inline]] inline void Round(Word& V0, Word& V1, Word& V2, Word& V3, Word& V4, Word& V5, Word& V6,
                                         Word& V7, Word (&w)[16], Word& bc) {
    const Word a = Role<i, 0>(V0, V1, V2, V3, V4, V5, V6, V7);
    const Word b = Role<i, 1>(V0, V1, V2, V3, V4, V5, V6, V7);
    Word& d = Role<i, 3>(V0, V1, V2, V3, V4, V5, V6, V7);
    const Word e = Role<i, 4>(V0, V1, V2, V3, V4, V5, V6, V7);
    const Word f = Role<i, 5>(V0, V1, V2, V3, V4, V5, V6, V7);
    const Word g = Role<i, 6>(V0, V1, V2, V3, V4, V5, V6, V7);
    Word& h = Role<i, 7>(V0, V1, V2, V3, V4, V5, V6, V7);

    if constexpr (i >= 16)
        w[i % 16] += SmallSigma1(w[(i - 2) % 16]) + w[(i - 7) % 16] + SmallSigma0(w[(i - 15) % 16]);
    h += sha256::kRoundConstants[i] + w[i % 16];
    h += g ^ (e & (f ^ g));
    h += BigSigma1(e);
    d += h;
    const Word ab = a ^ b;
    h += BigSigma0(a) + (b ^ (ab & bc));
    bc = ab;
}

template <std::size_t... i>
[[gnu::always_inline]] inline void Block(Word& V0, Word& V1, Word& V2, Word& V3, Word& V4, Word& V5, Word& V6,
                                         Word& V7, const unsigned char* block, std::index_sequence<i...>) {
    Word w[16];
    for (std::size_t k = 0; k < 16; ++k) w[k] = BigEndian(block + 4 * k);
    const Word a = V0, b = V1, c = V2, d = V3, e = V4, f = V5, g = V6, h = V7;
    Word bc = b ^ c;
    (Round<i>(V0, V1, V2, V3, V4, V5, V6, V7, w, bc), ...);
    V0 += a;
    V1 += b;
    V2 += c;
    V3 += d;
    V4 += e;
    V5 += f;
    V6 += g;
    V7 += h;
}

}  // namespace

// The working variables stay in registers from one block to the next, and
// each block is inlined into the loop: 64 rounds make the variables end in the
// roles they started in, so no block needs to shuffle them back.
void SHA256TransformPortable(std::uint32_t state[8], const unsigned char* block, std::size_t blocks) {
    Word v0 = state[0], v1 = state[1], v2 = state[2], v3 = state[3], v4 = state[4], v5 = state[5], v6 = state[6],
         v7 = state[7];
    for (; blocks > 0; --blocks, block += 64)
        Block(v0, v1, v2, v3, v4, v5, v6, v7, block, std::make_index_sequence<64>{});
    state[0] = v0;
    state[1] = v1;
    state[2] = v2;
    state[3] = v3;
    state[4] = v4;
    state[5] = v5;
    state[6] = v6;
    state[7] = v7;
}
