// Which SHA-256 block transform SHA256Transform runs in this process: of the
// transforms the processor runs, the one that is fastest here, timed once, at
// the first digest (digest/transform_choice.h), as MD5's is. Where the
// processor has the SHA extensions, one instruction runs two rounds and that
// transform is usually several times as fast as the portable one; the timing,
// not that expectation, decides, so a processor or a virtual machine where it
// is not still gets the faster.
#pragma once

#include "digest/cpu.h"
#include "digest/sha256_transform.h"
#include "digest/transform_choice.h"

enum class SHA256TransformKind { Portable, ShaNi };

// The portable one comes first, to be kept on a near tie: it is the only one
// no gate closes.
inline constexpr TransformOption kSHA256TransformOptions[] = {
    {"portable", SHA256TransformPortable, RunsOnEveryProcessor},
    {"sha-ni", SHA256TransformShaNi, RunsShaExtensions},
};

using SHA256Transforms = TransformChoice<SHA256TransformKind, kSHA256TransformOptions>;

#if defined(KESTROVA_TEST_HOOKS)
// SHA256Transforms::Reset, under a name of its own for xlapi/first_use.h.
void ResetSHA256TransformChoice();
#endif
