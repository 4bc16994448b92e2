// The scalar block transform.
#include <bit>
#include <cstring>
#include <utility>

#include "digest/md5_steps.h"
#include "digest/md5_transform.h"
#include "platform/little_endian.h"

namespace {

using md5steps::Round;

// Each step is a = b + rotl(a + f(b, c, d) + x + t, s). Only b is fresh from
// the step before, so everything that does not need b is added to a first and
// the serial chain is one or two operations with b, the rotate and the add.
template <std::size_t i>
[[gnu::always_inline]] inline void Step(std::uint32_t& A, std::uint32_t& B, std::uint32_t& C, std::uint32_t& D,
                                        const std::uint32_t x[16]) {
    constexpr md5steps::Step step = md5steps::kSteps[i];
    std::uint32_t& a = md5steps::Role<i, 0>(A, B, C, D);
    const std::uint32_t b = md5steps::Role<i, 1>(A, B, C, D), c = md5steps::Role<i, 2>(A, B, C, D),
                        d = md5steps::Role<i, 3>(A, B, C, D);
    a += x[step.word] + step.sine;
    if constexpr (md5steps::RoundOf(i) == Round::F) {
        a += d ^ (b & (c ^ d));
    } else if constexpr (md5steps::RoundOf(i) == Round::G) {
        // (b & d) | (c & ~d): the two halves never share a bit, so they may be
        // added separately, and c & ~d does not wait for b.
        a += c & ~d;
        a += b & d;
    } else if constexpr (md5steps::RoundOf(i) == Round::H) {
        a += b ^ (c ^ d);
    } else {
        a += c ^ (b | ~d);
    }
    a = std::rotl(a, step.shift) + b;
}

template <std::size_t... i>
[[gnu::always_inline]] inline void Block(std::uint32_t& A, std::uint32_t& B, std::uint32_t& C, std::uint32_t& D,
                                         const unsigned char* block, std::index_sequence<i...>) {
    std::uint32_t x[16];
    std::memcpy(x, block, 64);
    const std::uint32_t a = A, b = B, c = C, d = D;
    (Step<i>(A, B, C, D, x), ...);
    A += a;
    B += b;
    C += c;
    D += d;
}

}  // namespace

// The chaining words stay in registers from one block to the next: written
// back to the state only at the end, the next block does not wait on their
// store and reload. Each block is inlined into the loop, or the words would
// pass through memory at every call.
void MD5TransformScalar(std::uint32_t state[4], const unsigned char* block, std::size_t blocks) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, block += 64) Block(a, b, c, d, block, std::make_index_sequence<64>{});
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}
