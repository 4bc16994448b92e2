// Which MD5 block transform MD5Transform runs in this process: of the
// transforms the processor and the operating system run, the one that is
// fastest here, timed once, at the first digest (digest/fastest_transform.h).
// Feature bits alone cannot tell: the AVX-512 transform is the faster on
// processors whose vector rotate takes one cycle, the slower where it takes
// two, and both kinds report the same bits.
#pragma once

#include <array>

#include "digest/cpu.h"
#include "digest/fastest_transform.h"
#include "digest/md5_transform.h"

enum class MD5TransformKind { Scalar, Avx512 };

// Whether the processor and the system described by `cpu` run the transform:
// the gate no timing passes. The scalar one runs everywhere.
bool MD5TransformRuns(MD5TransformKind kind, const CpuVectorSupport& cpu);

MD5TransformFunction MD5TransformOf(MD5TransformKind kind);

// Its name for reports: "scalar" or "avx512".
const char* MD5TransformName(MD5TransformKind kind);

// Every MD5 transform, in the order of the kinds, each marked with whether
// `cpu` lets it run: what the timing is given. The scalar one comes first, to
// be kept on a near tie: it asks nothing of the vector units, and it is the
// only one no gate closes.
inline constexpr MD5TransformKind kMD5TransformKinds[] = {MD5TransformKind::Scalar, MD5TransformKind::Avx512};
std::array<TransformCandidate, 2> MD5TransformCandidates(const CpuVectorSupport& cpu);

// Times the transforms that `cpu` lets run, on this processor, and returns the
// fastest; the scalar one unless another is clearly faster. Every call times
// anew. The module asks it with the running processor's own reading, once.
MD5TransformKind ChooseMD5Transform(const CpuVectorSupport& cpu);

// The transform MD5Transform runs in this process, choosing it if no digest
// has done so yet.
MD5TransformKind ChosenMD5Transform();

#if defined(KESTROVA_TEST_HOOKS)
// Forgets the choice, as a fresh load of the module has none (the tests'
// hook, xlapi/first_use.h).
void ResetMD5TransformChoice();
#endif
