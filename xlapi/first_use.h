// The values the add-in keeps from their first use until it is unloaded: the
// host version and the stored XLOPER12 callback (xlapi/callbacks.cpp), the
// module path (addin/registfuncs.cpp) and the block transform its digest
// chose (digest/transform_choice.h).
//
// A host loads the module once per process, so the module itself never has
// to forget them. The native tests play one host after another in a single
// process and put them back, before each test, as a fresh load has them. The
// resets exist only in the Linux builds (KESTROVA_TEST_HOOKS), which serve the
// tests; the Windows module has no way to reach them.
#pragma once

#if defined(KESTROVA_TEST_HOOKS)
#include "digest/md5_choice.h"
#include "digest/sha256_choice.h"

void ResetCallbackCaches();
void ResetModuleNameCache();

// A test executable links either digest, or neither (the host layer's tests):
// the transform choice of each one it links is put back too.
#pragma weak ResetMD5TransformChoice
#pragma weak ResetSHA256TransformChoice

inline void ResetFirstUseCaches() {
    ResetCallbackCaches();
    ResetModuleNameCache();
    if (ResetMD5TransformChoice != nullptr) ResetMD5TransformChoice();
    if (ResetSHA256TransformChoice != nullptr) ResetSHA256TransformChoice();
}
#endif
