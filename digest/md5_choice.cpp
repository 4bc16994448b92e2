/*
 * Routes every MD5 block transform call to the implementation chosen for this process.
 */
#include "digest/md5_choice.h"

void MD5Transform(std::uint32_t state[4], const unsigned char* block, std::size_t blocks) {
    MD5Transforms::Transform(state, block, blocks);
}

#if defined(KESTROVA_TEST_HOOKS)
void ResetMD5TransformChoice() { MD5Transforms::Reset(); }
#endif
