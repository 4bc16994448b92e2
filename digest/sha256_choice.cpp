/*
 * Routes every SHA-256 block transform call to the implementation chosen for this process.
 */
#include "digest/sha256_choice.h"

void SHA256Transform(std::uint32_t state[8], const unsigned char* block, std::size_t blocks) {
    SHA256Transforms::Transform(state, block, blocks);
}

#if defined(KESTROVA_TEST_HOOKS)
void ResetSHA256TransformChoice() { SHA256Transforms::Reset(); }
#endif
