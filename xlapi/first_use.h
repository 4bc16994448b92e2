// The values the add-in keeps from their first use until it is unloaded: the
// host version and the stored XLOPER12 callback (xlapi/callbacks.cpp), the
// module path (addin/registfuncs.cpp) and, in Kestrova.xll, the MD5 transform
// chosen (digest/md5_choice.cpp).
//
// A host loads the module once per process, so the module itself never has
// to forget them. The native tests play one host after another in a single
// process and put them back, before each test, as a fresh load has them. The
// resets exist only in the Linux builds (KESTROVA_TEST_HOOKS), which serve the
// tests; the Windows module has no way to reach them.
#pragma once

#if defined(KESTROVA_TEST_HOOKS)
#include "digest/md5_choice.h"

void ResetCallbackCaches();
void ResetModuleNameCache();

// A test executable links the MD5 digest or not (the companion module's tests
// and the host layer's do not): where it does, its transform choice is put
// back too.
#pragma weak ResetMD5TransformChoice

inline void ResetFirstUseCaches() {
    ResetCallbackCaches();
    ResetModuleNameCache();
    if (ResetMD5TransformChoice != nullptr) ResetMD5TransformChoice();
}
#endif
