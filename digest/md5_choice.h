// Which MD5 block transform MD5Transform runs in this process: of the
// transforms the processor and the operating system run, the one that is
// fastest here, timed once, at the first digest (digest/transform_choice.h).
// Feature bits alone cannot tell: the AVX-512 transform is the faster on
// processors whose vector rotate takes one cycle, the slower where it takes
// two, and both kinds report the same bits.
#pragma once

#include "digest/cpu.h"
#include "digest/md5_transform.h"
#include "digest/transform_choice.h"

enum class MD5TransformKind { Scalar, Avx512 };

// The scalar one comes first, to be kept on a near tie: it asks nothing of
// the vector units, and it is the only one no gate closes.
inline constexpr TransformOption kMD5TransformOptions[] = {
    {"scalar", MD5TransformScalar, RunsOnEveryProcessor},
    {"avx512", MD5TransformAvx512, RunsAvx512VL},
};

using MD5Transforms = TransformChoice<MD5TransformKind, kMD5TransformOptions>;

#if defined(KESTROVA_TEST_HOOKS)
// MD5Transforms::Reset, under a name of its own for xlapi/first_use.h.
void ResetMD5TransformChoice();
#endif
